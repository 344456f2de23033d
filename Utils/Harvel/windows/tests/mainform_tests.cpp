/*
 * Drives the main window, the new-lot wizard and the lot history against a test database and
 * checks what they show, say and store. MainWindowTest prepares the language files and a new TDM,
 * someLots stores six lots of five markers, and open creates the window with a FakeTimer and runs
 * its activation. Where messages matter, a ScriptedDialogs is made before open, so that it also
 * catches those of the start, and texts() lists them in order. PdfPrintDialogs takes the place of
 * the print preview. Stored values are read back by SQL and not from the windows.
 */
#include "ui/tests/screenshots.h"
#include "harvelfixture.h"

#include "windows/mainform.h"
#include "windows/markerdataform.h"
#include "windows/newlotwizard.h"
#include "windows/historicalexportform.h"

#include "core/lotprint.h"
#include "core/lotrules.h"
#include "core/setup.h"
#include "windows/celleditor.h"

#include "db/table.h"
#include "report/output.h"
#include "report/report.h"
#include "ui/dbgrid.h"
#include "ui/scripteddialogs.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "shell/inifile.h"
#include "ui/datetext.h"
#include "ui/tests/datetyping.h"
#include "ui/menukeys.h"
#include "ui/tests/screenfit.h"
#include "ui/tests/testinput.h"
#include "windows/lotguide.h"
#include "ui/typeddateedit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPdfWriter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QDialog>
#include <QTest>

namespace harvel::test {
namespace {

using platform::ui::Button;
using platform::ui::TypedDateEdit;
using platform::ui::ScriptedDialogs;
using platform::db::DataSetState;

// Stands in for the close delay without any waiting. `started` holds the milliseconds last asked
// for, or -1 before a start and after a stop, and fire() plays the end of the delay at once.
class FakeTimer final : public DelayTimer {
public:
    void start(int ms) override { started = ms; }
    void stop() override { started = -1; }
    void fire() {
        if (onTimeout)
            onTimeout();
    }
    int started = -1;
};

// The printout goes to a PDF file in place of the preview.
class PdfPrintDialogs final : public platform::report::PrintDialogs {
public:
    // Without a file name nothing is written, but the call is still counted and the title kept.
    void preview(platform::report::Report& report, QPrinter&) override {
        ++previews;
        if (!file.isEmpty())
            platform::report::printToPdf(report, file);
        pages = 0;
        lastTitle = report.documentName;
    }
    bool choosePrinter(QPrinter&) override { return true; }
    QString file, lastTitle;
    int previews = 0, pages = 0;
};

QString screenshotPath(const char* name) { return platform::ui::test::screenshotPath(QLatin1String(name)); }

// The picture of a window for the documentation, when a folder is named for it.
void keepPicture(QWidget& window, const char* name) {
    if (const QString path = screenshotPath(name); !path.isEmpty()) {
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    }
}

class MainWindowTest : public HarvelDatabase {
protected:
    // A failed ASSERT leaves just the function it stands in, so after each helper HasFatalFailure
    // is asked before going on with a half-prepared database.
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        HarvelDatabase::SetUp();
        if (HasFatalFailure())
            return;
        // The program folder of an installation: the main program's language files and Harvel's own.
        installLanguageFiles();
        if (HasFatalFailure())
            return;
        // The data module made by the base class is destroyed first; a plain assignment would
        // build the new one while the old one still exists.
        dm.reset();
        dm = std::make_unique<TDM>(); // with the language file now beside the program
        // The handler points to a member of this fixture, so TearDown must put the previous one
        // back before the fixture goes.
        previousPrint = platform::report::PrintDialogs::setHandler(&print);
    }
    void TearDown() override {
        platform::report::PrintDialogs::setHandler(previousPrint);
        // The window works on the database, so it is destroyed before the base class takes that
        // down.
        form.reset();
        HarvelDatabase::TearDown();
    }
    void open() {
        form = std::make_unique<TMainForm>();
        // The window takes ownership of the timer; the raw pointer kept here is valid only as long
        // as the form lives.
        timer = new FakeTimer;
        form->setDelayTimer(std::unique_ptr<DelayTimer>(timer));
        form->show();
        // Called directly, so the set-up does not depend on a window system activating the window.
        form->FormActivate();
        QApplication::processEvents();
    }
    // Marker 1 has two lots that join: one ends on 14 January 2024, the next starts on the 15th.
    // An empty QVariant as end date makes an open lot, and each marker has exactly one. The tests
    // count on these numbers: six lots, two of AFP, three on KORVENTA 1000, none without a unit.
    void someLots() {
        addLot(1, "AFP", QDate(2023, 11, 1), QDate(2024, 1, 14), "AF2311-07", "KORVENTA 1000", "ng/ml");
        addLot(1, "AFP", QDate(2024, 1, 15), QVariant(), "AF2401-12", "KORVENTA 1000", "ng/ml");
        addLot(2, "HCG", QDate(2024, 2, 1), QVariant(), "HC2402-03", "KORVENTA 2000", "mIU/ml");
        addLot(3, "uE3", QDate(2024, 2, 10), QVariant(), "UE2402-01", "KORVENTA 2000", "nmol/l");
        addLot(4, "PAPP-A", QDate(2024, 3, 1), QVariant(), "PA2403-22", "KORVENTA 1000", "mIU/ml");
        addLot(5, "fbHCG 1st", QDate(2024, 3, 5), QVariant(), "FB2403-09", "Other", "ng/ml");
    }
    // A key whose wrapped content key does not fit the container (2048 bits):
    // the export is refused before it starts, with a message naming the setting.
    void refuseTheExportKey() {
        // The modulus is put together as hex text: 1 + 254 + 1 bytes make 256, which is 2048 bits.
        platform::shell::IniFile ini(ossira5::DefaultTablePasswordConfigPath());
        ini.writeString("SharedDatabase", "PublicKeyModulus",
                        QStringLiteral("5b") + QString::fromLatin1(QByteArray(254, '\x5a').toHex()) +
                            QStringLiteral("c3"));
        ini.saveOwnerOnly();
    }
    // Closes each modal window as soon as it shows, naming it in `opened`.
    static std::unique_ptr<QTimer> closeModalWindows(QStringList& opened) {
        // A modal window blocks the test inside its own event loop, so a timer running in that
        // loop has to close it. The timer must be started before the click that opens the window,
        // and `opened` must outlive it because it is captured by reference.
        auto closer = std::make_unique<QTimer>();
        closer->setInterval(10);
        QObject::connect(closer.get(), &QTimer::timeout, [&opened] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                // Any other dialog is recorded under a different name, so a comparison with the
                // expected list fails when the wrong window opens.
                opened << (dynamic_cast<harvel::Tf_HistoricalExport*>(dialog) ? "historical export" : "another window");
                dialog->reject();
            }
        });
        closer->start();
        return closer;
    }
    int gridRows() { return form->DBGridEh1->datasetModel().rowCount(); }
    QString gridText(int row, int column) {
        // The display role gives the text the user sees, after the lookup columns have replaced
        // the stored value. Row and column count from 0.
        return form->DBGridEh1->datasetModel().data(form->DBGridEh1->datasetModel().index(row, column), Qt::DisplayRole).toString();
    }

    OwnRuntimeFolder runtime;
    PdfPrintDialogs print;
    platform::report::PrintDialogs* previousPrint = nullptr;
    std::unique_ptr<TMainForm> form;
    FakeTimer* timer = nullptr;
};

