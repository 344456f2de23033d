// The main window built from the shipped design, with its tool bar, its
// menus (the Service and Special menus of the shipped rows included) and the
// special functions, on a server of the test's own halted under it.
#include "defaultdesign.h"
#include "faultwindows.h"

#include "core/globals.h"
#include "core/windows/pwchange.h"
#include "workflow/mainspecial.h"

#include "db/connectionlost.h"
#include "dbfixture.h"

#include <QDesktopServices>
#include <QUrl>
#include <gtest/gtest.h>

namespace ossira5::test {
namespace {

// Documents the program would open in the desktop's viewer, taken here.
class OpenedDocuments : public QObject {
    Q_OBJECT
public:
    OpenedDocuments() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedDocuments() override { QDesktopServices::unsetUrlHandler("file"); }
public slots:
    void open(const QUrl&) {}
};

class MainWindowOnHaltedServerTest : public DefaultDesignTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
    void SetUp() override {
        if (!dbtest::OwnTestServer::available())
            GTEST_SKIP() << "no PostgreSQL server programs (the Debian package postgresql) to start a server of the test";
        server.start();
        if (HasFatalFailure())
            return;
        const QByteArray previous = qgetenv("OSSIRA_TEST_PG");
        qputenv("OSSIRA_TEST_PG", server.connectionString().toUtf8());
        DefaultDesignTest::SetUp();
        if (previous.isNull())
            qunsetenv("OSSIRA_TEST_PG");
        else
            qputenv("OSSIRA_TEST_PG", previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        UserLevel = 1;
        InstallMenuFunctions();
        CreateMainSpecial();
        build();
        if (HasFatalFailure())
            return;
        f_pwChange = new Tf_pwChange(dm->OssiraConnection);
    }
    void TearDown() override {
        SetMenuFunctionResolver({});
        delete f_pwChange;
        delete f_MainSpecial;
        f_MainSpecial = nullptr;
        UserLevel = 0;
        DefaultDesignTest::TearDown();
    }
    dbtest::OwnTestServer server;
    OpenedDocuments documents;
};

TEST_F(MainWindowOnHaltedServerTest, EveryButtonAndMenuEntryShowsTheLostServerAndTheWindowGoesOnAndCloses) {
    ASSERT_FALSE(form->Service1->actions().isEmpty());
    const QString storedName = scalar("SELECT LastName FROM OsPatient WHERE Pat_ID = 1").toString();
    ASSERT_FALSE(storedName.isEmpty());
    takeMessages();
    server.halt();
    {
        faulttest::OtherWindowCloser closer(form.get());
        // The window's own close comes last.
        EXPECT_GT(faulttest::pressEverything(form.get(), {"BitBtn15", "Schlieen1"}), 10);
        if (f_MainSpecial) {
            EXPECT_GT(faulttest::pressEverything(f_MainSpecial), 0);
        }
        const QStringList shown = takeMessages();
        EXPECT_TRUE(shown.join('\n').contains("The connection to the database server was lost."))
            << shown.join("\n").toStdString();
        EXPECT_TRUE(form->isVisible());
        form->close();
        QApplication::processEvents();
    }
    server.resume();
    // A close that could not read its settings still closes.
    EXPECT_FALSE(form->isVisible());
    form.reset();
    try { // the test's connection meets the outage once, then connects again
        scalar("SELECT 1");
    } catch (const platform::db::ConnectionLostError&) {
    }
    EXPECT_EQ(scalar("SELECT LastName FROM OsPatient WHERE Pat_ID = 1").toString(), storedName);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatPreg").toInt(), 2);
}

} // namespace
} // namespace ossira5::test

#include "mainwindow_fault_tests.moc"
