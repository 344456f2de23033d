// MoMs from value and median, and the ratio index of the corrected MoMs.
#include "calc/moms.h"

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

struct DirectCase {
    double mom, value;
    bool direct;
};

TEST(IsMoMEnteredDirectlyTest, NeedsNoValueAndAMoMBeyondTheTolerance) {
    for (const DirectCase& c : {DirectCase{1.2, 0, true}, DirectCase{1.2, 0.99e-10, true},
                                DirectCase{1.2, -0.99e-10, true}, DirectCase{1.2, 1e-10, false},
                                DirectCase{1.01e-10, 0, true}, DirectCase{1e-10, 0, false},
                                DirectCase{-1.5, 0, true}, DirectCase{0, 0, false}, DirectCase{1.2, 35, false}})
        EXPECT_EQ(IsMoMEnteredDirectly(c.mom, 10.0, c.value), c.direct) << c.mom << " " << c.value;
}

struct MoMCase {
    double value, median, mom;
    std::optional<double> expected;
};

TEST(MoMFromValueTest, DividesOrKeepsATypedMoMOrClears) {
    for (const MoMCase& c : {
             MoMCase{35, 10, 0, 3.5},          // calculated
             MoMCase{35, 10, 9.9, 3.5},         // a stale MoM is replaced
             MoMCase{0, 10, 1.2, 1.2},          // typed without value: stays
             MoMCase{0, 0, 1.2, 1.2},           // ... even without a median
             MoMCase{35, 0, 0, std::nullopt},   // no median
             MoMCase{35, 0, 3.5, std::nullopt}, // no median, the old MoM is cleared
             MoMCase{0, 10, 0, std::nullopt},   // nothing measured
             MoMCase{0, 10, 1e-10, std::nullopt},
             MoMCase{1e-10, 10, 0, 1e-11},      // a value of 1e-10 is a value
             MoMCase{-35, 10, 0, -3.5},
         }) {
        const auto got = MoMFromValue(c.value, c.median, c.mom);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value << "/" << c.median << " mom " << c.mom;
        if (c.expected) {
            EXPECT_DOUBLE_EQ(*got, *c.expected);
        }
    }
}

TEST(SquaredRatioTest, IsHcgSquaredOverAfpSquaredTimesUe3) {
    EXPECT_DOUBLE_EQ(*SquaredRatio(1, 2, 0.5), 8.0);
    EXPECT_DOUBLE_EQ(*SquaredRatio(0.5, 1, 2), 2.0);
    EXPECT_DOUBLE_EQ(*SquaredRatio(-1, 2, 1), 4.0);
    EXPECT_FALSE(SquaredRatio(0, 2, 1));
    EXPECT_FALSE(SquaredRatio(1, 2, 0));
    EXPECT_DOUBLE_EQ(*SquaredRatio(1, 0, 1), 0.0); // a computed 0
}

} // namespace
} // namespace ossira5