TEST_F(MainWindowTest, TheFirstActivationSetsUpTheDatabaseAndShowsTheLots) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(SetupDone(*dm));
    EXPECT_EQ(form->windowTitle(), "Harvel 2");
    // Nothing has been exported yet, so Export can be pressed while the view of exported data
    // cannot.
    EXPECT_TRUE(form->bExport->isEnabled());
    EXPECT_FALSE(form->BViewExportedData->isEnabled());
    EXPECT_EQ(gridRows(), 6);
    EXPECT_EQ(form->DBGridEh1->datasetModel().headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "Lot number");
    // The lookup columns show the marker's name, the unit and the instrument.
    EXPECT_EQ(gridText(0, 0), "AFP");
    EXPECT_EQ(gridText(0, 1), "ng/ml");
    EXPECT_EQ(gridText(0, 5), "KORVENTA 1000");
    // Row 5 was stored with the marker name "fbHCG 1st". The grid shows the spelling with the
    // sharp s, which proves that the column looks the name up and does not show the stored text.
    EXPECT_EQ(gridText(5, 0), QString::fromUtf8("f\u00DFhCG 1st"));
    EXPECT_EQ(form->PanelMsg->text(), "Click \"Export\" to start");
    // MarkerButtons counts from 0, so index 1 is the second marker; its caption joins the name and
    // the number of its lot.
    EXPECT_EQ(form->MarkerButtons[1]->text(), "HCG: HC2402-03");
    keepPicture(*form, "harvel-lot-register.png");
}

// With its server away and the installation allowing the local folder,
// Harvel works on the folder and says so as the main program does: its
// message at the start and its window's title.
TEST_F(MainWindowTest, OnTheLocalFolderInPlaceOfItsServerHarvelSaysSo) {
    // Skipped on a server installation, whose database folder holds no lots to fall back on.
    if (qEnvironmentVariableIsSet("HARVEL_TEST_SERVER"))
        GTEST_SKIP() << "the fallback works on the installation's database folder, which a server installation leaves empty";
    someLots();
    platform::db::ServerSettings away;
    away.host = "127.0.0.1"; // nothing listens on port 1 of this machine
    away.port = 1;
    away.database = "screening";
    away.user = "ws1";
    away.password = "TopSecret42";
    // A short limit keeps the test from waiting long for a server that is not there.
    away.connectTimeoutSeconds = 2;
    away.localFallback = true;
    ossira5::WriteServerSettings(away, ossira5::DefaultTablePasswordConfigPath());
    ScriptedDialogs dialogs;
    // The connection is chosen while a TDM is made, so the settings written above take effect only
    // with a new one.
    dm.reset();
    dm = std::make_unique<TDM>();
    ASSERT_EQ(dm->ConnectError(), QString());
    // Exactly one message is expected here, and the same count after open() shows that the
    // window's start does not repeat it.
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();
    const QString text = dialogs.texts().front();
    EXPECT_EQ(text, ossira5::ServerFallbackText(dm->AdsConnection));
    EXPECT_TRUE(text.contains("127.0.0.1:1/screening")) << text.toStdString();
    EXPECT_TRUE(text.contains("do not reach the other workstations")) << text.toStdString();
    // The message names host, port and database, but must not show the password.
    EXPECT_FALSE(text.contains("TopSecret42"));
    TDMLife life; // the set-up's own connection: the same server, no second message
    open();
    EXPECT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(form->windowTitle(), ossira5::DatabaseInUseTitle("Harvel 2", dm->AdsConnection));
    EXPECT_TRUE(form->windowTitle().startsWith("Harvel 2 - local database ")) << form->windowTitle().toStdString();
    EXPECT_EQ(gridRows(), 6) << "the folder's lots";
    // The window goes before the server settings are emptied. They belong to the whole process and
    // would otherwise reach the tests that follow.
    form.reset();
    ossira5::SetServerSettings({});
}

TEST_F(MainWindowTest, TheStartRemovesWhatACrashedRunLeftInClearTextAndSaysSo) {
    const QString temp = installed.program.filePath("ExportTemp");
    ASSERT_TRUE(QDir().mkpath(temp + "/DataForView/TempDB"));
    // One leftover lies two folders deep, the other directly in the work folder. The message names
    // the top entries alone, so the first appears as DataForView.
    for (const QString& leftover : {temp + "/DataForView/TempDB/tables.db", temp + "/OsPatient.xml"}) {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("clear text");
    }
    open();
    // Hidden entries are included, so a leftover with a leading dot would be noticed as well.
    EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // The note follows the window's usual first message, so just the end of the text is compared.
    EXPECT_TRUE(form->PanelMsg->text().endsWith(
        "Removed what an earlier export left unencrypted in the work folder: DataForView, OsPatient.xml"))
        << form->PanelMsg->text().toStdString();
}

