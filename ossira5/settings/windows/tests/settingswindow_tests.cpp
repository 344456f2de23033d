// The settings window on the main data module of a laid-out database with
// configuration rows of every kind, driven headless through its controls.
#include "settings/windows/settingswindow.h"
#include "core/windows/translateform.h"
#include "settings/protocoldatamodule.h"
#include "settings/tests/settingsfixture.h"
#include "settings/windows/testdetails.h"

#include "ui/dbcheckbox.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dbcombobox.h"
#include "ui/dbtext.h"
#include "ui/scripteddialogs.h"
#include "shell/tests/smallfilesystem.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace ossira5;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;

namespace {

// Base fixture of the window tests. SetUp lays out the database and the protocol module, open()
// builds the window for a given user level, and the helpers find tree entries, move to them and
// type values. Tests then read the result back through the database, the change log, the recorded
// dialog texts and the restart counter.
class SettingsWindowTest : public ::testing::Test, protected test::SettingsDatabase {
protected:
    // Derived fixtures override these two to choose the database behind the window. SetUp calls
    // them, not the constructor, so the override of the derived class is the one that runs.
    virtual dbtest::OwnTestServer* ownServer() { return nullptr; }
    virtual dbtest::EngineKind engineKind() { return dbtest::EngineKind::Local; }
    void SetUp() override {
        installWithSettings(ownServer(), engineKind());
        // A failure or a skip inside installWithSettings() ends that function alone. Without this
        // check SetUp would go on to use a database that may not be there.
        if (HasFatalFailure() || IsSkipped())
            return;
        // A fourth date mask that is not active. MaskName is the text the chooser lists,
        // DateFormat the format that is put in force, so the two differ in the case of the month.
        exec("INSERT INTO Masks (DateMask, DateFormat, MaskName, MaskName_ID, Actual) "
             "VALUES ('9999-99-99', 'yyyy-MM-dd', 'yyyy-mm-dd', 0, false)");
        prot = std::make_unique<TdmProt>(*dm);
    }
    void TearDown() override {
        // The window holds references to the data module and to prot, so it goes first, then prot,
        // and the database under them last.
        window.reset();
        delete F_TestDetails;
        prot.reset();
        tearDownSettings();
    }
    Tf_settings& open(int level = 1) {
        // The level is set before the window is constructed, so a test that wants another level
        // has to open a new window.
        UserLevel = level;
        // Call window.reset() before opening a second time. The assignment alone would construct
        // the new window while the old one still exists.
        window = std::make_unique<Tf_settings>(*dm, *prot);
        // Takes the place of the real restart, so that an accepted OK is counted and the test
        // process keeps running.
        window->restartProgram = [this] { ++restarts; };
        window->show();
        QApplication::processEvents();
        return *window;
    }
    // Looks through the entries below each section and returns the first with this caption, or
    // null when there is none. The section is not compared, so captions used here should be unique
    // across sections.
    QTreeWidgetItem* entry(const QString& caption) {
        for (int s = 0; s < window->TreeView1->topLevelItemCount(); ++s) {
            QTreeWidgetItem* section = window->TreeView1->topLevelItem(s);
            for (int e = 0; e < section->childCount(); ++e)
                if (section->child(e)->text(0) == caption)
                    return section->child(e);
        }
        return nullptr;
    }
    // Gives each entry as "Section/Entry", sorted, so that the result does not depend on the order
    // of the tree.
    QStringList captions() {
        QStringList all;
        for (int s = 0; s < window->TreeView1->topLevelItemCount(); ++s) {
            QTreeWidgetItem* section = window->TreeView1->topLevelItem(s);
            for (int e = 0; e < section->childCount(); ++e)
                all << section->text(0) + "/" + section->child(e)->text(0);
        }
        all.sort();
        return all;
    }
    void show(const QString& caption) {
        QTreeWidgetItem* item = entry(caption);
        // A missing entry ends show() but not the calling test, which goes on with the entry that
        // was current before.
        ASSERT_TRUE(item) << caption.toStdString();
        // Changing the current item makes the window check the entry being left. It may refuse the
        // move, so the wanted entry is not certain to be current afterwards.
        window->TreeView1->setCurrentItem(item);
    }
    // As the user types: the editor's text counts as modified.
    static void type(QLineEdit* edit, const QString& text) {
        edit->setText(text);
        // QLineEdit::setText() clears the modified flag, so the flag has to be set after the text.
        edit->setModified(true);
    }

