#include "statisticworktable.h"

#include "core/measurementvalues.h"
#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/engine.h"
#include "db/field.h"
#include "db/query.h"
#include "db/tabledef.h"

#include <algorithm>

namespace ossira5 {

using namespace platform::db;

namespace {

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// The grouping's columns after the date and the value: group, year, age risk.
QString groupColumns(StatGrouping g, const QString& dateColumn) {
    const StatGroupExpressions e = GroupExpressions(g, dateColumn);
    auto orZero = [](const QString& x) { return x.isEmpty() ? QStringLiteral("0") : x; };
    return QStringLiteral(", %1 AS fGroup, %2 AS fYear, %3 AS fAgeRisk")
        .arg(orZero(e.group), orZero(e.year), orZero(e.ageRisk));
}

// The extra table and its join line of a grouping; empty when none.
std::pair<QString, QString> groupJoin(StatGrouping g) {
    switch (g) {
    case StatGrouping::None:
        return {QStringLiteral(", OsPatRisks r"), QStringLiteral("AND ft.PatPreg_ID=r.PatPreg_ID")};
    case StatGrouping::Physician1:
    case StatGrouping::Physician2:
    case StatGrouping::GAMethod:
        return {QStringLiteral(", OsPatPreg pp"), QStringLiteral("AND pp.PatPreg_ID=ft.PatPreg_ID")};
    case StatGrouping::Origin: return {QStringLiteral(", OsPatient p"), QStringLiteral("AND p.Pat_ID=ft.Pat_ID")};
    default: return {};
    }
}

} // namespace

QString RealValueCondition(const QString& value, bool positive) {
    // The largest double bounds the finite values on both engines: both hold
    // infinities, and the server holds NaN above every number.
    const QString largest = QStringLiteral("1.7976931348623157e308");
    return positive ? QStringLiteral("%1>0 AND %1<=%2").arg(value, largest)
                    : QStringLiteral("%1>=-%2 AND %1<=%2").arg(value, largest);
}

StatGroupExpressions GroupExpressions(StatGrouping g, const QString& dateColumn) {
    const QString d = QStringLiteral("dt.") + dateColumn;
    const QString year = QStringLiteral("YEAR(%1)").arg(d);
    using S = StatGroupSource;
    switch (g) {
    case StatGrouping::None: return {{}, {}, QStringLiteral("CONVERT(r.AgeRisk, SQL_INTEGER)"), S::None};
    case StatGrouping::Weeks: return {QStringLiteral("WEEK(%1)").arg(d), year, {}, S::Date};
    case StatGrouping::Months: return {QStringLiteral("MONTH(%1)").arg(d), year, {}, S::Date};
    case StatGrouping::Quarter: return {QStringLiteral("QUARTER(%1)").arg(d), year, {}, S::Date};
    case StatGrouping::Year: return {{}, year, {}, S::Date};
    case StatGrouping::Physician1: return {QStringLiteral("pp.Refer1_ID"), {}, {}, S::Pregnancy};
    case StatGrouping::Physician2: return {QStringLiteral("pp.Refer2_ID"), {}, {}, S::Pregnancy};
    case StatGrouping::Origin: return {QStringLiteral("p.Race_ID"), {}, {}, S::Patient};
    case StatGrouping::GAMethod: return {QStringLiteral("pp.GAMethod_ID"), {}, {}, S::Pregnancy};
    case StatGrouping::Days:
    case StatGrouping::Each: return {};
    }
    return {};
}

const QStringList& StatRecordTables() {
    static const QStringList tables{QStringLiteral("OsPatient"),  QStringLiteral("OsPatPreg"),
                                    QStringLiteral("OsPatMark"),  QStringLiteral("OsPatScan"),
                                    QStringLiteral("OsPatRisks"), QStringLiteral("OsPatBirth"),
                                    QStringLiteral("OspatMisc")};
    return tables;
}

CheckedColumn CheckParameterColumn(Connection& connection, const StatParameter& parameter) {
    QString table;
    for (const QString& t : StatRecordTables())
        if (t.compare(parameter.table, Qt::CaseInsensitive) == 0)
            table = t;
    if (table.isEmpty())
        throw StatError(QStringLiteral("The statistic parameter \"%1\" names the table \"%2\", which is not a table "
                                       "of the examination records. The statistic was not run.")
                            .arg(parameter.description, parameter.table));
    // The table's columns as a statement with the table passwords reads them.
    Query q(&connection, QStringLiteral("read the columns of ") + table);
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(table));
    q.open();
    const Field* column = q.findField(parameter.field);
    if (!column || !q.findField(QStringLiteral("PatPreg_ID")))
        throw StatError(QStringLiteral("The statistic parameter \"%1\" names the column \"%2\", which the table %3 "
                                       "does not have. The statistic was not run.")
                            .arg(parameter.description, parameter.field, table));
    return {table, column->fieldName()};
}

