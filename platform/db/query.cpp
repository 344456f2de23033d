#include "query.h"
#include "rowstream.h"
#include "connectionlost.h"
#include "connection.h"
#include "dberror.h"
#include "filter.h"
#include "sqltext.h"
#include "values.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::db {

namespace {
// The columns of a result and their field types, from the rows read first.
std::vector<Dataset::ColumnInfo> resultColumns(const QStringList& names,
                                               const std::vector<std::optional<FieldType>>& declared,
                                               const std::vector<QVariantList>& first) {
    std::vector<Dataset::ColumnInfo> columns;
    for (int c = 0; c < names.size(); ++c)
        columns.push_back(
            {names[c], ResultColumnType(c < static_cast<int>(declared.size()) ? declared[c] : std::nullopt, first, c),
             0});
    return columns;
}

// The values of an order's first column as numbers, so that a value between
// two can be estimated from their positions, and a number back as a value of
// the column. Texts count by their first three characters after the prefix
// the two ends share.
struct ValueScale {
    enum Kind { Integer, Real, Date, DateTime, Text } kind = Integer;
    QString prefix;
    // Whether the numbers follow the engine's order of the values: texts
    // compare by the engine's collation, which the numbers need not follow.
    bool followsOrder() const { return kind != Text; }
};

std::optional<ValueScale::Kind> kindOf(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return ValueScale::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return ValueScale::Real;
    case QMetaType::QDate: return ValueScale::Date;
    case QMetaType::QDateTime: return ValueScale::DateTime;
    case QMetaType::QString: {
        // Dates and date-times as the engine stores them as text.
        static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        static const QRegularExpression dateTime(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[ T]\\d{2}:\\d{2}:\\d{2}(\\.\\d{1,3})?$"));
        const QString s = v.toString();
        if (date.match(s).hasMatch())
            return ValueScale::Date;
        if (dateTime.match(s).hasMatch())
            return ValueScale::DateTime;
        return ValueScale::Text;
    }
    default: return std::nullopt;
    }
}

constexpr double kTextBase = 65536.0;

double numberOf(const QVariant& v, const ValueScale& scale) {
    switch (scale.kind) {
    case ValueScale::Integer: return static_cast<double>(v.toLongLong());
    case ValueScale::Real: return v.toDouble();
    case ValueScale::Date:
        return static_cast<double>(
            (v.metaType().id() == QMetaType::QDate ? v.toDate() : dateFromStorage(v.toString())).toJulianDay());
    case ValueScale::DateTime:
        return static_cast<double>((v.metaType().id() == QMetaType::QDateTime ? v.toDateTime()
                                                                               : dateTimeFromStorage(v.toString()))
                                       .toMSecsSinceEpoch());
    case ValueScale::Text: {
        const QString s = v.toString();
        const QStringView rest = s.startsWith(scale.prefix) ? QStringView(s).mid(scale.prefix.size()) : QStringView(s);
        double x = 0, unit = 1;
        for (qsizetype i = 0; i < 3; ++i) {
            unit /= kTextBase;
            x += unit * (i < rest.size() ? rest[i].unicode() : 0);
        }
        return x;
    }
    }
    return 0;
}

QVariant valueOf(double x, const ValueScale& scale) {
    switch (scale.kind) {
    case ValueScale::Integer: return static_cast<qint64>(std::llround(x));
    case ValueScale::Real: return x;
    case ValueScale::Date: return QDate::fromJulianDay(std::llround(x));
    case ValueScale::DateTime: return QDateTime::fromMSecsSinceEpoch(std::llround(x));
    case ValueScale::Text: {
        QString s = scale.prefix;
        for (int i = 0; i < 3; ++i) {
            x *= kTextBase;
            const double digit = std::floor(x);
            x -= digit;
            if (digit < 1)
                break;
            s += QChar(static_cast<char16_t>(std::min(digit, kTextBase - 1)));
        }
        return s;
    }
    }
    return {};
}

// The scale of the values from `first` to `last`; none when they are of no
// kind that has one or of different kinds.
std::optional<ValueScale> scaleOf(const QVariant& first, const QVariant& last) {
    const auto k = kindOf(first);
    if (!k || kindOf(last) != k)
        return std::nullopt;
    ValueScale scale{*k, {}};
    if (*k == ValueScale::Text) {
        const QString a = first.toString(), b = last.toString();
        qsizetype common = 0;
        while (common < a.size() && common < b.size() && a[common] == b[common])
            ++common;
        scale.prefix = a.left(common);
    }
    return scale;
}
} // namespace

Query::Query(Connection* connection, QString name) : Dataset(connection, std::move(name)) {}

Engine& Query::eng() {
    if (!connection())
        throw DbError("use query " + name(), ErrBadState, QStringLiteral("the query has no connection"));
    return connection()->engine();
}

void Query::setSql(const QString& sql) {
    if (active())
        close();
    m_sql = sql;
    m_paged = {};
    std::vector<std::pair<QString, QVariant>> kept;
    m_paramOrder.clear();
    for (const auto& n : parseNamedParams(sql).paramNames) {
        bool seen = false;
        for (const auto& p : m_paramOrder)
            seen = seen || p.compare(n, Qt::CaseInsensitive) == 0;
        if (seen)
            continue;
        m_paramOrder << n;
        QVariant v;
        for (const auto& [pn, pv] : m_params)
            if (pn.compare(n, Qt::CaseInsensitive) == 0)
                v = pv;
        kept.emplace_back(n, v);
    }
    m_params = std::move(kept);
}

void Query::addSql(const QString& line) { setSql(m_sql.isEmpty() ? line : m_sql + "\n" + line); }

QStringList Query::paramNames() const { return m_paramOrder; }

