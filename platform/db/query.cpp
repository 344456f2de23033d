#include "query.h"
#include "connection.h"
#include "dberror.h"
#include "filter.h"
#include "sqltext.h"
#include "values.h"

namespace platform::db {

namespace {
// The field type of a result column: its declared type, else the kind of its
// first value that is not null among the rows read first.
FieldType inferType(const std::optional<FieldType>& declared, const std::vector<QVariantList>& rows, int col) {
    if (declared)
        return *declared;
    for (const auto& r : rows) {
        const QVariant& v = r[col];
        if (v.isNull())
            continue;
        switch (v.metaType().id()) {
        case QMetaType::LongLong:
        case QMetaType::Int: return FieldType::Integer;
        case QMetaType::Double: return FieldType::Double;
        case QMetaType::QByteArray: return FieldType::Binary;
        default: return FieldType::Memo;
        }
    }
    return FieldType::Memo;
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
            throw DbError(op, err.code(), err.message());
        }
    }
    return changed;
}

void Query::execScript() {
    try {
        eng().executeScript(m_sql);
    } catch (const DbError& err) {
        throw DbError("run " + name(), err.code(), err.message());
    }
}

void Query::run() {
    const QString op = "open " + name();
    const ParsedSql p = parseNamedParams(m_sql);
    const QString sql = p.sql;
    QVariantList params = boundValues(p.paramNames, op);
    Engine& e = eng();
    m_stream.reset();
    m_rows.clear();
    m_pos = -1;
    std::unique_ptr<RowStream> stream;
    std::vector<std::optional<FieldType>> declared;
    std::vector<QVariantList> first;
    bool more = false;
    try {
        stream = e.selectStream(sql, params);
        declared = stream->columnTypes();
        if (filtered() && !filter().trimmed().isEmpty()) {
            const QStringList cols = stream->columns();
            const FilterSql fs = translateFilter(filter(), [&](const QString& f) -> std::optional<QString> {
                for (const auto& c : cols)
                    if (c.compare(f, Qt::CaseInsensitive) == 0)
                        return e.quoteIdentifier(c);
                return std::nullopt;
            });
            if (!fs.where.isEmpty())
                stream = e.selectStream("SELECT * FROM (" + sql + ") AS filtered WHERE " + fs.where, params << fs.params);
        }
        more = stream->fetch(kPage, first);
    } catch (const DbError& err) {
        throw DbError(op, err.code(), err.message());
    }
    m_columns.clear();
    const QStringList names = stream->columns();
    for (int c = 0; c < names.size(); ++c)
        m_columns.push_back({names[c], inferType(c < static_cast<int>(declared.size()) ? declared[c] : std::nullopt,
                                                 first, c),
                             0});
    if (more)
        m_stream = std::move(stream);
    keepRows(first);
    m_pos = m_rows.empty() ? -1 : 0;
}

void Query::keepRows(std::vector<QVariantList>& rows) {
    for (auto& r : rows) {
        for (int c = 0; c < r.size() && c < static_cast<int>(m_columns.size()); ++c)
            r[c] = convertToFieldType(r[c], m_columns[c].type, name() + "." + m_columns[c].name);
        const qint64 key = static_cast<qint64>(m_rows.size()) + 1;
        m_rows.push_back(Row{key, std::move(r)});
    }
}

bool Query::readMore() {
    if (!m_stream)
        return false;
    std::vector<QVariantList> rows;
    bool more = false;
    try {
        more = m_stream->fetch(kPage, rows);
    } catch (const DbError& err) {
        m_stream.reset();
        throw DbError("read the rows of " + name(), err.code(), err.message());
    }
    if (!more)
        m_stream.reset();
    keepRows(rows);
    return !rows.empty();
}

bool Query::hasRow(int i) {
    while (i >= static_cast<int>(m_rows.size()) && readMore()) {
    }
    return i >= 0 && i < static_cast<int>(m_rows.size());
}

int Query::cursorRecordCount() {
    while (readMore()) {
    }
    return static_cast<int>(m_rows.size());
}

std::vector<Dataset::ColumnInfo> Query::cursorOpen() {
    run();
    return m_columns;
}

void Query::cursorClose() {
    m_stream.reset();
    m_rows.clear();
    m_pos = -1;
}

std::optional<Dataset::Row> Query::at(int i) {
    if (!hasRow(i))
        return std::nullopt;
    m_pos = i;
    return m_rows[i];
}

std::optional<Dataset::Row> Query::cursorFirst() { return at(0); }
std::optional<Dataset::Row> Query::cursorLast() { return at(cursorRecordCount() - 1); }
std::optional<Dataset::Row> Query::cursorNext() { return at(m_pos + 1); }
std::optional<Dataset::Row> Query::cursorPrior() { return at(m_pos - 1); }
std::optional<Dataset::Row> Query::cursorGoto(qint64 key) { return at(static_cast<int>(key) - 1); }
std::optional<Dataset::Row> Query::cursorReread() { return at(m_pos); }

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

std::optional<Dataset::Row> Query::cursorFind(const QStringList& fields, const QVariantList& values, LocateOptions o) {
    std::vector<int> idx;
    QVariantList want;
    for (int i = 0; i < fields.size(); ++i) {
        idx.push_back(columnIndex(fields[i]));
        want << convertToFieldType(values[i], m_columns[idx.back()].type, name() + "." + fields[i]);
    }
    for (int r = 0; hasRow(r); ++r) {
        bool ok = true;
        for (size_t k = 0; k < idx.size() && ok; ++k)
            ok = matches(m_rows[r].values[idx[k]], want[static_cast<qsizetype>(k)], m_columns[idx[k]].type, o);
        if (ok)
            return at(r);
    }
    return std::nullopt;
}

QVariant Query::cursorLookup(const QStringList& keyFields, const QVariantList& values, const QString& result) {
    const int ri = columnIndex(result);
    if (ri < 0)
        throw DbError("look up in " + name(), ErrFieldNotFound, QStringLiteral("no field %1").arg(result));
    std::vector<int> idx;
    for (const auto& k : keyFields) {
        idx.push_back(columnIndex(k));
        if (idx.back() < 0)
            throw DbError("look up in " + name(), ErrFieldNotFound, QStringLiteral("no field %1").arg(k));
    }
    for (int i = 0; hasRow(i); ++i) {
        const Row& r = m_rows[static_cast<size_t>(i)];
        bool ok = true;
        for (size_t k = 0; k < idx.size() && ok; ++k)
            ok = matches(r.values[idx[k]],
                         convertToFieldType(values[static_cast<qsizetype>(k)], m_columns[idx[k]].type, result),
                         m_columns[idx[k]].type, {});
        if (ok)
            return r.values[ri];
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
