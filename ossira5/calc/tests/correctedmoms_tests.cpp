// The corrections of a MoM for the mother's weight, ethnic group, smoking,
// twins, IVF, diabetes and previous affected pregnancies.
#include "calcsettings.h"

#include "calc/correctedmoms.h"

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

using test::CalcSettings;

// Factors of AFP chosen so that every correction is told apart by its value.
TParams afpParams() {
    // Zero-initialised, so a kind that gets no K1 below stays 0, which CorrectedMoM leaves out
    // instead of dividing by it.
    TParams p{};
    auto& afp = p[analyte::AFP];
    afp[kind::Smoking].K1 = 1.25;          // factor 0.8
    afp[kind::Twins].K1 = 2.0;             // 0.5
    afp[kind::Diabetes].K1 = 0.8;          // 1.25
    afp[kind::IVF].K1 = 0.5;               // 2
    afp[kind::PrevT21Factor].K1 = 4.0;     // 0.25
    afp[kind::PrevT18Factor].K1 = 0.125;   // 8
    // K1 is a divisor here too. The weighted and unweighted pairs differ, so a result shows which
    // pair was taken: group 2 is divided by 1.6 along with a weight correction and by 1.25 without
    // one.
    afp[kind::Ethnic2Weighted].K1 = 1.6;
    afp[kind::Ethnic3Weighted].K1 = 0.625;
    afp[kind::Ethnic2Unweighted].K1 = 1.25;
    afp[kind::Ethnic3Unweighted].K1 = 0.8;
    return p;
}

struct Case {
    const char* what;
    TCorrectionFlags flags;
    // In kg. The rows with 0 expect no weight factor, even where the code is "Rec".
    double weight;
    const char* code; // the weight regression: expected MoM = 0.5 + 50 / kg for "Rec"
    // With default group 2 or 3 the MoM is also multiplied by that group's K1: group 1 under
    // default group 3 gives 2.0 · 0.8 = 1.6. The rows with 1, 4 or 5 expect no such factor.
    qint32 defaultRace;
    double expected; // for a MoM of 2
};

// The pointer to member lets a table row name the one flag it switches on; the others keep their
// initial values.
TCorrectionFlags with(bool TCorrectionFlags::*flag) {
    TCorrectionFlags f;
    f.*flag = true;
    return f;
}

// The plain TESTs below share this name but not the fixture: they derive from ::testing::Test,
// while the instantiated rows run under the prefix "Corrections/".
class CorrectedMoMTest : public ::testing::TestWithParam<Case> {};

TEST_P(CorrectedMoMTest, AppliesExactlyTheCorrectionsThatHold) {
    const Case& c = GetParam();
    TConfig s = CalcSettings();
    s.DefaultRace = c.defaultRace;
    const double got =
        CorrectedMoM(analyte::AFP, QLatin1String(c.code), 2.0, c.weight, 0.5, 50, c.flags, afpParams(), s);
    // EXPECT_DOUBLE_EQ allows four units in the last place, so the factors may be multiplied in
    // another order than in the table's expressions.
    EXPECT_DOUBLE_EQ(got, c.expected) << c.what;
}

// For rows where two corrections must combine: both previous pregnancies give 2 · 0.25 · 8 = 4.
TCorrectionFlags both(bool TCorrectionFlags::*a, bool TCorrectionFlags::*b) {
    TCorrectionFlags f = with(a);
    f.*b = true;
    return f;
}