    // Declared before window, so that the window is also destroyed first if the members are left
    // to their destructors.
    std::unique_ptr<TdmProt> prot;
    std::unique_ptr<Tf_settings> window;
    int restarts = 0;
};

// The same rows are listed for two levels: level 1 sees the AFP MoM cut-off, level 2 does not,
// while both see the Trisomy 21 cut-off.
TEST_F(SettingsWindowTest, TheTreeListsTheRowsOfTheUsersLevel) {
    ScriptedDialogs dialogs;
    open(1);
    const QStringList superuser = captions();
    for (const char* c : {"Cut-offs/Trisomy 21 cut-off", "Cut-offs/AFP MoM cut-off", "Cut-offs/Trisomy 18 cut-off",
                          "Report/Footer text", "Display/Preview reports", "Display/Strict one", "Display/Strict two"})
        EXPECT_TRUE(superuser.contains(QLatin1String(c))) << c;
    window.reset();
    open(2);
    EXPECT_FALSE(captions().contains("Cut-offs/AFP MoM cut-off"));
    EXPECT_TRUE(captions().contains("Cut-offs/Trisomy 21 cut-off"));
    // ScriptedDialogs records the text of each message, so an empty list shows that opening the
    // window raised none.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// A marker whose Units setting (what the report prints) is not the unit of
// its median list in force is named on the configuration tab.
TEST_F(SettingsWindowTest, AUnitThatDisagreesWithItsListInForceIsNamed) {
    ScriptedDialogs dialogs;
    open();
    EXPECT_FALSE(window->UnitsWarning->isVisibleTo(window.get())); // the shipped lists and units agree
    window.reset();
    // Just the list named by Settings.MedianListAFP is changed, since the comparison is with the
    // list in force. The AFP unit in the settings stays ng/ml, which creates the disagreement, and
    // HCG still agrees and must not be named.
    exec("UPDATE OsMedlists SET Unit = 'IU/mL' WHERE Analyte = 'AFP' AND MedianList = :l",
         {{"l", Settings.MedianListAFP}});
    open();
    EXPECT_TRUE(window->UnitsWarning->isVisibleTo(window.get()));
    const QString text = window->UnitsWarning->text();
    EXPECT_TRUE(text.contains("Units / AFP is \"ng/ml\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"IU/mL\"")) << text.toStdString();
    EXPECT_FALSE(text.contains("HCG")) << text.toStdString();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// Each value column has its own editor: Edit1 for IntValue, Edit2 for FloatValue, Edit3 for
// BoolValue shown as Y or N, and Edit4 for StringValue. An entry shows the ones it has a default
// for, so a Y/N entry shows Edit3 and a cut-off shows Edit1.
TEST_F(SettingsWindowTest, AnEntryShowsTheEditorsOfItsDefaultColumns) {
    ScriptedDialogs dialogs;
    open();
    show("Preview reports");
    EXPECT_TRUE(window->Edit3->isVisibleTo(window.get()));
    EXPECT_FALSE(window->Edit1->isVisibleTo(window.get()));
    EXPECT_FALSE(window->Edit4->isVisibleTo(window.get()));
    EXPECT_EQ(window->Edit3->text(), "Y");
    EXPECT_EQ(window->Label21->text(), "Preview reports (Y/N)");
    show("Trisomy 21 cut-off");
    EXPECT_TRUE(window->Edit1->isVisibleTo(window.get()));
    EXPECT_FALSE(window->Edit3->isVisibleTo(window.get()));
    EXPECT_EQ(window->Edit1->text(), "250");
    // A row of another protocol is listed with empty editors.
    show("Trisomy 18 cut-off");
    EXPECT_EQ(window->Edit1->text(), "");
}

TEST_F(SettingsWindowTest, ARefusedValueKeepsTheUserOnTheEntry) {
    ScriptedDialogs dialogs;
    open();
    show("Trisomy 21 cut-off");
    // The entry allows 1 to 10000, so 0 is just below the range. The check comes when the entry is
    // left, not while typing.
    type(window->Edit1, "0");
    show("Footer text");
    // The move to the footer text was asked for, but the refusal puts the selection back on the
    // entry with the bad value.
    EXPECT_EQ(window->TreeView1->currentItem()->text(0), "Trisomy 21 cut-off");
    EXPECT_FALSE(window->ValuesValid);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().front().contains("Trisomy 21 cut-off: Value is not in the range 1 - 10000.")) << dialogs.texts().front().toStdString();
    // Mended, the move goes through.
    type(window->Edit1, "300");
    show("Footer text");
    EXPECT_EQ(window->TreeView1->currentItem()->text(0), "Footer text");
    EXPECT_TRUE(window->ValuesValid);
}

// Three edits touch two rows. The cut-off is first set to 300 and then to 350, so one update and
// one log line with the last value are expected for it, plus one line for the preview entry.
TEST_F(SettingsWindowTest, OkWritesEachChangedRowOnceWithOneLogLineEach) {
    ScriptedDialogs dialogs;
    open();
    show("Trisomy 21 cut-off");
    type(window->Edit1, "300");
    show("Preview reports");
    type(window->Edit3, "N");
    show("Trisomy 21 cut-off");
    type(window->Edit1, "350");
    // OK raises two dialogs here: the question whether to save, answered Yes, and the closing
    // message, answered Ok. Replies are used in the order they are queued.
    dialogs.reply(Button::Yes).reply(Button::Ok);
    window->BitBtn1->click();
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 350);
    EXPECT_FALSE(configValue(504, "BoolValue").toBool());
    EXPECT_EQ(configValue(502, "StringValue").toString(), "Laboratory");
    const QStringList log = changeLogLines();
    ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
    // The pattern is tied to the end of the line, so a logged 300, or a longer number, would not
    // count as the final 350.
    EXPECT_EQ(log.filter(QRegularExpression(" - admin - \\[Cut-offs\\]\\.\\[Trisomy 21 cut-off\\] New value = 350$")).size(), 1)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QRegularExpression(" - admin - \\[Display\\]\\.\\[Preview reports\\] New value = N$")).size(), 1)
        << log.join('\n').toStdString();
    // The designs are written as chosen.
    EXPECT_EQ(value("SELECT StringValue FROM OsConfig WHERE Section = 'Report' AND \"Entry\" = 'DesignTriple'").toString(),
              window->ComboBox1->currentText());
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(window->RestartRequested);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    // No reply is left over, which shows that both expected dialogs really came up.
    EXPECT_EQ(dialogs.pendingReplies(), 0);
}

