// The outside hooks of the main window: the programs of the StartExt
// settings, the close-hook library and the close steps around them.
#include "hooksfixture.h"

#include "core/globals.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/windows/backup.h"
#include "settings/restart.h"
#include "settings/windows/settingswindow.h"
#include "workflow/mainspecial.h"
#include "workflow/companions.h"
#include "workflow/hooks.h"

#include "db/table.h"
#include "shell/closerequest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace ossira5::test {
namespace {

using platform::ui::Button;

class HooksWindowTest : public HooksTest {
protected:
    bool closeForm() {
        bool allowed = false;
        form->FormClose(allowed);
        return allowed;
    }
    // An examination that holds nothing, not on screen: the close's clean-up purges it.
    void emptyExamination() {
        exec("INSERT INTO OsPatient (Pat_ID) VALUES (7)");
        exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID) VALUES (7, 107)");
        for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (7, 107)").arg(QLatin1String(child)));
    }
    bool cleanedUp() { return scalar("SELECT COUNT(*) FROM OsPatient WHERE Pat_ID = 7").toInt() == 0; }
};

TEST(SplitProgramAndParameters, SplitsAtTheFirstSemicolon) {
    const struct {
        const char* text;
        const char* program;
        const char* parameters;
    } cases[] = {
        {"tool;-a b", "tool", "-a b"},
        {"tool", "tool", ""},
        {"tool;a;b", "tool", "a;b"},
        {";x", "", "x"},
        {"C:\\lab\\tool.exe;", "C:\\lab\\tool.exe", ""},
    };
    for (const auto& c : cases) {
        QString program = "x", parameters = "x";
        SplitProgramAndParameters(c.text, program, parameters);
        EXPECT_EQ(program, c.program) << c.text;
        EXPECT_EQ(parameters, c.parameters) << c.text;
    }
}

TEST_F(HooksWindowTest, AnExternalCommandRunsToItsEndWithItsParameterTextAsArguments) {
    recordingProgram("labtool");
    build();
    const struct {
        const char* text;
        const char* run;
    } cases[] = {
        {"labtool.exe;-p \"two words\" $(id)", "labtool -p two words $(id)"},
        {"labtool", "labtool "},
    };
    int expected = 0;
    for (const auto& c : cases) {
        form->RunExternalCommand(c.text);
        ASSERT_EQ(runs().size(), ++expected) << c.text; // it has ended when the call returns
        EXPECT_EQ(runs().back(), c.run);
    }
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
    form->RunExternalCommand("nothere;x");
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_TRUE(dialogs->texts().front().contains("nothere")) << dialogs->texts().front().toStdString();
}

TEST_F(HooksWindowTest, ShowActivationAndCloseRunTheirStartExtPrograms) {
    recordingProgram("onshow");
    recordingProgram("onactivate");
    recordingProgram("onclose");
    config("StartExt", "OnShow", {{"StringValue", "onshow;s"}});
    config("StartExt", "OnActivate", {{"StringValue", "onactivate;a"}});
    config("StartExt", "OnClose", {{"StringValue", "onclose;c"}});
    build();
    EXPECT_EQ(runs(), QStringList{"onactivate a"});
    form->FormShow({});
    EXPECT_EQ(runs(), (QStringList{"onactivate a", "onshow s"}));
    EXPECT_TRUE(closeForm());
    EXPECT_EQ(runs(), (QStringList{"onactivate a", "onshow s", "onclose c"}));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(HooksWindowTest, TheCloseHookHearsTheCurrentPatientAndPregnancyAndAMissingOneIsIgnored) {
    library("libLabClose.so");
    config("DLL", "Name", {{"StringValue", "LabClose"}});
    build();
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 2));
    EXPECT_TRUE(closeForm());
    EXPECT_EQ(calls(), QStringList{"Action|2|102"});

    exec("UPDATE OsConfig SET StringValue = 'NoSuchLibrary' WHERE Section = 'DLL' AND Entry = 'Name'");
    dm->TblConfig.refresh();
    EXPECT_TRUE(closeForm());
    EXPECT_EQ(calls().size(), 1);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(HooksWindowTest, CancelInTheBackupDialogKeepsTheWindowOpenButTheCleanUpRuns) {
    build();
    emptyExamination();
    int asked = 0;
    bool answer = false;
    form->RunBackupDialog = [&] {
        ++asked;
        return answer;
    };
    EXPECT_FALSE(closeForm());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(cleanedUp());
    answer = true;
    EXPECT_TRUE(closeForm());
    EXPECT_EQ(asked, 2);
}

