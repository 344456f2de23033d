// The rows the median statement selects from examination records, box by
// box, on both engines: each record below is kept or left out by one rule.
#include "core/tests/installeddatabase.h"

#include "medians/measurementselection.h"
#include "medians/mediandata.h"
#include "medians/medianfits.h"
#include "medians/weightregression.h"

#include "db/field.h"

#include <QDir>

#include <algorithm>

namespace ossira5 {
namespace {

using test::Params;

class MeasurementSelectionTest : public ::testing::TestWithParam<dbtest::EngineKind>,
                                 protected test::InstalledDatabase {
protected:
    void SetUp() override {
        install(GetParam());
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("DELETE FROM OsMedExcl");
        exec("INSERT INTO OsMedExcl (ExclusionID, Name, Exclude) VALUES (1, 'applied', 1), (2, 'not applied', 0)");
        // Pregnancy columns of a record that every box keeps.
        const Params kept{{"GASample", 100}, {"Fetuses", 1}, {"GAMethod_ID", 1}, {"SampleDate", QDate(2026, 3, 2)}};
        auto add = [&](int id, double afp, const Params& preg, int race = 5) {
            Params p = kept;
            for (const auto& c : preg) {
                std::erase_if(p, [&c](const auto& k) { return k.first == c.first; });
                p.push_back(c);
            }
            addExamination(id, {{"Race_ID", race}, {"LastName", QStringLiteral("P%1").arg(id)}}, p);
            exec("UPDATE OsPatMark SET AFP = :a WHERE Pat_ID = :p", {{"a", afp}, {"p", id}});
        };
        add(1, 1.0, {{"GASample", 98}});
        add(2, 2.0, {{"Fetuses", 2}});
        add(3, 3.0, {{"Diabetes", 1}});
        add(4, 4.0, {{"Diabetes", -1}, {"IVF", 0}, {"Smoking", -1}}); // kept by each box
        add(5, 5.0, {{"IVF", 1}});
        add(6, 6.0, {{"Smoking", 1}});
        add(7, 7.0, {}, 3); // another origin
        add(8, 8.0, {{"GAMethod_ID", 2}});
        add(9, 9.0, {{"idx_exclusion", 1}});
        add(10, 10.0, {{"idx_exclusion", 2}});
        add(11, 11.0, {{"SampleDate", QDate(2025, 12, 31)}, {"GASample", 140}});
        add(12, 0.0, {});                     // no value
        add(13, 13.0, {{"GASample", QVariant()}}); // no gestational age
        add(14, 14.0, {{"GASample", 105}});
        exec("UPDATE OsPatMark SET AFP = NULL WHERE Pat_ID = 12");
        // A second marker row of record 14, and a pregnancy whose patient row is gone.
        exec("INSERT INTO OsPatMark (Pat_ID, PatPreg_ID, SampleDate, AFP) VALUES (14, 1014, :d, 14.5)",
             {{"d", QDate(2026, 3, 9)}});
        add(15, 15.0, {});
        exec("DELETE FROM OsPatient WHERE Pat_ID = 15");
    }
    void TearDown() override { uninstall(); }

    // The AFP values the statement selects, ascending.
    std::vector<double> selected(const TMeasurementSelection& s, int week = 0) {
        platform::db::Query q(db.get(), "median measurements");
        q.beforeOpen = EnableQueryEncryption;
        q.setSql(MedianQueryLines(s, week).join('\n'));
        BindSelectionDates(q, s);
        q.setForwardOnly(true);
        q.open();
        std::vector<double> v;
        std::vector<std::pair<double, double>> rows;
        for (; !q.eof(); q.next()) {
            EXPECT_FALSE(q.field("gasample").isNull());
            v.push_back(q.field("AFP").asFloat());
            rows.emplace_back(q.field("gasample").asFloat(), q.field("AFP").asFloat());
        }
        std::sort(v.begin(), v.end());
        // The display's read gives the statement's rows.
        EXPECT_EQ(displayRead(s, week, false), (std::sort(rows.begin(), rows.end()), rows));
        return v;
    }
    // The measurements of the display's read, as pairs of gestational age
    // and value; sorted unless `inOrder`.
    std::vector<std::pair<double, double>> displayRead(const TMeasurementSelection& s, int week, bool inOrder) {
        platform::db::Query q(db.get(), "measurements");
        q.beforeOpen = EnableQueryEncryption;
        std::vector<double> x, y;
        EXPECT_EQ(ReadMedianMeasurements(q, nullptr, s, week, QDir(program.path()).filePath("MedianSQL0.txt"), x, y), 0);
        std::vector<std::pair<double, double>> rows;
        for (size_t i = 0; i < x.size(); ++i)
            rows.emplace_back(x[i], y[i]);
        if (!inOrder)
            std::sort(rows.begin(), rows.end());
        return rows;
    }
    static TMeasurementSelection none() {
        TMeasurementSelection s;
        s.Analyte = "AFP";
        s.Exclude = {false, false, false, false, false, false, false};
        s.FirstWeek = 14;
        s.LastWeek = 18;
        return s;
    }
};

TEST_P(MeasurementSelectionTest, EachBoxLeavesOutItsRecordsAndTheRestStay) {
    const std::vector<double> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 14.5};
    EXPECT_EQ(selected(none()), all);
    struct Case {
        const char* name;
        void (*set)(TMeasurementSelection&);
        std::vector<double> out;
    };
    const Case cases[] = {
        {"twins", [](TMeasurementSelection& s) { s.Exclude.Mult = true; }, {2}},
        {"diabetes", [](TMeasurementSelection& s) { s.Exclude.Diab = true; }, {3}},
        {"IVF", [](TMeasurementSelection& s) { s.Exclude.IVF = true; }, {5}},
        {"smoker", [](TMeasurementSelection& s) { s.Exclude.Smoker = true; }, {6}},
        {"origin", [](TMeasurementSelection& s) { s.Exclude.Race = true; }, {7}},
        {"dating by the period", [](TMeasurementSelection& s) { s.Exclude.LMP = true; }, {8}},
        {"own criteria", [](TMeasurementSelection& s) { s.Exclude.Own = true; }, {9}},
        {"from a date", [](TMeasurementSelection& s) { s.DateMin = QDate(2026, 1, 1); }, {11}},
        {"up to a date", [](TMeasurementSelection& s) { s.DateMax = QDate(2026, 1, 1); }, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 14.5}},
    };
    for (const Case& c : cases) {
        TMeasurementSelection s = none();
        c.set(s);
        std::vector<double> want;
        std::copy_if(all.begin(), all.end(), std::back_inserter(want),
                     [&c](double v) { return std::find(c.out.begin(), c.out.end(), v) == c.out.end(); });
        EXPECT_EQ(selected(s), want) << c.name;
    }
    TMeasurementSelection every = none();
    every.Exclude = TMeasurementExclusions{};
    EXPECT_EQ(selected(every), (std::vector<double>{1, 4, 10, 11, 14, 14.5}));
}

