// The weight-regression window on a new installation with AFP MoMs of
// mothers of known weight: its display, its refusals, its apply and its
// printout, driven headless.
#include "ui/tests/screenshots.h"
#include "windowfixture.h"

#include "medians/windows/medianchart.h"
#include "medians/windows/weightregressionwindow.h"

#include "core/dm.h"
#include "core/globals.h"
#include "core/settings.h"
#include "db/table.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QScatterSeries>

namespace ossira5::test {
namespace {

using platform::ui::Button;

class WeightWindowTest : public FitWindowTest<TF_WeightRegression> {
protected:
    void addData() override {
        AddWeightMeasurements([this](const QString& sql, const Params& params) { exec(sql, params); });
    }
    void prepare() override { Settings.MinRecordsWeight = 20; }
    void opened() override {
        window->show();
        window->cbParameter->setCurrentIndex(window->cbParameter->findData(1));
    }
    void setDates(const QVariant& min, const QVariant& max) {
        platform::db::Table& t = dm->TblWeightRegr;
        t.edit();
        t["DateMin"].setValue(min);
        t["DateMax"].setValue(max);
        t.post();
    }
};

TEST_F(WeightWindowTest, TheDisplayDrawsThePointsAndBothCurvesOver91Weights) {
    window->BitBtn1->click();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("; ").toStdString();
    EXPECT_EQ(window->RecordCount, 50);
    EXPECT_EQ(qsizetype(window->Chart1->measurementsDrawn().size()), 50);
    EXPECT_EQ(window->Chart1->Series.Old->count(), 91);
    EXPECT_EQ(window->Chart1->Series.New->count(), 91);
    EXPECT_NEAR(window->Fit.A, 0.3, 1e-9);
    EXPECT_NEAR(window->Fit.B, 50, 1e-7);
    EXPECT_EQ(window->Label5->text(), QLocale().toString(0.3, 'f', 4)); // the workstation's notation
    EXPECT_TRUE(window->BtnUseNew->isEnabled());
    QCoreApplication::processEvents();
    window->resize(1100, 680);
    QCoreApplication::processEvents();
    window->grab().save(platform::ui::test::screenshotPath("weight-regression-window.png"));
}

// MoMs that cannot be real (below zero, infinite) take no part in the fit,
// which stays that of the real ones; the window says how many it left out.
TEST_F(WeightWindowTest, MoMsThatCannotBeRealTakeNoPartInTheFit) {
    for (int i = 0; i < 6; ++i) {
        exec("INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, Weight, Fetuses, GAMethod_ID, SampleDate) "
             "VALUES (:g, :p, 70, 1, 4, :d)",
             {{"g", i + 2001}, {"p", i + 201}, {"d", QDate(2026, 3, 1)}});
        exec("INSERT INTO OsPatMark (PatPreg_ID, Pat_ID, AFPMoM) VALUES (:g, :p, -0.207)", {{"g", i + 2001}, {"p", i + 201}});
    }
    exec("UPDATE OsPatMark SET AFPMoM = 1e999 WHERE Pat_ID = 201");
    window->BitBtn1->click();
    EXPECT_EQ(dialogs.texts().join("; "),
              "6 stored values that cannot be real measurements (at or below zero, or not a number) were left out.");
    EXPECT_EQ(window->RecordCount, 50);
    EXPECT_NEAR(window->Fit.A, 0.3, 1e-9);
    EXPECT_NEAR(window->Fit.B, 50, 1e-7);
    EXPECT_TRUE(window->BtnUseNew->isEnabled());
}

TEST_F(WeightWindowTest, TwoRowsAreRefusedThreeDrawnAndAnInvertedRangeStopsTheRun) {
    setDates(QDate(2026, 3, 1), QDate(2026, 3, 2));
    window->BitBtn1->click();
    EXPECT_EQ(dialogs.texts().value(0), "Not enough measurements to display");
    EXPECT_EQ(qsizetype(window->Chart1->measurementsDrawn().size()), 0);
    setDates(QDate(2026, 3, 1), QDate(2026, 3, 3));
    window->BitBtn1->click();
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(qsizetype(window->Chart1->measurementsDrawn().size()), 3);
    EXPECT_TRUE(window->BtnUseNew->isEnabled());
    setDates(QDate(2026, 4, 1), QDate(2026, 3, 1));
    window->BitBtn1->click();
    EXPECT_EQ(dialogs.texts().back(), "Start date is later than end date!");
    EXPECT_EQ(qsizetype(window->Chart1->measurementsDrawn().size()), 0);
    EXPECT_EQ(window->Chart1->Series.New->count(), 0);
    EXPECT_EQ(window->RecordCount, 0);
    EXPECT_FALSE(window->BtnUseNew->isEnabled());
    EXPECT_FALSE(window->BtnPrint->isEnabled());
}

TEST_F(WeightWindowTest, OnlyTheSuperuserAppliesEnoughRecordsAndTheTableStaysOpen) {
    window->BitBtn1->click();
    UserLevel = 2;
    window->BtnUseNew->click();
    EXPECT_EQ(dialogs.texts().back(), "You do not have the administrative right to make changes in the weight regression");
    UserLevel = 1;
    Settings.MinRecordsWeight = 51;
    window->BtnUseNew->click();
    EXPECT_EQ(dialogs.texts().back().toStdString(), "Only 50 records avaliable, but 51 data records required.");
    Settings.MinRecordsWeight = 50;
    dialogs.reply(Button::Yes);
    window->BtnUseNew->click();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsWeightRegr WHERE Analyte = 'AFP' AND WeightRegrList = 2 AND Actual = true"), 1);
    EXPECT_EQ(Settings.WeightRegrListAFP, 2);
    QFile log(QDir(dm->OssiraConnection.folder()).filePath("changes.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("- labadmin - [Weight regression].[AFP] New list = 2"));
    window->reject();
    EXPECT_TRUE(dm->TblWeightRegr.active());
}

TEST_F(WeightWindowTest, ThePrintoutShowsTheMarkerBothRegressionsAndTheChart) {
    setDates(QDate(2026, 3, 1), QVariant());
    window->BitBtn1->click();
    const QString pdf = QDir(program.path()).filePath("weight.pdf");
    PdfPreview preview(pdf);
    window->BtnPrint->click();
    ASSERT_EQ(preview.previews, 1);
    const QString text = PdfText(pdf);
    // The coefficients in the workstation's notation.
    const QLocale here;
    for (const QString& s : {QString("Weight Regression"), QString("AFP"), QString("Formula"), QString("A + B / weight"),
                             here.toString(0.2452, 'f', 4), here.toString(0.3, 'f', 4), here.toString(50.0, 'f', 4),
                             QString("Old Regression curve"), QString("New Regression curve"), QString(" - "),
                             QString("EXAMPLE LABORATORY OF PRENATAL SCREENING"),
                             QString("Phone +00 000 0000, lab@example.invalid")})
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    // The documentation's picture of this printout: bench/printout_shots.
}


// Fits that are no curve: refused with the reason, nothing drawn, printed or
// applied.
struct JunkFit {
    const char* what;
    const char* update; // SQL that spoils the points
    const char* reason;
};

class WeightJunkTest : public WeightWindowTest, public ::testing::WithParamInterface<JunkFit> {};

TEST_P(WeightJunkTest, IsRefusedWithItsReasonAndCannotBeApplied) {
    const JunkFit& c = GetParam();
    exec(c.update);
    window->BitBtn1->click();
    EXPECT_EQ(dialogs.texts().value(0).toStdString(),
              std::string("The new weight regression cannot be applied: ") + c.reason)
        << c.what;
    EXPECT_FALSE(window->BtnUseNew->isEnabled()) << c.what;
    EXPECT_EQ(window->Chart1->Series.New->count(), 0) << c.what;
    EXPECT_EQ(window->Label5->text(), "...") << c.what;
    EXPECT_EQ(window->Label7->text(), "...") << c.what;
    dialogs.reply(Button::Yes);
    window->BtnUseNewClick();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsWeightRegr WHERE Analyte = 'AFP'"), 1) << c.what;
    EXPECT_EQ(Settings.WeightRegrListAFP, 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Fits, WeightJunkTest,
    ::testing::Values(
        // (An infinite MoM takes no part: MoMsThatCannotBeRealTakeNoPartInTheFit.)
        JunkFit{"a MoM too large for the sums of the fit", "UPDATE OsPatMark SET AFPMoM = 1e300 WHERE PatPreg_ID = 1010",
                "The curve is not a finite number."},
        JunkFit{"all at one weight", "UPDATE OsPatPreg SET Weight = 70",
                "The points do not spread along the x axis, so the curve is not determined."},
        JunkFit{"all the same MoM", "UPDATE OsPatMark SET AFPMoM = 1.1",
                "The values do not vary, so the correlation R is not defined."}));

} // namespace
} // namespace ossira5::test
