// The evaluation of a statistic over Temp on both engines: medians, counts
// and rates around the cut-off, the week labels across a year's turn, the
// last N measurements in blocks, the lookup groupings and the scatter.
#include "statfixture.h"

#include "statistics/evaluation.h"
#include "statistics/statisticworktable.h"
#include "statistics/statmeasurements.h"
#include "statistics/statstore.h"

#include "core/calendar.h"
#include "db/connection.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ossira5 {
namespace {

using test::StatFixtureBoth;

// A mark written with a full stop, as the workstation writes it (the marks
// follow its decimal separator).
QString inWorkstationSeparator(const char* mark) {
    return QString::fromLatin1(mark).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

class StatEvaluationTest : public StatFixtureBoth {
protected:
    StatDefinition grouped(StatGrouping g, StatMethod m, int cutOff = 0) {
        StatDefinition d;
        d.parameter = parameter(cutOff ? 2 : 1);
        d.cutOff = cutOff;
        d.grouping = g;
        d.method = m;
        return d;
    }
    static std::vector<std::pair<QString, double>> pairs(const StatEvaluation& e) {
        std::vector<std::pair<QString, double>> r;
        for (const StatPoint& p : e.points)
            r.push_back({p.label, p.value});
        return r;
    }
    using Pairs = std::vector<std::pair<QString, double>>;

    // Sixty examinations of many kinds: doctors two of whom share a last
    // name, one unknown and one missing; two origins; dates far apart and all
    // over the keys, the last ones entered in their dates' order; dates,
    // values and age risks missing or 0 here and there; second samples of a
    // pregnancy; a pregnancy without its risks row.
    void addVariedExaminations() {
        const int smithA = addDoctor("SA", "Smith", "Anna");
        const int smithB = addDoctor("SB", "Smith", "Berta");
        const int jones = addDoctor("JO", "Jones", "Carl");
        const int race1 = value("SELECT MIN(Race_ID) FROM OsOrigin").toInt();
        const int race2 = value("SELECT MAX(Race_ID) FROM OsOrigin").toInt();
        const int method = value("SELECT MIN(GAMethod_ID) FROM OsGamethod").toInt();
        const QVariant doctors[] = {smithA, smithB, jones, 99999, QVariant()};
        const QVariant moms[] = {1.25, 0.5, 2.0, 0.0, QVariant(), 1.75, 0.9};
        const QVariant risks[] = {120, 250, 251, 5000, 0, QVariant(), 90, 400};
        constexpr int kExaminations = 60;
        for (int i = 0; i < kExaminations; ++i) {
            // Far apart, dates all over them: many stretches, and bounds whose
            // pregnancies lie scattered; the last ones entered in their dates'
            // order, as a laboratory enters them, one after the other.
            const bool inOrder = i >= 40;
            const int preg = inOrder ? 3000000 + i : 5 + i * 37001;
            const QDate sampled =
                inOrder ? QDate(2015, 3, 1).addDays((i - 40) * 3) : QDate(2011, 11, 20).addDays(i * 23 % 500);
            test::Params p{{"PregSerialNum", 1},
                           {"Refer1_ID", doctors[i % 5]},
                           {"Refer2_ID", doctors[(i + 2) % 5]},
                           {"GAMethod_ID", i % 4 == 0 ? QVariant() : QVariant(method)},
                           {"Weight", moms[(i + 5) % 7]}};
            if (i % 11 != 3)
                p.push_back({"SampleDate", sampled});
            if (i % 3 != 0)
                p.push_back({"ReportDate", sampled.addDays(i % 9)});
            addExamination(100 + i, {{"LastName", QStringLiteral("P%1").arg(i)}, {"Race_ID", i % 7 == 0 ? race2 : race1}},
                           p, preg);
            exec("UPDATE OsPatMark SET AFPMoM = :m, AFPMedian = :a, SampleDate = :s, MeasureDate = :md "
                 "WHERE PatPreg_ID = :p",
                 {{"m", moms[i % 7]}, {"a", moms[(i + 3) % 7]}, {"s", sampled},
                  {"md", i % 5 == 4 ? QVariant() : QVariant(sampled.addDays(2))}, {"p", preg}});
            exec("UPDATE OsPatRisks SET CombinedRisk = :r, AgeRisk = :a WHERE PatPreg_ID = :p",
                 {{"r", risks[i % 8]}, {"a", i % 6 == 5 ? QVariant() : QVariant(200 + 37 * (i % 10))}, {"p", preg}});
            if (i % 13 == 7) // a second sample of the pregnancy
                exec("INSERT INTO OsPatMark (PatPreg_ID, Pat_ID, SampleDate, AFPMoM, MeasureDate) VALUES "
                     "(:p, :pat, :s, 3.5, :s)",
                     {{"p", preg}, {"pat", 100 + i}, {"s", sampled.addDays(40)}});
            if (i == 15)
                exec("DELETE FROM OsPatRisks WHERE PatPreg_ID = :p", {{"p", preg}});
        }
    }

    // The same points, and the same scatter points in any order.
    static bool sameEvaluation(const StatEvaluation& a, const StatEvaluation& b) {
        if (a.points.size() != b.points.size() || a.scatter.size() != b.scatter.size())
            return false;
        for (size_t i = 0; i < a.points.size(); ++i)
            if (a.points[i].label != b.points[i].label ||
                std::abs(a.points[i].value - b.points[i].value) > 1e-12 * std::abs(b.points[i].value))
                return false;
        for (size_t s = 0; s < a.scatter.size(); ++s) {
            auto sorted = [](std::vector<StatScatterPoint> p) {
                std::sort(p.begin(), p.end(), [](const auto& x, const auto& y) {
                    return std::pair(x.date, x.value) < std::pair(y.date, y.value);
                });
                return p;
            };
            const auto x = sorted(a.scatter[s].points), y = sorted(b.scatter[s].points);
            if (x.size() != y.size())
                return false;
            for (size_t i = 0; i < x.size(); ++i)
                if (x[i].date != y[i].date || x[i].value != y[i].value)
                    return false;
        }
        return true;
    }
};

TEST_P(StatEvaluationTest, MediansOfEachGroupFromTheOrderedValues) {
    addTemp(QDate(2004, 1, 5), 7, 0, 2001);
    for (double v : {4.0, 1.0, 3.0, 2.0})
        addTemp(QDate(2004, 1, 5), v, 0, 2002);
    for (double v : {3.0, 1.0, 2.0})
        addTemp(QDate(2004, 1, 5), v, 0, 2003);
    const StatEvaluation e = EvaluateStatistic(*db, grouped(StatGrouping::Year, StatMethod::Median));
    EXPECT_EQ(pairs(e), (Pairs{{"2001", 7}, {"2002", 2.5}, {"2003", 2}}));
    EXPECT_EQ(e.points[1].markText, inWorkstationSeparator("2.5"));
}

TEST_P(StatEvaluationTest, CountsAndRatesAroundTheCutOff) {
    // Group 2004: 120 and 250 are positive (not above the cut-off), 251 negative; group 2005 has no positive.
    for (double v : {120.0, 250.0, 251.0})
        addTemp(QDate(2004, 3, 1), v, 0, 2004);
    addTemp(QDate(2005, 3, 1), 900, 0, 2005);
    struct Case {
        StatMethod method;
        Pairs expected;
        const char* firstMark;
    };
    const Case cases[] = {
        {StatMethod::Count, {{"2004", 3}, {"2005", 1}}, "3"},
        {StatMethod::PositiveCount, {{"2004", 2}, {"2005", 0}}, "2"},
        {StatMethod::NegativeCount, {{"2004", 1}, {"2005", 1}}, "1"},
        {StatMethod::PositiveRate, {{"2004", 66.67}, {"2005", 0}}, "66.67%"},
        {StatMethod::NegativeRate, {{"2004", 33.33}, {"2005", 100}}, "33.33%"},
        {StatMethod::Mean, {{"2004", 207}, {"2005", 900}}, "207"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        const StatEvaluation e = EvaluateStatistic(*db, grouped(StatGrouping::Year, c.method, 250));
        EXPECT_EQ(pairs(e), c.expected);
        ASSERT_FALSE(e.points.empty());
        EXPECT_EQ(e.points[0].markText, inWorkstationSeparator(c.firstMark));
    }
}

TEST_P(StatEvaluationTest, WeeksAreYearAndNumberAcrossTheTurnOfAYear) {
    // Weeks begin on Sunday; the week holding 1 January is week 1.
    addSample(1, QDate(2003, 12, 31), 1.0); // Wednesday: 2003 week 53
    addSample(2, QDate(2004, 1, 1), 2.0);   // Thursday: 2004 week 1
    addSample(3, QDate(2004, 1, 3), 4.0);   // Saturday: still week 1
    addSample(4, QDate(2004, 1, 4), 5.0);   // Sunday: week 2
    addSample(5, QDate(2004, 3, 2), 6.0);   // week 10
    StatDefinition d = grouped(StatGrouping::Weeks, StatMethod::Median);
    ASSERT_EQ(FillTemp(*db, d), 5);
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)),
              (Pairs{{"2003.53", 1}, {"2004.1", 3}, {"2004.2", 5}, {"2004.10", 6}}));
    d.method = StatMethod::Count;
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)),
              (Pairs{{"2003.53", 1}, {"2004.1", 2}, {"2004.2", 1}, {"2004.10", 1}}));
    d.grouping = StatGrouping::Months;
    ASSERT_EQ(FillTemp(*db, d), 5);
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)), (Pairs{{"2003.12", 1}, {"2004.1", 3}, {"2004.3", 1}}));
    d.grouping = StatGrouping::Quarter;
    d.from = QDate(2004, 1, 1);
    d.to = QDate(2004, 1, 3);
    ASSERT_EQ(FillTemp(*db, d), 2); // both bounds take their own day
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)), (Pairs{{"2004.1", 2}}));
}

