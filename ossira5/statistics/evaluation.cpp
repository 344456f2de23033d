#include "evaluation.h"
#include "statisticworktable.h"
#include "statmeasurements.h"

#include "core/calendar.h"
#include "core/measurementvalues.h"
#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/engine.h"
#include "db/field.h"
#include "db/query.h"

#include <QHash>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ossira5 {

using namespace platform::db;

namespace {

// How a grouping reads its groups from Temp: the key columns (aliases k1, k2,
// k3), of which the first `identity` tell one group from another and the
// rest only label it; the FROM part, the join condition and the value column.
struct GroupSql {
    QString keys;
    QString keyList; // the key columns for GROUP BY
    QString order;   // the group order
    QString from;
    QString join; // empty: none
    QString lookupTable;
    QString value;
    int keyColumns = 1;
    int identity = 1;
};

GroupSql groupSql(StatGrouping g) {
    auto plain = [](const char* keys, const char* list, int columns) {
        GroupSql s;
        s.keys = QLatin1String(keys);
        s.keyList = s.order = QLatin1String(list);
        s.from = QStringLiteral("FROM Temp");
        s.value = QStringLiteral("fValue");
        s.keyColumns = s.identity = columns;
        return s;
    };
    auto lookup = [](const char* table, const char* id, const char* name, const char* first) {
        const QString i = QLatin1String(id), n = QLatin1String(name);
        GroupSql s;
        s.keys = QStringLiteral("r.%1 AS k1, r.%2 AS k2").arg(i, n);
        s.keyList = QStringLiteral("r.%1, r.%2").arg(i, n);
        s.keyColumns = 2;
        if (*first) {
            s.keys += QStringLiteral(", r.%1 AS k3").arg(QLatin1String(first));
            s.keyList += QStringLiteral(", r.%1").arg(QLatin1String(first));
            s.keyColumns = 3;
        }
        s.order = QStringLiteral("r.%1, r.%2").arg(n, i);
        s.lookupTable = QLatin1String(table);
        s.from = QStringLiteral("FROM Temp t, %1 r").arg(s.lookupTable);
        s.join = QStringLiteral("r.%1=t.fGroup").arg(i);
        s.value = QStringLiteral("t.fValue");
        s.identity = 1;
        return s;
    };
    switch (g) {
    case StatGrouping::Days: return plain("fDate AS k1", "fDate", 1);
    case StatGrouping::Weeks:
    case StatGrouping::Months:
    case StatGrouping::Quarter: return plain("fYear AS k1, fGroup AS k2", "fYear, fGroup", 2);
    case StatGrouping::Year: return plain("fYear AS k1", "fYear", 1);
    case StatGrouping::Each: return plain("fGroup AS k1", "fGroup", 1);
    case StatGrouping::Physician1:
    case StatGrouping::Physician2: return lookup("OsRefer", "Refer_ID", "LastName", "FirstName");
    case StatGrouping::Origin: return lookup("OsOrigin", "Race_ID", "Race", "");
    case StatGrouping::GAMethod: return lookup("OsGamethod", "GAMethod_ID", "GAMethod", "");
    case StatGrouping::None: break;
    }
    throw StatError(QStringLiteral("A calculation method needs a grouping other than [none]."));
}

// One group as a query row gives it.
struct Group {
    QVariantList identity;
    QString label;
    QString firstName; // doctors: told apart by it when two share a last name
    QVariant id;
};

Group groupOf(const Query& q, const GroupSql& s, StatGrouping g) {
    const auto& f = q.fields();
    Group r;
    for (int i = 0; i < s.identity; ++i)
        r.identity << f[i]->value();
    switch (g) {
    case StatGrouping::Days:
        r.label = f[0]->value().toDate().toString(CurrentShortDateFormat().pattern);
        break;
    case StatGrouping::Weeks:
    case StatGrouping::Months:
    case StatGrouping::Quarter:
        r.label = QStringLiteral("%1.%2").arg(f[0]->asInteger()).arg(f[1]->asInteger());
        break;
    case StatGrouping::Year:
    case StatGrouping::Each: r.label = QString::number(f[0]->asInteger()); break;
    default:
        r.id = f[0]->value();
        r.label = f[1]->value().toString().trimmed();
        if (s.keyColumns > 2)
            r.firstName = f[2]->value().toString().trimmed();
    }
    return r;
}

// Labels that two groups share are told apart: by the first name, then by the id.
void distinguishLabels(std::vector<Group>& groups) {
    auto duplicates = [&groups] {
        QHash<QString, int> n;
        for (const Group& g : groups)
            ++n[g.label];
        return n;
    };
    for (int pass = 0; pass < 2; ++pass) {
        const QHash<QString, int> n = duplicates();
        for (Group& g : groups) {
            if (n.value(g.label) < 2 || !g.id.isValid())
                continue;
            if (pass == 0 && !g.firstName.isEmpty())
                g.label += QStringLiteral(", ") + g.firstName;
            else if (pass == 1)
                g.label += QStringLiteral(" (%1)").arg(g.id.toString());
        }
    }
}

// Reads the measurements of a run: with their dates or without.
using MeasurementReader = std::function<void(bool withDates, const StatMeasurementSink&)>;

std::unique_ptr<Query> openQuery(Connection& connection, const QString& operation, const QStringList& lines) {
    auto q = std::make_unique<Query>(&connection, operation);
    q->beforeOpen = EnableQueryEncryption;
    q->setForwardOnly(true);
    q->setSql(lines.join(QLatin1Char('\n')));
    q->open();
    return q;
}

// How often a run's progress hears of it.
constexpr qint64 kProgressStep = 4096;

// The points in the order of their dates, those without a date first, each
// date's moment taken once; the progress hears of the work every few
// thousand points (with the count of the measurements read).
void sortByDate(std::vector<StatScatterPoint>& points, const StatProgress& progress, qint64 measurements) {
    std::vector<std::pair<qint64, size_t>> keys;
    keys.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const QDateTime& date = points[i].date;
        keys.emplace_back(date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), i);
        if (progress && (i + 1) % kProgressStep == 0)
            progress(measurements);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StatScatterPoint> sorted;
    sorted.reserve(points.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(points[key.second]));
    points = std::move(sorted);
}

