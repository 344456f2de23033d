// The selection's statement, the weekly percentiles, the week ranges, the
// minimum counts and the five fits, on figures made up for them.
#include "medians/measurementselection.h"
#include "medians/mediandata.h"
#include "medians/medianfits.h"

#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

namespace ossira5 {
namespace {

// A selection with all seven exclusion boxes off and both dates unset. The tests switch on one
// thing at a time, so every line beyond the fixed ones can be traced to that change.
TMeasurementSelection noBoxes() {
    TMeasurementSelection s;
    s.Analyte = "AFP";
    s.Exclude = {false, false, false, false, false, false, false};
    s.FirstWeek = 14;
    s.LastWeek = 18;
    return s;
}

// The lines are compared as whole strings, so the double blanks and the trailing blanks are part
// of the expectation. The analyte appears three times, as the selected column and in the two
// conditions that drop missing and zero values.
const QStringList kBaseLines{"SELECT  p4.gasample,",
                             "p3.AFP ",
                             "FROM  Ospatpreg p4 CROSS JOIN Ospatmark p3 CROSS JOIN OsPatient p5 ",
                             "WHERE  p3.patpreg_id=p4.patpreg_id AND p5.Pat_ID = p4.Pat_ID ",
                             "AND p3.AFP IS NOT NULL",
                             "AND p3.AFP<>0",
                             "AND p4.gasample IS NOT NULL"};

// Week 0 stands for the whole display and adds no bounds, although the selection has weeks 14 to
// 18 set. For a single week the display's bounds come first and then the week's own: 14 * 7 = 98
// to 18 * 7 + 6 = 132, then 15 * 7 = 105 to 15 * 7 + 6 = 111.
TEST(MedianQueryLines, WithoutBoxesTheWholeDisplayHasTheFixedLinesOnlyAndAWeekItsBounds) {
    const TMeasurementSelection s = noBoxes();
    EXPECT_EQ(MedianQueryLines(s, 0), kBaseLines);
    EXPECT_EQ(MedianQueryLines(s, 15), (kBaseLines + QStringList{"AND p4.gaSample>=98", "AND p4.gaSample<=132",
                                                                 "AND p4.gaSample>=105", "AND p4.gaSample<=111"}));
}

// Each case starts from a fresh selection, so a line left over from the case before cannot hide a
// missing one. The dates stand in the statement as the placeholders :DateMin and :DateMax, not as
// values.
TEST(MedianQueryLines, EachBoxAndEachDateAloneAddsItsOneLine) {
    struct Case {
        const char* name;
        void (*set)(TMeasurementSelection&);
        const char* line;
    } cases[] = {
        {"twins", [](TMeasurementSelection& s) { s.Exclude.Mult = true; }, "AND p4.Fetuses<=1"},
        {"diabetes", [](TMeasurementSelection& s) { s.Exclude.Diab = true; },
         "AND (p4.diabetes=0 OR p4.diabetes=-1 OR p4.diabetes IS NULL)"},
        {"IVF", [](TMeasurementSelection& s) { s.Exclude.IVF = true; },
         "AND (p4.IVF=0 OR p4.IVF=-1 OR p4.IVF IS NULL)"},
        {"smoker", [](TMeasurementSelection& s) { s.Exclude.Smoker = true; },
         "AND (p4.Smoking=0 OR p4.Smoking=-1 OR p4.Smoking IS NULL)"},
        {"race", [](TMeasurementSelection& s) { s.Exclude.Race = true; s.DefaultRace = 7; },
         "AND (p5.Race_ID=7)       "},
        {"lmp", [](TMeasurementSelection& s) { s.Exclude.LMP = true; }, "AND p4.gaMethod_ID<>2"},
        {"own", [](TMeasurementSelection& s) { s.Exclude.Own = true; },
         "AND (p4.idx_exclusion IS NULL OR p4.idx_exclusion IN (SELECT ExclusionID FROM OsMedExcl WHERE Exclude<>1))"},
        {"start date", [](TMeasurementSelection& s) { s.DateMin = QDate(2026, 1, 1); },
         "AND (p4.SampleDate >= :DateMin)"},
        {"end date", [](TMeasurementSelection& s) { s.DateMax = QDate(2026, 1, 1); },
         "AND (p4.SampleDate <= :DateMax)"},
    };
    for (const Case& c : cases) {
        TMeasurementSelection s = noBoxes();
        c.set(s);
        EXPECT_EQ(MedianQueryLines(s, 0), (kBaseLines + QStringList{QString::fromLatin1(c.line)}))
            << c.name;
        // One date alone leaves the range open at the other end, which does not count as inverted.
        EXPECT_FALSE(DateRangeInverted(s)) << c.name;
    }
}

TEST(MedianQueryLines, AllBoxesKeepTheirOrderAndTheOwnCriteriaFollowTheWeekBounds) {
    TMeasurementSelection s = noBoxes();
    // The default value of the exclusions has every box on, the opposite of noBoxes.
    s.Exclude = TMeasurementExclusions{};
    s.DateMin = QDate(2026, 1, 1);
    s.DateMax = QDate(2026, 6, 30);
    const QStringList lines = MedianQueryLines(s, 14);
    // Seven fixed lines, then eight for the six boxes other than the own criteria and the two
    // dates, then four week bounds, and last the own criteria. The indexes below follow from this:
    // 7 to 12 are the boxes, 13 and 14 the dates, 15 to 18 the bounds and 19 the own criteria.
    ASSERT_EQ(lines.size(), 7 + 8 + 4 + 1);
    EXPECT_EQ(lines[7], "AND p4.Fetuses<=1");
    // No race was chosen here, so the 5 is the selection's default; the single-box test sets 7 to
    // show that the number follows DefaultRace.
    EXPECT_EQ(lines[11], "AND (p5.Race_ID=5)       ");
    EXPECT_EQ(lines[12], "AND p4.gaMethod_ID<>2");
    EXPECT_EQ(lines[14], "AND (p4.SampleDate <= :DateMax)");
    // The last day of week 14 is 14 * 7 + 6 = 104.
    EXPECT_EQ(lines[18], "AND p4.gaSample<=104");
    EXPECT_TRUE(lines[19].startsWith("AND (p4.idx_exclusion"));
}

// The analyte becomes a column name inside the SQL text, where no parameter can be bound, so a
// name that is no marker column has to throw before a statement is built.
TEST(MedianQueryLines, AnAnalyteThatIsNoMarkerColumnNeverReachesTheStatement) {
    TMeasurementSelection s = noBoxes();
    s.Analyte = "AFP; DROP TABLE OsPatient";
    EXPECT_THROW(MedianQueryLines(s, 0), std::invalid_argument);
    // The lower-case spelling is accepted too.
    s.Analyte = "fb";
    EXPECT_NO_THROW(MedianQueryLines(s, 0));
}

TEST(MedianQueryLines, AStartAfterTheEndIsAnInvertedRange) {
    TMeasurementSelection s = noBoxes();
    s.DateMin = QDate(2026, 2, 1);
    s.DateMax = QDate(2026, 1, 1);
    EXPECT_TRUE(DateRangeInverted(s));
    // Equal dates select one day and are a valid range; only a start strictly after the end is
    // inverted.
    s.DateMax = s.DateMin;
    EXPECT_FALSE(DateRangeInverted(s));
}

// The rank is p * (n - 1), counted from 0, and the value lies between its two neighbours in
// proportion. For four values and p = 0.05 the rank is 0.15, which gives 1 + 0.15 * (2 - 1) =
// 1.15; for 0.95 it is 2.85, which gives 3.85.
TEST(PercentileOfSorted, InterpolatesBetweenClosestRanks) {
    const std::vector<double> v{1, 2, 3, 4};
    EXPECT_NEAR(PercentileOfSorted(v, 0.05), 1.15, 1e-12);
    EXPECT_NEAR(PercentileOfSorted(v, 0.50), 2.5, 1e-12);
    EXPECT_NEAR(PercentileOfSorted(v, 0.95), 3.85, 1e-12);
    EXPECT_EQ(PercentileOfSorted(v, 1.0), 4);
    // An empty list gives 0, which the weekly figures also use for a week without a median. A
    // single value is its own percentile at both levels tried.
    EXPECT_EQ(PercentileOfSorted({}, 0.5), 0);
    EXPECT_EQ(PercentileOfSorted({7.5}, 0.05), 7.5);
    EXPECT_EQ(PercentileOfSorted({7.5}, 0.95), 7.5);
}

// The bounds are days and the week is the whole part of day / 7: 97 / 7 is 13 and 160 / 7 is 22,
// so a week that is only partly covered still belongs to the range.
TEST(MarkerWeekRange, TheWeeksOfTheDefaultDays) {
    TConfig s;
    s.GAMinAFP = 98, s.GAMaxAFP = 126, s.GAMinPAPP = 56, s.GAMaxPAPP = 97, s.GAMinInh = 98, s.GAMaxInh = 160;
    s.GAMinFB1st = 56, s.GAMaxFB1st = 97, s.GAMinFB2nd = 98, s.GAMaxFB2nd = 126;
    struct {
        int marker, first, last;
    } cases[] = {{1, 14, 18}, {4, 8, 13}, {5, 8, 13}, {6, 14, 18}, {7, 14, 22}};
    for (const auto& c : cases) {
        const TWeekRange r = MarkerWeekRange(c.marker, s);
        EXPECT_EQ(r.FirstWeek, c.first) << c.marker;
        EXPECT_EQ(r.LastWeek, c.last) << c.marker;
    }
    // An unknown marker gives a range of no weeks instead of an error.
    EXPECT_EQ(MarkerWeekRange(8, s).weeks(), 0);
}

TEST(CalcWeekPercentiles, EachWeekItsPercentileAndCountAndALevelOfZeroChangesNothing) {
    TMedianData d;
    d.reset({14, 16});
    // Week 14: 1..4; week 15: none; week 16: one value; a point of week 17 is left out.
    const std::vector<double> ga{98, 99, 104, 100, 112, 119};
    // The values of week 14 come unsorted (4, 1, 3, 2), while the percentile needs sorted input.
    // The expected 1.15 and 2.5 only come out if the values are sorted on the way.
    const std::vector<double> v{4, 1, 3, 2, 9.5, 100};
    const TWeekValues weeks = GroupByWeek(ga, v, {14, 16});
    CalcWeekPercentiles(d, weeks, 'L', 5);
    CalcWeekPercentiles(d, weeks, 'M', 50);
    // Level 0 means that this percentile is not wanted, so High keeps the zeros that reset gave
    // it.
    CalcWeekPercentiles(d, weeks, 'H', 0);
    EXPECT_NEAR(d.Low[0], 1.15, 1e-12);
    EXPECT_NEAR(d.Mid[0], 2.5, 1e-12);
    // A week without values has median 0 and count 0. The later steps read a median of 0 as
    // missing, not as a measured value.
    EXPECT_EQ(d.Mid[1], 0);
    EXPECT_EQ(d.Counts[1], 0);
    EXPECT_EQ(d.Low[2], 9.5);
    EXPECT_EQ(d.Mid[2], 9.5);
    EXPECT_EQ((std::vector<int>{4, 0, 1}), d.Counts);
    EXPECT_EQ((std::vector<double>{0, 0, 0}), d.High);
    // A new display starts from nothing.
    d.reset({14, 16});
    EXPECT_EQ((std::vector<double>{0, 0, 0}), d.Mid);
}

// The minimum is inclusive: 150 measurements satisfy a minimum of 150 and 149 do not. One week
// below its minimum fails the whole range, even when the others have enough.
TEST(CheckWeekMinimums, EveryWeekNeedsItsMinimumAndAWeekWithoutOneNeedsNone) {
    TConfig s;
    s.MinRecords[14] = 200;
    s.MinRecords[15] = 150;
    TMedianData d;
    d.reset({14, 15});
    d.Counts = {200, 150};
    EXPECT_TRUE(CheckWeekMinimums(d, s));
    d.Counts = {200, 149};
    EXPECT_FALSE(CheckWeekMinimums(d, s));
    d.reset({23, 24}); // no slot: minimum 0
    EXPECT_TRUE(CheckWeekMinimums(d, s));
    EXPECT_EQ(WeekMinimum(23, s), 0);
}

// Weekly medians on a known curve of each model.
TMedianData onCurve(const QString& code, const TFitResult& f, std::vector<int> counts = {}) {
    TMedianData d;
    d.reset({10, 20});
    for (int w = 10; w <= 20; ++w) {
        const size_t i = d.at(w);
        // A week's median is placed at its middle day, 7 * w + 3, so week 10 stands at day 73. The
        // fits use the same day, and exact points on the curve therefore have to give back the
        // coefficients.
        d.Mid[i] = CurveAt(code, f, 7.0 * w + 3);
        d.Counts[i] = counts.empty() ? 10 : counts[i];
    }
    return d;
}

// The points lie exactly on the curve of one model, and only that model's fit is compared.
TEST(CalcNewRegressions, EachModelRecoversItsCoefficients) {
    struct {
        const char* code;
        TFitResult f;
    } cases[] = {
        {"Exp2", {1.4, 0.02}},
        {"Lin2", {5.0, 0.3}},
        {"Par3", {2.0, 0.1, 0.002}},
        {"Log2", {-3.0, 2.5}},
        {"Rec", {4.0, 150.0}},
    };
    for (const auto& c : cases) {
        const auto fits = CalcNewRegressions(onCurve(c.code, c.f), true);
        ASSERT_TRUE(fits) << c.code;
        const TFitResult& got = (*fits)[static_cast<size_t>(MedianModelIndex(c.code))];
        EXPECT_NEAR(got.A, c.f.A, 1e-6 * std::max(1.0, std::abs(c.f.A))) << c.code;
        // The tolerance is relative for coefficients above 1 and absolute below, so the 150 of the
        // reciprocal curve may be off by 1.5e-4 and the 0.02 of the exponential by 1e-6.
        EXPECT_NEAR(got.B, c.f.B, 1e-6 * std::max(1.0, std::abs(c.f.B))) << c.code;
        EXPECT_NEAR(got.C, c.f.C, 1e-8) << c.code;
        EXPECT_NEAR(std::abs(got.R), 1.0, 1e-9) << c.code;
    }
}

TEST(CalcNewRegressions, WeightingCountsAWeekByItsMeasurementsAndThreeMeasurementsAreTooFew) {
    TMedianData d;
    d.reset({14, 15});
    d.Mid = {10, 12};
    d.Counts = {10, 30};
    const TFitPoints weighted = WeekMedianPoints(d, true);
    // 14 * 7 + 3 = 101 and 15 * 7 + 3 = 108.
    EXPECT_EQ(weighted.X, (std::vector<double>{101, 108}));
    EXPECT_EQ(weighted.W, (std::vector<double>{10, 30}));
    EXPECT_EQ(WeekMedianPoints(d, false).X.size(), 2u);
    // Without weighting the weights stay empty, and each week counts once.
    EXPECT_TRUE(WeekMedianPoints(d, false).W.empty());
    // The two weeks hold 1 + 2 = 3 measurements together, which is too few, so no fits are
    // returned at all.
    d.Counts = {1, 2};
    EXPECT_FALSE(CalcNewRegressions(d, true));
}

TEST(CalcNewRegressions, TheWeightedFitsEqualTheFitsOfEachMedianRepeatedPerMeasurement) {
    // Five weeks of a laboratory's size with uneven counts, a week without a
    // median and one without measurements: each fit as if every week's median
    // stood once per measurement of the week.
    TMedianData d;
    d.reset({14, 20});
    d.Mid = {21.5, 25.8, 29.9, 0, 36.1, 41.7, 44.0};
    d.Counts = {31000, 162000, 251000, 40, 198000, 87000, 0};
    TFitPoints repeated;
    for (int w = d.FirstWeek; w <= d.LastWeek; ++w) {
        const size_t i = d.at(w);
        // Week 17 has 40 measurements but median 0, so it must not pull the curve towards 0. Week
        // 20 has a median but count 0 and adds no copies by itself.
        if (d.Mid[i] == 0)
            continue;
        repeated.X.insert(repeated.X.end(), static_cast<size_t>(d.Counts[i]), 7.0 * w + 3);
        repeated.Y.insert(repeated.Y.end(), static_cast<size_t>(d.Counts[i]), d.Mid[i]);
    }
    const auto fits = CalcNewRegressions(d, true);
    ASSERT_TRUE(fits);
    // The former sums ran over 700,000 terms and rounded on the way: the
    // curves agree to 1e-7 of their values at every week and in R, the
    // coefficients to 1e-6 (the parabola's normal equations hold x⁴ of about
    // 10⁸, so its coefficients answer to the rounding more than its curve).
    for (int m = 0; m < kMedianModels; ++m) {
        const TMedianModel& model = MedianModels()[static_cast<size_t>(m)];
        TFitResult former;
        // These points carry no weights; the repetition alone gives each week its share.
        FitCurve(repeated, model.FitType, former);
        const TFitResult& got = (*fits)[static_cast<size_t>(m)];
        for (const auto& [a, b] : {std::pair{got.A, former.A}, std::pair{got.B, former.B}, std::pair{got.C, former.C}})
            EXPECT_NEAR(a, b, 1e-6 * std::max(1.0, std::abs(b))) << model.Code;
        EXPECT_NEAR(got.R, former.R, 1e-8) << model.Code;
        for (int w = d.FirstWeek; w <= d.LastWeek; ++w) {
            const double now = CurveAt(QLatin1String(model.Code), got, 7.0 * w + 3);
            const double before = CurveAt(QLatin1String(model.Code), former, 7.0 * w + 3);
            EXPECT_NEAR(now, before, 1e-7 * std::max(1.0, std::abs(before))) << model.Code << " week " << w;
        }
        EXPECT_EQ(got.State, former.State) << model.Code;
    }
    // The weighted sums are nearer the truth: the least squares solved in
    // exact fractions of these medians and counts.
    const TFitResult& line = (*fits)[static_cast<size_t>(MedianModelIndex("Lin2"))];
    // The exact solution allows much tighter bounds than the comparison with the repeated points,
    // whose sums carry more rounding.
    EXPECT_NEAR(line.A, -31.21870698144977, 1e-11);
    EXPECT_NEAR(line.B, 0.5282289663329367, 1e-13);
    const TFitResult& parabola = (*fits)[static_cast<size_t>(MedianModelIndex("Par3"))];
    EXPECT_NEAR(parabola.A, -18.171179225012587, 1e-8);
    EXPECT_NEAR(parabola.B, 0.3096212407786425, 1e-10);
    EXPECT_NEAR(parabola.C, 0.0009087753701054081, 1e-12);
    // Day 101 is the middle of week 14: -18.1712 + 0.309621 * 101 + 0.000908775 * 101² is about
    // 22.371.
    EXPECT_NEAR(CurveAt("Par3", parabola, 101), 22.370983644075572, 1e-10);
    EXPECT_EQ(SelectBestFit(*fits), 2) << "the parabola fits these medians best";
}

TEST(SelectBestFit, AbsoluteRForThreeModelsSignedRForTwoAndTiesKeepTheEarlier) {
    // The arguments follow the order of the models: exponential, linear, parabola, logarithmic,
    // reciprocal. SelectBestFit returns an index into the same order.
    auto fits = [](double e, double l, double p, double g, double r) {
        TFiveFits f{};
        f[0].R = e, f[1].R = l, f[2].R = p, f[3].R = g, f[4].R = r;
        return f;
    };
    // The linear fit wins with -0.95 because its absolute value is above 0.93.
    EXPECT_EQ(SelectBestFit(fits(0.9, -0.95, 0.93, 0.5, 0.5)), 1);
    EXPECT_EQ(SelectBestFit(fits(0.9, 0.9, 0.9, 0.9, 0.9)), 0);       // ties keep the exponential
    EXPECT_EQ(SelectBestFit(fits(0.5, 0.6, 0.6, 0.6, -0.99)), 1);     // a negative reciprocal never wins
    EXPECT_EQ(SelectBestFit(fits(0.5, 0.6, 0.7, 0.8, 0.81)), 4);
    // The logarithmic fit has the largest absolute R, but its sign counts, so the parabola wins
    // with 0.7.
    EXPECT_EQ(SelectBestFit(fits(0.5, 0.6, 0.7, -0.99, 0.1)), 2);
}

TEST(SetProposedCurve, TheWeeklyValuesAndMoMsOfTheChosenCurve) {
    TMedianData d;
    d.reset({14, 15});
    // Week 14 has a median and week 15 has none.
    d.Mid = {2, 0};
    SetProposedCurve(d, "Lin2", {1, 0.01}, true);
    EXPECT_EQ(d.Function, "Lin2");
    // Without a language the names carry the "##" of a missing text.
    EXPECT_TRUE(d.FunctionFull.endsWith("Linear: y=a+bx")) << d.FunctionFull.toStdString();
    EXPECT_NEAR(d.Regression[0], 1 + 0.01 * 101, 1e-12);
    // The MoM here is the curve's value over the week's median, 2.01 / 2 = 1.005. For a median of
    // 0 it stays 0 instead of dividing by zero.
    EXPECT_NEAR(d.MoM[0], (1 + 0.01 * 101) / 2, 1e-12);
    EXPECT_EQ(d.MoM[1], 0);
    EXPECT_TRUE(FitCaption("Log2").endsWith("Logarithmic: y=ln(a+bx)"));
    // An unknown code gives an empty caption and no error.
    EXPECT_EQ(FitCaption("Exp3"), "");
}

// A curve is put in force only when it gives a median above 0 on every day
// its list is used: else the examinations of those days would get no median,
// no MoM and no risk.
TEST(CurveDefect, EveryDayOfTheListNeedsAMedianAboveZero) {
    const TDayRange afp{98, 126};
    const struct {
        const char* what;
        const char* code;
        TFitResult fit;
        TDayRange days;
        int failingDay; // 0: no defect
    } cases[] = {
        {"the shipped exponential curve", "Exp2", {1.36221, 0.0203933}, afp, 0},
        {"all coefficients 0", "Exp2", {0, 0}, afp, 98},
        {"all 0 but c", "Par3", {0, 0, 5}, afp, 98},
        {"a line that reaches 0 inside", "Lin2", {1, -0.01}, afp, 100},
        {"the same line before it falls", "Lin2", {1, -0.01}, TDayRange{56, 99}, 0},
        {"a line above 0 up to the last day", "Lin2", {1.27, -0.01}, afp, 0},
        {"a parabola that dips below 0", "Par3", {126.4725, -2.25, 0.01}, afp, 110},
        {"a reciprocal curve falling to 0", "Rec", {-1, 120}, afp, 120},
        {"a logarithm of a negative value", "Log2", {-10, 2}, afp, 98},
        {"an exponential too large for a number", "Exp2", {1000, 1}, afp, 98},
    };
    for (const auto& c : cases) {
        // The first failing day is the one named. The blank after the number in the expected text
        // ends it, so a longer number that begins with the same digits does not match.
        const QString defect = CurveDefect(QLatin1String(c.code), c.fit, c.days);
        if (c.failingDay == 0)
            EXPECT_TRUE(defect.isEmpty()) << c.what << ": " << defect.toStdString();
        else
            EXPECT_TRUE(defect.contains(QStringLiteral("no median on day %1 ").arg(c.failingDay)))
                << c.what << ": " << defect.toStdString();
    }
    // What no curve is comes first: no type, a fit the points did not determine.
    EXPECT_TRUE(CurveDefect("", {1, 0.01}, afp).contains("No regression type"));
    // The coefficients would give a median above 0 on every day of the list; the state alone makes
    // the curve unusable.
    TFitResult singular{1, 0.01};
    singular.State = TFitState::Singular;
    EXPECT_TRUE(CurveDefect("Lin2", singular, afp).contains("do not determine"));
}

} // namespace
} // namespace ossira5
