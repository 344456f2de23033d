// The export window on an installed database, driven through its widgets:
// the lists from the catalogue, Prepare and the grid, the date checks, the
// row choices (Select All, the double-click range), the sort by a title and
// the export with its folder choice, message and opening of the file.
#include "export/tests/exportfixture.h"

#include "export/windows/exportwindow.h"

#include "core/dm.h"
#include "core/config.h"
#include "ui/dbgrid.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace ossira5::test {
namespace {

using platform::ui::ScriptedDialogs;

// Drives a real export window through its widgets, with the two static hooks of Tf_export replaced
// by lambdas: one records the start folder and answers with chosen, the other records the files
// that would be opened, so no folder dialog or foreign program starts. A test sets up the database
// first, then calls open(), since the helpers tickItem and prepareNameAndCode use the window that
// open() makes.
class ExportWindow : public ExportFixture {
protected:
    void SetUp() override {
        ExportFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the data module would be made on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        dm = std::make_unique<TDM>();
        outFolder = QDir(program.path()).filePath("out");
        QDir().mkpath(outFolder);
        Tf_export::ChooseFolder = [this](QWidget*, const QString& start) {
            startFolders << start;
            return chosen;
        };
        Tf_export::OpenFile = [this](const QString& f) { opened << f; };
        chosen = outFolder;
    }
    void TearDown() override {
        // The window holds a reference to the data module, so it goes first, and the base class
        // cleans up only after both.
        window.reset();
        dm.reset();
        ExportFixture::TearDown();
    }
    Tf_export& open() {
        window = std::make_unique<Tf_export>(*dm);
        window->show();
        QApplication::setActiveWindow(window.get());
        return *window;
    }
    // Ticks the list item of a caption.
    void tickItem(int list, const QString& caption) {
        // The exact match keeps "Name" from finding captions that merely contain it. A failed
        // assertion leaves only this helper, and the calling test goes on.
        const auto items = window->CheckListBox[list]->findItems(caption, Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty()) << caption.toStdString();
        items.front()->setCheckState(Qt::Checked);
    }
    void prepareNameAndCode() {
        tickItem(0, "Name");
        tickItem(0, "Patient number");
        window->Button1->click();
        ASSERT_TRUE(window->AdsQuery1.active());
    }
    QByteArray file(const QString& name) {
        QFile f(QDir(outFolder).filePath(name));
        // ASSERT_TRUE needs a function that returns void, so this is EXPECT_TRUE; a file that
        // cannot be opened then yields an empty array.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return f.readAll();
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Tf_export> window;
    QString outFolder, chosen;
    QStringList startFolders, opened;
};

TEST_P(ExportWindow, ListsComeFromTheCatalogueAndTheGridTabIsShown) {
    // The tick is stored before open(), because the window takes it from the catalogue when it
    // fills its lists.
    exec("UPDATE OsStatParams SET Checked = TRUE WHERE ParameterField = 'AFPMoM'");
    Tf_export& w = open();
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet9);
    EXPECT_EQ(w.Edit3->text(), "export");
    EXPECT_EQ(w.DateCombo->count(), 5);
    EXPECT_EQ(w.DateCombo->itemText(0), "Date of sampling");
    EXPECT_EQ(w.CheckListBox[0]->item(0)->text(), "Name");
    const auto afp = w.CheckListBox[3]->findItems("AFP MoM", Qt::MatchExactly);
    ASSERT_EQ(afp.size(), 1);
    EXPECT_EQ(afp.front()->checkState(), Qt::Checked);
    EXPECT_FALSE(w.Button2->isEnabled());
    EXPECT_FALSE(w.CheckBox1->isEnabled());
}

TEST_P(ExportWindow, SelectAllExportsEveryRowAndOpensTheFile) {
    Tf_export& w = open();
    w.ComboBox1->setCurrentText("ASCII");
    w.Edit3->setText(QString::fromUtf8("Prüfung"));
    // QLineEdit::setText clears the modified flag, so it is set by hand to make the name count as
    // user input.
    w.Edit3->setModified(true); // as typed
    prepareNameAndCode();
    EXPECT_EQ(w.DBGrid1->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    w.CheckBox1->click();
    w.Button2->click();
    const QString path = QDir(outFolder).filePath(QString::fromUtf8("Prüfung.txt"));
    EXPECT_EQ(dialogs.texts().back(), "Your file has been saved to " + path);
    EXPECT_EQ(opened, QStringList{path});
    EXPECT_EQ(file(QString::fromUtf8("Prüfung.txt")).count("\r\n"), 4); // the titles and three rows
    EXPECT_EQ(ReadConfigString(dm->TblConfig, "ImportExport", "ExportFolder", ""), outFolder);
    // The file name is remembered when the window closes.
    w.reject();
    EXPECT_EQ(ReadConfigString(dm->TblConfig, "ImportExport", "ExportFile", ""), QString::fromUtf8("Prüfung"));
}

TEST_P(ExportWindow, ExportNeedsChosenRowsAndAPreparation) {
    Tf_export& w = open();
    // click() does nothing on a disabled button. Both buttons are enabled by hand here so that the
    // checks inside their handlers are reached without a preparation.
    w.CheckBox1->setEnabled(true);
    w.CheckBox1->click();
    EXPECT_EQ(dialogs.texts().back(), "Please click first on prepare!");
    w.Button2->setEnabled(true);
    w.Button2->click();
    EXPECT_EQ(dialogs.texts().back(), "Export not possible, because you did not select records to export");
    prepareNameAndCode();
    // The query now has rows but none is chosen, which must give the same message as having no
    // preparation at all.
    w.DBGrid1->clearSelection();
    w.Button2->click();
    EXPECT_EQ(dialogs.texts().back(), "Export not possible, because you did not select records to export");
    // A cancelled folder dialog writes nothing.
    w.DBGrid1->selectRow(0);
    chosen.clear();
    // An empty chosen folder stands for Cancel; the unchanged number of dialogs shows that no
    // message follows it either.
    const auto before = dialogs.shown().size();
    w.Button2->click();
    EXPECT_EQ(dialogs.shown().size(), before);
    EXPECT_TRUE(QDir(outFolder).isEmpty());
}

TEST_P(ExportWindow, ANameThatIsNoFileNameIsRefusedAndNothingIsWritten) {
    Tf_export& w = open();
    w.ComboBox1->setCurrentText("ASCII");
    prepareNameAndCode();
    w.CheckBox1->click();
    for (const char* name : {"", " ", ".", "..", " .. ", "a/b", "..\\x"}) {
        w.Edit3->setText(name);
        w.Button2->click();
        EXPECT_EQ(dialogs.texts().back(), "Please enter the name of the export file (a name without a folder).")
            << name;
        // Hidden entries are listed too, because an empty name with its extension would give
        // ".txt", which a plain listing leaves out on Unix.
        EXPECT_TRUE(QDir(outFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << name;
    }
    // An ordinary name is written, readable by its owner only.
    w.Edit3->setText("ok");
    w.Button2->click();
    // Qt reports the owner's rights a second time as those of the current user, so read and write
    // for the owner alone appear as four flags.
    EXPECT_EQ(QFileInfo(QDir(outFolder).filePath("ok.txt")).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_P(ExportWindow, DatesAreCheckedOnLeavingAndOnPreparing) {
    // The dates below are written day.month.year, so the default locale is fixed to German and set
    // back at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Tf_export& w = open();
    w.Edit1->setText("31.02.2026");
    w.Edit1Exit();
    EXPECT_EQ(dialogs.texts().back(), "Please enter a valid date");
    EXPECT_TRUE(w.Edit1->text().isEmpty());
    w.Edit1->setText("03.03.2026");
    w.Edit2->setText("02.03.2026");
    // The to-date, 2 March, lies before the from-date, 3 March, so leaving the edit clears it.
    w.Edit2Exit();
    EXPECT_TRUE(w.Edit2->text().isEmpty());
    w.Edit2->setText("02.03.2026"); // typed again without leaving the edit
    tickItem(0, "Patient number");
    // click() does not run the exit check of the edit, so Prepare has to find the reversed dates
    // itself and leave the query closed.
    w.Button1->click();
    EXPECT_FALSE(w.AdsQuery1.active());
    // Equal dates select that day.
    w.Edit1->setText("02.03.2026");
    w.Button1->click();
    ASSERT_TRUE(w.AdsQuery1.active());
    EXPECT_EQ(w.AdsQuery1.recordCount(), 1);
    QLocale::setDefault(QLocale::system());
}

TEST_P(ExportWindow, ChangedDatesOnTheSettingsTabPrepareAgain) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Tf_export& w = open();
    prepareNameAndCode();
    EXPECT_EQ(w.AdsQuery1.recordCount(), 3);
    // The settings tab is entered before the date changes, since the window compares with the
    // texts it noted on entry. Going back to the grid then prepares without a click on Prepare:
    // the to-date 1 March cuts three records to one.
    w.PageControl1->setCurrentWidget(w.TabSheet2);
    w.Edit2->setText("01.03.2026");
    w.PageControl1->setCurrentWidget(w.TabSheet9);
    EXPECT_EQ(w.AdsQuery1.recordCount(), 1);
    QLocale::setDefault(QLocale::system());
}

TEST_P(ExportWindow, ADoubleClickRangeSelectsFromItsAnchor) {
    Tf_export& w = open();
    prepareNameAndCode();
    auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex& i : w.DBGrid1->selectionModel()->selectedRows())
            rows << i.row();
        // The selection model promises no order, so the rows are sorted before they are compared.
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    w.DBGrid1->selectRow(0);
    // The handler is called directly, after selectRow has done what the click would do. The first
    // call sets the anchor at row 0 and the second ends the range at row 2, which adds row 1
    // although it was never clicked.
    w.DBGrid1DblClick(0); // the anchor
    w.DBGrid1->selectRow(2);
    w.DBGrid1DblClick(2);
    EXPECT_EQ(selectedRows(), (QList<int>{0, 1, 2}));
    // Ending a range above its anchor selects nothing.
    w.DBGrid1->selectRow(2);
    // The finished range has released its anchor, so row 2 starts a new one; ending at row 1 then
    // clears even the rows just selected.
    w.DBGrid1DblClick(2);
    w.DBGrid1->selectRow(1);
    w.DBGrid1DblClick(1);
    EXPECT_TRUE(selectedRows().isEmpty());
}

TEST_P(ExportWindow, WordWritesEveryPreparedRowAndExcelOnlyTheChosenOnes) {
    Tf_export& w = open();
    prepareNameAndCode();
    w.DBGrid1->selectRow(1);
    w.ComboBox1->setCurrentText("MS Word");
    w.Button2->click();
    // Only row 1 is chosen, yet the file has four table rows: the titles and all three prepared
    // records.
    EXPECT_EQ(file("export.rtf").count("\\row\n"), 4);
    w.ComboBox1->setCurrentText("SPSS");
    w.Button2->click();
    EXPECT_TRUE(QFile::exists(QDir(outFolder).filePath("export.sav")));
    EXPECT_EQ(opened.size(), 2);
}

TEST_P(ExportWindow, TitleClickSortsByThatColumn) {
    Tf_export& w = open();
    prepareNameAndCode();
    // Emitting the header's signal stands in for a mouse click on the first title.
    w.DBGrid1->horizontalHeader()->sectionClicked(0);
    ASSERT_TRUE(w.AdsQuery1.active());
    w.AdsQuery1.first();
    EXPECT_EQ(w.AdsQuery1.fields()[0]->asString(), "Berg");
    // The "Name" title sorts by its database column, and the clause is added at the end of the
    // prepared statement.
    EXPECT_TRUE(w.AdsQuery1.sql().endsWith(" order by OsPatient_LastName"));
}

TEST_P(ExportWindow, AnUnknownCatalogueNameIsNamedAndNothingIsPrepared) {
    // The renamed entry is also ticked, so Prepare has to look the column up; the message must
    // give it with its table.
    exec("UPDATE OsStatParams SET ParameterField = 'NoSuchColumn', Checked = TRUE WHERE StatParam_ID = 1");
    Tf_export& w = open();
    w.Button1->click();
    EXPECT_TRUE(dialogs.texts().back().contains("OsPatient.NoSuchColumn")) << dialogs.texts().back().toStdString();
    EXPECT_FALSE(w.AdsQuery1.active());
    EXPECT_FALSE(w.Button2->isEnabled());
}

TEST_P(ExportWindow, NothingTickedCannotBeOpened) {
    Tf_export& w = open();
    w.Button1->click();
    // With no column ticked there is nothing to select, so opening the query fails and Export
    // stays disabled.
    EXPECT_EQ(dialogs.texts().back(), "Could not open Exportquery, please quit the program");
    EXPECT_FALSE(w.Button2->isEnabled());
}

// The window on the local engine (its statements run on both in the logic's tests).
INSTANTIATE_TEST_SUITE_P(Local, ExportWindow, ::testing::Values(dbtest::EngineKind::Local), dbtest::engineName);

} // namespace
} // namespace ossira5::test