TEST_P(StatEvaluationTest, TheLastTenInBlocksOfThreeAreTheNewestByDate) {
    // Inserted out of date order: the last N are the newest N by the sampling date.
    const int days[] = {5, 1, 12, 3, 8, 2, 11, 4, 10, 7, 9, 6};
    for (int i = 0; i < 12; ++i)
        addSample(i + 1, QDate(2010, 5, days[i]), days[i]);
    StatDefinition d = grouped(StatGrouping::Each, StatMethod::Count);
    d.range = StatRange::LastN;
    d.last = 10;
    d.each = 3;
    ASSERT_EQ(FillTemp(*db, d), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Temp WHERE fValue < 3"), 0); // days 1 and 2 are the oldest
    // Read newest first, day 12 down to 3: blocks 4, 3, 3, 3, 2, 2, 2, 1, 1, 1.
    EXPECT_EQ(count("SELECT fGroup FROM Temp WHERE fValue = 12"), 4);
    EXPECT_EQ(count("SELECT fGroup FROM Temp WHERE fValue = 9"), 3);
    EXPECT_EQ(count("SELECT fGroup FROM Temp WHERE fValue = 5"), 1);
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)), (Pairs{{"1", 3}, {"2", 3}, {"3", 3}, {"4", 1}}));
    d.method = StatMethod::Median;
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)), (Pairs{{"1", 4}, {"2", 7}, {"3", 10}, {"4", 12}}));
}