// DBGridEh1ApplyFilter counts the columns from 1, while EditCell and CommitCell count from 0: the
// marker is 1 here and 0 there.
TEST_F(MainWindowTest, TheFilterRowFiltersByTheChosenValuesAndActivationClearsIt) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    form->DBGridEh1ApplyFilter(1, "AFP");
    // Filters of several columns are joined by AND. AFP gives 2 lots, and both are on KORVENTA
    // 1000, so the next step shows in the filter text and not in the number of rows.
    EXPECT_EQ(gridRows(), 2);
    form->DBGridEh1ApplyFilter(6, "KORVENTA 1000");
    EXPECT_EQ(dm->tbl_OsLots.filter(), "(Marker = 'AFP') AND (Instrument = 'KORVENTA 1000')");
    // "(All)" takes away the marker's part alone. The instrument's part stays and leaves 3 lots:
    // two of AFP and one of PAPP-A.
    form->DBGridEh1ApplyFilter(1, "(All)");
    EXPECT_EQ(gridRows(), 3);
    // Each lot on KORVENTA 1000 has a unit, so asking for an empty one leaves no row.
    form->DBGridEh1ApplyFilter(2, "(Empty)");
    EXPECT_EQ(gridRows(), 0);
    form->FormActivate(); // as after any dialog
    EXPECT_EQ(gridRows(), 6);
    // The parts are shared state outside the window, so they must be emptied along with the filter
    // of the table.
    for (const QString& part : GridFilterParts)
        EXPECT_TRUE(part.isEmpty());
}

TEST_F(MainWindowTest, AnEditedDateCellPassesTheRulesOnItsPost) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    dm->tbl_OsLots.first(); // AF2311-07
    // The next AFP lot starts on 15 January, so an end on the 20th would overlap it. CommitCell
    // puts the value into the record; the rules refuse it when NavPost posts it.
    form->CommitCell(3, "2024-01-20"); // past the next lot's start
    EXPECT_EQ(LotEditMarker, 2);
    form->NavPost->click();
    EXPECT_EQ(dialogs.texts().last(), "Enddate must be < then next startdate");
    // The stored date is still the 14th: the refused post wrote nothing.
    EXPECT_EQ(value("SELECT EndDate FROM OsLots WHERE LOTNumber = 'AF2311-07'").toDate(), QDate(2024, 1, 14));
    EXPECT_FALSE(ScrollAllowed);
    // The 10th lies before the next start on the 15th, so the same way through commit and post now
    // succeeds.
    form->CommitCell(3, "2024-01-10");
    form->NavPost->click();
    EXPECT_EQ(value("SELECT EndDate FROM OsLots WHERE LOTNumber = 'AF2311-07'").toDate(), QDate(2024, 1, 10));
    EXPECT_TRUE(ExportAttempted); // a posted lot lets the next close through
    // A text that is no date is refused at the commit already, without a post.
    form->CommitCell(2, "no date");
    EXPECT_EQ(dialogs.texts().last(), "Please enter a valid date");
}

TEST_F(MainWindowTest, TheTextTypedInACellIsKeptWhenTheUserMovesOn) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    dm->tbl_OsLots.first();
    form->EditCell(4); // the lot number, in place
    // The editor is a child of the viewport and is found by its object name. A lot number is
    // edited in a plain line edit, a date in a TypedDateEdit.
    auto* editor = form->DBGridEh1->viewport()->findChild<QLineEdit*>("CellEditor");
    ASSERT_NE(editor, nullptr);
    editor->setText("AF2311-07B");
    // The text has not been committed yet, so the button must first take it from the open editor
    // and then post the record.
    form->NavPost->click(); // without Enter first
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = 'AF2311-07B'"), 1);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// The window on a server that the test stops and starts again.
class MainWindowOutageTest : public MainWindowTest {
protected:
    dbtest::OwnTestServer* ownServer() override { return &server; }
    dbtest::OwnTestServer server;
};

TEST_F(MainWindowOutageTest, ALotWhosePostMetTheLostServerStaysInItsEditAndIsSavedOnceTheServerIsBack) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    dm->tbl_OsLots.first();
    form->CommitCell(4, "AF2311-07B");
    // The server goes away between the commit into the record and the post, so the post is the
    // step that meets the lost connection.
    server.halt();
    form->NavPost->click();
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_TRUE(dialogs.texts().last().startsWith(
        "The connection to the database server was lost. Nothing was saved. The lot's entries are kept: post them "
        "again once the server is back. Check the server and try again."))
        << dialogs.texts().last().toStdString();
    // A state other than Browse means that the record is still being edited, with the new number
    // in its field.
    EXPECT_NE(dm->tbl_OsLots.state(), DataSetState::Browse);
    EXPECT_EQ(dm->tbl_OsLots.field("LOTNumber").asString(), "AF2311-07B");

    server.resume();
    installed.reconnectAfterOutage();
    // Reconnecting alone must not store anything. The count of 0 shows that the second press of
    // NavPost does the saving.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = 'AF2311-07B'"), 0);
    form->NavPost->click();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = 'AF2311-07B'"), 1)
        << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dm->tbl_OsLots.state(), DataSetState::Browse);
}

TEST_F(MainWindowTest, TheCloseWaitsForTheDelayOnceClosesWereIgnored) {
    ScriptedDialogs dialogs;
    open();
    exec("UPDATE SDBRemind SET Ignored = 3");
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    // Three ignored closes give 12000 ms. EscapeClosesTheWindowAsCloseDoesAndTheMenusHaveTheirKeys
    // starts from one and gets 4000, so both cases fit 4000 ms for each close ignored before.
    EXPECT_EQ(timer->started, 12000);
    EXPECT_TRUE(form->Label1->isVisible());
    // The two blanks after "until" belong to the expected text.
    EXPECT_EQ(form->Label1->text(), "The start of Ossira will be delayed until  a Shared Database export has been performed");
    // The refused close is counted at once, 3 + 1 = 4. The close at the end of the delay is not
    // counted again, as the check after fire() shows.
    EXPECT_EQ(value("SELECT Ignored FROM SDBRemind").toInt(), 4);
    timer->fire();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(value("SELECT Ignored FROM SDBRemind").toInt(), 4);
}