// The settings are saved as a whole or not at all. A valid number, a text that is too long and
// another design are changed together, and the failure of the text must undo the other two.
TEST_F(SettingsWindowTest, ARefusedWriteLeavesEveryRowAsItWasAndOffersNoRestart) {
    ScriptedDialogs dialogs;
    open();
    show("Trisomy 21 cut-off");
    type(window->Edit1, "300");
    show("Footer text");
    // The 150 characters pass the window's own checks and are refused by the database during the
    // write, which is what puts the save as a whole to the test.
    type(window->Edit4, QString(150, 'x')); // longer than the column
    const QString designBefore =
        value("SELECT StringValue FROM OsConfig WHERE Section = 'Report' AND \"Entry\" = 'DesignTriple'").toString();
    window->ComboBox1->setCurrentIndex(window->ComboBox1->count() - 1);
    dialogs.reply(Button::Yes);
    window->BitBtn1->click();
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 250);
    EXPECT_EQ(configValue(502, "StringValue").toString(), "Laboratory");
    EXPECT_EQ(value("SELECT StringValue FROM OsConfig WHERE Section = 'Report' AND \"Entry\" = 'DesignTriple'").toString(),
              designBefore);
    EXPECT_TRUE(changeLogLines().isEmpty());
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(window->RestartRequested);
    // The first text is the question whether to save, the second the report of the failure. The
    // size is asserted because the next line indexes the second text.
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_TRUE(dialogs.texts()[1].startsWith("save the settings: ")) << dialogs.texts()[1].toStdString();
    EXPECT_TRUE(window->isVisible());
}

// The window on a server that the test stops and starts again.
class SettingsOutageTest : public SettingsWindowTest {
protected:
    dbtest::OwnTestServer* ownServer() override { return &server; }
    // The member exists before SetUp asks for its address. It is destroyed before the members of
    // the base class, so TearDown must already have released the window and the protocol module by
    // then.
    dbtest::OwnTestServer server;
};

TEST_F(SettingsOutageTest, ASaveThatMetTheLostServerSavedNothingKeepsTheEntriesAndSavesOnceTheServerIsBack) {
    ScriptedDialogs dialogs;
    open();
    show("Trisomy 21 cut-off");
    type(window->Edit1, "300");
    // The server stops after the window has read its rows and the value has been typed, so it is
    // the save that meets the lost connection.
    server.halt();
    dialogs.reply(Button::Yes);
    window->BitBtn1->click();
    ASSERT_EQ(dialogs.texts().size(), 2);
    // The button's caption as the window shows it (translated, or marked as untranslated).
    EXPECT_TRUE(dialogs.texts()[1].startsWith("The connection to the database server was lost. Nothing was saved. "
                                              "The entries are kept: press " +
                                              window->BitBtn1->text() +
                                              " again once the server is back. Check the server and try again."))
        << dialogs.texts()[1].toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(restarts, 0);

    server.resume();
    // The stored value can be read again once the connection is back. It must still be 250, which
    // proves that the failed save left nothing behind.
    reconnectAfterOutage();
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 250);
    // Nothing is typed again before the second OK: the 300 that gets stored is the entry the
    // window kept through the outage.
    dialogs.reply(Button::Yes).reply(Button::Ok);
    window->BitBtn1->click();
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 300) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(restarts, 1);
}

// The window on an installation whose disk runs full (a small file system
// of the child process, filled while the window is open).
class SettingsDiskFullChild : public SettingsWindowTest {
protected:
    void SetUp() override {
        // In an ordinary run there is no small file system and the test skips itself. It does its
        // work in the child process that the test below starts.
        if (platform::shell::test::SmallFileSystem().isEmpty())
            GTEST_SKIP() << "run by SettingsDiskFull.AnOkOnAFullDiskSavesNothingSaysSoOnceAndSavesOnceThereIsSpace";
        // This override replaces the SetUp of the base fixture, so the installation has to be
        // started explicitly.
        SettingsWindowTest::SetUp();
    }
};

TEST_F(SettingsDiskFullChild, OkTwice) {
    ScriptedDialogs dialogs;
    open();
    show("Trisomy 21 cut-off");
    type(window->Edit1, "300");
    // The database's log emptied (as after a quiet moment), then the disk full.
    dm->OssiraConnection.engine().execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {});
    const QString filler = platform::shell::test::FillFileSystem(platform::shell::test::SmallFileSystem());
    dialogs.reply(Button::Yes);
    window->BitBtn1->click();
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join("\n").toStdString();
    const QString said = dialogs.texts()[1];
    EXPECT_TRUE(said.startsWith("save the settings: There is no space left on the disk that holds the database "))
        << said.toStdString();
    EXPECT_TRUE(said.contains("Nothing was saved. The entries are kept: press " + window->BitBtn1->text() +
                              " again once there is space on the disk."))
        << said.toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(restarts, 0);
    // The failed save must not leave its transaction open, or the second OK would not start from a
    // clean state.
    EXPECT_FALSE(dm->OssiraConnection.inTransaction());

    // Removing the filler is what gives the disk its space back. The checks after it first confirm
    // the old value 250 and then repeat the OK with the entry still in place.
    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 250);
    dialogs.reply(Button::Yes).reply(Button::Ok);
    window->BitBtn1->click();
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 300) << dialogs.texts().join("\n").toStdString();
    // Counted over both OKs: the first reports the full disk once, the second not at all.
    EXPECT_EQ(dialogs.texts().filter("no space left").size(), 1) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(changeLogLines().filter("[Cut-offs].[Trisomy 21 cut-off] New value = 300").size(), 1)
        << changeLogLines().join("\n").toStdString();
}

