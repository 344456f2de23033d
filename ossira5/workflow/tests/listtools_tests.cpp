// The list tab's tools driven headless: row colours and their legend, Sort
// and Find from the toolbar, and the Report and Batch buttons with a report
// engine that records what it was given (and without one).
#include "listtoolsfixture.h"

#include "rules/editlock.h"
#include "core/settings.h"
#include "reports/reportengine.h"
#include "workflow/mainform_listtools.h"

#include "db/table.h"
#include "ui/colors.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

namespace ossira5::test {
namespace {

using namespace platform::db;
using namespace platform::ui;

// A selected row comes out navy with white text whatever its count. Otherwise the count picks the
// background: 0 or less is white, 1 is the first colour and 2 or more the second, so 7 gives c2. A
// selected cell turns its text blue only on a row with a report: {1, false, true} is blue on c1,
// while {0, false, true} stays black on white.
TEST(ListRowColorsTest, ColoursByReportCountAndSelection) {
    const TColor c1 = 0x00112233, c2 = 0x00445566;
    const struct {
        int count;
        bool rowSelected, cellSelected;
        TColor background, text;
    } cases[] = {
        {0, false, false, clWhite, clBlack}, {0, false, true, clWhite, clBlack},
        {-1, false, false, clWhite, clBlack}, {1, false, false, c1, clBlack},
        {1, false, true, c1, clBlue},         {2, false, false, c2, clBlack},
        {7, false, true, c2, clBlue},         {0, true, false, clNavy, clWhite},
        {1, true, true, clNavy, clWhite},     {5, true, false, clNavy, clWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.rowSelected << " " << c.cellSelected);
        const TListRowColors colors = ListRowColors(c.count, c.rowSelected, c.cellSelected, c1, c2);
        EXPECT_EQ(colors.Background, c.background);
        EXPECT_EQ(colors.Text, c.text);
    }
}

// The second argument of PrintoutColor is the fallback. 0x123 equals none of the readable colours
// in the table, so a result of 0x123 shows that the empty text and the unknown name were turned
// down, while blanks around a hex value are accepted.
TEST(ListRowColorsTest, ColourTextsOfTheSettings) {
    const struct {
        const char* text;
        TColor expected;
    } cases[] = {{"$00AEFFFF", 0x00AEFFFF}, {" $0000FBFB ", 0x0000FBFB}, {"clRed", clRed}, {"", 0x123}, {"yellowish", 0x123}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PrintoutColor(QLatin1String(c.text), 0x123), c.expected);
    }
}

// Records what the window handed over: the patients of the call, and
// whether printing was flagged; and what the patient table's shared
// selection column held at the call (every workstation reads it: the window
// must write nothing into it).
class RecordingEngine : public TReportEngine {
public:
    // Constructing the engine registers it and destroying it clears the global pointer without a
    // look at who is registered. Keep to one engine per test: a replacement is built before the
    // old one goes, and the old destructor would then leave ReportEngine null.
    explicit RecordingEngine(std::function<QString()> marked) : m_marked(std::move(marked)) { ReportEngine = this; }
    ~RecordingEngine() override { ReportEngine = nullptr; }
    void PrintPatientReport(qint64 patId) override { record("single", {patId}); }
    void PrintReportBatch(const std::vector<qint64>& patIds) override { record("batch", patIds); }