TEST_F(MainWindowTest, TheExportButtonsRunTheSharedDatabaseExport) {
    ScriptedDialogs dialogs;
    open();
    // The export refused before it starts says which setting it needs.
    refuseTheExportKey();
    // The refused export still sets ExportMode and counts as an attempt, which is what lets the
    // close at the end of this test pass.
    form->bExport->click();
    EXPECT_EQ(ExportMode, 1);
    EXPECT_TRUE(ExportAttempted);
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_TRUE(dialogs.texts().last().contains("PublicKeyModulus")) << dialogs.texts().last().toStdString();
    // After the refusal the window must accept input again.
    EXPECT_TRUE(form->isEnabled());
    // The historical export's window opens modally (closed here as soon as it shows).
    QStringList opened;
    // Started before the click, because click() returns only when the modal window has been
    // closed.
    auto closer = closeModalWindows(opened);
    form->Button3->click();
    closer->stop();
    EXPECT_EQ(ExportMode, 2);
    EXPECT_EQ(opened, QStringList{"historical export"});
    EXPECT_TRUE(form->isEnabled());
    // ExportAttempted is set by now, so no delay is asked for.
    EXPECT_TRUE(form->close()); // after an export attempt the close passes at once
}

TEST_F(MainWindowTest, EnterPressesTheFocusedButtonAndElseExport) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    // Key presses depend on the focus, which needs an active window.
    ASSERT_TRUE(uitest::showActive(form.get()));
    // An export that is refused at once, with a message naming the setting.
    refuseTheExportKey();
    // Each run of the export ends in one message with the setting's name, so the number of such
    // messages is the number of runs.
    const auto exportsRefused = [&] {
        int n = 0;
        for (const QString& text : dialogs.texts())
            n += text.contains("PublicKeyModulus") ? 1 : 0;
        return n;
    };
    QStringList opened;
    auto closer = closeModalWindows(opened);

    // From a filter list, Return and the keypad's Enter run the export.
    ExportAttempted = false;
    // FilterLists[0] belongs to grid column 1. It stands for any control that is no button and has
    // no use of its own for Enter.
    QComboBox* filter = form->FilterLists[0];
    filter->setFocus(Qt::TabFocusReason);
    uitest::keyClick(filter, Qt::Key_Return);
    EXPECT_TRUE(ExportAttempted);
    EXPECT_EQ(ExportMode, 1);
    EXPECT_EQ(exportsRefused(), 1);
    // Qt reports the keypad's Enter as a key of its own, Key_Enter, so it is tried apart from
    // Key_Return.
    uitest::keyClick(filter, Qt::Key_Enter, {}, Qt::KeypadModifier);
    EXPECT_EQ(exportsRefused(), 2);
    // With a modifier it is not Enter.
    uitest::keyClick(filter, Qt::Key_Return, {}, Qt::ControlModifier);
    EXPECT_EQ(exportsRefused(), 2);

    // A button with the focus is pressed in place of Export.
    form->Button3->setFocus(Qt::TabFocusReason);
    // The count of refused exports stays at 2 below: the focused button runs in place of Export,
    // not in addition to it.
    uitest::keyClick(form->Button3, Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{"historical export"});
    EXPECT_EQ(ExportMode, 2);
    EXPECT_EQ(exportsRefused(), 2);

    // In the grid Enter edits the cell and exports nothing.
    form->DBGridEh1->setFocus(Qt::TabFocusReason);
    form->DBGridEh1->setCurrentIndex(form->DBGridEh1->model()->index(0, 4)); // the lot number
    uitest::keyClick(form->DBGridEh1, Qt::Key_Return);
    bool editing = false;
    // Editors closed earlier may still be children of the viewport, so what counts is whether one
    // of them is visible.
    for (QWidget* e : form->DBGridEh1->viewport()->findChildren<QWidget*>("CellEditor"))
        editing = editing || e->isVisible();
    EXPECT_TRUE(editing);
    EXPECT_EQ(exportsRefused(), 2);
    // Escape drops the edit, so that no open editor takes part in the next step.
    if (QWidget* editor = QApplication::focusWidget())
        uitest::keyClick(editor, Qt::Key_Escape);

    // Once the export's data are written Export is off, and Enter runs nothing.
    form->bExport->setEnabled(false);
    filter->setFocus(Qt::TabFocusReason);
    uitest::keyClick(filter, Qt::Key_Return);
    // Still 2: a disabled Export is not run by Enter either, and the window stays open.
    EXPECT_EQ(exportsRefused(), 2);
    EXPECT_TRUE(form->isVisible());
    closer->stop();
    // Over the whole test a single modal window opened, the historical export.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(MainWindowTest, ThePrintoutListsTheLotsAsTheGridFiltersThem) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    form->DBGridEh1ApplyFilter(1, "AFP");
    print.file = QDir(installed.program.path()).filePath("lots.pdf");
    form->BitBtn1->click();
    EXPECT_EQ(print.previews, 1);
    EXPECT_EQ(print.lastTitle, "Harvel Lots");
    EXPECT_TRUE(QFileInfo(print.file).size() > 0);
    platform::report::Report report;
    // The report made by the click is not kept, so the test builds one from the same table to look
    // at its bands and fields.
    dm->tbl_Print_Lots.open();
    BuildLotReport(report, dm->tbl_Print_Lots, LotPrintTextsFromLanguage());
    int details = 0;
    for (const auto& band : report.bands())
        details += band->kind() == platform::report::BandKind::Detail;
    // One detail band per printed lot: the grid is filtered to AFP, which has two of the six.
    EXPECT_EQ(details, 2);
    ASSERT_NE(report.find("d0_3"), nullptr);
    // The fields of the first lot are named d0_ and a number: d0_1 is the start, d0_2 the end and
    // d0_3 the lot number, as the checks here show.
    EXPECT_EQ(report.find("d0_3")->text, "AF2311-07");
    EXPECT_EQ(report.find("lb_PrintedOn")->text, "Printed on");
    // The dates in the workstation's notation, the print date too.
    const struct {
        const char* locale;
        const char* start;
        const char* end;
    } notations[] = {{"C", "01.11.2023", "14.01.2024"}, {"de_DE", "01.11.2023", "14.01.2024"},
                     {"en_US", "11/1/2023", "1/14/2024"}};
    const auto locales = uitest::workstationLocales();
    for (size_t i = 0; i < locales.size(); ++i) {
        SCOPED_TRACE(locales[i].name);
        // The two lists are paired by index. The name check ends the test if their order differs,
        // before dates are compared with the wrong notation.
        ASSERT_STREQ(locales[i].name, notations[i].locale);
        uitest::DefaultLocale workstation(locales[i].locale);
        // The date texts are written into the report while it is built, so it is built anew under
        // each locale.
        BuildLotReport(report, dm->tbl_Print_Lots, LotPrintTextsFromLanguage());
        EXPECT_EQ(report.find("d0_1")->text, notations[i].start);
        EXPECT_EQ(report.find("d0_2")->text, notations[i].end);
        EXPECT_EQ(report.find("PrintDate")->displayFormat, platform::ui::workstationDateFormat());
    }
    // The printout is kept for the documentation on request alone.
    if (qEnvironmentVariableIsSet("HARVEL_KEEP_PRINTOUT"))
        platform::ui::test::keepScreenshotFile(print.file, QStringLiteral("harvel-lot-list.pdf")); // pdftoppm gives harvel-lot-list.png
}

