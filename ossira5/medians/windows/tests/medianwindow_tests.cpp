// The median window on a new installation with measurements of AFP: its
// display, its printout, its apply and its rights, driven headless.
#include "ui/tests/screenfit.h"
#include "ui/tests/screenshots.h"
#include "ui/tests/testinput.h"
#include "windowfixture.h"

#include "medians/windows/medianchart.h"
#include "medians/windows/medianwindow.h"
#include "medians/windows/listprintout.h"
#include "medians/windows/medianprintout.h"

#include "core/dm.h"
#include "core/dminit.h"
#include "core/globals.h"
#include "core/translation.h"
#include "core/installation.h"
#include "shell/paths.h"
#include "db/table.h"
#include "report/output.h"
#include "report/report.h"
#include "ui/scripteddialogs.h"
#include "shell/tests/smallfilesystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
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

class MedianWindowTest : public FitWindowTest<TF_Mediane> {
protected:
    void addData() override { addMeasurements(300); }
    void prepare() override {
        for (int w = 14; w <= 18; ++w)
            Settings.MinRecords[w] = 40;
    }
    // AFP on the median exp(1.4 + 0.02·GA) with a spread of 20 %, GA 98..132.
    void addMeasurements(int n) {
        AddAfpMeasurements([this](const QString& sql, const Params& params) { exec(sql, params); }, n);
    }
    void chooseAFP() {
        window->show();
        const int i = window->cbParameter->findData(1);
        ASSERT_GE(i, 0);
        window->cbParameter->setCurrentIndex(i);
    }
};

TEST_F(MedianWindowTest, TheDisplayDrawsTheMeasurementsTheCurvesTheFitsAndTheWeekTable) {
    chooseAFP();
    EXPECT_EQ(window->StringGrid1->rowCount(), 6);
    window->BitBtn1->click();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("; ").toStdString();
    EXPECT_EQ(window->MeasurementCount, 300);
    // Every measurement is kept for the axes; the series draws one a cell of
    // the plot area (some fall on one another).
    EXPECT_EQ(window->Chart1->measurementCount(), 300);
    EXPECT_GT(qsizetype(window->Chart1->measurementsDrawn().size()), 200);
    EXPECT_LE(qsizetype(window->Chart1->measurementsDrawn().size()), 300);
    EXPECT_EQ(window->Chart1->Series.Old->count(), 35);
    EXPECT_EQ(window->Chart1->Series.Mid->count(), 5);
    EXPECT_EQ(window->Chart1->Series.Low->count(), 5);
    EXPECT_EQ(window->Chart1->Series.New->count(), 5);
    for (TMedianChart* c : window->OverviewCharts()) {
        EXPECT_TRUE(c->chart()->title().contains("(R=")) << c->objectName().toStdString();
        EXPECT_EQ(c->Series.New->count(), 5);
    }
    EXPECT_EQ(window->StringGrid1->item(0, 2)->text(), "5 %");
    EXPECT_EQ(window->StringGrid1->item(3, 0)->text(), "16");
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
    window->Exclusions.Race->setChecked(true);
    exec("UPDATE OsPatient SET Race_ID = 2");
    window->BitBtn1->click();
    EXPECT_EQ(window->Chart1->Series.Mid->count(), 0);
    EXPECT_EQ(window->MedianData.Mid, std::vector<double>(5, 0.0));
    EXPECT_FALSE(window->BtnUseNew->isEnabled());

    window->resize(1200, 760);
    exec("UPDATE OsPatient SET Race_ID = 5");
    window->BitBtn1->click();
    QCoreApplication::processEvents();
    window->grab().save(platform::ui::test::screenshotPath("medians-overview.png"));
    window->PageControl1->setCurrentWidget(window->TabSheet1);
    QCoreApplication::processEvents();
    window->grab().save(platform::ui::test::screenshotPath("medians-window.png"));
}