void EnsureTempTable(Connection& connection) {
    Query q(&connection, QStringLiteral("create Temp"));
    q.setSql(QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS Temp (fDate TIMESTAMP, fValue DOUBLE PRECISION, "
                            "fGroup INTEGER, fYear INTEGER, fAgeRisk INTEGER)"));
    q.execSql();
}

QString IndexByExamination(Connection& connection, const QString& table, const QString& field, const QString& name) {
    const auto indexes = connection.engine().tableDef(table).indexes;
    const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDef& index) {
        return index.fields.size() == 2 && !index.upperCase &&
               (name.isEmpty() || index.name.compare(name, Qt::CaseInsensitive) == 0) &&
               index.fields[0].compare(QLatin1String("PatPreg_ID"), Qt::CaseInsensitive) == 0 &&
               index.fields[1].compare(field, Qt::CaseInsensitive) == 0;
    });
    return it == indexes.end() ? QString() : it->name;
}

bool HasIndexByExamination(Connection& connection, const QString& table, const QString& field, const QString& name) {
    return !IndexByExamination(connection, table, field, name).isEmpty();
}

bool ValueByIndex(Connection& connection, const StatDefinition& d, const CheckedColumn& column) {
    if (connection.engine().kind() != QLatin1String("local") ||
        QLatin1String(kStatDateKinds[d.dateKind].table) != QLatin1String("OsPatPreg"))
        return false;
    // The grouping [none] also reads each age risk through its index.
    if (d.grouping == StatGrouping::None &&
        !HasIndexByExamination(connection, QStringLiteral("OsPatRisks"), QStringLiteral("AgeRisk"),
                               QLatin1String(kAgeRiskIndex)))
        return false;
    return HasIndexByExamination(connection, column.table, column.field);
}