TEST_P(StatEvaluationTest, LastMeasurementsWithoutAGroupCountTowardN) {
    const int doctor = addDoctor("LASTN", "Lastn", "Ann");
    for (int i = 0; i < 6; ++i)
        addSample(i + 1, QDate(2011, 1, 10 + i), 1.0 + i, 0,
                  i % 2 ? test::Params{{"Refer1_ID", doctor}} : test::Params{});
    StatDefinition d = grouped(StatGrouping::Physician1, StatMethod::Count);
    d.range = StatRange::LastN;
    d.last = 4; // the newest four, two of them without a doctor
    ASSERT_EQ(FillTemp(*db, d), 2);
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)), (Pairs{{"Lastn", 2}}));
}

TEST_P(StatEvaluationTest, LookupGroupsByIdLabelledByNameAndRowsWithoutALookupDropOut) {
    const int a = addDoctor("SMITH1", "Smith", "Anna");
    const int b = addDoctor("SMITH2", "Smith", "Berta");
    const int c = addDoctor("JONES", "Jones", "Carl");
    for (double v : {100.0, 300.0})
        addTemp(QDate(2004, 1, 1), v, a);
    addTemp(QDate(2004, 1, 1), 200, b);
    addTemp(QDate(2004, 1, 1), 500, c);
    addTemp(QDate(2004, 1, 1), 50, 99999); // no such doctor
    addTemp(QDate(2004, 1, 1), 60, QVariant());
    EXPECT_EQ(pairs(EvaluateStatistic(*db, grouped(StatGrouping::Physician1, StatMethod::PositiveRate, 250))),
              (Pairs{{"Jones", 0}, {"Smith, Anna", 50}, {"Smith, Berta", 100}}));
    EXPECT_EQ(pairs(EvaluateStatistic(*db, grouped(StatGrouping::Physician2, StatMethod::Median))),
              (Pairs{{"Jones", 500}, {"Smith, Anna", 200}, {"Smith, Berta", 200}}));
    // Origins and methods by their lookup tables: ids without a row drop out.
    exec("DELETE FROM Temp");
    const int race = value("SELECT MIN(Race_ID) FROM OsOrigin").toInt();
    const QString raceName = value("SELECT Race FROM OsOrigin WHERE Race_ID = :r", {{"r", race}}).toString().trimmed();
    addTemp(QDate(2004, 1, 1), 1.5, race);
    addTemp(QDate(2004, 1, 1), 2.5, race);
    addTemp(QDate(2004, 1, 1), 9.0, 99999);
    EXPECT_EQ(pairs(EvaluateStatistic(*db, grouped(StatGrouping::Origin, StatMethod::Mean))), (Pairs{{raceName, 2}}));
    const QString method = value("SELECT GAMethod FROM OsGamethod WHERE GAMethod_ID = :r", {{"r", race}}).toString();
    if (!method.isEmpty()) {
        EXPECT_EQ(pairs(EvaluateStatistic(*db, grouped(StatGrouping::GAMethod, StatMethod::Count))),
                  (Pairs{{method.trimmed(), 2}}));
    }
}

// A risk with its own index by examination is read through it on the local
// engine (the pregnancies lead, each risk looked up in the index), the plain
// join on the server: both keep exactly the rows of the plain join, empty and
// zero risks and examinations without a sampling date left out, a negative
// value kept.
TEST_P(StatEvaluationTest, PositiveRateByDoctorFromTheRecordTables) {
    const int a = addDoctor("RATEA", "Rate", "Anna");
    const int b = addDoctor("RATEB", "Rate", "Berta");
    struct Examination {
        int doctor;
        QVariant risk; // the combined risk; invalid: empty
        bool sampled;
    };
    const Examination examinations[] = {
        {a, 250, true},  // at the cut-off: positive
        {a, 251, true},  // negative
        {a, -3, true},   // below any cut-off: positive
        {a, 0, true},    // no risk: left out
        {a, {}, true},   // empty: left out
        {a, 100, false}, // no sampling date: left out
        {b, 900, true},  {b, 1000, true}, {b, 20, true},
        {0, 50, true}, // no doctor: drops out of the groups
    };
    int pat = 0;
    for (const Examination& e : examinations) {
        ++pat;
        addSample(pat, QDate(2012, 1, pat), 1.0, 0, e.doctor ? test::Params{{"Refer1_ID", e.doctor}} : test::Params{});
        exec("UPDATE OsPatRisks SET CombinedRisk = :r WHERE Pat_ID = :p", {{"r", e.risk}, {"p", pat}});
        if (!e.sampled)
            exec("UPDATE OsPatPreg SET SampleDate = NULL WHERE Pat_ID = :p", {{"p", pat}});
    }
    StatDefinition d = grouped(StatGrouping::Physician1, StatMethod::PositiveRate, 250);
    const CheckedColumn column = CheckParameterColumn(*db, d.parameter);
    EXPECT_EQ(ValueByIndex(*db, d, column), GetParam() == dbtest::EngineKind::Local);
    ASSERT_EQ(FillTemp(*db, d), 7);
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)), (Pairs{{"Rate, Anna", 66.67}, {"Rate, Berta", 33.33}}));
    d.method = StatMethod::PositiveCount;
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)), (Pairs{{"Rate, Anna", 2}, {"Rate, Berta", 1}}));
    // The newest four with a risk: 20, 50 (no doctor), 1000 and 900.
    d.range = StatRange::LastN;
    d.last = 4;
    d.method = StatMethod::Count;
    ASSERT_EQ(FillTemp(*db, d), 3);
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)), (Pairs{{"Rate", 3}})); // alone: no first name needed
    // A value without such an index, or a date of another table, takes the plain join.
    const StatParameter median{5, "AFP median", "OsPatMark", "AFPMedian", ""};
    EXPECT_FALSE(ValueByIndex(*db, d, CheckParameterColumn(*db, median)));
    d.dateKind = 1;
    EXPECT_FALSE(ValueByIndex(*db, d, column));
}