    QStringList calls;         // "single 2", "batch 3,1"
    QStringList markedAtCall;  // the Selected column's marks at each call
    // Starts true and is and-ed at each call, so one unflagged call keeps it false. It is also
    // true when nothing was called, so check it together with calls.
    bool printingFlagged = true;
    bool fail = false;

private:
    void record(const char* kind, const std::vector<qint64>& patIds) {
        QStringList ids;
        for (const qint64 id : patIds)
            ids << QString::number(id);
        calls << QStringLiteral("%1 %2").arg(QLatin1String(kind), ids.join(u','));
        // Taken while the window is still inside its print call; a mark set and removed around the
        // call would not show afterwards.
        markedAtCall << m_marked();
        printingFlagged = printingFlagged && PrintInProgress;
        // Thrown last, so that a failing call is recorded like any other and the test can still
        // check what was handed over.
        if (fail)
            throw std::runtime_error("the printer is out of paper");
    }
    std::function<QString()> m_marked;
};

// No engine is registered until a test calls useEngine, which lets the same fixture serve the test
// without an engine.
class PrintButtonsTest : public ShownListTest {
protected:
    // The engine goes first because its callback queries the database through this fixture, and
    // because the next test must not find it registered.
    void TearDown() override {
        engine.reset();
        ListToolsTest::TearDown();
    }
    void useEngine() { engine = std::make_unique<RecordingEngine>([this] { return markedPatients(); }); }
    std::unique_ptr<RecordingEngine> engine;
};

TEST_F(PrintButtonsTest, ReportOnThePatientTabPrintsTheCurrentPatientAndKeepsIt) {
    useEngine();
    form->PageControl1->setCurrentIndex(1);
    ASSERT_TRUE(form->LocatePatient(2));
    ASSERT_TRUE(form->BitBtn7->isEnabled());
    form->BitBtn7->click();
    EXPECT_EQ(engine->calls, QStringList({"single 2"}));
    // One empty entry means one call with no patient marked; an empty list would mean no call.
    // GROUP_CONCAT over no rows gives null, whose string compares equal to "" in Qt.
    EXPECT_EQ(engine->markedAtCall, QStringList({""}));
    EXPECT_TRUE(engine->printingFlagged);
    EXPECT_FALSE(PrintInProgress);
    EXPECT_EQ(dm->TblPatient["Pat_ID"].asInteger(), 2);
    EXPECT_EQ(markedPatients(), "");
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

// The patient table stands on 1 and the list row on 3, so the id handed over tells which of the
// two the button went by. Afterwards the patient table has moved to 3 as well.
TEST_F(PrintButtonsTest, ReportOnTheListTabPrintsThePatientOfTheListRow) {
    useEngine();
    ASSERT_TRUE(form->LocatePatient(1));
    const int line = lineOf(3);
    ASSERT_GE(line, 0);
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(line, 0));
    QApplication::processEvents();
    // The handler is only worth calling once the list query has followed the grid to patient 3.
    ASSERT_EQ(dm->QryPatList["Pat_ID"].asInteger(), 3);
    // The handler is called directly because the Report button is disabled on the list tab, as the
    // Sort test below checks, and click() does nothing on a disabled button.
    form->BitBtn7Click();
    EXPECT_EQ(engine->calls, QStringList({"single 3"}));
    EXPECT_EQ(dm->TblPatient["Pat_ID"].asInteger(), 3);
}

TEST_F(PrintButtonsTest, WithoutAnEngineTheButtonsSaySoAndLeaveNothingMarked) {
    form->PageControl1->setCurrentIndex(1);
    ASSERT_TRUE(form->LocatePatient(2));
    form->BitBtn7->click();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_TRUE(dialogs->texts().front().contains("report engine is not available"));
    EXPECT_EQ(markedPatients(), "");
    EXPECT_EQ(dm->TblPatient["Pat_ID"].asInteger(), 2);

    // Batch is enabled on the list tab only, so the second half has to go back there before it
    // clicks.
    showList();
    choose({3, 1});
    form->BitBtn9->click();
    // The dialogs add up over the test: the first came from Report, so Batch must bring the count
    // to two and its text is the last one.
    ASSERT_EQ(dialogs->shown().size(), 2u);
    EXPECT_TRUE(dialogs->texts().back().contains("report engine is not available"));
    EXPECT_EQ(markedPatients(), "");
    EXPECT_FALSE(PrintInProgress);
}

// Patients 3 and 1 are chosen against their id order, so a batch sorted by id would arrive as
// "1,3" and fail.
TEST_F(PrintButtonsTest, BatchHandsOverTheChosenRowsInTheOrderTheyWereChosen) {
    useEngine();
    const QString index = dm->TblPatient.indexName();
    choose({3, 1});
    ASSERT_TRUE(form->BitBtn9->isEnabled());
    form->BitBtn9->click();
    EXPECT_EQ(engine->calls, QStringList({"batch 3,1"}));
    EXPECT_EQ(engine->markedAtCall, QStringList({""}));
    EXPECT_TRUE(engine->printingFlagged);
    EXPECT_FALSE(PrintInProgress);
    // A batch must leave the patient table on the index it had before.
    EXPECT_EQ(dm->TblPatient.indexName(), index);
    EXPECT_EQ(markedPatients(), "");
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

// An empty choice is no error: the engine is not called and the user sees no message.
TEST_F(PrintButtonsTest, BatchWithoutAChosenRowDoesNothing) {
    useEngine();
    form->DBGrid1->clearSelection();
    form->BitBtn9->click();
    EXPECT_TRUE(engine->calls.isEmpty());
    EXPECT_TRUE(dialogs->shown().empty());
}

// The exception must end as a dialog with the engine's own text, and the printing flag must be
// down again although the call never returned normally.
TEST_F(PrintButtonsTest, AFailingEngineLeavesNoMarkBehind) {
    useEngine();
    engine->fail = true;
    choose({2, 3});
    form->BitBtn9->click();
    EXPECT_EQ(engine->calls, QStringList({"batch 2,3"}));
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_TRUE(dialogs->texts().front().contains("out of paper"));
    EXPECT_EQ(markedPatients(), "");
    EXPECT_FALSE(PrintInProgress);
}

// Based on the fixture that does not build the window yet, so a test can write its settings first
// and then call build() itself.
class ListColoursTest : public ListToolsTest {};

TEST_F(ListColoursTest, RowsAndLegendTakeTheConfiguredColours) {
    config("FontANDColors", "Color1printout", {{"stringValue", "$00112233"}});
    config("FontANDColors", "Color2printout", {{"stringValue", "$00445566"}});
    build();
    // A failed ASSERT leaves only the helper it stands in, so the test has to ask before it uses
    // the form.
    ASSERT_FALSE(HasFatalFailure());
    showList();
    ASSERT_TRUE(form->DBGrid1->onDrawColumnCell);
    form->DBGrid1->setCurrentIndex(QModelIndex());
    // The fixture sets ReportCount to Pat_ID - 1, so patients 1, 2 and 3 have 0, 1 and 2 reports
    // and fall into the white, first and second colour.
    const struct {
        int patId;
        bool selected;
        TColor background, text;
    } cases[] = {{1, false, clWhite, clBlack}, {2, false, 0x00112233, clBlack}, {3, false, 0x00445566, clBlack},
                 {2, true, clNavy, clWhite},   {1, true, clNavy, clWhite}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.patId << " " << c.selected);
        // Gray is no expected colour, so a handler that leaves either value untouched fails.
        QColor background(Qt::gray), text(Qt::gray);
        form->DBGrid1->onDrawColumnCell(lineOf(c.patId), 1, c.selected, background, text);
        EXPECT_EQ(background, toQColor(c.background));
        EXPECT_EQ(text, toQColor(c.text));
    }
    // The legend labels must carry the same three backgrounds as the rows: none, one, and more
    // than one report.
    EXPECT_EQ(controlColor(form->Label3), clWhite);
    EXPECT_EQ(controlColor(form->Label4), 0x00112233);
    EXPECT_EQ(controlColor(form->Label5), 0x00445566);
    EXPECT_TRUE(form->Label5->text().endsWith("More than one report printed"));
}

TEST_F(ListColoursTest, SortAndFindShowTheListFromThePatientTab) {
    build();
    ASSERT_FALSE(HasFatalFailure());
    form->PageControl1->setCurrentIndex(1);
    ASSERT_FALSE(form->BitBtn9->isEnabled());
    form->BitBtn4->click();
    QApplication::processEvents();
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_TRUE(form->BitBtn9->isEnabled());
    EXPECT_FALSE(form->BitBtn7->isEnabled());
    QStringList names;
    // Walks the query itself, so the order checked is that of the data and not of the painted
    // grid.
    for (dm->QryPatList.first(); !dm->QryPatList.eof(); dm->QryPatList.next())
        names << dm->QryPatList["LastName"].asString();
    EXPECT_EQ(names, QStringList({"Claus", "Brandt", "Adler"})); // the first column, descending

    // Back to the patient tab, so that Find has to switch to the list by itself before it can put
    // the focus into its edit.
    form->PageControl1->setCurrentIndex(1);
    form->BitBtn5->click();
    QApplication::processEvents();
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_TRUE(form->Edit1->hasFocus());
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

} // namespace
} // namespace ossira5::test