TEST_F(HooksWindowTest, TheArchiveQuestionOfTheCustomerVariant) {
    recordingProgram("OsArchive");
    build();
    Settings.Language.Specialversion = 424;
    form->RunBackupDialog = [] {
        ADD_FAILURE() << "the backup dialog is not part of the customer variant's close";
        return true;
    };
    emptyExamination();
    const double lastMonth = ConfigDayFromDate(QDate::currentDate().addMonths(-1));
    config("Backup", "LastCleanup", {{"FloatValue", lastMonth}});
    dm->TblConfig.refresh();

    dialogs->reply(Button::Cancel);
    EXPECT_FALSE(closeForm());
    EXPECT_FALSE(cleanedUp()); // nothing of the clean-up ran
    EXPECT_EQ(scalar("SELECT FloatValue FROM OsConfig WHERE Section = 'Backup' AND Entry = 'LastCleanup'").toDouble(),
              lastMonth);

    // Without a clean-up of archived records the date of the last one stays.
    dialogs->reply(Button::No);
    EXPECT_TRUE(closeForm());
    EXPECT_TRUE(cleanedUp());
    EXPECT_EQ(scalar("SELECT FloatValue FROM OsConfig WHERE Section = 'Backup' AND Entry = 'LastCleanup'").toDouble(),
              lastMonth);
    // A clean-up that fails keeps it too; one that runs stamps today, once a month.
    int cleanups = 0;
    bool cleanupSucceeds = false;
    form->RunMonthlyCleanup = [&] {
        ++cleanups;
        return cleanupSucceeds;
    };
    dialogs->reply(Button::No);
    EXPECT_TRUE(closeForm());
    EXPECT_EQ(scalar("SELECT FloatValue FROM OsConfig WHERE Section = 'Backup' AND Entry = 'LastCleanup'").toDouble(),
              lastMonth);
    cleanupSucceeds = true;
    dialogs->reply(Button::No);
    EXPECT_TRUE(closeForm());
    EXPECT_EQ(scalar("SELECT FloatValue FROM OsConfig WHERE Section = 'Backup' AND Entry = 'LastCleanup'").toDouble(),
              ConfigDayFromDate(QDate::currentDate()));
    EXPECT_EQ(cleanups, 2);

    dialogs->reply(Button::Yes);
    EXPECT_TRUE(closeForm());
    EXPECT_EQ(waitForLines("runs.log", 1), QStringList{"OsArchive insertnew"});
    EXPECT_TRUE(dialogs->problems().isEmpty()) << dialogs->problems().join("\n").toStdString();
    for (const auto& shown : dialogs->shown())
        EXPECT_EQ(shown.text, "Archiver les fichiers maintenant?");
}

// Two workstations of the customer variant close on the first day of a
// month (a second connection on the folder or the server): the clean-up runs
// on one of them, once. While this one asks its question the other's close
// leaves it; declined here, the other's next close runs it and stamps the
// day, which this one's next close finds as stored (its settings table still
// shows the month before).
class MonthlyCleanupTest : public HooksWindowTest, public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    dbtest::EngineKind engineKind() const override { return GetParam(); }
};

