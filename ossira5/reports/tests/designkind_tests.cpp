// The design kind of an examination from its risk method, the cut-off
// statements, and the risk chart's series.
#include "reports/designkind.h"
#include "reports/reportlabels.h"
#include "reports/riskchart.h"

#include "calc/maternalagerisk.h"
#include "core/settings.h"

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

// MarkersOfMethod splits the method text into markers and DesignKindOf picks the kind from the
// combination, so a row fails if either step changes. HCG and free beta-hCG stand in for each
// other beside AFP: "AFP - HCG" with 0 and "AFP - FB" with 2 both give DesignTriple. NT selects
// the NT variant of a kind, but "AFP - NT" stays DesignNTD.
TEST(DesignKindTest, TheMethodsAnalytesChooseTheKind) {
    const struct {
        const char* method;
        // Matters for the rows with FB, where 1 and 2 are valid trimesters; the rows without FB
        // pass 0.
        int fbTrimester;
        const char* kind;
    } cases[] = {
        {"AFP - HCG - UE3 - Inh", 0, "DesignQuadruple"}, // the calculation spells uE3 "UE3"
        {"AFP - HCG - uE3 - Inh - NT", 0, "DesignQuadrupleNT"},
        {"AFP - HCG", 0, "DesignTriple"},
        {"AFP - FB", 2, "DesignTriple"},
        {"AFP - HCG - uE3", 0, "DesignTriple"},
        {"AFP - FB - uE3", 2, "DesignTriple"},
        {"AFP - FB - uE3 - Inh", 2, "NotFound"}, // no row allows inhibin without HCG
        {"AFP - HCG - uE3 - NT", 0, "DesignTripleNT"},
        {"AFP - HCG - NT", 0, "DesignTripleNT"},
        {"AFP - FB - NT", 2, "DesignTripleNT"},
        {"AFP - FB - uE3 - NT", 2, "DesignTripleNT"},
        {"FB - PAPP", 1, "DesignDouble"},
        {"FB - PAPP - NT", 1, "DesignDoubleNT"},
        {"FB - PAPP - Inh", 1, "NotFound"},
        {"FB - PAPP", 0, "NotFound"}, // no trimester: no free beta-hCG
        {"AFP", 0, "DesignNTD"},
        {"AFP - NT", 0, "DesignNTD"},
        {"", 0, "NotFound"},
        {"afp - hcg", 0, "NotFound"}, // the tokens are case-sensitive
    };
    // The rows share one expectation, so the trace puts the method text into a failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(DesignKindOf(MarkersOfMethod(QLatin1String(c.method), c.fbTrimester)), QLatin1String(c.kind));
    }
}

// A risk is held as the N of 1:N, so a smaller number is the higher risk; a MoM runs the other
// way.
TEST(CutOffTextTest, RisksAndMoMsAgainstTheirCutOffs) {
    // Text ids without a language give the English text after the "##" marker.
    const QString above = QStringLiteral("##above cut-off"), below = QStringLiteral("##below CutOff");
    // One rule for all: at the cut-off is above it (screen positive).
    const struct {
        const char* what;
        // The three risk functions share the signature (risk, cut-off), which lets one loop test
        // them through a pointer.
        QString (*text)(int, int);
        int cutOff;
    } risks[] = {{"trisomy 21", Tri21CutOffText, 250}, {"trisomy 18", Tri18CutOffText, 100}, {"NT", NuchalCutOffText, 250}};
    for (const auto& r : risks) {
        SCOPED_TRACE(r.what);
        // With a cut-off of 250 this is 249, a risk of 1:249 and therefore above; 251 is below.
        EXPECT_EQ(r.text(r.cutOff - 1, r.cutOff), above);
        EXPECT_EQ(r.text(r.cutOff, r.cutOff), above);
        EXPECT_EQ(r.text(r.cutOff + 1, r.cutOff), below);
        // A risk of 0 stands for no result and gives an empty text, although 0 is numerically
        // under the cut-off.
        EXPECT_EQ(r.text(0, r.cutOff), QString());
    }
    // For MoMs the larger value is the positive one: 2.51 and 2.5 are above a cut-off of 2.5, 2.49
    // is below, and 0 again gives no text.
    EXPECT_EQ(NTDCutOffText(2.51, 2.5), above);
    EXPECT_EQ(NTDCutOffText(2.5, 2.5), above);
    EXPECT_EQ(NTDCutOffText(2.49, 2.5), below);
    EXPECT_EQ(NTDCutOffText(0, 2.5), QString());
}