TEST_F(MainWindowTest, TheWizardRecordsANewLotAndClosesTheOpenOne) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    Tf_NewRecrd wizard(*dm, form.get());
    wizard.show();
    // Puts the wizard at its start whether or not show() has already done so: no marker chosen and
    // Next off.
    wizard.FormActivate();
    EXPECT_FALSE(wizard.Button1->isEnabled());
    wizard.ComboBox1->setCurrentIndex(wizard.ComboBox1->findText("AFP"));
    EXPECT_TRUE(wizard.Button1->isEnabled());
    // The latest lot's unit and instrument are offered.
    EXPECT_EQ(wizard.Label9->text(), "Previous lot: AF2401-12");
    // Choosing AFP takes unit and instrument from AF2401-12, its latest lot.
    EXPECT_EQ(wizard.ComboBox3->currentText(), "ng/ml");
    EXPECT_EQ(wizard.ComboBox2->currentText(), "KORVENTA 1000");
    wizard.Button1Click();
    EXPECT_EQ(wizard.PageControl1->currentIndex(), 1);
    EXPECT_EQ(wizard.Label8->text(), "AFP");
    wizard.Edit1->setText("AF2406-02");
    wizard.wwDBDateTimePicker1->setDate(QDate(2024, 6, 1));
    EXPECT_TRUE(wizard.AdvGlassButton1->isEnabled());
    QApplication::processEvents();
    keepPicture(wizard, "harvel-new-lot-wizard.png");
    // Index 0 is the blank unit, which turns Save off; index 1 is the first real unit and turns it
    // on again.
    wizard.ComboBox3->setCurrentIndex(0);
    EXPECT_FALSE(wizard.AdvGlassButton1->isEnabled());
    wizard.ComboBox3->setCurrentIndex(1);
    // The method is called directly and not through the button, so a success does not close the
    // wizard and it can be used again below.
    EXPECT_TRUE(wizard.AdvGlassButton1Click());
    // The new lot starts on 1 June, so the open one is closed the day before, on 31 May.
    EXPECT_EQ(value("SELECT EndDate FROM OsLots WHERE LOTNumber = 'AF2401-12'").toDate(), QDate(2024, 5, 31));
    // The new lot is the open one now, with no end date.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = 'AF2406-02' AND EndDate IS NULL AND ID_Unit = 1"), 1);
    // A typed date that does not exist is refused by the picker, which stays empty.
    TypedDateEdit* start = wizard.wwDBDateTimePicker1;
    // Resets the wizard between the two lots: the marker goes back to the blank entry and the date
    // is emptied.
    wizard.FormActivate();
    wizard.ComboBox1->setCurrentIndex(wizard.ComboBox1->findText("AFP"));
    wizard.Button1Click();
    wizard.Edit1->setText("AF2407-01");
    start->setFocus();
    // Day, month and year are typed in the order of the picker's format. The 31st of February does
    // not exist, and 2024 is a leap year, hence the 29 days in the message.
    uitest::keyClicks(start, uitest::inOrder(start->displayFormat(), "31", "02", "2024"));
    EXPECT_FALSE(wizard.AdvGlassButton1Click());
    EXPECT_TRUE(dialogs.texts().last().contains("is not a date (month 2 of 2024 has 29 days)"))
        << dialogs.texts().last().toStdString();
    EXPECT_TRUE(start->isBlank());
    EXPECT_FALSE(wizard.IsValidDate());
    // The second try finds the picker blank and gets another message than the mistyped date did.
    // Neither try stores a lot.
    EXPECT_FALSE(wizard.AdvGlassButton1Click());
    EXPECT_EQ(dialogs.texts().last(), "Please enter a valid date");
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = 'AF2407-01'"), 0);
}

// The lot register's dates under the C, German and US English locales: a
// date typed into a date cell, however the user begins, is the date
// stored; a two-digit year is one of the program's window, not 19xx, in the
// wizard as in the grid.
TEST_F(MainWindowTest, TheLotsDatesAreTheDatesTypedInEveryLocale) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    platform::db::Table& lots = dm->tbl_OsLots;
    // `shown` is what the cell holds before the typing. It shares neither day nor month with
    // `typed`, so a part that was not replaced would show in the result.
    const QDate shown(2024, 8, 30), typed(2024, 6, 15);
    for (const auto& [name, locale] : uitest::workstationLocales()) {
        uitest::DefaultLocale workstation(locale);
        const QString format = platform::ui::workstationDateFormat();
        for (const auto& c : uitest::kTypeOverCases) {
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            // The lot is looked up anew for each case, so that each one starts from the same
            // record.
            ASSERT_TRUE(lots.locate(QStringLiteral("LOTNumber"), QStringLiteral("AF2401-12")));
            lots.edit();
            // The value goes straight into the field of the record being edited and is never
            // posted. The Empty case begins with a cell that holds no date.
            lots.field(QStringLiteral("EndDate")).setValue(c.how == uitest::TypeOver::Empty ? QVariant() : QVariant(shown));
            form->EditCell(3);
            TypedDateEdit* cell = nullptr; // the open one, not an editor closed before
            for (auto* e : form->DBGridEh1->viewport()->findChildren<TypedDateEdit*>("CellEditor"))
                if (e->isVisible())
                    cell = e;
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->displayFormat(), format);
            // "15.06.24", "6/15/24": the year typed with two digits.
            QString text = uitest::typedAs(typed, format);
            // The typed date holds "2024" once, so the replacement shortens just the year:
            // "15.06.2024" becomes "15.06.24".
            text.replace(QLatin1String("2024"), QLatin1String("24"));
            uitest::typeOver(cell, c.how, text);
            // Return moves the date into the record's field, where it is compared as a date and
            // not as text.
            uitest::keyClick(cell, Qt::Key_Return);
            EXPECT_EQ(lots.field(QStringLiteral("EndDate")).asDate(), typed);
            // Drops the edit, so nothing of this case is stored or seen by the next one.
            lots.cancel();
        }
        // The wizard reads the start date it is typed the same way.
        Tf_NewRecrd wizard(*dm, form.get());
        wizard.show();
        wizard.FormActivate();
        QString start = uitest::typedAs(QDate(2024, 3, 1), wizard.wwDBDateTimePicker1->displayFormat());
        start.replace(QLatin1String("2024"), QLatin1String("24"));
        wizard.wwDBDateTimePicker1->setFocus();
        uitest::keyClicks(wizard.wwDBDateTimePicker1, start);
        // Makes the picker take in the typed text as Save would, without storing a lot.
        EXPECT_TRUE(wizard.wwDBDateTimePicker1->finishTyping());
        EXPECT_EQ(wizard.wwDBDateTimePicker1->date(), QDate(2024, 3, 1));
        EXPECT_TRUE(wizard.IsValidDate());
    }
    // Checked once for all locales and ways of typing: none of them may have raised a message.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// The instrument is typed into the wizard's instrument box, as a user does:
