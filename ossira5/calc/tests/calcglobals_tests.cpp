// Loading the parameter array from the calculation constants and the weight
// regressions.
#include "calcdb.h"

#include "calc/calcglobals.h"
#include "core/settings.h"

#include <set>

namespace ossira5 {
namespace {

// Gives each test an open OsCalcs table with the default rows and a zeroed Params. Params is
// global, so it is reset before and after each test to keep loaded values from leaking into
// others.
class LoadParamsTest : public test::CalcDb {
protected:
    void SetUp() override {
        CalcDb::SetUp();
        create("OsCalcs");
        calcs.setIndexName(QStringLiteral("PRIMARY"));
        calcs.open();
        Params = TParams{};
    }
    void TearDown() override { Params = TParams{}; }

    // The table holds exactly `rows` (Calc_ID, K1..K4).
    void only(const std::vector<std::vector<QVariant>>& rows) {
        // The default rows must go first, or they would supply ids that a test means to leave out.
        calcs.emptyTable();
        for (const auto& r : rows) {
            test::Columns c{{"Calc_ID", r[0]}};
            const char* names[] = {"K1", "K2", "K3", "K4"};
            // A row may list fewer than four K values; the columns left out are not set, which the
            // tests for incomplete rows use.
            for (size_t i = 1; i < r.size(); ++i)
                c.emplace_back(names[i - 1], r[i]);
            add(calcs, c);
        }
        calcs.refresh();
    }
    const TParamRec& cell(int a, int k) const { return Params[a][k]; }