// The scatter of the single values: one reading of the measurements, each
// put into its series, each series then in the order of its dates.
StatEvaluation scatter(const StatDefinition& d, const MeasurementReader& read, const StatProgress& progress) {
    const double c = d.cutOff;
    const bool risk = d.parameter.isRisk();
    StatEvaluation r;
    r.scatter = {{QStringLiteral("Above Cut-off"), QColor(255, 0, 0), {}},
                 {QStringLiteral("Below Age Risk"), QColor(0, 128, 0), {}},
                 {QStringLiteral("Above Age Risk"), QColor(255, 255, 0), {}}};
    qint64 measurements = 0;
    read(true, [&](const StatMeasurement& m) {
        ++measurements;
        const double v = m.value;
        // A risk 1:N is beyond the cut-off when N is below it; another value when above it.
        const bool beyond = risk ? v < c : v > c;
        const bool within = risk ? v > c : v < c;
        const StatScatterPoint point{m.date, risk ? 1.0 / v : v};
        if (beyond)
            r.scatter[0].points.push_back(point);
        else if (within && m.ageRisk && v > static_cast<double>(*m.ageRisk))
            r.scatter[1].points.push_back(point);
        else if (within && m.ageRisk && v < static_cast<double>(*m.ageRisk))
            r.scatter[2].points.push_back(point);
    });
    for (StatScatterSeries& s : r.scatter)
        sortByDate(s.points, progress, measurements);
    return r;
}

// What a grouped method gathers of one group.
struct GroupTotals {
    Group group;
    std::vector<double> values; // the median's
    qint64 all = 0;             // the values other than 0
    qint64 selected = 0;        // of them positive, or negative
    double sum = 0;
};