TEST(SettingsDiskFull, AnOkOnAFullDiskSavesNothingSaysSoOnceAndSavesOnceThereIsSpace) {
    // The child test is named by a string that the compiler cannot check, so renaming
    // SettingsDiskFullChild or OkTwice has to be followed here.
    platform::shell::test::ExpectPassesOnSmallFileSystem(QStringLiteral("SettingsDiskFullChild.OkTwice"), 48);
}

TEST_F(SettingsWindowTest, DecliningTheQuestionWritesNothing) {
    ScriptedDialogs dialogs;
    open();
    show("Trisomy 21 cut-off");
    type(window->Edit1, "300");
    dialogs.reply(Button::No);
    window->BitBtn1->click();
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 250);
    // After a No there is no second dialog: the question is the only text recorded.
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(restarts, 0);
}

// Both rows are moved away from their defaults, 250 and 2.5, so that a reset can be told from no
// reset. Level 2 must leave the 300 alone, level 1 must bring both defaults back.
TEST_F(SettingsWindowTest, ResetIsTheSuperusersOnly) {
    exec("UPDATE OsConfig SET IntValue = 300 WHERE Config_ID = 501");
    exec("UPDATE OsConfig SET FloatValue = 3.5 WHERE Config_ID = 503");
    {
        ScriptedDialogs dialogs;
        open(2);
        EXPECT_FALSE(window->ResetCfgBitBtn->isEnabled());
        // Called directly because a click on a disabled button does nothing. This reaches the
        // level check inside the handler, which must refuse even when the button is bypassed.
        window->ResetCfgBitBtnClick();
        EXPECT_EQ(configValue(501, "IntValue").toInt(), 300);
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts().front().contains("Your log-in level does not allow"));
        EXPECT_TRUE(changeLogLines().isEmpty());
    }
    window.reset();
    ScriptedDialogs dialogs;
    open(1);
    EXPECT_TRUE(window->ResetCfgBitBtn->isEnabled());
    // The button is enabled at level 1 but not shown, so here too the handler is called directly.
    EXPECT_FALSE(window->ResetCfgBitBtn->isVisibleTo(window.get()));
    dialogs.reply(Button::Yes);
    window->ResetCfgBitBtnClick();
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 250);
    EXPECT_DOUBLE_EQ(configValue(503, "FloatValue").toDouble(), 2.5);
    // Rows hidden from every user (level 0) keep their values.
    EXPECT_EQ(value("SELECT IntValue FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" = 'LastStructUpdate'").toInt(), 5003);
    const QStringList log = changeLogLines();
    // The reset is logged as one line for the whole action, not as one line for each row it
    // changes.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(" - admin - Reset all settings to defaults"));
    EXPECT_EQ(restarts, 0);
}

// Level 2 can look but not change. The editors are read-only, the choosers and the exclusion
// buttons are disabled, and the paths that bypass the controls are tried as well.
TEST_F(SettingsWindowTest, AUserOfLevelTwoChangesNothing) {
    ScriptedDialogs dialogs;
    open(2);
    for (QLineEdit* e : {window->Edit1, window->Edit2, window->Edit3, window->Edit4})
        EXPECT_TRUE(e->isReadOnly());
    for (QComboBox* c : window->designCombos())
        EXPECT_FALSE(c->isEnabled());
    EXPECT_FALSE(window->wwDBLookupCombo1->isEnabled());
    EXPECT_TRUE(window->wwDBLookupCombo2->isReadOnly());
    EXPECT_FALSE(window->ExclInsert->isEnabled());
    EXPECT_FALSE(window->ExclDelete->isEnabled());
    EXPECT_TRUE(window->ExclName->isReadOnly());
    // Choosing a date format by the program is refused as well.
    window->ChooseDateMask(1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Masks WHERE Actual = true AND DateFormat = 'dd.MM.yyyy'"), 1);
    // Silver editors.
    show("Trisomy 21 cut-off");
    EXPECT_TRUE(window->Edit1->styleSheet().contains("#C0C0C0"));
    // OK writes no design name.
    exec("UPDATE OsConfig SET StringValue = 'Elsewhere' WHERE Section = 'Report' AND \"Entry\" = 'DesignTriple'");
    dialogs.reply(Button::Yes).reply(Button::Ok);
    window->BitBtn1->click();
    EXPECT_EQ(value("SELECT StringValue FROM OsConfig WHERE Section = 'Report' AND \"Entry\" = 'DesignTriple'").toString(),
              "Elsewhere");
    EXPECT_TRUE(changeLogLines().isEmpty());
}

TEST_F(SettingsWindowTest, TheDateFormatChangesOnlyByAChoice) {
    ScriptedDialogs dialogs;
    open();
    ASSERT_EQ(window->wwDBLookupCombo1->count(), 4); // the three shipped ones and this test's
    EXPECT_EQ(window->wwDBLookupCombo1->currentText(), "dd.mm.yyyy");
    // Opening and closing the list without a choice keeps the active format.
    window->wwDBLookupCombo1->showPopup();
    window->wwDBLookupCombo1->hidePopup();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Masks WHERE Actual = true AND DateFormat = 'dd.MM.yyyy'"), 1);
    // ChooseDateMask() takes a position in the list, so the position is looked up by the displayed
    // name rather than assumed.
    window->ChooseDateMask(window->wwDBLookupCombo1->findText("yyyy-mm-dd"));
    // Exactly one row may be active. Together with the next check this shows that the old format
    // lost its mark when the new one got it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Masks WHERE Actual = true"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Masks WHERE Actual = true AND DateFormat = 'yyyy-MM-dd'"), 1);
    // The choice has to reach the settings in memory, the current row of the mask table and the
    // label. The first two hold the format yyyy-MM-dd, the label the display name yyyy-mm-dd.
    EXPECT_EQ(dm->AdsSettings1.DateFormat, "yyyy-MM-dd");
    EXPECT_EQ(dm->TblDateMasks["DateFormat"].asString(), "yyyy-MM-dd");
    EXPECT_EQ(window->DBText1->text(), "yyyy-mm-dd");
}

// The list of the own exclusion criteria shows Exclude as the tick box its
// editor below is, not as a number, and for each row as the row holds it.
TEST_F(SettingsWindowTest, TheExclusionListTicksWhatItsEditorTicks) {
    exec("INSERT INTO osMedExcl (ExclusionID, Name, Exclude, LoeschenErlaubt) VALUES (1, 'Diabetes', 0, 1)");
    exec("INSERT INTO osMedExcl (ExclusionID, Name, Exclude, LoeschenErlaubt) VALUES (2, 'Smokers', 1, 1)");
    ScriptedDialogs dialogs;
    open();
    const QAbstractItemModel* list = window->wwDBGrid1->model();
    ASSERT_EQ(list->rowCount(), 2);
    // The two rows hold opposite values, so a list that painted the current row's value on every
    // line would fail for one of them.
    const struct {
        int row;
        const char* name;
        Qt::CheckState shown;
    } rows[] = {{0, "Diabetes", Qt::Unchecked}, {1, "Smokers", Qt::Checked}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(list->index(r.row, 0).data().toString(), QLatin1String(r.name));
        const QModelIndex exclude = list->index(r.row, 1);
        EXPECT_EQ(exclude.data(Qt::CheckStateRole), QVariant(r.shown));
        EXPECT_EQ(exclude.data(Qt::DisplayRole), QVariant()); // no 0 or 1 beside the tick
        // Selecting the row moves the editors below the list to the same record, so tick box and
        // list can be compared for one row at a time.
        window->wwDBGrid1->setCurrentIndex(list->index(r.row, 0));
        QApplication::processEvents();
        EXPECT_EQ(window->ExclName->text(), QLatin1String(r.name));
        EXPECT_EQ(window->ExclExclude->isChecked(), r.shown == Qt::Checked);
    }
}

TEST_F(SettingsWindowTest, TheProtocolTabShowsTheStudiesOfTheProtocolsTests) {
    ScriptedDialogs dialogs;
    open();
    EXPECT_EQ(window->wwDBLookupCombo2->currentData().toInt(), 40101);
    // Index is a reserved word in SQL, and the quoting is taken from the engine in use instead of
    // being written into the query.
    const QString triple = value("SELECT Bemerkung FROM OsTests WHERE " + db->engine().quoteIdentifier("Index") + " = 1").toString();
    EXPECT_EQ(window->StudyTexts[0]->text(), triple);
    EXPECT_EQ(window->StudyTexts[3]->text(), ""); // no combined second-trimester test
    // The twelve lists of the protocol module.
    prot->qryTripleT21.setParam("parProtocol", 40101);
    prot->qryTripleT21.open();
    ASSERT_EQ(prot->qryTripleT21.recordCount(), 1);
    EXPECT_EQ(prot->qryTripleT21["ZTest"].asInteger(), 1);
    EXPECT_EQ(prot->qryTripleT21["Study"].asString(), triple);
    prot->qrySingleT18.setParam("parProtocol", 40101);
    prot->qrySingleT18.open();
    EXPECT_EQ(prot->qrySingleT18["ZTest"].asInteger(), 16);
    // The chooser edits the protocol row; Cancel undoes it.
    EXPECT_EQ(prot->tblConfigProtocol.recordCount(), 1);
    window->btnCancel->click();
    EXPECT_EQ(value("SELECT IntValue FROM OsConfig WHERE Section = 'Used Markers' AND \"Entry\" = 'Protocol'").toInt(), 40101);
}

TEST_F(SettingsWindowTest, TestDetailsShowTheGroupOfTheMethod) {
    ScriptedDialogs dialogs;
    // The method stored with a test decides which group the details show. Test 2 is given method 0
    // and must show the discriminant group, while test 1 keeps its shipped method and shows the
    // likelihood group.
    exec("UPDATE OsTests SET Methode = '0' WHERE " + db->engine().quoteIdentifier("Index") + " = 2");
    // The dialog is created without a parent and kept in the global pointer. TearDown deletes it,
    // so the test must not.
    F_TestDetails = new TF_TestDetails();
    F_TestDetails->ShowTestDetails(1, false);
    EXPECT_TRUE(F_TestDetails->GroupLikelihood->isVisibleTo(F_TestDetails));
    EXPECT_FALSE(F_TestDetails->GroupDiscriminant->isVisibleTo(F_TestDetails));
    EXPECT_EQ(dm->TblTests["Index"].asInteger(), 1);
    F_TestDetails->ShowTestDetails(2, false);
    EXPECT_FALSE(F_TestDetails->GroupLikelihood->isVisibleTo(F_TestDetails));
    EXPECT_TRUE(F_TestDetails->GroupDiscriminant->isVisibleTo(F_TestDetails));
    // An index without a test leaves the current row.
    F_TestDetails->ShowTestDetails(0, false);
    EXPECT_EQ(dm->TblTests["Index"].asInteger(), 2);
}

TEST_F(SettingsWindowTest, TheDesignListsShowTheConfiguredDesigns) {
    ScriptedDialogs dialogs;
    open();
    EXPECT_EQ(window->ComboBox1->currentText(), Settings.Report.DesignTriple);
    EXPECT_EQ(window->ComboBox6->currentText(), Settings.Report.DesignQuadrupleNT);
    // Rules out an empty setting, for which the first comparison would also hold if the list
    // showed nothing at all.
    EXPECT_FALSE(Settings.Report.DesignTriple.isEmpty());
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabConfiguration);
}

TEST_F(SettingsWindowTest, ALanguageChangeRefillsTheDesignListsWithTheBuiltInNames) {
    ScriptedDialogs dialogs;
    open();
    // The extra item is selected at the end of the list. After the refill its position may no
    // longer exist, which is the case this list stands for.
    window->ComboBox2->addItem("a design of the laboratory's");
    window->ComboBox2->setCurrentIndex(window->ComboBox2->count() - 1);
    // ComboBox5 is not among the four lists that are refilled, so its own item must survive the
    // language change.
    window->ComboBox5->clear();
    window->ComboBox5->addItem("untouched");
    // Lists 1, 3 and 4 are filled with three placeholder items and set to positions 0, 2 and 1.
    // The refill has to replace the texts but keep these positions.
    const int positions[] = {0, 1, 2, 1};
    QComboBox* lists[] = {window->ComboBox1, window->ComboBox2, window->ComboBox3, window->ComboBox4};
    for (int i = 0; i < 4; ++i) {
        if (i != 1) {
            lists[i]->clear();
            lists[i]->addItems({"x", "y", "z"});
            lists[i]->setCurrentIndex(positions[i]);
        }
    }
    // Read before the event is sent, because the refill can change it.
    const int secondAt = window->ComboBox2->currentIndex();
    LanguageChangedEvent changed;
    // sendEvent() delivers the event before it returns and does not take ownership, so the event
    // can live on the stack and the lists can be checked at once.
    QApplication::sendEvent(window.get(), &changed);
    const QStringList builtIn{GetText(540000, "Triple A4letter"), GetText(540001, "Triple 3_5"),
                              GetText(540002, "Triple logo")};
    for (int i = 0; i < 4; ++i) {
        QStringList items;
        for (int j = 0; j < lists[i]->count(); ++j)
            items << lists[i]->itemText(j);
        EXPECT_EQ(items, builtIn) << "ComboBox" << i + 1;
        // The refilled lists have three items, so positions 0 to 2 are kept. If the added item
        // stood at position 3, ComboBox2 must end with no selection, -1; at position 2 it would
        // stay there.
        EXPECT_EQ(lists[i]->currentIndex(), i == 1 ? (secondAt < 3 ? secondAt : -1) : positions[i]) << "ComboBox" << i + 1;
    }
    EXPECT_EQ(window->ComboBox5->itemText(0), "untouched");
}

// The window of workstation B while workstation A (a second connection on
// the same folder or server) writes settings.
class SettingsTwoWorkstationsTest : public SettingsWindowTest,
                                    public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    // Hands the test parameter to the base SetUp, so that every test of this fixture runs on the
    // engine it was instantiated for.
    dbtest::EngineKind engineKind() override { return GetParam(); }
    // Reads a design name from the database, not from the settings in memory, so a test can
    // compare the two.
    QString design(const char* entry) {
        return value("SELECT StringValue FROM OsConfig WHERE Section = 'Report' AND \"Entry\" = :e",
                     {{"e", QLatin1String(entry)}})
            .toString();
    }
    // Another item of the list than the one it shows.
    static QString otherItem(QComboBox* list) {
        // Returns an empty string when the list offers nothing else, so the caller has to check
        // the result before using it as a choice.
        for (int i = 0; i < list->count(); ++i)
            if (list->itemText(i) != list->currentText())
                return list->itemText(i);
        return {};
    }
};