// A MoM over all dates is read through its index by examination on the local
// engine, the pregnancies walked in their order, which is not the order of
// their dates; the medians by day and by month are those of the values.
TEST_P(StatEvaluationTest, MediansOfAMoMOverAllDatesByDayAndByMonth) {
    struct Examination {
        QDate date; // invalid: no sampling date
        double mom; // 0: left out
    };
    const Examination examinations[] = {
        {QDate(2012, 3, 7), 8.0}, {QDate(2012, 3, 5), 3.0},  {QDate(2011, 12, 31), 6.0}, {QDate(2012, 3, 5), 1.0},
        {QDate(2012, 4, 1), 0.5}, {QDate(2012, 3, 5), 0.0},  {QDate(2012, 3, 7), 4.0},   {QDate(), 9.0},
        {QDate(2012, 3, 5), 2.0},
    };
    int pat = 0;
    for (const Examination& e : examinations) {
        addSample(++pat, e.date.isValid() ? e.date : QDate(2012, 3, 5), e.mom);
        if (!e.date.isValid())
            exec("UPDATE OsPatPreg SET SampleDate = NULL WHERE Pat_ID = :p", {{"p", pat}});
    }
    StatDefinition d = grouped(StatGrouping::Months, StatMethod::Median);
    EXPECT_EQ(ValueByIndex(*db, d, CheckParameterColumn(*db, d.parameter)), GetParam() == dbtest::EngineKind::Local);
    ASSERT_EQ(FillTemp(*db, d), 7);
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)), (Pairs{{"2011.12", 6}, {"2012.3", 3}, {"2012.4", 0.5}}));
    d.grouping = StatGrouping::Days;
    ASSERT_EQ(FillTemp(*db, d), 7);
    const auto day = [](int y, int m, int dd) { return QDate(y, m, dd).toString(CurrentShortDateFormat().pattern); };
    EXPECT_EQ(pairs(EvaluateStatistic(*db, d)),
              (Pairs{{day(2011, 12, 31), 6}, {day(2012, 3, 5), 2}, {day(2012, 3, 7), 6}, {day(2012, 4, 1), 0.5}}));
    // The single values with their age risks, read through the risks' index
    // on the local engine: an examination without an age risk keeps its value.
    exec("UPDATE OsPatRisks SET AgeRisk = NULL WHERE Pat_ID = 1");
    d.grouping = StatGrouping::None;
    d.method = StatMethod::None;
    EXPECT_EQ(ValueByIndex(*db, d, CheckParameterColumn(*db, d.parameter)), GetParam() == dbtest::EngineKind::Local);
    ASSERT_EQ(FillTemp(*db, d), 7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Temp WHERE fAgeRisk = 400"), 6);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Temp WHERE fAgeRisk IS NULL AND fValue = 8"), 1);
}

// A run reads its measurements straight from the record tables on the local
// engine (the date table and the parameter's table each on its own, in
// stretches of pregnancies, or the engine's join for bounds that hold few
// dates among their pregnancies) and gets the points of the same definition
// evaluated from Temp as the selection fills it: every date kind's table,
// grouping and method, with and without bounds (around scattered
// pregnancies, and around pregnancies entered one after the other in their
// dates' order, read from the first to the last of them), over pregnancies
// far apart, a pregnancy with two marker rows, one without its risks row,
// empty and zero values, missing dates, doctors and lookup rows; values with
// an index by examination, one without (read from its table whole) and one
// of the pregnancy itself.
TEST_P(StatEvaluationTest, RecordsReadStraightGiveThePointsOfTemp) {
    if (GetParam() == dbtest::EngineKind::Server)
        GTEST_SKIP() << "a run on the server evaluates its Temp";
    addVariedExaminations();
    struct Bounds {
        std::optional<QDate> from, to;
    };
    const Bounds bounds[] = {
        {}, {QDate(2012, 2, 1), QDate(2012, 2, 20)}, {QDate(2000, 1, 1), {}}, {QDate(2015, 3, 10), QDate(2015, 4, 20)}};
    const StatGrouping groupings[] = {StatGrouping::Days,       StatGrouping::Weeks,      StatGrouping::Months,
                                      StatGrouping::Quarter,    StatGrouping::Year,       StatGrouping::Physician1,
                                      StatGrouping::Physician2, StatGrouping::Origin,     StatGrouping::GAMethod};
    const StatMethod methods[] = {StatMethod::Median, StatMethod::Mean, StatMethod::Count, StatMethod::PositiveRate,
                                  StatMethod::NegativeCount};
    int withPoints = 0;
    for (int dateKind : {0, 3, 1, 4})
        for (const Bounds& b : bounds)
            for (int param : {1, 2, 3, 4}) {
                StatDefinition d = grouped(StatGrouping::None, StatMethod::None, param == 2 ? 250 : 0);
                if (param == 3) // a value without an index by examination
                    d.parameter = {3, "AFP median", "OsPatMark", "AFPMedian", ""};
                if (param == 4) // a value of the pregnancy itself
                    d.parameter = {4, "Weight", "OsPatPreg", "Weight", ""};
                d.dateKind = dateKind;
                d.from = b.from;
                d.to = b.to;
                std::vector<StatDefinition> definitions{d};
                for (StatGrouping g : groupings)
                    for (StatMethod m : methods) {
                        d.grouping = g;
                        d.method = m;
                        definitions.push_back(d);
                    }
                for (const StatDefinition& def : definitions) {
                    SCOPED_TRACE(QStringLiteral("date kind %1, bounds %2, parameter %3, grouping %4, method %5")
                                     .arg(dateKind)
                                     .arg(int(&b - bounds))
                                     .arg(param)
                                     .arg(int(def.grouping))
                                     .arg(int(def.method))
                                     .toStdString());
                    EXPECT_TRUE(ReadsRecordsStraight(*db, def));
                    FillTemp(*db, def);
                    const StatEvaluation fromTemp = EvaluateStatistic(*db, def);
                    exec("DELETE FROM Temp"); // the straight reading does not look at Temp
                    const StatEvaluation run = EvaluateRun(*db, def);
                    EXPECT_TRUE(sameEvaluation(run, fromTemp));
                    withPoints += !fromTemp.points.empty() ||
                                  (!fromTemp.scatter.empty() && !fromTemp.scatter[0].points.empty());
                }
            }
    EXPECT_GT(withPoints, 600); // the definitions find measurements
}