// The label of a group of Temp's own keys: years and numbers, block numbers or dates.
Group plainGroup(StatGrouping g, qint64 k1, qint64 k2, const QDateTime& date) {
    Group r;
    switch (g) {
    case StatGrouping::Days: r.label = date.date().toString(CurrentShortDateFormat().pattern); break;
    case StatGrouping::Weeks:
    case StatGrouping::Months:
    case StatGrouping::Quarter: r.label = QStringLiteral("%1.%2").arg(k1).arg(k2); break;
    default: r.label = QString::number(k1);
    }
    return r;
}

// The point of a group by the method.
double groupValue(const StatDefinition& d, GroupTotals& t) {
    switch (d.method) {
    case StatMethod::Median: {
        std::sort(t.values.begin(), t.values.end());
        Chain::TChainArr list;
        for (double v : t.values)
            list.Add(v);
        return MedianOfList(list);
    }
    case StatMethod::Mean: return t.sum / static_cast<double>(t.all);
    case StatMethod::Count: return static_cast<double>(t.all);
    case StatMethod::PositiveCount:
    case StatMethod::NegativeCount: return static_cast<double>(t.selected);
    case StatMethod::PositiveRate:
    case StatMethod::NegativeRate: return RatePercent(t.selected, t.all);
    case StatMethod::None: break;
    }
    return 0;
}

// The grouped methods in memory: the measurements are read once, each goes
// to its group, and the groups come out in the order of their keys (Temp's
// own keys) or of their lookup rows' names. The engine's sort of every row by
// its group cost more than the rest of a statistic at 1,000,000 examinations
// (stats_bench: 1.2 of the 2.1 s of reading Temp for the median by month over
// all years; a GROUP BY of Temp by year and month 1.1 s).
StatEvaluation groupedInMemory(Connection& connection, const StatDefinition& d, const MeasurementReader& read) {
    const GroupSql s = groupSql(d.grouping);
    const bool median = d.method == StatMethod::Median;
    const bool positive = d.method == StatMethod::PositiveCount || d.method == StatMethod::PositiveRate;
    const bool negative = d.method == StatMethod::NegativeCount || d.method == StatMethod::NegativeRate;
    const double c = d.cutOff;
    auto add = [&](GroupTotals& t, double v) {
        if (median) {
            t.values.push_back(v);
            return;
        }
        ++t.all;
        t.sum += v;
        if ((positive && v <= c) || (negative && v > c))
            ++t.selected;
    };
    // Every method but the median counts the values other than 0 only.
    auto counts = [&](double v) { return median || v != 0; };
    std::vector<GroupTotals> ordered;
    if (s.join.isEmpty()) {
        const bool days = d.grouping == StatGrouping::Days;
        std::map<std::pair<qint64, qint64>, GroupTotals> byKey;
        read(days, [&](const StatMeasurement& m) {
            if (!counts(m.value))
                return;
            const qint64 group = m.group.value_or(0);
            std::pair<qint64, qint64> key;
            switch (d.grouping) {
            case StatGrouping::Days: key = {m.date.toMSecsSinceEpoch(), 0}; break;
            case StatGrouping::Weeks:
            case StatGrouping::Months:
            case StatGrouping::Quarter: key = {m.year, group}; break;
            case StatGrouping::Year: key = {m.year, 0}; break;
            default: key = {group, 0};
            }
            auto it = byKey.find(key);
            if (it == byKey.end())
                it = byKey.emplace(key, GroupTotals{plainGroup(d.grouping, key.first, key.second, m.date), {}}).first;
            add(it->second, m.value);
        });
        for (auto& [key, t] : byKey)
            ordered.push_back(std::move(t));
    } else {
        // The lookup groupings: the values by group id, then the lookup rows
        // in the method's order; a measurement without its lookup row drops
        // out as it does from the join.
        std::unordered_map<qint64, GroupTotals> byId;
        read(false, [&](const StatMeasurement& m) {
            if (m.group && counts(m.value))
                add(byId[*m.group], m.value);
        });
        auto lookup = openQuery(connection, QStringLiteral("read the groups of the statistic"),
                                {QStringLiteral("SELECT %1 FROM %2 r").arg(s.keys, s.lookupTable),
                                 QStringLiteral("ORDER BY ") + s.order});
        for (; !lookup->eof(); lookup->next()) {
            const QVariant id = lookup->fields()[0]->value();
            if (id.isNull())
                continue;
            const auto it = byId.find(id.toLongLong());
            if (it == byId.end())
                continue;
            it->second.group = groupOf(*lookup, s, d.grouping);
            ordered.push_back(std::move(it->second));
            byId.erase(it); // an id is one group
        }
        lookup->close();
    }
    std::vector<Group> groups;
    std::vector<double> values;
    for (GroupTotals& t : ordered) {
        values.push_back(groupValue(d, t));
        groups.push_back(std::move(t.group));
    }
    distinguishLabels(groups);
    StatEvaluation r;
    for (size_t i = 0; i < groups.size(); ++i) {
        QString mark = StatValueText(values[i]);
        if (IsRateMethod(d.method))
            mark += QLatin1Char('%');
        r.points.push_back({groups[i].label, values[i], mark});
    }
    return r;
}

