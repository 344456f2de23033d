// The weight-regression selection, fit and apply.
#include "core/tests/installeddatabase.h"

#include "medians/weightregression.h"

#include "calc/calcglobals.h"
#include "calc/correctedmoms.h"
#include "core/dm.h"
#include "db/dberror.h"
#include "db/table.h"

#include <QLocale>
#include <cmath>

namespace ossira5::test {
namespace {

// All boxes off and no dates. Analyte and weeks stay unset, because the weight statement takes its
// marker and its weight limits as arguments.
TMeasurementSelection noBoxes() {
    TMeasurementSelection s;
    s.Exclude = {false, false, false, false, false, false, false};
    return s;
}

// Nine lines in the order in which WeightQueryLines builds them, for marker 1 and weights from 40
// to 130 kg with both limits included.
const QStringList kFixed{"SELECT  p4.weight,",       "p3.AFPMoM",
                         "FROM  Ospatmark p3, Ospatpreg p4", "WHERE  p3.patpreg_id=p4.patpreg_id",
                         "AND p3.AFPMoM IS NOT NULL", "AND p3.AFPMoM<>0",
                         "AND p4.weight IS NOT NULL", "AND p4.weight>=40",
                         "AND p4.weight<=130"};

TEST(WeightQueryLines, TheFixedLinesTheExclusionsAndEachDateAlone) {
    TMeasurementSelection s = noBoxes();
    EXPECT_EQ(WeightQueryLines(s, 1, 40, 130), kFixed);
    s.Exclude = TMeasurementExclusions{}; // every box on; the origin is no box of this window
    const QStringList all = WeightQueryLines(s, 1, 40, 130);
    // Everything after the nine fixed lines is compared, so an added race line would fail here.
    // The own criteria come last of the exclusions.
    EXPECT_EQ(all.mid(9), (QStringList{"AND p4.Fetuses<=1",
                                       "AND (p4.diabetes=0 OR p4.diabetes=-1 OR p4.diabetes IS NULL)",
                                       "AND (p4.IVF=0 OR p4.IVF=-1 OR p4.IVF IS NULL)",
                                       "AND (p4.Smoking=0 OR p4.Smoking=-1 OR p4.Smoking IS NULL)",
                                       "AND p4.gaMethod_ID<>2",
                                       "AND (p4.idx_exclusion IS NULL OR p4.idx_exclusion IN (SELECT ExclusionID "
                                       "FROM OsMedExcl WHERE Exclude<>1))"}));
    s = noBoxes();
    s.DateMin = QDate(2026, 1, 1);
    EXPECT_EQ(WeightQueryLines(s, 1, 40, 130), (kFixed + QStringList{"AND (p4.SampleDate >= :DateMin)"}));
    s = noBoxes();
    s.DateMax = QDate(2026, 1, 1);
    EXPECT_EQ(WeightQueryLines(s, 1, 40, 130), (kFixed + QStringList{"AND (p4.SampleDate <= :DateMax)"}));
    // Marker 8 has no short name, hence no MoM column to select.
    EXPECT_THROW(WeightQueryLines(s, 8, 40, 130), std::invalid_argument);
}

// Markers 5 and 6 share the column FBMoM, so only the trimester condition keeps their measurements
// apart: 5 - 4 = 1 and 6 - 4 = 2. It is the last line here because no box and no date is set.
TEST(WeightQueryLines, EachFreeBetaHCGMarkerTakesTheMoMsOfItsOwnTrimester) {
    const QStringList first = WeightQueryLines(noBoxes(), 5, 40, 130);
    const QStringList second = WeightQueryLines(noBoxes(), 6, 40, 130);
    EXPECT_EQ(first[1], "p3.FBMoM");
    EXPECT_EQ(second[1], "p3.FBMoM");
    EXPECT_EQ(first.last(), "AND p3.FBTrimester=1");
    EXPECT_EQ(second.last(), "AND p3.FBTrimester=2");
    EXPECT_FALSE(WeightQueryLines(noBoxes(), 4, 40, 130).join(" ").contains("FBTrimester"));
}

// Sixteen weights from 45 to 120 kg lie exactly on 0.25 + 54 / w, so the fit has to return both
// coefficients. The curve is then drawn over 40 to 130 kg, wider than the points, with one point
// per kilogram: 130 - 40 + 1 = 91.
TEST(FitWeightRegression, RecoversAAndBAndTheCurveHas91Points) {
    TFitPoints p;
    for (int w = 45; w <= 120; w += 5) {
        p.X.push_back(w);
        p.Y.push_back(0.25 + 54.0 / w);
    }
    const TFitResult f = FitWeightRegression(p);
    EXPECT_NEAR(f.A, 0.25, 1e-9);
    EXPECT_NEAR(f.B, 54.0, 1e-7);
    const auto curve = WeightCurve("Rec", f, 40, 130);
    ASSERT_EQ(curve.size(), 91u);
    EXPECT_EQ(curve.front().first, 40);
    EXPECT_NEAR(curve.back().second, 0.25 + 54.0 / 130, 1e-9);
    // Limits in the wrong order give an empty curve, not an error.
    EXPECT_TRUE(WeightCurve("Rec", f, 130, 40).empty());
}

// The applying tests run on an installed database and compare what is stored with what the program
// holds in memory, since both have to change together or not at all.
class WeightApplyTest : public InstalledDataModuleTest {
protected:
    // Four figures that an apply changes: the number of lists, the number of active ones, the
    // configured AFP list and the same setting in memory. Equal snapshots before and after show
    // that a refused apply left no half-done work in them.
    QStringList snapshot() {
        return {value("SELECT COUNT(*) FROM OsWeightRegr").toString(),
                value("SELECT COUNT(*) FROM OsWeightRegr WHERE Actual = true").toString(),
                value("SELECT IntValue FROM OsConfig WHERE Section = 'ActWeightRegr' AND Entry = 'AFP'").toString(),
                QString::number(Settings.WeightRegrListAFP)};
    }
    // The corrected AFP MoM of a record weighing 80 kg with weight list `list`.
    double correctedAt(int list) {
        // A MoM of 1.0 makes the corrected MoM the plain reciprocal of the curve's value at the
        // patient's weight.
        exec("UPDATE OsPatMark SET AFPMoM = 1.0, AFPWeightList = :l WHERE Pat_ID = 7", {{"l", list}});
        // The row was changed by SQL behind the open tables, so they are read again before the
        // calculation uses them.
        dm->TblPatient.refresh();
        EXPECT_TRUE(dm->TblPatient.locate("Pat_ID", 7));
        dm->TblPatMark.refresh();
        dm->TblPatMark.edit();
        CalcCorrectedMoMs(dm->TblPatPreg, dm->TblPatient, dm->TblWeightRegr, dm->TblPatMark);
        const double v = dm->TblPatMark["AFPCorrMoM"].asFloat();
        // The calculation writes into the row being edited. The value is taken from there and the
        // edit dropped, so nothing calculated is stored and the next call starts from the same
        // record.
        dm->TblPatMark.cancel();
        return v;
    }
    // A fixed day, so that the Start and End dates can be compared with a literal.
    const QDate today{2026, 12, 15};
};

TEST_F(WeightApplyTest, ClosesTheCurrentListAppendsTheNewOneAndPointsTheSettingsAtIt) {
    addExamination(7, {{"LastName", "W"}}, {{"Weight", 80.0}, {"GASample", 112}});
    // Taken under list 1 before the apply, as the reference for the ratio at the end.
    const double before = correctedAt(1);
    const TWeightApplyResult r = ApplyWeightRegression(*dm, 1, TFitResult{0.5, 40.0}, today);
    ASSERT_EQ(r.outcome, TWeightApplyResult::Applied);
    EXPECT_EQ(r.NewList, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsWeightRegr WHERE Analyte = 'AFP' AND WeightRegrList = 1 "
                    "AND Actual = false AND \"End\" = '2026-12-15'"),
              1);
    EXPECT_EQ(value("SELECT Function FROM OsWeightRegr WHERE Analyte = 'AFP' AND WeightRegrList = 2 AND Actual = true "
                    "AND Start = '2026-12-15'"),
              "Rec");
    EXPECT_DOUBLE_EQ(value("SELECT B FROM OsWeightRegr WHERE Analyte = 'AFP' AND WeightRegrList = 2").toDouble(), 40.0);
    // The new list does not take over a DateMin; the field stays empty.
    EXPECT_TRUE(value("SELECT DateMin FROM OsWeightRegr WHERE Analyte = 'AFP' AND WeightRegrList = 2").isNull());
    EXPECT_EQ(count("SELECT IntValue FROM OsConfig WHERE Section = 'ActWeightRegr' AND Entry = 'AFP'"), 2);
    EXPECT_EQ(Settings.WeightRegrListAFP, 2);
    // The risk parameters in memory must follow the new list at once: A goes to K1 and B to K2,
    // and index 0 is AFP.
    EXPECT_EQ(ossira5::Params[0][kind::WeightRegr].K1, 0.5);
    EXPECT_EQ(ossira5::Params[0][kind::WeightRegr].K2, 40.0);
    // After an apply the table stands on the new list.
    EXPECT_EQ(dm->TblWeightRegr["WeightRegrList"].asInteger(), 2);
    const QLocale locale = QLocale::system();
    // The line is built with the system's date and time formats, so the expected text is made from
    // the same locale and not written out.
    EXPECT_EQ(WeightChangeLine(QDateTime(today, QTime(9, 5)), "lab", r),
              locale.toString(today, QLocale::ShortFormat) + " " + locale.toString(QTime(9, 5), QLocale::LongFormat) +
                  " - lab - [Weight regression].[AFP] New list = 2");
    // A record put on the new list is corrected by it.
    const double after = correctedAt(2);
    // The corrected MoM is the MoM over A + B / weight. At 80 kg list 1 gives 0.2452 + 0.6757 =
    // 0.9209 and list 2 gives 0.5 + 0.5 = 1, so the ratio is about 0.921.
    EXPECT_NEAR(after / before, (0.2452 + 54.0555 / 80) / (0.5 + 40.0 / 80), 1e-9);
}

TEST_F(WeightApplyTest, ANewListOverAnotherCurveIsReciprocal) {
    // The fit is A + B / weight whatever the replaced list's function; the
    // new list's corrected MoM is that curve's, not the old code's.
    struct Case {
        const char* function;
        const char* functionFull;
    };
    const Case cases[] = {{"Lin2", "Linear"}, {"Exp2", "Exponential"}, {"Log10", "Log10"}};
    int list = 1;
    addExamination(7, {{"LastName", "W"}}, {{"Weight", 80.0}, {"GASample", 112}});
    for (const Case& c : cases) {
        // Only the active list gets the other function. The apply reads it through the open table,
        // which is why the table is refreshed afterwards.
        exec("UPDATE OsWeightRegr SET Function = :f, FunctionFull = :ff WHERE Analyte = 'AFP' AND Actual = true",
             {{"f", c.function}, {"ff", c.functionFull}});
        dm->TblWeightRegr.refresh();
        const TWeightApplyResult r = ApplyWeightRegression(*dm, 1, TFitResult{0.3, 40.0}, today);
        ASSERT_EQ(r.outcome, TWeightApplyResult::Applied) << c.function;
        // Each round replaces the list the round before made, so the numbers run 2, 3, 4.
        EXPECT_EQ(r.NewList, ++list);
        EXPECT_EQ(value("SELECT Function FROM OsWeightRegr WHERE Analyte = 'AFP' AND Actual = true").toString(), "Rec")
            << c.function;
        EXPECT_EQ(value("SELECT FunctionFull FROM OsWeightRegr WHERE Analyte = 'AFP' AND Actual = true").toString(),
                  "A + B / weight")
            << c.function;
        EXPECT_EQ(value("SELECT Function FROM OsWeightRegr WHERE Analyte = 'AFP' AND WeightRegrList = :l",
                        {{"l", list - 1}})
                      .toString(),
                  c.function); // the replaced list keeps its own
        // 0.3 + 0.5 = 0.8, so the corrected MoM is 1.25 and its reciprocal is 0.8 again.
        EXPECT_NEAR(1.0 / correctedAt(list), 0.3 + 40.0 / 80, 1e-9) << c.function; // MoM 1.0 over A + B / 80 kg
    }
}

TEST_F(WeightApplyTest, ATakenNumberAMissingRowAndAnErrorChangeNothing) {
    // List 1 is still the active one, so its successor would be number 2, which this row already
    // holds.
    exec("INSERT INTO OsWeightRegr (WeightRegrList, Analyte, Marker_ID) VALUES (2, 'AFP', 1)");
    dm->TblWeightRegr.refresh();
    const QStringList before = snapshot();
    EXPECT_EQ(ApplyWeightRegression(*dm, 1, TFitResult{0.5, 40.0}, today).outcome, TWeightApplyResult::Collision);
    EXPECT_EQ(snapshot(), before);
    exec("DELETE FROM OsWeightRegr WHERE WeightRegrList = 2");
    // With the number free again, the missing configuration row is the only obstacle left.
    exec("DELETE FROM OsConfig WHERE Section = 'ActWeightRegr' AND Entry = 'AFP'");
    dm->TblWeightRegr.refresh();
    dm->TblConfig.refresh();
    const QStringList noRow = snapshot();
    EXPECT_EQ(ApplyWeightRegression(*dm, 1, TFitResult{0.5, 40.0}, today).outcome,
              TWeightApplyResult::ConfigMissing);
    EXPECT_EQ(snapshot(), noRow);

    // The new row is refused after the configuration and the closed list were written: all is rolled back.
    exec("INSERT INTO OsConfig (Section, Entry, IntValue) VALUES ('ActWeightRegr', 'AFP', 1)");
    dm->TblConfig.refresh();
    const QStringList clean = snapshot();
    // The hook refuses inserts only. The closing of the old list is an edit and passes, so the
    // failure comes as late as possible and the rollback has two written rows to undo.
    dm->TblWeightRegr.beforePost = [](platform::db::Dataset& d) {
        if (d.state() == platform::db::DataSetState::Insert)
            throw platform::db::DbError("post", platform::db::ErrRefused, "refused by the test");
    };
    EXPECT_THROW(ApplyWeightRegression(*dm, 1, TFitResult{0.5, 40.0}, today), std::runtime_error);
    // Taken off again before the checks, so that the table no longer refuses inserts.
    dm->TblWeightRegr.beforePost = nullptr;
    EXPECT_EQ(snapshot(), clean);
    // The old list is active again and no second one stands beside it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsWeightRegr WHERE Analyte = 'AFP' AND Actual = true"), 1);
}

} // namespace
} // namespace ossira5::test
