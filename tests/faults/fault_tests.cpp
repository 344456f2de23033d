// The windows of the main program and of the companion with the database
// failing under them: a server halted by the test (server engine), a table
// held exclusively by another connection (local engine), an archive alias
// missing, a language without texts. Each window is opened, every button and
// menu entry it has is pressed once, and then it is closed: every failure is
// shown as a message, no exception reaches the event loop (the test main
// fails a test in which one does), the window can be closed, and what was
// stored before is still there once the server is back.
#include "faultwindows.h"

#include "core/tests/installeddatabase.h"
#include "medians/windows/tests/windowfixture.h"

#include "core/dm.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/windows/backup.h"
#include "core/windows/histreports.h"
#include "core/windows/login.h"
#include "core/windows/pwchange.h"
#include "export/windows/exportwindow.h"
#include "medians/windows/medianwindow.h"
#include "medians/windows/weightregressionwindow.h"
#include "settings/protocoldatamodule.h"
#include "settings/windows/referringdoctoreditor.h"
#include "settings/windows/settingswindow.h"
#include "statistics/windows/statistics.h"

#include "db/connectionlost.h"
#include "db/query.h"
#include "db/table.h"
#include "report/output.h"
#include "ui/scripteddialogs.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace ossira5::test {
namespace {

using platform::ui::ScriptedDialogs;

// Print previews and printer choices answered without a window.
class NoPrintDialogs final : public platform::report::PrintDialogs {
public:
    NoPrintDialogs() { m_old = setHandler(this); }
    ~NoPrintDialogs() override { setHandler(m_old); }
    void preview(platform::report::Report&, QPrinter&) override {}
    bool choosePrinter(QPrinter&) override { return false; }

private:
    PrintDialogs* m_old = nullptr;
};

// A name outside Windows-1252, stored before the faults and read back after them.
const QString kStoredName = QStringLiteral("Zoë Ωmega-Łukasz");

// A new installation with the English texts, one examination stored, the
// laboratory's administrator logged in.
class FailingDatabaseTest : public ::testing::Test, protected InstalledDatabase {
protected:
    void SetUp() override {
        installDatabase();
        if (IsSkipped() || HasFatalFailure())
            return;
        LoadEnglishTexts(program.path());
        if (HasFatalFailure())
            return;
        addExamination(7, {{"LastName", kStoredName}, {"FirstName", "Ada"}}, {{"SampleCode", "F-7"}});
        UserLevel = 1;
        CurrentUserName = "labadmin";
        dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        dm.reset();
        uninstall();
        UserLevel = 0;
        Settings.Language.Specialversion = 0;
    }
    virtual void installDatabase() { install(); }

    // What was stored before is there.
    void expectStoredDataKept() {
        EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = 7").toString(), kStoredName);
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = 7 AND SampleCode = 'F-7'"), 1);
    }

    std::unique_ptr<TDM> dm;
    ScriptedDialogs dialogs;
    NoPrintDialogs print;
};

// A window of the main program made on the data module.
struct WindowRow {
    const char* name;
    std::function<std::shared_ptr<QWidget>(TDM&)> make;
    // What one of its messages says at least: the lost connection, unless
    // its work is done by a program of its own (the backup's dump); null
    // when its buttons need no database (the report history of an
    // installation without archived reports lists nothing to show).
    const char* shows = "The connection to the database server was lost.";
};

template <class W, class... Args>
std::shared_ptr<QWidget> window(Args&&... args) {
    return std::make_shared<W>(std::forward<Args>(args)...);
}

const WindowRow kWindows[] = {
    {"user administration", [](TDM& dm) { return window<Tf_pwChange>(dm.OssiraConnection); }},
    {"login", [](TDM& dm) { return window<Tf_PWS>(dm.OssiraConnection); }},
    {"median window", [](TDM& dm) { return window<TF_Mediane>(dm); }},
    {"weight regression", [](TDM& dm) { return window<TF_WeightRegression>(dm); }},
    {"export", [](TDM& dm) { return window<Tf_export>(dm); }},
    {"report history", [](TDM& dm) { return window<Tf_HistReports>(dm); }, nullptr},
    {"referring doctors", [](TDM& dm) { return window<Tf_ueberw>(dm); }},
    {"statistics", [](TDM& dm) { return window<Tf_Statistics>(dm); }},
    {"backup", [](TDM& dm) { return window<Tf_backup>(dm.TblConfig, &dm.OssiraConnection); },
     "dump the server database"},
    {"settings",
     [](TDM& dm) {
         // The settings window with its protocol data module, which outlives it.
         auto prot = std::make_shared<TdmProt>(dm);
         return std::shared_ptr<QWidget>(new Tf_settings(dm, *prot), [prot](QWidget* w) { delete w; });
     }},
};

// The windows on a server of the test's own, halted while they are open.
class HaltedServerTest : public FailingDatabaseTest {
protected:
    void installDatabase() override { installOnOwnServer(server); }
    // The data module's connection meets the outage at its next statement;
    // a new data module is made for the next window.
    void renewDataModule() {
        dm.reset();
        reconnectAfterOutage();
        dm = std::make_unique<TDM>();
    }
    dbtest::OwnTestServer server;
};

TEST_F(HaltedServerTest, EveryWindowShowsTheLostServerGoesOnAndClosesAndNothingStoredIsLost) {
    for (const WindowRow& row : kWindows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<QWidget> window = row.make(*dm);
        ASSERT_TRUE(uitest::showActive(window.get()));
        QApplication::processEvents();
        const size_t before = dialogs.shown().size();
        server.halt();
        {
            faulttest::OtherWindowCloser closer(window.get());
            faulttest::enterSomething(window.get());
            faulttest::MessagesPerPress messages(dialogs);
            EXPECT_GT(faulttest::pressEverything(window.get(), {}, messages.afterEach()), 0);
            EXPECT_TRUE(messages.repeated().isEmpty()) << messages.repeated().join('\n').toStdString();
            window->close();
            QApplication::processEvents();
        }
        EXPECT_FALSE(window->isVisible());
        QStringList shown;
        for (size_t i = before; i < dialogs.shown().size(); ++i)
            shown << dialogs.shown()[i].text;
        if (row.shows) {
            EXPECT_TRUE(shown.join('\n').contains(QLatin1String(row.shows))) << shown.join("\n").toStdString();
        }
        server.resume();
        window.reset();
        renewDataModule();
        expectStoredDataKept();
    }
}

// The user table held exclusively by another workstation (as its login
// does) while the superuser opens the user administration, on both engines.
class HeldUserTableTest : public FailingDatabaseTest, public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    void installDatabase() override { install(GetParam()); }
};

