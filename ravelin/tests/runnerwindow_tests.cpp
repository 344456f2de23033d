// Ravelin's window on a fixture installation, driven headless, its dialogs
// answered by the scripted dialog service; a stand-in Ossira5 in the
// installation folder tells whether the main program was started.
#include "installationfixture.h"
#include "windows/runnerwindow.h"

#include "ui/scripteddialogs.h"
#include "ui/tests/screenfit.h"
#include "ui/tests/screenshots.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

using namespace ravelin;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;

namespace {

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override {
        inst.create();
        ASSERT_FALSE(HasFatalFailure());
        // The stand-in main program notes the folder it was started in.
        test::writeFile(inst.folder + "/Ossira5", "#!/bin/sh\npwd > started-main-program\n",
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Shows the window and lets the run go to its end.
    void runWindow(TForm1& form) {
        // The window works through the event loop, so events have to be processed here until the
        // run is over. Each round handles them for at most 50 ms, and after 60 seconds the loop
        // gives up, so that a run that does not finish fails the test.
        form.show();
        const QDeadlineTimer deadline(60000);
        while (!form.finished() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(form.finished());
    }

    // Whether the stand-in main program was started (it runs apart: wait for it a while,
    // long enough for a machine busy with other suites).
    bool mainProgramStarted(int waitMs = 20000) const {
        // The script writes to a relative path and notes pwd, so a marker with the right content
        // proves both the start and the folder. A wait of 0 looks once and returns; to show that
        // nothing starts, a short wait such as 500 ms has to pass in full.
        const QString marker = inst.folder + "/started-main-program";
        const QDeadlineTimer deadline(waitMs);
        while (!QFile::exists(marker) && !deadline.hasExpired())
            QThread::msleep(50);
        return QFile::exists(marker) && test::readFile(marker).trimmed() == inst.folder.toUtf8();
    }

    test::Installation inst;
    QTemporaryDir work;
};

TEST_F(Form1Test, ARunShowsItsLogFoldersAndMessageAndClosingStartsTheMainProgram) {
    inst.writeRavelinIni("[Batch]\r\n01=echo checking %s\r\n"
                         "[SQL]\r\n01=UPDATE OsPatient SET LastName = 'Changed';\r\n"
                         "[FinalMessage]\r\n01=The maintenance is done.\r\n");
    // The caption is read from the file in the working folder, a second Ravelin.INI, while the
    // sections to run come from the one in the installation folder.
    test::writeFile(work.filePath("Ravelin.INI"), "[General]\r\nCaption=Lab maintenance\r\n");
    // Declared before the form, so it is destroyed after it and is there for as long as the form
    // can ask something. No reply is scripted, as a good run shows no dialog.
    ScriptedDialogs dialogs;
    TForm1 form({}, inst.folder, work.path());
    runWindow(form);
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(form.windowTitle(), "Lab maintenance");
    EXPECT_EQ(form.Label1->text(), "Your installation path is: " + inst.folder);
    EXPECT_EQ(form.Label2->text(), "Your database path is: " + inst.folder + "/Data/");
    EXPECT_FALSE(form.Memo1->isHidden());
    EXPECT_EQ(form.Memo1->toPlainText(), "The maintenance is done.");
    EXPECT_TRUE(form.OutputMemo->toPlainText().contains("\n  checking " + inst.folder + "/Data\n"));
    EXPECT_TRUE(form.OutputMemo->toPlainText().contains("ended with exit status 0"));
    EXPECT_TRUE(form.isVisible()); // waits for the user
    EXPECT_TRUE(uitest::fitsSmallScreen(&form));
    form.grab().save(platform::ui::test::screenshotPath(QStringLiteral("ravelin.png")));
    EXPECT_FALSE(mainProgramStarted(0));
    form.BitBtn1->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(mainProgramStarted());
    EXPECT_EQ(form.exitCode(), 0);
    EXPECT_EQ(inst.patients(), "Changed,Changed");
}

TEST_F(Form1Test, AFailedRunIsReportedAndTheMainProgramStartsOnlyWhenChosen) {
    inst.writeRavelinIni("[Batch]\r\n01=echo the copy failed\r\n02=exit 4\r\n[FinalMessage]\r\n01=Done.\r\n");
    for (const Button answer : {Button::No, Button::Yes}) {
        // Takes away a marker from the round before, so that one found below belongs to this
        // answer.
        QFile::remove(inst.folder + "/started-main-program");
        ScriptedDialogs dialogs;
        // Replies are used in order: Ok closes the error message at the end of the run, and the
        // second answers the question that comes up when the window is closed.
        dialogs.reply(Button::Ok).reply(answer);
        TForm1 form({}, inst.folder, work.path());
        runWindow(form);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].type, platform::ui::DialogType::Error);
        EXPECT_TRUE(dialogs.shown()[0].text.startsWith("The batch " + inst.folder + "/Run.sh ended with exit status 4."));
        EXPECT_TRUE(form.Memo1->isHidden());
        EXPECT_TRUE(form.Label1->text().isEmpty());
        form.close();
        ASSERT_EQ(dialogs.shown().size(), 2u);
        EXPECT_TRUE(dialogs.shown()[1].text.endsWith("Start Ossira5 anyway?"));
        // After Yes the check waits up to 20 seconds for the start; after No it watches for 500 ms
        // that none comes.
        EXPECT_EQ(mainProgramStarted(answer == Button::Yes ? 20000 : 500), answer == Button::Yes);
        // The status reports the maintenance, so it stays 1 even if the user starts the main
        // program.
        EXPECT_EQ(form.exitCode(), 1);
        EXPECT_TRUE(dialogs.problems().isEmpty()) << dialogs.problems().join('\n').toStdString();
    }
}

TEST_F(Form1Test, FirstStartInAnyCaseRunsClosesAndStartsNothing) {
    inst.writeRavelinIni("[SQL]\r\n01=UPDATE OsPatient SET LastName = 'Changed';\r\n[FinalMessage]\r\n01=Done.\r\n");
    ScriptedDialogs dialogs;
    // Written in small letters here and in capitals in the tests below; both have to switch to the
    // unattended way.
    TForm1 form({"firststart"}, inst.folder, work.path());
    runWindow(form);
    EXPECT_FALSE(form.isVisible()); // closed itself
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(inst.patients(), "Changed,Changed");
    EXPECT_FALSE(mainProgramStarted(500));
    EXPECT_EQ(form.exitCode(), 0);
}

TEST_F(Form1Test, AFailedFirstStartEndsAtOnceWithAFailureStatus) {
    inst.writeRavelinIni("[Batch]\r\n01=exit 4\r\n[SQL]\r\n01=UPDATE OsPatient SET LastName = 'Changed';\r\n");
    ScriptedDialogs dialogs;
    TForm1 form({"FIRSTSTART"}, inst.folder, work.path());
    runWindow(form);
    EXPECT_FALSE(form.isVisible()); // closed itself, no click waited for
    EXPECT_TRUE(dialogs.shown().empty());
    // The batch's own status 4 is not passed on; a failed run ends with 1.
    EXPECT_EQ(form.exitCode(), 1);
    EXPECT_EQ(inst.patients(), "Keepme,Another");
    EXPECT_FALSE(mainProgramStarted(500));
}

// The program itself, as an installer starts it unattended: it ends on its
// own with the run's status, a failure included, and never waits for a click
// (a dialog would hold it until the time runs out).
TEST_F(Form1Test, TheProgramStartedWithFirstStartEndsOnItsOwnWithTheRunsStatus) {
    const struct {
        const char* ini;
        int status;
        const char* stderrText;
    } cases[] = {{"[Batch]\r\n01=exit 4\r\n[SQL]\r\n01=UPDATE OsPatient SET LastName = 'Changed';\r\n", 1,
                  "ended with exit status 4"},
                 {"[FinalMessage]\r\n01=Done.\r\n", 0, ""}};
    const QString program = inst.folder + "/Ravelin";
    // Copied once, before the loop, because QFile::copy does not overwrite. No folder is passed on
    // the command line; the program's own place and its working directory are both the
    // installation folder.
    ASSERT_TRUE(QFile::copy(QStringLiteral(RAVELIN_PROGRAM), program));
    for (const auto& c : cases) {
        inst.writeRavelinIni(c.ini);
        QProcess ravelin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        ravelin.setProcessEnvironment(env);
        ravelin.setWorkingDirectory(inst.folder);
        ravelin.start(program, {"FIRSTSTART"});
        ASSERT_TRUE(ravelin.waitForStarted(10000));
        const bool ended = ravelin.waitForFinished(120000);
        if (!ended)
            ravelin.kill(), ravelin.waitForFinished(5000);
        ASSERT_TRUE(ended) << c.ini << ": still waiting after two minutes";
        // The exit code means something only after a normal exit, so a crash has to be told apart
        // first.
        EXPECT_EQ(ravelin.exitStatus(), QProcess::NormalExit) << c.ini;
        EXPECT_EQ(ravelin.exitCode(), c.status) << c.ini;
        EXPECT_TRUE(QString::fromLocal8Bit(ravelin.readAllStandardError()).contains(c.stderrText)) << c.ini;
    }
    // The first case fails in the batch, before its UPDATE, and the second has no [SQL], so both
    // rows keep their names.
    EXPECT_EQ(inst.patients(), "Keepme,Another");
    EXPECT_FALSE(mainProgramStarted(500));
}

TEST_F(Form1Test, AMainProgramThatCannotStartIsSaid) {
    inst.writeRavelinIni("[FinalMessage]\r\n01=Done.\r\n");
    QFile::remove(inst.folder + "/Ossira5");
    ScriptedDialogs dialogs;
    TForm1 form({}, inst.folder, work.path());
    runWindow(form);
    form.close();
    // The run itself succeeds without a dialog; this one comes from closing the window.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("Ossira5 could not be started: start program " + inst.folder +
                                                   "/Ossira5"))
        << dialogs.shown()[0].text.toStdString();
}

} // namespace