// a name from the list and one the list does not have.
TEST_F(MainWindowTest, TheWizardStoresTheInstrumentTypedIntoIt) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    Tf_NewRecrd wizard(*dm, form.get());
    wizard.show();
    // Held as a QVariant, so it can be compared directly with the value read from the database.
    const QVariant other = kOtherInstrumentId; // the shared database's number of any other instrument
    // Each case starts a month after the one before, so each new lot follows the one left open by
    // the last. The second case types the name in small letters and expects the list's spelling to
    // be stored.
    const struct {
        const char* typed;
        const char* lot;
        const char* start;
        const char* stored;
        QVariant analyzerId;
        const char* shown; // in the lot register
    } cases[] = {
        {"KORVENTA 2000", "AF2406-02", "2024-06-01", "KORVENTA 2000", 3, "KORVENTA 2000"},
        {"korventa 2000", "AF2407-03", "2024-07-01", "KORVENTA 2000", 3, "KORVENTA 2000"},
        // A name the list does not have counts as "Other"; the register
        // shows it as stored.
        {"Lab analyser 7", "AF2408-04", "2024-08-01", "Lab analyser 7", other, "Lab analyser 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The same wizard serves all cases, since calling AdvGlassButton1Click directly does not
        // close it.
        wizard.FormActivate();
        wizard.ComboBox1->setCurrentIndex(wizard.ComboBox1->findText("AFP"));
        wizard.Button1Click();
        QLineEdit* typed = wizard.ComboBox2->lineEdit();
        ASSERT_NE(typed, nullptr);
        typed->setFocus();
        // Choosing the marker has already filled in the latest lot's instrument; it is selected
        // and deleted, or the typed name would be added to it.
        typed->selectAll();
        uitest::keyClick(typed, Qt::Key_Backspace);
        uitest::keyClicks(typed, QLatin1String(c.typed));
        wizard.Edit1->setText(QLatin1String(c.lot));
        wizard.wwDBDateTimePicker1->setDate(QDate::fromString(QLatin1String(c.start), Qt::ISODate));
        // Moving the focus away finishes the entry as it does for a user, including what the box
        // itself does with the text on leaving.
        wizard.Edit1->setFocus(); // the instrument box is left
        QApplication::processEvents();
        ASSERT_TRUE(wizard.AdvGlassButton1->isEnabled());
        EXPECT_TRUE(wizard.AdvGlassButton1Click()) << dialogs.texts().join("|").toStdString();
        // The name and the id are checked apart: an unknown instrument keeps its typed name but
        // gets the id for other instruments.
        EXPECT_EQ(value(QStringLiteral("SELECT Instrument FROM OsLots WHERE LOTNumber = '%1'").arg(c.lot)).toString(),
                  QLatin1String(c.stored));
        EXPECT_EQ(value(QStringLiteral("SELECT ID_Instrument FROM OsLots WHERE LOTNumber = '%1'").arg(c.lot)),
                  c.analyzerId);
        // The lot register shows it.
        ASSERT_TRUE(dm->tbl_OsLots.locate(QStringLiteral("LOTNumber"), QLatin1String(c.lot)));
        // locate makes the new lot the current record, and the grid's model tells which row shows
        // it.
        const int row = form->DBGridEh1->datasetModel().currentRow();
        EXPECT_EQ(form->DBGridEh1->model()->index(row, 5).data().toString().trimmed(), QLatin1String(c.shown));
    }
    keepPicture(*form, "harvel-typed-instrument.png");
}

// A double click on a cell as the window system delivers it.
void doubleClickCell(platform::ui::DBGrid* grid, int row, int column) {
    QWidget* viewport = grid->viewport();
    // visualRect is in viewport coordinates, which is why the events go to the viewport and not to
    // the grid.
    const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
    uitest::mouseClick(viewport, at);
    const QPointF local(at), global(viewport->mapToGlobal(at));
    // A real double click arrives as press, release, double click, release. mouseClick has sent
    // the first two, and this event with the release below adds the others.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dbl);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    QApplication::processEvents();
}