TEST_P(MonthlyCleanupTest, TwoWorkstationsClosingInANewMonthCleanUpOnce) {
    build();
    Settings.Language.Specialversion = 424;
    const double lastMonth = ConfigDayFromDate(QDate::currentDate().addMonths(-1));
    config("Backup", "LastCleanup", {{"FloatValue", lastMonth}});
    dm->TblConfig.refresh();
    platform::db::Table otherConfig(db.get(), "the other workstation's settings", "OsConfig.adt");
    otherConfig.afterOpen = TableAfterOpenEncryption;
    otherConfig.open();
    int otherCleanups = 0;
    const auto otherCloses = [&] {
        return RunMonthlyCleanupOnce(*db, otherConfig, [&] {
            ++otherCleanups;
            return true;
        });
    };
    int cleanups = 0;
    form->RunMonthlyCleanup = [&] {
        ++cleanups;
        EXPECT_FALSE(otherCloses()); // while this one asks
        return false;                // the user declines
    };
    dialogs->reply(Button::No);
    EXPECT_TRUE(closeForm());
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(otherCleanups, 0);
    EXPECT_EQ(scalar("SELECT FloatValue FROM OsConfig WHERE Section = 'Backup' AND Entry = 'LastCleanup'").toDouble(),
              lastMonth);

    EXPECT_TRUE(otherCloses());
    EXPECT_EQ(otherCleanups, 1);
    EXPECT_EQ(scalar("SELECT FloatValue FROM OsConfig WHERE Section = 'Backup' AND Entry = 'LastCleanup'").toDouble(),
              ConfigDayFromDate(QDate::currentDate()));
    dialogs->reply(Button::No);
    EXPECT_TRUE(closeForm());
    EXPECT_FALSE(otherCloses());
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(otherCleanups, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsConfig WHERE Section = 'Backup' AND Entry = 'LastCleanup'").toInt(), 1);
}

INSTANTIATE_ON_BOTH_ENGINES(MonthlyCleanupTest);

// OK in the settings window closes the program to start it again: the backup
// question of the close comes first, and the new program (the installation's
// restart program) starts only once this run has ended. Cancel in the backup
// question keeps this program open, says that the change takes effect at the
// next start, and starts none, then or later.
TEST_F(HooksWindowTest, TheSettingsRestartStartsTheNewProgramOnlyAfterTheBackupQuestionAndTheEndOfTheRun) {
    recordingProgram("restart");
    build();
    form->FormShow({});
    form->RunBackupDialog = [] { return BackupAllowsClose(); };
    CreateMainSpecial();
    UserLevel = 1;
    bool cancelBackup = true; // the user's answer to the backup question: Cancel, else No backup
    QStringList seen;                    // the questions, with what had started by then
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        if (auto* settings = modal->objectName() == "f_settings" ? static_cast<Tf_settings*>(modal) : nullptr) {
            seen << "settings";
            dialogs->reply(Button::Yes).reply(Button::Ok); // accept the changes; the restart
            if (cancelBackup)
                dialogs->reply(Button::Ok); // the message that the program stays
            settings->BitBtn1->click();
        } else if (modal == f_backup && f_backup) {
            seen << QStringLiteral("backup, runs: %1").arg(runs().size());
            (cancelBackup ? f_backup->BitBtn1 : f_backup->Button2)->click();
        }
    });
    user.start();

    // Cancel in the backup question.
    f_MainSpecial->SettingsClick();
    QApplication::processEvents();
    EXPECT_EQ(seen, (QStringList{"settings", "backup, runs: 0"}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(RestartRequested());
    EXPECT_EQ(dialogs->texts().filter(RestartCancelledText()).size(), 1) << dialogs->texts().join("\n").toStdString();
    StartRequestedRestart(); // this run ends later: it starts nothing
    QThread::msleep(200);
    EXPECT_TRUE(runs().isEmpty()) << runs().join("\n").toStdString();

    // No backup: the window closes; the restart waits for the end of the run.
    seen.clear();
    cancelBackup = false;
    f_MainSpecial->SettingsClick();
    QApplication::processEvents();
    user.stop();
    EXPECT_EQ(seen, (QStringList{"settings", "backup, runs: 0"}));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(RestartRequested());
    QThread::msleep(200);
    EXPECT_TRUE(runs().isEmpty()) << "started while this program still runs";
    StartRequestedRestart();
    EXPECT_EQ(waitForLines("runs.log", 1), QStringList{"restart "});
    EXPECT_FALSE(RestartRequested());
    EXPECT_TRUE(dialogs->problems().isEmpty()) << dialogs->problems().join("\n").toStdString();
    delete f_MainSpecial;
    delete f_backup;
    UserLevel = 0;
}

TEST_F(HooksWindowTest, TheCloseAsksTheCompanionWindowsToClose) {
    build();
    int harvel = 0, median = 0;
    platform::shell::CloseRequestListener harvelWindow("Harvel", [&] { ++harvel; });
    platform::shell::CloseRequestListener medianWindow("median", [&] { ++median; });
    EXPECT_TRUE(closeForm());
    QDeadlineTimer deadline(10000);
    while ((harvel == 0 || median == 0) && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(harvel, 1);
    EXPECT_EQ(median, 1);
}

} // namespace
} // namespace ossira5::test
