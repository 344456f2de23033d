// NT median and MoM, and the nasal-bone likelihood ratio.
//
// Expected figures: reference_figures.py or by hand.
#include "calcdb.h"

#include "calc/calcglobals.h"
#include "calc/ntmom.h"

#include <QDate>

namespace ossira5 {
namespace {

using platform::db::Table;

// The median is 10^(a + b·CRL + c·CRL²). CRL limits of 38 and 84 mm are included; outside them the
// function returns 0, meaning no median.
TEST(NTMedianTest, MedianWithinTheCRLRange) {
    EXPECT_NEAR(NTMedianFromCRL(50, 0.3, 0.01, 0), 6.309573444801933, 1e-12); // 10^0.8
    // The published curve: log10 NT = -1.03 + 0.0314 CRL - 0.00022 CRL².
    EXPECT_NEAR(NTMedianFromCRL(45, -1.03, 0.0314, -0.00022), 0.8659643233600648, 1e-12);
    EXPECT_NEAR(NTMedianFromCRL(84, -1.03, 0.0314, -0.00022), 1.1357428201329924, 1e-12);
    EXPECT_GT(NTMedianFromCRL(38.0, -1.03, 0.0314, -0.00022), 0.0);
    EXPECT_EQ(NTMedianFromCRL(37.9, -1.03, 0.0314, -0.00022), 0.0);
    EXPECT_EQ(NTMedianFromCRL(84.1, -1.03, 0.0314, -0.00022), 0.0);
}

TEST(NTMedianTest, MedianAndMoMNeedTheScanDatingAndASonographer) {
    const TNTMedianSet set{0.3, 0.01, 0};
    TNTInputs in{2.0, 50, true, 4, 7};
    struct Case {
        const char* what;
        TNTInputs in;
        std::optional<TNTMedianSet> set;
        bool median, mom;
    };
    // Copies the complete inputs and changes one field, so each failing case has a single cause.
    auto with = [&](auto change) {
        TNTInputs c = in;
        change(c);
        return c;
    };
    // The median and the MoM appear or disappear together: a missing sonographer removes the
    // median too, although the CRL alone would be enough to compute it.
    const Case cases[] = {
        {"complete, method 4", in, set, true, true},
        {"method 9", with([](TNTInputs& c) { c.GAMethodID = 9; }), set, true, true},
        {"method 10", with([](TNTInputs& c) { c.GAMethodID = 10; }), set, true, true},
        {"method 1", with([](TNTInputs& c) { c.GAMethodID = 1; }), set, false, false},
        {"no sonographer", with([](TNTInputs& c) { c.UltrasonerID = 0; }), set, false, false},
        {"no NT", with([](TNTInputs& c) { c.NTMax = 0; }), set, false, false},
        {"no scan date", with([](TNTInputs& c) { c.HasScanDateUsed = false; }), set, false, false},
        {"CRL out of range", with([](TNTInputs& c) { c.CRLUsed = 84.1; }), set, false, false},
        {"no median set", in, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const TNTResult r = NTMoMOf(c.in, c.set);
        EXPECT_EQ(r.NTMedian.has_value(), c.median) << c.what;
        EXPECT_EQ(r.NTCorrMoM.has_value(), c.mom) << c.what;
        if (r.NTCorrMoM) {
            // NT 2.0 mm over the median 10^0.8 = 6.31 mm gives a MoM of about 0.317.
            EXPECT_NEAR(*r.NTCorrMoM, 2.0 / 6.309573444801933, 1e-12) << c.what;
        }
    }
}

class NasalBoneTest : public ::testing::Test {
protected:
    // Params is global, so it is reset before and after each test to keep these constants out of
    // other tests.
    void SetUp() override {
        Params = TParams{};
        unaffected() = TParamRec{3.0, 0.5, 0.01, -0.4, false};
        affected() = TParamRec{0.2, 0.3, 0.02, -0.9, false};
    }
    void TearDown() override { Params = TParams{}; }
    // Returns a reference into the global array, so assigning through it changes what NasalBoneLR
    // reads next.
    TParamRec& unaffected() { return Params[analyte::NasalBoneUnaffected][kind::NasalBone]; }
    TParamRec& affected() { return Params[analyte::NasalBoneAffected][kind::NasalBone]; }
};

// Each model gives p = e^z / (1 + e^z) with z = K1 + K3·CRL + K4·dNT, where dNT = NT - NT / MoM.
// For group 1, z is 3.44 unaffected and 1.04 affected, so the ratio is 0.7389 / 0.9689 = 0.7625.
TEST_F(NasalBoneTest, RatioOfTheTwoLogisticModels) {
    // CRL 60 mm, NT 2.4 mm at MoM 1.2 (dNT 0.4 mm): reference_figures.py.
    EXPECT_NEAR(NasalBoneLR(1, 60.0, 2.4, 1.2), 0.7625409990338284, 1e-12);
    EXPECT_NEAR(NasalBoneLR(2, 60.0, 2.4, 1.2), 0.8079024560050545, 1e-12); // K2 added for group 2
    // NT MoM 1: dNT 0; equal models: ratio 1.
    const double e = std::exp(3.0 + 0.01 * 60.0), e2 = std::exp(0.2 + 0.02 * 60.0);
    EXPECT_NEAR(NasalBoneLR(1, 60.0, 2.4, 1.0), (e2 / (1 + e2)) / (e / (1 + e)), 1e-12);
    affected() = unaffected();
    EXPECT_DOUBLE_EQ(NasalBoneLR(3, 55.0, 3.1, 1.7), 1.0);
}

TEST_F(NasalBoneTest, NoRatioWhenItCannotBeComputed) {
    // A result of 0 means no ratio. With a MoM of 0 the expected NT, NT / MoM, could not be
    // formed.
    EXPECT_EQ(NasalBoneLR(1, 60.0, 2.4, 0.0), 0.0);          // no NT MoM
    EXPECT_EQ(NasalBoneLR(1, 1e6, 2.4, 1.2), 0.0);           // exp overflows
    // exp(-1000) underflows to 0, which would leave the ratio with a zero denominator.
    unaffected() = TParamRec{-1000, 0, 0, 0, false};         // probability 0
    EXPECT_EQ(NasalBoneLR(1, 60.0, 2.4, 1.2), 0.0);
    // The usable constants are put back with only the missing flag set, so the flag alone must
    // cause the 0.
    unaffected() = TParamRec{3.0, 0.5, 0.01, -0.4, true};    // model missing
    EXPECT_EQ(NasalBoneLR(1, 60.0, 2.4, 1.2), 0.0);
}

class NTMoMRowTest : public test::CalcDb {
protected:
    void SetUp() override {
        CalcDb::SetUp();
        create("OsPatScan");
        create("OsNTMedians");
        scan.open();
        medians.open();
        add(medians, {{"Identification", "own"}, {"a", 0.3}, {"b", 0.01}, {"c", 0.0}});
        // The row's ID is read back rather than assumed, because the update looks the median set
        // up by it.
        medians.last();
        ownId = medians[QStringLiteral("ID")].asInteger();
        // The stored 9.9 and 0.5 are deliberately wrong for NT 2.0 and CRL 50, so a test passes
        // only if the update really replaces or clears them.
        add(scan, {{"PatPreg_ID", 1}, {"NTMax", 2.0}, {"CRLUsed", 50.0}, {"ScanDateUsed", QDate(2026, 3, 2)},
                   {"Ultrasoner_ID", 3}, {"NTMedian", 9.9}, {"NTCorrMoM", 0.5}});
        scan.first();
    }
    // The update works on the current scan row, which is put into edit mode before the call and
    // posted after it.
    void run(qint32 method, qint32 id) {
        scan.edit();
        UpdateNTMoM(scan, medians, method, id);
        scan.post();
    }
    Table scan{&conn, QStringLiteral("TblPatScan"), QStringLiteral("OsPatScan")};
    Table medians{&conn, QStringLiteral("tblNTMedians"), QStringLiteral("OsNTMedians")};
    qint32 ownId = 0;
};

TEST_F(NTMoMRowTest, WritesMedianAndMoM) {
    run(4, ownId);
    EXPECT_NEAR(scan[QStringLiteral("NTMedian")].asFloat(), 6.309573444801933, 1e-12);
    EXPECT_NEAR(scan[QStringLiteral("NTCorrMoM")].asFloat(), 2.0 / 6.309573444801933, 1e-12);
}

TEST_F(NTMoMRowTest, StaleValuesAreCleared) {
    run(4, ownId + 100); // no such median set
    EXPECT_TRUE(scan[QStringLiteral("NTMedian")].isNull());
    EXPECT_TRUE(scan[QStringLiteral("NTCorrMoM")].isNull());
    // Fills both columns again first; otherwise they would still be null from the previous step
    // and the check after method 1 would prove nothing.
    run(4, ownId);
    run(1, ownId); // dated by the last period
    EXPECT_TRUE(scan[QStringLiteral("NTMedian")].isNull());
    EXPECT_TRUE(scan[QStringLiteral("NTCorrMoM")].isNull());
}

} // namespace
} // namespace ossira5
