// The Configuration tab on a freshly installed default database: the settings
// a laboratory sets are shown by level, complete and with sane ranges.
#include "settings/windows/settingswindow.h"
#include "settings/protocoldatamodule.h"

#include "calc/calcglobals.h"
#include "core/dm.h"
#include "core/dminit.h"
#include "core/translation.h"
#include "core/globals.h"
#include "core/tablepasswords.h"
#include "core/tests/installeddatabase.h"

#include "db/query.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QThread>
#include <QFile>
#include <QHash>

#include <functional>
#include <QLineEdit>
#include <QLocale>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace ossira5;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;

namespace {

// A value of an editor as it shows and takes it: the real-number editor
// (Edit2) in the workstation's decimal separator, the others as written.
QString asEditorWrites(QLineEdit* Tf_settings::*editor, const char* text) {
    QString t = QString::fromLatin1(text);
    // With a decimal comma "2.5" for Edit2 becomes "2,5", while "0.00" for Edit4 keeps its point.
    if (editor == &Tf_settings::Edit2)
        t.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return t;
}

// Gives each test a fresh installation with its own data modules; a test opens the window through
// open(), finds a row with entry() and reads the captions with tree(). The user name and level are
// globals, so TearDown clears them for the next test.
class DefaultConfigurationTest : public ::testing::Test, protected test::InstalledDatabase {
protected:
    void SetUp() override {
        install();
        // A fatal failure inside install() returns only from install(), so it has to be checked
        // here before the files are copied.
        if (HasFatalFailure())
            return;
        // The shipped English texts: the captions come by their text ids.
        QDir(program.path()).mkpath("lang");
        for (const char* f : {"textids.txt", "eng.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(OSSIRA5_SOURCE_DIR "/ossira5/lang/") + f,
                                    QDir(program.path()).filePath(QStringLiteral("lang/") + f)));
        {
            // The language is loaded in a block of its own, so init is gone before TDM and the
            // window are created. The caption comparisons below rely on the English texts.
            TdmInit init;
            ASSERT_EQ(InitLanguage(init).language, "eng");
        }
        CurrentUserName = QStringLiteral("admin");
        dm = std::make_unique<TDM>();
        Settings.Language.Yes = QStringLiteral("Y");
        Settings.Language.No = QStringLiteral("N");
        prot = std::make_unique<TdmProt>(*dm);
    }
    void TearDown() override {
        // Reverse order of creation: the window was given both modules, and prot was given dm. The
        // database is removed only after the last of them is gone.
        window.reset();
        prot.reset();
        dm.reset();
        UserLevel = 0;
        CurrentUserName.clear();
        FreeLanguageIds();
        uninstall();
    }
    // Replaces the window that is open, so a reference returned earlier dangles afterwards.
    // UserLevel is set before the window is built, since the rows in the tree depend on the level.
    Tf_settings& open(int level) {
        window.reset();
        UserLevel = level;
        window = std::make_unique<Tf_settings>(*dm, *prot);
        window->show();
        QApplication::processEvents();
        return *window;
    }
    // Section caption -> its entry captions, in the tree's order.
    QMap<QString, QStringList> tree() const {
        // QMap sorts the sections by caption, while the entries keep the tree's order. A section
        // without entries gets no key, and two sections of one caption would share a list.
        QMap<QString, QStringList> all;
        for (int s = 0; s < window->TreeView1->topLevelItemCount(); ++s) {
            QTreeWidgetItem* section = window->TreeView1->topLevelItem(s);
            for (int e = 0; e < section->childCount(); ++e)
                all[section->text(0)] << section->child(e)->text(0);
        }
        return all;
    }
    // Searches the sections in order and returns the first entry with that caption, so a caption
    // used twice reaches only its first row. Returns null when there is none.
    QTreeWidgetItem* entry(const QString& caption) const {
        for (int s = 0; s < window->TreeView1->topLevelItemCount(); ++s)
            for (int e = 0; e < window->TreeView1->topLevelItem(s)->childCount(); ++e)
                if (window->TreeView1->topLevelItem(s)->child(e)->text(0) == caption)
                    return window->TreeView1->topLevelItem(s)->child(e);
        return nullptr;
    }

