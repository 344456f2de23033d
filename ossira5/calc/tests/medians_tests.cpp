// Medians at a gestational age and the median columns of a marker row.
#include "calcsettings.h"

#include "calc/medians.h"

#include <gtest/gtest.h>

#include <map>

namespace ossira5 {
namespace {

using test::CalcSettings;

// Lists 1 and 2 hold a "Lin2" curve per analyte: median = offset + list·GA,
// so every member and list can be told apart.
double offsetOf(const QString& analyte) {
    // The offsets lie 1000 apart and list·GA stays at or below 322 in these tests, so values of
    // two analytes cannot meet. AFP at 110 days gives 1110 from list 1 and 1220 from list 2.
    static const std::map<QString, double> offsets{{"AFP", 1000}, {"HCG", 2000}, {"UE3", 3000}, {"FB1", 4000},
                                                    {"FB2", 5000}, {"PAPP", 6000}, {"INH", 7000}};
    // Upper-casing lets "uE3" and "Inh" find their keys. An analyte outside the map makes at()
    // throw, so a wrong name fails the test instead of passing as a missing median.
    return offsets.at(analyte.toUpper());
}
double expected(const char* analyte, int list, int ga) { return offsetOf(QLatin1String(analyte)) + list * ga; }

// Stands in for the median table. The list number doubles as the slope B, which is never 0 here,
// so a curve from this lookup is not taken for an empty row.
std::optional<TMedianCurve> twoLists(qint32 list, const QString& analyte) {
    if (list != 1 && list != 2)
        return std::nullopt;
    return TMedianCurve{QStringLiteral("Lin2"), offsetOf(analyte), static_cast<double>(list)};
}

TEST(MediansAtGATest, EachMarkerHasAMedianExactlyInsideItsWindow) {
    const TConfig s = CalcSettings();
    struct Case {
        int ga;
        bool second, inh, first; // AFP/HCG/uE3/FB 2nd; Inh; FB 1st/PAPP
    };
    // The ages sit on both sides of each limit: first trimester 56 to 97 days, second 98 to 126,
    // inhibin 98 to 160, limits included. At 127 inhibin is the only one left.
    for (const Case& c : {Case{55, false, false, false}, Case{56, false, false, true}, Case{97, false, false, true},
                          Case{98, true, true, false}, Case{126, true, true, false}, Case{127, false, true, false},
                          Case{160, false, true, false}, Case{161, false, false, false}}) {
        const TMedianSet m = MediansAtGA(c.ga, s, twoLists);
        SCOPED_TRACE(c.ga);
        // Exact comparison works because the figures are small whole numbers, which a double holds
        // without rounding.
        EXPECT_EQ(m.AFP, c.second ? std::optional(expected("AFP", 1, c.ga)) : std::nullopt);
        EXPECT_EQ(m.HCG, c.second ? std::optional(expected("HCG", 1, c.ga)) : std::nullopt);
        EXPECT_EQ(m.uE3, c.second ? std::optional(expected("uE3", 1, c.ga)) : std::nullopt);
        EXPECT_EQ(m.FB2nd, c.second ? std::optional(expected("FB2", 1, c.ga)) : std::nullopt);
        EXPECT_EQ(m.Inh, c.inh ? std::optional(expected("Inh", 1, c.ga)) : std::nullopt);
        EXPECT_EQ(m.FB1st, c.first ? std::optional(expected("FB1", 1, c.ga)) : std::nullopt);
        EXPECT_EQ(m.PAPP, c.first ? std::optional(expected("PAPP", 1, c.ga)) : std::nullopt);
    }
}

TEST(MediansAtGATest, SwitchedOffUnsetOrMissingListsGiveNoMedian) {
    TConfig s = CalcSettings();
    s.Trim2AFP = false;       // switched off
    // Three different causes, a switch, an unset list and an unknown list, must end in the same
    // empty result.
    s.MedianListHCG = -1;     // no list in force
    s.MedianListuE3 = 7;      // a list the table lacks
    s.MedianListInh = 2;      // another list than the others
    const TMedianSet m = MediansAtGA(110, s, twoLists);
    EXPECT_FALSE(m.AFP);
    EXPECT_FALSE(m.HCG);
    EXPECT_FALSE(m.uE3);
    // Comparing an optional with a plain number also proves that it is filled. Inhibin reads 7220
    // from list 2 while free beta reads 5110 from list 1, so one analyte's setting does not affect
    // another.
    EXPECT_EQ(m.Inh, expected("Inh", 2, 110));
    EXPECT_EQ(m.FB2nd, expected("FB2", 1, 110));
}

TEST(MediansAtGATest, ACurveWithoutValueGivesNoMedian) {
    const TConfig s = CalcSettings();
    const TMedianSet m = MediansAtGA(110, s, [](qint32, const QString& analyte) -> std::optional<TMedianCurve> {
        if (analyte == QLatin1String("AFP"))
            return TMedianCurve{QStringLiteral("lin2"), 1, 2}; // codes are case-sensitive
        // Without the rule for empty rows this curve would give exp(0) = 1, a plausible but false
        // median.
        return TMedianCurve{QStringLiteral("Exp2"), 0, 0};      // an empty row
    });
    EXPECT_FALSE(m.AFP);
    EXPECT_FALSE(m.HCG);
}

TEST(MedianOfTest, FollowsTheAnalyteIndexOfTheParameterArray) {
    // The set is filled in member order, but the index order puts uE3 third. Index 2 must
    // therefore give 6, and the free beta and PAPP values move up by one.
    const TMedianSet m{1, 2, 3, 4, 5, 6, 7}; // AFP, HCG, FB 1st, FB 2nd, PAPP, uE3, Inh
    const double byIndex[] = {1, 2, 6, 3, 4, 5, 7};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(MedianOf(m, i), byIndex[i]) << i;
    // An index outside 0 to 6 gives an empty result rather than a neighbouring member.
    EXPECT_FALSE(MedianOf(m, 7));
    EXPECT_FALSE(MedianOf(m, -1));
}

// Trimester 0 stands for no trimester: too early, no age, or the trimester switched off.
struct TrimesterCase {
    int ga;
    bool trim1, trim2;
    qint32 trimester;
};

class FBTrimesterTest : public ::testing::TestWithParam<TrimesterCase> {};

TEST_P(FBTrimesterTest, FollowsTheSampleAgeAndTheSwitchedOnTrimesters) {
    const auto& c = GetParam();
    TConfig s = CalcSettings();
    s.Trim1FB = c.trim1;
    s.Trim2FB = c.trim2;
    EXPECT_EQ(FBTrimesterOf(c.ga, s), c.trimester) << c.ga;
}

// Trimester 2 has no upper age limit here, so 200 days still counts although the free beta median
// ends at 126. A switched-off trimester does not fall back to the other: 97 days without the first
// gives 0, not 2.
INSTANTIATE_TEST_SUITE_P(Ages, FBTrimesterTest,
                         ::testing::Values(TrimesterCase{0, true, true, 0}, TrimesterCase{-3, true, true, 0},
                                           TrimesterCase{55, true, true, 0}, TrimesterCase{56, true, true, 1},
                                           TrimesterCase{97, true, true, 1}, TrimesterCase{98, true, true, 2},
                                           TrimesterCase{200, true, true, 2}, TrimesterCase{97, false, true, 0},
                                           TrimesterCase{110, true, false, 0}));

class UpdateMedianColumnsTest : public ::testing::Test {
protected:
    TConfig s = CalcSettings();
    // Reads the settings at the moment of the call, so a test must change s before it calls this.
    TMedianSet at(int ga) { return MediansAtGA(ga, s, twoLists); }
};

TEST_F(UpdateMedianColumnsTest, ANewRowGetsTheActiveListsAndTheirMedians) {
    // The PAPP and first-trimester free beta lists stay at 1. A free beta list of 2 in the row can
    // then only come from the second-trimester setting.
    s.MedianListAFP = s.MedianListHCG = s.MedianListInh = s.MedianListFB2nd = s.MedianListuE3 = 2;
    TMarkerMedianColumns row;
    row.AFPMedianList = 0;  // 0 and -1 count as empty
    row.HCGMedianList = -1;
    UpdateMedianColumns(row, 110, at(110), s);
    EXPECT_EQ(row.AFPMedianList, 2);
    EXPECT_EQ(row.HCGMedianList, 2);
    EXPECT_EQ(row.InhMedianList, 2);
    EXPECT_EQ(row.FBMedianList, 2); // FB 2nd list
    EXPECT_EQ(row.UE3MedianList, 2);
    EXPECT_EQ(row.PAPPAMedianList, 1);
    EXPECT_EQ(row.FBTrimester, 2);
    EXPECT_EQ(row.AFPMedian, expected("AFP", 2, 110));
    EXPECT_EQ(row.HCGMedian, expected("HCG", 2, 110));
    EXPECT_EQ(row.InhMedian, expected("Inh", 2, 110));
    EXPECT_EQ(row.FBMedian, expected("FB2", 2, 110));
    EXPECT_EQ(row.UE3Median, expected("uE3", 2, 110));
    EXPECT_FALSE(row.PAPPMedian); // outside its window
}

TEST_F(UpdateMedianColumnsTest, AnOlderListKeepsItsStoredMedianUnlessEmpty) {
    s.MedianListAFP = 2;
    TMarkerMedianColumns row;
    // The row names list 1 while list 2 is active, so its stored median counts as a result of the
    // older list and must survive an update.
    row.AFPMedianList = 1;
    row.AFPMedian = 12.5;
    UpdateMedianColumns(row, 110, at(110), s);
    EXPECT_EQ(row.AFPMedianList, 1);
    EXPECT_EQ(row.AFPMedian, 12.5);

    // A stored 0 is treated like null. The gap is filled from the active list, giving 1220, while
    // the list column still says 1.
    for (std::optional<double> empty : {std::optional<double>(), std::optional<double>(0.0)}) {
        row.AFPMedian = empty;
        UpdateMedianColumns(row, 110, at(110), s);
        EXPECT_EQ(row.AFPMedianList, 1); // the list column stays
        EXPECT_EQ(row.AFPMedian, expected("AFP", 2, 110));
    }
}

TEST_F(UpdateMedianColumnsTest, TheActiveListIsRecomputedAndCleared) {
    TMarkerMedianColumns row;
    // Here the row's list is the active one, so the stored medians are not protected and are
    // replaced even when the new result is empty.
    row.AFPMedianList = 1;
    row.AFPMedian = 12.5;
    row.FBMedianList = 1;
    row.FBMedian = 3.0;
    UpdateMedianColumns(row, 130, at(130), s); // AFP and FB 2nd have no median at 130
    EXPECT_FALSE(row.AFPMedian);
    EXPECT_FALSE(row.FBMedian);
    // Inhibin is still inside its window at 130 days, so the same call that clears two medians
    // fills this one with 7130.
    EXPECT_EQ(row.InhMedian, expected("Inh", 1, 130));
}

TEST_F(UpdateMedianColumnsTest, MediansBelowTheToleranceAreStoredAsNull) {
    // The limit applies to the magnitude and includes the limit itself: 1e-10 and -1e-10 are
    // stored, 0.99e-10 of either sign becomes null.
    for (double A : {1e-10, -1e-10, 0.99e-10, -0.99e-10}) {
        // The curve gives A + 0·GA = A; B must not be 0 for the row to count.
        auto tiny = [A](qint32, const QString&) { return std::optional(TMedianCurve{"Lin2", A, 1e-300}); };
        TMarkerMedianColumns row;
        UpdateMedianColumns(row, 110, MediansAtGA(110, s, tiny), s);
        // The slope term, about 1e-298, is lost when added to A, so the stored median equals A
        // exactly.
        if (std::fabs(A) >= 1e-10)
            EXPECT_EQ(row.AFPMedian, A);
        else
            EXPECT_FALSE(row.AFPMedian) << A;
    }
}

TEST_F(UpdateMedianColumnsTest, WithoutTrimesterTheFreeBetaMedianIsCleared) {
    // Age 0 means no age and 40 days lies before the first window. Both give trimester 0, which
    // overwrites the stored 1.
    for (int ga : {0, 40}) {
        TMarkerMedianColumns row;
        row.FBTrimester = 1;
        row.FBMedianList = 1;
        row.FBMedian = 5.0;
        UpdateMedianColumns(row, ga, at(ga), s);
        EXPECT_EQ(row.FBTrimester, 0) << ga;
        EXPECT_FALSE(row.FBMedian) << ga;
        EXPECT_EQ(row.FBMedianList, 1) << ga; // unchanged
    }
}

TEST_F(UpdateMedianColumnsTest, TheFreeBetaListFollowsTheTrimester) {
    s.MedianListFB1st = 3;
    s.MedianListFB2nd = 2;
    TMarkerMedianColumns first;
    // PAPP still asks for list 1 and free beta for list 3, so the lookup must serve both. It maps
    // 3 to 1, which makes the expected free beta median 4080 while the row records list 3.
    UpdateMedianColumns(first, 80, MediansAtGA(80, s, [](qint32 list, const QString& a) {
        return twoLists(list == 3 ? 1 : list, a); // list 3 holds the curves of list 1
    }), s);
    EXPECT_EQ(first.FBTrimester, 1);
    EXPECT_EQ(first.FBMedianList, 3);
    EXPECT_EQ(first.FBMedian, expected("FB1", 1, 80));
    EXPECT_EQ(first.PAPPMedian, expected("PAPP", 1, 80));

    TMarkerMedianColumns second;
    // The plain lookup has no list 3, but that does not matter at 100 days: the first-trimester
    // window is closed and free beta takes list 2, giving 5200.
    UpdateMedianColumns(second, 100, at(100), s);
    EXPECT_EQ(second.FBTrimester, 2);
    EXPECT_EQ(second.FBMedianList, 2);
    EXPECT_EQ(second.FBMedian, expected("FB2", 2, 100));
}

} // namespace
} // namespace ossira5