// A table of statistics run on the same records on both engines: the server
// sums them up in a statement of its own (its grouping, medians, counts and
// rates) and gives the local engine's figures, to the last digit but for a
// mean (summed in another order), with the same values left out.
TEST_P(StatEvaluationTest, TheServerGivesTheLocalFiguresOnTheSameRecords) {
    if (GetParam() == dbtest::EngineKind::Server)
        GTEST_SKIP() << "the local variant runs the statistics on both engines";
    if (!dbtest::testServer())
        GTEST_SKIP() << dbtest::kNoServer;
    struct Bounds {
        std::optional<QDate> from, to;
    };
    const Bounds bounds[] = {{}, {QDate(2012, 2, 1), QDate(2015, 3, 20)}};
    const StatGrouping groupings[] = {StatGrouping::Days,       StatGrouping::Weeks,      StatGrouping::Months,
                                      StatGrouping::Quarter,    StatGrouping::Year,       StatGrouping::Physician1,
                                      StatGrouping::Physician2, StatGrouping::Origin,     StatGrouping::GAMethod};
    const StatMethod methods[] = {StatMethod::Median,        StatMethod::Mean,          StatMethod::Count,
                                  StatMethod::PositiveCount, StatMethod::NegativeCount, StatMethod::PositiveRate,
                                  StatMethod::NegativeRate};
    std::vector<StatDefinition> definitions;
    for (int dateKind : {0, 1, 3})
        for (const Bounds& b : bounds)
            for (int param : {1, 2, 4}) {
                StatDefinition d = grouped(StatGrouping::None, StatMethod::None, param == 2 ? 250 : 0);
                if (param == 4) // a value of the pregnancy itself
                    d.parameter = {4, "Weight", "OsPatPreg", "Weight", ""};
                d.dateKind = dateKind;
                d.from = b.from;
                d.to = b.to;
                definitions.push_back(d);
                for (StatGrouping g : groupings)
                    for (StatMethod m : methods) {
                        d.grouping = g;
                        d.method = m;
                        definitions.push_back(d);
                    }
            }
    const auto runAll = [&] {
        addVariedExaminations();
        // Values no measurement can have: they take no part on either engine.
        exec("UPDATE OsPatMark SET AFPMoM = -0.75 WHERE Pat_ID IN (105, 131)");
        exec("UPDATE OsPatRisks SET CombinedRisk = -3 WHERE Pat_ID = 122");
        std::vector<StatEvaluation> runs;
        for (const StatDefinition& d : definitions)
            runs.push_back(RunStatistic(*db, d));
        return runs;
    };
    const std::vector<StatEvaluation> local = runAll();
    uninstall();
    install(dbtest::EngineKind::Server);
    ASSERT_FALSE(HasFatalFailure());
    addCatalogue();
    const std::vector<StatEvaluation> server = runAll();
    int withPoints = 0, leftOut = 0;
    for (size_t i = 0; i < definitions.size(); ++i) {
        const StatDefinition& d = definitions[i];
        SCOPED_TRACE(QStringLiteral("date kind %1, bounds from %2, parameter %3, grouping %4, method %5")
                         .arg(d.dateKind)
                         .arg(d.from ? d.from->toString(Qt::ISODate) : QStringLiteral("none"))
                         .arg(d.parameter.id)
                         .arg(int(d.grouping))
                         .arg(int(d.method))
                         .toStdString());
        EXPECT_TRUE(sameEvaluation(server[i], local[i]));
        if (d.method != StatMethod::Mean) {
            EXPECT_EQ(pairs(server[i]), pairs(local[i]));
        }
        EXPECT_EQ(server[i].leftOut, local[i].leftOut);
        EXPECT_EQ(server[i].measurements, local[i].measurements);
        withPoints += !local[i].points.empty() || (!local[i].scatter.empty() && !local[i].scatter[0].points.empty());
        leftOut += local[i].leftOut > 0;
    }
    EXPECT_GT(withPoints, 300); // the definitions find measurements
    EXPECT_GT(leftOut, 50);     // and leave values out
}

