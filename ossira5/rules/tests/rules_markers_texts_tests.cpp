// The pure parts of the marker, scan and risk rules: the protocol's test
// column for a marker set, the risk texts and the French statement classes.
#include "rules/rules_markers.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace ossira5 {
namespace {

// Checks the pure rule functions against tables of input and expected result, with no database or
// data module. A brace list of markers goes through this helper into the set that
// ProtocolTestColumn takes, while the risk and MoM tables pass plain numbers. The loops use EXPECT
// and stream the input, so one wrong row is reported with its values and the remaining rows still
// run.
TMarkerSet setOf(std::initializer_list<TMarker> ms) {
    TMarkerSet s;
    for (TMarker m : ms)
        s.include(m);
    return s;
}

TEST(RiskText, ShowsTheLimitsBeyondThemAndTheRiskBetween) {
    // Both limits belong to the outer texts: 50 already gives ">1:50" and 10000 gives "<1:10000",
    // while 51 and 9999 are shown exactly. The exact texts start with a space where the others
    // have their sign. Zero and negative numbers give an empty text.
    const struct {
        qint64 n;
        const char* text;
    } cases[] = {{0, ""},           {-5, ""},          {30, ">1:50"},        {50, ">1:50"},
                 {51, " 1:51"},     {9999, " 1:9999"}, {10000, "<1:10000"}, {2147483647, "<1:10000"}};
    for (const auto& c : cases)
        EXPECT_EQ(RiskText(10000, 50, c.n), QLatin1String(c.text)) << c.n;
}

TEST(ProtocolTestColumn, TheFirstLineWhoseMarkersTheSetHoldsWins) {
    using enum TMarker;
    const struct {
        std::initializer_list<TMarker> markers;
        bool t21;
        const char* column;
    } cases[] = {
        {{AFP, HCG, uE3, Inh, NT}, true, "QuadTestIDT21"},
        {{AFP, HCG, uE3, NT}, true, "CombTest2ndIDT21"},
        {{AFP, HCG, uE3}, true, "TripleTestIDT21"},
        {{AFP, HCG, Inh}, true, "DoubleTest12ndIDT21"},
        {{AFP, uE3, FB2nd}, true, "SingleTestIDT21"},
        {{FB1st, PAPP, NT}, true, "CombTest1stIDT21"},
        {{FB1st, PAPP}, true, "DoubleTest1stIDT21"},
        {{PAPP, NT}, true, ""},
        {{}, true, ""},
        {{AFP, HCG, uE3, Inh, NT}, false, "CombTest2ndIDT18"},
        {{AFP, HCG, uE3, Inh}, false, "TripleTestIDT18"},
        {{AFP, HCG}, false, "DoubleTest12ndIDT18"},
        {{HCG, Inh}, false, "SingleTestIDT18"},
        {{AFP, uE3}, false, ""}, // no T18 test of AFP without hCG
        {{FB1st, PAPP, NT}, false, "CombTestI1stIDT18"},
        {{FB1st, PAPP}, false, "DoubleTest1stIDT18"},
        {{FB2nd, PAPP}, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProtocolTestColumn(setOf(c.markers), c.t21), QLatin1String(c.column))
            << setOf(c.markers).value() << (c.t21 ? " T21" : " T18");
}

TEST(MarkerFlag, ClassesAndStatementNumbersOfTheAfpHcgPair) {
    // Cut-offs 0.4 .. 2.5 (the defaults); both ends are normal, 0 is missing.
    const struct {
        double afp, hcg;
        int number;
    } cases[] = {
        {0.3, 0.3, 16}, {1.0, 0.3, 17}, {2.6, 0.3, 18}, {0.3, 1.0, 19}, {0.4, 2.5, 20}, {2.6, 1.0, 21},
        {0.3, 3.0, 22}, {1.0, 3.0, 23}, {3.0, 3.0, 24}, {0.0, 3.0, 0},  {1.0, 0.0, 0},  {-0.1, 1.0, 19},
    };
    // The numbers run from 16, one up for each AFP class and three up for each hCG class: AFP 2.6
    // (high) with hCG 1.0 (normal) is 16 + 2 + 3 = 21. A missing value on either side gives 0, but
    // a negative one such as -0.1 counts as low.
    for (const auto& c : cases)
        EXPECT_EQ(MarkerFlagNumber(ClassifyMoM(c.afp, 0.4, 2.5), ClassifyMoM(c.hcg, 0.4, 2.5)), c.number)
            << c.afp << " / " << c.hcg;
}

} // namespace
} // namespace ossira5