bool Query::hasParam(const QString& name) const {
    for (const auto& p : m_paramOrder)
        if (p.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void Query::setParam(const QString& name, const QVariant& value) {
    for (auto& [pn, pv] : m_params)
        if (pn.compare(name, Qt::CaseInsensitive) == 0) {
            requireFinite(value, [&] { return "parameter " + name + " of " + this->name(); });
            pv = value;
            return;
        }
    throw DbError("set parameter " + name + " of " + this->name(), ErrFieldNotFound,
                  QStringLiteral("the statement has no parameter %1").arg(name));
}

QVariant Query::param(const QString& name) const {
    for (const auto& [pn, pv] : m_params)
        if (pn.compare(name, Qt::CaseInsensitive) == 0)
            return pv;
    return {};
}

QVariantList Query::boundValues(const QStringList& names, const QString&) const {
    QVariantList vals;
    for (const auto& n : names)
        vals << param(n);
    return vals;
}

void Query::setStatementPassword(const QString& table, const QString& password) {
    Engine& e = eng();
    const QString t = Connection::normalizeTableName(table);
    // Only a table still locked needs its password; others are left as they are.
    if (e.isEncrypted(t) && !e.isReadable(t))
        e.enableEncryption(t, password);
}

qint64 Query::execSql() {
    const QString op = "run " + name();
    Engine& e = eng();
    qint64 changed = 0;
    for (const auto& stmt : splitStatements(m_sql)) {
        const ParsedSql p = parseNamedParams(stmt);
        try {
            changed += e.execute(p.sql, boundValues(p.paramNames, op)).rowsAffected;
        } catch (const DbError& err) {
            rethrowUnder(op, err);
        }
    }
    return changed;
}

void Query::execScript() {
    try {
        eng().executeScript(m_sql);
    } catch (const DbError& err) {
        rethrowUnder("run " + name(), err);
    }
}

void Query::setForwardOnly(bool forwardOnly) {
    if (active())
        throw DbError("set " + name() + " to read forward only", ErrBadState, QStringLiteral("the query is open"));
    m_forwardOnly = forwardOnly;
}

void Query::setReadWhole(bool readWhole) {
    if (active())
        throw DbError("set " + name() + " to be read whole", ErrBadState, QStringLiteral("the query is open"));
    m_readWhole = readWhole;
}

void Query::setReadToTheEnd(bool toTheEnd) {
    if (active())
        throw DbError("set " + name() + " to be read to its end", ErrBadState, QStringLiteral("the query is open"));
    m_readToTheEnd = toTheEnd;
}

void Query::run() {
    const QString op = "open " + name();
    const ParsedSql p = parseNamedParams(m_sql);
    QString sql = p.sql;
    QVariantList params = boundValues(p.paramNames, op);
    Engine& e = eng();
    m_stream.reset();
    m_window.clear();
    m_pinned.clear();
    m_pinnedRows.clear();
    m_next = 0;
    m_total.reset();
    m_counted.reset();
    m_pos = -1;
    m_pages.clear();
    m_runOf.clear();
    m_pagedRows.reset();
    m_page = 0;
    m_inPage = -1;
    m_pagesByValue = 0;
    m_bounds.reset();
    m_lastPage = -2;
    m_runStep = 0;
    m_run = 1;
    m_runAligned = true;
    endWalk(true);
    m_pagesOfLongWalks = 0;
    m_pagedOn = !m_paged.pageSql.isEmpty() && !m_forwardOnly && !(filtered() && !filter().trimmed().isEmpty());
    if (m_pagedOn) {
        // The first page gives the columns; the statement itself is kept for
        // the look-ups that read it as it runs.
        m_stamp = e.changeStamp();
        const ParsedSql pp = parseNamedParams(m_paged.pageSql);
        std::unique_ptr<RowStream> firstPage;
        std::vector<QVariantList> rowsRead;
        try {
            firstPage = e.selectStream(pp.sql, pagedValues(pp, kPage, 0));
            for (bool more = true; more;)
                more = firstPage->fetch(kPage, rowsRead);
        } catch (const DbError& err) {
            throw DbError(op, err.code(), err.message());
        }
        m_runSql = sql;
        m_runParams = params;
        m_columns = resultColumns(firstPage->columns(), firstPage->columnTypes(), rowsRead);
        std::vector<Row> rows0 = pageRowsOf(rowsRead);
        for (size_t i = 0; i < rows0.size(); ++i)
            rows0[i].key = static_cast<qint64>(i) + 1;
        m_pages.emplace_back(0, std::move(rows0));
        m_inPage = m_pages.back().second.empty() ? -1 : 0;
        m_lastPage = 0;
        return;
    }
    std::unique_ptr<RowStream> rows;
    std::vector<std::optional<FieldType>> declared;
    std::vector<QVariantList> first;
    bool more = false;
    try {
        rows = openRows(sql, params);
        declared = rows->columnTypes();
        if (filtered() && !filter().trimmed().isEmpty()) {
            const QStringList cols = rows->columns();
            const FilterSql fs = translateFilter(filter(), [&](const QString& f) -> std::optional<QString> {
                for (const auto& c : cols)
                    if (c.compare(f, Qt::CaseInsensitive) == 0)
                        return e.quoteIdentifier(c);
                return std::nullopt;
            });
            if (!fs.where.isEmpty()) {
                sql = "SELECT * FROM (" + sql + ") AS filtered WHERE " + fs.where;
                params << fs.params;
                rows = openRows(sql, params);
            }
        }
        more = rows->fetch(kPage, first);
    } catch (const DbError& err) {
        rethrowUnder(op, err);
    }
    m_runSql = sql;
    m_runParams = params;
    m_columns = resultColumns(rows->columns(), declared, first);
    if (more)
        m_stream = std::move(rows);
    keepRows(first);
    if (!more)
        m_total = m_next;
    m_pos = m_window.empty() ? -1 : 0;
}

void Query::setPagedOrder(PagedOrder order) {
    if (active())
        close();
    m_paged = std::move(order);
}

QVariantList Query::pagedValues(const ParsedSql& p, qint64 rows, qint64 offset, const QVariant& value,
                                const QVariant& until) const {
    QVariantList vals;
    for (const auto& n : p.paramNames) {
        if (n.compare(QLatin1String("pageRows"), Qt::CaseInsensitive) == 0)
            vals << rows;
        else if (n.compare(QLatin1String("pageOffset"), Qt::CaseInsensitive) == 0)
            vals << offset;
        else if (n.compare(QLatin1String("pageValue"), Qt::CaseInsensitive) == 0)
            vals << value;
        else if (n.compare(QLatin1String("pageUntil"), Qt::CaseInsensitive) == 0)
            vals << until;
        else
            vals << param(n);
    }
    return vals;
}

qint64 Query::pagedCount() {
    Engine& e = eng();
    if (m_pagedRows && m_pagedGeneration == e.writeGeneration())
        return *m_pagedRows;
    const QString op = "count the rows of " + name();
    // What was found of the order's values goes with the count it was found in.
    m_bounds.reset();
    m_keptCounts.reset();
    try {
        if (!m_paged.countedTable.isEmpty())
            m_keptCounts = e.keptValueCounts(m_paged.countedTable, m_paged.countedColumn, m_paged.leftOut);
        if (m_keptCounts) {
            qint64 rows = m_keptCounts->nulls;
            for (const Engine::ValueStretch& s : m_keptCounts->stretches)
                rows += s.rows;
            m_pagedRows = rows;
        } else {
            const ParsedSql p = parseNamedParams(m_paged.countSql);
            const RowSet rs = e.select(p.sql, pagedValues(p, 0, 0));
            m_pagedRows = rs.rows.empty() ? 0 : rs.rows[0].value(0).toLongLong();
        }
    } catch (const DbError& err) {
        throw DbError(op, err.code(), err.message());
    }
    m_pagedGeneration = e.writeGeneration();
    return *m_pagedRows;
}

std::vector<Dataset::Row> Query::readPageRows(const QString& sql, const QVariantList& params,
                                              const QString& operation) {
    // A page (or a run of a few) is read whole in one answer: a statement the
    // engine keeps prepared, whereas a cursor's statement is planned anew at
    // every read (on a server some ten milliseconds for the list's join).
    std::vector<QVariantList> read;
    try {
        read = std::move(eng().select(sql, params).rows);
    } catch (const DbError& err) {
        throw DbError(operation, err.code(), err.message());
    }
    return pageRowsOf(read);
}

std::vector<Dataset::Row> Query::pageRowsOf(std::vector<QVariantList>& read) {
    std::vector<Row> rows;
    rows.reserve(read.size());
    int column = 0; // the column converted, named only in an error
    const std::function<QString()> what = [&] { return name() + "." + m_columns[column].name; };
    for (auto& r : read) {
        for (column = 0; column < r.size() && column < static_cast<int>(m_columns.size()); ++column)
            r[column] = convertToFieldType(r[column], m_columns[column].type, what);
        rows.push_back(Row{0, std::move(r), {}, -1});
    }
    return rows;
}

void Query::endWalk(bool tryAgain) {
    m_walk.reset();
    m_walkRead.clear();
    m_walkEnded = false;
    if (tryAgain) {
        m_walkedPages = 0;
        m_walkTried = false;
    }
}

std::optional<std::vector<std::vector<Dataset::Row>>> Query::pagesOfLongWalk(qint64 p, int step, qint64 last,
                                                                             qint64 n) {
    if (m_paged.walkSql.isEmpty())
        return std::nullopt;
    if (step <= 0 || (m_walk && p != m_walkNext)) {
        endWalk(false); // a jump or a walk back: by pages again
        return std::nullopt;
    }
    const QString op = "read the rows of " + name();
    const qint64 begin = p * kPage;
    const auto position = [](const QVariantList& r) { return r.back().toLongLong(); };
    try {
        if (!m_walk) {
            // Worth one read of the rest once the walk has gone on for a
            // while with an eighth of the order or more ahead of it.
            if (m_walkTried || m_walkedPages < kLongWalkAfter || (last - p + 1) * 8 < last + 1)
                return std::nullopt;
            m_walkTried = true;
            const ParsedSql pp = parseNamedParams(m_paged.walkSql);
            m_walk = eng().selectLongWalk(pp.sql, pagedValues(pp, n - begin, begin));
            if (!m_walk)
                return std::nullopt;
            m_walkNext = p;
        }
        // The pages of a run from `p`, each with the rows whose driving rows
        // stand in it; the last page with every row left.
        const qint64 final = std::min<qint64>(p + kMaxRun - 1, last);
        const qint64 until = (final + 1) * kPage;
        while (!m_walkEnded && (final == last || m_walkRead.empty() || position(m_walkRead.back()) < until))
            m_walkEnded = !m_walk->fetch(kMaxRun * kPage, m_walkRead);
        std::vector<std::vector<Row>> pages;
        size_t taken = 0;
        for (qint64 q = p; q <= final; ++q) {
            std::vector<QVariantList> rows;
            while (taken < m_walkRead.size() && (q == last || position(m_walkRead[taken]) < (q + 1) * kPage)) {
                QVariantList r = std::move(m_walkRead[taken++]);
                r.removeLast();
                rows.push_back(std::move(r));
            }
            pages.push_back(pageRowsOf(rows));
        }
        m_walkRead.erase(m_walkRead.begin(), m_walkRead.begin() + static_cast<std::ptrdiff_t>(taken));
        m_walkNext = final + 1;
        m_pagesOfLongWalks += static_cast<int>(pages.size());
        return pages;
    } catch (const DbError& err) {
        endWalk(false);
        throw DbError(op, err.code(), err.message());
    }
}

qint64 Query::pagedNumber(const QString& sql, const QVariant& value, const QVariant& until, const QString& operation) {
    const ParsedSql p = parseNamedParams(sql);
    try {
        const RowSet rs = eng().select(p.sql, pagedValues(p, 0, 0, value, until));
        return rs.rows.empty() ? 0 : rs.rows[0].value(0).toLongLong();
    } catch (const DbError& err) {
        throw DbError(operation, err.code(), err.message());
    }
}

QVariant Query::pagedValueAt(const QString& sql, qint64 offset, const QString& operation) {
    const ParsedSql p = parseNamedParams(sql);
    try {
        const RowSet rs = eng().select(p.sql, pagedValues(p, 1, offset));
        return rs.rows.empty() ? QVariant() : rs.rows[0].value(0);
    } catch (const DbError& err) {
        throw DbError(operation, err.code(), err.message());
    }
}

// A boundary of the order is a value of its first column and the position
// of the first driving row at or after it: the rows before the position are
// those before the value. The first value of the order stands at the first
// row with a value, and past the last value stands the end of the rows with
// a value. A value between the two known boundaries nearest the page is
// estimated from their positions, and its position counted from the nearer
// of them (for texts, whose numbers need not follow the engine's collation,
// from the nearer end, or on both sides of the nearer boundary), until a
// boundary stands within a page of the page; the page is then read from it.
// Where the engine keeps counts of the column's values, the first value of
// every stretch of them is a boundary known without counting, and a page is
// read from the one before it, stepping over the rest of the stretch.
struct Query::ValueBounds {
    struct Boundary {
        qint64 pos;
        QVariant value; // null: past the last value
        double x;
    };
    bool usable = false;
    qint64 n = 0, a = 0, b = 0; // the driving rows, those with a value [a, b)
    QVariant first;
    ValueScale scale;
    double lastX = 0;
    std::vector<Boundary> known;     // by position, the first value's first
    std::vector<Boundary> stretches; // by position: the kept counts' stretches
    static constexpr int kKept = 64;
};

std::optional<std::vector<Dataset::Row>> Query::pageByValue(qint64 begin, qint64 end, qint64 n,
                                                            const QString& op) {
    constexpr int kMaxCounts = 6;
    // The rows a page read steps over rather than count them first: a count
    // costs an exchange and steps over them all the same. Where the counts
    // are kept, a stretch is stepped over.
    const qint64 stepOver = m_keptCounts ? kMaxStepOver : kPage;
    const PagedOrder& o = m_paged;
    if (o.valueSql.isEmpty())
        return std::nullopt;
    if (!m_bounds || m_bounds->n != n) {
        auto vb = std::make_shared<ValueBounds>();
        vb->n = n;
        m_bounds = vb;
        const bool kept = m_keptCounts.has_value();
        const qint64 nulls = kept ? m_keptCounts->nulls : pagedNumber(o.nullCountSql, {}, {}, op);
        if (nulls >= n)
            return std::nullopt;
        QVariant first, last;
        bool nullsFirst = false;
        if (kept) {
            first = o.descending ? m_keptCounts->greatest : m_keptCounts->least;
            last = o.descending ? m_keptCounts->least : m_keptCounts->greatest;
            nullsFirst = nulls > 0 && pagedValueAt(o.valueSql, 0, op).isNull();
        } else {
            first = pagedValueAt(o.valueSql, 0, op);
            nullsFirst = nulls > 0 && first.isNull();
        }
        vb->a = nullsFirst ? nulls : 0;
        vb->b = vb->a + (n - nulls);
        if (!kept) {
            if (nullsFirst)
                first = pagedValueAt(o.valueSql, vb->a, op);
            last = pagedValueAt(o.valueFromEndSql, nullsFirst ? 0 : nulls, op);
        }
        if (first.isNull() || last.isNull())
            return std::nullopt;
        const auto scale = scaleOf(first, last);
        if (!scale)
            return std::nullopt;
        vb->scale = *scale;
        vb->first = first;
        vb->lastX = numberOf(last, *scale);
        vb->known.push_back({vb->a, first, numberOf(first, *scale)});
        if (kept) {
            // The rows before a stretch's first value: those of the stretches
            // before it; in a descending order those of the stretches after it
            // and of its own above that value.
            const auto& stretches = m_keptCounts->stretches;
            qint64 before = vb->a;
            for (size_t k = 0; k < stretches.size(); ++k) {
                const Engine::ValueStretch& st = stretches[o.descending ? stretches.size() - 1 - k : k];
                const qint64 pos = o.descending ? before + st.rows - st.rowsAtStart : before;
                if (kindOf(st.start) == scale->kind)
                    vb->stretches.push_back({pos, st.start, numberOf(st.start, *scale)});
                before += st.rows;
            }
        }
        vb->usable = true;
    }
    ValueBounds& vb = *m_bounds;
    const qint64 a = vb.a, b = vb.b;
    if (!vb.usable || begin < a || end > b)
        return std::nullopt;
    using Boundary = ValueBounds::Boundary;
    const auto keep = [&](const Boundary& k) {
        auto at = std::lower_bound(vb.known.begin(), vb.known.end(), k.pos,
                                   [](const Boundary& e, qint64 pos) { return e.pos < pos; });
        if (at != vb.known.end() && at->pos == k.pos)
            return;
        vb.known.insert(at, k);
        if (static_cast<int>(vb.known.size()) > ValueBounds::kKept) { // the farthest from here goes
            const bool front = begin - vb.known[1].pos > vb.known.back().pos - begin;
            vb.known.erase(front ? vb.known.begin() + 1 : vb.known.end() - 1);
        }
    };
    // The stretches' boundaries around the page join the known ones.
    if (!vb.stretches.empty()) {
        const auto next = std::upper_bound(vb.stretches.begin(), vb.stretches.end(), begin,
                                           [](qint64 pos, const Boundary& k) { return pos < k.pos; });
        if (next != vb.stretches.begin() && std::prev(next)->pos > a)
            keep(*std::prev(next));
        if (next != vb.stretches.end() && next->pos < b)
            keep(*next);
    }
    const auto after = std::upper_bound(vb.known.begin(), vb.known.end(), begin,
                                        [](qint64 pos, const Boundary& k) { return pos < k.pos; });
    Boundary lo = *std::prev(after);
    Boundary hi = after != vb.known.end() ? *after : Boundary{b, QVariant(), vb.lastX};
    // The rows stepped over to read the page from either boundary (none when
    // the page spans `hi`: it is read as the rows before it and those from it).
    const auto fromLo = [&] { return begin - lo.pos; };
    const auto fromHi = [&] { return std::max<qint64>(0, hi.pos - end); };
    for (int counts = 0; counts < kMaxCounts && std::min(fromLo(), fromHi()) > stepOver; ++counts) {
        const double span = static_cast<double>((hi.value.isNull() ? b - 1 : hi.pos) - lo.pos);
        if (span <= 0)
            break;
        QVariant v = valueOf(lo.x + (hi.x - lo.x) * static_cast<double>(begin - lo.pos) / span, vb.scale);
        double xv = numberOf(v, vb.scale);
        const auto between = [&] { return std::min(lo.x, hi.x) < xv && xv < std::max(lo.x, hi.x); };
        if (!between() && vb.scale.kind != ValueScale::Text) {
            // The estimate falls on a boundary's own value (the page a few
            // rows past it): the next value after it.
            const double step = vb.scale.kind == ValueScale::Real ? std::abs(hi.x - lo.x) * 1e-9 : 1.0;
            v = valueOf(lo.x + (hi.x > lo.x ? step : -step), vb.scale);
            xv = numberOf(v, vb.scale);
        }
        if (!between())
            break; // no value between the two
        qint64 pos;
        if (!vb.scale.followsOrder()) {
            // The estimate may stand on either side of `lo` in the engine's
            // order: the rows from `lo` to it, less those from it to `lo`
            // (one of the two is none), where `lo` is nearer than an end.
            if (std::min(begin - a, b - end) <= fromLo())
                pos = begin - a <= b - end ? a + pagedNumber(o.countRangeSql, vb.first, v, op)
                                           : b - pagedNumber(o.countFromValueSql, v, {}, op);
            else
                pos = lo.pos + pagedNumber(o.countRangeSql, lo.value, v, op) -
                      pagedNumber(o.countRangeSql, v, lo.value, op);
        } else if (fromLo() <= hi.pos - end)
            pos = lo.pos + pagedNumber(o.countRangeSql, lo.value, v, op);
        else if (hi.value.isNull())
            pos = b - pagedNumber(o.countFromValueSql, v, {}, op);
        else
            pos = hi.pos - pagedNumber(o.countRangeSql, v, hi.value, op);
        const Boundary found{pos, v, xv};
        if (pos > a && pos < b)
            keep(found);
        if (pos <= begin && pos >= lo.pos)
            lo = found;
        else if (pos > begin && pos <= hi.pos)
            hi = found;
        else
            break;
    }
    // From an end of the order when that is as near.
    if (std::min(begin, n - end) <= std::min(fromLo(), hi.value.isNull() ? n - end : fromHi()))
        return std::nullopt;
    ++m_pagesByValue;
    const auto read = [&](const QString& sql, qint64 rows, qint64 offset, const QVariant& value) {
        const ParsedSql pp = parseNamedParams(sql);
        return readPageRows(pp.sql, pagedValues(pp, rows, offset, value), op);
    };
    if (hi.value.isNull() || fromLo() <= fromHi())
        return read(o.pageFromValueSql, end - begin, fromLo(), lo.value);
    if (end <= hi.pos)
        return read(o.pageBeforeValueSql, end - begin, hi.pos - end, hi.value);
    std::vector<Row> rows = read(o.pageBeforeValueSql, hi.pos - begin, 0, hi.value);
    for (Row& r : read(o.pageFromValueSql, end - hi.pos, 0, hi.value))
        rows.push_back(std::move(r));
    return rows;
}

// What was read and counted before a write of this or another connection is
// read again: checked before each page is read and at each jump.
void Query::dropIfChanged() {
    if (const QString stamp = eng().changeStamp(); stamp != m_stamp) {
        m_stamp = stamp;
        m_pages.clear();
        m_runOf.clear();
        m_pagedRows.reset();
        m_keptCounts.reset();
        m_bounds.reset();
        m_lastPage = -2;
        m_run = 1;
        endWalk(true);
    }
}

// Page `p` of the driving rows: found by the values of the order when it
// lies far from both ends, else read from the nearer end of the order, so
// that the engine steps over at most half of the driving table's index.
const std::vector<Dataset::Row>& Query::page(qint64 p) {
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
        if (it->first == p) {
            if (std::next(it) != m_pages.end()) {
                auto kept = std::move(*it);
                m_pages.erase(it);
                m_pages.push_back(std::move(kept));
            }
            return m_pages.back().second;
        }
    dropIfChanged();
    const qint64 n = pagedCount();
    const qint64 last = (n + kPage - 1) / kPage - 1;
    // A walk on from the page read last reads the pages ahead of it in runs,
    // twice as many each time up to kMaxRun, in one statement: each statement
    // costs its planning and an exchange with the engine, so a full walk
    // costs a few dozen statements, not one every kPage rows. A run whose
    // rows are not one a driving row (an examination without its linked
    // rows, or with two) is read a page at a time instead, where the rows of
    // each page are known.
    const int step = p == m_lastPage + 1 ? 1 : p == m_lastPage - 1 ? -1 : 0;
    m_run = step != 0 && step == m_runStep ? std::min(m_run * 2, kMaxRun) : 1;
    m_runStep = step;
    qint64 first = p, final = p;
    if (m_run > 1 && m_runAligned) {
        if (step > 0)
            final = std::min<qint64>(p + m_run - 1, last);
        else
            first = std::max<qint64>(p - m_run + 1, 0);
    }
    m_lastPage = step < 0 ? first : final;
    const auto read = [&](qint64 from, qint64 to) { // pages [from, to]
        const qint64 begin = from * kPage, end = std::min<qint64>((to + 1) * kPage, n);
        std::vector<Row> rows;
        if (begin >= end)
            return rows;
        const QString op = "read the rows of " + name();
        std::optional<std::vector<Row>> found;
        if (std::min(begin, n - end) > kPage)
            found = pageByValue(begin, end, n, op);
        if (found) {
            rows = std::move(*found);
        } else {
            const bool fromEnd = !m_paged.pageFromEndSql.isEmpty() && begin >= n - end;
            const ParsedSql pp = parseNamedParams(fromEnd ? m_paged.pageFromEndSql : m_paged.pageSql);
            rows = readPageRows(pp.sql, pagedValues(pp, end - begin, fromEnd ? n - end : begin), op);
        }
        if (from != to && static_cast<qint64>(rows.size()) != end - begin)
            m_runAligned = false; // not a row a driving row: a page at a time from now on
        return rows;
    };
    // The pages of a run are split by counting kPage rows a page: together
    // they hold the rows of the run's driving rows, each once, and go
    // together, so that no page read on its own stands beside them.
    const auto dropRunOf = [&](qint64 at) {
        const auto run = m_runOf.find(at);
        if (run == m_runOf.end())
            return;
        const int id = run->second;
        std::erase_if(m_pages, [&](const auto& page) {
            const auto r = m_runOf.find(page.first);
            return r != m_runOf.end() && r->second == id;
        });
        std::erase_if(m_runOf, [&](const auto& r) { return r.second == id; });
    };
    const int runId = first != final ? ++m_runs : 0;
    const auto keep = [&](qint64 at, std::vector<Row> rows) {
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].key = at * kPageStride + static_cast<qint64>(i) + 1;
        dropRunOf(at);
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
            if (it->first == at) {
                m_pages.erase(it);
                break;
            }
        m_pages.emplace_back(at, std::move(rows));
        if (runId != 0 && m_runAligned)
            m_runOf[at] = runId;
        while (static_cast<int>(m_pages.size()) > kKeptPages) {
            const qint64 oldest = m_pages.front().first;
            m_pages.pop_front();
            dropRunOf(oldest);
        }
    };
    if (step <= 0)
        m_walkedPages = 0;
    if (auto walked = pagesOfLongWalk(p, step, last, n)) {
        // The pages of the walk, the one asked for kept last (the newest).
        const qint64 walkedFinal = p + static_cast<qint64>(walked->size()) - 1;
        for (qint64 q = walkedFinal; q > p; --q)
            keep(q, std::move((*walked)[static_cast<size_t>(q - p)]));
        keep(p, std::move(walked->front()));
        m_lastPage = walkedFinal;
        return m_pages.back().second;
    }
    std::vector<Row> rows = read(first, final);
    if (step > 0)
        m_walkedPages += final - first + 1;
    if (first == final) {
        keep(p, std::move(rows));
    } else if (!m_runAligned) {
        keep(p, read(p, p));
        m_lastPage = p; // the walk goes on from it, a page at a time
    } else {
        // The pages of the run, the one asked for kept last (the newest).
        const auto pageOf = [&](qint64 q) {
            const auto from = rows.begin() + (q - first) * kPage;
            const auto to = q == final ? rows.end() : from + kPage;
            return std::vector<Row>(std::make_move_iterator(from), std::make_move_iterator(to));
        };
        for (qint64 q = step > 0 ? final : first; q != p; q -= step)
            keep(q, pageOf(q));
        keep(p, pageOf(p));
    }
    return m_pages.back().second;
}

std::optional<Dataset::Row> Query::pagedAt(qint64 p, qint64 i) {
    if (p < 0 || i < 0)
        return std::nullopt;
    const std::vector<Row>& rows = page(p);
    if (i >= static_cast<qint64>(rows.size()))
        return std::nullopt;
    m_page = p;
    m_inPage = i;
    return rows[static_cast<size_t>(i)];
}

bool Query::pageKept(qint64 p) const {
    return std::any_of(m_pages.begin(), m_pages.end(), [&](const auto& kept) { return kept.first == p; });
}

// From page `p` on in the direction of `step` (1 or -1): the first row of
// the first page that has one (the last row when going back). A kept page
// is read without the row count, so that the first rows of a list come
// before its rows are counted.
std::optional<Dataset::Row> Query::pagedFrom(qint64 p, int step) {
    for (; p >= 0 && (pageKept(p) || p <= pages() - 1); p += step) {
        const qint64 size = static_cast<qint64>(page(p).size());
        if (size > 0)
            return pagedAt(p, step > 0 ? 0 : size - 1);
    }
    return std::nullopt;
}

std::optional<Dataset::Row> Query::cursorAtPosition(qint64 index) {
    if (!m_pagedOn)
        return std::nullopt;
    dropIfChanged();
    const qint64 p = index / kPage;
    const qint64 size = static_cast<qint64>(page(p).size());
    if (size == 0)
        return pagedFrom(p, 1);
    return pagedAt(p, std::min(index % kPage, size - 1));
}

std::unique_ptr<RowStream> Query::openRows(const QString& sql, const QVariantList& params) {
    Engine& e = eng();
    if (m_readWhole)
        return std::make_unique<ReadStream>(e.select(sql, params));
    if (m_readToTheEnd)
        if (auto walk = e.selectLongWalk(sql, params))
            return walk;
    return e.selectStream(sql, params);
}

std::unique_ptr<RowStream> Query::stream(const QString& operation) {
    try {
        return openRows(m_runSql, m_runParams);
    } catch (const DbError& err) {
        rethrowUnder(operation, err);
    }
}

void Query::keepRows(std::vector<QVariantList>& rows) {
    for (auto& r : rows) {
        for (int c = 0; c < r.size() && c < static_cast<int>(m_columns.size()); ++c)
            r[c] = convertToFieldType(r[c], m_columns[c].type, name() + "." + m_columns[c].name);
        m_window.push_back(Row{++m_next, std::move(r), {}, -1});
    }
}

void Query::pin(qint64 i) {
    if (m_forwardOnly)
        return;
    const qint64 page = i / kPage;
    std::erase(m_pinned, page);
    m_pinned.push_back(page);
    if (static_cast<int>(m_pinned.size()) <= kPinnedPages)
        return;
    const qint64 gone = m_pinned.front();
    m_pinned.pop_front();
    for (qint64 r = gone * kPage; r < (gone + 1) * kPage; ++r)
        m_pinnedRows.erase(r);
}

void Query::letGo(Row&& row) {
    const qint64 i = row.key - 1;
    if (std::find(m_pinned.begin(), m_pinned.end(), i / kPage) != m_pinned.end())
        m_pinnedRows.insert_or_assign(i, std::move(row));
}

void Query::clearWindow() {
    for (Row& r : m_window)
        letGo(std::move(r));
    m_window.clear();
}

const Dataset::Row* Query::kept(qint64 i) const {
    if (i >= front() && i < m_next)
        return &m_window[static_cast<size_t>(i - front())];
    const auto it = m_pinnedRows.find(i);
    return it == m_pinnedRows.end() ? nullptr : &it->second;
}

void Query::restart() {
    m_stream = stream("read the rows of " + name());
    clearWindow();
    m_next = 0;
}

void Query::skipTo(qint64 i) {
    clearWindow();
    if (!m_stream || i <= m_next)
        return;
    qint64 skipped = 0;
    try {
        skipped = m_stream->skip(i - m_next);
    } catch (const DbError& err) {
        m_stream.reset();
        rethrowUnder("read the rows of " + name(), err);
    }
    const bool ended = skipped < i - m_next;
    m_next += skipped;
    if (ended) {
        m_stream.reset();
        m_total = m_next;
    }
}

// Reads a page on towards row `target`; the rows the window no longer keeps
// go: behind the target in a forward-only query, the oldest ones beyond the
// window's size in a buffered one.
bool Query::readPage(qint64 target) {
    if (!m_stream)
        return false;
    std::vector<QVariantList> rows;
    bool more = false;
    try {
        more = m_stream->fetch(m_readToTheEnd ? kPagesToTheEnd * kPage : kPage, rows);
    } catch (const DbError& err) {
        m_stream.reset();
        rethrowUnder("read the rows of " + name(), err);
    }
    if (!more)
        m_stream.reset();
    const bool any = !rows.empty();
    keepRows(rows);
    if (!more)
        m_total = m_next;
    if (m_forwardOnly) {
        while (!m_window.empty() && m_window.front().key - 1 < std::min(target, m_next - 1))
            m_window.pop_front();
    } else {
        while (m_window.size() > static_cast<size_t>(kWindow)) {
            letGo(std::move(m_window.front()));
            m_window.pop_front();
        }
    }
    return any;
}

bool Query::reach(qint64 i) {
    if (i < 0 || (m_total && i >= *m_total))
        return false;
    if (kept(i))
        return true;
    if (i < front()) {
        // Behind the window: the statement runs again.
        if (m_forwardOnly && i != 0)
            throw DbError("move back in " + name(), ErrBadState,
                          QStringLiteral("the query reads forward only: no row before the current one is kept"));
        restart();
        skipTo(m_forwardOnly ? 0 : std::max<qint64>(0, i - (kWindow - kPage)));
    }
    // Far ahead: the rows between are stepped over.
    if (i - m_next >= kWindow)
        skipTo(i - kPage / 2);
    while (i >= m_next)
        if (!readPage(i))
            return false;
    return kept(i) != nullptr;
}

std::optional<qint64> Query::countedRows(const QString& sql, const QString& operation) {
    try {
        const RowSet rs = eng().select(sql, m_runParams);
        if (!rs.rows.empty())
            return rs.rows[0].value(0).toLongLong();
        return std::nullopt;
    } catch (const DbError& err) {
        // A statement that cannot stand in a subquery is counted by stepping over its rows.
        if (err.code() != ErrSqlSyntax)
            rethrowUnder(operation, err);
        return std::nullopt;
    }
}

namespace {
QString asSubquery(QString sql) {
    sql = sql.trimmed();
    while (sql.endsWith(u';'))
        sql = sql.chopped(1).trimmed();
    return sql;
}
} // namespace

int Query::cursorPositionCount() { return m_pagedOn ? static_cast<int>(pagedCount()) : cursorRecordCount(); }

bool Query::cursorPositionCountKnown() {
    if (!m_pagedOn)
        return cursorCountKnown();
    return m_pagedRows && m_pagedGeneration == eng().writeGeneration();
}

int Query::cursorRecordCount() {
    if (m_total)
        return static_cast<int>(*m_total);
    Engine& e = eng();
    if (m_counted && m_countedGeneration == e.writeGeneration())
        return static_cast<int>(*m_counted);
    const QString op = "count the rows of " + name();
    std::optional<qint64> n = countedRows("SELECT COUNT(*) FROM (" + asSubquery(m_runSql) + ") AS counted", op);
    if (!n) {
        auto s = stream(op);
        try {
            n = s->skip(std::numeric_limits<qint64>::max());
        } catch (const DbError& err) {
            rethrowUnder(op, err);
        }
    }
    m_counted = n;
    m_countedGeneration = e.writeGeneration();
    return static_cast<int>(*n);
}

bool Query::cursorHasMoreThan(int n) {
    if (m_pagedOn && !m_pages.empty() && static_cast<qint64>(m_pages.front().second.size()) > n &&
        m_pages.front().first == 0)
        return true;
    if (m_total)
        return *m_total > n;
    if (m_next > n)
        return true;
    if (m_counted && m_countedGeneration == eng().writeGeneration())
        return *m_counted > n;
    const QString op = "count the rows of " + name();
    const QString limit = QString::number(n + 1);
    if (const auto k = countedRows("SELECT COUNT(*) FROM (SELECT 1 FROM (" + asSubquery(m_runSql) + ") AS probed LIMIT " +
                                       limit + ") AS probe",
                                   op))
        return *k > n;
    auto s = stream(op);
    try {
        return s->skip(n + 1) > n;
    } catch (const DbError& err) {
        rethrowUnder(op, err);
    }
}

bool Query::cursorCountKnown() {
    return m_total || (m_counted && m_countedGeneration == eng().writeGeneration());
}

std::shared_ptr<const Dataset::Columns> Query::cursorOpen() {
    run();
    return std::make_shared<const Columns>(m_columns);
}

void Query::cursorClose() {
    m_stream.reset();
    m_window.clear();
    m_pinned.clear();
    m_pinnedRows.clear();
    m_next = 0;
    m_total.reset();
    m_counted.reset();
    m_pos = -1;
    m_pages.clear();
    m_runOf.clear();
    m_pagedRows.reset();
    m_keptCounts.reset();
    m_bounds.reset();
    endWalk(true);
    m_pagedOn = false;
    m_inPage = -1;
}

std::optional<Dataset::Row> Query::at(qint64 i) {
    if (!reach(i))
        return std::nullopt;
    m_pos = i;
    return *kept(i);
}

std::optional<Dataset::Row> Query::cursorFirst() {
    if (m_pagedOn) {
        dropIfChanged();
        return pagedFrom(0, 1);
    }
    pin(0);
    return at(0);
}

std::optional<Dataset::Row> Query::cursorLast() {
    if (m_pagedOn) {
        dropIfChanged();
        return pagedFrom(pages() - 1, -1);
    }
    qint64 i = std::max(cursorRecordCount() - 1, 0);
    // Fewer rows than counted (some went meanwhile): the stream knows how many.
    if (!reach(i) && m_total)
        i = std::max<qint64>(*m_total - 1, 0);
    if (!reach(i))
        return std::nullopt;
    while (reach(i + 1)) // more rows than counted: on to the end
        ++i;
    return at(i);
}

std::optional<Dataset::Row> Query::cursorNext() {
    if (m_pagedOn) {
        if (auto r = pagedAt(m_page, m_inPage + 1))
            return r;
        return pagedFrom(m_page + 1, 1);
    }
    return at(m_pos + 1);
}

std::optional<Dataset::Row> Query::cursorPrior() {
    if (m_forwardOnly)
        throw DbError("move back in " + name(), ErrBadState,
                      QStringLiteral("the query reads forward only: no row before the current one is kept"));
    if (m_pagedOn) {
        if (m_inPage > 0)
            return pagedAt(m_page, m_inPage - 1);
        return pagedFrom(m_page - 1, -1);
    }
    return at(m_pos - 1);
}

std::optional<Dataset::Row> Query::cursorGoto(qint64 key) {
    if (m_pagedOn)
        return key > 0 ? pagedAt((key - 1) / kPageStride, (key - 1) % kPageStride) : std::nullopt;
    pin(key - 1);
    return at(key - 1);
}
std::optional<Dataset::Row> Query::cursorReread() {
    if (m_pagedOn)
        return pagedAt(m_page, m_inPage);
    return at(m_pos);
}

int Query::columnIndex(const QString& n) const {
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(n, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

namespace {
bool matches(const QVariant& have, const QVariant& want, FieldType t, LocateOptions o) {
    if (want.isNull() || have.isNull())
        return want.isNull() && have.isNull();
    if (t == FieldType::FixedText || t == FieldType::Memo) {
        const QString h = have.toString(), w = want.toString();
        const auto cs = o.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return o.partialKey ? h.startsWith(w, cs) : h.compare(w, cs) == 0;
    }
    return have == want;
}
} // namespace

bool Query::rowMatches(const QVariantList& values, const std::vector<int>& columns, const QVariantList& want,
                       LocateOptions o) const {
    for (size_t k = 0; k < columns.size(); ++k)
        if (!matches(values[columns[k]], want[static_cast<qsizetype>(k)], m_columns[columns[k]].type, o))
            return false;
    return true;
}

std::optional<Dataset::Row> Query::cursorFind(const QStringList& fields, const QVariantList& values, LocateOptions o) {
    std::vector<int> idx;
    QVariantList want;
    for (int i = 0; i < fields.size(); ++i) {
        idx.push_back(columnIndex(fields[i]));
        want << convertToFieldType(values[i], m_columns[idx.back()].type, name() + "." + fields[i]);
    }
    if (m_pagedOn) {
        for (qint64 p = 0, last = pages() - 1; p <= last; ++p) {
            const std::vector<Row>& rows = page(p);
            for (size_t i = 0; i < rows.size(); ++i)
                if (rowMatches(rows[i].values, idx, want, o))
                    return pagedAt(p, static_cast<qint64>(i));
        }
        return std::nullopt;
    }
    for (qint64 r = 0; reach(r); ++r)
        if (rowMatches(kept(r)->values, idx, want, o)) {
            pin(r);
            return at(r);
        }
    return std::nullopt;
}

QVariant Query::cursorLookup(const QStringList& keyFields, const QVariantList& values, const QString& result) {
    const QString op = "look up in " + name();
    const int ri = columnIndex(result);
    if (ri < 0)
        throw DbError(op, ErrFieldNotFound, QStringLiteral("no field %1").arg(result));
    std::vector<int> idx;
    QVariantList want;
    for (int k = 0; k < keyFields.size(); ++k) {
        idx.push_back(columnIndex(keyFields[k]));
        if (idx.back() < 0)
            throw DbError(op, ErrFieldNotFound, QStringLiteral("no field %1").arg(keyFields[k]));
        want << convertToFieldType(values[k], m_columns[idx.back()].type, result);
    }
    // The whole result in the window: looked up there; otherwise in a reading
    // of its own, so that the cursor and its window stay as they are.
    if (front() == 0 && m_total && static_cast<qint64>(m_window.size()) == *m_total) {
        for (const Row& r : m_window)
            if (rowMatches(r.values, idx, want, {}))
                return r.values[ri];
        return {};
    }
    auto s = stream(op);
    for (bool more = true; more;) {
        std::vector<QVariantList> rows;
        try {
            more = s->fetch(kPage, rows);
        } catch (const DbError& err) {
            rethrowUnder(op, err);
        }
        for (auto& r : rows) {
            for (int c = 0; c < r.size() && c < static_cast<int>(m_columns.size()); ++c)
                r[c] = convertToFieldType(r[c], m_columns[c].type, name() + "." + m_columns[c].name);
            if (rowMatches(r, idx, want, {}))
                return r[ri];
        }
    }
    return {};
}

Dataset::Row Query::cursorInsert(const QVariantList&) {
    throw DbError("insert into " + name(), ErrBadState, QStringLiteral("the result of a query cannot be changed"));
}
Dataset::Row Query::cursorUpdate(qint64, const QVariantList&, const std::vector<bool>&) {
    throw DbError("post " + name(), ErrBadState, QStringLiteral("the result of a query cannot be changed"));
}
std::optional<Dataset::Row> Query::cursorDelete(qint64) {
    throw DbError("delete from " + name(), ErrBadState, QStringLiteral("the result of a query cannot be changed"));
}

void Query::cursorFilterChanged() {
    if (active())
        run();
}

} // namespace platform::db