// Bounds holding a tenth of the pregnancies they span, more than two lists
// of keys of them (the last one not full): every way of reading the date
// side (the dates alone, with the doctor, with the pregnancy's own value) and
// the values (by their index, from their table whole) gives Temp's points.
TEST_P(StatEvaluationTest, ScatteredBoundsReadByListsOfKeysGiveThePointsOfTemp) {
    if (GetParam() == dbtest::EngineKind::Server)
        GTEST_SKIP() << "a run on the server evaluates its Temp";
    const QVariant doctors[] = {addDoctor("SA", "Smith", "Anna"), addDoctor("JO", "Jones", "Carl"), QVariant()};
    constexpr int kPregnancies = 1400;
    int inBounds = 0;
    db->inTransaction([&] {
        for (int i = 0; i < kPregnancies; ++i) {
            // Ten keys apart, nearly all in 2016, a few the year after or without a date.
            const bool held = i % 14 != 0;
            const QVariant sampled = i % 97 == 5 ? QVariant()
                                     : held      ? QVariant(QDate(2016, 1, 1).addDays(i * 37 % 366))
                                                 : QVariant(QDate(2017, 2, 1).addDays(i % 50));
            inBounds += held && !sampled.isNull();
            const int preg = 100 + 10 * i;
            exec("INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, PregSerialNum, SampleDate, Refer1_ID, Weight) "
                 "VALUES (:p, :pat, 1, :s, :r, :w)",
                 {{"p", preg}, {"pat", 500 + i}, {"s", sampled}, {"r", doctors[i % 3]},
                  {"w", i % 11 == 0 ? QVariant() : QVariant(50.0 + i % 40)}});
            if (i % 19 != 2)
                exec("INSERT INTO OsPatMark (PatPreg_ID, Pat_ID, SampleDate, AFPMoM, AFPMedian) "
                     "VALUES (:p, :pat, :s, :m, :a)",
                     {{"p", preg}, {"pat", 500 + i}, {"s", sampled},
                      {"m", i % 23 == 1 ? QVariant(0.0) : QVariant(0.5 + (i % 29) / 10.0)},
                      {"a", 10.0 + i % 7}});
            if (i % 31 != 8)
                exec("INSERT INTO OsPatRisks (PatPreg_ID, Pat_ID, CombinedRisk, AgeRisk) VALUES (:p, :pat, :r, :a)",
                     {{"p", preg}, {"pat", 500 + i}, {"r", 50 + (i * 13) % 900}, {"a", 300 + i % 200}});
        }
    });
    ASSERT_GT(inBounds, 1000); // two full lists and a third
    const StatParameter parameters[] = {parameter(1), parameter(2), {3, "AFP median", "OsPatMark", "AFPMedian", ""},
                                        {4, "Weight", "OsPatPreg", "Weight", ""}};
    const std::pair<StatGrouping, StatMethod> runs[] = {{StatGrouping::None, StatMethod::None},
                                                        {StatGrouping::Months, StatMethod::Median},
                                                        {StatGrouping::Physician1, StatMethod::PositiveRate},
                                                        {StatGrouping::Days, StatMethod::Count}};
    for (const StatParameter& parameter : parameters)
        for (const auto& [grouping, method] : runs) {
            StatDefinition d = grouped(grouping, method, 250);
            d.parameter = parameter;
            d.from = QDate(2016, 1, 1);
            d.to = QDate(2016, 12, 31);
            SCOPED_TRACE(QStringLiteral("parameter %1, grouping %2").arg(parameter.id).arg(int(grouping)).toStdString());
            FillTemp(*db, d);
            const StatEvaluation fromTemp = EvaluateStatistic(*db, d);
            EXPECT_TRUE(!fromTemp.points.empty() ||
                        std::any_of(fromTemp.scatter.begin(), fromTemp.scatter.end(),
                                    [](const StatScatterSeries& series) { return !series.points.empty(); }));
            exec("DELETE FROM Temp");
            EXPECT_TRUE(sameEvaluation(EvaluateRun(*db, d), fromTemp));
        }
}

TEST_P(StatEvaluationTest, ScatterOfRisksAsProbabilitiesAgainstCutOffAndAgeRisk) {
    addTemp(QDate(2004, 1, 2), 100, 0, 0, 400);  // 1:100 beyond the cut-off 1:250
    addTemp(QDate(2004, 1, 1), 1000, 0, 0, 400); // within the cut-off, lower risk than the age risk
    addTemp(QDate(2004, 1, 3), 300, 0, 0, 400);  // within, higher risk than the age risk
    addTemp(QDate(2004, 1, 4), 250, 0, 0, 400);  // on the cut-off: in none
    StatDefinition d = grouped(StatGrouping::None, StatMethod::None, 250);
    const StatEvaluation e = EvaluateStatistic(*db, d);
    ASSERT_EQ(e.scatter.size(), 3u);
    EXPECT_EQ(e.scatter[0].title, "Above Cut-off");
    EXPECT_EQ(e.scatter[0].color, QColor(255, 0, 0));
    ASSERT_EQ(e.scatter[0].points.size(), 1u);
    EXPECT_DOUBLE_EQ(e.scatter[0].points[0].value, 0.01);
    EXPECT_EQ(e.scatter[0].points[0].date.date(), QDate(2004, 1, 2));
    ASSERT_EQ(e.scatter[1].points.size(), 1u);
    EXPECT_DOUBLE_EQ(e.scatter[1].points[0].value, 0.001);
    ASSERT_EQ(e.scatter[2].points.size(), 1u);
    EXPECT_NEAR(e.scatter[2].points[0].value, 1.0 / 300, 1e-15);
    // Another parameter is beyond its cut-off when above it.
    d = grouped(StatGrouping::None, StatMethod::None);
    d.cutOff = 3;
    exec("DELETE FROM Temp");
    addTemp(QDate(2004, 1, 2), 3.5);
    EXPECT_EQ(EvaluateStatistic(*db, d).scatter[0].points.size(), 1u);
}

