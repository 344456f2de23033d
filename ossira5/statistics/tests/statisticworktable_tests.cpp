// The selection that fills Temp, for every grouping in both modes, as the
// statement text it runs.
#include "statistics/statisticworktable.h"

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

// Builds the request the tests start from. It sets both a lower date bound and a count of 10
// whatever the mode, so the expected texts also show that a date range has no LIMIT and that the
// last-N mode has no date bound.
StatDefinition definition(StatGrouping g, StatRange range) {
    StatDefinition d;
    d.parameter = {1, "AFP MoM", "OsPatMark", "AFPMoM", ""};
    d.grouping = g;
    d.range = range;
    d.from = QDate(2004, 1, 1);
    d.last = 10;
    return d;
}

// The table and column match those in the parameter of definition(); the expected texts quote both
// names, so a change here has to be made there and in the texts too.
const CheckedColumn kColumn{QStringLiteral("OsPatMark"), QStringLiteral("AFPMoM")};
// A MoM that can be real: above zero and finite.
const char* const kRealMoM = "AND ft.\"AFPMoM\">0 AND ft.\"AFPMoM\"<=1.7976931348623157e308";

// One grouping with the parts of the statement that depend on it. A null joinTable or joinLine
// means that the statement has no such line at all, not an empty one; the two are set or null
// together.
struct GoldenCase {
    StatGrouping grouping;
    const char* columns; // the group, year and age-risk items
    const char* joinTable;
    const char* joinLine;
};

// Groupings that need no calendar year put 0 in fYear, while weeks, months, quarters and years
// take it from the sampling date, so that for example May 2003 and May 2004 stay apart. Only the
// grouping None reads an age risk.
const GoldenCase kGolden[] = {
    {StatGrouping::None, "0 AS fGroup, 0 AS fYear, CONVERT(r.AgeRisk, SQL_INTEGER) AS fAgeRisk", ", OsPatRisks r",
     "AND ft.PatPreg_ID=r.PatPreg_ID"},
    {StatGrouping::Days, "0 AS fGroup, 0 AS fYear, 0 AS fAgeRisk", nullptr, nullptr},
    {StatGrouping::Weeks, "WEEK(dt.SampleDate) AS fGroup, YEAR(dt.SampleDate) AS fYear, 0 AS fAgeRisk", nullptr,
     nullptr},
    {StatGrouping::Months, "MONTH(dt.SampleDate) AS fGroup, YEAR(dt.SampleDate) AS fYear, 0 AS fAgeRisk", nullptr,
     nullptr},
    {StatGrouping::Quarter, "QUARTER(dt.SampleDate) AS fGroup, YEAR(dt.SampleDate) AS fYear, 0 AS fAgeRisk", nullptr,
     nullptr},
    {StatGrouping::Year, "0 AS fGroup, YEAR(dt.SampleDate) AS fYear, 0 AS fAgeRisk", nullptr, nullptr},
    // The sampling date lies in OsPatPreg: its doctors and method come from the same row.
    {StatGrouping::Physician1, "dt.Refer1_ID AS fGroup, 0 AS fYear, 0 AS fAgeRisk", nullptr, nullptr},
    {StatGrouping::Physician2, "dt.Refer2_ID AS fGroup, 0 AS fYear, 0 AS fAgeRisk", nullptr, nullptr},
    {StatGrouping::Origin, "p.Race_ID AS fGroup, 0 AS fYear, 0 AS fAgeRisk", ", OsPatient p",
     "AND p.Pat_ID=ft.Pat_ID"},
    {StatGrouping::GAMethod, "dt.GAMethod_ID AS fGroup, 0 AS fYear, 0 AS fAgeRisk", nullptr, nullptr},
    {StatGrouping::Each, "0 AS fGroup, 0 AS fYear, 0 AS fAgeRisk", nullptr, nullptr},
};

// Assembles the expected statement line by line, in the order the selection must give. The
// comparison is on the whole joined text, so a changed order, space or line break fails the test
// just as a changed condition does.
QString golden(const GoldenCase& c, StatRange range) {
    QStringList l;
    if (range == StatRange::DateRange)
        l << "INSERT INTO Temp (fDate, fValue, fGroup, fYear, fAgeRisk)";
    l << QStringLiteral("SELECT dt.SampleDate AS fDate, ft.\"AFPMoM\" AS fValue, ") + QLatin1String(c.columns);
    l << "FROM OsPatPreg dt, \"OsPatMark\" ft";
    if (c.joinTable)
        l << QLatin1String(c.joinTable);
    l << "WHERE dt.PatPreg_ID=ft.PatPreg_ID";
    if (c.joinLine)
        l << QLatin1String(c.joinLine);
    l << "AND dt.SampleDate IS NOT NULL" << "AND ft.\"AFPMoM\" IS NOT NULL" << "AND ft.\"AFPMoM\"<>0";
    // The limits on a real MoM belong to the last-N text only. There the LIMIT counts the rows
    // that pass the WHERE clause, so an unreal value must drop out before the counting or it would
    // use up one of the 10 places.
    if (range == StatRange::LastN)
        l << kRealMoM;
    // The date bound is a named parameter, while the row count is written into the text.
    // PatPreg_ID breaks ties between equal dates, so the same 10 rows are chosen each time when
    // more than 10 share the newest date.
    if (range == StatRange::DateRange)
        l << "AND dt.SampleDate>=:from";
    else
        l << "ORDER BY dt.SampleDate DESC, dt.PatPreg_ID DESC" << "LIMIT 10";
    return l.join('\n');
}