// The window opens inside a 1024 x 768 screen (less a task bar and its
// title bar), and every button it shows lies inside it, also with a display
// on screen.
TEST_F(MedianWindowTest, OpensInsideA1024x768ScreenWithEveryButtonOnIt) {
    ASSERT_TRUE(uitest::showActive(window.get()));
    EXPECT_LE(window->width(), uitest::kSmallScreenRoom.width());
    EXPECT_LE(window->height(), uitest::kSmallScreenRoom.height());
    EXPECT_TRUE(uitest::fitsSmallScreen(window.get()));
    window->BitBtn1->click();
    ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();
    for (QWidget* page : {window->TabSheet1, window->TabSheet3}) {
        window->PageControl1->setCurrentWidget(page);
        EXPECT_TRUE(uitest::fitsSmallScreen(window.get()));
    }
}

// A display left with too few measurements says which of the exclusions
// ticked left them out, and how many each, so the laboratory sees why its
// data gave none (records of an origin other than the default, dated by the
// last period).
TEST_F(MedianWindowTest, TooFewMeasurementsSayWhichExclusionsLeftThemOut) {
    exec("UPDATE OsPatient SET Race_ID = 1");
    exec("UPDATE OsPatPreg SET GAMethod_ID = 2 WHERE PatPreg_ID <= 1100");
    chooseAFP();
    window->Exclusions.Race->setChecked(true);
    window->Exclusions.LMP->setChecked(true);
    window->Exclusions.Mult->setChecked(true);
    window->BitBtn1->click();
    ASSERT_FALSE(dialogs.texts().isEmpty());
    const QString m = dialogs.texts().back();
    EXPECT_TRUE(m.startsWith("Not enough measurements to display\n\n")) << m.toStdString();
    EXPECT_TRUE(m.contains("Of the 300 measurements of AFP in the date range")) << m.toStdString();
    EXPECT_TRUE(m.contains("\nOther origin: 300")) << m.toStdString();
    EXPECT_TRUE(m.contains("\nlmp: 100")) << m.toStdString();
    EXPECT_FALSE(m.contains("Twins")) << "an exclusion that leaves nothing out is not named";
    EXPECT_FALSE(window->BtnUseNew->isEnabled());

    // Without the origin box the 200 measurements not dated by the last period show.
    window->Exclusions.Race->setChecked(false);
    window->BitBtn1->click();
    EXPECT_EQ(window->MeasurementCount, 200);
}

// AFPs that cannot be real (below zero, infinite) take no part: the display
// says how many it left out and proposes the curve of the real measurements;
// with nothing real left it says so and draws nothing.
TEST_F(MedianWindowTest, ValuesThatCannotBeRealTakeNoPartAndAreCounted) {
    chooseAFP();
    window->BitBtn1->click();
    ASSERT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("; ").toStdString();
    const TMedianData clean = window->MedianData;
    ASSERT_FALSE(clean.Function.isEmpty());
    // A maintenance script's values in every week, one infinite.
    for (int i = 0; i < 20; ++i) {
        exec("INSERT INTO OsPatient (Pat_ID, LastName, Race_ID) VALUES (:p, 'X', 5)", {{"p", 901 + i}});
        exec("INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, GASample, Fetuses, SampleDate, GAMethod_ID) "
             "VALUES (:g, :p, :ga, 1, :d, 4)",
             {{"g", 1901 + i}, {"p", 901 + i}, {"ga", 98 + i % 35}, {"d", QDate(2026, 6, 1)}});
        exec("INSERT INTO OsPatMark (PatPreg_ID, Pat_ID, AFP) VALUES (:g, :p, -28.44)", {{"g", 1901 + i}, {"p", 901 + i}});
    }
    exec("UPDATE OsPatMark SET AFP = 1e999 WHERE Pat_ID = 901");
    window->BitBtn1->click();
    EXPECT_EQ(dialogs.texts().join("; "),
              "20 stored values that cannot be real measurements (at or below zero, or not a number) were left out.");
    EXPECT_EQ(window->MeasurementCount, 300);
    EXPECT_EQ(window->MedianData.Function, clean.Function);
    EXPECT_EQ(window->MedianData.Mid, clean.Mid);
    EXPECT_EQ(window->MedianData.Counts, clean.Counts);
    EXPECT_DOUBLE_EQ(window->MedianData.Fit.A, clean.Fit.A);
    EXPECT_DOUBLE_EQ(window->MedianData.Fit.B, clean.Fit.B);
    EXPECT_DOUBLE_EQ(window->MedianData.Fit.C, clean.Fit.C);
    EXPECT_TRUE(window->BtnUseNew->isEnabled());
    // Nothing real left.
    exec("UPDATE OsPatMark SET AFP = -AFP WHERE AFP > 0");
    const qsizetype before = dialogs.texts().size();
    window->BitBtn1->click();
    EXPECT_EQ(dialogs.texts().mid(before).join("; "), "None of the 320 stored values can be a real measurement (they are at or "
                                          "below zero, or not a number): nothing is left to work with.");
    EXPECT_EQ(qsizetype(window->Chart1->measurementsDrawn().size()), 0);
    EXPECT_FALSE(window->BtnUseNew->isEnabled());
}

