// The median window on a new installation with measurements of AFP: its
// display, its printout, its apply and its rights, driven headless.
#include "ui/tests/screenshots.h"
#include "windowfixture.h"

#include "medians/windows/medianchart.h"
#include "medians/windows/mediane.h"
#include "medians/windows/listprintout.h"
#include "medians/windows/qrmediane.h"

#include "core/dm.h"
#include "core/dminit.h"
#include "core/globals.h"
#include "core/translation.h"
#include "db/table.h"
#include "report/output.h"
#include "report/report.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QPdfDocument>
#include <QPrinter>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QRandomGenerator>
#include <cmath>

namespace ossira5::test {
namespace {

using platform::ui::Button;

// Runs the median window against a freshly installed database holding 300 generated AFP records,
// clicking its buttons and checking the charts, the week table, the printed text and the database
// rows that result. SetUp builds the chain of database, data module and window, and TearDown takes
// it apart in reverse. The tests share one path: chooseAFP shows the window and picks the marker,
// then BitBtn1 computes the display that printing and applying work from. Message boxes are
// answered from a script, so a reply has to be queued before the click that asks for it. Rights
// and minimum counts are globals that the tests change directly.
class MedianWindowTest : public ::testing::Test, protected InstalledDatabase {
protected:
    void SetUp() override {
        install();
        // A skip or fatal assertion inside a called helper only returns from that helper, so SetUp
        // has to check for it and stop by itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        LoadEnglishTexts(program.path());
        if (HasFatalFailure())
            return;
        addMeasurements(300);
        dm = std::make_unique<TDM>();
        UserLevel = 1;
        CurrentUserName = "labadmin";
        // Days 98..132 are the completed weeks 14..18 (98 / 7 = 14, 132 / 7 = 18.9). The smallest
        // week holds 56 records, so a minimum of 40 lets each of the five pass.
        for (int w = 14; w <= 18; ++w)
            Settings.MinRecords[w] = 40;
        window = std::make_unique<TF_Mediane>(*dm);
    }
    void TearDown() override {
        // The window was built on a reference to the data module, so it goes first, and the
        // database is removed only after both.
        window.reset();
        dm.reset();
        uninstall();
        UserLevel = 0;
    }
    // AFP on the median exp(1.4 + 0.02·GA) with a spread of 20 %, GA 98..132.
    void addMeasurements(int n) {
        // The fixed seed gives the same values on every run, so the fits and the chosen function
        // are repeatable.
        QRandomGenerator random(25);
        {
            for (int i = 0; i < n; ++i) {
                const int ga = 98 + i % 35;
                // The factor runs from 0.8 to just under 1.2. At day 98 the median is exp(3.36),
                // about 28.8, so values lie between about 23.0 and 34.5.
                const double afp = std::exp(1.4 + 0.02 * ga) * (0.8 + 0.4 * random.generateDouble());
                exec("INSERT INTO OsPatient (Pat_ID, LastName, Race_ID) VALUES (:p, 'M', 5)", {{"p", i + 1}});
                exec("INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, GASample, Fetuses, SampleDate, GAMethod_ID) "
                     "VALUES (:g, :p, :ga, 1, :d, 4)",
                     {{"g", i + 1001}, {"p", i + 1}, {"ga", ga}, {"d", QDate(2026, 6, 1)}});
                exec("INSERT INTO OsPatMark (PatPreg_ID, Pat_ID, AFP) VALUES (:g, :p, :v)",
                     {{"g", i + 1001}, {"p", i + 1}, {"v", afp}});
            }
        }
    }
    void chooseAFP() {
        window->show();
        // Looked up by the item's data, not its text or position; findData gives -1 when no item
        // carries it.
        const int i = window->cbParameter->findData(1);
        ASSERT_GE(i, 0);
        window->cbParameter->setCurrentIndex(i);
    }
    // Declared before the window so that, even without TearDown, the reverse order of destruction
    // ends the window first.
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TF_Mediane> window;
    platform::ui::ScriptedDialogs dialogs;
};

TEST_F(MedianWindowTest, TheDisplayDrawsTheMeasurementsTheCurvesTheFitsAndTheWeekTable) {
    chooseAFP();
    EXPECT_EQ(window->StringGrid1->rowCount(), 6);
    window->BitBtn1->click();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("; ").toStdString();
    EXPECT_EQ(window->MeasurementCount, 300);
    EXPECT_EQ(window->Chart1->Series.Measurements->count(), 300);
    // One point for each day from 98 to 132, while the series below have one for each of the five
    // weeks.
    EXPECT_EQ(window->Chart1->Series.Old->count(), 35);
    EXPECT_EQ(window->Chart1->Series.Mid->count(), 5);
    EXPECT_EQ(window->Chart1->Series.Low->count(), 5);
    EXPECT_EQ(window->Chart1->Series.New->count(), 5);
    for (TMedianChart* c : window->OverviewCharts()) {
        EXPECT_TRUE(c->chart()->title().contains("(R=")) << c->objectName().toStdString();
        EXPECT_EQ(c->Series.New->count(), 5);
    }
    EXPECT_EQ(window->StringGrid1->item(0, 2)->text(), "5 %");
    // Row 0 is the heading, so week w stands in row w - 13.
    EXPECT_EQ(window->StringGrid1->item(3, 0)->text(), "16");
    // 300 records over 35 days give days 98..117 nine records and the later days eight. Week 16 is
    // days 112..118: 6 × 9 + 8 = 62.
    EXPECT_EQ(window->StringGrid1->item(3, 5)->text(), "62");
    EXPECT_TRUE(window->BtnUseNew->isEnabled());
    EXPECT_TRUE(window->BtnPrint->isEnabled());
    EXPECT_FALSE(window->MedianData.Function.isEmpty());
    EXPECT_EQ(window->Label7->text(), window->Label2->text());

    // Another fit chosen by a click on its overview chart.
    window->SelectChartClick(window->Chart5);
    EXPECT_EQ(window->MedianData.Function, "Rec");
    EXPECT_TRUE(window->Label2->text().startsWith("Reciprocal"));

    // A new display of another selection leaves nothing of this one.
    window->cbExcludeRace->setChecked(true);
    // With the race exclusion ticked, moving every patient from 5 to 2 leaves no record to
    // display. The medians must then be five zeros, not the values of the display before.
    exec("UPDATE OsPatient SET Race_ID = 2");
    window->BitBtn1->click();
    EXPECT_EQ(window->Chart1->Series.Mid->count(), 0);
    EXPECT_EQ(window->MedianData.Mid, std::vector<double>(5, 0.0));
    EXPECT_FALSE(window->BtnUseNew->isEnabled());

    window->resize(1200, 760);
    // The exclusion stays ticked, so the records need their old value back before the pictures can
    // show curves.
    exec("UPDATE OsPatient SET Race_ID = 5");
    window->BitBtn1->click();
    QCoreApplication::processEvents();
    window->grab().save(platform::ui::test::screenshotPath("medians-overview.png"));
    window->PageControl1->setCurrentWidget(window->TabSheet1);
    QCoreApplication::processEvents();
    window->grab().save(platform::ui::test::screenshotPath("medians-window.png"));
}

TEST_F(MedianWindowTest, ThePrintoutShowsTheMarkerTheCurvesAndTheWeekTable) {
    chooseAFP();
    EXPECT_FALSE(window->BtnPrint->isEnabled());
    window->BitBtn1->click();
    const QString pdf = QDir(program.path()).filePath("median.pdf");
    // Has to exist before the click, as it takes the preview and puts the pages into the file read
    // below.
    PdfPreview preview(pdf);
    window->BtnPrint->click();
    ASSERT_EQ(preview.previews, 1);
    const QString text = PdfText(pdf);
    for (const char* s : {"Medians", "AFP demo", "all records", "Formula", "Old Regression curve",
                          "New Regression curve", "DEMONSTRATION", "week", "Median", "MoM", "18",
                          // the letterhead a new installation ships
                          "EXAMPLE LABORATORY OF PRENATAL SCREENING", "1 Example Street, 00000 Example Town"})
        EXPECT_TRUE(text.contains(QLatin1String(s))) << s << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(window->Label16->text())) << text.toStdString();
    platform::ui::test::keepScreenshotFile(pdf, "medians-printout.pdf");
    // Without either limit the text is fixed; with only a start, the third argument serves as the
    // end; with only an end, the start stays blank.
    EXPECT_EQ(ListDateRangeText("", "", "15.12.2026"), "all records");
    EXPECT_EQ(ListDateRangeText("01.01.2026", "", "15.12.2026"), "01.01.2026 - 15.12.2026");
    EXPECT_EQ(ListDateRangeText("", "30.06.2026", "15.12.2026"), " - 30.06.2026");
}

TEST_F(MedianWindowTest, TheSuperuserAppliesAUserMayOnlyLookAndTooFewRecordsShowTheMinimums) {
    chooseAFP();
    window->BitBtn1->click();
    UserLevel = 2;
    window->BtnUseNew->click();
    // Guards the back() below, which must not be called on an empty list.
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_EQ(dialogs.texts().back(), "You do not have administrative rights to change Medians");

    UserLevel = 1;
    // One more than the 62 records of week 16, so this week alone blocks the apply.
    Settings.MinRecords[16] = 63;
    window->BtnUseNew->click();
    EXPECT_TRUE(dialogs.texts().back().startsWith("Not enough data to apply new medians"));
    EXPECT_EQ(window->StringGrid1->columnCount(), 8);
    // The refusal adds an eighth column with the minimums, here that of week 16.
    EXPECT_EQ(window->StringGrid1->item(3, 7)->text(), "63");
    // Still only the installed list: neither refusal wrote anything.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP'"), 1);

    Settings.MinRecords[16] = 40;
    dialogs.reply(Button::Yes);
    window->BtnUseNew->click();
    EXPECT_TRUE(window->MedianListApplied);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 2 AND Actual = true"), 1);
    // The new list has one row for each of the weeks 14..18.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedPerc WHERE MedianList = 2 AND Analyte = 'AFP'"), 5);
    EXPECT_EQ(Settings.MedianListAFP, 2);
    QFile log(QDir(dm->OssiraConnection.folder()).filePath("changes.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("- labadmin - [Medians].[AFP] New list = 2"));

    // Closing asks for the restart.
    bool restarted = false;
    window->OnRestart = [&] { restarted = true; };
    dialogs.reply(Button::Ok);
    window->reject();
    EXPECT_TRUE(restarted);
    // Both queued answers were used, so the apply and the closing each did ask.
    EXPECT_EQ(dialogs.pendingReplies(), 0);
}

TEST_F(MedianWindowTest, AnotherHolderOfTheListsLetsTheWindowLookButNotApply) {
    // A second workstation has the median lists open.
    platform::db::Table other(db.get(), "other", "OsMedlists.adt");
    // Set before open(), since the hook runs as part of opening.
    other.afterOpen = TableAfterOpenEncryption;
    other.open();
    chooseAFP();
    EXPECT_FALSE(window->MedianExclusiveOK);
    window->BitBtn1->click();
    window->BtnUseNew->click();
    EXPECT_EQ(dialogs.texts().back(), "For modifications please log in exclusively");
    // Must come before the window is shown again, because that is when it tries once more to get
    // the lists for itself.
    other.close();
    window->reject();
    // Once the window held them, no other workstation could open them until it closed.
    window->show();
    EXPECT_TRUE(window->MedianExclusiveOK);
    EXPECT_THROW(other.open(), std::exception);
    window->reject();
    EXPECT_NO_THROW(other.open());
}

} // namespace
} // namespace ossira5::test