// Where the server sums a statistic up: Temp, or (the date-range mode) the
// rows the record tables give for it (TempSelection::Rows) with the bounds
// that are set.
struct ServerSource {
    QString from; // "FROM ..." with the alias s
    std::optional<QDate> lower, upper;
};

ServerSource tempSource() { return {QStringLiteral("FROM Temp s"), {}, {}}; }

ServerSource recordSource(Connection& connection, const StatDefinition& d) {
    const CheckedColumn column = CheckParameterColumn(connection, d.parameter);
    return {QStringLiteral("FROM (") + TempSelectionLines(d, column, false, TempSelection::Rows).join(QLatin1Char('\n')) +
                QStringLiteral(") s"),
            d.from, d.to};
}

// `summary`: the statement's answer is small whatever the tables hold (it
// sums the rows up into a few groups, or is limited), and it is read at once, so that the server computes it whole and in
// parallel (through a cursor it plans for the first rows, alone: twice the
// time at 1,000,000 examinations). Otherwise (the single values, up to a
// row an examination) the rows come through a cursor planned for all of
// them, in large pages.
std::unique_ptr<Query> openServerQuery(Connection& connection, const QString& operation, const QString& sql,
                                       const ServerSource& source, bool summary) {
    auto q = std::make_unique<Query>(&connection, operation);
    q->beforeOpen = EnableQueryEncryption;
    q->setForwardOnly(true);
    q->setReadWhole(summary);
    q->setReadToTheEnd(!summary);
    q->setSql(sql);
    if (source.lower)
        q->setParam(QStringLiteral("from"), *source.lower);
    if (source.upper)
        q->setParam(QStringLiteral("to"), *source.upper);
    q->open();
    return q;
}