// The chart takes its age range from the global Settings, so the fixture fixes the range and puts
// the old settings back afterwards; otherwise later tests in the same process would run with these
// ages.
class RiskChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = Settings;
        Settings.MinAgeWarning = 17;
        Settings.MaxAgeWarning = 50;
    }
    void TearDown() override { Settings = saved; }
    TConfig saved;
    platform::report::Chart chart;
};

TEST_F(RiskChartTest, TheBarIsCappedAtOneIn1800AndMissingWithoutRiskOrAge) {
    TRiskChartInput in;
    in.patientAge = 25;
    in.risk = 5000;
    FillRiskChart(chart, in);
    // The tests address the series by position (2 area, 3 bar, 4 curve, 5 cut-off mark), so the
    // count is checked before an index is used.
    ASSERT_EQ(chart.series.size(), 9u);
    const auto& bar = chart.series[3];
    ASSERT_EQ(bar.points.size(), 2u);
    EXPECT_DOUBLE_EQ(bar.points[1].y, 1.0 / 1800);
    EXPECT_TRUE(bar.points[1].label.endsWith(" = 1: 1800"));
    EXPECT_TRUE(bar.flatCaps);
    // Either value missing is enough: age 25 with risk 0, then age 0 with risk 300. The chart is
    // reused, so the bar of the earlier call must be gone too.
    for (const auto& [age, risk] : {std::pair{25.0, 0}, std::pair{0.0, 300}}) {
        in.patientAge = age;
        in.risk = risk;
        FillRiskChart(chart, in);
        EXPECT_TRUE(chart.series[3].points.empty());
    }
}

TEST_F(RiskChartTest, TheAreaIsCappedAtTheCutOffAndTheCurveIsNot) {
    TRiskChartInput in;
    FillRiskChart(chart, in);
    const auto& area = chart.series[2].points;
    const auto& curve = chart.series[4].points;
    // One point for each year from 17 to 50: 50 - 17 + 1 = 34.
    ASSERT_EQ(area.size(), 34u);
    ASSERT_EQ(curve.size(), 34u);
    for (size_t i = 0; i < area.size(); ++i) {
        const double n = AgeRiskT21AtTerm(17 + static_cast<int>(i));
        EXPECT_DOUBLE_EQ(curve[i].y, 1.0 / n);
        // For an age risk of 1:100 the curve stands at 0.01 while the area stops at 1/250 = 0.004;
        // for 1:1000 both stand at 0.001.
        EXPECT_DOUBLE_EQ(area[i].y, n < 250 ? 1.0 / 250 : 1.0 / n);
    }
    EXPECT_TRUE(chart.left.logarithmic);
    EXPECT_NEAR(chart.left.minimum, 0.000316, 1e-6);
    EXPECT_DOUBLE_EQ(chart.left.maximum, 0.1);
    EXPECT_EQ(chart.bottom.increment, 2);
}

TEST_F(RiskChartTest, TheCutOffMarkStaysClearOfThePatientsBar) {
    // At 43 the mark goes to 39 and at 40.2 to 36, a whole year to the left of the bar; at 30 the
    // bar is far enough away for the mark to stand at 45.
    for (const auto& [age, markAge] : {std::pair{43.0, 39.0}, std::pair{30.0, 45.0}, std::pair{40.2, 36.0}}) {
        TRiskChartInput in;
        in.patientAge = age;
        in.risk = 100;
        FillRiskChart(chart, in);
        // Without this flag a chart with no mark at all would pass, because the position is
        // compared just for a point with that label.
        bool found = false;
        for (const auto& p : chart.series[5].points)
            if (p.label == QLatin1String("##Cut Off")) {
                found = true;
                EXPECT_EQ(p.x, markAge) << age;
            }
        EXPECT_TRUE(found);
    }
    // 84 days leave 280 - 84 = 196 days to term, taken as a fraction of a year. For 250 days the
    // 30 left would give about 0.08, but the result is 0.5.
    EXPECT_DOUBLE_EQ(SamplingYearFraction(84), 196 / 365.25);
    EXPECT_DOUBLE_EQ(SamplingYearFraction(250), 0.5);
}

} // namespace
} // namespace ossira5