QStringList TempSelectionLines(const StatDefinition& d, const CheckedColumn& column, bool valueByIndex,
                               TempSelection what) {
    const StatDateKind& kind = kStatDateKinds[d.dateKind];
    const QString date = QLatin1String(kind.column);
    const QString value = QStringLiteral("ft.") + quoted(column.field);
    const bool counting = what == TempSelection::LeftOut;
    const bool inserting = d.range == StatRange::DateRange && !counting;
    const bool rowsOnly = what == TempSelection::Rows;
    // The pregnancy's own columns come from the date table when that is OsPatPreg.
    const bool pregnancyDates = QLatin1String(kind.table) == QLatin1String("OsPatPreg");
    auto [joinTable, joinLine] = groupJoin(d.grouping);
    QString groups = groupColumns(d.grouping, date);
    if (pregnancyDates && joinTable == QLatin1String(", OsPatPreg pp")) {
        joinTable.clear();
        joinLine.clear();
        groups.replace(QLatin1String("pp."), QLatin1String("dt."));
    }
    // A value of the risks themselves (one row a pregnancy, by their unique
    // index) read on the server has its age risk in its own row: the risks
    // are not joined a second time (a year's scatter at 1,000,000
    // examinations read through the server's cursor).
    if (rowsOnly && d.grouping == StatGrouping::None &&
        column.table.compare(QLatin1String("OsPatRisks"), Qt::CaseInsensitive) == 0) {
        joinTable.clear();
        joinLine.clear();
        groups.replace(QLatin1String("r.AgeRisk"), QLatin1String("ft.AgeRisk"));
    }
    // The engine would look each age risk up by the unique index of the risks
    // and then read the table's page, all over the table in date order
    // (stats_bench, 1,000,000 examinations: 2.6 to 3.2 s of the 3 s of the
    // scatter of one year); the local engine names a table's index
    // <table>$<index>.
    if (valueByIndex && d.grouping == StatGrouping::None)
        joinTable += QStringLiteral(" INDEXED BY \"OsPatRisks$%1\"").arg(QLatin1String(kAgeRiskIndex));
    QStringList lines;
    if (inserting && !rowsOnly)
        lines << QStringLiteral("INSERT INTO Temp (fDate, fValue, fGroup, fYear, fAgeRisk)");
    if (counting)
        lines << QStringLiteral("SELECT COUNT(*)");
    else
        lines << QStringLiteral("SELECT dt.%1 AS fDate, %2 AS fValue").arg(date, value) + groups;
    lines << QStringLiteral("FROM %1 dt%2 %3 ft")
                 .arg(QLatin1String(kind.table), valueByIndex ? QStringLiteral(" CROSS JOIN") : QStringLiteral(","),
                      quoted(column.table));
    if (!joinTable.isEmpty())
        lines << joinTable;
    lines << QStringLiteral("WHERE dt.PatPreg_ID=ft.PatPreg_ID");
    if (!joinLine.isEmpty())
        lines << joinLine;
    lines << QStringLiteral("AND dt.%1 IS NOT NULL").arg(date) << QStringLiteral("AND %1 IS NOT NULL").arg(value)
          << QStringLiteral("AND %1<>0").arg(value);
    // Without a range on the value the engine looks a row up through the
    // table's unique index by examination, then reads the table's page.
    if (valueByIndex)
        lines << QStringLiteral("AND %1>=-1e999").arg(value);
    // The last N are N values that can be real measurements (or the count of
    // those that cannot). The date-range mode takes every value into Temp,
    // and LeaveOutUnrealMeasurements deletes the others there.
    const QString real = RealValueCondition(value, IsPositiveMeasurementColumn(column.table, column.field));
    if (counting)
        lines << QStringLiteral("AND NOT (%1)").arg(real);
    else if (d.range == StatRange::LastN)
        lines << QStringLiteral("AND ") + real;
    if (counting) {
        if (d.range == StatRange::DateRange) {
            if (d.from)
                lines << QStringLiteral("AND dt.%1>=:from").arg(date);
            if (d.to)
                lines << QStringLiteral("AND dt.%1<=:to").arg(date);
        } else {
            lines << QStringLiteral("AND dt.%1>=:since").arg(date);
        }
        return lines;
    }
    if (inserting) {
        if (d.from)
            lines << QStringLiteral("AND dt.%1>=:from").arg(date);
        if (d.to)
            lines << QStringLiteral("AND dt.%1<=:to").arg(date);
        // Without a bound the engine would walk the date's own index and look
        // the values up in date order, all over the value's index; in
        // examination order it reads each page of that index once
        // (stats_bench, 1,000,000 examinations: 1.3 s instead of 2.4 to 2.8 s).
        if (valueByIndex && !d.from && !d.to)
            lines << QStringLiteral("ORDER BY dt.PatPreg_ID");
    } else {
        lines << QStringLiteral("ORDER BY dt.%1 DESC, dt.PatPreg_ID DESC").arg(date)
              << QStringLiteral("LIMIT %1").arg(qBound(1, d.last, kStatMaxMeasurements));
    }
    return lines;
}

qint64 FillTemp(Connection& connection, const StatDefinition& d) {
    const CheckedColumn column = CheckParameterColumn(connection, d.parameter);
    EnsureTempTable(connection);
    Query del(&connection, QStringLiteral("empty Temp"));
    del.setSql(QStringLiteral("DELETE FROM Temp"));
    ExecuteWithStatementPasswords(del);
    if (d.range == StatRange::LastN)
        return FillTempLastMeasurements(connection, d, column);
    Query ins(&connection, QStringLiteral("fill Temp"));
    ins.setSql(TempSelectionLines(d, column, ValueByIndex(connection, d, column)).join(QLatin1Char('\n')));
    if (d.from)
        ins.setParam(QStringLiteral("from"), *d.from);
    if (d.to)
        ins.setParam(QStringLiteral("to"), *d.to);
    return ExecuteWithStatementPasswords(ins);
}