// B opened earlier and changes only the T21 cut-off: A's design stays, and
// only B's entry is written and logged.
TEST_P(SettingsTwoWorkstationsTest, AnOkWritesOnlyWhatItsUserChanged) {
    ScriptedDialogs dialogs;
    open();
    const QString aDesign = QStringLiteral("Design of A");
    // Workstation A's writes come after open(), so B's window still holds the earlier values.
    // Writing all of its lists back would undo A's design.
    exec("UPDATE OsConfig SET StringValue = :n WHERE Section = 'Report' AND \"Entry\" = 'DesignDouble'", {{"n", aDesign}});
    // A text outside Latin-1 is used so that the check further down also shows that the stored
    // characters come through unharmed on both engines.
    exec("UPDATE OsConfig SET StringValue = 'Labor Süd 北' WHERE Config_ID = 502");
    show("Trisomy 21 cut-off");
    type(window->Edit1, "300");
    dialogs.reply(Button::Yes).reply(Button::Ok);
    window->BitBtn1->click();
    // Just the save question and the closing message. A's changes concern other entries than B's,
    // so no third dialog may ask about them.
    EXPECT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 300);
    EXPECT_EQ(design("DesignDouble"), aDesign);
    EXPECT_EQ(configValue(502, "StringValue").toString(), QString::fromUtf8("Labor Süd 北"));
    const QStringList log = changeLogLines();
    ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].endsWith(" - admin - [Cut-offs].[Trisomy 21 cut-off] New value = 300")) << log[0].toStdString();
    EXPECT_EQ(restarts, 1);
}

