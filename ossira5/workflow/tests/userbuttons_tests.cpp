// The user buttons of the toolbar driven headless against the test library.
#include "hooksfixture.h"

#include "core/translation.h"
#include "workflow/userbuttons.h"

#include "ui/dbgrid.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTabWidget>
#include <map>

namespace ossira5::test {
namespace {

// Sets up user buttons through two tables, Buttons for their look and DLLParams for the values
// they pass, and then clicks them. A test library records each call as one line: the name of the
// entry, then eleven values, each after a bar, with a letter for its type. The tests compare these
// lines through calls() and watch the dialogs for messages. In most of them the rows and the
// library are in place before build().
class UserButtonsTest : public HooksTest {
protected:
    void button(const QString& name, bool visible, int captionId, const QString& caption) {
        insert("Buttons", {{"Name", name}, {"Caption", caption}, {"visible", visible}, {"Caption_ID", captionId}});
    }
    // Button and number come first and the caller's columns follow, so a case states just where
    // the value comes from and its type.
    void param(int button, int nr, const Columns& columns) {
        Columns all{{"Button_ID", button}, {"ParamNR", nr}};
        all.insert(all.end(), columns.begin(), columns.end());
        insert("DLLParams", all);
    }
    // The ASSERT ends this helper and not the test, but it keeps a missing button from being
    // dereferenced.
    void click(QPushButton* b) {
        ASSERT_NE(b, nullptr);
        b->click();
        QApplication::processEvents();
    }
    // An entry takes eleven values and "E" stands for an empty one, so a call with one parameter
    // is followed by empties(10).
    static QString empties(int n) { return QStringLiteral("|E").repeated(n); }
};

TEST_F(UserButtonsTest, TheButtonsTableDecidesVisibilityAndCaption) {
    exec("DELETE FROM DLLParams");
    button("BitBtn11", true, 0, "Export");
    button("BitBtn12", false, 0, "Hidden");
    // A caption number other than 0 takes the caption from the translations, with the stored text
    // as the fallback; the buttons with 0 use their stored text.
    button("BitBtn13", true, 5019, "untranslated");
    button("NoSuchButton", true, 0, "ignored");
    build();
    // isHidden() tells the button's own state even if the window is not on screen, where
    // isVisible() would be false for every button.
    EXPECT_FALSE(form->BitBtn11->isHidden());
    EXPECT_EQ(form->BitBtn11->text(), "Export");
    EXPECT_TRUE(form->BitBtn12->isHidden());
    EXPECT_FALSE(form->BitBtn13->isHidden());
    EXPECT_EQ(form->BitBtn13->text(), GetText(5019, "untranslated"));
    EXPECT_TRUE(form->BitBtn8->isHidden()); // no row
    // The table is read during the build and must be closed again afterwards.
    EXPECT_FALSE(dm->TblButtons.active());
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(UserButtonsTest, AButtonWithoutParametersCallsItsEntryWithElevenEmptyValues) {
    library("libVendrack.so");
    build();
    form->PageControl1->setCurrentIndex(1);
    // The buttons are not numbered by their names: BitBtn11, 12 and 13 call entries 1 to 3, and
    // BitBtn8 calls entry 4.
    click(form->BitBtn12);
    EXPECT_EQ(calls(), QStringList{"ClickUserBtn2" + empties(11)});
    click(form->BitBtn13); // the library has no entry for button 3
    click(form->BitBtn8);
    // The calls add up, so this list also proves that BitBtn13 added none; its missing entry is
    // passed over without a message.
    EXPECT_EQ(calls(), (QStringList{"ClickUserBtn2" + empties(11), "ClickUserBtn4" + empties(11)}));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(UserButtonsTest, ParametersComeFromTheRecordTheSettingsOrFixedValuesInParameterOrder) {
    library("libVendrack.so");
    // Number 3 is stored before 1 and 2, so the values come out right only if they are ordered by
    // ParamNR.
    param(1, 3, {{"DelphiTableName", "TblPatient"}, {"TableField", "DOB"}, {"VarType", 4}});
    param(1, 1, {{"DelphiTableName", "TblPatient"}, {"TableField", "LastName"}, {"VarType", 1}});
    // The table name is in lower case here and must still be found.
    param(1, 2, {{"DelphiTableName", "tblpatpreg"}, {"TableField", "Weight"}, {"VarType", 3}});
    param(1, 4, {{"ConfigValue", "Used Markers|Protocol|IntValue"}, {"VarType", 2}});
    // A setting whose row does not exist gives an empty value without a message. A column that
    // does not exist is an error instead, as the test of the messages shows.
    param(1, 5, {{"ConfigValue", "No Such|Entry|IntValue"}, {"VarType", 2}});
    param(1, 6, {{"FixedString", "abc"}, {"VarType", 1}});
    param(1, 7, {{"FixedInt", 42}, {"VarType", 2}});
    param(1, 8, {{"FixedBool", true}, {"VarType", 5}});
    // VarType 6 needs no source: it passes the patient numbers, on this tab the current patient
    // alone, hence "A:1".
    param(1, 9, {{"VarType", 6}});
    param(1, 10, {{"DelphiTableName", "TblPatPreg"}, {"TableField", "Diabetes"}, {"VarType", 7}});
    // A parameter of button 2, which must not turn up in the call of button 1.
    param(2, 1, {{"FixedString", "other button"}, {"VarType", 1}});
    build();
    form->PageControl1->setCurrentIndex(1);
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
    click(form->BitBtn11);
    // Read by position: the fifth value is the setting that was not found, the tenth the Diabetes
    // field with VarType 7, and the eleventh has no parameter row; these three are empty.
    EXPECT_EQ(calls(), QStringList{"ClickUserBtn1|S:Adler|F:61.5|D:1990-03-15 00:00:00|I:40101|E|S:abc|I:42|B:1|A:1|E|E"});
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(UserButtonsTest, TheListTabPassesTheChosenPatientsInTheOrderTheyWereChosen) {
    library("libVendrack.so");
    exec("INSERT INTO OsPatient (Pat_ID, LastName, FirstName) VALUES (3, 'Camus', 'Ida')");
    exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, PregSerialNum, SampleDate) VALUES (3, 103, 1, :s)",
         {{"s", QDate(2024, 3, 3)}});
    for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
        exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (3, 103)").arg(QLatin1String(child)));
    int z = 0;
    // Braced values are evaluated from left to right, so z is already raised when z == 1 is read.
    // LastName thus gets list column 0 and is the search field, and Pat_ID gets column 1, from
    // which the rows are looked up below.
    for (const char* column : {"LastName", "Pat_ID"})
        listColumn({{"ZPatList", z++}, {"TableName", "OsPatient"}, {"FieldName", column}, {"Description", column},
                    {"Visible", true}, {"SearchField", z == 1}, {"Width", 80}, {"Description_ID", 0}});
    param(4, 1, {{"VarType", 6}});
    build();
    form->PageControl1->setCurrentIndex(0);
    form->btnRefreshClick();
    auto& model = form->DBGrid1->datasetModel();
    ASSERT_EQ(model.rowCount(), 3);
    std::map<int, int> rowOfPatient;
    // Maps each patient number to its row, so the selection below does not depend on how the list
    // is sorted.
    for (int row = 0; row < 3; ++row)
        rowOfPatient[model.data(model.index(row, 1), Qt::DisplayRole).toInt()] = row;
    form->DBGrid1->clearSelection();
    // Each patient is added to the selection by its own call. The order 3, 1, 2 is neither
    // ascending nor descending, so a list sorted by number or by row would not pass for the order
    // of choosing.
    for (int patient : {3, 1, 2})
        form->DBGrid1->selectionModel()->select(model.index(rowOfPatient[patient], 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    click(form->BitBtn8);
    form->PageControl1->setCurrentIndex(2); // the details tab keeps the list of the last click
    click(form->BitBtn8);
    // On the list tab an empty selection counts as a list with no patients and is passed as "A:",
    // not as an empty value "E" and not as the list of the click before.
    form->DBGrid1->clearSelection();
    form->PageControl1->setCurrentIndex(0);
    click(form->BitBtn8);
    EXPECT_EQ(calls().join("\n").toStdString(),
              QStringList({"ClickUserBtn4|A:3,1,2" + empties(10), "ClickUserBtn4|A:3,1,2" + empties(10),
                           "ClickUserBtn4|A:" + empties(10)})
                  .join("\n")
                  .toStdString());
}

TEST_F(UserButtonsTest, AParameterThatCannotBeReadOrAMissingLibraryStopsTheCallWithAMessage) {
    const struct {
        Columns param;   // of button 1; empty: none
        bool withLibrary;
        const char* message;
    } cases[] = {
        {{{"DelphiTableName", "TblPatient"}, {"TableField", "NoSuchColumn"}, {"VarType", 1}}, true, "NoSuchColumn"},
        {{{"DelphiTableName", "TblNowhere"}, {"TableField", "LastName"}, {"VarType", 1}}, true, "TblNowhere"},
        {{{"ConfigValue", "Used Markers|Protocol|NoSuchColumn"}, {"VarType", 2}}, true, "NoSuchColumn"},
        {{}, false, "Unable to Load Vendrack"},
    };
    // Built once for all cases. The parameters and the library change afterwards, so each click
    // has to read them afresh.
    build();
    form->PageControl1->setCurrentIndex(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        exec("DELETE FROM DLLParams");
        if (!c.param.empty())
            param(1, 1, c.param);
        // The library of the case before is removed first, so that the last case really runs
        // without one.
        QFile::remove(program.filePath("libVendrack.so"));
        if (c.withLibrary)
            library("libVendrack.so");
        const size_t before = dialogs->shown().size();
        click(form->BitBtn11);
        // The dialogs add up over the cases, so the number before the click is the base. As an
        // ASSERT it also guards the back() below.
        ASSERT_EQ(dialogs->shown().size(), before + 1);
        EXPECT_TRUE(dialogs->shown().back().text.contains(QLatin1String(c.message)))
            << dialogs->shown().back().text.toStdString();
        // The list must be empty after each case: a value that cannot be read prevents the call
        // altogether and is not passed as empty.
        EXPECT_TRUE(calls().isEmpty());
    }
    EXPECT_TRUE(dialogs->shown().back().text.startsWith("Unable to Load Vendrack"));
}

TEST(SplitSectionEntry, SplitsAtTheFirstTwoBars) {
    // Missing parts come back empty and further bars stay in the last part: "A|B|C|D" gives "A",
    // "B" and "C|D".
    const struct {
        const char* text;
        const char* section;
        const char* entry;
        const char* column;
    } cases[] = {
        {"Used Markers|Protocol|IntValue", "Used Markers", "Protocol", "IntValue"},
        {"A|B", "A", "B", ""},
        {"A", "A", "", ""},
        {"||", "", "", ""},
        {"A|B|C|D", "A", "B", "C|D"},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that a part left untouched would show as "x" where an empty string
        // is expected.
        QString section = "x", entry = "x", column = "x";
        SplitSectionEntry(c.text, section, entry, column);
        EXPECT_EQ(section, c.section) << c.text;
        EXPECT_EQ(entry, c.entry) << c.text;
        EXPECT_EQ(column, c.column) << c.text;
    }
}

} // namespace
} // namespace ossira5::test