// At 50 kg the expected MoM is 0.5 + 50 / 50 = 1.5, so 2 becomes 2 / 1.5. The rows of 20 and 250
// kg end at 30 and 200, still outside 40..130, and so cannot show the clamping by themselves; the
// test with narrower warning limits does that.
INSTANTIATE_TEST_SUITE_P(
    Corrections, CorrectedMoMTest,
    ::testing::Values(
        Case{"none", {}, 0, "Rec", 5, 2.0},
        Case{"smoking", with(&TCorrectionFlags::Smoking), 0, "", 5, 1.6},
        Case{"twins", with(&TCorrectionFlags::Twins), 0, "", 5, 1.0},
        Case{"diabetes", with(&TCorrectionFlags::Diabetes), 0, "", 5, 2.5},
        Case{"IVF", with(&TCorrectionFlags::IVF), 0, "", 5, 4.0},
        Case{"previous T21", with(&TCorrectionFlags::PrevT21), 0, "", 5, 0.5},
        Case{"previous T18", with(&TCorrectionFlags::PrevT18), 0, "", 5, 16.0},
        Case{"both previous", both(&TCorrectionFlags::PrevT21, &TCorrectionFlags::PrevT18), 0, "", 5, 4.0},
        // Weight: 1 / (0.5 + 50 / kg) inside 40..130 kg after the warning limits 30..200.
        Case{"weight 50", {}, 50, "Rec", 5, 2.0 / 1.5},
        Case{"weight 40 (lower limit)", {}, 40, "Rec", 5, 2.0 / 1.75},
        Case{"weight 130 (upper limit)", {}, 130, "Rec", 5, 2.0 / (0.5 + 50.0 / 130)},
        Case{"weight 20 raised to 30: no correction", {}, 20, "Rec", 5, 2.0},
        Case{"weight 39.9: no correction", {}, 39.9, "Rec", 5, 2.0},
        Case{"weight 150: no correction", {}, 150, "Rec", 5, 2.0},
        Case{"weight 250 lowered to 200: no correction", {}, 250, "Rec", 5, 2.0},
        Case{"weight without regression", {}, 50, "", 5, 2.0},
        Case{"regression without value (lower-case code)", {}, 50, "rec", 5, 2.0},
        // Ethnic group: the weight correction chooses the pair of factors.
        Case{"group 2 without weight correction", with(&TCorrectionFlags::Race2), 0, "Rec", 5, 1.6},
        Case{"group 3 without weight correction", with(&TCorrectionFlags::Race3), 0, "Rec", 5, 2.5},
        Case{"group 2 with weight correction", with(&TCorrectionFlags::Race2), 50, "Rec", 5, 2.0 / 1.6 / 1.5},
        Case{"group 3 with weight correction", with(&TCorrectionFlags::Race3), 50, "Rec", 5, 2.0 / 0.625 / 1.5},
        Case{"group 1 with default group 3", {}, 0, "", 3, 2.0 * 0.8},
        Case{"group 1 with default group 2, weighted", {}, 50, "Rec", 2, 2.0 * 1.6 / 1.5},
        Case{"group 3 with default group 2", with(&TCorrectionFlags::Race3), 0, "", 2, 2.0 * 1.25 / 0.8},
        Case{"group 1 with default group 1", {}, 0, "", 1, 2.0},
        Case{"group 1 with default group 4", {}, 0, "", 4, 2.0}));

// Race_ID 5 takes the flag of the default group, so that group's K1 both divides and multiplies.
// The comparison is exact: a leftover in the last digit, as (1 / K1) · K1 can have, would fail,
// and a patient of the default group would no longer match a calculation without ethnic factors.
TEST(CorrectedMoMTest, ThePatientOfTheDefaultGroupHasTheEthnicFactorExactlyOne) {
    TConfig plain = CalcSettings();
    plain.DefaultRace = 1; // no ethnic factor at all
    for (qint32 group : {2, 3}) {
        TConfig s = CalcSettings();
        s.DefaultRace = group;
        TCorrectionFacts facts;
        facts.Race_ID = 5;
        const TCorrectionFlags flags = CorrectionFlagsOf(facts, group);
        for (double weight : {0.0, 50.0}) // both pairs of factors
            EXPECT_EQ(CorrectedMoM(analyte::AFP, QStringLiteral("Rec"), 1.37, weight, 0.5, 50, flags, afpParams(), s),
                      CorrectedMoM(analyte::AFP, QStringLiteral("Rec"), 1.37, weight, 0.5, 50, {}, afpParams(), plain))
                << group << " " << weight;
    }
}

// With limits inside 40..130 the clamped weight is itself corrected and the clamp shows in the
// result. 45 kg counts as 50 and gives 1 / (0.5 + 0.5) = 1; taken as it is, it would give about
// 0.947.
TEST(CorrectedMoMTest, TheWarningLimitsClampTheWeightBeforeTheCorrection) {
    TConfig s = CalcSettings();
    s.MinWeightWarning = 50; // inside the correction's 40..130 kg
    s.MaxWeightWarning = 100;
    auto corrected = [&](double kg) {
        return CorrectedMoM(analyte::AFP, QStringLiteral("Rec"), 1.0, kg, 0.5, 25, {}, afpParams(), s);
    };
    EXPECT_DOUBLE_EQ(corrected(45), 1 / (0.5 + 25.0 / 50));
    EXPECT_DOUBLE_EQ(corrected(120), 1 / (0.5 + 25.0 / 100));
    EXPECT_DOUBLE_EQ(corrected(80), 1 / (0.5 + 25.0 / 80));
}

// At 50 kg the weight correction applies, so group 2 contributes its weighted factor 1 / 1.6 and
// not 1 / 1.25. The whole product is 5 / 3.
TEST(CorrectedMoMTest, AllCorrectionsMultiplyTogether) {
    TCorrectionFlags all;
    all.Smoking = all.Twins = all.Diabetes = all.IVF = all.PrevT21 = all.PrevT18 = all.Race2 = true;
    const double got =
        CorrectedMoM(analyte::AFP, QStringLiteral("Rec"), 2.0, 50, 0.5, 50, all, afpParams(), CalcSettings());
    EXPECT_DOUBLE_EQ(got, 2.0 * 0.8 * 0.5 * (1 / 1.6) * (1 / 1.5) * 1.25 * 2 * 0.25 * 8);
}

