#include "evaluation.h"
#include "statisticworktable.h"

#include "core/calendar.h"
#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/field.h"
#include "db/query.h"

#include <QHash>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <map>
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

std::unique_ptr<Query> openQuery(Connection& connection, const QString& operation, const QStringList& lines) {
    auto q = std::make_unique<Query>(&connection, operation);
    q->beforeOpen = EnableQueryEncryption;
    q->setForwardOnly(true);
    q->setSql(lines.join(QLatin1Char('\n')));
    q->open();
    return q;
}

StatEvaluation scatter(Connection& connection, const StatDefinition& d) {
    const QString c = QString::number(d.cutOff);
    const bool risk = d.parameter.isRisk();
    const QString select = risk ? QStringLiteral("SELECT fDate AS fDate, 1.0/fValue AS fValue FROM Temp")
                                : QStringLiteral("SELECT fDate AS fDate, fValue AS fValue FROM Temp");
    // A risk 1:N is beyond the cut-off when N is below it; another value when above it.
    const QString beyond = risk ? QStringLiteral("<") : QStringLiteral(">");
    const QString within = risk ? QStringLiteral(">") : QStringLiteral("<");
    struct Spec {
        const char* title;
        QColor color;
        QStringList where;
    };
    const Spec specs[] = {
        {"Above Cut-off", QColor(255, 0, 0), {QStringLiteral("WHERE fValue %1 %2").arg(beyond, c)}},
        {"Below Age Risk",
         QColor(0, 128, 0),
         {QStringLiteral("WHERE fValue %1 %2").arg(within, c), QStringLiteral("AND fValue > fAgeRisk")}},
        {"Above Age Risk",
         QColor(255, 255, 0),
         {QStringLiteral("WHERE fValue %1 %2").arg(within, c), QStringLiteral("AND fValue < fAgeRisk")}},
    };
    StatEvaluation r;
    for (const Spec& s : specs) {
        StatScatterSeries series{QLatin1String(s.title), s.color, {}};
        auto q = openQuery(connection, QStringLiteral("read the values of the statistic"),
                           QStringList{select} << s.where << QStringLiteral("ORDER BY fDate"));
        for (; !q->eof(); q->next()) {
            const QVariant date = q->fields()[0]->value();
            series.points.push_back(
                {date.metaType().id() == QMetaType::QDate ? date.toDate().startOfDay() : date.toDateTime(),
                 q->fields()[1]->asFloat()});
        }
        r.scatter.push_back(std::move(series));
    }
    return r;
}

// The values of one group of a median, in the order Temp gives them.
struct MedianGroup {
    Group group;
    std::vector<double> values;
};

// The median of each group. Temp is read once in the order it holds its rows
// and each value goes to its group; the groups are then ordered as the
// statement of the method orders them and each group's values sorted here.
// The engine's sort of every row by group and value cost more than the rest
// of the statistic at 1,000,000 examinations (stats_bench: 1.2 of the 2.1 s
// of reading Temp for the median by month over all years).
StatEvaluation medians(Connection& connection, const StatDefinition& d) {
    const GroupSql s = groupSql(d.grouping);
    std::vector<MedianGroup> ordered;
    if (s.join.isEmpty()) {
        // The group keys are Temp's own: years and numbers, block numbers or
        // dates, never empty; they order as the engine orders them.
        std::map<std::pair<qint64, qint64>, MedianGroup> byKey;
        auto q = openQuery(connection, QStringLiteral("read the values of the statistic"),
                           {QStringLiteral("SELECT %1, %2 AS v").arg(s.keys, s.value), s.from});
        const int valueColumn = s.keyColumns;
        const bool days = d.grouping == StatGrouping::Days;
        auto keyOf = [days](const Field& f) -> qint64 {
            return days ? f.asDateTime().toMSecsSinceEpoch() : f.value().toLongLong();
        };
        for (; !q->eof(); q->next()) {
            const auto& f = q->fields();
            const std::pair<qint64, qint64> key{keyOf(*f[0]), s.keyColumns > 1 ? keyOf(*f[1]) : 0};
            auto it = byKey.find(key);
            if (it == byKey.end())
                it = byKey.emplace(key, MedianGroup{groupOf(*q, s, d.grouping), {}}).first;
            it->second.values.push_back(f[valueColumn]->asFloat());
        }
        q->close();
        for (auto& [key, g] : byKey)
            ordered.push_back(std::move(g));
    } else {
        // The lookup groupings: the values by group id, then the lookup rows
        // in the method's order; a row of Temp without its lookup row drops
        // out as it does from the join.
        std::unordered_map<qint64, std::vector<double>> byId;
        auto q = openQuery(connection, QStringLiteral("read the values of the statistic"),
                           {QStringLiteral("SELECT fGroup, fValue FROM Temp")});
        for (; !q->eof(); q->next()) {
            const auto& f = q->fields();
            if (!f[0]->isNull())
                byId[f[0]->value().toLongLong()].push_back(f[1]->asFloat());
        }
        q->close();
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
            ordered.push_back({groupOf(*lookup, s, d.grouping), std::move(it->second)});
            byId.erase(it); // an id is one group
        }
        lookup->close();
    }
    std::vector<Group> groups;
    Chain::TChainArr values;
    Chain::TChainArr group;
    for (MedianGroup& g : ordered) {
        std::sort(g.values.begin(), g.values.end());
        group.Clear();
        for (double v : g.values)
            group.Add(v);
        values.Add(MedianOfList(group));
        groups.push_back(std::move(g.group));
    }
    distinguishLabels(groups);
    StatEvaluation r;
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
        const double v = values.Get(i);
        r.points.push_back({groups[i].label, v, StatValueText(v)});
    }
    return r;
}

