// The chain lists, the median of an ordered list and the rates.
#include "statistics/chainlists.h"
#include "statistics/evaluation.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace ossira5 {
namespace {

TEST(ChainArr, CountInTheHeadAndReuseAfterClear) {
    PelmShared::TChainArr ids;
    Chain::TChainArr values;
    // Index -1 addresses the head, which holds the number of elements, 0 for an empty list.
    EXPECT_EQ(ids.Get(-1), 0);
    EXPECT_EQ(values.Count(), 0);
    EXPECT_FALSE(values.Exists(0));
    for (int v : {7, 3, 9}) {
        ids.Add(v);
        values.Add(v + 0.5);
    }
    // After 7, 3, 9 the element at index 1 and the count in the head are both 3; the values list
    // tells them apart, with 3.5 at index 1.
    EXPECT_EQ(ids.Get(1), 3);
    EXPECT_EQ(ids.Get(-1), 3);
    EXPECT_EQ(values.Get(-1), 3.0);
    EXPECT_EQ(values.Get(2), 9.5);
    EXPECT_TRUE(ids.Exists(2));
    // Three elements take the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(ids.Exists(3));
    EXPECT_EQ(ids.NodeAt(3), nullptr);
    ids.Clear();
    values.Clear();
    EXPECT_EQ(ids.Get(-1), 0);
    // Adding after Clear starts at index 0 again.
    ids.Add(11);
    values.Add(1.25);
    EXPECT_EQ(ids.Get(0), 11);
    EXPECT_EQ(values.Get(0), 1.25);
    EXPECT_EQ(values.Count(), 1);
}

TEST(MedianOfList, OddAndEvenCounts) {
    struct Case {
        std::initializer_list<double> ascending;
        double median;
    };
    // An even count takes the mean of the middle two: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    for (const Case& c : {Case{{1}, 1}, Case{{1, 2, 3, 4}, 2.5}, Case{{1, 2, 3}, 2}}) {
        Chain::TChainArr list;
        for (double v : c.ascending)
            list.Add(v);
        EXPECT_EQ(MedianOfList(list), c.median);
    }
}

TEST(RatePercent, PercentWithTwoDecimals) {
    EXPECT_EQ(RatePercent(1, 3), 33.33);
    EXPECT_EQ(RatePercent(2, 3), 66.67);
    EXPECT_EQ(RatePercent(0, 5), 0);
    EXPECT_EQ(RatePercent(1, 8), 12.5);
    EXPECT_EQ(RatePercent(1, 80000), 0);     // 0.00125 % rounds to 0.00
    // A total of 0 gives the rate 0 instead of a division by zero.
    EXPECT_EQ(RatePercent(3, 0), 0);
}

} // namespace
} // namespace ossira5