// Both change the same entry: B is told what A stored and decides.
TEST_P(SettingsTwoWorkstationsTest, TheSameEntryChangedOnTwoWorkstationsIsAsked) {
    // Each case is one answer to the question about the conflict, with the state expected
    // afterwards. Yes stores B's 350 and both log lines; No keeps A's 300 but still writes B's
    // other entry with one line; Cancel writes nothing and leaves the window open.
    struct Case {
        const char* name;
        Button answer;
        int t21;            // stored afterwards
        bool previewWritten; // B's other change
        int logLines;
        bool closes;
        bool previewBefore; // B's other entry, as the window reads it
    };
    // The other entry changes the other way in each case: a change log line
    // is told apart by its text and second only.
    const Case cases[] = {
        {"yes: B's value", Button::Yes, 350, true, 2, true, true},
        {"no: A's value, B's other change", Button::No, 300, true, 1, true, false},
        {"cancel: nothing", Button::Cancel, 300, false, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left 350 or 300 and a changed preview entry, so both rows are
        // set back before the window reads them.
        exec("UPDATE OsConfig SET IntValue = 250 WHERE Config_ID = 501");
        exec("UPDATE OsConfig SET BoolValue = :b WHERE Config_ID = 504", {{"b", c.previewBefore}});
        // The log grows over the cases, so the lines of one case are counted as a difference.
        const qsizetype logged = changeLogLines().size();
        restarts = 0;
        ScriptedDialogs dialogs;
        open();
        show("Trisomy 21 cut-off");
        type(window->Edit1, "350");
        show("Preview reports");
        // B types the opposite of what the window read, so that the entry counts as changed in
        // each case.
        type(window->Edit3, c.previewBefore ? "N" : "Y");
        // Written after B has typed and before B presses OK. The window read 250, the database now
        // holds 300 and B wants 350, which are the three values the question has to name.
        exec("UPDATE OsConfig SET IntValue = 300 WHERE Config_ID = 501"); // workstation A
        // The first Yes answers the question whether to save, the second reply the question about
        // the conflict. The closing message is answered in the cases that close the window; a
        // Cancel never reaches it.
        dialogs.reply(Button::Yes).reply(c.answer);
        if (c.closes)
            dialogs.reply(Button::Ok);
        window->BitBtn1->click();
        ASSERT_GE(dialogs.texts().size(), 2);
        const QString question = dialogs.texts()[1];
        EXPECT_TRUE(question.startsWith("Another workstation changed these settings after this window read them:"))
            << question.toStdString();
        EXPECT_TRUE(question.contains("[Cut-offs].[Trisomy 21 cut-off]: now \"300\" (this window read \"250\"), yours \"350\""))
            << question.toStdString();
        // A did not touch this entry, so it is no conflict and must not be in the question,
        // although B changed it.
        EXPECT_FALSE(question.contains("Preview reports")) << question.toStdString();
        EXPECT_EQ(configValue(501, "IntValue").toInt(), c.t21);
        // Compares with the value before the case. In the first case it was true and N is stored,
        // so the two differ and the entry counts as written; after Cancel it is still true and
        // does not.
        EXPECT_EQ(configValue(504, "BoolValue").toBool() != c.previewBefore, c.previewWritten);
        EXPECT_EQ(changeLogLines().size() - logged, c.logLines) << changeLogLines().join('\n').toStdString();
        EXPECT_EQ(restarts, c.closes ? 1 : 0);
        EXPECT_EQ(window->isVisible(), !c.closes);
        EXPECT_EQ(dialogs.pendingReplies(), 0);
        // The window is dropped inside the loop, so the next case opens a new one that reads the
        // rows afresh.
        window.reset();
    }
}

TEST_P(SettingsTwoWorkstationsTest, ADesignChosenOnBothWorkstationsIsAskedAndAChosenOneIsLogged) {
    ScriptedDialogs dialogs;
    exec("INSERT INTO Designs (ID_Design, Name, Sprache, DesignTriple) VALUES (90, 'Labor Süd Ł', 'all', true)");
    open();
    // Kept because the question must quote what this window read, which after A's write is in
    // neither the database nor B's choice.
    const QString shown = window->ComboBox1->currentText();
    const QString mine = otherItem(window->ComboBox1);
    ASSERT_FALSE(mine.isEmpty());
    // A stores a name of its own; B chooses another.
    exec("UPDATE OsConfig SET StringValue = 'Design of A' WHERE Section = 'Report' AND \"Entry\" = 'DesignTriple'");
    window->ComboBox1->setCurrentIndex(window->ComboBox1->findText(mine));
    // Yes to saving, No to replacing A's design, Ok to the closing message.
    dialogs.reply(Button::Yes).reply(Button::No).reply(Button::Ok);
    window->BitBtn1->click();
    ASSERT_EQ(dialogs.texts().size(), 3) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.texts()[1].contains("now \"Design of A\" (this window read \"" + shown + "\"), yours \"" + mine +
                                            "\""))
        << dialogs.texts()[1].toStdString();
    EXPECT_EQ(design("DesignTriple"), "Design of A");
    // Answering No also brings A's name into the settings in memory, so that reports do not go on
    // using the name B's window had read.
    EXPECT_EQ(Settings.Report.DesignTriple, "Design of A");
    // B's design was the one change and it was given up, so there is nothing to log.
    EXPECT_TRUE(changeLogLines().isEmpty());
    window.reset();

    // Unopposed, the choice is written and logged.
    ScriptedDialogs again;
    // The new window reads "Design of A" as the stored value. Nobody changes it after that, so the
    // same choice now goes through without a question about a conflict.
    open();
    window->ComboBox1->setCurrentIndex(window->ComboBox1->findText(mine));
    again.reply(Button::Yes).reply(Button::Ok);
    window->BitBtn1->click();
    EXPECT_EQ(again.texts().size(), 2) << again.texts().join('\n').toStdString();
    EXPECT_EQ(design("DesignTriple"), mine);
    const QStringList log = changeLogLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(" - admin - [") && log[0].endsWith("] New value = " + mine)) << log[0].toStdString();
}