TEST_F(MedianWindowTest, ThePrintoutShowsTheMarkerTheCurvesAndTheWeekTable) {
    chooseAFP();
    EXPECT_FALSE(window->BtnPrint->isEnabled());
    window->BitBtn1->click();
    const QString pdf = QDir(program.path()).filePath("median.pdf");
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
    // The page is framed on all four sides along its margins of 10 mm: drawn
    // at 2 pixels a millimetre, the frame's lines run where no band draws.
    {
        platform::report::Report report;
        TF_QRMediane::Build(*window, report);
        QImage page(420, 594, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        report.generate(painter, 2 * 25.4, {});
        painter.end();
        auto dark = [&](int x, int y) {
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    if (qGray(page.pixel(x + dx, y + dy)) < 128)
                        return true;
            return false;
        };
        for (int y : {100, 300, 560}) {
            EXPECT_TRUE(dark(20, y)) << "left, at " << y / 2 << " mm";
            EXPECT_TRUE(dark(400, y)) << "right, at " << y / 2 << " mm";
        }
        for (int x : {60, 210, 380}) {
            EXPECT_TRUE(dark(x, 20)) << "top, at " << x / 2 << " mm";
            EXPECT_TRUE(dark(x, 574)) << "bottom, at " << x / 2 << " mm";
        }
        EXPECT_FALSE(dark(10, 300)) << "nothing outside the margins";
    }
    // The documentation's picture of this printout: bench/printout_shots.
    EXPECT_EQ(ListDateRangeText("", "", "15.12.2026"), "all records");
    EXPECT_EQ(ListDateRangeText("01.01.2026", "", "15.12.2026"), "01.01.2026 - 15.12.2026");
    EXPECT_EQ(ListDateRangeText("", "30.06.2026", "15.12.2026"), " - 30.06.2026");
}

TEST_F(MedianWindowTest, TheSuperuserAppliesAUserMayOnlyLookAndTooFewRecordsShowTheMinimums) {
    chooseAFP();
    window->BitBtn1->click();
    UserLevel = 2;
    window->BtnUseNew->click();
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_EQ(dialogs.texts().back(), "You do not have administrative rights to change Medians");

    UserLevel = 1;
    Settings.MinRecords[16] = 63;
    window->BtnUseNew->click();
    EXPECT_TRUE(dialogs.texts().back().startsWith("Not enough data to apply new medians"));
    EXPECT_EQ(window->StringGrid1->columnCount(), 8);
    EXPECT_EQ(window->StringGrid1->item(3, 7)->text(), "63");
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP'"), 1);

    Settings.MinRecords[16] = 40;
    dialogs.reply(Button::Yes);
    window->BtnUseNew->click();
    EXPECT_TRUE(window->MedianListApplied);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 2 AND Actual = true"), 1);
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
    EXPECT_EQ(dialogs.pendingReplies(), 0);
}

// The window on a server that the test stops and starts again.
class MedianOutageTest : public MedianWindowTest {
protected:
    void installDatabase() override { installOnOwnServer(server); }
    dbtest::OwnTestServer server;
};

TEST_F(MedianOutageTest, AnApplyThatMetTheLostServerSavedNothingKeepsTheCurveAndAppliesOnceTheServerIsBack) {
    chooseAFP();
    window->BitBtn1->click();
    ASSERT_TRUE(window->BtnUseNew->isEnabled());
    server.halt();
    dialogs.reply(Button::Yes);
    window->BtnUseNew->click();
    ASSERT_FALSE(dialogs.texts().isEmpty());
    const QString text = dialogs.texts().back();
    EXPECT_TRUE(text.startsWith("The connection to the database server was lost. Nothing was saved. The entries are "
                                "kept: press Apply new median again once the server is back. Check the server and "
                                "try again."))
        << text.toStdString();
    EXPECT_FALSE(window->MedianListApplied);
    EXPECT_TRUE(window->BtnUseNew->isEnabled());

    server.resume();
    reconnectAfterOutage();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP'"), 1);
    dialogs.reply(Button::Yes);
    window->BtnUseNew->click();
    EXPECT_TRUE(window->MedianListApplied) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 2 AND Actual = true"), 1);
}

// The window on an installation whose disk runs full (a small file system
// of the child process, filled while the window is open).
class MedianDiskFullChild : public MedianWindowTest {
protected:
    void SetUp() override {
        if (platform::shell::test::SmallFileSystem().isEmpty())
            GTEST_SKIP() << "run by MedianDiskFull.AnApplyOnAFullDiskSavesNothingSaysSoOnceAndAppliesOnceThereIsSpace";
        MedianWindowTest::SetUp();
    }
};

TEST_F(MedianDiskFullChild, ApplyTwice) {
    chooseAFP();
    window->BitBtn1->click();
    ASSERT_TRUE(window->BtnUseNew->isEnabled());
    // The database's log emptied (as after a quiet moment), then the disk full.
    dm->OssiraConnection.engine().execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {});
    const QString filler = platform::shell::test::FillFileSystem(platform::shell::test::SmallFileSystem());
    const qsizetype before = dialogs.texts().size();
    dialogs.reply(Button::Yes);
    window->BtnUseNew->click();
    ASSERT_GT(dialogs.texts().size(), before);
    ASSERT_EQ(dialogs.texts().filter("no space left").size(), 1) << dialogs.texts().join("\n").toStdString();
    const QString said = dialogs.texts().back();
    EXPECT_TRUE(said.startsWith("There is no space left on the disk that holds the database ")) << said.toStdString();
    EXPECT_TRUE(said.contains("Nothing was saved. The entries are kept: press Apply new median again once there is "
                              "space on the disk."))
        << said.toStdString();
    EXPECT_FALSE(window->MedianListApplied);
    EXPECT_TRUE(window->BtnUseNew->isEnabled());
    EXPECT_FALSE(dm->OssiraConnection.inTransaction());

    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP'"), 1);
    dialogs.reply(Button::Yes);
    window->BtnUseNew->click();
    EXPECT_TRUE(window->MedianListApplied) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 2 AND Actual = true"), 1);
    EXPECT_EQ(dialogs.texts().filter("no space left").size(), 1) << dialogs.texts().join("\n").toStdString();
}