// Eleven groupings in two modes, less the one skipped pair, make 21 compared statements.
TEST(TempSelection, EveryGroupingInBothModes) {
    for (StatRange range : {StatRange::DateRange, StatRange::LastN})
        for (const GoldenCase& c : kGolden) {
            if (range == StatRange::DateRange && c.grouping == StatGrouping::Each)
                continue; // "each" is offered in the last-N mode only
            // Names the grouping and mode in a failure message, since the failing line is the same
            // for every pass of the loop.
            SCOPED_TRACE(QStringLiteral("grouping %1, mode %2")
                             .arg(static_cast<int>(c.grouping))
                             .arg(static_cast<int>(range))
                             .toStdString());
            EXPECT_EQ(TempSelectionLines(definition(c.grouping, range), kColumn).join('\n'), golden(c, range));
        }
}

// One definition is altered step by step, so each check inherits the changes made before it. The
// first has only an upper bound and expects :to without :from.
TEST(TempSelection, DateBoundsOnlyWhereTheyAreSetAndOtherDateKinds) {
    StatDefinition d = definition(StatGrouping::Days, StatRange::DateRange);
    d.dateKind = 4;
    d.from.reset();
    d.to = QDate(2004, 2, 1);
    EXPECT_EQ(TempSelectionLines(d, kColumn).join('\n'),
              "INSERT INTO Temp (fDate, fValue, fGroup, fYear, fAgeRisk)\n"
              "SELECT dt.ScanDate AS fDate, ft.\"AFPMoM\" AS fValue, 0 AS fGroup, 0 AS fYear, 0 AS fAgeRisk\n"
              "FROM OsPatScan dt, \"OsPatMark\" ft\n"
              "WHERE dt.PatPreg_ID=ft.PatPreg_ID\n"
              "AND dt.ScanDate IS NOT NULL\nAND ft.\"AFPMoM\" IS NOT NULL\nAND ft.\"AFPMoM\"<>0\n"
              "AND dt.ScanDate<=:to");
    // With neither bound left, the text may hold no named parameter; a colon anywhere would betray
    // one that nothing binds.
    d.to.reset();
    EXPECT_FALSE(TempSelectionLines(d, kColumn).join('\n').contains(":"));
    // A date of another table takes the pregnancy's columns from a join.
    d.dateKind = 1;
    // MeasureDate lies in OsPatMark, which then appears twice, as dt for the date and as ft for
    // the value. Refer2_ID therefore has to come from the joined pp instead of dt.
    d.grouping = StatGrouping::Physician2;
    d.range = StatRange::LastN;
    d.last = 5;
    EXPECT_EQ(TempSelectionLines(d, kColumn).join('\n'),
              QStringLiteral("SELECT dt.MeasureDate AS fDate, ft.\"AFPMoM\" AS fValue, pp.Refer2_ID AS fGroup, 0 AS fYear, "
              "0 AS fAgeRisk\n"
              "FROM OsPatMark dt, \"OsPatMark\" ft\n, OsPatPreg pp\n"
              "WHERE dt.PatPreg_ID=ft.PatPreg_ID\nAND pp.PatPreg_ID=ft.PatPreg_ID\n"
              "AND dt.MeasureDate IS NOT NULL\nAND ft.\"AFPMoM\" IS NOT NULL\nAND ft.\"AFPMoM\"<>0\n") +
                  QLatin1String(kRealMoM) + "\nORDER BY dt.MeasureDate DESC, dt.PatPreg_ID DESC\nLIMIT 5");
}

// Read through the value's index, the date table leads and every value is also
// bounded below by minus infinity; a date range without bounds walks the
// examinations in their order; the rest of the statement is the same.
TEST(TempSelection, ThroughTheValueIndexInBothModes) {
    struct Case {
        StatGrouping grouping;
        StatRange range;
        bool bounded;
        bool inExaminationOrder;
    };
    for (const Case& c : {Case{StatGrouping::Months, StatRange::DateRange, true, false},
                          Case{StatGrouping::Months, StatRange::DateRange, false, true},
                          Case{StatGrouping::Months, StatRange::LastN, false, false},
                          Case{StatGrouping::None, StatRange::DateRange, true, false}}) {
        SCOPED_TRACE(QStringLiteral("grouping %1, mode %2, bounded %3")
                         .arg(static_cast<int>(c.grouping))
                         .arg(static_cast<int>(c.range))
                         .arg(c.bounded)
                         .toStdString());
        StatDefinition d = definition(c.grouping, c.range);
        if (!c.bounded)
            d.from.reset();
        // The expected text is derived from the default statement, so this test covers only the
        // differences. A replace whose pattern is not found changes nothing, so the patterns must
        // follow the default wording exactly, line breaks included.
        QString expected = TempSelectionLines(d, kColumn).join('\n');
        expected.replace("FROM OsPatPreg dt, \"OsPatMark\" ft", "FROM OsPatPreg dt CROSS JOIN \"OsPatMark\" ft");
        expected.replace("AND ft.\"AFPMoM\"<>0", "AND ft.\"AFPMoM\"<>0\nAND ft.\"AFPMoM\">=-1e999");
        // Only the unbounded date range gets this line; the last-N statement already ends in its
        // own ORDER BY and LIMIT, after which a second ordering would be invalid SQL.
        if (c.inExaminationOrder)
            expected += "\nORDER BY dt.PatPreg_ID";
        // The age risks of the grouping [none] come from their own index.
        expected.replace("\n, OsPatRisks r\n", "\n, OsPatRisks r INDEXED BY \"OsPatRisks$PATPREG_AGERISK\"\n");
        EXPECT_EQ(TempSelectionLines(d, kColumn, true).join('\n'), expected);
    }
}

} // namespace
} // namespace ossira5