// A configured design the list lacks: no item is selected, and OK keeps it.
TEST_P(SettingsTwoWorkstationsTest, AConfiguredDesignTheListLacksIsKept) {
    ScriptedDialogs dialogs;
    exec("UPDATE OsConfig SET StringValue = 'Gone design' WHERE Section = 'Report' AND \"Entry\" = 'DesignDouble'");
    // The design lists are set from the settings in memory, so the name has to be changed there as
    // well as in the database.
    Settings.Report.DesignDouble = "Gone design";
    open();
    EXPECT_EQ(window->ComboBox3->currentIndex(), -1);
    // A filled list shows that -1 means the name was not found, and not that there was nothing to
    // select.
    EXPECT_GT(window->ComboBox3->count(), 0);
    show("Trisomy 21 cut-off");
    type(window->Edit1, "300");
    dialogs.reply(Button::Yes).reply(Button::Ok);
    window->BitBtn1->click();
    // A list without a selection has no text to offer. OK must treat it as unchanged and not store
    // an empty name over the configured one.
    EXPECT_EQ(design("DesignDouble"), "Gone design");
    EXPECT_EQ(Settings.Report.DesignDouble, "Gone design");
    EXPECT_EQ(configValue(501, "IntValue").toInt(), 300);
}

// A real number typed and asked about in the workstation's own notation.
TEST_P(SettingsTwoWorkstationsTest, ANumberIsShownAndWrittenInTheWorkstationsNotation) {
    // Each case pairs a locale with the number as its user types it and the line expected in the
    // question. Both stand for the same values: 2.5 read, 2.75 stored by A, 3.5 typed by B.
    struct Case {
        QLocale locale;
        const char* typed;
        const char* line; // of the question
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "3,5", "[Cut-offs].[AFP MoM cut-off]: now \"2,75\" (this window read \"2,5\"), yours \"3,5\""},
        {QLocale(QLocale::English, QLocale::UnitedStates), "3.5", "[Cut-offs].[AFP MoM cut-off]: now \"2.75\" (this window read \"2.5\"), yours \"3.5\""},
    };
    struct LocaleBack {
        // Restoring the locale in a destructor also covers the return from a failed assertion
        // inside the loop, so later tests do not inherit the German notation.
        ~LocaleBack() { QLocale::setDefault(QLocale::system()); }
    } back;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Set before the window is opened, so that the value it shows is already written in this
        // notation.
        QLocale::setDefault(c.locale);
        exec("UPDATE OsConfig SET FloatValue = 2.5 WHERE Config_ID = 503");
        ScriptedDialogs dialogs;
        open();
        show("AFP MoM cut-off");
        // Cutting the expected line at its quotation marks gives "now" as field 0, 2,75 as field
        // 1, the text between as field 2 and 2,5 as field 3. Field 3 is the value the window read,
        // so it must be in the editor.
        EXPECT_EQ(window->Edit2->text(), QString::fromLatin1(c.line).section('"', 3, 3));
        type(window->Edit2, QLatin1String(c.typed));
        exec("UPDATE OsConfig SET FloatValue = 2.75 WHERE Config_ID = 503"); // workstation A
        // The second Yes lets B's number replace A's 2.75, so the value stored at the end is the
        // one that was typed.
        dialogs.reply(Button::Yes).reply(Button::Yes).reply(Button::Ok);
        window->BitBtn1->click();
        ASSERT_GE(dialogs.texts().size(), 2);
        EXPECT_TRUE(dialogs.texts()[1].contains(QLatin1String(c.line))) << dialogs.texts()[1].toStdString();
        // Both "3,5" and "3.5" must reach the database as the same number, whatever the notation
        // on screen.
        EXPECT_DOUBLE_EQ(configValue(503, "FloatValue").toDouble(), 3.5);
        window.reset();
    }
}

// Runs the parameterized tests above on both engines. A new TEST_P of this fixture is picked up
// without further registration.
INSTANTIATE_ON_BOTH_ENGINES(SettingsTwoWorkstationsTest);

} // namespace