qint64 LeaveOutUnrealMeasurements(Connection& connection, const StatDefinition& d) {
    if (d.range == StatRange::LastN)
        return CountLeftOutMeasurements(connection, d);
    // One pass over Temp: a count over the record tables would read them all again.
    const CheckedColumn column = CheckParameterColumn(connection, d.parameter);
    Query del(&connection, QStringLiteral("leave out the values that cannot be real measurements"));
    del.setSql(QStringLiteral("DELETE FROM Temp WHERE fValue IS NULL OR NOT (%1)")
                   .arg(RealValueCondition(QStringLiteral("fValue"),
                                           IsPositiveMeasurementColumn(column.table, column.field))));
    return ExecuteWithStatementPasswords(del);
}

qint64 CountLeftOutMeasurements(Connection& connection, const StatDefinition& d) {
    const CheckedColumn column = CheckParameterColumn(connection, d.parameter);
    Query count(&connection, QStringLiteral("count the values the statistic left out"));
    count.beforeOpen = EnableQueryEncryption;
    if (d.range == StatRange::LastN) {
        // The span of the measurements taken: from the oldest one in Temp.
        Query oldest(&connection, QStringLiteral("find the oldest value of the statistic"));
        oldest.beforeOpen = EnableQueryEncryption;
        oldest.setSql(QStringLiteral("SELECT MIN(fDate) FROM Temp"));
        oldest.open();
        const QVariant since = oldest.isEmpty() ? QVariant() : oldest.fields().front()->value();
        oldest.close();
        count.setSql(TempSelectionLines(d, column, false, TempSelection::LeftOut).join(QLatin1Char('\n')));
        if (since.isNull())
            count.setSql(QString(count.sql()).replace(QStringLiteral(">=:since"), QStringLiteral(" IS NOT NULL")));
        else
            count.setParam(QStringLiteral("since"), since);
    } else {
        count.setSql(TempSelectionLines(d, column, false, TempSelection::LeftOut).join(QLatin1Char('\n')));
        if (d.from)
            count.setParam(QStringLiteral("from"), *d.from);
        if (d.to)
            count.setParam(QStringLiteral("to"), *d.to);
    }
    count.open();
    const qint64 n = count.isEmpty() ? 0 : count.fields().front()->value().toLongLong();
    count.close();
    return n;
}

qint64 FillTempLastMeasurements(Connection& connection, const StatDefinition& d, const CheckedColumn& column) {
    const int n = qBound(1, d.last, kStatMaxMeasurements);
    const int each = qBound(1, d.each, n);
    const bool blocks = d.grouping == StatGrouping::Each;
    Query sel(&connection, QStringLiteral("select the last measurements"));
    sel.beforeOpen = EnableQueryEncryption;
    sel.setForwardOnly(true);
    sel.setSql(TempSelectionLines(d, column, ValueByIndex(connection, d, column)).join(QLatin1Char('\n')));
    Query ins(&connection, QStringLiteral("insert into Temp"));
    ins.setSql(QStringLiteral("INSERT INTO Temp (fDate, fValue, fGroup, fYear, fAgeRisk) "
                              "VALUES (:date, :val, :group, :year, :AgeRisk)"));
    SetStatementPasswords(ins);
    qint64 inserted = 0;
    connection.inTransaction([&] {
        sel.open();
        int c = n - 1;
        for (; !sel.eof() && c >= 0; sel.next(), --c) {
            const auto& f = sel.fields();
            if (!blocks && f[2]->isNull())
                continue;
            ins.setParam(QStringLiteral("date"), f[0]->value());
            ins.setParam(QStringLiteral("val"), f[1]->asFloat());
            ins.setParam(QStringLiteral("group"), blocks ? c / each + 1 : f[2]->asInteger());
            ins.setParam(QStringLiteral("year"), f[3]->asInteger());
            ins.setParam(QStringLiteral("AgeRisk"), f[4]->asInteger());
            inserted += ins.execSql();
        }
        sel.close();
    });
    return inserted;
}

} // namespace ossira5