TEST_P(HeldUserTableTest, TheUserAdministrationHasNoDataKeepsWhatWasTypedSavesNothingAndCloses) {
    platform::db::Connection other("other");
    other.setAliasName("Ossira5");
    other.setPrivateTables({"OsParam", "Users41"});
    UseInstallationServer(other);
    other.connect();
    {
        platform::db::Table config(&other, "config", "OsConfig"); // the tables' main password first
        config.afterOpen = TableAfterOpenEncryption;
        config.open();
    }
    auto held = std::make_unique<platform::db::Table>(&other, "held", "Users41");
    held->setExclusive(true);
    held->afterOpen = SecondPasswordAfterOpen;
    held->open();

    Tf_pwChange window(dm->OssiraConnection);
    ASSERT_TRUE(uitest::showActive(&window));
    ASSERT_EQ(dialogs.texts(), QStringList{"error in u_pwChange with Tblusers"});
    EXPECT_EQ(window.StringGrid1->rowCount(), 0);
    EXPECT_TRUE(window.Edit3->text().isEmpty());

    // A new name and password typed in, and a user added to the list: OK
    // cannot store them, says so and keeps them.
    window.Edit3->setFocus();
    uitest::keyClicks(window.Edit3, "chefin");
    uitest::keyClicks(window.Edit4, "neu");
    uitest::keyClicks(window.Edit2, "neu");
    uitest::mouseClick(window.Button1, window.Button1->rect().center());
    EXPECT_EQ(window.StringGrid1->rowCount(), 1);
    uitest::mouseClick(window.BitBtn1, window.BitBtn1->rect().center());
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_TRUE(dialogs.texts()[1].contains("nothing was saved")) << dialogs.texts()[1].toStdString();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Edit3->text(), "chefin");
    {
        faulttest::OtherWindowCloser closer(&window);
        faulttest::pressEverything(&window, {"BitBtn2"});
    }
    uitest::mouseClick(window.BitBtn2, window.BitBtn2->rect().center()); // Cancel
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);

    // The user table as it was: its superuser and nobody named as typed.
    QStringList users;
    for (held->first(); !held->eof(); held->next())
        users << QStringLiteral("%1/%2").arg(held->field("Username").asString()).arg(held->field("Level").asInteger());
    held.reset();
    EXPECT_EQ(users.size(), 1) << users.join(", ").toStdString();
    EXPECT_FALSE(users.join(",").contains("chefin"));
    expectStoredDataKept();
    // Once the other workstation let go, the window has its data again.
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(window.Edit3->text().isEmpty());
    window.reject();
}

INSTANTIATE_TEST_SUITE_P(Engines, HeldUserTableTest,
                         ::testing::Values(dbtest::EngineKind::Local, dbtest::EngineKind::Server),
                         [](const auto& info) { return info.param == dbtest::EngineKind::Local ? "Local" : "Server"; });

// Special version 424 reads measurements from the archive too; an
// installation without the archive's alias cannot.
TEST_F(FailingDatabaseTest, TheMedianAndWeightDisplaysWithoutTheArchiveShowTheErrorAndGoOn) {
    Settings.Language.Specialversion = 424;
    const struct {
        const char* name;
        std::function<std::unique_ptr<TFitWindow>(TDM&)> make;
    } rows[] = {
        {"median window", [](TDM& dm) { return std::unique_ptr<TFitWindow>(new TF_Mediane(dm)); }},
        {"weight regression", [](TDM& dm) { return std::unique_ptr<TFitWindow>(new TF_WeightRegression(dm)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = dialogs.shown().size();
        std::unique_ptr<TFitWindow> window = row.make(*dm);
        ASSERT_TRUE(uitest::showActive(window.get()));
        ASSERT_GT(window->cbParameter->count(), 0);
        window->cbParameter->setCurrentIndex(0);
        for (int pass = 0; pass < 2; ++pass) { // a second Display meets the same
            uitest::mouseClick(window->BitBtn1, window->BitBtn1->rect().center());
            ASSERT_GT(dialogs.shown().size(), before + pass) << "Display showed no message";
            EXPECT_TRUE(dialogs.shown().back().text.contains("Ossira5Archive"))
                << dialogs.shown().back().text.toStdString();
        }
        EXPECT_TRUE(window->isVisible());
        uitest::mouseClick(window->BitBtn3, window->BitBtn3->rect().center()); // Close
        EXPECT_FALSE(window->isVisible());
    }
    expectStoredDataKept();
}

} // namespace
} // namespace ossira5::test