// The aggregates a grouped method reads beside the counts of its group, as
// SQL over the values that can be real (`real`); empty for the count itself.
// A value is positive when it is not above the cut-off (a risk 1:N with N at
// most the cut-off), negative when it is above it. The median is read as its
// two middle values, the lower and the upper (the same one for an odd count):
// percentile_disc(p) is the value at place ceil(p * n), and p a hair above
// one half reaches the next place for an even count only (for any count
// below 10^10). Both share one sort of the group; their mean is taken here,
// as MedianOfList takes it, so that the server gives the local figure to the
// last digit.
QStringList methodAggregates(const StatDefinition& d, const QString& real) {
    const QString c = QString::number(d.cutOff);
    const QString only = QStringLiteral(" FILTER (WHERE %1)").arg(real);
    switch (d.method) {
    case StatMethod::Median:
        return {QStringLiteral("percentile_disc(0.5) WITHIN GROUP (ORDER BY s.fValue)") + only,
                QStringLiteral("percentile_disc(0.5000000001) WITHIN GROUP (ORDER BY s.fValue)") + only};
    case StatMethod::Mean: return {QStringLiteral("AVG(s.fValue)") + only};
    case StatMethod::PositiveCount:
    case StatMethod::PositiveRate:
        return {QStringLiteral("COUNT(*) FILTER (WHERE %1 AND s.fValue<=%2)").arg(real, c)};
    case StatMethod::NegativeCount:
    case StatMethod::NegativeRate:
        return {QStringLiteral("COUNT(*) FILTER (WHERE %1 AND s.fValue>%2)").arg(real, c)};
    default: return {};
    }
}

// The grouped methods on the server, one statement a statistic: the server
// groups the values where they lie and sums each group up, the median
// included, and the groups come in the order the local engine gives them
// (Temp's own keys, or the lookup rows' names). Values that cannot be real
// measurements take no part and are counted, as the values a run takes
// (`measurements`, `leftOut`), those of groups without their lookup row too.
StatEvaluation groupedOnServer(Connection& connection, const StatDefinition& d, const ServerSource& source) {
    const GroupSql s = groupSql(d.grouping);
    const CheckedColumn column = CheckParameterColumn(connection, d.parameter);
    const QString real =
        RealValueCondition(QStringLiteral("s.fValue"), IsPositiveMeasurementColumn(column.table, column.field));
    const QStringList aggregates = methodAggregates(d, real);
    QStringList sums{QStringLiteral("COUNT(*) FILTER (WHERE %1) AS nReal").arg(real),
                     QStringLiteral("COUNT(*) FILTER (WHERE NOT (%1)) AS nLeft").arg(real)};
    for (int i = 0; i < aggregates.size(); ++i)
        sums << aggregates[i] + QStringLiteral(" AS v%1").arg(i + 1);
    // The dates the real values span, for a run whose date bounds are not both set.
    sums << QStringLiteral("MIN(s.fDate) FILTER (WHERE %1) AS dFirst").arg(real)
         << QStringLiteral("MAX(s.fDate) FILTER (WHERE %1) AS dLast").arg(real);
    QStringList lines;
    if (s.join.isEmpty()) {
        // Temp's own keys, a missing group or year as 0, as the local engine reads them.
        QStringList keys, list;
        const QStringList columns = QString(s.keyList).split(QStringLiteral(", "));
        for (int i = 0; i < columns.size(); ++i) {
            const QString c = columns[i] == QLatin1String("fDate") ? QStringLiteral("s.fDate")
                                                                  : QStringLiteral("COALESCE(s.%1, 0)").arg(columns[i]);
            keys << QStringLiteral("%1 AS k%2").arg(c).arg(i + 1);
            list << c;
        }
        lines << QStringLiteral("SELECT %1, %2").arg(keys.join(QStringLiteral(", ")), sums.join(QStringLiteral(", ")))
              << source.from << QStringLiteral("GROUP BY ") + list.join(QStringLiteral(", "))
              << QStringLiteral("ORDER BY ") + list.join(QStringLiteral(", "));
    } else {
        QStringList sumColumns{QStringLiteral("g.nReal"), QStringLiteral("g.nLeft")};
        for (int i = 0; i < aggregates.size(); ++i)
            sumColumns << QStringLiteral("g.v%1").arg(i + 1);
        sumColumns << QStringLiteral("g.dFirst") << QStringLiteral("g.dLast");
        lines << QStringLiteral("SELECT %1, %2").arg(s.keys, sumColumns.join(QStringLiteral(", ")))
              << QStringLiteral("FROM (SELECT s.fGroup, %1 %2 GROUP BY s.fGroup) g")
                     .arg(sums.join(QStringLiteral(", ")), source.from)
              << QStringLiteral("LEFT JOIN %1 r ON ").arg(s.lookupTable) +
                     QString(s.join).replace(QLatin1String("t.fGroup"), QLatin1String("g.fGroup"))
              << QStringLiteral("ORDER BY ") + s.order;
    }
    auto q = openServerQuery(connection, QStringLiteral("sum up the values of the statistic"),
                             lines.join(QLatin1Char('\n')), source, true);
    std::vector<Group> groups;
    std::vector<double> values;
    StatEvaluation r;
    const int n = s.keyColumns;
    for (; !q->eof(); q->next()) {
        const auto& f = q->fields();
        const qint64 all = f[n]->value().toLongLong();
        r.measurements += all;
        r.leftOut += f[n + 1]->value().toLongLong();
        const int spanColumn = n + 2 + static_cast<int>(aggregates.size());
        if (!f[spanColumn]->isNull()) {
            const QDate firstOfGroup = f[spanColumn]->value().toDate(), lastOfGroup = f[spanColumn + 1]->value().toDate();
            if (!r.firstDate.isValid() || firstOfGroup < r.firstDate)
                r.firstDate = firstOfGroup;
            if (!r.lastDate.isValid() || lastOfGroup > r.lastDate)
                r.lastDate = lastOfGroup;
        }
        // A group of values that cannot be real only, or of values without their lookup row.
        if (all == 0 || (!s.join.isEmpty() && f[0]->isNull()))
            continue;
        double value = 0;
        switch (d.method) {
        case StatMethod::Median: {
            const double lower = f[n + 2]->asFloat(), upper = f[n + 3]->asFloat();
            value = all % 2 == 1 ? lower : (upper + lower) / 2;
            break;
        }
        case StatMethod::Mean: value = f[n + 2]->asFloat(); break;
        case StatMethod::Count: value = static_cast<double>(all); break;
        case StatMethod::PositiveCount:
        case StatMethod::NegativeCount: value = static_cast<double>(f[n + 2]->value().toLongLong()); break;
        case StatMethod::PositiveRate:
        case StatMethod::NegativeRate: value = RatePercent(f[n + 2]->value().toLongLong(), all); break;
        default: break;
        }
        groups.push_back(groupOf(*q, s, d.grouping));
        values.push_back(value);
    }
    q->close();
    distinguishLabels(groups);
    for (size_t i = 0; i < groups.size(); ++i) {
        QString mark = StatValueText(values[i]);
        if (IsRateMethod(d.method))
            mark += QLatin1Char('%');
        r.points.push_back({groups[i].label, values[i], mark});
    }
    return r;
}