// The history's in-place editor writes only by its Save (the menu button's,
// or Enter): closing the window, leaving the editor and Cancel write
// nothing; what Save writes passes the lot rules.
TEST_F(MainWindowTest, TheLotHistoryWritesACellOnlyBySaveAndThroughTheLotRules) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    // Counts the stored lots with a number: 0 means that the edit was not written, 1 that it was.
    const auto lots = [&](const char* lot) {
        return count(QStringLiteral("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = '%1'").arg(QLatin1String(lot)));
    };
    // Types over what the cell shows (the editor opens with it selected).
    const auto editCell = [&](TMarkerDataForm& h, int row, int column, const QString& text) -> QLineEdit* {
        doubleClickCell(h.Grid, row, column);
        auto* line = qobject_cast<QLineEdit*>(h.InPlaceEditor()->editor());
        // The lambda returns a value, where ASSERT macros cannot be used. It records the failure
        // and returns null, which the callers check.
        if (!line) {
            ADD_FAILURE() << "no in-place editor";
            return nullptr;
        }
        EXPECT_TRUE(line->hasSelectedText()) << "the cell's text is selected";
        EXPECT_TRUE(h.LMDButton1->isVisible()) << "the menu button beside the editor";
        uitest::keyClicks(line, text);
        return line;
    };
    const auto menuSave = [&](TMarkerDataForm& h) {
        // Goes the user's way, by mouse on the button and on the menu's first entry, so the
        // popup's position and its actions are tested too.
        uitest::mouseClick(h.LMDButton1, h.LMDButton1->rect().center());
        QApplication::processEvents();
        ASSERT_TRUE(h.PopupMenu2->isVisible());
        const QList<QAction*> actions = h.PopupMenu2->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions[0]->text(), "&Save");
        EXPECT_EQ(actions[1]->text(), "&Cancel");
        uitest::mouseClick(h.PopupMenu2, h.PopupMenu2->actionGeometry(actions[0]).center());
        QApplication::processEvents();
    };
    {
        SCOPED_TRACE("the window closed with an edit open");
        // A window of its own, because this case closes it; the cases after it share another one.
        TMarkerDataForm history(*dm, 1, form.get());
        ASSERT_TRUE(uitest::showActive(&history));
        EXPECT_EQ(history.DList().recordCount(), 2);
        // Row 0 is AF2311-07 and column 3 its lot number.
        ASSERT_TRUE(editCell(history, 0, 3, "AF2311-99"));
        uitest::mouseClick(history.Button1, history.Button1->rect().center());
        EXPECT_FALSE(history.isVisible());
        EXPECT_EQ(lots("AF2311-99"), 0);
        EXPECT_EQ(lots("AF2311-07"), 1);
    }
    TMarkerDataForm history(*dm, 1, form.get());
    ASSERT_TRUE(uitest::showActive(&history));
    {
        SCOPED_TRACE("the editor left, then cancelled by its menu");
        QLineEdit* line = editCell(history, 0, 3, "AF2311-98");
        ASSERT_TRUE(line);
        // Another cell clicked: the focus leaves the editor, which stays open.
        uitest::mouseClick(history.Grid->viewport(),
                           history.Grid->visualRect(history.Grid->model()->index(1, 1)).center());
        // The focus leaves the editor twice, by a click on another cell and by a change to the
        // Close button. Neither may write the text or close the editor.
        history.Button1->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(lots("AF2311-98"), 0);
        EXPECT_TRUE(history.InPlaceEditor()->isOpen());
        uitest::mouseClick(history.LMDButton1, history.LMDButton1->rect().center());
        QApplication::processEvents();
        ASSERT_TRUE(history.PopupMenu2->isVisible());
        // The second entry of the menu is Cancel. It must close the editor and hide the button
        // without writing.
        uitest::mouseClick(history.PopupMenu2,
                           history.PopupMenu2->actionGeometry(history.PopupMenu2->actions()[1]).center());
        QApplication::processEvents();
        EXPECT_FALSE(history.InPlaceEditor()->isOpen());
        EXPECT_FALSE(history.LMDButton1->isVisible());
        EXPECT_EQ(lots("AF2311-98"), 0);
    }
    {
        SCOPED_TRACE("Escape");
        QLineEdit* line = editCell(history, 0, 3, "AF2311-97");
        ASSERT_TRUE(line);
        uitest::keyClick(line, Qt::Key_Escape);
        EXPECT_FALSE(history.InPlaceEditor()->isOpen());
        EXPECT_EQ(lots("AF2311-97"), 0);
    }
    {
        SCOPED_TRACE("Save of the menu button");
        ASSERT_TRUE(editCell(history, 0, 3, "AF2311-08"));
        QApplication::processEvents();
        keepPicture(history, "harvel-lot-history.png");
        menuSave(history);
        // The new number is stored and the old one is gone: the row was changed, not copied.
        EXPECT_EQ(lots("AF2311-08"), 1);
        EXPECT_EQ(lots("AF2311-07"), 0);
        EXPECT_FALSE(history.LMDButton1->isVisible());
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    }
    {
        SCOPED_TRACE("an end date before the lot's start, saved");
        // A date cell is edited in the date picker, typed over in the workstation's order.
        doubleClickCell(history.Grid, 0, 2);
        auto* picker = dynamic_cast<TypedDateEdit*>(history.InPlaceEditor()->editor());
        ASSERT_TRUE(picker);
        EXPECT_TRUE(history.LMDButton1->isVisible());
        // The lot starts on 1 November 2023, so an end on 1 October lies before it and the rules
        // refuse it.
        uitest::keyClicks(picker, uitest::typedAs(QDate(2023, 10, 1), picker->displayFormat()));
        menuSave(history);
        EXPECT_EQ(dialogs.texts().join(" | "), "Startdate must not be > Enddate");
        // The end date of the test data, 14 January 2024, is still stored.
        EXPECT_EQ(value("SELECT EndDate FROM OsLots WHERE LOTNumber = 'AF2311-08'").toDate(), QDate(2024, 1, 14));
    }
    {
        SCOPED_TRACE("Enter");
        // The edit after the refused one starts afresh from the list read again, where the lot is
        // now AF2311-08.
        QLineEdit* line = editCell(history, 0, 3, "AF2311-09");
        ASSERT_TRUE(line);
        uitest::keyClick(line, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(lots("AF2311-09"), 1);
        EXPECT_TRUE(history.isVisible()) << "Enter saves and leaves the window open";
    }
    history.DList().first();
    // The answer is laid ready before the call, because Delete1Click asks its question and waits
    // for it.
    dialogs.reply(Button::Yes);
    history.Delete1Click();
    // Marker 1 had two lots; one is deleted and the other stays.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE Marker_ID = 1"), 1);
}

TEST(LotGuide, TheBuildPutsTheGuideBesideTheProgram) {
    QFile guide(QStringLiteral(HARVEL_PROGRAM_DIR "/Lotnumbers.pdf"));
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly)) << guide.fileName().toStdString();
    const QByteArray pdf = guide.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    // The file is searched as raw bytes, so the title must stand in it uncompressed.
    EXPECT_TRUE(pdf.contains("/Title (Harvel: recording reagent lots)")) << "the document's title";
}