TEST_P(MeasurementSelectionTest, AWeekTakesItsSevenDaysWithinTheMarkersWeeks) {
    EXPECT_EQ(selected(none(), 14), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(selected(none(), 15), (std::vector<double>{14, 14.5}));
    EXPECT_EQ(selected(none(), 20), (std::vector<double>{})); // beyond the marker's weeks 14 to 18
    TMeasurementSelection s = none();
    s.LastWeek = 20;
    EXPECT_EQ(selected(s, 20), (std::vector<double>{11}));
}

// Stored values that cannot be real measurements (a maintenance script or
// migrated data wrote them) are left out of the reading and counted; a 0 is
// no value and stays out as before; the rest reads as without them.
TEST_P(MeasurementSelectionTest, ValuesThatCannotBeRealAreLeftOutAndCounted) {
    const bool server = GetParam() == dbtest::EngineKind::Server;
    const QString tempLog = QDir(program.path()).filePath("MedianSQL0.txt");
    const auto read = [&](const QStringList& lines, const TMeasurementSelection& sel, const QString& xColumn,
                          bool xPositive, const QString& yColumn, std::vector<double>& x, std::vector<double>& y) {
        platform::db::Query q(db.get(), "measurements");
        q.beforeOpen = EnableQueryEncryption;
        return ReadMeasurements(q, nullptr, lines, sel, tempLog, xColumn, xPositive, yColumn, true, x, y);
    };
    std::vector<double> x, y;
    EXPECT_EQ(read(MedianQueryLines(none(), 0), none(), "gasample", false, "AFP", x, y), 0);
    std::vector<double> clean = y;
    std::sort(clean.begin(), clean.end());
    // A negative AFP, infinity (and on the server, which holds it, NaN).
    const QString infinity = server ? "'Infinity'" : "1e999";
    for (int id = 16; id <= 19; ++id)
        addExamination(id, {{"Race_ID", 5}, {"LastName", QStringLiteral("P%1").arg(id)}},
                       {{"GASample", 101}, {"Fetuses", 1}, {"GAMethod_ID", 1}, {"SampleDate", QDate(2026, 3, 2)}});
    exec("UPDATE OsPatMark SET AFP = -28.44 WHERE Pat_ID = 16");
    exec("UPDATE OsPatMark SET AFP = " + infinity + " WHERE Pat_ID = 17");
    exec("UPDATE OsPatMark SET AFP = 0 WHERE Pat_ID = 18");
    exec(server ? QStringLiteral("UPDATE OsPatMark SET AFP = 'NaN' WHERE Pat_ID = 19")
                : QStringLiteral("UPDATE OsPatMark SET AFP = -0.001 WHERE Pat_ID = 19"));
    EXPECT_EQ(read(MedianQueryLines(none(), 0), none(), "gasample", false, "AFP", x, y), 3);
    std::sort(y.begin(), y.end());
    EXPECT_EQ(y, clean);
    // The weekly figures are those of the real measurements alone.
    const TWeekValues weeks = GroupByWeek(x, y, {14, 18});
    EXPECT_EQ(weeks[0].front(), 1.0);
    // The weight regression's MoMs and weights alike.
    exec("UPDATE OsPatPreg SET Weight = 60");
    exec("UPDATE OsPatMark SET AFPMoM = AFP");
    exec("UPDATE OsPatPreg SET Weight = -5 WHERE Pat_ID = 4");
    TMeasurementSelection w = none();
    EXPECT_EQ(read(WeightQueryLines(w, 1, -100, 1000), w, "weight", true, "AFPMoM", x, y), 4)
        << "the three MoMs, and the weight below zero";
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](double v) { return v == 60; }));
}