TEST(CorrectedMoMTest, AFactorOfZeroOrARegressionValueOfZeroIsLeftOut) {
    TParams p = afpParams();
    // Both cells are divisors, so using a 0 would give infinity rather than the unchanged MoM of
    // 2.
    p[analyte::AFP][kind::Smoking].K1 = 0;
    p[analyte::AFP][kind::Ethnic2Unweighted].K1 = 0;
    TCorrectionFlags f;
    f.Smoking = f.Race2 = true;
    // Expected MoM -50 + 1·kg is 0 at 50 kg: no weight correction, and then
    // the unweighted group-2 factor (0) is left out as well.
    EXPECT_EQ(CorrectedMoM(analyte::AFP, QStringLiteral("Lin2"), 2.0, 50, -50, 1, f, p, CalcSettings()), 2.0);
}

TEST(CorrectedMoMTest, FactorsNotLoadedForAnAnalyteChangeNothing) {
    // Inhibin has no previous-pregnancy factors: its cells stay 0.
    TParams p{};
    TCorrectionFlags f;
    f.PrevT21 = f.PrevT18 = true;
    EXPECT_EQ(CorrectedMoM(analyte::Inh, QString(), 1.3, 0, 0, 0, f, p, CalcSettings()), 1.3);
}

struct FlagsCase {
    TCorrectionFacts facts;
    qint32 defaultRace;
    TCorrectionFlags expected;
};

// An empty list gives the initial flags, the same as {} in the table.
TCorrectionFlags flagsOf(std::initializer_list<bool TCorrectionFlags::*> set) {
    TCorrectionFlags f;
    for (auto m : set)
        f.*m = true;
    return f;
}

// Compares field by field. A flag added to TCorrectionFlags must be added here as well, or a
// difference in it goes unnoticed.
bool same(const TCorrectionFlags& a, const TCorrectionFlags& b) {
    return a.Smoking == b.Smoking && a.IVF == b.IVF && a.Twins == b.Twins && a.Diabetes == b.Diabetes &&
           a.Race2 == b.Race2 && a.Race3 == b.Race3 && a.PrevT21 == b.PrevT21 && a.PrevT18 == b.PrevT18;
}

TEST(CorrectionFlagsOfTest, ReadsYesAsOneAndTwinsAsExactlyTwoFetuses) {
    using F = TCorrectionFlags;
    // Each row starts from default facts and changes only the fields it names, so the expected
    // flags follow from those alone.
    auto facts = [](auto set) {
        TCorrectionFacts f;
        set(f);
        return f;
    };
    // Only 1 counts as yes: -1 and 2 set nothing. A cigarette count of 3 makes a smoker without
    // the Smoking answer. Race_ID 5 follows the default group, giving Race2 for 2, Race3 for 3 and
    // no flag for 4.
    const FlagsCase cases[] = {
        {{}, 5, {}},
        {facts([](auto& f) { f.Smoking = 1; }), 5, flagsOf({&F::Smoking})},
        {facts([](auto& f) { f.Cigarettes = 3; }), 5, flagsOf({&F::Smoking})},
        {facts([](auto& f) { f.Smoking = -1; }), 5, {}}, // unknown
        {facts([](auto& f) { f.Fetuses = 2; }), 5, flagsOf({&F::Twins})},
        {facts([](auto& f) { f.Fetuses = 3; }), 5, {}},
        {facts([](auto& f) { f.IVF = 1; f.Diabetes = 1; }), 5, flagsOf({&F::IVF, &F::Diabetes})},
        {facts([](auto& f) { f.PrevT21 = 1; f.PrevT18 = 2; }), 5, flagsOf({&F::PrevT21})},
        {facts([](auto& f) { f.Race_ID = 2; }), 3, flagsOf({&F::Race2})},
        {facts([](auto& f) { f.Race_ID = 3; }), 2, flagsOf({&F::Race3})},
        {facts([](auto& f) { f.Race_ID = 5; }), 2, flagsOf({&F::Race2})},
        {facts([](auto& f) { f.Race_ID = 5; }), 3, flagsOf({&F::Race3})},
        {facts([](auto& f) { f.Race_ID = 5; }), 4, {}},
        {facts([](auto& f) { f.Race_ID = 4; }), 2, {}},
    };
    // The rows have no names, so a failure prints the zero-based index of its row.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(same(CorrectionFlagsOf(cases[i].facts, cases[i].defaultRace), cases[i].expected)) << i;
}

} // namespace
} // namespace ossira5