// Stored values that cannot be real measurements (below zero, infinite, and
// on the server NaN) take no part in any method, whichever way the run reads
// them, and the run counts them; a difference that may be negative keeps its
// negative values; a run with only such values has nothing left.
TEST_P(StatEvaluationTest, ValuesThatCannotBeRealTakeNoPartAndAreCounted) {
    const bool server = GetParam() == dbtest::EngineKind::Server;
    int pat = 0;
    for (double mom : {1.0, 2.0, 3.0, -0.207, 0.0, -28.44})
        addSample(++pat, QDate(2012, 3, 5), mom);
    addSample(++pat, QDate(2012, 3, 6), 5.0);
    exec(QStringLiteral("UPDATE OsPatMark SET AFPMoM = %1 WHERE Pat_ID = %2").arg(server ? "'Infinity'" : "1e999").arg(pat));
    if (server) {
        addSample(++pat, QDate(2012, 3, 6), 5.0);
        exec(QStringLiteral("UPDATE OsPatMark SET AFPMoM = 'NaN' WHERE Pat_ID = %1").arg(pat));
    }
    const qint64 impossible = server ? 4 : 3; // the 0 is no value
    struct Case {
        StatGrouping grouping;
        StatMethod method;
        Pairs points;
    };
    const Case cases[] = {
        {StatGrouping::Months, StatMethod::Median, {{"2012.3", 2}}},
        {StatGrouping::Year, StatMethod::Mean, {{"2012", 2}}},
        {StatGrouping::Year, StatMethod::Count, {{"2012", 3}}},
    };
    for (const StatRange range : {StatRange::DateRange, StatRange::LastN})
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("grouping %1, method %2, mode %3")
                             .arg(int(c.grouping))
                             .arg(int(c.method))
                             .arg(int(range))
                             .toStdString());
            StatDefinition d = grouped(c.grouping, c.method);
            d.range = range;
            d.from = QDate(2012, 1, 1);
            d.last = 50;
            const StatEvaluation e = RunStatistic(*db, d);
            EXPECT_EQ(pairs(e), c.points);
            EXPECT_EQ(e.leftOut, impossible);
            EXPECT_EQ(e.measurements, 3);
        }
    // The scatter of the single values.
    StatDefinition d = grouped(StatGrouping::None, StatMethod::None);
    d.from = QDate(2012, 1, 1);
    StatEvaluation e = RunStatistic(*db, d);
    size_t shown = 0;
    for (const StatScatterSeries& series : e.scatter)
        for (const StatScatterPoint& p : series.points) {
            EXPECT_TRUE(p.value > 0 && std::isfinite(p.value)) << p.value;
            ++shown;
        }
    EXPECT_EQ(shown, 3u);
    EXPECT_EQ(e.leftOut, impossible);
    // On the server the same when the rows are more than one answer takes,
    // just as many, or one fewer (read again through a cursor).
    if (server) {
        const qint64 rows = impossible + 3;
        for (const qint64 atOnce : {qint64(1), rows - 1, rows, rows + 1}) {
            SCOPED_TRACE(atOnce);
            SetStatMeasurementsReadAtOnce(atOnce);
            const StatEvaluation again = RunStatistic(*db, d);
            SetStatMeasurementsReadAtOnce(0);
            EXPECT_EQ(again.leftOut, e.leftOut);
            EXPECT_EQ(again.measurements, e.measurements);
            ASSERT_EQ(again.scatter.size(), e.scatter.size());
            for (size_t s = 0; s < e.scatter.size(); ++s) {
                ASSERT_EQ(again.scatter[s].points.size(), e.scatter[s].points.size()) << s;
                for (size_t i = 0; i < e.scatter[s].points.size(); ++i) {
                    EXPECT_EQ(again.scatter[s].points[i].date, e.scatter[s].points[i].date);
                    EXPECT_EQ(again.scatter[s].points[i].value, e.scatter[s].points[i].value);
                }
            }
        }
    }
    // A difference of days may be below zero: nothing is left out.
    exec("UPDATE OsPatPreg SET LMPScanDiff = -3");
    d = grouped(StatGrouping::Year, StatMethod::Mean);
    d.parameter = {5, "Difference LMP - scan (days)", "OsPatPreg", "LMPScanDiff", ""};
    d.from = QDate(2012, 1, 1);
    e = RunStatistic(*db, d);
    EXPECT_EQ(pairs(e), (Pairs{{"2012", -3}}));
    EXPECT_EQ(e.leftOut, 0);
    // Nothing real left.
    exec("UPDATE OsPatMark SET AFPMoM = -1 WHERE AFPMoM > 0");
    d = grouped(StatGrouping::Months, StatMethod::Median);
    d.from = QDate(2012, 1, 1);
    e = RunStatistic(*db, d);
    EXPECT_TRUE(e.points.empty());
    EXPECT_EQ(e.measurements, 0);
    EXPECT_EQ(e.leftOut, impossible + 3);
}

// A long run lets the events that come meanwhile through as it reads (a
// timer fires before the run has ended) on both engines, for the scatter
// read straight from the records, a method grouped in memory and the last
// measurements through Temp; a progress that cancels ends the run, and the
// next run on the same connection reads every measurement again.
TEST_P(StatEvaluationTest, ALongRunLetsEventsThroughAndEndsAtItsCancel) {
    constexpr int kExaminations = 9000;
    const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                          .arg(kExaminations);
    db->engine().executeScript(
        QStringList{n + "INSERT INTO OsPatient (Pat_ID, LastName, FirstName) SELECT 100000 + i, 'P' || i, 'Eva' FROM n",
                    n + "INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, PregSerialNum, SampleDate) "
                        "SELECT 200000 + i, 100000 + i, 1, '2020-01-01' FROM n",
                    n + "INSERT INTO OsPatMark (PatMark_ID, PatPreg_ID, Pat_ID, AFPMoM) "
                        "SELECT 300000 + i, 200000 + i, 100000 + i, 1.0 + (i % 7) / 10.0 FROM n",
                    n + "INSERT INTO OsPatRisks (PatRisk_ID, PatPreg_ID, Pat_ID, AgeRisk, CombinedRisk) "
                        "SELECT 400000 + i, 200000 + i, 100000 + i, 400, 100 + i FROM n"}
            .join(QStringLiteral(";\n")) +
        QLatin1Char(';'));
    StatDefinition scatterOfAll = grouped(StatGrouping::None, StatMethod::None);
    StatDefinition meansByMonth = grouped(StatGrouping::Months, StatMethod::Mean);
    StatDefinition lastOnes = grouped(StatGrouping::None, StatMethod::None);
    lastOnes.range = StatRange::LastN;
    lastOnes.last = kExaminations;
    struct Case {
        const char* name;
        StatDefinition definition;
        qint64 measurements;
    };
    const Case cases[] = {{"the scatter of every date", scatterOfAll, kExaminations},
                          {"the means by month", meansByMonth, kExaminations},
                          {"the scatter of the last measurements", lastOnes, kExaminations}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A method is summed up by the server in one statement (no reading of its values here).
        const bool readHere = GetParam() == dbtest::EngineKind::Local || c.definition.method == StatMethod::None;
        if (!ReadsRecordsStraight(*db, c.definition))
            FillTemp(*db, c.definition);
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        qint64 heard = 0;
        const StatEvaluation e = EvaluateRun(*db, c.definition, [&heard](qint64 read) {
            heard = read;
            QCoreApplication::processEvents();
        });
        if (readHere) {
            EXPECT_TRUE(fired) << "no event got through while the run read";
            // The last count heard: of the reading, or of the scatter's sort by date after it.
            EXPECT_EQ(heard, c.definition.method == StatMethod::None ? kExaminations : kExaminations / 4096 * 4096);
        }
        QCoreApplication::processEvents(); // the timer of a run that let none through
        const auto pointsOf = [](const StatEvaluation& r) {
            size_t points = r.points.size();
            for (const StatScatterSeries& s : r.scatter)
                points += s.points.size();
            return points;
        };
        if (c.definition.method == StatMethod::None)
            EXPECT_EQ(pointsOf(e), size_t(c.measurements));
        else
            EXPECT_EQ(e.points.size(), 1u); // one month
        if (readHere) {
            EXPECT_THROW(EvaluateRun(*db, c.definition, [](qint64) { throw StatRunCancelled(); }), StatRunCancelled);
        }
        EXPECT_EQ(pointsOf(EvaluateRun(*db, c.definition)), pointsOf(e));
    }
}