    std::unique_ptr<TDM> dm;
    std::unique_ptr<TdmProt> prot;
    std::unique_ptr<Tf_settings> window;
};

TEST_F(DefaultConfigurationTest, TheTabShowsTheLaboratorysSettingsByLevel) {
    ScriptedDialogs dialogs;
    open(1);
    const QMap<QString, QStringList> superuser = tree();
    // The counts add up to 150, the number of rows that EveryShownRowIsComplete expects in the
    // table, so a new configurable row changes the numbers in both tests.
    const QMap<QString, int> expected{{"Cut-offs", 4},
                                      {"Marker MoM cut-offs", 4},
                                      {"Risk display bounds", 6},
                                      {"Range checks", 4},
                                      {"Maternal-age risk", 2},
                                      {"Population risk", 1},
                                      {"Weight correction", 4},
                                      {"Marker value limits", 2},
                                      {"Reports", 5},
                                      {"Display formats", 7},
                                      {"Analyser import", 5},
                                      {"Data export", 4},
                                      {"Shared-database export", 2},
                                      {"Letterhead", 8},
                                      {"Support", 1},
                                      {"Batch printing", 1},
                                      {"Main window", 2},
                                      {"Patient-list printout", 2},
                                      {"Units", 1},
                                      {"Language", 2},
                                      {"Risk date", 4},
                                      {"Gestational-age windows (days)", 16},
                                      {"Likelihood-ratio limits", 6},
                                      {"MoM limits, trisomy 21 and NTD", 16},
                                      {"MoM limits, trisomy 18", 14},
                                      {"Medians", 2},
                                      {"Median calculation", 25}};
    // Section names are compared first, since the loop over expected would not notice an extra
    // section in the tree.
    EXPECT_EQ(superuser.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(superuser.value(it.key()).size(), it.value()) << it.key().toStdString();
    EXPECT_TRUE(superuser.value("Cut-offs").contains("Trisomy 21 risk cut-off, 1 in"));
    EXPECT_TRUE(superuser.value("Weight correction").contains("Lowest weight corrected (kg)"));

    // A user of level 2 sees the laboratory's policy, not the calculation's
    // limits or the display formats.
    open(2);
    const QMap<QString, QStringList> user = tree();
    // keys() comes sorted by caption, so this list is alphabetical, not in the tree's order.
    EXPECT_EQ(user.keys(), (QStringList{"Analyser import", "Batch printing", "Cut-offs", "Data export", "Letterhead",
                                        "Marker MoM cut-offs", "Range checks", "Reports", "Risk display bounds",
                                        "Support"}));
    // The site script and the floating-point switch are the superuser's.
    const QMap<QString, QStringList> superuserOnly{{"Analyser import", {"Run the site script PreDownload.sql"}},
                                                   {"Reports", {"Switch off floating-point exceptions"}}};
    // Each section a level 2 user sees has to equal the superuser's list without the withheld
    // entries, order included: Analyser import and Reports shrink from 5 entries to 4, the other
    // sections stay the same.
    for (const QString& s : user.keys()) {
        QStringList all = superuser.value(s);
        for (const QString& e : superuserOnly.value(s))
            all.removeOne(e);
        EXPECT_EQ(user.value(s), all) << s.toStdString();
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(DefaultConfigurationTest, AnEntryShowsItsShippedValueAndARefusedValueIsVetoed) {
    ScriptedDialogs dialogs;
    open(1);
    // Each case names its row's editor by member pointer, the value the row opens with, and a
    // value outside the rule: 0 is below 1, 0.5 below 1, 100 below 5000, and an empty text fails a
    // required value.
    const struct {
        const char* caption;
        QLineEdit* Tf_settings::*editor;
        const char* shown;
        const char* refused;
        const char* message;
    } cases[] = {
        {"Trisomy 21 risk cut-off, 1 in", &Tf_settings::Edit1, "250", "0", "Trisomy 21 risk cut-off, 1 in: Value is not in the range 1 - 10000."},
        {"Neural-tube-defect AFP cut-off (MoM)", &Tf_settings::Edit2, "2.5", "0.5", "Neural-tube-defect AFP cut-off (MoM): Value is not in the range 1 - 10."},
        {"Trisomy 18: smallest risk shown, 1 in", &Tf_settings::Edit1, "10000", "100", "Trisomy 18: smallest risk shown, 1 in: Value is not in the range 5000 - 50000."},
        {"Number of fetuses: lowest", &Tf_settings::Edit1, "1", "0", "Number of fetuses: lowest: Value is not in the range 1 - 9."},
        {"AFP", &Tf_settings::Edit4, "0.00", "", "This value is required."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        QTreeWidgetItem* item = entry(QLatin1String(c.caption));
        ASSERT_TRUE(item);
        window->TreeView1->setCurrentItem(item);
        QLineEdit* edit = (*window).*c.editor;
        EXPECT_TRUE(edit->isVisibleTo(window.get()));
        EXPECT_EQ(edit->text(), asEditorWrites(c.editor, c.shown));
        edit->setText(asEditorWrites(c.editor, c.refused));
        // setText() resets the modified flag of a QLineEdit, so the flag is set after it to make
        // the change look typed.
        edit->setModified(true);
        const qsizetype shown = dialogs.texts().size();
        // The value is checked when the selection tries to leave the row. The veto shows in three
        // ways: the old item stays current, ValuesValid is false and exactly one new message
        // appears.
        window->TreeView1->setCurrentItem(entry("Show a report on screen before printing"));
        EXPECT_EQ(window->TreeView1->currentItem(), item);
        EXPECT_FALSE(window->ValuesValid);
        ASSERT_EQ(dialogs.texts().size(), shown + 1);
        EXPECT_TRUE(dialogs.texts().back().contains(QLatin1String(c.message))) << dialogs.texts().back().toStdString();
        // Put back, the move goes through.
        edit->setText(asEditorWrites(c.editor, c.shown));
        edit->setModified(true);
        // Ends on an entry that is none of the cases, so the next case again starts with a real
        // change of selection.
        window->TreeView1->setCurrentItem(entry("Show a report on screen before printing"));
        EXPECT_NE(window->TreeView1->currentItem(), item);
        EXPECT_TRUE(window->ValuesValid);
    }
}

// Every row the window shows: captions and text ids that the English texts
// hold, one default of one type equal to the shipped value, and a range that
// holds the default.
TEST_F(DefaultConfigurationTest, EveryShownRowIsComplete) {
    QHash<int, QString> english;
    QFile eng(QStringLiteral(OSSIRA5_SOURCE_DIR "/ossira5/lang/eng.txt"));
    ASSERT_TRUE(eng.open(QIODevice::ReadOnly));
    // Splits at the first '=' only, so "12=a=b" gives id 12 and the text "a=b". Lines without '='
    // (eq is -1) or starting with it (eq is 0) are skipped.
    for (const QString& line : QString::fromUtf8(eng.readAll()).split('\n')) {
        const int eq = line.indexOf('=');
        if (!line.startsWith('#') && eq > 0)
            english.insert(line.left(eq).toInt(), line.mid(eq + 1));
    }

    platform::db::Query q(db.get(), "rows");
    q.beforeOpen = EnableQueryEncryption;
    q.setSql("SELECT * FROM OsConfig WHERE UserConfigurable > 0");
    q.open();
    int rows = 0;
    // rows is counted in the loop header, so table rows that leave the body by continue are
    // counted too.
    for (q.first(); !q.eof(); q.next(), ++rows) {
        const QString name = q["Section"].asString() + "/" + q["Entry"].asString();
        SCOPED_TRACE(name.toStdString());
        EXPECT_LE(q["UserConfigurable"].asInteger(), 2);
        for (const char* caption : {"DescriptionSection", "DescriptionEntry"}) {
            const QString text = q[QLatin1String(caption)].asString();
            EXPECT_FALSE(text.isEmpty()) << caption;
            // An id that eng.txt lacks gives an empty string below, which cannot match a caption
            // that passed the check above.
            const int id = q[QLatin1String(caption) + "_ID"].asInteger();
            EXPECT_EQ(english.value(id), text) << caption << " id " << id;
        }
        struct Kind {
            const char* value;
            bool numeric;
        };
        // The loop walks the four typed default columns and remembers the filled one; kind points
        // into this array and is null until one is found.
        const Kind kinds[] = {{"IntValue", true}, {"FloatValue", true}, {"BoolValue", false}, {"StringValue", false}};
        const Kind* kind = nullptr;
        int defaults = 0;
        for (const Kind& k : kinds) {
            const auto& def = q[QLatin1String("Default") + QLatin1String(k.value)];
            // An empty text counts as no default for StringValue, so a row of another type may
            // carry one. A text row whose only default is empty therefore ends with none and fails
            // the count below.
            if (def.isNull() || (!k.numeric && def.asString().isEmpty() && QLatin1String(k.value) == "StringValue"))
                continue;
            ++defaults;
            kind = &k;
            EXPECT_EQ(q[QLatin1String(k.value)].value(), def.value()) << "the shipped value is the default";
        }
        // Ends the test unless exactly one default was found, which also means kind is not null
        // when it is read below.
        ASSERT_EQ(defaults, 1) << "one default, of the row's type";
        if (q["MinAllowed"].isNull()) {
            EXPECT_TRUE(q["MaxAllowed"].isNull());
            continue;
        }
        ASSERT_TRUE(kind->numeric) << "a range on a row that is not a number";
        ASSERT_FALSE(q["MaxAllowed"].isNull());
        const double value = q[QLatin1String("Default") + QLatin1String(kind->value)].asFloat();
        // Both ends belong to the range: the trisomy 21 cut-off passes with 1 <= 250 <= 10000.
        EXPECT_LE(q["MinAllowed"].asFloat(), value);
        EXPECT_LE(value, q["MaxAllowed"].asFloat());
    }
    EXPECT_EQ(rows, 150);
}

// The Configuration tab of a new installation, in English, for the
// documentation (OSSIRA_SCREENSHOT_DIR names the folder).
TEST_F(DefaultConfigurationTest, Screenshot) {
    const QString folder = qEnvironmentVariable("OSSIRA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "OSSIRA_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    ScriptedDialogs dialogs;
    open(1);
    window->PageControl1->setCurrentIndex(1);
    window->TreeView1->expandAll();
    window->TreeView1->setCurrentItem(entry("Trisomy 21 risk cut-off, 1 in"));
    // Five rounds of events with 20 ms after each give the window about 100 ms to lay out and
    // paint before it is grabbed.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath("settings-configuration.png")));
    // The letterhead, support and import pictures are taken with the
    // laboratory's own values set, by bench/printout_shots.
}

// A letterhead set in the window is written and heads what prints next,
// also before the restart.
TEST_F(DefaultConfigurationTest, ALetterheadSetInTheWindowIsWrittenAndPrintsAtOnce) {
    EXPECT_EQ(LetterheadLine1, "EXAMPLE LABORATORY OF PRENATAL SCREENING"); // the placeholder, from the start
    ScriptedDialogs dialogs;
    open(1);
    int restarts = 0;
    // Replaces the restart by a counter, so the test process goes on and can see that saving asked
    // for exactly one.
    window->restartProgram = [&] { ++restarts; };
    QTreeWidgetItem* item = entry("Report letterhead, line 1");
    ASSERT_TRUE(item);
    window->TreeView1->setCurrentItem(item);
    ASSERT_TRUE(window->Edit4->isVisibleTo(window.get()));
    EXPECT_EQ(window->Edit4->text(), "EXAMPLE LABORATORY OF PRENATAL SCREENING");
    window->Edit4->setText("City Laboratory of Prenatal Screening");
    window->Edit4->setModified(true);
    // The answers are queued before the click, because the dialogs run inside it: the first gets
    // Yes, the second Ok.
    dialogs.reply(Button::Yes).reply(Button::Ok);
    window->BitBtn1Click();
    EXPECT_EQ(restarts, 1);
    // Read with the same data module still in place, so the new text did not need a module built
    // afresh.
    EXPECT_EQ(LetterheadLine1, "City Laboratory of Prenatal Screening");
    EXPECT_EQ(LetterheadLine2, "1 Example Street, 00000 Example Town");
    EXPECT_EQ(value("SELECT StringValue FROM OsConfig WHERE Section = 'Report' AND Entry = 'Letterhead1'").toString(),
              "City Laboratory of Prenatal Screening");
}

// A field of the settings record set in the window is stored in its row and
// is what the settings record holds after the restart, for each kind of
// editor; the window then shows the stored text.
TEST_F(DefaultConfigurationTest, ASettingsRecordFieldSetInTheWindowIsReadAfterTheRestart) {
    // One row for each of the four editors plus a second one for Edit1, which reaches element 16
    // of the MinRecords array. read compares exactly, which works for 25.5 because it has an exact
    // binary form.
    const struct {
        const char* section;
        const char* caption;
        QLineEdit* Tf_settings::*editor;
        const char* shipped;
        const char* typed;
        std::function<bool()> read; // the settings record holds the typed value
    } cases[] = {
        {"Population risk", "Trisomy 21 risk of the population, 1 in", &Tf_settings::Edit1, "600", "700",
         [] { return Settings.T21OverallAgeRisk == 700; }},
        {"Likelihood-ratio limits", "Trisomy 18: highest", &Tf_settings::Edit2, "20", "25.5",
         [] { return Settings.LRTruncT18Max == 25.5; }},
        {"Risk date", "2nd trimester: risk at term, else at the sample", &Tf_settings::Edit3, "Y", "N",
         [] { return !Settings.DeliveryRisk2nd; }},
        {"Patient-list printout", "Colour of a record printed once", &Tf_settings::Edit4, "$00AEFFFF", "$00C0FFC0",
         [] { return Settings.FontsAndColors.Color1printout == "$00C0FFC0"; }},
        {"Median calculation", "Fewest records for a median, week 16", &Tf_settings::Edit1, "200", "150",
         [] { return Settings.MinRecords[16] == 150; }},
    };
    ScriptedDialogs dialogs;
    open(1);
    int restarts = 0;
    window->restartProgram = [&] { ++restarts; };
    const QMap<QString, QStringList> shown = tree();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_TRUE(shown.value(QLatin1String(c.section)).contains(QLatin1String(c.caption)));
        // Guards against a case that proves nothing: had read() been true already, the check after
        // the restart would pass without a save. For the risk date the shipped "Y" means true, so
        // its negated read() is false here.
        EXPECT_FALSE(c.read()) << "the shipped value is not the typed one";
        QTreeWidgetItem* item = entry(QLatin1String(c.caption));
        ASSERT_TRUE(item);
        window->TreeView1->setCurrentItem(item);
        QLineEdit* edit = (*window).*c.editor;
        ASSERT_TRUE(edit->isVisibleTo(window.get()));
        EXPECT_EQ(edit->text(), asEditorWrites(c.editor, c.shipped));
        edit->setText(asEditorWrites(c.editor, c.typed));
        edit->setModified(true);
        // Leaving the row makes the window check the value and keep it, so all five changes are
        // collected in one window and saved by a single click.
        window->TreeView1->setCurrentItem(entry("Show a report on screen before printing"));
        ASSERT_TRUE(window->ValuesValid);
    }
    dialogs.reply(Button::Yes).reply(Button::Ok);
    window->BitBtn1Click();
    EXPECT_EQ(restarts, 1);

    // The restart: a new data module loads the settings record from the table.
    window.reset();
    prot.reset();
    dm.reset();
    // Cleared after the old module is gone and before the new one is built. Without it the typed
    // values could still be in memory and pass; cleared later, the loaded values would be lost.
    Settings = TConfig{};
    dm = std::make_unique<TDM>();
    prot = std::make_unique<TdmProt>(*dm);
    for (const auto& c : cases)
        EXPECT_TRUE(c.read()) << c.caption;
    open(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        window->TreeView1->setCurrentItem(entry(QLatin1String(c.caption)));
        EXPECT_EQ(((*window).*c.editor)->text(), asEditorWrites(c.editor, c.typed));
    }
}

} // namespace