    platform::db::Table calcs{&conn, QStringLiteral("TblCalcs"), QStringLiteral("OsCalcs")};
};

// Checks the path from the default schema through the table to Params with the literal constants,
// so changing a default value or the cell it is loaded into fails here.
TEST_F(LoadParamsTest, TheDefaultRowsReachTheirCells) {
    LoadParams(calcs);
    using namespace analyte;
    EXPECT_EQ(cell(AFP, kind::Smoking).K1, 1.03);
    EXPECT_EQ(cell(HCG, kind::Smoking).K1, 0.84);
    EXPECT_EQ(cell(uE3, kind::Smoking).K1, 0.96);
    EXPECT_EQ(cell(PAPP, kind::Smoking).K1, 0.89);
    EXPECT_EQ(cell(PAPP, kind::Twins).K1, 2.14);
    EXPECT_EQ(cell(AFP, kind::Diabetes).K1, 0.89);
    EXPECT_EQ(cell(HCG, kind::Diabetes).K1, 0.93);
    EXPECT_EQ(cell(uE3, kind::Diabetes).K1, 0.92);
    const TParamRec& age = cell(Age, kind::AgeFormula);
    EXPECT_EQ(age.K1, 0.000627);
    EXPECT_EQ(age.K2, -16.2395);
    EXPECT_EQ(age.K3, 0.286);
    // Missing is checked along with the values because K1 alone cannot tell a loaded 0 from an
    // absent constant.
    EXPECT_FALSE(age.Missing);
    const TParamRec& ga = cell(Age, kind::T21GAAdjust);
    EXPECT_EQ(ga.K1, 0.2718);
    EXPECT_EQ(ga.K2, -1.023);
    EXPECT_EQ(ga.K3, 0.9425);
    EXPECT_EQ(cell(Age, kind::T18T21Ratio).K1, 0.125);
    // Factors without a published value are neutral.
    EXPECT_EQ(cell(FB1st, kind::Smoking).K1, 1.0);
    EXPECT_EQ(cell(Inh, kind::Smoking).K1, 1.0);
    EXPECT_EQ(cell(AFP, kind::Ethnic2Weighted).K1, 1.0);
    EXPECT_EQ(cell(NT, kind::PrevT21Factor).K1, 1.0);
    // Constants without a published value are missing, not made up.
    for (auto [a, k] : {std::pair{Age, kind::T18GAPolynomial}, {Age, kind::SimpleAdjustDivisor},
                        {NasalBoneUnaffected, kind::NasalBone}, {NasalBoneAffected, kind::NasalBone},
                        {NasalBoneFixedRatio, kind::NasalBone}}) {
        // An unavailable constant must have both the flag and a K1 of 0, whereas a factor falls
        // back to 1.0.
        EXPECT_TRUE(cell(a, k).Missing) << a << "/" << k;
        EXPECT_EQ(cell(a, k).K1, 0.0);
    }
    // The loop relies on these kinds having consecutive numbers.
    for (int k = kind::PrevT21AtDelivery; k <= kind::PrevT18GA56to97; ++k) {
        EXPECT_EQ(cell(Age, k).K1, 0.0) << k; // no increment
        EXPECT_TRUE(cell(Age, k).Missing) << k;
    }
}

TEST_F(LoadParamsTest, AMissingFactorRowIsNeutral) {
    // Covers two ways to lack a factor: row 11 exists with a null K1, and row 13, which serves HCG
    // twins, does not exist at all. Both must give 1.0.
    only({{1, 1.2}, {11, QVariant()}}); // row 11 without K1
    // The preset 42 shows that the fallback writes K1 alone.
    Params[analyte::HCG][kind::Twins].K2 = 42; // K2..K4 are not touched
    LoadParams(calcs);
    EXPECT_EQ(cell(analyte::AFP, kind::Smoking).K1, 1.2);
    EXPECT_EQ(cell(analyte::HCG, kind::Smoking).K1, 1.0);
    EXPECT_EQ(cell(analyte::HCG, kind::Twins).K1, 1.0);
    EXPECT_EQ(cell(analyte::HCG, kind::Twins).K2, 42);
}

TEST_F(LoadParamsTest, SharedRowsFillEveryCellTheyServe) {
    // Rows 10, 31 and 30 each serve both FB1st and FB2nd. Row 64 serves two unrelated cells, the
    // smoking factor of Inh and the simple adjustment divisor.
    only({{10, 1.9}, {31, 1.1}, {30, 0.95}, {64, 1.39}});
    LoadParams(calcs);
    for (int a : {analyte::FB1st, analyte::FB2nd}) {
        EXPECT_EQ(cell(a, kind::Twins).K1, 1.9);
        EXPECT_EQ(cell(a, kind::IVF).K1, 1.1);
        EXPECT_EQ(cell(a, kind::Diabetes).K1, 0.95);
    }
    EXPECT_EQ(cell(analyte::Inh, kind::Smoking).K1, 1.39);
    EXPECT_EQ(cell(analyte::Age, kind::SimpleAdjustDivisor).K1, 1.39);
    EXPECT_FALSE(cell(analyte::Age, kind::SimpleAdjustDivisor).Missing);
}

// Each factor row holds 1000 plus its id, so a wrong mapping names the row it came from: HCG twins
// must read 1013 from row 13, and 1003 there would mean row 3 was used.
TEST_F(LoadParamsTest, EveryTableRowReachesItsCell) {
    // Each id gets its own value; then every cell of the table is checked.
    struct Cell {
        qint32 id;
        int a, k;
    };
    std::vector<Cell> cells;
    // Ids and analytes are paired by position. The analyte list must be at least as long as the id
    // list, because the iterator is advanced without a check.
    auto rowOf = [&](int k, std::initializer_list<qint32> ids, std::initializer_list<int> analytes) {
        auto a = analytes.begin();
        for (qint32 id : ids)
            cells.push_back({id, *a++, k});
    };
    using namespace analyte;
    const auto seven = {AFP, HCG, uE3, FB1st, FB2nd, PAPP, Inh};
    rowOf(kind::Smoking, {1, 11, 61, 62, 9, 63, 64}, seven);
    rowOf(kind::Twins, {3, 13, 22, 10, 10, 19, 65}, seven);
    rowOf(kind::Ethnic2Weighted, {4, 14, 23, 40, 32, 54, 68}, seven);
    rowOf(kind::Ethnic3Weighted, {5, 15, 24, 41, 33, 55, 70}, seven);
    rowOf(kind::Ethnic2Unweighted, {42, 44, 52, 46, 48, 50, 69}, seven);
    rowOf(kind::Ethnic3Unweighted, {43, 45, 53, 47, 49, 51, 71}, seven);
    rowOf(kind::IVF, {7, 17, 26, 31, 31, 72, 66}, seven);
    rowOf(kind::Diabetes, {8, 29, 74, 30, 30, 73, 67}, seven);
    // The ids are not in ascending order here: FB1st takes 4111 and FB2nd takes 4110. The next
    // line has the same swap with 4118 and 4117.
    rowOf(kind::PrevT21Factor, {4107, 4108, 4109, 4111, 4110, 4112, 4113}, {AFP, HCG, uE3, FB1st, FB2nd, PAPP, NT});
    rowOf(kind::PrevT18Factor, {4114, 4115, 4116, 4118, 4117, 4119, 4120}, {AFP, HCG, uE3, FB1st, FB2nd, PAPP, NT});
    // Ids 4101 to 4106 map to consecutive kinds, starting at PrevT21AtDelivery.
    for (int i = 0; i < 6; ++i)
        cells.push_back({4101 + i, Age, kind::PrevT21AtDelivery + i});
    cells.push_back({60, Age, kind::T18T21Ratio});

    std::vector<std::vector<QVariant>> rows;
    std::set<qint32> seen;
    // Ids 10, 30 and 31 occur twice in `cells` but may be added to the table only once. The
    // negative K2 to K4 are fillers that would show up if a loader took more than K1.
    for (const Cell& c : cells)
        if (seen.insert(c.id).second)
            rows.push_back({c.id, 1000.0 + c.id, -1.0, -2.0, -3.0});
    // K4 is filled with 4.5 although the age formula uses three coefficients; the check below
    // expects 0 there.
    rows.push_back({27, 1.5, 2.5, 3.5, 4.5});
    rows.push_back({37, 5.0, 6.0, 7.0});
    rows.push_back({59, 8.0, 9.0, 10.0});
    rows.push_back({4121, 11.0, 12.0, 13.0, 14.0});
    rows.push_back({4122, 15.0, 16.0, 17.0, 18.0});
    // The second value must be ignored, since the fixed ratio takes K1 only.
    rows.push_back({4123, 19.0, 20.0});
    only(rows);
    LoadParams(calcs);

    for (const Cell& c : cells) {
        // This loop runs over `cells`, not over the table rows, so a shared id is checked in each
        // cell it serves.
        EXPECT_EQ(cell(c.a, c.k).K1, 1000.0 + c.id) << c.id;
        EXPECT_FALSE(cell(c.a, c.k).Missing) << c.id;
    }
    EXPECT_EQ(cell(Age, kind::T18T21Ratio).K2, 0.0); // takes K1 only
    // Compares all four coefficients and requires the cell not to be missing, so both a lost value
    // and an extra one fail.
    auto expectCell = [&](int a, int k, TParamRec want) {
        const TParamRec& got = cell(a, k);
        EXPECT_TRUE(got.K1 == want.K1 && got.K2 == want.K2 && got.K3 == want.K3 && got.K4 == want.K4 && !got.Missing)
            << a << "/" << k << ": " << got.K1 << " " << got.K2 << " " << got.K3 << " " << got.K4;
    };
    expectCell(Age, kind::AgeFormula, {1.5, 2.5, 3.5, 0});
    expectCell(Age, kind::T21GAAdjust, {5, 6, 7, 0});
    expectCell(Age, kind::T18GAPolynomial, {8, 9, 10, 0});
    // The 1064 is 1000 plus id 64; the fillers in K2 to K4 must not arrive.
    expectCell(Age, kind::SimpleAdjustDivisor, {1064, 0, 0, 0}); // row 64
    expectCell(NasalBoneUnaffected, kind::NasalBone, {11, 12, 13, 14});
    expectCell(NasalBoneAffected, kind::NasalBone, {15, 16, 17, 18});
    expectCell(NasalBoneFixedRatio, kind::NasalBone, {19, 0, 0, 0});
}

TEST_F(LoadParamsTest, AnIncompleteModelRowIsMissing) {
    // Row 27 lacks K2 and row 4121 lacks K4, while row 4101 needs only its K1. A model is taken
    // whole or not at all: the age formula's K1 must read 0 although the table has a value for it.
    only({{27, 0.000627, QVariant(), 0.286}, {4121, 1.0, 2.0, 3.0}, {4101, 0.005}});
    LoadParams(calcs);
    EXPECT_TRUE(cell(analyte::Age, kind::AgeFormula).Missing);
    EXPECT_EQ(cell(analyte::Age, kind::AgeFormula).K1, 0.0);
    EXPECT_TRUE(cell(analyte::NasalBoneUnaffected, kind::NasalBone).Missing); // K4 is null
    EXPECT_EQ(cell(analyte::Age, kind::PrevT21AtDelivery).K1, 0.005);
    EXPECT_FALSE(cell(analyte::Age, kind::PrevT21AtDelivery).Missing);
    // No row was given for this increment. One increment being present must not make its
    // neighbours count as loaded.
    EXPECT_TRUE(cell(analyte::Age, kind::PrevT21GA98to160).Missing);
    EXPECT_TRUE(cell(analyte::Age, kind::T18T21Ratio).Missing); // no fallback of 1.0 for the ratio
}

// Starts from an empty regression table, so that only the rows a test adds can be found. Settings
// is global and chooses the active lists, so it is saved here and restored afterwards together
// with the reset of Params.
class LoadWeightRegrTest : public test::CalcDb {
protected:
    void SetUp() override {
        CalcDb::SetUp();
        createEmpty("OsWeightRegr");
        regr.open();
        Params = TParams{};
        saved = Settings;
    }
    void TearDown() override {
        Params = TParams{};
        Settings = saved;
    }
    platform::db::Table regr{&conn, QStringLiteral("TblWeightRegr"), QStringLiteral("OsWeightRegr")};
    TConfig saved;
};

TEST_F(LoadWeightRegrTest, TheActiveListsGiveKindZero) {
    // AFP uses list 2 while the others use list 1, which proves that the list is chosen for each
    // analyte. The AFP row of list 1 with A = 0.1 must therefore be ignored.
    Settings.WeightRegrListAFP = 2;
    Settings.WeightRegrListuE3 = 1;
    Settings.WeightRegrListHCG = 1;
    Settings.WeightRegrListPAPP = 1;
    add(regr, {{"WeightRegrList", 1}, {"Analyte", "AFP"}, {"Function", "Rec"}, {"A", 0.1}, {"B", 0.2}});
    add(regr, {{"WeightRegrList", 2}, {"Analyte", "AFP"}, {"Function", "Rec"}, {"A", 0.2452}, {"B", 54.0555}});
    add(regr, {{"WeightRegrList", 1}, {"Analyte", "UE3"}, {"Function", "Rec"}, {"A", 0.7474}, {"B", 19.8874}});
    // This row is in PAPP's active list and looks complete, yet it must have no effect; the last
    // check expects K1 still at 0.
    add(regr, {{"WeightRegrList", 1}, {"Analyte", "PAPP"}, {"Function", "Rec"}, {"A", 0.5}, {"B", 50}});
    // The preset 9 tells an untouched cell from one reset to 0, which a zeroed Params could not
    // show.
    Params[analyte::HCG][kind::WeightRegr].K1 = 9; // no row: unchanged
    LoadWeightRegrCoefficients(regr);
    EXPECT_EQ(Params[analyte::AFP][kind::WeightRegr].K1, 0.2452);
    EXPECT_EQ(Params[analyte::AFP][kind::WeightRegr].K2, 54.0555);
    EXPECT_EQ(Params[analyte::uE3][kind::WeightRegr].K1, 0.7474); // analyte text compared without case
    EXPECT_EQ(Params[analyte::HCG][kind::WeightRegr].K1, 9);
    EXPECT_EQ(Params[analyte::PAPP][kind::WeightRegr].K1, 0); // PAPP-A has none
}

} // namespace
} // namespace ossira5
