// Usable markers of a record and the choice of the risk test.
#include "calcdb.h"
#include "calcsettings.h"

#include "calc/markerset.h"

namespace ossira5 {
namespace {

// Builds a set from a sum of marker bits: 1 AFP, 2 HCG, 4 uE3, 8 first-trimester FB, 16
// second-trimester FB, 32 PAPP, 64 Inh, 128 NT.
TMarkerSet Set(quint16 v) { return TMarkerSet::fromValue(v); }

// The last argument is the first day that counts as second trimester. It also decides whether the
// single FB value is reported as bit 8 or bit 16.
TEST(MarkerSetTest, TrimesterDecidesWhichMarkersCount) {
    TMarkerMoMs all;
    all.AFP = all.HCG = all.uE3 = all.FB = all.PAPP = all.Inh = all.NT = 1.1;
    // Second trimester from GAMinFB2nd on: total hCG displaces free beta-hCG.
    EXPECT_EQ(AvailableMarkersOf(98, all, 98), Set(1 + 2 + 4 + 64 + 128));
    // One day before: first trimester, only FB 1st, PAPP and NT.
    EXPECT_EQ(AvailableMarkersOf(97, all, 98), Set(8 + 32 + 128));
    // Once total hCG is missing, free beta-hCG takes its place and bit 16 appears instead of bit
    // 2.
    TMarkerMoMs noHcg = all;
    noHcg.HCG = 0;
    EXPECT_EQ(AvailableMarkersOf(120, noHcg, 98), Set(1 + 4 + 16 + 64 + 128));
    // 0 is missing, a negative MoM is present.
    TMarkerMoMs some;
    some.AFP = -0.5;
    some.NT = 0;
    EXPECT_EQ(AvailableMarkersOf(120, some, 98), Set(1));
    EXPECT_EQ(AvailableMarkersOf(120, TMarkerMoMs{}, 98), Set(0));
}

// Each row gives a marker set and the test number expected from the four selectors, 0 meaning no
// test. In these rows a combined test is found only where NT (128) is present; the plain choice
// may ignore NT, as 1 + 4 + 16 + 128 gives 7 plain and 9 combined.
TEST(MarkerSetTest, TestChoiceTables) {
    struct Case {
        quint16 set;
        qint32 t21, t21Combined, t18, t18Combined;
    };
    const Case cases[] = {
        {1 + 2 + 4 + 64 + 128, 61, 61, 15, 15}, // quadruple + NT
        {1 + 2 + 4 + 64, 60, 0, 11, 0},          // quadruple: T18 is the triple test
        {1 + 2 + 4 + 128, 5, 5, 15, 15},
        {1 + 2 + 4, 1, 0, 11, 0},
        {1 + 4 + 16, 7, 0, 0, 0},
        {1 + 4 + 16 + 128, 7, 9, 0, 0},
        {1 + 2, 3, 0, 13, 0},
        {1 + 2 + 128, 3, 10, 13, 62},
        {1 + 2 + 64 + 128, 3, 10, 13, 0}, // T18 with NT: 131 must be equal
        {1 + 16, 8, 0, 0, 0},
        {1 + 16 + 128, 8, 20, 0, 0},
        {1, 6, 0, 0, 0},
        {2, 0, 0, 16, 0},
        {8 + 32 + 128, 4, 4, 14, 14},
        {8 + 32, 2, 0, 12, 0},
        {32, 17, 0, 0, 0},
        {8, 18, 0, 0, 0},
        {8 + 128, 18, 50, 0, 0},
        {128, 0, 50, 0, 0},
        {64, 0, 0, 0, 0}, // inhibin alone
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectT21Test(Set(c.set)), c.t21) << c.set;
        EXPECT_EQ(SelectT21CombinedTest(Set(c.set)), c.t21Combined) << c.set;
        EXPECT_EQ(SelectT18Test(Set(c.set)), c.t18) << c.set;
        EXPECT_EQ(SelectT18CombinedTest(Set(c.set)), c.t18Combined) << c.set;
    }
}

// In the first trimester a scan rules out an NTD test altogether; in the second, weight and scan
// each lead to a different test.
TEST(MarkerSetTest, NTDTests) {
    struct Case {
        bool second, weight, scan;
        qint32 id;
    };
    const Case cases[] = {{false, true, false, 22}, {false, false, false, 24}, {false, true, true, 0},
                          {false, false, true, 0},  {true, true, true, 27},    {true, true, false, 23},
                          {true, false, true, 29},  {true, false, false, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(SelectNTDTest(c.second, c.weight, c.scan), c.id) << c.second << c.weight << c.scan;
}

// Settings, ProtocolMarkers and AvailableMarkers are globals, so the fixture puts them back after
// each test to keep the tests independent of their order.
class DetermineMarkersTest : public test::CalcDb {
protected:
    void SetUp() override {
        CalcDb::SetUp();
        for (const char* t : {"OsPatPreg", "OsPatMark", "OsPatScan"})
            create(t);
        for (platform::db::Table* t : {&preg, &mark, &scan})
            t->open();
        saved = Settings;
        Settings = test::RiskSettings();
        // Fixes the trimester boundary, so the age of 84 days used below is first trimester.
        Settings.GAMinFB2nd = 98;
        savedProtocol = ProtocolMarkers;
    }
    void TearDown() override {
        Settings = saved;
        ProtocolMarkers = savedProtocol;
        AvailableMarkers = TMarkerSet();
    }
    platform::db::Table preg{&conn, QStringLiteral("TblPatPreg"), QStringLiteral("OsPatPreg")};
    platform::db::Table mark{&conn, QStringLiteral("TblPatMark"), QStringLiteral("OsPatMark")};
    platform::db::Table scan{&conn, QStringLiteral("TblPatScan"), QStringLiteral("OsPatScan")};
    TConfig saved;
    TMarkerSet savedProtocol;
};

// At 84 days AFP is dropped, leaving FB, PAPP and NT. Mode 1 intersects these with the protocol,
// which lacks PAPP, giving 8 + 128; mode 0 ignores the protocol.
TEST_F(DetermineMarkersTest, ProtocolRestrictsTheSetInModeOne) {
    add(preg, {{"Pat_ID", 1}, {"GASample", 84}});
    add(mark, {{"PatPreg_ID", 1}, {"FBCorrMoM", 1.2}, {"PAPPCorrMoM", 0.6}, {"AFPCorrMoM", 1.0}});
    add(scan, {{"PatPreg_ID", 1}, {"NTCorrMoM", 1.4}});
    ProtocolMarkers = Set(1 + 2 + 4 + 8 + 64 + 128); // without PAPP
    DetermineAvailableMarkers(1, mark, scan, preg);
    EXPECT_EQ(AvailableMarkers, Set(8 + 128));
    // Without an argument the selector works on the global set that was just determined.
    EXPECT_EQ(SelectT21Test(), 18);
    DetermineAvailableMarkers(0, mark, scan, preg);
    EXPECT_EQ(AvailableMarkers, Set(8 + 32 + 128));
}

TEST_F(DetermineMarkersTest, NullColumnsAndAgeCountAsZero) {
    add(preg, {{"Pat_ID", 1}}); // GASample null: first trimester
    add(mark, {{"PatPreg_ID", 1}, {"AFPCorrMoM", 1.0}, {"PAPPCorrMoM", 0.6}});
    add(scan, {{"PatPreg_ID", 1}});
    // All eight bits are set, so the protocol removes nothing and the result shows the effect of
    // the nulls alone.
    ProtocolMarkers = Set(255);
    DetermineAvailableMarkers(1, mark, scan, preg);
    // A null age is below 98, so AFP does not count; FB and NT are null and count as missing,
    // which leaves PAPP.
    EXPECT_EQ(AvailableMarkers, Set(32));
}

} // namespace
} // namespace ossira5