// The single values of the date-range mode on the server, read in one
// statement from the record tables; those that cannot be real measurements
// are counted and left out. Up to kMeasurementsReadAtOnce rows come in
// one answer, which the server computes in parallel (a year's scatter at
// 1,000,000 examinations, 100,000 values); where there are more, the
// statement runs again through a cursor, its rows a page at a time.
constexpr qint64 kMeasurementsReadAtOnce = 200000;
qint64 measurementsReadAtOnce = kMeasurementsReadAtOnce;

void readSelectedMeasurements(Connection& connection, const StatDefinition& d, bool withDates,
                              const StatMeasurementSink& sink, qint64& measurements, qint64& leftOut) {
    const CheckedColumn column = CheckParameterColumn(connection, d.parameter);
    const bool positive = IsPositiveMeasurementColumn(column.table, column.field);
    const ServerSource source = recordSource(connection, d);
    const QString op = QStringLiteral("select the measurements of the statistic");
    const QString sql = QStringLiteral("SELECT s.fValue, s.fGroup, s.fYear, s.fAgeRisk, s.fDate ") + source.from;
    // The measurement of the query's row; none for a value that cannot be real.
    const auto measurementOf = [&](Query& q) -> std::optional<StatMeasurement> {
        const auto& f = q.fields();
        StatMeasurement m;
        m.value = f[0]->asFloat();
        if (!IsRealMeasurement(m.value, positive))
            return std::nullopt;
        m.group = f[1]->isNull() ? std::nullopt : std::optional<qint64>(f[1]->value().toLongLong());
        m.year = f[2]->value().toLongLong();
        m.ageRisk = f[3]->isNull() ? std::nullopt : std::optional<qint64>(f[3]->value().toLongLong());
        if (withDates) {
            const QVariant date = f[4]->value();
            m.date = date.metaType().id() == QMetaType::QDate ? date.toDate().startOfDay() : date.toDateTime();
        }
        return m;
    };
    std::vector<StatMeasurement> atOnce;
    qint64 rows = 0, leftOutAtOnce = 0;
    {
        auto q = openServerQuery(connection, op, sql + QStringLiteral(" LIMIT %1").arg(measurementsReadAtOnce + 1),
                                 source, true);
        for (; !q->eof() && rows <= measurementsReadAtOnce; q->next(), ++rows) {
            if (auto m = measurementOf(*q))
                atOnce.push_back(std::move(*m));
            else
                ++leftOutAtOnce;
        }
        q->close();
    }
    if (rows <= measurementsReadAtOnce) {
        leftOut += leftOutAtOnce;
        for (const StatMeasurement& m : atOnce) {
            ++measurements;
            sink(m);
        }
        return;
    }
    atOnce = {};
    auto q = openServerQuery(connection, op, sql, source, false);
    for (; !q->eof(); q->next()) {
        if (const auto m = measurementOf(*q)) {
            ++measurements;
            sink(*m);
        } else {
            ++leftOut;
        }
    }
    q->close();
}

} // namespace