TEST(MedianDiskFull, AnApplyOnAFullDiskSavesNothingSaysSoOnceAndAppliesOnceThereIsSpace) {
    platform::shell::test::ExpectPassesOnSmallFileSystem(QStringLiteral("MedianDiskFullChild.ApplyTwice"), 48);
}

TEST_F(MedianWindowTest, TheFirstMarkerIsChosenWhenTheWindowIsShown) {
    window->show();
    ASSERT_GT(window->cbParameter->count(), 0);
    EXPECT_EQ(window->cbParameter->currentIndex(), 0);
    EXPECT_FALSE(window->cbParameter->currentText().isEmpty());
    // Its actual list is shown, and nothing is displayed to apply or print yet.
    EXPECT_FALSE(window->Edit1->text().isEmpty());
    EXPECT_FALSE(window->BtnUseNew->isEnabled());
    EXPECT_FALSE(window->BtnPrint->isEnabled());
    window->reject();
}

TEST_F(MedianWindowTest, TheFreeBetaListsAreAlignedAfterEveryAnswer) {
    // The first-trimester series leads with list 2; the second trimester lags on list 1.
    exec("INSERT INTO OsMedlists (MedianList, Analyte, AnalyteDisplay, Function, A, B, Actual, Marker_ID) "
         "VALUES (2, 'FB1', 'FB', 'Exp2', 5.0, -0.01, true, 5)");
    exec("INSERT INTO OsMedlists (MedianList, Analyte, AnalyteDisplay, Function, A, B, Actual, Marker_ID) "
         "VALUES (1, 'FB2', 'FB', 'Exp2', 5.0, -0.01, true, 6)");
    chooseAFP();
    window->BitBtn1->click();
    struct Case {
        const char* what;
        Button answer;
        bool withoutConfigRow; // the apply is refused and writes nothing
        int afpListsAfter;
    };
    const Case cases[] = {
        {"No", Button::No, false, 1},
        {"a refused apply", Button::Yes, true, 1},
        {"Yes", Button::Yes, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM OsMedlists WHERE Analyte = 'FB2' AND MedianList = 2");
        exec("UPDATE OsMedlists SET Actual = true, \"End\" = NULL WHERE Analyte = 'FB2' AND MedianList = 1");
        exec("UPDATE OsConfig SET IntValue = 2 WHERE Section = 'ActMedian' AND Entry = 'FB1st'");
        exec("UPDATE OsConfig SET IntValue = 1 WHERE Section = 'ActMedian' AND Entry = 'FB2nd'");
        exec("DELETE FROM OsConfig WHERE Section = 'ActMedian' AND Entry = 'AFP'");
        if (!c.withoutConfigRow)
            exec("INSERT INTO OsConfig (Section, Entry, IntValue) VALUES ('ActMedian', 'AFP', 1)");
        dm->TblConfig.refresh();
        dm->TblMedList.refresh();
        dialogs.reply(c.answer);
        window->BtnUseNew->click();
        EXPECT_EQ(dialogs.pendingReplies(), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP'"), c.afpListsAfter);
        EXPECT_EQ(count("SELECT IntValue FROM OsConfig WHERE Section = 'ActMedian' AND Entry = 'FB2nd'"), 2);
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'FB2' AND MedianList = 2 AND Actual = true"), 1);
        EXPECT_EQ(Settings.MedianListFB2nd, 2);
        if (c.withoutConfigRow) {
            EXPECT_TRUE(dialogs.texts().back().contains("has no entry ActMedian / AFP")) << dialogs.texts().back().toStdString();
        }
    }
}

TEST_F(MedianWindowTest, AnotherHolderOfTheListsLetsTheWindowLookButNotApply) {
    // A second workstation has the median lists open.
    platform::db::Table other(db.get(), "other", "OsMedlists.adt");
    other.afterOpen = TableAfterOpenEncryption;
    other.open();
    chooseAFP();
    EXPECT_FALSE(window->MedianExclusiveOK);
    window->BitBtn1->click();
    window->BtnUseNew->click();
    EXPECT_EQ(dialogs.texts().back(), "For modifications please log in exclusively");
    other.close();
    window->reject();
    // The test holds the lists only for its moment: while the window is open
    // another workstation opens them, and the window may still apply.
    window->show();
    EXPECT_TRUE(window->MedianExclusiveOK);
    EXPECT_NO_THROW(other.open());
    EXPECT_TRUE(window->MedianExclusiveOK);
    other.close();
    window->reject();
}

constexpr const char* kSecondProgram = "OSSIRA_MEDIANS_SECOND_PROGRAM"; // its program folder

// In a child process: the program starting on the installation of the
// folder named, as a second workstation does: the data module opens every
// table, the median lists among them.
TEST(MedianSecondProgram, StartsOnTheInstallation) {
    if (qEnvironmentVariableIsEmpty(kSecondProgram))
        GTEST_SKIP() << "run by MedianWindowTest.ASecondProgramStartsWhileTheWindowIsOpen";
    const QString folder = qEnvironmentVariable(kSecondProgram);
    platform::shell::setProgramFolderForTesting(folder);
    qputenv("XDG_DATA_HOME", (folder + "/home-2").toUtf8());
    platform::ui::ScriptedDialogs dialogs;
    EnsureInstallation();
    {
        TDM dm;
        EXPECT_TRUE(dm.TblMedList.active());
        EXPECT_FALSE(dm.TblMedList.isEmpty());
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("; ").toStdString();
    platform::shell::setProgramFolderForTesting({});
}

TEST_F(MedianWindowTest, ASecondProgramStartsWhileTheWindowIsOpen) {
    chooseAFP();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(window->MedianExclusiveOK);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kSecondProgram, program.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MedianSecondProgram.*")});
    // The window stays open (and its event loop served) while the other program starts.
    QElapsedTimer clock;
    clock.start();
    while (!child.waitForFinished(50) && clock.elapsed() < 120000)
        QCoreApplication::processEvents();
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // The window works on: its display, and the apply it offers.
    EXPECT_TRUE(window->isVisible());
    window->BitBtn1->click();
    EXPECT_EQ(window->MeasurementCount, 300);
    EXPECT_TRUE(window->BtnUseNew->isEnabled());
    EXPECT_TRUE(window->MedianExclusiveOK);
    window->reject();
}


// Measurements that leave models undetermined: each model the points cannot
// fit is shown as not fitted, the others stay on display and can be chosen;
// a display without any fitted model offers nothing to apply and says why.
struct JunkCase {
    const char* what;
    const char* ages;        // SQL of the gestational age of each record
    std::vector<bool> fitted; // per model: Exp2, Lin2, Par3, Log2, Rec
    bool apply;
    const char* message;     // the start of the window's message, or ""
};

class MedianJunkTest : public MedianWindowTest, public ::testing::WithParamInterface<JunkCase> {};

TEST_P(MedianJunkTest, OnlyAFittedCurveIsShownChosenAndApplied) {
    const JunkCase& c = GetParam();
    for (int w = 14; w <= 18; ++w)
        Settings.MinRecords[w] = 0;
    chooseAFP();
    exec(QString("UPDATE OsPatPreg SET GASample = %1").arg(c.ages));
    window->BitBtn1->click();
    if (*c.message)
        EXPECT_TRUE(dialogs.texts().join("; ").startsWith(c.message)) << c.what << ": "
                                                                     << dialogs.texts().join("; ").toStdString();
    else
        EXPECT_TRUE(dialogs.texts().isEmpty()) << c.what << ": " << dialogs.texts().join("; ").toStdString();
    EXPECT_EQ(window->BtnUseNew->isEnabled(), c.apply) << c.what;
    for (int m = 0; m < static_cast<int>(c.fitted.size()); ++m) {
        TMedianChart* chart = window->OverviewChart(m);
        EXPECT_EQ(chart->chart()->title().contains("(R="), c.fitted[m]) << c.what << " " << m;
        EXPECT_EQ(chart->chart()->title().contains("(not fitted)"), !c.fitted[m]) << c.what << " " << m;
        EXPECT_EQ(chart->Series.New->count() > 0, c.fitted[m]) << c.what << " " << m;
    }
    if (!c.apply) {
        EXPECT_TRUE(window->Label7->text().isEmpty()) << c.what;
        EXPECT_TRUE(window->MedianData.Function.isEmpty()) << c.what;
    }
    // A chart of a model that is not fitted cannot be chosen.
    const QString before = window->MedianData.Function;
    const qsizetype seen = dialogs.texts().size();
    window->SelectChartClick(window->Chart2); // Par3
    if (!c.fitted.empty() && !c.fitted[2]) {
        EXPECT_EQ(window->MedianData.Function, before) << c.what;
        EXPECT_TRUE(dialogs.texts().value(seen).startsWith("The new median curve cannot be applied")) << c.what;
    }
    // Apply refuses what is not a curve, even when called past the button.
    dialogs.reply(Button::Yes);
    window->BtnUseNewClick();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP'"), c.apply ? 2 : 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Fits, MedianJunkTest,
    ::testing::Values(
        JunkCase{"two distinct ages", "CASE WHEN PatPreg_ID % 2 = 0 THEN 98 ELSE 112 END",
                 {true, true, false, true, true}, true, ""},
        JunkCase{"one age", "100", {false, false, false, false, false}, false,
                 "The new median curve cannot be applied"},
        JunkCase{"all outside the weeks", "300", {}, false,
                 "The new median curve cannot be applied: There are too few measurements"}));

// Typed coefficients that are not finite numbers, no type, and a curve that
// gives no median above zero on a day of the list: nothing to apply.
struct ManualCase {
    const char* a;
    const char* b;
    int type; // index of the regression type, -1 none
    bool apply;
    const char* message;
};

class MedianManualTest : public MedianWindowTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(MedianManualTest, OnlyFiniteTypedCoefficientsOfATypeGivingAMedianCanBeApplied) {
    const ManualCase& c = GetParam();
    chooseAFP();
    window->CheckBox1->setChecked(false);
    window->Edit1->setText(c.a);
    window->Edit2->setText(c.b);
    window->ComboBox1->setCurrentIndex(c.type);
    window->BitBtn1->click();
    EXPECT_EQ(window->BtnUseNew->isEnabled(), c.apply) << c.a << " " << c.b;
    if (*c.message)
        EXPECT_TRUE(dialogs.texts().value(0).startsWith(c.message)) << dialogs.texts().value(0).toStdString();
    else
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("; ").toStdString();
    dialogs.reply(Button::Yes);
    window->BtnUseNewClick();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP'"), c.apply ? 2 : 1);
    if (c.apply) {
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 2 AND A = 1.4"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Typed, MedianManualTest,
                         ::testing::Values(ManualCase{"1.4", "0.02", 0, true, ""},
                                           ManualCase{"nan", "0.02", 0, false, "Value not accepted"},
                                           ManualCase{"1.4", "inf", 0, false, "Value not accepted"},
                                           ManualCase{"-inf", "0.02", 0, false, "Value not accepted"},
                                           ManualCase{"1e999", "0.02", 0, false, "Value not accepted"},
                                           ManualCase{"1.4", "0.02", -1, false, "No regression type selected."},
                                           // Linear: 0 on every day; 1 - 0.01 GA below zero from day 100
                                           ManualCase{"0", "0", 1, false, "The new median curve cannot be applied"},
                                           ManualCase{"1", "-0.01", 1, false,
                                                      "The new median curve cannot be applied"}));

TEST_F(MedianWindowTest, AfterAFailedFitThePrintoutShowsNoEarlierCurve) {
    chooseAFP();
    window->BitBtn1->click();
    const QString earlier = window->Label16->text(), earlierFormula = window->Label7->text();
    ASSERT_FALSE(earlier.isEmpty());
    ASSERT_FALSE(earlierFormula.isEmpty());
    exec("UPDATE OsPatPreg SET GASample = 100");
    window->BitBtn1->click();
    ASSERT_TRUE(window->BtnPrint->isEnabled());
    const QString pdf = QDir(program.path()).filePath("median-failed.pdf");
    PdfPreview preview(pdf);
    window->BtnPrint->click();
    ASSERT_EQ(preview.previews, 1);
    const QString text = PdfText(pdf);
    EXPECT_FALSE(text.contains(earlier)) << text.toStdString();
    EXPECT_FALSE(text.contains(earlierFormula)) << text.toStdString();
}

} // namespace
} // namespace ossira5::test