// The aggregate a grouped method reads beside the count of the group, as
// SQL over fValue; empty for the count itself. A value is positive when it
// is not above the cut-off (a risk 1:N with N at most the cut-off), negative
// when it is above it.
QString methodAggregate(const StatDefinition& d) {
    const QString c = QString::number(d.cutOff);
    switch (d.method) {
    case StatMethod::Mean: return QStringLiteral("AVG(fValue)");
    case StatMethod::PositiveCount:
    case StatMethod::PositiveRate: return QStringLiteral("SUM(CASE WHEN fValue<=%1 THEN 1 ELSE 0 END)").arg(c);
    case StatMethod::NegativeCount:
    case StatMethod::NegativeRate: return QStringLiteral("SUM(CASE WHEN fValue>%1 THEN 1 ELSE 0 END)").arg(c);
    default: return {};
    }
}

StatEvaluation grouped(Connection& connection, const StatDefinition& d) {
    const GroupSql s = groupSql(d.grouping);
    // Temp is summed up by its group key first, with only what the method
    // needs; the lookup groupings then join their table.
    const QString aggregate = methodAggregate(d);
    const QString sums = QStringLiteral("COUNT(fValue) AS nAll") +
                         (aggregate.isEmpty() ? QString() : QStringLiteral(", %1 AS v").arg(aggregate));
    const QString sumColumns = aggregate.isEmpty() ? QStringLiteral("g.nAll") : QStringLiteral("g.nAll, g.v");
    QStringList lines;
    if (s.join.isEmpty()) {
        lines << QStringLiteral("SELECT %1, %2").arg(s.keys, sums) << QStringLiteral("FROM Temp")
              << QStringLiteral("WHERE fValue<>0") << QStringLiteral("GROUP BY ") + s.keyList
              << QStringLiteral("ORDER BY ") + s.order;
    } else {
        lines << QStringLiteral("SELECT %1, %2").arg(s.keys, sumColumns)
              << QStringLiteral("FROM (SELECT fGroup, %1 FROM Temp WHERE fValue<>0 GROUP BY fGroup) g, %2 r")
                     .arg(sums, s.lookupTable)
              << QStringLiteral("WHERE ") + QString(s.join).replace(QLatin1String("t.fGroup"), QLatin1String("g.fGroup"))
              << QStringLiteral("ORDER BY ") + s.order;
    }
    auto q = openQuery(connection, QStringLiteral("count the values of the statistic"), lines);
    std::vector<Group> groups;
    std::vector<double> values;
    const int n = s.keyColumns;
    for (; !q->eof(); q->next()) {
        const auto& f = q->fields();
        const qint64 all = f[n]->value().toLongLong();
        double value = 0;
        switch (d.method) {
        case StatMethod::Mean: value = f[n + 1]->asFloat(); break;
        case StatMethod::Count: value = static_cast<double>(all); break;
        case StatMethod::PositiveCount:
        case StatMethod::NegativeCount: value = static_cast<double>(f[n + 1]->value().toLongLong()); break;
        case StatMethod::PositiveRate:
        case StatMethod::NegativeRate: value = RatePercent(f[n + 1]->value().toLongLong(), all); break;
        default: break;
        }
        groups.push_back(groupOf(*q, s, d.grouping));
        values.push_back(value);
    }
    q->close();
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

} // namespace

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

StatEvaluation EvaluateStatistic(Connection& connection, const StatDefinition& d) {
    EnsureTempTable(connection);
    switch (d.method) {
    case StatMethod::None: return scatter(connection, d);
    case StatMethod::Median: return medians(connection, d);
    default: return grouped(connection, d);
    }
}

} // namespace ossira5