TEST_P(StatEvaluationTest, AnEmptyTempGivesNoPoints) {
    EXPECT_TRUE(EvaluateStatistic(*db, grouped(StatGrouping::Days, StatMethod::Median)).points.empty());
    EXPECT_TRUE(EvaluateStatistic(*db, grouped(StatGrouping::Days, StatMethod::PositiveRate, 250)).points.empty());
    const StatEvaluation e = EvaluateStatistic(*db, grouped(StatGrouping::None, StatMethod::None));
    ASSERT_EQ(e.scatter.size(), 3u);
    EXPECT_TRUE(e.scatter[0].points.empty());
}

TEST_P(StatEvaluationTest, TempBelongsToItsConnection) {
    addSample(1, QDate(2004, 1, 1), 1.0);
    addTemp(QDate(2004, 1, 1), 42);
    platform::db::Connection other(QStringLiteral("other"));
    other.setAliasName(QStringLiteral("Ossira5"));
    other.setPrivateTables({"OsParam", "Users41"});
    UseInstallationServer(other);
    other.connect();
    StatDefinition d = grouped(StatGrouping::Days, StatMethod::Count);
    ASSERT_EQ(FillTemp(other, d), 1);
    // The other workstation's run neither saw nor deleted this connection's row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Temp WHERE fValue = 42"), 1);
    EXPECT_EQ(pairs(EvaluateStatistic(other, d)).size(), 1u);
}

TEST_P(StatEvaluationTest, CatalogueNamesReachSqlOnlyAsAColumnOfARecordTable) {
    const auto users = ReadStatParameter(*db, 4);
    ASSERT_TRUE(users);
    StatDefinition d = grouped(StatGrouping::Days, StatMethod::Count);
    d.parameter = *users;
    EXPECT_THROW(FillTemp(*db, d), StatError);
    EXPECT_THROW(RunStatistic(*db, d), StatError);
    d.parameter = parameter(1);
    d.parameter.field = QStringLiteral("AFPMoM\" FROM OsPatMark; DELETE FROM OsPatMark; --");
    EXPECT_THROW(FillTemp(*db, d), StatError);
    EXPECT_THROW(RunStatistic(*db, d), StatError);
    const auto afp = ReadStatParameter(*db, 1);
    ASSERT_TRUE(afp);
    EXPECT_EQ(afp->table, "OsPatMark"); // trimmed
    EXPECT_EQ(afp->field, "AFPMoM");
    EXPECT_EQ(CheckParameterColumn(*db, *afp).field.toLower(), "afpmom");
    EXPECT_FALSE(ReadStatParameter(*db, 77));
}

TEST_P(StatEvaluationTest, CutOffFromPositiveCompare) {
    EXPECT_EQ(ReadCutOff(*db, "Cut Off.T21"), 250);
    EXPECT_EQ(ReadCutOff(*db, "Off.T18"), 100); // the section matched by its end
    EXPECT_EQ(ReadCutOff(*db, "T21"), 250);    // no ".": any section
    EXPECT_EQ(ReadCutOff(*db, "Cut Off.NoSuchEntry"), 0);
    EXPECT_EQ(ReadCutOff(*db, ""), 0);
}

TEST_P(StatEvaluationTest, SavedDefinitionsKeepTheirValuesAsTyped) {
    StatRecord r;
    r.param = 1;
    r.type = 2;
    r.range = 1;
    r.fromDate = StatZeroDate();
    r.toDate = QDate(2020, 2, 29);
    r.last = 10;
    r.groupField = 10;
    r.each = 3;
    r.method = 6;
    r.color = 0x00ff00;
    r.name = QStringLiteral("O'Brien \"weekly\"");
    r.created = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
    SaveStatRecord(*db, r);
    platform::db::Query q(db.get(), "read");
    q.beforeOpen = EnableQueryEncryption;
    q.setSql("SELECT * FROM OsStats");
    q.open();
    ASSERT_FALSE(q.isEmpty());
    const StatRecord back = StatRecordOf(q);
    EXPECT_EQ(back.name, r.name);
    EXPECT_EQ(back.toDate, r.toDate);
    EXPECT_EQ(back.fromDate, StatZeroDate());
    EXPECT_EQ(back.method, 6);
    EXPECT_EQ(back.each, 3);
    EXPECT_EQ(back.color, 0x00ff00);
}

INSTANTIATE_TEST_SUITE_P(Engines, StatEvaluationTest,
                         ::testing::Values(dbtest::EngineKind::Local, dbtest::EngineKind::Server),
                         dbtest::engineName);

} // namespace
} // namespace ossira5
