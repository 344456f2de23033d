#include "statmeasurements.h"
#include "statisticworktable.h"

#include "core/measurementvalues.h"
#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/engine.h"
#include "db/query.h"
#include "db/rowpage.h"
#include "db/statements.h"
#include "db/values.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace ossira5 {

using namespace platform::db;

namespace {

// Rows a stream hands over at a time.
constexpr int kFetchRows = 4096;

// The page cache of a connection that reads statistics, in KiB (see below).
constexpr int kStatisticsCacheKib = 131072;

// Bounds whose dates lie scattered over more than kScatteredSpan times as
// many pregnancies as they hold are read by their pregnancies' keys, in lists
// of kListKeys keys (the engine takes at most 999 parameters a statement).
// stats_bench, 1,000,000 examinations, warm: a list costs about 0.9 us a
// date, a stretch of keys about 0.25 us a pregnancy of its span (one year
// scattered over the table, a tenth of it: 0.09 s by lists, 0.25 s by
// stretches; one year in its dates' order: 0.08 and 0.05 s).
constexpr qint64 kScatteredSpan = 5;
constexpr int kListKeys = 500;

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Gives the connection's engine the table passwords for the statements a
// run sends straight to it.
void givePasswords(Connection& connection, const QString& operation) {
    Query keys(&connection, operation);
    SetStatementPasswords(keys);
}

// Every row of `sql`, kFetchRows at a time; errors name `operation`.
void forEachRow(Connection& connection, const QString& operation, const QString& sql, const QVariantList& params,
                const std::function<void(const QVariantList&)>& row) {
    ForEachRow(connection, operation, sql, params, row, kFetchRows);
}

double numberOf(const QVariant& v, const char* column) {
    switch (v.metaType().id()) {
    case QMetaType::Double: return v.toDouble();
    case QMetaType::Int:
    case QMetaType::LongLong: return static_cast<double>(v.toLongLong());
    default:
        return convertToFieldType(v, FieldType::Double, [column] { return QString::fromLatin1(column); }).toDouble();
    }
}

std::optional<qint64> integerOf(const QVariant& v, const char* column) {
    if (v.isNull())
        return std::nullopt;
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong: return v.toLongLong();
    default:
        return convertToFieldType(v, FieldType::Integer, [column] { return QString::fromLatin1(column); })
            .toLongLong();
    }
}

QDateTime dateOf(const QVariant& v) {
    const QVariant d = convertToFieldType(v, FieldType::DateTime, [] { return QStringLiteral("fDate"); });
    return d.metaType().id() == QMetaType::QDate ? d.toDate().startOfDay() : d.toDateTime();
}

} // namespace

bool ReadsRecordsStraight(Connection&, const StatDefinition& d) {
    return d.range == StatRange::DateRange;
}

void ReadTempMeasurements(Connection& connection, bool withDates, const StatMeasurementSink& sink) {
    EnsureTempTable(connection);
    givePasswords(connection, QStringLiteral("read the values of the statistic"));
    StatMeasurement m;
    forEachRow(connection, QStringLiteral("read the values of the statistic"),
               withDates ? QStringLiteral("SELECT fValue, fGroup, fYear, fAgeRisk, fDate FROM Temp")
                         : QStringLiteral("SELECT fValue, fGroup, fYear, fAgeRisk FROM Temp"),
               {}, [&](const QVariantList& r) {
                   if (r[0].isNull())
                       return;
                   m.value = numberOf(r[0], "fValue");
                   m.group = integerOf(r[1], "fGroup");
                   m.year = integerOf(r[2], "fYear").value_or(0);
                   m.ageRisk = integerOf(r[3], "fAgeRisk");
                   if (withDates)
                       m.date = dateOf(r[4]);
                   sink(m);
               });
}