// A desktop for the document opener (xdg-open) without a window system or
// a desktop's own settings: no program for PDF documents is set up, and the
// opener's last resort, $BROWSER, is the viewer the test names (a script
// that notes the document), or none that opens anything.
class OpenerDesktop {
public:
    // The old values are saved before anything is changed. The empty share folder then takes the
    // place of the real data folders, so no program registered for PDF is found there.
    OpenerDesktop() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP", "DISPLAY", "WAYLAND_DISPLAY",
                                 "BROWSER"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        QDir(m_dir.path()).mkpath("share");
        qputenv("XDG_DATA_HOME", m_dir.filePath("share").toUtf8());
        qputenv("XDG_DATA_DIRS", m_dir.filePath("share").toUtf8());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DISPLAY", "WAYLAND_DISPLAY"})
            qunsetenv(name);
        QFile script(m_dir.filePath("viewer.sh"));
        script.open(QIODevice::WriteOnly);
        // The script appends its argument as one line, so several openings add up in the file in
        // their order.
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened() + "'\n").toUtf8());
        script.close();
        // Without the right to execute, the opener could not start the script.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~OpenerDesktop() {
        for (const Saved& v : m_saved) {
            // A variable that was not set before is removed again and not set to an empty text,
            // which programs may treat differently.
            if (v.set)
                qputenv(v.name, v.value);
            else
                qunsetenv(v.name);
        }
    }
    void withViewer(bool viewer) {
        // "false" is the standard command that does nothing and reports failure, so the opener
        // finds a viewer that opens nothing.
        qputenv("BROWSER", viewer ? m_dir.filePath("viewer.sh").toUtf8() : QByteArray("false"));
    }
    QString opened() const { return m_dir.filePath("opened.txt"); }
    QStringList documentsOpened() const {
        QFile f(opened());
        // Until the first document is opened the file does not exist, and the list is empty.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }

private:
    struct Saved {
        // Just the pointer is kept, which is enough because the names are string literals.
        const char* name;
        QByteArray value;
        bool set;
    };
    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};

// "How To..." and F1 in each of Harvel's windows open the guide beside the
// program through the desktop's opener; without the guide, or when no
// program for PDF documents opens it, a message names the file.
TEST_F(MainWindowTest, HowToAndF1OpenTheGuideToRecordingLots) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "the desktop's document opener xdg-open is not installed";
    someLots();
    ScriptedDialogs dialogs;
    OpenerDesktop desktop;
    desktop.withViewer(true);
    open();
    const QString guide = LotGuideFile();
    // The guide is not beside the program yet, so the first press leads to the message that names
    // it. The copy below then provides it.
    form->BtnHowTo->click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().front().contains(guide)) << dialogs.texts().front().toStdString();
    ASSERT_TRUE(QFile::copy(QStringLiteral(HARVEL_PROGRAM_DIR "/Lotnumbers.pdf"), guide));

    // The wizard and the history are built here but shown only when their case comes.
    Tf_NewRecrd wizard(*dm, form.get());
    TMarkerDataForm history(*dm, 1, form.get());
    const struct {
        const char* how;
        QWidget* window;
        std::function<void()> ask;
    } cases[] = {
        {"How To...", form.get(), [&] { form->BtnHowTo->click(); }},
        {"F1 in the main window", form.get(), [&] { QTest::keyClick(form->DBGridEh1, Qt::Key_F1); }},
        {"F1 in the new-lot wizard", &wizard, [&] { QTest::keyClick(wizard.ComboBox1, Qt::Key_F1); }},
        {"F1 in the lot history", &history, [&] { QTest::keyClick(history.Grid, Qt::Key_F1); }},
    };
    // Counts the documents expected so far: each case must add exactly one.
    int opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(uitest::showActive(c.window));
        c.ask();
        ++opened;
        // The viewer runs in another process, so its line in the file can arrive well after the
        // key press; the test waits up to 20 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.documentsOpened().size() == opened; }, 20000));
        // value() gives an empty text when the entry is missing, so a failed wait ends in a failed
        // check and not in a read past the end.
        EXPECT_EQ(desktop.documentsOpened().value(opened - 1), guide);
    }
    // Still the one message from before the guide was there: opening it raised none.
    EXPECT_EQ(dialogs.texts().size(), 1);

    // No program opens PDF documents: the opener says so, and so does Harvel.
    desktop.withViewer(false);
    ASSERT_TRUE(uitest::showActive(form.get()));
    form->BtnHowTo->click();
    // The opener's failure also comes back later, so the second message is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.texts().size() == 2; }, 20000));
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_TRUE(dialogs.texts().back().startsWith("The guide " + guide + " cannot be opened: no program on this computer opened it"))
        << dialogs.texts().back().toStdString();
    // No further document was noted, so the message did not come along with an opened guide.
    EXPECT_EQ(desktop.documentsOpened().size(), opened);
}

TEST_F(MainWindowTest, EscapeClosesTheWindowAsCloseDoesAndTheMenusHaveTheirKeys) {
    someLots();
    ScriptedDialogs dialogs;
    open();
    ASSERT_TRUE(uitest::showActive(form.get()));
    EXPECT_TRUE(uitest::fitsSmallScreen(form.get()));
    // Escape in an open filter list closes the list only.
    QComboBox* filter = form->FilterLists[0];
    filter->showPopup();
    QApplication::processEvents();
    // An open list is a popup window of its own, and the key goes to it and not to the main
    // window.
    if (QWidget* popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    // Without an export the first close is refused with the delay, as Close does.
    exec("UPDATE SDBRemind SET Ignored = 1");
    QTest::keyClick(form->DBGridEh1, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    // One ignored close gives 4000 ms, the same delay that Close would start.
    EXPECT_EQ(timer->started, 4000);
    timer->fire();
    EXPECT_FALSE(form->isVisible());

    // The lot history's menus: every caption with a letter of its own.
    TMarkerDataForm history(*dm, 1, form.get());
    for (QMenu* menu : {history.PopupMenu1, history.PopupMenu2}) {
        // A new set for each menu: the letters must differ within one menu, but two menus may
        // share one.
        QSet<QChar> keys;
        for (QAction* a : menu->actions()) {
            const QChar key = platform::ui::accessKey(a->text());
            EXPECT_FALSE(key.isNull()) << a->text().toStdString();
            EXPECT_FALSE(keys.contains(key)) << a->text().toStdString();
            keys.insert(key);
        }
    }
    EXPECT_TRUE(uitest::fitsSmallScreen(&history));
    Tf_NewRecrd wizard(*dm, form.get());
    EXPECT_TRUE(uitest::fitsSmallScreen(&wizard));
}

} // namespace
} // namespace harvel::test