// The display's figures from its measurements are those of the statement
// read row by row through its fields: the same measurements (locally in the
// statement's order), hence the same weekly percentiles and fits, with
// values written as integers and as fractions, a pregnancy with two marker
// rows, a patient without a pregnancy and pregnancies whose keys the other
// tables lack.
TEST_P(MeasurementSelectionTest, TheDisplaysFiguresAreThoseOfTheStatementReadThroughItsFields) {
    for (int id = 100; id < 250; ++id) {
        addExamination(id, {{"Race_ID", 5}, {"LastName", QStringLiteral("P%1").arg(id)}},
                       {{"GASample", 98 + (id * 7) % 35}, {"Fetuses", 1}, {"GAMethod_ID", 1},
                        {"SampleDate", QDate(2026, 3, 2)}});
        const QVariant afp = id % 5 == 0 ? QVariant(20 + id % 9) : QVariant(18.5 + (id * 37 % 101) / 7.0);
        exec("UPDATE OsPatMark SET AFP = :a WHERE Pat_ID = :p", {{"a", afp}, {"p", id}});
    }
    exec("INSERT INTO OsPatMark (Pat_ID, PatPreg_ID, SampleDate, AFP) VALUES (120, 1120, :d, 31.5)",
         {{"d", QDate(2026, 3, 9)}});
    exec("INSERT INTO OsPatient (Pat_ID, LastName, Race_ID) VALUES (990, 'no pregnancy', 5)");
    exec("DELETE FROM OsPatMark WHERE Pat_ID = 140");
    exec("UPDATE OsPatPreg SET Pat_ID = NULL WHERE Pat_ID = 142");
    TMeasurementSelection s = none();
    s.Exclude = TMeasurementExclusions{};
    s.Exclude.LMP = false;
    const QStringList lines = MedianQueryLines(s, 0);
    // Read row by row through the query's fields, as the window read them before.
    std::vector<std::pair<double, double>> byFields;
    {
        platform::db::Query q(db.get(), "median measurements");
        q.beforeOpen = EnableQueryEncryption;
        q.setSql(lines.join('\n'));
        q.setForwardOnly(true);
        q.open();
        for (; !q.eof(); q.next())
            byFields.emplace_back(q.field("gasample").asFloat(), q.field("AFP").asFloat());
    }
    std::vector<std::pair<double, double>> read = displayRead(s, 0, true);
    if (GetParam() == dbtest::EngineKind::Local) {
        EXPECT_EQ(read, byFields) << "in the statement's order";
    }
    std::sort(byFields.begin(), byFields.end());
    std::sort(read.begin(), read.end());
    ASSERT_EQ(read, byFields);
    ASSERT_GT(read.size(), size_t(140));
    EXPECT_EQ(std::count(read.begin(), read.end(), std::pair{98.0 + (120 * 7) % 35, 31.5}), 1);
    std::vector<double> x, y;
    for (const auto& [ga, value] : read)
        x.push_back(ga), y.push_back(value);
    const auto figures = [&](const std::vector<double>& ga, const std::vector<double>& values) {
        TMedianData d;
        d.reset({14, 18});
        const TWeekValues weeks = GroupByWeek(ga, values, {14, 18});
        CalcWeekPercentiles(d, weeks, 'L', 5);
        CalcWeekPercentiles(d, weeks, 'M', 50);
        CalcWeekPercentiles(d, weeks, 'H', 95);
        const auto fits = CalcNewRegressions(d, true);
        EXPECT_TRUE(fits);
        std::vector<double> out;
        for (const auto* v : {&d.Low, &d.Mid, &d.High})
            out.insert(out.end(), v->begin(), v->end());
        out.insert(out.end(), d.Counts.begin(), d.Counts.end());
        for (const TFitResult& f : fits.value_or(TFiveFits{}))
            out.insert(out.end(), {f.A, f.B, f.C, f.R});
        out.push_back(fits ? SelectBestFit(*fits) : -1);
        return out;
    };
    std::vector<double> fx, fy;
    for (const auto& [ga, value] : byFields)
        fx.push_back(ga), fy.push_back(value);
    EXPECT_EQ(figures(x, y), figures(fx, fy));
}

INSTANTIATE_TEST_SUITE_P(Engines, MeasurementSelectionTest,
                         ::testing::Values(dbtest::EngineKind::Local, dbtest::EngineKind::Server),
                         dbtest::engineName);

} // namespace
} // namespace ossira5