void ReadRecordMeasurements(Connection& connection, const StatDefinition& d, bool withDates,
                            const StatMeasurementSink& sink, qint64* leftOut) {
    const CheckedColumn column = CheckParameterColumn(connection, d.parameter);
    const bool positive = IsPositiveMeasurementColumn(column.table, column.field);
    const StatDateKind& kind = kStatDateKinds[d.dateKind];
    const QString dateColumn = QLatin1String(kind.column);
    const QString dateTable = QLatin1String(kind.table);
    const bool none = d.grouping == StatGrouping::None;
    const bool origin = d.grouping == StatGrouping::Origin;
    const StatGroupExpressions dc = GroupExpressions(d.grouping, dateColumn);
    const bool byPregnancy = dc.source == StatGroupSource::Pregnancy; // the group a column of the pregnancy
    const bool pregnancyIsDateTable = dateTable == QLatin1String("OsPatPreg");
    givePasswords(connection, QStringLiteral("select the measurements of the statistic"));
    Engine& engine = connection.engine();
    // The connection's page cache is raised so that it holds the indexes a
    // statistic walks at 1,000,000 examinations (the dates' and a value's,
    // 25 to 40 MB each, and the age risks' for the single values): with the
    // connection's 32 MB every run deciphers every page again (stats_bench
    // under a load of about 3: the median by month over all years 1.0 s warm
    // so, 14 times its 0.07 s at 100,000, where the cache holds them all;
    // 0.77 s with the pages kept; peak memory 90 and 158 MB). The engine takes
    // the pages only as they are read, and keeps them for the next run.
    engine.setPageCacheKib(kStatisticsCacheKib);
    auto page = [&](const QString& operation, const QString& sql, const QVariantList& params,
                    const std::vector<FieldType>& types) {
        try {
            return engine.selectPage(sql, params, types);
        } catch (const DbError& e) {
            rethrowUnder(operation, e);
        }
    };

    QVariantList bounds;
    QString boundLines;
    if (d.from) {
        boundLines += QStringLiteral(" AND dt.%1>=?").arg(dateColumn);
        bounds << *d.from;
    }
    if (d.to) {
        boundLines += QStringLiteral(" AND dt.%1<=?").arg(dateColumn);
        bounds << *d.to;
    }
    // Within bounds the stretches run from the first to the last pregnancy
    // the bounds hold: a year a laboratory entered in its dates' order lies
    // in a stretch of its own (stats_bench on chronological dates, 1,000,000
    // examinations, warm: the median of one year by month 0.05 to 0.09 s, its
    // single values 0.08 to 0.13 s, against 0.10 to 0.12 and 0.12 to 0.20 s
    // looked up value by value; cold alike, 0.23 to 0.37 s). Bounds whose
    // dates lie scattered over more pregnancies than kScatteredSpan times
    // those they hold are read by their pregnancies' keys instead (see
    // below). One walk of the bounds' dates counts them and finds the first
    // and the last pregnancy.
    qint64 firstId = 0, lastId = -1;
    bool scattered = false; // read by the pregnancies' keys
    if (bounds.isEmpty()) {
        // The pregnancies the date table holds, each end found in an index of
        // its own (MIN and MAX side by side in one select read every row: 0.28 s).
        forEachRow(connection, QStringLiteral("select the dates of the statistic"),
                   QStringLiteral("SELECT (SELECT MIN(PatPreg_ID) FROM %1), (SELECT MAX(PatPreg_ID) FROM %1)")
                       .arg(dateTable),
                   {}, [&](const QVariantList& r) {
                       if (!r[0].isNull()) {
                           firstId = r[0].toLongLong();
                           lastId = r[1].toLongLong();
                       }
                   });
        if (lastId < firstId)
            return;
    } else {
        qint64 dated = 0;
        forEachRow(connection, QStringLiteral("count the dates of the statistic"),
                   QStringLiteral("SELECT COUNT(*), MIN(dt.PatPreg_ID), MAX(dt.PatPreg_ID) FROM %1 dt "
                                  "WHERE dt.%2 IS NOT NULL%3")
                       .arg(dateTable, dateColumn, boundLines),
                   bounds, [&](const QVariantList& r) {
                       dated = r[0].toLongLong();
                       if (dated > 0) {
                           firstId = r[1].toLongLong();
                           lastId = r[2].toLongLong();
                       }
                   });
        if (dated == 0)
            return;
        scattered = dated * kScatteredSpan < lastId - firstId + 1;
    }

    // What a date gives, found once a date: the group and year by the
    // engine's functions, and the date as the data layer reads it.
    struct DateInfo {
        std::optional<qint64> group;
        qint64 year = 0;
        QDateTime date;
    };
    std::unordered_map<qint64, DateInfo> byDay;
    const bool groupByDate = !dc.group.isEmpty() && dc.source == StatGroupSource::Date;
    QString dateFunctions = QStringLiteral("SELECT %1, %2")
                                .arg(groupByDate ? QString(dc.group).replace(QStringLiteral("dt.") + dateColumn, "?1")
                                                 : QStringLiteral("0"),
                                     dc.year.isEmpty() ? QStringLiteral("0")
                                                       : QString(dc.year).replace(QStringLiteral("dt.") + dateColumn, "?1"));
    auto infoOf = [&](const QDate& day) -> const DateInfo& {
        auto it = byDay.find(day.toJulianDay());
        if (it != byDay.end())
            return it->second;
        DateInfo info;
        const QString stored = dateToStorage(day);
        if (groupByDate || !dc.year.isEmpty()) {
            const RowSet rs = engine.select(dateFunctions, {stored});
            if (!rs.rows.empty()) {
                info.group = integerOf(rs.rows[0].value(0), "fGroup");
                info.year = integerOf(rs.rows[0].value(1), "fYear").value_or(0);
            }
        }
        if (withDates)
            info.date = dateOf(stored);
        return byDay.emplace(day.toJulianDay(), std::move(info)).first->second;
    };

    // A stretch's pregnancies are a range of keys, or (scattered bounds) a
    // list of kListKeys keys, the last list filled up with its last key.
    QString keysLine = QStringLiteral(" AND %1.PatPreg_ID>=? AND %1.PatPreg_ID<?");
    if (scattered) {
        QStringList marks;
        for (int i = 0; i < kListKeys; ++i)
            marks << QStringLiteral("?");
        keysLine = QStringLiteral(" AND %1.PatPreg_ID IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    auto keysOf = [&](const char* alias) { return keysLine.arg(QLatin1String(alias)); };

    // The statements of one stretch of pregnancies, each in pregnancy order.
    QString dateSql = QStringLiteral("SELECT dt.PatPreg_ID, dt.%1%2 FROM %3 dt%4 WHERE dt.%1 IS NOT NULL%5")
                          .arg(dateColumn, byPregnancy ? QStringLiteral(", ") + dc.group : QString(), dateTable,
                               byPregnancy && !pregnancyIsDateTable ? QStringLiteral(", OsPatPreg pp") : QString(),
                               byPregnancy && !pregnancyIsDateTable ? QStringLiteral(" AND pp.PatPreg_ID=dt.PatPreg_ID")
                                                                      : QString());
    if (pregnancyIsDateTable)
        dateSql.replace(QLatin1String("pp."), QLatin1String("dt."));
    // The bounds' date rows, for scattered bounds (through the date's index).
    const QString keyedDates = QStringLiteral("SELECT dt.PatPreg_ID, dt.%1 FROM %2 dt WHERE dt.%1 IS NOT NULL")
                                   .arg(dateColumn, dateTable) +
                               boundLines;
    // A value of the pregnancy itself is in the date's own row: the table is
    // read once, without a join.
    const bool sameRow = pregnancyIsDateTable && column.table.compare(dateTable, Qt::CaseInsensitive) == 0;
    std::vector<FieldType> dateTypes{FieldType::Integer, FieldType::Date};
    if (byPregnancy)
        dateTypes.push_back(FieldType::Integer);
    const int sameRowValue = static_cast<int>(dateTypes.size()) - 1; // its column after the key
    if (sameRow) {
        const QString v = QStringLiteral("dt.") + quoted(column.field);
        dateSql.replace(QStringLiteral(" FROM %1 dt").arg(dateTable),
                        QStringLiteral(", %1%2 FROM %3 dt%4")
                            .arg(v, origin ? QStringLiteral(", p.Race_ID") : QString(), dateTable,
                                 origin ? QStringLiteral(", OsPatient p") : QString()));
        dateSql += QStringLiteral(" AND %1 IS NOT NULL AND %1<>0").arg(v);
        if (origin)
            dateSql += QStringLiteral(" AND p.Pat_ID=dt.Pat_ID");
        dateTypes.push_back(FieldType::Double);
        dateTypes.push_back(FieldType::Integer);
        if (!origin)
            dateTypes.pop_back();
    }
    // The bounds' own dates give a list's date rows when the date is all the
    // date side reads; otherwise its rows are read by their keys, the bounds
    // kept off the date's index (the unary plus) so that the keys choose the rows.
    const bool datesOnly = !byPregnancy && !sameRow;
    if (scattered)
        boundLines.replace(QLatin1String(" AND dt."), QLatin1String(" AND +dt."));
    dateSql += boundLines + keysOf("dt") + QStringLiteral(" ORDER BY dt.PatPreg_ID");
    // A list of keys is looked up in the index by examination that holds the
    // column: by the table's unique index of the pregnancy the engine would
    // read each row's page of the table (stats_bench, 1,000,000 examinations:
    // the scatter of one year 0.31 s warm and 2.0 s cold so, 0.14 and 0.85 s
    // through the indexes). The local engine names a table's index <table>$<index>.
    auto byExamination = [&](const QString& table, const QString& field, const QString& name = {}) {
        const QString index = scattered ? IndexByExamination(connection, table, field, name) : QString();
        return index.isEmpty() ? QString() : QStringLiteral(" INDEXED BY ") + quoted(table + QLatin1Char('$') + index);
    };
    const QString value = QStringLiteral("ft.") + quoted(column.field);
    const QString valueSql =
        QStringLiteral("SELECT ft.PatPreg_ID, %1%2 FROM %3 ft%4%5 WHERE %1 IS NOT NULL AND %1<>0%6%7 "
                       "ORDER BY ft.PatPreg_ID")
            .arg(value, origin ? QStringLiteral(", p.Race_ID") : QString(), quoted(column.table),
                 byExamination(column.table, column.field), origin ? QStringLiteral(", OsPatient p") : QString(),
                 origin ? QStringLiteral(" AND p.Pat_ID=ft.Pat_ID") : QString(), keysOf("ft"));
    const std::vector<FieldType> valueTypes{FieldType::Integer, FieldType::Double, FieldType::Integer};
    const QString risksSql =
        none ? QStringLiteral("SELECT r.PatPreg_ID, %1 FROM OsPatRisks r%2 WHERE 1=1%3 ORDER BY r.PatPreg_ID")
                   .arg(dc.ageRisk,
                        byExamination(QStringLiteral("OsPatRisks"), QStringLiteral("AgeRisk"), QLatin1String(kAgeRiskIndex)),
                        keysOf("r"))
             : QString();
    const std::vector<FieldType> risksTypes{FieldType::Integer, FieldType::Integer};

    // A date row with what it gives; for the grouping [none] with its
    // pregnancy's age risk (a date row without a risks row drops out).
    struct DateEntry {
        qint64 id = 0;
        std::optional<qint64> group;
        qint64 year = 0;
        QDateTime date;
        std::optional<qint64> ageRisk;
    };
    StatMeasurement m;
    auto deliver = [&](const DateEntry& e, double v, const std::optional<qint64>& originGroup) {
        if (!IsRealMeasurement(v, positive)) {
            if (leftOut)
                ++*leftOut;
            return;
        }
        m.value = v;
        m.group = origin ? originGroup : e.group;
        m.year = e.year;
        m.date = e.date;
        m.ageRisk = e.ageRisk;
        sink(m);
    };
    // A value without an index by examination is read from its table once,
    // in the table's order, against the dates of every pregnancy kept here:
    // read a stretch at a time through another index, each row would be
    // looked up in the table (stats_bench, 1,000,000 examinations: the
    // monthly median of the corrected AFP MoM before it had its index 3.1 s
    // so; the weight's, read so from the whole table of pregnancies, 2.0 s,
    // and 1.4 s from the date's own row).
    const bool byIndex = sameRow || HasIndexByExamination(connection, column.table, column.field);
    std::vector<DateEntry> all;

    // Scattered bounds: the bounds' date rows, read once through the date's
    // index, put in pregnancy order here (the engine's sort of them cost more
    // than the rest of the statistic: 0.08 s for the 100,000 of one year at
    // 1,000,000 examinations), and their pregnancies' keys.
    std::shared_ptr<const RowPage> keyed;
    std::vector<int> keyedOrder; // rows of `keyed` in pregnancy order
    std::vector<qint64> keys;
    if (scattered) {
        keyed = page(QStringLiteral("select the dates of the statistic"), keyedDates, bounds,
                     {FieldType::Integer, FieldType::Date});
        std::vector<std::pair<qint64, int>> byKey;
        byKey.reserve(static_cast<size_t>(keyed->size()));
        for (int k = 0; k < keyed->size(); ++k)
            byKey.emplace_back(keyed->key(k), k);
        std::sort(byKey.begin(), byKey.end());
        keyedOrder.reserve(byKey.size());
        for (const auto& [key, row] : byKey) {
            keyedOrder.push_back(row);
            if (keys.empty() || keys.back() != key)
                keys.push_back(key);
        }
    }

    // Stretches of about kStretchRows pregnancies (a list: kListKeys): each
    // side read as one page of rows kept as the engine stores them, then
    // joined here.
    constexpr qint64 kStretchRows = 32768;
    qint64 span = kStretchRows;
    std::vector<DateEntry> entries;
    size_t nextKey = 0; // a list's first key
    int nextKeyed = 0;  // its first row of `keyed`
    for (qint64 from = firstId; scattered ? nextKey < keys.size() : from <= lastId;) {
        QVariantList window;
        qint64 to = 0;
        if (scattered) {
            const size_t n = std::min(keys.size() - nextKey, static_cast<size_t>(kListKeys));
            for (int i = 0; i < kListKeys; ++i)
                window << keys[nextKey + std::min(static_cast<size_t>(i), n - 1)];
            to = keys[nextKey + n - 1] + 1;
            nextKey += n;
        } else {
            to = from + span; // exclusive
            window << from << to;
        }
        // The stretch's date rows: `dates`, or of `keyed` the rows
        // keyedOrder[dateBegin, dateEnd).
        std::shared_ptr<const RowPage> dates;
        int dateBegin = 0, dateEnd = 0;
        const bool fromKeyed = scattered && datesOnly;
        if (fromKeyed) {
            dates = keyed;
            dateBegin = nextKeyed;
            while (nextKeyed < static_cast<int>(keyedOrder.size()) && keyed->key(keyedOrder[nextKeyed]) < to)
                ++nextKeyed;
            dateEnd = nextKeyed;
        } else {
            dates = page(QStringLiteral("select the dates of the statistic"), dateSql, bounds + window, dateTypes);
            dateEnd = dates->size();
        }
        const int nd = dateEnd - dateBegin;
        entries.clear();
        std::shared_ptr<const RowPage> risks;
        if (nd > 0 && none)
            risks = page(QStringLiteral("select the age risks of the statistic"), risksSql, window, risksTypes);
        const int nr = risks ? risks->size() : 0;
        for (int i = dateBegin, ri = 0; i < dateEnd; ++i) {
            const int k = fromKeyed ? keyedOrder[static_cast<size_t>(i)] : i;
            DateEntry e;
            e.id = dates->key(k);
            if (none) {
                while (ri < nr && risks->key(ri) < e.id)
                    ++ri;
                if (ri == nr || risks->key(ri) != e.id)
                    continue;
                e.ageRisk = integerOf(risks->value(ri, 0), "fAgeRisk");
            } else {
                e.ageRisk = 0;
            }
            QDate day;
            if (!dates->readDate(k, 0, day))
                day = dates->value(k, 0).toDate();
            const DateInfo& info = infoOf(day);
            e.group = byPregnancy ? integerOf(dates->value(k, 1), "fGroup")
                                   : (groupByDate ? info.group : std::optional<qint64>(0));
            e.year = info.year;
            e.date = info.date;
            if (sameRow) {
                double v;
                if (!dates->readDouble(k, sameRowValue, v))
                    v = numberOf(dates->value(k, sameRowValue), "fValue");
                deliver(e, v, origin ? integerOf(dates->value(k, sameRowValue + 1), "fGroup") : std::nullopt);
                continue;
            }
            (byIndex ? entries : all).push_back(std::move(e));
        }
        if (!entries.empty()) {
            const auto values = page(QStringLiteral("select the values of the statistic"), valueSql, window,
                                     std::vector<FieldType>(valueTypes.begin(), valueTypes.begin() + (origin ? 3 : 2)));
            size_t ei = 0;
            for (int vi = 0; vi < values->size(); ++vi) {
                const qint64 id = values->key(vi);
                while (ei < entries.size() && entries[ei].id < id)
                    ++ei;
                if (ei == entries.size())
                    break;
                double v;
                if (!values->readDouble(vi, 0, v))
                    v = numberOf(values->value(vi, 0), "fValue");
                const std::optional<qint64> originGroup =
                    origin ? integerOf(values->value(vi, 1), "fGroup") : std::nullopt;
                for (size_t k = ei; k < entries.size() && entries[k].id == id; ++k)
                    deliver(entries[k], v, originGroup);
            }
        }
        // The next stretch holds about kStretchRows dates of this density.
        span = nd > 0 ? std::clamp<qint64>(span * kStretchRows / nd, 1024, qint64(1) << 40) : span * 2;
        from = to;
    }
    if (byIndex || all.empty())
        return;

    // The values of the whole table, each with the dates of its pregnancy.
    QString tableSql = valueSql;
    tableSql.truncate(tableSql.indexOf(keysOf("ft")));
    auto hint = all.begin();
    auto firstOf = [](std::vector<DateEntry>::iterator from, std::vector<DateEntry>::iterator to, qint64 id) {
        return std::lower_bound(from, to, id, [](const DateEntry& a, qint64 i) { return a.id < i; });
    };
    forEachRow(connection, QStringLiteral("select the values of the statistic"), tableSql, {},
               [&](const QVariantList& r) {
                   if (r[0].isNull())
                       return;
                   const qint64 id = r[0].toLongLong();
                   // The table mostly holds its rows in pregnancy order: a few steps on from the last.
                   if (hint == all.end() || hint->id > id) {
                       hint = firstOf(all.begin(), all.end(), id);
                   } else {
                       for (int step = 0; step < 16 && hint != all.end() && hint->id < id; ++step)
                           ++hint;
                       if (hint != all.end() && hint->id < id)
                           hint = firstOf(hint, all.end(), id);
                   }
                   const double v = numberOf(r[1], "fValue");
                   const std::optional<qint64> originGroup = origin ? integerOf(r[2], "fGroup") : std::nullopt;
                   for (auto it = hint; it != all.end() && it->id == id; ++it)
                       deliver(*it, v, originGroup);
               });
}

} // namespace ossira5