void SetStatMeasurementsReadAtOnce(qint64 rows) { measurementsReadAtOnce = rows > 0 ? rows : kMeasurementsReadAtOnce; }

double MedianOfList(const Chain::TChainArr& list) {
    const int n = list.Count();
    if (n % 2 == 1)
        return list.Get(n / 2);
    return (list.Get(n / 2) + list.Get(n / 2 - 1)) / 2;
}

double RatePercent(qint64 selected, qint64 all) {
    if (all <= 0)
        return 0;
    return std::nearbyint(static_cast<double>(selected) / static_cast<double>(all) * 10000.0) / 100.0;
}

QString StatValueText(double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

QString StatGroupTitle(const StatDefinition& d, const QString& groupCaption) {
    switch (d.grouping) {
    case StatGrouping::Physician1:
    case StatGrouping::Physician2: return QStringLiteral("Doctor");
    case StatGrouping::Origin: return QStringLiteral("Race");
    case StatGrouping::GAMethod: return QStringLiteral("GAMethod");
    case StatGrouping::Each: return groupCaption + QLatin1Char(' ') + QString::number(d.each);
    default: return groupCaption;
    }
}

namespace {

// The reader whose measurements the progress hears of as they are read.
MeasurementReader reportingTo(const MeasurementReader& reader, const StatProgress& progress) {
    if (!progress)
        return reader;
    return [reader, progress](bool withDates, const StatMeasurementSink& sink) {
        qint64 read = 0;
        reader(withDates, [&](const StatMeasurement& m) {
            if (++read % kProgressStep == 0)
                progress(read);
            sink(m);
        });
    };
}

// While it lives, the run's progress hears of the waits for the server's answers.
class ServerWaits {
public:
    ServerWaits(Connection& connection, const StatProgress& progress) {
        if (progress)
            m_waiting.emplace(connection.engine(), [progress] { progress(kStatServerWorking); });
    }

private:
    std::optional<WhileWaiting> m_waiting;
};

StatEvaluation evaluate(Connection& connection, const StatDefinition& d, const MeasurementReader& reader,
                        const StatProgress& progress) {
    const MeasurementReader counted = reportingTo(reader, progress);
    if (d.method == StatMethod::None)
        return scatter(d, counted, progress);
    groupSql(d.grouping); // a method needs a grouping
    return groupedInMemory(connection, d, counted);
}

} // namespace

StatEvaluation EvaluateStatistic(Connection& connection, const StatDefinition& d, const StatProgress& progress) {
    EnsureTempTable(connection);
    if (d.method != StatMethod::None && connection.engine().kind() != QLatin1String("local")) {
        const ServerWaits waits(connection, progress);
        StatEvaluation r = groupedOnServer(connection, d, tempSource());
        r.leftOut = r.measurements = 0; // a run counts what it left out of Temp
        return r;
    }
    return evaluate(
        connection, d,
        [&connection](bool withDates, const StatMeasurementSink& sink) {
            ReadTempMeasurements(connection, withDates, sink);
        },
        progress);
}

namespace {

// Whether a run says which dates its measurements span: a date range with a bound not set.
bool needsDataRange(const StatDefinition& d) { return d.range == StatRange::DateRange && (!d.from || !d.to); }

} // namespace

StatEvaluation EvaluateRun(Connection& connection, const StatDefinition& d, const StatProgress& progress) {
    const bool range = needsDataRange(d);
    if (!ReadsRecordsStraight(connection, d)) {
        const qint64 leftOut = LeaveOutUnrealMeasurements(connection, d);
        StatEvaluation r = EvaluateStatistic(connection, d, progress);
        r.leftOut = leftOut;
        if (r.leftOut > 0 || range) {
            auto q = openQuery(connection, QStringLiteral("count the values of the statistic"),
                               {QStringLiteral("SELECT COUNT(*), MIN(fDate), MAX(fDate) FROM Temp")});
            if (!q->eof()) {
                const auto& f = q->fields();
                r.measurements = f[0]->value().toLongLong();
                if (range && r.measurements > 0) {
                    r.firstDate = f[1]->value().toDate();
                    r.lastDate = f[2]->value().toDate();
                }
            }
        }
        return r;
    }
    qint64 leftOut = 0, measurements = 0;
    QDateTime first, last;
    const auto spanned = [&](const QDateTime& date) {
        if (range && date.isValid()) {
            if (!first.isValid() || date < first)
                first = date;
            if (!last.isValid() || date > last)
                last = date;
        }
    };
    if (connection.engine().kind() != QLatin1String("local")) {
        const ServerWaits waits(connection, progress);
        if (d.method != StatMethod::None)
            return groupedOnServer(connection, d, recordSource(connection, d));
        StatEvaluation r = scatter(d, reportingTo(
                                          [&](bool withDates, const StatMeasurementSink& sink) {
                                              readSelectedMeasurements(
                                                  connection, d, withDates || range,
                                                  [&](const StatMeasurement& m) {
                                                      spanned(m.date);
                                                      sink(m);
                                                  },
                                                  measurements, leftOut);
                                          },
                                          progress),
                                   progress);
        r.leftOut = leftOut;
        r.measurements = measurements;
        r.firstDate = first.date();
        r.lastDate = last.date();
        return r;
    }
    StatEvaluation r = evaluate(connection, d, [&](bool withDates, const StatMeasurementSink& sink) {
        ReadRecordMeasurements(
            connection, d, withDates || range,
            [&](const StatMeasurement& m) {
                ++measurements;
                spanned(m.date);
                sink(m);
            },
            &leftOut);
    }, progress);
    r.leftOut = leftOut;
    r.measurements = measurements;
    r.firstDate = first.date();
    r.lastDate = last.date();
    return r;
}

std::pair<QDate, QDate> StatRangeUsed(const StatDefinition& d, const StatEvaluation& e) {
    return {d.from ? *d.from : e.firstDate, d.to ? *d.to : e.lastDate};
}

StatEvaluation RunStatistic(Connection& connection, const StatDefinition& d) {
    if (!ReadsRecordsStraight(connection, d))
        FillTemp(connection, d);
    return EvaluateRun(connection, d);
}

} // namespace ossira5
