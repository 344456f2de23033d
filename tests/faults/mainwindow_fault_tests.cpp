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
#include <cctype>
#include <functional>
#include <gtest/gtest.h>

namespace ossira5::test {
namespace {

// Documents the program would open in the desktop's viewer, taken here.
class OpenedDocuments : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its name through the meta-object, so the slot must stay a slot
    // called "open" that takes a QUrl. Until the destructor unsets it, file URLs end in its empty
    // body.
    OpenedDocuments() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedDocuments() override { QDesktopServices::unsetUrlHandler("file"); }
public slots:
    void open(const QUrl&) {}
};

// Runs the shipped design on a server of its own, which a test can halt without touching another
// database. SetUp starts the server before the base fixture connects; TearDown clears the global
// windows and the user level again.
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
        // The variable names the test's server only while the base SetUp runs. It is put back
        // before the skip and failure check below, so an early return cannot leave it changed for
        // later tests.
        qputenv("OSSIRA_TEST_PG", server.connectionString().toUtf8());
        DefaultDesignTest::SetUp();
        if (previous.isNull())
            qunsetenv("OSSIRA_TEST_PG");
        else
            qputenv("OSSIRA_TEST_PG", previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The level, the menu functions and the special window are set up before build(), so the
        // main window is made with them in place.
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
        // The pointer is global and the test asks whether it is null, so it must not keep the
        // address of the deleted window.
        f_MainSpecial = nullptr;
        UserLevel = 0;
        DefaultDesignTest::TearDown();
    }
    dbtest::OwnTestServer server;
    OpenedDocuments documents;
};

TEST_F(MainWindowOnHaltedServerTest, EveryButtonAndMenuEntryShowsTheLostServerAndTheWindowGoesOnAndCloses) {
    // Without entries in the Service menu the presses below would leave out what this test is
    // meant to cover.
    ASSERT_FALSE(form->Service1->actions().isEmpty());
    // Read while the server still runs, to compare with the row after the outage.
    const QString storedName = scalar("SELECT LastName FROM OsPatient WHERE Pat_ID = 1").toString();
    ASSERT_FALSE(storedName.isEmpty());
    takeMessages();
    server.halt();
    {
        faulttest::OtherWindowCloser closer(form.get());
        // The window's own close comes last.
        faulttest::MessagesPerPress messages(*dialogs);
        // The lower bound keeps the test from passing on a window that came up with hardly any
        // controls to press.
        EXPECT_GT(faulttest::pressEverything(form.get(), {"BitBtn15", "Schlieen1"}, messages.afterEach()), 10);
        if (f_MainSpecial) {
            EXPECT_GT(faulttest::pressEverything(f_MainSpecial, {}, messages.afterEach()), 0);
        }
        EXPECT_TRUE(messages.repeated().isEmpty()) << messages.repeated().join('\n').toStdString();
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
    // A press that added or removed a pregnancy around the outage would change this count.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatPreg").toInt(), 2);
}

// One failure, one message, with the program's own message boxes shown and
// answered as a user does: what the box's closing sets off (the main window
// active again) runs too.
struct OneFailureCase {
    const char* name;
    bool unsavedChange; // a change of the record typed before the halt
    std::function<void(TMainForm&)> act;
    int questions; // the questions it asks before it fails
};

// GoogleTest finds this by its name and prints the case's name instead of the bytes of the struct.
void PrintTo(const OneFailureCase& c, std::ostream* os) { *os << c.name; }

// Looks the button up by its object name and clicks its centre with the mouse, as a user would.
// The assertion returns before a missing button is dereferenced.
void clickButton(TMainForm& form, const char* name) {
    auto* b = form.findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(b, nullptr) << name;
    uitest::mouseClick(b, b->rect().center());
}

const OneFailureCase kOneFailureCases[] = {
    {"the main window activated again", false,
     [](TMainForm& form) {
         // The other window takes the activation away first, so that showing the form again really
         // activates it.
         QWidget other;
         ASSERT_TRUE(uitest::showActive(&other));
         ASSERT_TRUE(uitest::showActive(&form));
     },
     0},
    {"Sort with a change of the record unsaved", true, [](TMainForm& form) { clickButton(form, "BitBtn4"); }, 0},
    {"Re-calculate", false, [](TMainForm& form) { clickButton(form, "btnRecalc"); }, 1},
    {"the median window", false,
     [](TMainForm& form) {
         for (QAction* a : form.findChildren<QAction*>())
             if (a->text().contains(QLatin1String("Medians")) && !a->menu()) {
                 // Lives during the trigger, so that a window the entry opens is dealt with and
                 // the call can return.
                 faulttest::OtherWindowCloser closer(&form);
                 a->trigger();
                 return;
             }
         FAIL() << "no menu entry for the medians";
     },
     0},
};

class OneFailureOneMessageTest : public MainWindowOnHaltedServerTest,
                                 public ::testing::WithParamInterface<OneFailureCase> {};

TEST_P(OneFailureOneMessageTest, OnAHaltedServer) {
    const OneFailureCase& c = GetParam();
    // Typed before the halt, so the unsaved change is already there when the action meets the lost
    // server.
    if (c.unsavedChange)
        typeText("DBEDTLastName", "Neu");
    takeMessages();
    server.halt();
    std::vector<faulttest::RealMessageBoxes::Shown> shown;
    {
        // The boxes are real only inside this block. settle() comes before take(), so that boxes
        // set off by the closing of another are counted too.
        faulttest::RealMessageBoxes boxes;
        c.act(*form);
        boxes.settle();
        shown = boxes.take();
    }
    QStringList texts;
    int questions = 0, messages = 0, overAnother = 0;
    for (const auto& s : shown) {
        texts << s.request.text;
        (s.request.type == platform::ui::DialogType::Confirmation ? questions : messages) += 1;
        // Adds one for a box that came up while another was still open. For "Re-calculate" the
        // expected totals are one question, one message and none over another.
        overAnother += s.under > 0;
    }
    const std::string all = texts.join("\n").toStdString();
    EXPECT_EQ(questions, c.questions) << all;
    EXPECT_EQ(messages, 1) << all;
    EXPECT_EQ(overAnother, 0) << all;
    EXPECT_TRUE(texts.join('\n').contains("connection to the database server was lost", Qt::CaseInsensitive)) << all;
    EXPECT_TRUE(form->isVisible());
    server.resume();
}

INSTANTIATE_TEST_SUITE_P(Actions, OneFailureOneMessageTest, ::testing::ValuesIn(kOneFailureCases),
                         [](const ::testing::TestParamInfo<OneFailureCase>& info) {
                             std::string name;
                             // Test names may not hold spaces or hyphens, so only letters and
                             // digits stay: "Re-calculate" becomes "Recalculate". Names of new
                             // cases must still differ after that. The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

} // namespace
} // namespace ossira5::test

#include "mainwindow_fault_tests.moc"
