#include "pgengine.h"
#include "connectionlost.h"
#include "dberror.h"
#include "pgfunctions.h"
#include "rowlocks.h"
#include "sqltext.h"
#include "values.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QDateTime>
#include <QDebug>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace platform::db {

namespace {

// Server type oids (fixed in the server's catalog).
constexpr Oid kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25,
              kOidOid = 26, kFloat4Oid = 700, kFloat8Oid = 701, kBpcharOid = 1042, kVarcharOid = 1043,
              kDateOid = 1082, kTimestampOid = 1114, kTimestamptzOid = 1184, kNumericOid = 1700;

// The first key of the engine's two-key advisory locks: one class for table
// locks, one for the setting up of a database.
constexpr qint32 kTableLockClass = 0x4F534442;
constexpr qint32 kSetupLockClass = 0x4F534443;

// Identifiers longer than this are cut by the server.
constexpr int kMaxNameBytes = 63;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

int mapSqlState(const QByteArray& state) {
    if (state == "23505")
        return ErrDuplicateKey;
    if (state == "42P01")
        return ErrTableNotFound;
    if (state == "22001")
        return ErrValueTooLong;
    if (state == "55P03" || state == "40P01" || state == "40001")
        return ErrLockFailed;
    if (state == "XX001" || state == "XX002")
        return ErrIndexCorrupt;
    if (state == "42501" || state == "42P07" || state == "42710" || state == "42P06")
        return ErrEngine; // no permission, or the object exists already
    const QByteArray cls = state.left(2);
    if (cls == "42")
        return ErrSqlSyntax;
    if (cls == "22")
        return ErrConversion;
    if (cls == "28")
        return ErrWrongPassword;
    if (cls == "08" || cls == "53" || cls == "58" || cls == "57")
        return ErrIo;
    return ErrEngine;
}

void forwardNotice(void*, const char* message) {
    qWarning("database server: %s", message);
}

quint32 fnv1a(const QByteArray& bytes) {
    quint32 h = 2166136261u;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

QByteArray doubleText(double d) {
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    return QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
}

// Parameters in the text form the server reads; binary values as bytes.
struct Bound {
    std::vector<QByteArray> data;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

Bound bindValues(const QVariantList& params) {
    Bound b;
    b.data.reserve(params.size());
    std::vector<bool> nulls;
    for (const QVariant& p : params) {
        const QVariant v = toStorage(p);
        int format = 0;
        nulls.push_back(v.isNull());
        if (v.isNull()) {
            b.data.emplace_back();
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::LongLong: b.data.push_back(QByteArray::number(v.toLongLong())); break;
            case QMetaType::UInt:
            case QMetaType::UShort:
            case QMetaType::ULongLong: b.data.push_back(QByteArray::number(v.toULongLong())); break;
            case QMetaType::Double:
            case QMetaType::Float: b.data.push_back(doubleText(v.toDouble())); break;
            case QMetaType::QByteArray:
                b.data.push_back(v.toByteArray());
                format = 1;
                break;
            default: b.data.push_back(v.toString().toUtf8());
            }
        }
        b.formats.push_back(format);
    }
    for (std::size_t i = 0; i < b.data.size(); ++i) {
        b.values.push_back(nulls[i] ? nullptr : b.data[i].constData());
        b.lengths.push_back(static_cast<int>(b.data[i].size()));
    }
    return b;
}

// A timestamp as the server writes it with DateStyle ISO: "yyyy-MM-dd
// HH:mm:ss[.ffffff][+zz]".
QDateTime parseTimestamp(QStringView s) {
    const QDate d = QDate::fromString(s.left(10), u"yyyy-MM-dd");
    if (!d.isValid())
        return {};
    if (s.size() < 19)
        return QDateTime(d, QTime(0, 0));
    const QStringView t = s.mid(11);
    int ms = 0;
    if (t.size() > 8 && t[8] == u'.') {
        QString digits;
        for (qsizetype i = 9; i < t.size() && t[i].isDigit(); ++i)
            digits += t[i];
        ms = (digits + QStringLiteral("00")).left(3).toInt();
    }
    const QTime time(t.mid(0, 2).toInt(), t.mid(3, 2).toInt(), t.mid(6, 2).toInt(), ms);
    return time.isValid() ? QDateTime(d, time) : QDateTime();
}

QByteArray byteaValue(const char* p, int len) {
    if (len >= 2 && p[0] == '\\' && p[1] == 'x')
        return QByteArray::fromHex(QByteArray(p + 2, len - 2));
    return QByteArray(p, len);
}

bool isTextOid(Oid oid) { return oid == kTextOid || oid == kVarcharOid || oid == kBpcharOid; }

// A column in the engine's natural form, as the local engine gives it: integers
// as qlonglong, reals as double, dates and date-times as their stored text.
QVariant naturalValue(const char* p, int len, Oid oid) {
    const QString text = QString::fromUtf8(p, len);
    switch (oid) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid: return QVariant(text.toLongLong());
    case kBoolOid: return QVariant(static_cast<qlonglong>(p[0] == 't' ? 1 : 0));
    case kFloat4Oid:
    case kFloat8Oid: {
        // The server writes the non-finite values as words.
        const std::optional<double> d = doubleFromText(text);
        return d ? QVariant(*d) : QVariant();
    }
    case kNumericOid: {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (ok)
            return QVariant(n);
        const std::optional<double> d = doubleFromText(text);
        return d ? QVariant(*d) : QVariant();
    }
    case kDateOid: return text;
    case kTimestampOid:
    case kTimestamptzOid: {
        const QDateTime dt = parseTimestamp(text);
        return dt.isValid() ? QVariant(dateTimeToStorage(dt)) : QVariant(text);
    }
    case kByteaOid: return byteaValue(p, len);
    default: return text;
    }
}

// A column converted to the QVariant form of a field type.
QVariant typedValue(const char* p, int len, Oid oid, FieldType type) {
    const QString text = QString::fromUtf8(p, len);
    switch (type) {
    case FieldType::FixedText: return rightTrimmed(text);
    case FieldType::Memo: return text;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (oid == kBoolOid)
            return p[0] == 't' ? 1 : 0;
        if (isTextOid(oid))
            return convertToFieldType(text, type, QStringLiteral("column"));
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (!ok)
            return static_cast<int>(text.toDouble());
        if (n >= INT32_MIN && n <= INT32_MAX)
            return static_cast<int>(n);
        return n;
    }
    case FieldType::Double: {
        const std::optional<double> d = doubleFromText(text);
        return d ? QVariant(*d) : QVariant();
    }
    case FieldType::Boolean:
        if (oid == kBoolOid)
            return p[0] == 't';
        return text.toLongLong() != 0;
    case FieldType::Date: {
        const QDate d = dateFromStorage(text);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::DateTime: {
        const QDateTime dt = oid == kDateOid ? QDateTime(dateFromStorage(text), QTime(0, 0)) : parseTimestamp(text);
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case FieldType::Binary: return oid == kByteaOid ? byteaValue(p, len) : QByteArray(p, len);
    }
    return {};
}

// The declared type of an expression column, from its server type.
std::optional<FieldType> typeOfOid(Oid oid, int fmod) {
    switch (oid) {
    case kInt2Oid: return FieldType::SmallInt;
    case kInt4Oid: return FieldType::Integer;
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid: return FieldType::Double;
    case kBoolOid: return FieldType::Boolean;
    case kVarcharOid:
    case kBpcharOid: return fmod > 4 ? FieldType::FixedText : FieldType::Memo;
    case kTextOid: return FieldType::Memo;
    case kDateOid: return FieldType::Date;
    case kTimestampOid:
    case kTimestamptzOid: return FieldType::DateTime;
    case kByteaOid: return FieldType::Binary;
    default: return std::nullopt; // bigint among them: its values tell
    }
}

// A column type of a table, from its catalog entry.
PgEngine::ColumnInfo columnFromCatalog(const QString& name, const QString& typeName, bool isDomain, int typmod,
                                       bool identity) {
    PgEngine::ColumnInfo c;
    c.name = name;
    if (isDomain && typeName == QLatin1String("logical")) {
        c.type = FieldType::Boolean;
    } else if (typeName == QLatin1String("varchar") || typeName == QLatin1String("bpchar")) {
        c.type = typmod > 4 ? FieldType::FixedText : FieldType::Memo;
        c.size = typmod > 4 ? typmod - 4 : 0;
    } else if (typeName == QLatin1String("int2")) {
        c.type = FieldType::SmallInt;
    } else if (typeName == QLatin1String("int4")) {
        c.type = identity ? FieldType::AutoInc : FieldType::Integer;
    } else if (typeName == QLatin1String("int8")) {
        c.type = FieldType::Integer;
    } else if (typeName == QLatin1String("float4") || typeName == QLatin1String("float8") ||
               typeName == QLatin1String("numeric")) {
        c.type = FieldType::Double;
    } else if (typeName == QLatin1String("bool")) {
        c.type = FieldType::Boolean;
    } else if (typeName == QLatin1String("date")) {
        c.type = FieldType::Date;
    } else if (typeName == QLatin1String("timestamp") || typeName == QLatin1String("timestamptz")) {
        c.type = FieldType::DateTime;
    } else if (typeName == QLatin1String("bytea")) {
        c.type = FieldType::Binary;
    } else {
        c.type = FieldType::Memo;
    }
    return c;
}

// The name as defined when `comment` holds it, else the server's name.
QString definedName(const QString& serverName, const QString& comment) {
    return !comment.isEmpty() && serverIdentifier(comment) == serverName ? comment : serverName;
}

QString value(PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col))
        return {};
    return QString::fromUtf8(PQgetvalue(r, row, col), PQgetlength(r, row, col));
}

// The column of an index key the server shows as upper(name), upper((name)::text)
// or schema.upper(...); empty for any other expression.
QString upperKeyField(const QString& keyText, const QHash<int, PgEngine::ColumnInfo>& cols) {
    static const QRegularExpression re(
        QStringLiteral("^(?:\\w+\\.)?upper\\(\\(?(\"(?:[^\"]|\"\")*\"|[^()\":]+)\\)?(?:::[a-z ]+)?\\)$"));
    const auto m = re.match(keyText.trimmed());
    if (!m.hasMatch())
        return {};
    QString name = m.captured(1);
    if (name.startsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    for (const auto& c : cols)
        if (serverIdentifier(c.name) == name)
            return c.name;
    return {};
}

void checkName(const QString& folded, const QString& operation) {
    if (folded.toUtf8().size() > kMaxNameBytes)
        throw DbError(operation, ErrSqlSyntax,
                      QStringLiteral("the name %1 is longer than the server allows (%2 bytes)").arg(folded).arg(kMaxNameBytes));
}

bool isDdl(const QString& sql) {
    static const QRegularExpression ddl(QStringLiteral("^\\s*(CREATE|ALTER|DROP)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    return ddl.match(sql).hasMatch();
}

QString withoutTrailingSemicolons(QString sql) {
    while (!sql.isEmpty() && (sql.back().isSpace() || sql.back() == u';'))
        sql.chop(1);
    return sql;
}

// What a statement (in the server's dialect) is, for the reads that can be
// answered without an exchange with the server.
bool isSingleTableRead(const QString& sql) {
    static const QRegularExpression select(QStringLiteral("\\bSELECT\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression from(QStringLiteral("\\bFROM\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression other(
        QStringLiteral("\\b(?:JOIN|UNION|INTERSECT|EXCEPT|FOR\\s+(?:UPDATE|SHARE|NO\\s+KEY|KEY)|INTO|WITH|now|random|"
                       "nextval|setval|currval|lastval|clock_timestamp|statement_timestamp|transaction_timestamp|"
                       "timeofday|current_date|current_time|current_timestamp|current_user|session_user|localtime|"
                       "localtimestamp|gen_random_uuid|pg_\\w+)\\b|[;']"),
        QRegularExpression::CaseInsensitiveOption);
    int selects = 0, froms = 0;
    for (auto it = select.globalMatch(sql); it.hasNext(); it.next())
        ++selects;
    for (auto it = from.globalMatch(sql); it.hasNext(); it.next())
        ++froms;
    return selects == 1 && froms == 1 && !other.match(sql).hasMatch();
}

// The table `re` captures in `sql`, a read of one table only; else empty.
// A name the statement does not quote (the second capture, when `re` has
// one) is folded as the server folds it.
QString tableOfSingleTableRead(const QString& sql, const QRegularExpression& re) {
    if (!isSingleTableRead(sql))
        return {};
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return {};
    return m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2).toLower();
}

// The table of a plain read of one table ("SELECT ... FROM "t" [WHERE ...]
// [ORDER BY ...] [LIMIT n]", the name quoted or not), folded; else empty.
QString plainReadTable(const QString& sql) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*SELECT\\s.+\\sFROM\\s+(?:\"([^\"]+)\"|([A-Za-z_][A-Za-z0-9_]*))"
                       "(?:\\s+(?:WHERE|ORDER\\s+BY|LIMIT)\\s.*)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return tableOfSingleTableRead(sql, re);
}

// The table of the read of one row by its row key ("SELECT ... FROM "t"
// WHERE _rowkey = $1"), folded; else empty.
QString byKeyReadTable(const QString& sql) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*SELECT\\s.+\\sFROM\\s+\"([^\"]+)\"\\s+WHERE\\s+_rowkey\\s*=\\s*\\$1\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return tableOfSingleTableRead(sql, re);
}

// The table of an update of one row by its row key, given as the last of
// `parameters` ("UPDATE "t" SET ... WHERE _rowkey = $n"), folded; else empty.
QString byKeyUpdateTable(const QString& sql, int parameters) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*UPDATE\\s+\"([^\"]+)\"\\s+SET\\s.+\\sWHERE\\s+_rowkey\\s*=\\s*\\$(\\d+)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression returning(QStringLiteral("\\bRETURNING\\b|;"), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    if (!m.hasMatch() || m.captured(2).toInt() != parameters || returning.match(sql).hasMatch())
        return {};
    return m.captured(1);
}

// The insert of one row as the server takes it without its RETURNING clause,
// when it ends in VALUES ($1, ..., $n) with every parameter once in order;
// else empty.
QString oneRowValuesInsertText(QString sql, int parameters) {
    sql = withoutTrailingSemicolons(sql);
    const QString returning = QStringLiteral(" RETURNING ") + QLatin1String(kPgRowKey);
    if (sql.endsWith(returning))
        sql.chop(returning.size());
    QString values = QStringLiteral(" VALUES (");
    for (int c = 1; c <= parameters; ++c)
        values += (c > 1 ? QStringLiteral(", $") : QStringLiteral("$")) + QString::number(c);
    values += u')';
    return sql.endsWith(values) ? sql : QString();
}

// The advisory-lock key of a row: the table's hash above, the row key below
// (a single 64-bit key, a lock space apart from the tables' two-key locks).
qint64 rowLockKey(const QString& table, qint64 key) {
    return static_cast<qint64>((static_cast<quint64>(fnv1a(table.toUtf8())) << 32) |
                               (static_cast<quint64>(key) & 0xffffffffULL));
}

// The change counts of the kept tables (see PgEngine::keepReadsOf).
const char* const kKeptTablesCheck = "SELECT c.relname, g.oid, coalesce(x.changes, 0) FROM pg_trigger g "
                                     "JOIN pg_class c ON c.oid = g.tgrelid "
                                     "LEFT JOIN layer_table_changes x ON x.tablename = c.relname "
                                     "WHERE g.tgname = 'layer_changes' AND c.relkind = 'r' "
                                     "AND c.relnamespace = current_schema()::regnamespace";

bool isRowKeyValue(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

bool sameValues(const QVariantList& a, const QVariantList& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].metaType() != b[i].metaType() || a[i].isNull() != b[i].isNull() || a[i] != b[i])
            return false;
    return true;
}

} // namespace

// ---- locks ----------------------------------------------------------------

class PgEngine::Lock final : public TableLock {
public:
    Lock(std::weak_ptr<PgEngine*> engine, qint32 key, bool exclusive)
        : m_engine(std::move(engine)), m_key(key), m_exclusive(exclusive) {}
    ~Lock() override {
        if (auto e = m_engine.lock())
            (*e)->releaseLock(m_key, m_exclusive);
    }

private:
    std::weak_ptr<PgEngine*> m_engine;
    qint32 m_key;
    bool m_exclusive;
};

// One operation of the engine's interface: the outermost one makes a lost
// connection again before it starts (see reconnectIfLost).
class PgEngine::Step {
public:
    Step(PgEngine& engine, const QString& operation) : m_engine(engine) {
        if (m_engine.m_depth == 0)
            m_engine.reconnectIfLost(operation);
        ++m_engine.m_depth;
    }
    ~Step() { --m_engine.m_depth; }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    PgEngine& m_engine;
};

// ---- running statements -------------------------------------------------------

// Runs `work` so that a failure leaves an open transaction usable: inside a
// transaction under a savepoint. With `ownTransaction`, work outside a
// transaction runs in one of its own, so that it is all or nothing.
template <typename Work>
auto PgEngine::guarded(const QString& operation, Work work) {
    requireOpen(operation);
    sendPendingWrites(operation);
    const bool inBlock = transactionStatus() == PQTRANS_INTRANS;
    if (!inBlock)
        return work();
    if (m_readTransaction && !m_inTransaction) {
        // Only reads run in the cursors' transaction: a failed one ends it.
        try {
            return work();
        } catch (...) {
            abandonReadTransaction();
            throw;
        }
    }
    Result sp(exec("SAVEPOINT layer_statement"));
    if (PQresultStatus(sp.get()) != PGRES_COMMAND_OK)
        fail(sp.release(), operation);
    try {
        auto r = work();
        Result rel(exec("RELEASE SAVEPOINT layer_statement"));
        if (PQresultStatus(rel.get()) != PGRES_COMMAND_OK)
            fail(rel.release(), operation);
        return r;
    } catch (...) {
        PQclear(exec("ROLLBACK TO SAVEPOINT layer_statement; RELEASE SAVEPOINT layer_statement"));
        throw;
    }
}

bool PgEngine::needsSavepoint() {
    requireOpen(QStringLiteral("run a statement"));
    return transactionStatus() == PQTRANS_INTRANS && !(m_readTransaction && !m_inTransaction);
}

// The savepoint, the statement and the savepoint's release go in one
// exchange; a failure skips the rest of them, and the transaction is brought
// back to the savepoint in a second one.
PGresult* PgEngine::underSavepoint(const Send& statement, const QString& operation) {
    return underSavepoint(std::vector<Send>{statement}, operation).front();
}

std::vector<PGresult*> PgEngine::underSavepoint(const std::vector<Send>& statements, const QString& operation) {
    const auto plain = [this](const char* sql) {
        return [this, sql] { return PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); };
    };
    std::vector<Send> sends{plain("SAVEPOINT layer_statement")};
    sends.insert(sends.end(), statements.begin(), statements.end());
    sends.push_back(plain("RELEASE SAVEPOINT layer_statement"));
    std::vector<bool> syncAfter(sends.size(), false);
    syncAfter.back() = true;
    std::vector<Result> results;
    for (PGresult* r : pipelined(sends, operation, syncAfter))
        results.emplace_back(r);
    for (size_t i = 0; i < results.size(); ++i) {
        const auto status = PQresultStatus(results[i].get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            continue;
        if (i > 0 && PQstatus(m_conn) == CONNECTION_OK)
            PQclear(exec("ROLLBACK TO SAVEPOINT layer_statement; RELEASE SAVEPOINT layer_statement"));
        fail(results[i].release(), operation);
    }
    std::vector<PGresult*> answers;
    for (size_t i = 1; i + 1 < results.size(); ++i)
        answers.push_back(results[i].release());
    return answers;
}

template <typename Work>
void PgEngine::atomically(const QString& operation, Work work) {
    requireOpen(operation);
    endReadTransaction();
    if (transactionStatus() == PQTRANS_INTRANS) {
        guarded(operation, [&] {
            work();
            return 0;
        });
        return;
    }
    control("BEGIN", operation);
    try {
        work();
    } catch (...) {
        PQclear(exec("ROLLBACK"));
        throw;
    }
    control("COMMIT", operation);
}

// A statement that starts or ends a transaction: never under a savepoint.
void PgEngine::control(const char* sql, const QString& operation) {
    requireOpen(operation);
    PGresult* r = exec(sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail(r, operation);
    PQclear(r);
}

// ---- connection -------------------------------------------------------------

PgEngine::PgEngine() = default;

PgEngine::~PgEngine() { close(); }

void PgEngine::open(const ServerSettings& s) {
    close();
    const QByteArray host = s.host.toUtf8(), port = QByteArray::number(s.port), db = s.database.toUtf8(),
                     user = s.user.toUtf8(), password = s.password.toUtf8(),
                     timeout = QByteArray::number(std::max(1, s.connectTimeoutSeconds));
    std::vector<const char*> keys{"host", "port", "dbname", "user", "connect_timeout", "client_encoding"};
    std::vector<const char*> values{host.constData(), port.constData(), db.constData(), user.constData(),
                                    timeout.constData(), "UTF8"};
    if (!s.password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    connectWith(PQconnectdbParams(keys.data(), values.data(), 0), s.describe());
}

void PgEngine::open(const QString& location) {
    close();
    PGconn* c = PQconnectdb(location.toUtf8().constData());
    QString where = QStringLiteral("(connection string)");
    if (c && PQhost(c))
        where = QStringLiteral("%1:%2/%3")
                    .arg(QString::fromUtf8(PQhost(c)), QString::fromUtf8(PQport(c)), QString::fromUtf8(PQdb(c)));
    connectWith(c, where);
}

void PgEngine::connectWith(PGconn* c, const QString& where) {
    const QString op = "connect to the database server " + where;
    if (!c)
        throw DbError(op, ErrIo, QStringLiteral("the connection could not be set up (out of memory)"));
    if (PQstatus(c) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        const bool login = PQconnectionUsedPassword(c) && msg.contains(QLatin1String("password authentication failed"));
        const bool noPassword = PQconnectionNeedsPassword(c);
        const bool reached = msg.contains(QLatin1String("FATAL"));
        PQfinish(c);
        if (login || noPassword)
            throw DbError(op, ErrWrongPassword, "the server refused the login: " + msg);
        throw DbError(op, ErrIo, (reached ? "the server refused the connection: " : "the server cannot be reached: ") + msg);
    }
    PQsetNoticeProcessor(c, forwardNotice, nullptr);
    if (PQsetClientEncoding(c, "UTF8") != 0) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        throw DbError(op, ErrIo, "the server does not take UTF-8: " + msg);
    }
    m_conn = c;
    m_serverName = where;
    try {
        setUpSession();
        installFunctions();
    } catch (...) {
        close();
        throw;
    }
    m_self = std::make_shared<PgEngine*>(this);
}

void PgEngine::setUpSession() {
    const QString op = "set up the session on " + m_serverName;
    // The layer's functions stand before the server's own (pg_catalog) in the path.
    // No JIT compilation: the server decides it by the cost of the whole
    // result, and a cursor of a large list (a million rows, of which a page
    // is read) paid some hundred milliseconds of compiling at every opening.
    PQclear(runText(QStringLiteral(
                "SET client_min_messages TO warning; SET datestyle TO 'ISO, YMD'; SET timezone TO 'UTC'; SET jit TO off; "
                "SET extra_float_digits TO 1; SET standard_conforming_strings TO on; SET bytea_output TO hex; "
                "SELECT set_config('search_path', CASE WHEN current_setting('search_path') = '' THEN 'pg_catalog' "
                "ELSE current_setting('search_path') || ', pg_catalog' END, false)"),
            op));
}

void PgEngine::installFunctions() {
    const QString op = "install the SQL functions in " + m_serverName;
    const QString marker = QString::fromLatin1(kPgFunctionsVersion);
    const auto installed = [&] {
        Result r(runText(QStringLiteral("SELECT obj_description(to_regprocedure('parse_stored_datetime(text)'), "
                                        "'pg_proc')"),
                         op));
        return value(r.get(), 0, 0) == marker;
    };
    if (!installed()) {
        // One workstation at a time; a second one finds them installed.
        atomically(op, [&] {
            PQclear(runText(QStringLiteral("SELECT pg_advisory_xact_lock(%1, 0)").arg(kSetupLockClass), op));
            if (!installed())
                PQclear(runText(pgFunctionsScript(), op));
        });
    }
    Result r(runText(QStringLiteral("SELECT to_regcollation('nocase')::oid"), op));
    m_nocaseOid = value(r.get(), 0, 0).toUInt();
    if (m_nocaseOid == 0)
        throw DbError(op, ErrEngine, QStringLiteral("the collation nocase is missing"));
}

void PgEngine::close() {
    if (!m_conn)
        return;
    suspendStreams();
    m_readTransaction = false;
    m_self.reset(); // session locks end with the connection
    PQfinish(m_conn);
    m_conn = nullptr;
    m_unsettled = false;
    transactionClosed();
    m_refused.clear();
    forgetSessionStatements();
    m_byKeySql.clear();
    m_prefetched.reset();
    m_locks.clear();
    m_pendingUnlocks.clear();
    if (m_rowLocks)
        m_rowLocks->forget();
    m_rowLocks.reset();
    m_pendingRowUnlocks.clear();
    m_inTransaction = false;
    invalidateDefs();
}

void PgEngine::requireOpen(const QString& operation) const {
    if (!m_conn)
        throw DbError(operation, ErrBadState, QStringLiteral("the database is not open"));
}

void PgEngine::reconnectIfLost(const QString& operation) {
    if (!m_conn || m_inTransaction)
        return;
    if (PQstatus(m_conn) == CONNECTION_OK && !sessionEndedByServer())
        return;
    reconnect(operation);
}

bool PgEngine::sessionEndedByServer() {
    // A server that ended the idle session (stopped, restarted, or the
    // session terminated) has said so on the socket: what is there is read
    // without waiting, and an end of the stream marks the connection lost.
    // Without this the first statement after a restart would be sent into
    // the dead session and fail, though nothing of the operation had begun.
    // Rows of a stream still on their way are only taken into the buffer,
    // where the stream finds them.
    for (int reads = 0; reads < 8; ++reads) {
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        if (p.fd < 0)
            return true;
        if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            return false;
        if (PQconsumeInput(m_conn) == 0 || PQstatus(m_conn) != CONNECTION_OK)
            return true;
        PQisBusy(m_conn); // what came while idle (the server's farewell) is taken as a notice
    }
    return false;
}

void PgEngine::reconnect(const QString& operation) {
    // What lived in the lost session went with it.
    suspendStreams();
    m_readTransaction = false;
    m_unsettled = false;
    forgetSessionStatements();
    m_byKeySql.clear();
    m_prefetched.reset();
    forgetHeldAnswers();
    forgetKnownRows();
    m_pendingUnlocks.clear();
    m_pendingRowUnlocks.clear();
    invalidateDefs();
    ++m_generation; // other workstations may have written meanwhile

    // The settings of the lost connection, with a bounded wait.
    constexpr int kReconnectTimeoutSeconds = 5;
    std::vector<QByteArray> keys, values;
    bool timeout = false;
    if (PQconninfoOption* options = PQconninfo(m_conn)) {
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            if (!o->val || !*o->val)
                continue;
            keys.emplace_back(o->keyword);
            values.emplace_back(o->val);
            timeout = timeout || keys.back() == "connect_timeout";
        }
        PQconninfoFree(options);
    }
    if (!timeout) {
        keys.emplace_back("connect_timeout");
        values.emplace_back(QByteArray::number(kReconnectTimeoutSeconds));
    }
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* fresh = PQconnectdbParams(k.data(), v.data(), 0);
    if (!fresh || PQstatus(fresh) != CONNECTION_OK || PQsetClientEncoding(fresh, "UTF8") != 0) {
        const QString msg = fresh ? QString::fromUtf8(PQerrorMessage(fresh)).trimmed() : QStringLiteral("out of memory");
        PQfinish(fresh);
        throw ConnectionLostError(operation, QStringLiteral("the connection to the database server %1 was lost and "
                                                            "it cannot be reached again (%2)")
                                                 .arg(m_serverName, msg));
    }
    PQsetNoticeProcessor(fresh, forwardNotice, nullptr);
    // The lost connection stays until the new one is set up, so that a
    // failure here is met again (and tried again) by the next operation.
    PGconn* lost = std::exchange(m_conn, fresh);
    try {
        setUpSession();
        installFunctions();
    } catch (...) {
        PQfinish(std::exchange(m_conn, lost));
        throw;
    }
    PQfinish(lost);
    takeLocksAgain(operation);
}

// The session's locks (exclusive opens, table and row edit locks) ended with
// the lost session: they are taken again, and one that another user took
// meanwhile is an error of the operation that reconnected.
void PgEngine::takeLocksAgain(const QString& operation) {
    int lost = 0;
    const auto take = [&](const QString& sql, const QVariantList& params) {
        Result r(runParams(sql, params, operation));
        if (value(r.get(), 0, 0) != QLatin1String("t"))
            ++lost;
    };
    for (auto it = m_locks.constBegin(); it != m_locks.constEnd(); ++it) {
        if (it->exclusive)
            take(QStringLiteral("SELECT pg_try_advisory_lock($1::integer, $2::integer)"), {kTableLockClass, it.key()});
        if (it->shared > 0)
            take(QStringLiteral("SELECT pg_try_advisory_lock_shared($1::integer, $2::integer)"),
                 {kTableLockClass, it.key()});
    }
    if (m_rowLocks)
        for (const auto& [table, key] : m_rowLocks->held())
            take(QStringLiteral("SELECT pg_try_advisory_lock($1::bigint)"), {rowLockKey(table, key)});
    if (lost > 0)
        throw DbError(operation, ErrLockFailed,
                      QStringLiteral("the connection to the database server %1 is made again, but another user "
                                     "took %2 of this program's locks on tables or records meanwhile: close the "
                                     "windows open on them and open them again")
                          .arg(m_serverName)
                          .arg(lost));
}

void PgEngine::fail(PGresult* res, const QString& operation) {
    QByteArray state;
    QString msg;
    if (res && PQresultErrorField(res, PG_DIAG_SQLSTATE)) {
        state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        msg = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
    } else {
        msg = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    }
    PQclear(res);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw ConnectionLostError(
            operation, QStringLiteral("the connection to the database server %1 was lost (%2)").arg(m_serverName, msg));
    throw DbError(operation, mapSqlState(state), QStringLiteral("%1 (engine code %2)").arg(msg, QString::fromLatin1(state)));
}

PGresult* PgEngine::runText(const QString& sql, const QString& operation) {
    return guarded(operation, [&] {
        PGresult* r = exec(sql.toUtf8().constData());
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(r, operation);
        return r;
    });
}

PGresult* PgEngine::runParams(const QString& sql, const QVariantList& params, const QString& operation) {
    const Bound b = bindValues(params);
    if (needsSavepoint()) {
        const QByteArray text = sql.toUtf8();
        return underSavepoint(
            [&] {
                return PQsendQueryParams(m_conn, text.constData(), static_cast<int>(params.size()), nullptr,
                                         b.values.data(), b.lengths.data(), b.formats.data(), 0);
            },
            operation);
    }
    return guarded(operation, [&] {
        m_prefetched.reset();
        ++m_roundTrips;
        PGresult* r = PQexecParams(m_conn, sql.toUtf8().constData(), static_cast<int>(params.size()), nullptr,
                                   b.values.data(), b.lengths.data(), b.formats.data(), 0);
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(r, operation);
        return r;
    });
}

PGresult* PgEngine::exec(const char* sql) {
    settle();
    m_prefetched.reset();
    ++m_roundTrips;
    return PQexec(m_conn, sql);
}

// Sends the statements one after the other, each followed by a point of
// synchronisation (so each runs and commits on its own, as if sent alone), and
// then awaits all their answers: one exchange with the server. Returns the
// result of each statement (the caller owns them); throws when the
// connection fails.
std::vector<PGresult*> PgEngine::pipelined(const std::vector<Send>& sends, const QString& operation,
                                           const std::vector<bool>& syncAfter) {
    if (!m_pendingWrites.empty() && !m_sendingWrites)
        return pipelinedAfterWrites(sends, operation, syncAfter);
    const auto synced = [&](size_t i) { return i >= syncAfter.size() || syncAfter[i]; };
    requireOpen(operation);
    settle();
    // The first exchange of a hold of reads takes along the check of the kept
    // tables that the hold's first kept read would make in one of its own.
    const std::optional<ReadStamp> checkFor = keptCheckDue() ? keptReadStamp() : std::nullopt;
    if (checkFor) {
        std::vector<Send> withCheck = sends;
        withCheck.emplace_back(
            [this] { return PQsendQueryParams(m_conn, kKeptTablesCheck, 0, nullptr, nullptr, nullptr, nullptr, 0); });
        std::vector<bool> syncs(withCheck.size(), true);
        for (size_t i = 0; i < sends.size(); ++i)
            syncs[i] = synced(i);
        m_checkingKept = true;
        std::vector<PGresult*> results;
        {
            const auto checked = qScopeGuard([this] { m_checkingKept = false; });
            results = pipelined(withCheck, operation, syncs);
        }
        Result check(results.back());
        results.pop_back();
        if (PQresultStatus(check.get()) == PGRES_TUPLES_OK) {
            takeKeptCheck(check.get());
            m_keptCheckedHold = checkFor->hold;
        }
        return results;
    }
    m_prefetched.reset();
    ++m_roundTrips;
    if (PQenterPipelineMode(m_conn) != 1)
        fail(nullptr, operation);
    size_t queued = 0;
    for (size_t i = 0; i < sends.size(); ++i) {
        if (sends[i]() != 1)
            break;
        ++queued;
        if (synced(i) && PQpipelineSync(m_conn) != 1)
            break;
    }
    if (queued > 0 && !synced(queued - 1))
        PQpipelineSync(m_conn);
    std::vector<PGresult*> results;
    for (size_t i = 0; i < queued; ++i) {
        PGresult* r = PQgetResult(m_conn);
        if (!r)
            break;
        results.push_back(r);
        // The end of the statement's results, then its point of synchronisation.
        const bool lastOfSync = synced(i) || i + 1 == queued;
        for (int k = 0; k < (lastOfSync ? 2 : 1); ++k) {
            PGresult* rest = PQgetResult(m_conn);
            const bool sync = rest && PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
            PQclear(rest);
            if (sync)
                break;
        }
    }
    // Whatever the server still sends after a failure is read and dropped.
    for (int tries = 0; PQexitPipelineMode(m_conn) != 1 && tries < 64; ++tries)
        PQclear(PQgetResult(m_conn));
    if (results.size() < sends.size() || PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF) {
        for (PGresult* r : results)
            PQclear(r);
        fail(nullptr, operation);
    }
    return results;
}

// The waiting writes go first, with the statements up to their first point
// of synchronisation: a failure skips the rest of them (and, in the
// program's transaction, fails it, so that the statements after them fail
// as well). Inserts of one statement that follow each other go as
// statements of several rows; when one of those fails, the writes from it on
// go again one by one (it undone to its savepoint) to name the row refused,
// and the statements after them with them.
std::vector<PGresult*> PgEngine::pipelinedAfterWrites(const std::vector<Send>& sends, const QString& operation,
                                                      const std::vector<bool>& syncAfter) {
    const std::vector<PendingWrite> writes = std::exchange(m_pendingWrites, {});
    m_beginWaiting = false; // it goes first
    m_sendingWrites = true;
    const auto sent = qScopeGuard([this] { m_sendingWrites = false; });

    // The sends of `writes` from `from` on, inserts of one statement that
    // follow each other as statements of several rows when `merged` (each
    // under a savepoint, so that its failure can be undone to name the row),
    // then `sends`: what each result stands for.
    struct Part {
        Part(size_t first, size_t rows, bool merged = false, bool control = false)
            : first(first), rows(rows), merged(merged), control(control) {}
        size_t first = 0, rows = 1; // the writes it sends
        bool merged = false;
        bool control = false;       // a savepoint's statement or a prepare: no write of its own
        QByteArray prepared;        // a prepare that succeeded makes this statement known
        QString preparedText;
    };
    struct Exchange {
        std::vector<Send> all;
        std::vector<bool> sync;
        std::vector<Part> parts;
        std::vector<std::vector<const char*>> values;
        std::vector<std::vector<int>> lengths, formats;
        std::vector<QByteArray> texts;
    };
    const auto plain = [this](const char* sql) {
        return [this, sql] { return PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); };
    };
    const auto build = [&](size_t from, bool merged, Exchange& x) {
        // Room for every pointer first: the sends refer to the vectors.
        x.values.reserve(writes.size() * 2 + 2);
        x.lengths.reserve(writes.size() * 2 + 2);
        x.formats.reserve(writes.size() * 2 + 2);
        x.texts.reserve(writes.size() * 2 + 2);
        const auto addStatement = [&](const QByteArray& statement, size_t first, size_t rows, Part part) {
            std::vector<const char*>& v = x.values.emplace_back();
            std::vector<int>& l = x.lengths.emplace_back();
            std::vector<int>& f = x.formats.emplace_back();
            for (size_t i = first; i < first + rows; ++i) {
                const PendingWrite& w = writes[i];
                for (size_t k = 0; k < w.data.size(); ++k) {
                    v.push_back(w.nulls[k] ? nullptr : w.data[k].constData());
                    l.push_back(static_cast<int>(w.data[k].size()));
                }
                f.insert(f.end(), w.formats.begin(), w.formats.end());
            }
            x.all.emplace_back([this, statement, &v, &l, &f] {
                return PQsendQueryPrepared(m_conn, statement.constData(), static_cast<int>(v.size()), v.data(),
                                           l.data(), f.data(), 0);
            });
            x.sync.push_back(false);
            x.parts.push_back(part);
        };
        for (size_t i = from; i < writes.size();) {
            const PendingWrite& w = writes[i];
            size_t run = 1;
            while (merged && !w.oneRowInsert.isEmpty() && i + run < writes.size() &&
                   writes[i + run].oneRowInsert == w.oneRowInsert)
                ++run;
            if (run == 1) {
                if (!w.text.isEmpty()) {
                    const QByteArray& text = x.texts.emplace_back(w.text);
                    x.all.emplace_back([this, &text] {
                        return PQsendQueryParams(m_conn, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
                    });
                    x.sync.push_back(false);
                    x.parts.push_back(Part{i, 1});
                } else {
                    addStatement(w.statement, i, 1, Part{i, 1});
                }
                ++i;
                continue;
            }
            // Statements of 2, 4, ... rows, as many as the server takes parameters.
            const int perRow = static_cast<int>(w.data.size());
            const size_t most = std::max<size_t>(1, std::min<size_t>(kRowsAStatement, 65535 / std::max(perRow, 1)));
            for (size_t left = run; left > 0;) {
                size_t rows = 1;
                while (rows * 2 <= std::min(left, most))
                    rows *= 2;
                if (rows == 1) {
                    addStatement(writes[i].statement, i, 1, Part{i, 1});
                } else {
                    const RowsInsert ins = rowsInsert(w.oneRowInsert, perRow, static_cast<int>(rows));
                    if (ins.prepare) {
                        const QByteArray& text = x.texts.emplace_back(ins.text);
                        x.all.emplace_back([this, name = ins.name, &text] {
                            return PQsendPrepare(m_conn, name.constData(), text.constData(), 0, nullptr);
                        });
                        x.sync.push_back(false);
                        Part p{i, 0, false, true};
                        p.prepared = ins.name;
                        p.preparedText = QString::fromUtf8(ins.text);
                        x.parts.push_back(p);
                    }
                    x.all.emplace_back(plain("SAVEPOINT layer_rows"));
                    x.sync.push_back(false);
                    x.parts.push_back(Part{i, 0, true, true});
                    addStatement(ins.name, i, rows, Part{i, rows, true});
                    x.all.emplace_back(plain("RELEASE SAVEPOINT layer_rows"));
                    x.sync.push_back(false);
                    x.parts.push_back(Part{i, 0, true, true});
                }
                i += rows;
                left -= rows;
            }
        }
        // The first statements after the writes run with them: a refused
        // write skips them (the transaction is then failed, and a commit
        // among them has not ended it yet).
        if (!x.sync.empty() && sends.empty())
            x.sync.back() = true;
        for (size_t i = 0; i < sends.size(); ++i) {
            x.all.push_back(sends[i]);
            x.sync.push_back(i >= syncAfter.size() || syncAfter[i]);
        }
    };
    const auto writeFailed = [&](std::vector<PGresult*>& results, const Exchange& x, size_t k) {
        const PendingWrite& w = writes[x.parts[k].first];
        PGresult* failed = results[k];
        if (w.refused)
            m_refused.push_back(w.refused);
        for (size_t j = 0; j < results.size(); ++j)
            if (j != k)
                PQclear(results[j]);
        // An update or delete of one row that found none divides by its count.
        if (const char* state = PQresultErrorField(failed, PG_DIAG_SQLSTATE);
            state && QByteArray(state) == "22012" && PQstatus(m_conn) == CONNECTION_OK) {
            PQclear(failed);
            throw DbError(w.operation, ErrBadState, QStringLiteral("the record was deleted by another user"));
        }
        fail(failed, w.operation);
    };
    const auto ok = [](PGresult* r) {
        const auto status = PQresultStatus(r);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    };

    Exchange x;
    build(0, true, x);
    std::vector<PGresult*> results = pipelined(x.all, operation, x.sync);
    const size_t parts = x.parts.size();
    for (size_t k = 0; k < parts; ++k) {
        if (!x.parts[k].prepared.isEmpty() && ok(results[k]))
            m_rowsInserts.insert(x.parts[k].preparedText, x.parts[k].prepared);
        if (ok(results[k]))
            continue;
        if (!x.parts[k].merged || PQstatus(m_conn) != CONNECTION_OK) {
            if (x.parts[k].control && !x.parts[k].merged) { // a prepare refused
                for (PGresult* r : results)
                    PQclear(r);
                fail(nullptr, writes[x.parts[k].first].operation);
            }
            writeFailed(results, x, k);
        }
        // A statement of several rows failed: undone to its savepoint, its
        // rows and the writes after them go again one by one, so that the
        // row refused is named (and what follows runs as it would have).
        const size_t from = x.parts[k].first;
        for (PGresult* r : results)
            PQclear(r);
        Exchange again;
        again.all.emplace_back(plain("ROLLBACK TO SAVEPOINT layer_rows"));
        again.all.emplace_back(plain("RELEASE SAVEPOINT layer_rows"));
        again.sync = {false, false};
        again.parts = {Part{from, 0, false, true}, Part{from, 0, false, true}};
        build(from, false, again);
        results = pipelined(again.all, operation, again.sync);
        for (size_t j = 0; j < again.parts.size(); ++j)
            if (!ok(results[j])) {
                if (again.parts[j].control) {
                    for (PGresult* r : results)
                        PQclear(r);
                    fail(nullptr, writes[from].operation);
                }
                writeFailed(results, again, j);
            }
        for (size_t j = 0; j < again.parts.size(); ++j)
            PQclear(results[j]);
        return {results.begin() + static_cast<std::ptrdiff_t>(again.parts.size()), results.end()};
    }
    for (size_t k = 0; k < parts; ++k)
        PQclear(results[k]);
    return {results.begin() + static_cast<std::ptrdiff_t>(parts), results.end()};
}

PgEngine::RowsInsert PgEngine::rowsInsert(const QString& oneRowInsert, int parameters, int rows) {
    const qsizetype values = oneRowInsert.lastIndexOf(QLatin1String(" VALUES ("));
    QByteArray text = oneRowInsert.left(values + 8).toUtf8();
    for (int r = 0; r < rows; ++r) {
        text += r == 0 ? "(" : ", (";
        for (int c = 0; c < parameters; ++c) {
            if (c > 0)
                text += ", ";
            text += '$' + QByteArray::number(r * parameters + c + 1);
        }
        text += ')';
    }
    RowsInsert ins;
    ins.text = text;
    if (const auto it = m_rowsInserts.constFind(QString::fromUtf8(text)); it != m_rowsInserts.constEnd()) {
        ins.name = *it;
    } else {
        ins.name = "layer_" + QByteArray::number(++m_statementCounter);
        ins.prepare = true;
    }
    return ins;
}

void PgEngine::sendLater(const QByteArray& sql, const QString& operation) {
    PendingWrite w;
    w.text = sql;
    w.operation = operation;
    m_pendingWrites.push_back(std::move(w));
}

void PgEngine::sendPendingWrites(const QString& operation) {
    if (m_pendingWrites.empty() || m_sendingWrites)
        return;
    pipelinedAfterWrites({}, operation, {});
}

bool PgEngine::defersWrites() {
    return m_conn && m_inTransaction && PQstatus(m_conn) == CONNECTION_OK && transactionStatus() == PQTRANS_INTRANS;
}

void PgEngine::executeLater(const QString& sql, const QVariantList& params, const QString& operation,
                            std::function<void()> refused) {
    const Step step(*this, operation);
    const QString head = sql.trimmed().left(6).toUpper();
    const bool insert = head == QLatin1String("INSERT");
    if (!defersWrites() || !(insert || head == QLatin1String("UPDATE") || head == QLatin1String("DELETE"))) {
        execute(sql, params);
        return;
    }
    const Statement& plain = prepare(sql, operation);
    if (params.size() != plain.text.parameterCount)
        throw DbError(operation, ErrSqlSyntax,
                      QStringLiteral("the statement has %1 parameters, %2 given").arg(plain.text.parameterCount).arg(params.size()));
    QByteArray name = plain.name;
    if (!insert) {
        // The row must be there: a statement that fails when it is not.
        const QString key = QStringLiteral("\x01one row\x01") + sql;
        auto it = m_cache.constFind(key);
        if (it == m_cache.constEnd()) {
            Statement oneRow = plain;
            oneRow.text.sql = "WITH layer_written AS (" + withoutTrailingSemicolons(plain.text.sql) +
                              " RETURNING 1) SELECT 1 / count(*) FROM layer_written";
            prepareOnServer(oneRow, operation);
            it = m_cache.insert(key, std::move(oneRow));
        }
        name = it->name;
    }
    Bound b = bindValues(params);
    PendingWrite w{name, std::move(b.data), std::move(b.formats), {}, operation, std::move(refused), {}, {}};
    for (const char* v : b.values)
        w.nulls.push_back(v == nullptr);
    if (insert && !params.isEmpty())
        w.oneRowInsert = oneRowValuesInsertText(plain.text.sql, static_cast<int>(params.size()));
    m_pendingWrites.push_back(std::move(w));
    if (m_rowLocks)
        m_rowLocks->takeEndWithWrite(QString(), 0); // the edit's lock stays for the transaction
    m_prefetched.reset();
    ++m_generation;
    noteWrite(m_generation, sql, hasTriggers());
    if (!insert) {
        const QString table = foldIdentifier(byKeyUpdateTable(plain.text.sql, static_cast<int>(params.size())));
        const qint64 key = isRowKeyValue(params.back()) ? params.back().toLongLong() : 0;
        if (table.isEmpty() || key == 0 || hasTriggers()) {
            forgetKnownRows(); // a delete, or a write that may reach other rows
        } else {
            forgetKnownRow(rowLockKey(table, key));
            if (m_rowLocks && m_rowLocks->holdsRow(table, key))
                m_writtenRows.insert(rowLockKey(table, key), m_generation);
        }
    } else if (hasTriggers()) {
        forgetKnownRows();
    }
    if (static_cast<int>(m_pendingWrites.size()) >= kMaxPendingWrites)
        sendPendingWrites(operation);
}

qint64 PgEngine::nextAutoIncValue(const QString& table, const QString& column) {
    const QString op = "take a key for a new row of " + table;
    const Step step(*this, op);
    KeyBlock& block = m_keyBlocks[foldIdentifier(table)];
    if (block.keys.empty()) {
        Result r(runParams(QStringLiteral("SELECT nextval(pg_get_serial_sequence($1, $2)::regclass) "
                                          "FROM generate_series(1, $3)"),
                           {quoteIdentifier(table), serverIdentifier(column), block.nextBlock}, op));
        for (int row = 0; row < PQntuples(r.get()); ++row)
            block.keys.push_back(value(r.get(), row, 0).toLongLong());
        if (block.keys.empty())
            throw DbError(op, ErrEngine, QStringLiteral("the counter gave no value"));
        std::sort(block.keys.begin(), block.keys.end(), std::greater<>());
        block.nextBlock = std::min(block.nextBlock * 2, kKeyBlock);
    }
    const qint64 key = block.keys.back();
    block.keys.pop_back();
    return key;
}

QVariant PgEngine::storedForm(const QVariant& v, FieldType type) const {
    if (v.isNull())
        return {};
    const Bound b = bindValues({v});
    const QByteArray& text = b.data[0];
    if (b.formats[0] == 1)
        return type == FieldType::Binary ? QVariant(text) : QVariant(QString::fromUtf8(text));
    Oid oid = kTextOid;
    switch (type) {
    case FieldType::FixedText: oid = kVarcharOid; break;
    case FieldType::Memo: oid = kTextOid; break;
    case FieldType::SmallInt:
    case FieldType::Boolean: oid = kInt2Oid; break;
    case FieldType::Integer:
    case FieldType::AutoInc: oid = kInt4Oid; break;
    case FieldType::Double: oid = kFloat8Oid; break;
    case FieldType::Date: oid = kDateOid; break;
    case FieldType::DateTime: oid = kTimestampOid; break;
    case FieldType::Binary: oid = kByteaOid; break;
    }
    return typedValue(text.constData(), static_cast<int>(text.size()), oid, type);
}

bool PgEngine::rowAsWritten(const QString& table, qint64 key, quint64 written) {
    if (!m_conn || !m_inTransaction || written == 0 || transactionStatus() != PQTRANS_INTRANS || !m_rowLocks)
        return false;
    const QString folded = foldIdentifier(table);
    const auto it = m_writtenRows.constFind(rowLockKey(folded, key));
    return it != m_writtenRows.constEnd() && *it == written && m_rowLocks->holdsRow(folded, key);
}

void PgEngine::tellRefused() {
    for (const auto& refused : std::exchange(m_refused, {}))
        try {
            refused();
        } catch (...) {
            // The write's own error has been thrown already.
        }
}

void PgEngine::transactionClosed() {
    m_pendingWrites.clear();
    m_beginWaiting = false;
    forgetKnownRows();
    m_keyBlocks.clear();
    m_writeFailure.reset();
}

// A lock is given back after the writes made under it are sent (in the same
// exchange): another user who takes it then reads them once committed. Null
// when the writes failed (the failure is kept for the commit).
PGresult* PgEngine::unlockAfterWrites(const QByteArray& sql) {
    if (m_pendingWrites.empty())
        return exec(sql.constData());
    try {
        return pipelined({[&] { return PQsendQueryParams(m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0); }},
                         QStringLiteral("give back a lock"))
            .front();
    } catch (const DbError& e) {
        m_writeFailure = e;
        return nullptr;
    }
}

void PgEngine::settle() {
    if (!m_unsettled)
        return;
    m_unsettled = false;
    while (PGresult* r = PQgetResult(m_conn))
        PQclear(r);
}

int PgEngine::transactionStatus() {
    settle();
    const int status = PQtransactionStatus(m_conn);
    return status == PQTRANS_IDLE && m_beginWaiting ? PQTRANS_INTRANS : status;
}

namespace {
// Sends for a pipeline; the values they name must outlive the exchange.
// The read of one row by its row key through the prepared statement `name`.
std::function<int()> sendRowRead(PGconn* conn, const QByteArray& name, const QByteArray& keyText) {
    return [conn, &name, &keyText] {
        const char* values[] = {keyText.constData()};
        return PQsendQueryPrepared(conn, name.constData(), 1, values, nullptr, nullptr, 0);
    };
}
// The unlock of a row's lock by `unlockSql` (see unlockIfRowSql).
std::function<int()> sendUnlockIfRow(PGconn* conn, const QByteArray& unlockSql, const QByteArray& lockKey,
                                     const QByteArray& keyText) {
    return [conn, &unlockSql, &lockKey, &keyText] {
        const char* values[] = {lockKey.constData(), keyText.constData()};
        return PQsendQueryParams(conn, unlockSql.constData(), 2, nullptr, values, nullptr, nullptr, 0);
    };
}
} // namespace

std::pair<PGresult*, PGresult*> PgEngine::withRowRead(const QString& table, qint64 key, const Send& first,
                                                      const QString& operation) {
    const QByteArray name = m_cache.value(m_byKeySql.value(table)).name, keyText = QByteArray::number(key);
    const auto results = pipelined({first, sendRowRead(m_conn, name, keyText)}, operation);
    return {results[0], results[1]};
}

bool PgEngine::canReadRowWith(const QString& table) {
    // Only outside any transaction: a failure then ends nothing but the statement.
    const auto byKey = m_byKeySql.constFind(table);
    return m_conn && transactionStatus() == PQTRANS_IDLE && byKey != m_byKeySql.constEnd() &&
           m_cache.contains(*byKey);
}

bool PgEngine::canReadRowInTransaction(const QString& table) {
    const auto byKey = m_byKeySql.constFind(table);
    return m_conn && m_inTransaction && transactionStatus() == PQTRANS_INTRANS && byKey != m_byKeySql.constEnd() &&
           m_cache.contains(*byKey);
}

// In the program's transaction: the row's lock and the row read once
// locked, under a savepoint, in one exchange.
bool PgEngine::lockAndReadInTransaction(const QString& table, qint64 key) {
    const QString op = "edit a row of " + table;
    const QByteArray name = m_cache.value(m_byKeySql.value(table)).name, keyText = QByteArray::number(key),
                     lockKey = QByteArray::number(rowLockKey(table, key));
    const Send lock = [&] {
        const char* values[] = {lockKey.constData()};
        return PQsendQueryParams(m_conn, "SELECT pg_try_advisory_lock($1::bigint)", 1, nullptr, values, nullptr,
                                 nullptr, 0);
    };
    std::vector<Result> results;
    for (PGresult* r : underSavepoint({lock, sendRowRead(m_conn, name, keyText)}, op))
        results.emplace_back(r);
    const bool granted = value(results[0].get(), 0, 0) == QLatin1String("t");
    if (granted)
        keepPrefetched(table, key, results[1].release());
    return granted;
}

// The update of row `key` by `st`, and the row read again, in one exchange.
// With `endsLock` the update runs in a transaction of its own, and once it is
// committed the row's lock is given back (when the row is still there).
PGresult* PgEngine::updateRow(Statement& st, const QVariantList& params, qint64 key, bool endsLock,
                              const QString& operation) {
    const Bound b = bindValues(params);
    const QByteArray name = st.name, keyText = QByteArray::number(key);
    const QString table = st.updateTable;
    const Send update = [&] {
        return PQsendQueryPrepared(m_conn, name.constData(), static_cast<int>(params.size()), b.values.data(),
                                   b.lengths.data(), b.formats.data(), 0);
    };
    if (!endsLock) {
        auto [updated, read] = withRowRead(table, key, update, operation);
        Result r(updated);
        const auto status = PQresultStatus(updated);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            PQclear(read);
            fail(r.release(), operation);
        }
        keepPrefetched(table, key, read);
        return r.release();
    }
    const QByteArray lockKey = QByteArray::number(rowLockKey(table, key));
    const QByteArray unlock = unlockIfRowSql(table);
    const QByteArray readName = m_cache.value(m_byKeySql.value(table)).name;
    const auto plain = [this](const char* sql) {
        return [this, sql] { return PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); };
    };
    std::vector<Result> results;
    for (PGresult* r : pipelined({plain("BEGIN"), update, plain("COMMIT"),
                                  sendUnlockIfRow(m_conn, unlock, lockKey, keyText),
                                  sendRowRead(m_conn, readName, keyText)},
                                 operation, {false, false, false, true, true}))
        results.emplace_back(r);
    for (int i = 0; i < 3; ++i) {
        const auto status = PQresultStatus(results[i].get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // The lock stays with a failed update.
            if (transactionStatus() != PQTRANS_IDLE)
                PQclear(exec("ROLLBACK"));
            fail(results[i].release(), operation);
        }
    }
    noteUnlockWithRow(table, key, results[3].get());
    keepPrefetched(table, key, results[4].release());
    return results[1].release();
}

// The read of row `key` by `st` at the end of a save that wrote nothing, and
// the row's lock given back after it (when the row is still there), in one
// exchange; a failed read keeps the lock.
PGresult* PgEngine::readRowEndingLock(Statement& st, qint64 key, const QString& operation) {
    const QString table = st.byKeyTable;
    const QByteArray name = st.name, keyText = QByteArray::number(key),
                     lockKey = QByteArray::number(rowLockKey(table, key));
    const QByteArray unlock = unlockIfRowSql(table);
    std::vector<Result> results;
    for (PGresult* r : pipelined({sendRowRead(m_conn, name, keyText),
                                  sendUnlockIfRow(m_conn, unlock, lockKey, keyText)},
                                 operation, {false, true}))
        results.emplace_back(r);
    if (PQresultStatus(results[0].get()) != PGRES_TUPLES_OK)
        fail(results[0].release(), operation);
    noteUnlockWithRow(table, key, results[1].get());
    return results[0].release();
}

QByteArray PgEngine::unlockIfRowSql(const QString& table) const {
    return ("SELECT pg_advisory_unlock($1::bigint) FROM " + quoteIdentifier(table) + " WHERE " +
            QLatin1String(kPgRowKey) + " = $2")
        .toUtf8();
}

void PgEngine::noteUnlockWithRow(const QString& table, qint64 key, PGresult* unlocked) {
    if (PQresultStatus(unlocked) == PGRES_TUPLES_OK && PQntuples(unlocked) == 1 &&
        value(unlocked, 0, 0) == QLatin1String("t"))
        m_rowLocks->endedWithWrite(table, key);
}

void PgEngine::keepPrefetched(const QString& table, qint64 key, PGresult* read) {
    std::shared_ptr<PGresult> kept(read, PQclear);
    if (!read || PQresultStatus(read) != PGRES_TUPLES_OK)
        return;
    m_prefetched = Prefetched{m_byKeySql.value(table), key, std::move(kept)};
}

std::shared_ptr<PGresult> PgEngine::takePrefetched(const QString& sql, const QVariantList& params) {
    if (!m_prefetched)
        return {};
    Prefetched p = std::move(*m_prefetched);
    m_prefetched.reset();
    if (p.sql != sql || params.size() != 1 || !isRowKeyValue(params[0]) || params[0].toLongLong() != p.key)
        return {};
    return p.result;
}

bool PgEngine::heldAnswerable(const Statement& st) {
    const std::optional<ReadStamp> stamp = keptReadStamp();
    if (!stamp) {
        if (m_heldCount > 0 || !m_lockedInHold.isEmpty())
            forgetHeldAnswers(false);
        return false;
    }
    if (stamp->hold != m_heldHold) {
        forgetHeldAnswers(false);
        m_heldHold = stamp->hold;
    }
    if (st.heldTable.isEmpty() || m_lockedInHold.contains(st.heldTable))
        return false;
    if (m_rowLocks && m_rowLocks->holds(st.heldTable)) {
        // A row being edited is read as stored now, every time.
        m_lockedInHold.insert(st.heldTable);
        return false;
    }
    // A view reads other tables, whose writes leave its own generation as it was.
    return isPlainTable(st.heldTable);
}

const PgEngine::HeldAnswer* PgEngine::heldAnswer(const Statement& st, const QString& sql, const QVariantList& params,
                                                 const std::vector<FieldType>* types) {
    const quint64 tableWrites = tableWriteGeneration(st.heldTable);
    const auto find = [&]() -> const HeldAnswer* {
        const QHash<QString, std::vector<HeldAnswer>>* answers = &m_heldAnswers;
        if (m_keptVersions.contains(st.heldTable)) {
            const auto table = m_keptAnswers.constFind(st.heldTable);
            if (table == m_keptAnswers.constEnd())
                return nullptr;
            answers = &*table;
        }
        const auto it = answers->constFind(sql);
        if (it == answers->constEnd())
            return nullptr;
        for (const HeldAnswer& a : *it)
            if (a.tableWrites == tableWrites && a.types.has_value() == (types != nullptr) &&
                (!types || *a.types == *types) && sameValues(a.params, params))
                return &a;
        return nullptr;
    };
    const HeldAnswer* found = find();
    if (found && m_keptTables.contains(st.heldTable) && keptCheckDue()) {
        // What another connection changed since the last hold goes first.
        // (Without an answer kept, the read itself takes the check along:
        // see run.)
        checkKeptTables();
        m_keptCheckedHold = keptReadStamp()->hold;
        found = find();
    }
    return found;
}


void PgEngine::checkKeptTables() {
    m_checkingKept = true;
    const auto checked = qScopeGuard([this] { m_checkingKept = false; });
    Result r(runParams(QString::fromLatin1(kKeptTablesCheck), {}, QStringLiteral("check the reference tables for changes")));
    takeKeptCheck(r.get());
}

bool PgEngine::keptCheckDue() {
    const std::optional<ReadStamp> stamp = keptReadStamp();
    return stamp && !m_checkingKept && !m_keptTables.isEmpty() && m_keptCheckedHold != stamp->hold;
}

void PgEngine::takeKeptCheck(PGresult* r) {
    QHash<QString, KeptVersion> now;
    for (int row = 0; row < PQntuples(r); ++row) {
        const QString table = value(r, row, 0);
        if (m_keptTables.contains(table))
            now.insert(table, KeptVersion{value(r, row, 1).toUInt(), value(r, row, 2).toLongLong()});
    }
    for (auto it = m_keptAnswers.begin(); it != m_keptAnswers.end();) {
        const auto seen = now.constFind(it.key());
        if (seen == now.constEnd() || *seen != m_keptVersions.value(it.key())) {
            for (const auto& answers : *it)
                m_keptCount -= static_cast<int>(answers.size());
            it = m_keptAnswers.erase(it);
        } else {
            ++it;
        }
    }
    m_keptVersions = std::move(now);
}

void PgEngine::keepReadsOf(const QStringList& tables) {
    const QString op = "keep the reads of the reference tables on " + m_serverName;
    requireOpen(op);
    const Step step(*this, op);
    QStringList folded;
    for (const QString& t : tables)
        folded << foldIdentifier(t);
    folded.removeDuplicates();
    const QString missing = QStringLiteral(
        "SELECT c.relname FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace "
        "AND c.relkind = 'r' AND c.relname = ANY (string_to_array($1, E'\\n')) AND NOT EXISTS "
        "(SELECT 1 FROM pg_trigger g WHERE g.tgrelid = c.oid AND g.tgname = 'layer_changes')");
    const auto untriggered = [&] {
        Result r(runParams(missing, {folded.join(u'\n')}, op));
        QStringList names;
        for (int row = 0; row < PQntuples(r.get()); ++row)
            names << value(r.get(), row, 0);
        return names;
    };
    try {
        if (!untriggered().isEmpty()) {
            // One workstation at a time; a second one finds the triggers there.
            atomically(op, [&] {
                PQclear(runText(QStringLiteral("SELECT pg_advisory_xact_lock(%1, 1)").arg(kSetupLockClass), op));
                QString script;
                for (const QString& t : untriggered())
                    script += QStringLiteral("CREATE TRIGGER layer_changes AFTER INSERT OR UPDATE OR DELETE OR "
                                             "TRUNCATE ON %1 FOR EACH STATEMENT EXECUTE FUNCTION "
                                             "layer_note_table_change();")
                                  .arg(quoteIdentifier(t));
                if (!script.isEmpty())
                    PQclear(runText(script, op));
            });
        }
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const DbError& e) {
        // Without the triggers (a login that may not create them) the tables
        // are read at every hold, as any other.
        qWarning().noquote() << e.operation() + ":" << e.message();
    }
    m_keptTables = QSet<QString>(folded.cbegin(), folded.cend());
    m_keptAnswers.clear();
    m_keptCount = 0;
    m_keptVersions.clear();
    m_keptCheckedHold = 0;
}

bool PgEngine::isPlainTable(const QString& foldedTable) {
    if (m_defs.contains(foldedTable))
        return true;
    if (auto it = m_plainTables.constFind(foldedTable); it != m_plainTables.constEnd())
        return *it;
    const bool plain = tableOid(foldedTable) != 0;
    m_plainTables.insert(foldedTable, plain);
    return plain;
}

void PgEngine::forgetHeldAnswers(bool alsoKept) {
    m_heldAnswers.clear();
    m_heldCount = 0;
    m_lockedInHold.clear();
    if (alsoKept) {
        m_keptAnswers.clear();
        m_keptCount = 0;
        m_keptVersions.clear();
        m_keptCheckedHold = 0;
    }
}

PgEngine::Statement& PgEngine::prepare(const QString& sql, const QString& operation) {
    requireOpen(operation);
    if (auto it = m_cache.find(sql); it != m_cache.end())
        return *it;
    if (m_cache.size() > 256)
        clearStatementCache();
    Statement st;
    st.text = translateForPostgres(sql);
    if (!st.text.insertTable.isEmpty() && !st.text.hasReturning && hasRowKey(st.text.insertTable)) {
        st.text.sql = withoutTrailingSemicolons(st.text.sql) + " RETURNING " + QLatin1String(kPgRowKey);
        st.text.mentionsRowKey = true;
        st.returnsKey = true;
    }
    st.heldTable = plainReadTable(st.text.sql);
    st.byKeyTable = st.text.parameterCount == 1 ? byKeyReadTable(st.text.sql) : QString();
    st.updateTable = byKeyUpdateTable(st.text.sql, st.text.parameterCount);
    prepareOnServer(st, operation);
    return *m_cache.insert(sql, std::move(st));
}

void PgEngine::prepareOnServer(Statement& st, const QString& operation) {
    st.name = "layer_" + QByteArray::number(++m_statementCounter);
    if (needsSavepoint()) {
        const QByteArray text = st.text.sql.toUtf8();
        PQclear(underSavepoint([&] { return PQsendPrepare(m_conn, st.name.constData(), text.constData(), 0, nullptr); },
                               operation));
        return;
    }
    PQclear(guarded(operation, [&] {
        m_prefetched.reset();
        ++m_roundTrips;
        PGresult* r = PQprepare(m_conn, st.name.constData(), st.text.sql.toUtf8().constData(), 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            fail(r, operation);
        return r;
    }));
}

std::optional<QString> PgEngine::insertReadingRow(const QString& sql, const QString& operation) {
    const Statement& st = m_cache[sql];
    const QString table = st.text.insertTable;
    if (!st.returnsKey || table.isEmpty() || st.text.hasReturning)
        return std::nullopt;
    const auto byKey = m_byKeySql.constFind(table);
    if (byKey == m_byKeySql.constEnd())
        return std::nullopt;
    const QString key = QStringLiteral("\x01with the row of %1\x01").arg(*byKey) + sql;
    if (m_cache.contains(key))
        return key;
    const auto read = m_cache.constFind(*byKey);
    if (read == m_cache.constEnd() || !read->headerKnown)
        return std::nullopt;
    // The read's columns, the row key first, returned by the insert itself.
    static const QRegularExpression list(
        QStringLiteral("^\\s*SELECT\\s+(_rowkey\\s*,.+)\\sFROM\\s+\"[^\"]+\"\\s+WHERE\\s+_rowkey\\s*=\\s*\\$1\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = list.match(read->text.sql);
    const QString returning = QStringLiteral(" RETURNING ") + QLatin1String(kPgRowKey);
    if (!m.hasMatch() || !st.text.sql.endsWith(returning))
        return std::nullopt;
    Statement withRow = st;
    withRow.text.sql = st.text.sql.chopped(returning.size()) + " RETURNING " + m.captured(1);
    if (m_cache.size() > 256)
        return std::nullopt;
    prepareOnServer(withRow, operation);
    m_cache.insert(key, std::move(withRow));
    return key;
}

void PgEngine::forgetSessionStatements() {
    m_cache.clear();
    m_rowsInserts.clear();
}

void PgEngine::clearStatementCache() {
    if (m_cache.isEmpty() || !m_conn)
        return;
    sendPendingWrites(QStringLiteral("prepare a statement")); // they name statements of the cache
    forgetSessionStatements();
    if (transactionStatus() != PQTRANS_INERROR)
        PQclear(exec("DEALLOCATE ALL"));
}

PGresult* PgEngine::run(Statement& st, const QVariantList& params, const QString& operation) {
    if (params.size() != st.text.parameterCount)
        throw DbError(operation, ErrSqlSyntax,
                      QStringLiteral("the statement has %1 parameters, %2 given").arg(st.text.parameterCount).arg(params.size()));
    const Bound b = bindValues(params);
    const QByteArray name = st.name;
    if (needsSavepoint())
        return underSavepoint(
            [&] {
                return PQsendQueryPrepared(m_conn, name.constData(), static_cast<int>(params.size()), b.values.data(),
                                           b.lengths.data(), b.formats.data(), 0);
            },
            operation);
    if (keptCheckDue() && m_pendingWrites.empty() && transactionStatus() == PQTRANS_IDLE) {
        // The first statement of a hold of reads takes the check of the kept
        // tables along (see pipelined).
        PGresult* r = pipelined({[&] {
                                    return PQsendQueryPrepared(m_conn, name.constData(), static_cast<int>(params.size()),
                                                               b.values.data(), b.lengths.data(), b.formats.data(), 0);
                                }},
                                operation)
                          .front();
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(r, operation);
        return r;
    }
    return guarded(operation, [&] {
        m_prefetched.reset();
        ++m_roundTrips;
        PGresult* r = PQexecPrepared(m_conn, name.constData(), static_cast<int>(params.size()), b.values.data(),
                                     b.lengths.data(), b.formats.data(), 0);
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(r, operation);
        return r;
    });
}

// Names and declared types of the result columns, as the local engine gives
// them: a column of a table has its defined name and type, an alias or an
// expression its spelling in the statement; the hidden row key shows only when
// the statement names it.
void PgEngine::describe(Statement& st, PGresult* res) {
    const int n = PQnfields(res);
    st.columns.clear();
    st.columnTypes.clear();
    st.visible.clear();
    st.oids.clear();
    for (int i = 0; i < n; ++i) {
        const QString serverName = QString::fromUtf8(PQfname(res, i));
        if (serverName == QLatin1String(kPgRowKey) && !st.text.mentionsRowKey)
            continue;
        QString name = st.text.spellings.value(serverName);
        std::optional<FieldType> type = typeOfOid(PQftype(res, i), PQfmod(res, i));
        const Oid table = PQftable(res, i);
        const int column = PQftablecol(res, i);
        if (table != InvalidOid && column > 0) {
            const auto& cols = columnsOf(table);
            if (auto it = cols.constFind(column); it != cols.constEnd()) {
                if (serverIdentifier(it->name) == serverName)
                    name = it->name; // a column under its own name, as defined (as SQLite names it)
                type = it->type == FieldType::AutoInc ? FieldType::Integer : it->type;
            }
        }
        st.columns << (name.isEmpty() ? serverName : name);
        st.columnTypes.push_back(type);
        st.visible.push_back(i);
        st.oids.push_back(PQftype(res, i));
    }
    st.headerKnown = true;
}

const QHash<int, PgEngine::ColumnInfo>& PgEngine::columnsOf(unsigned oid) {
    if (auto it = m_columns.constFind(oid); it != m_columns.constEnd())
        return *it;
    Result r(runParams(QStringLiteral("SELECT a.attnum, a.attname, t.typname, t.typtype = 'd', a.atttypmod, "
                                      "a.attidentity <> '', col_description(a.attrelid, a.attnum) "
                                      "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
                                      "WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped"),
                       {static_cast<qlonglong>(oid)}, QStringLiteral("read the columns of a table")));
    QHash<int, ColumnInfo> cols;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        const QString name = value(r.get(), row, 1);
        cols.insert(value(r.get(), row, 0).toInt(),
                    columnFromCatalog(definedName(name, value(r.get(), row, 6)), value(r.get(), row, 2),
                                      value(r.get(), row, 3) == QLatin1String("t"), value(r.get(), row, 4).toInt(),
                                      value(r.get(), row, 5) == QLatin1String("t")));
    }
    return *m_columns.insert(oid, cols);
}

bool PgEngine::hasRowKey(const QString& foldedTable) {
    if (auto it = m_rowKeyTables.constFind(foldedTable); it != m_rowKeyTables.constEnd())
        return *it;
    Result r(runParams(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass($1) "
                                      "AND attname = $2 AND NOT attisdropped)"),
                       {quoteIdentifier(foldedTable), QString::fromLatin1(kPgRowKey)},
                       "look up table " + foldedTable));
    const bool has = value(r.get(), 0, 0) == QLatin1String("t");
    m_rowKeyTables.insert(foldedTable, has);
    return has;
}

QString PgEngine::changeStamp() {
    const RowSet rs = select(QStringLiteral("SELECT CAST(pg_current_snapshot() AS text)"), {});
    return QString::number(m_generation) + QLatin1Char('/') + (rs.rows.empty() ? QString() : rs.rows[0].value(0).toString());
}

RowSet PgEngine::select(const QString& sql, const QVariantList& params, const std::vector<FieldType>* types) {
    const QString op = QStringLiteral("select");
    const Step step(*this, op);
    Statement& st = prepare(sql, op);
    const bool answerable = heldAnswerable(st);
    if (answerable)
        if (const HeldAnswer* a = heldAnswer(st, sql, params, types)) {
            m_prefetched.reset();
            return a->rows;
        }
    if (!st.byKeyTable.isEmpty())
        m_byKeySql.insert(st.byKeyTable, sql);
    std::shared_ptr<PGresult> res = takePrefetched(sql, params);
    if (!res && !st.byKeyTable.isEmpty() && !m_readAhead.isEmpty() && params.size() == 1 && isRowKeyValue(params[0]) &&
        m_rowLocks && m_rowLocks->holdsRow(st.byKeyTable, params[0].toLongLong())) {
        const auto ahead = m_readAhead.constFind(rowLockKey(st.byKeyTable, params[0].toLongLong()));
        if (ahead != m_readAhead.constEnd() && ahead->sql == sql)
            res = m_readAhead.take(ahead.key()).result;
    }
    if (!res && !st.byKeyTable.isEmpty() && m_rowLocks && params.size() == 1 && isRowKeyValue(params[0]) &&
        transactionStatus() == PQTRANS_IDLE && m_rowLocks->takeEndWithWrite(st.byKeyTable, params[0].toLongLong()))
        res.reset(readRowEndingLock(st, params[0].toLongLong(), op), PQclear);
    if (!res)
        res = takeReadAhead(sql, params);
    if (!res)
        res.reset(run(st, params, op), PQclear);
    if (!st.headerKnown)
        describe(st, res.get());
    const int n = static_cast<int>(st.visible.size());
    if (types && static_cast<int>(types->size()) != n)
        throw DbError(op, ErrEngine, QStringLiteral("result has %1 columns, %2 types given").arg(n).arg(types->size()));
    RowSet rs;
    rs.columns = st.columns;
    rs.columnTypes = st.columnTypes;
    const int rows = PQntuples(res.get());
    rs.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QVariantList row;
        row.reserve(n);
        for (int k = 0; k < n; ++k) {
            const int c = st.visible[k];
            if (PQgetisnull(res.get(), r, c)) {
                row.append(QVariant());
                continue;
            }
            const char* p = PQgetvalue(res.get(), r, c);
            const int len = PQgetlength(res.get(), r, c);
            row.append(types ? typedValue(p, len, st.oids[k], (*types)[k]) : naturalValue(p, len, st.oids[k]));
        }
        rs.rows.push_back(std::move(row));
    }
    if (answerable && keptReadStamp()) {
        // Kept across holds when the check (this read's own, or an earlier
        // one of the hold) found the table's trigger.
        const quint64 tableWrites = tableWriteGeneration(st.heldTable);
        const bool kept = m_keptVersions.contains(st.heldTable);
        std::vector<HeldAnswer>* held = kept ? &m_keptAnswers[st.heldTable][sql] : &m_heldAnswers[sql];
        constexpr int kHeldAnswers = 512;
        int& count = kept ? m_keptCount : m_heldCount;
        if (count >= kHeldAnswers) {
            // `held` pointed into what goes.
            if (kept)
                m_keptAnswers.clear();
            else
                m_heldAnswers.clear();
            count = 0;
            held = kept ? &m_keptAnswers[st.heldTable][sql] : &m_heldAnswers[sql];
        }
        count -= static_cast<int>(
            std::erase_if(*held, [&](const HeldAnswer& a) { return a.tableWrites != tableWrites; }));
        held->push_back(HeldAnswer{params, types ? std::optional(*types) : std::nullopt, tableWrites, rs});
        ++count;
    }
    return rs;
}

quint64 PgEngine::readAhead(const std::vector<PlannedRead>& reads) {
    const QString op = QStringLiteral("read ahead");
    if (!isOpen())
        return 0;
    const Step step(*this, op);
    struct Chosen {
        const PlannedRead* read;
        QByteArray name;
        Bound values;
    };
    std::vector<Chosen> chosen;
    chosen.reserve(reads.size());
    for (const PlannedRead& r : reads) {
        const auto it = m_cache.find(r.sql);
        if (it == m_cache.end() || !it->headerKnown || it->text.parameterCount != r.params.size())
            continue;
        // What a hold of reads answers needs no exchange.
        if (heldAnswerable(*it) && heldAnswer(*it, r.sql, r.params, &r.types))
            continue;
        chosen.push_back({&r, it->name, bindValues(r.params)});
    }
    if (chosen.size() < 2)
        return 0;
    std::vector<Send> sends;
    for (const Chosen& c : chosen)
        sends.emplace_back([this, &c] {
            return PQsendQueryPrepared(m_conn, c.name.constData(), static_cast<int>(c.read->params.size()),
                                       c.values.values.data(), c.values.lengths.data(), c.values.formats.data(), 0);
        });
    std::vector<PGresult*> results;
    try {
        results = needsSavepoint() ? underSavepoint(sends, op) : pipelined(sends, op);
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const DbError&) {
        return 0; // each select then runs, and fails, on its own
    }
    const quint64 id = ++m_readAheadCounter;
    for (size_t i = 0; i < results.size(); ++i) {
        std::shared_ptr<PGresult> r(results[i], PQclear);
        if (i < chosen.size() && PQresultStatus(r.get()) == PGRES_TUPLES_OK)
            m_readsAhead.push_back({id, m_generation, chosen[i].read->sql, chosen[i].read->params, std::move(r)});
    }
    return id;
}

void PgEngine::forgetReadsAhead(quint64 id) {
    std::erase_if(m_readsAhead, [id](const ReadAheadAnswer& a) { return a.id == id; });
}

std::shared_ptr<PGresult> PgEngine::takeReadAhead(const QString& sql, const QVariantList& params) {
    if (m_readsAhead.empty())
        return {};
    std::erase_if(m_readsAhead, [this](const ReadAheadAnswer& a) { return a.generation != m_generation; });
    for (auto it = m_readsAhead.begin(); it != m_readsAhead.end(); ++it)
        if (it->sql == sql && sameValues(it->params, params)) {
            std::shared_ptr<PGresult> r = std::move(it->result);
            m_readsAhead.erase(it);
            return r;
        }
    return {};
}

ExecResult PgEngine::execute(const QString& sql, const QVariantList& params) {
    const QString op = QStringLiteral("execute");
    const Step step(*this, op);
    endReadTransaction();
    const Statement& prepared = prepare(sql, op);
    const bool returnsKey = prepared.returnsKey;
    const QString insertTable = prepared.text.insertTable;
    // An insert that a read of its row by the key follows returns that row
    // itself, for the read to take without an exchange.
    const std::optional<QString> withRow = insertReadingRow(sql, op);
    Statement& st = m_cache[withRow ? *withRow : sql]; // the cache may have grown meanwhile
    Result res;
    const bool byKey = !st.updateTable.isEmpty() && isRowKeyValue(params.value(params.size() - 1));
    const qint64 key = byKey ? params.last().toLongLong() : 0;
    const bool endsLock = m_rowLocks && m_rowLocks->takeEndWithWrite(byKey ? st.updateTable : QString(), key);
    if (byKey && canReadRowWith(st.updateTable)) {
        // The table reads the row again after its update: in the same exchange,
        // and the edit's lock goes with it once the update is stored.
        if (params.size() != st.text.parameterCount)
            throw DbError(op, ErrSqlSyntax,
                          QStringLiteral("the statement has %1 parameters, %2 given").arg(st.text.parameterCount).arg(params.size()));
        res.reset(updateRow(st, params, key, endsLock, op));
    } else {
        res.reset(run(st, params, op));
    }
    ExecResult r;
    const QByteArray status(PQcmdStatus(res.get()));
    if (!status.startsWith("SELECT"))
        r.rowsAffected = QByteArray(PQcmdTuples(res.get())).toLongLong();
    if (returnsKey && PQntuples(res.get()) > 0)
        r.lastInsertId = value(res.get(), PQntuples(res.get()) - 1, 0).toLongLong();
    ++m_generation;
    forgetKnownRows();
    noteWrite(m_generation, sql, hasTriggers());
    if (isDdl(sql)) {
        invalidateDefs();
        clearStatementCache();
    } else if (withRow && PQntuples(res.get()) == 1) {
        keepPrefetched(insertTable, r.lastInsertId, res.release());
    }
    return r;
}

void PgEngine::executeScript(const QString& sql) {
    const QString op = QStringLiteral("execute script");
    requireOpen(op);
    const Step step(*this, op);
    endReadTransaction();
    PQclear(runText(translateForPostgres(sql, false).sql, op));
    ++m_generation;
    forgetKnownRows();
    invalidateDefs();
    clearStatementCache();
}

// ---- transactions -------------------------------------------------------------

void PgEngine::begin() {
    if (m_inTransaction)
        throw DbError("start transaction", ErrBadState, QStringLiteral("a transaction is already active"));
    // A connection the server closed meanwhile is noticed by the step
    // (sessionEndedByServer): the transaction then starts on a connection
    // made again, or fails before anything of it.
    const Step step(*this, QStringLiteral("start transaction"));
    endReadTransaction();
    requireOpen(QStringLiteral("start transaction"));
    // BEGIN goes to the server with the transaction's first statement.
    m_pendingWrites.clear();
    sendLater("BEGIN", QStringLiteral("start transaction"));
    m_beginWaiting = true;
    m_inTransaction = true;
}

void PgEngine::commit() {
    const QString op = QStringLiteral("commit");
    if (!m_inTransaction)
        throw DbError(op, ErrBadState, QStringLiteral("no transaction is active"));
    requireOpen(op);
    suspendStreams(); // their cursors end with the transaction
    if (m_beginWaiting && m_pendingWrites.size() == 1) {
        // Nothing was asked of the server in the transaction.
        m_inTransaction = false;
        transactionClosed();
        if (m_rowLocks)
            m_rowLocks->transactionEnded();
        flushPendingUnlocks();
        return;
    }
    const std::optional<DbError> earlierFailure = m_writeFailure;
    // The rows kept locked for the transaction are given back in the same
    // exchange as the commit, after it (whether it stores or not).
    std::vector<qint64> giveBack;
    if (m_rowLocks)
        for (const auto& [t, k] : m_rowLocks->takeKept())
            giveBack.push_back(rowLockKey(t, k));
    for (const qint64 k : giveBack)
        forgetKnownRow(k);
    QByteArray unlockSql;
    if (!giveBack.empty()) {
        QByteArrayList keys;
        for (const qint64 k : giveBack)
            keys << QByteArray::number(k);
        unlockSql = "SELECT pg_advisory_unlock(k) FROM unnest('{" + keys.join(',') + "}'::bigint[]) AS k";
    }
    std::vector<Send> sends{[this] { return PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0); }};
    if (!unlockSql.isEmpty())
        sends.emplace_back([&] { return PQsendQueryParams(m_conn, unlockSql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0); });
    Result r, unlocked;
    // The waiting writes, the commit and the unlock in one exchange; a
    // failed write leaves the commit a rollback.
    try {
        std::vector<PGresult*> answers = pipelined(sends, op);
        r.reset(answers[0]);
        if (answers.size() > 1)
            unlocked.reset(answers[1]);
    } catch (...) {
        // A refused write skipped the commit and the unlock: the failed
        // transaction is rolled back and the rows given back here (with the
        // connection lost, its locks went with it).
        const bool connected = PQstatus(m_conn) == CONNECTION_OK;
        if (connected && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(exec("ROLLBACK"));
        m_inTransaction = connected && transactionStatus() != PQTRANS_IDLE;
        if (!m_inTransaction) {
            transactionClosed();
            if (m_rowLocks)
                m_rowLocks->transactionEnded();
            if (connected)
                unlockRowsOnServer(giveBack);
        }
        ++m_generation;
        invalidateDefs();
        if (!m_inTransaction)
            tellRefused();
        throw;
    }
    if (!giveBack.empty() && PQresultStatus(unlocked.get()) != PGRES_TUPLES_OK)
        m_pendingRowUnlocks.insert(m_pendingRowUnlocks.end(), giveBack.begin(), giveBack.end());
    const bool ok = PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    // A connection lost at the commit ended the transaction with the session,
    // stored or not: the next operation connects again.
    m_inTransaction = PQstatus(m_conn) == CONNECTION_OK && transactionStatus() != PQTRANS_IDLE;
    if (!m_inTransaction)
        transactionClosed();
    if (!m_inTransaction && m_rowLocks)
        m_rowLocks->transactionEnded();
    // The server answers ROLLBACK when it had to drop the transaction, and an
    // error when a check at the commit refused it: its writes are undone.
    const bool committed = ok && QByteArray(PQcmdStatus(r.get())) == "COMMIT";
    if (!committed) {
        ++m_generation;
        invalidateDefs();
        if (!m_inTransaction)
            tellRefused();
    }
    if (!committed && earlierFailure)
        throw *earlierFailure; // of writes sent with a lock given back
    if (!ok)
        fail(r.release(), op);
    if (!committed)
        throw DbError(op, ErrEngine, QStringLiteral("the server rolled the transaction back"));
    flushPendingUnlocks();
}

void PgEngine::rollback() {
    const QString op = QStringLiteral("rollback");
    if (!m_inTransaction)
        throw DbError(op, ErrBadState, QStringLiteral("no transaction is active"));
    m_inTransaction = false;
    transactionClosed();
    invalidateDefs();
    ++m_generation;
    requireOpen(op);
    suspendStreams();
    // The rows kept locked for the transaction are given back, in one
    // exchange, after its end (an unlock the aborted transaction refuses
    // waits for the next chance), and when the rollback fails as well.
    const auto giveBackRows = qScopeGuard([this] {
        if (m_rowLocks)
            m_rowLocks->transactionEnded();
        flushPendingUnlocks();
        tellRefused();
    });
    // A lost connection took the transaction with it on the server.
    if (PQstatus(m_conn) == CONNECTION_OK && transactionStatus() != PQTRANS_IDLE) {
        Result r(exec("ROLLBACK"));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            fail(r.release(), op);
    }
}

bool PgEngine::hasTriggers() {
    if (!m_triggers) {
        // The tables' own triggers (the auto-increment counters) write nowhere
        // else; the change counts of the kept tables are read by this engine only.
        // A foreign key that cascades or sets values writes the referencing table.
        Result r(runText(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_trigger WHERE NOT tgisinternal "
                                        "AND tgname NOT LIKE '%$autoinc' AND tgname <> 'layer_changes') OR EXISTS (SELECT 1 FROM pg_constraint "
                                        "WHERE contype = 'f' AND (confupdtype NOT IN ('a', 'r') "
                                        "OR confdeltype NOT IN ('a', 'r')))"),
                         QStringLiteral("look up the triggers")));
        m_triggers = value(r.get(), 0, 0) == QLatin1String("t");
    }
    return *m_triggers;
}

void PgEngine::invalidateDefs() {
    definitionsChanged();
    forgetHeldAnswers();
    m_prefetched.reset();
    m_triggers.reset();
    m_defs.clear();
    m_columns.clear();
    m_rowKeyTables.clear();
    m_plainTables.clear();
    for (auto& st : m_cache)
        st.headerKnown = false;
}

// ---- schema -------------------------------------------------------------------

QString PgEngine::quoteIdentifier(const QString& name) const {
    QString n = serverIdentifier(name);
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString PgEngine::caseInsensitive(const QString& expression) const { return expression + QStringLiteral(" COLLATE nocase"); }

QStringList PgEngine::tableNames() {
    const Step step(*this, QStringLiteral("list tables"));
    Result r(runText(QStringLiteral("SELECT c.relname, obj_description(c.oid, 'pg_class') FROM pg_class c "
                                    "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p') "
                                    "AND c.relname <> 'layer_table_changes'"),
                     QStringLiteral("list tables")));
    QStringList names;
    for (int row = 0; row < PQntuples(r.get()); ++row)
        names << definedName(value(r.get(), row, 0), value(r.get(), row, 1));
    std::sort(names.begin(), names.end());
    return names;
}

unsigned PgEngine::tableOid(const QString& table) {
    // A table of the connection's own schema (as tableNames lists them), not
    // one of the same name further along the search path.
    Result r(runParams(QStringLiteral("SELECT c.oid FROM pg_class c WHERE c.oid = to_regclass($1) "
                                      "AND c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p')"),
                       {quoteIdentifier(table)}, "look up table " + table));
    return PQntuples(r.get()) > 0 ? value(r.get(), 0, 0).toUInt() : 0;
}

bool PgEngine::tableExists(const QString& table) {
    const Step step(*this, "look up table " + table);
    return tableOid(table) != 0;
}

TableDef PgEngine::tableDef(const QString& table) {
    const Step step(*this, "read the definition of table " + table);
    const QString key = foldIdentifier(table);
    if (auto it = m_defs.constFind(key); it != m_defs.constEnd())
        return *it;
    const QString op = "open table " + table;
    const unsigned oid = tableOid(table);
    if (oid == 0)
        throw DbError(op, ErrTableNotFound, QStringLiteral("the table does not exist"));
    TableDef def;
    {
        Result r(runParams(QStringLiteral("SELECT relname, obj_description(oid, 'pg_class') FROM pg_class WHERE oid = $1"),
                           {static_cast<qlonglong>(oid)}, op));
        def.name = definedName(value(r.get(), 0, 0), value(r.get(), 0, 1));
    }
    const auto& cols = columnsOf(oid);
    QMap<int, ColumnInfo> ordered;
    for (auto it = cols.constBegin(); it != cols.constEnd(); ++it)
        ordered.insert(it.key(), it.value());
    for (const auto& c : ordered)
        if (foldIdentifier(c.name) != QLatin1String(kPgRowKey))
            def.columns.push_back(ColumnDef{c.name, c.type, c.size});

    Result idx(runParams(QStringLiteral("SELECT ic.relname, obj_description(ic.oid, 'pg_class'), i.indisunique, "
                                        "i.indkey::text, i.indoption::text, i.indcollation::text, i.indexrelid "
                                        "FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid "
                                        "WHERE i.indrelid = $1 ORDER BY ic.relname"),
                         {static_cast<qlonglong>(oid)}, op));
    const QString prefix = serverIdentifier(def.name) + "$";
    for (int row = 0; row < PQntuples(idx.get()); ++row) {
        const QString relname = value(idx.get(), row, 0);
        if (!relname.startsWith(prefix))
            continue;
        const QString comment = value(idx.get(), row, 1);
        IndexDef id;
        id.name = serverIdentifier(comment) == relname ? comment.mid(prefix.size()) : relname.mid(prefix.size());
        id.unique = value(idx.get(), row, 2) == QLatin1String("t");
        const QStringList keys = value(idx.get(), row, 3).split(u' ', Qt::SkipEmptyParts);
        const QStringList options = value(idx.get(), row, 4).split(u' ', Qt::SkipEmptyParts);
        const QStringList collations = value(idx.get(), row, 5).split(u' ', Qt::SkipEmptyParts);
        for (int k = 0; k < keys.size(); ++k) {
            if (keys[k].toInt() == 0) { // an expression: one of our upper-cased keys
                Result key(runParams(QStringLiteral("SELECT pg_get_indexdef($1, $2, false)"),
                                     {value(idx.get(), row, 6).toLongLong(), k + 1}, op));
                const QString field = upperKeyField(value(key.get(), 0, 0), cols);
                if (field.isEmpty())
                    throw DbError(op, ErrIndexCorrupt,
                                  QStringLiteral("the index %1 has a key expression that is not upper(field)").arg(relname));
                id.fields << field;
                id.upperCase = true;
            } else {
                const auto c = cols.constFind(keys[k].toInt());
                if (c == cols.constEnd() || foldIdentifier(c->name) == QLatin1String(kPgRowKey))
                    continue;
                id.fields << c->name;
            }
            id.descending = id.descending || (k < options.size() && (options[k].toInt() & 1));
            id.caseInsensitive = id.caseInsensitive || (k < collations.size() && collations[k].toUInt() == m_nocaseOid);
        }
        def.indexes.push_back(id);
    }
    m_defs.insert(key, def);
    return def;
}

namespace {

QString ddlType(const ColumnDef& c) {
    switch (c.type) {
    case FieldType::FixedText:
        if (c.size <= 0)
            throw DbError("define column " + c.name, ErrSqlSyntax, QStringLiteral("a fixed text column needs a width"));
        return QStringLiteral("varchar(%1) COLLATE \"C\"").arg(c.size);
    case FieldType::Memo: return QStringLiteral("text COLLATE \"C\"");
    case FieldType::SmallInt: return QStringLiteral("smallint");
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::AutoInc: return QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY");
    case FieldType::Double: return QStringLiteral("double precision");
    case FieldType::Boolean: return QStringLiteral("logical");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::DateTime: return QStringLiteral("timestamp(3)");
    case FieldType::Binary: return QStringLiteral("bytea");
    }
    return {};
}

} // namespace

// A non-unique index ends with the row key, so that the order of a dataset
// (its fields, then the row key) is read from the index as in SQLite. Nulls
// come first, as in SQLite.
QString PgEngine::indexSql(const TableDef& def, const IndexDef& index) const {
    const QString op = "create index " + index.name + " on " + def.name;
    if (index.fields.isEmpty())
        throw DbError(op, ErrSqlSyntax, QStringLiteral("an index needs at least one field"));
    const QString name = def.name + "$" + index.name;
    checkName(foldIdentifier(name), op);
    QStringList parts;
    bool anyUpper = false;
    for (const auto& f : index.fields) {
        const ColumnDef* c = def.column(f);
        if (!c)
            throw DbError(op, ErrSqlSyntax, QStringLiteral("no such column: %1").arg(f));
        const bool text = c->type == FieldType::FixedText || c->type == FieldType::Memo;
        const QString key = index.upperCase && text ? "(upper(" + quoteIdentifier(c->name) + "))" : quoteIdentifier(c->name);
        anyUpper = anyUpper || (index.upperCase && text);
        parts << key + (index.caseInsensitive && text ? " COLLATE nocase" : "") +
                     (index.descending ? " DESC NULLS LAST" : " NULLS FIRST");
    }
    if (index.upperCase && !anyUpper)
        throw DbError(op, ErrSqlSyntax, QStringLiteral("an upper-cased index needs a text field"));
    if (!index.unique)
        parts << QString::fromLatin1(kPgRowKey);
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4); COMMENT ON INDEX %2 IS %5")
        .arg(index.unique ? "UNIQUE " : "", quoteIdentifier(name), quoteIdentifier(def.name), parts.join(", "),
             quoteSqlString(name));
}

void PgEngine::createTable(const TableDef& def) {
    const QString op = "create table " + def.name;
    requireOpen(op);
    const Step step(*this, op);
    checkName(foldIdentifier(def.name + "$autoinc"), op);
    const ColumnDef* autoInc = nullptr;
    QStringList cols;
    QStringList comments{QStringLiteral("COMMENT ON TABLE %1 IS %2").arg(quoteIdentifier(def.name), quoteSqlString(def.name))};
    for (const auto& c : def.columns) {
        if (foldIdentifier(c.name) == QLatin1String(kPgRowKey))
            throw DbError(op, ErrSqlSyntax, QStringLiteral("the column name %1 is reserved").arg(c.name));
        checkName(serverIdentifier(c.name), op);
        cols << quoteIdentifier(c.name) + " " + ddlType(c);
        comments << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                        .arg(quoteIdentifier(def.name), quoteIdentifier(c.name), quoteSqlString(c.name));
        if (c.type == FieldType::AutoInc) {
            if (autoInc)
                throw DbError(op, ErrSqlSyntax, QStringLiteral("a table can have one auto-increment column only"));
            autoInc = &c;
        }
    }
    if (cols.isEmpty())
        throw DbError(op, ErrSqlSyntax, QStringLiteral("a table needs at least one column"));
    const QString key = QString::fromLatin1(kPgRowKey);
    cols << (autoInc ? QStringLiteral("%1 bigint GENERATED ALWAYS AS (%2) STORED PRIMARY KEY").arg(key, quoteIdentifier(autoInc->name))
                     : QStringLiteral("%1 bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY").arg(key));
    std::vector<QString> indexes;
    for (const auto& i : def.indexes)
        indexes.push_back(indexSql(def, i));
    clearStatementCache(); // statements prepared before know nothing of the table's row key
    try {
        atomically(op, [&] {
            PQclear(runText(QStringLiteral("CREATE TABLE %1 (%2); ").arg(quoteIdentifier(def.name), cols.join(", ")) +
                                comments.join("; "),
                            op));
            if (autoInc) {
                Result seq(runParams(QStringLiteral("SELECT pg_get_serial_sequence($1, $2)"),
                                     {quoteIdentifier(def.name), serverIdentifier(autoInc->name)}, op));
                // An explicit value moves the counter past itself: later keys are larger.
                const QString s = quoteSqlString(value(seq.get(), 0, 0));
                const QString c = "NEW." + quoteIdentifier(autoInc->name);
                const QString f = quoteIdentifier(def.name + "$autoinc");
                PQclear(runText(QStringLiteral(
                                    "CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                                    "IF %2 > coalesce(pg_sequence_last_value(%3::regclass), 0) THEN "
                                    "PERFORM pg_advisory_xact_lock(%3::regclass::oid::bigint); "
                                    "IF %2 > coalesce(pg_sequence_last_value(%3::regclass), 0) THEN "
                                    "PERFORM setval(%3::regclass, %2); END IF; END IF; RETURN NEW; END $f$; "
                                    "CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OF %4 ON %5 FOR EACH ROW EXECUTE FUNCTION %1()")
                                    .arg(f, c, s, quoteIdentifier(autoInc->name), quoteIdentifier(def.name)),
                                op));
            }
            for (const auto& sql : indexes)
                PQclear(runText(sql, op));
        });
    } catch (...) {
        invalidateDefs();
        throw;
    }
    invalidateDefs();
    ++m_generation;
}

void PgEngine::dropTable(const QString& table) {
    const QString op = "drop table " + table;
    requireOpen(op);
    const Step step(*this, op);
    clearStatementCache();
    atomically(op, [&] {
        PQclear(runText(QStringLiteral("DROP TABLE %1; DROP FUNCTION IF EXISTS %2()")
                            .arg(quoteIdentifier(table), quoteIdentifier(table + "$autoinc")),
                        op));
    });
    invalidateDefs();
    ++m_generation;
}

void PgEngine::addColumn(const QString& table, const ColumnDef& column) {
    const QString op = "add column " + column.name + " to " + table;
    const Step step(*this, op);
    if (column.type == FieldType::AutoInc)
        throw DbError(op, ErrSqlSyntax, QStringLiteral("an auto-increment column cannot be added to a table"));
    if (foldIdentifier(column.name) == QLatin1String(kPgRowKey))
        throw DbError(op, ErrSqlSyntax, QStringLiteral("the column name %1 is reserved").arg(column.name));
    requireOpen(op);
    checkName(serverIdentifier(column.name), op);
    clearStatementCache();
    atomically(op, [&] {
        PQclear(runText(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3; COMMENT ON COLUMN %1.%2 IS %4")
                            .arg(quoteIdentifier(table), quoteIdentifier(column.name), ddlType(column),
                                 quoteSqlString(column.name)),
                        op));
    });
    invalidateDefs();
    ++m_generation;
}

void PgEngine::createIndex(const QString& table, const IndexDef& index) {
    const QString op = "create index " + index.name + " on " + table;
    requireOpen(op);
    const Step step(*this, op);
    const QString sql = indexSql(tableDef(table), index);
    atomically(op, [&] { PQclear(runText(sql, op)); });
    invalidateDefs();
    ++m_generation;
}

void PgEngine::dropIndex(const QString& table, const QString& index) {
    const QString op = "drop index " + index + " on " + table;
    requireOpen(op);
    const Step step(*this, op);
    clearStatementCache();
    endReadTransaction();
    PQclear(runText(QStringLiteral("DROP INDEX %1").arg(quoteIdentifier(table + "$" + index)), op));
    invalidateDefs();
}

void PgEngine::reindex(const QString& table) {
    const QString op = "rebuild the indexes of " + table;
    const Step step(*this, op);
    endReadTransaction();
    PQclear(runText(QStringLiteral("REINDEX TABLE %1").arg(quoteIdentifier(table)), op));
}

// ---- table passwords: access is the server's login -----------------------------

void PgEngine::enableEncryption(const QString& table, const QString&) { requireOpen("set the password of " + table); }
void PgEngine::encryptTable(const QString& table) { requireOpen("encrypt table " + table); }
void PgEngine::decryptTable(const QString& table) { requireOpen("decrypt table " + table); }

// ---- locks ------------------------------------------------------------------------

// Locks of one engine are counted here: the server's session locks do not
// conflict within one session, but two opens on one connection must, as they
// do on the local engine.
std::unique_ptr<TableLock> PgEngine::lockTable(const QString& table, bool exclusive) {
    const QString op = exclusive ? "open table " + table + " exclusively" : "open table " + table;
    requireOpen(op);
    const Step step(*this, op);
    flushPendingUnlocks();
    const qint32 key = static_cast<qint32>(fnv1a(foldIdentifier(table).toUtf8()));
    LockCount& count = m_locks[key];
    bool granted = false;
    if (exclusive ? (count.shared == 0 && !count.exclusive) : !count.exclusive) {
        if (!exclusive && count.shared > 0) {
            granted = true;
        } else {
            Result r(runParams(QStringLiteral("SELECT %1($1::integer, $2::integer)")
                                   .arg(exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared"),
                               {kTableLockClass, key}, op));
            granted = value(r.get(), 0, 0) == QLatin1String("t");
        }
    }
    if (!granted) {
        if (count.shared == 0 && !count.exclusive)
            m_locks.remove(key);
        throw DbError(op, ErrLockFailed, QStringLiteral("the table is opened exclusively by another user"));
    }
    if (exclusive)
        count.exclusive = true;
    else
        ++count.shared;
    return std::make_unique<Lock>(m_self, key, exclusive);
}

void PgEngine::releaseLock(qint32 key, bool exclusive) {
    auto it = m_locks.find(key);
    if (it == m_locks.end())
        return;
    if (exclusive) {
        it->exclusive = false;
        unlockOnServer(key, true);
    } else if (--it->shared == 0) {
        unlockOnServer(key, false);
    }
    if (it->shared == 0 && !it->exclusive)
        m_locks.erase(it);
}

// Never throws: a lock that cannot be given back now (the transaction has
// failed) is given back after the transaction ends.
void PgEngine::unlockOnServer(qint32 key, bool exclusive) {
    if (!m_conn)
        return;
    if (transactionStatus() == PQTRANS_INERROR) {
        m_pendingUnlocks.emplace_back(key, exclusive);
        return;
    }
    const QByteArray sql = QStringLiteral("SELECT %1(%2, %3)")
                               .arg(exclusive ? "pg_advisory_unlock" : "pg_advisory_unlock_shared")
                               .arg(kTableLockClass)
                               .arg(key)
                               .toLatin1();
    Result r(unlockAfterWrites(sql));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        m_pendingUnlocks.emplace_back(key, exclusive);
}

void PgEngine::flushPendingUnlocks() {
    if ((m_pendingUnlocks.empty() && m_pendingRowUnlocks.empty()) || !m_conn ||
        transactionStatus() == PQTRANS_INERROR)
        return;
    const auto pending = std::exchange(m_pendingUnlocks, {});
    for (const auto& [key, exclusive] : pending)
        unlockOnServer(key, exclusive);
    unlockRowsOnServer(std::exchange(m_pendingRowUnlocks, {}));
}


std::unique_ptr<TableLock> PgEngine::lockRow(const QString& table, qint64 key) {
    const QString op = "edit a row of " + table;
    requireOpen(op);
    const Step step(*this, op);
    flushPendingUnlocks();
    if (keptReadStamp())
        m_lockedInHold.insert(foldIdentifier(table));
    return rowLocks().lock(foldIdentifier(table), key);
}

RowLockRegistry& PgEngine::rowLocks() {
    if (!m_rowLocks) {
        m_rowLocks = std::make_shared<RowLockRegistry>(
            [this](const QString& t, qint64 k) {
                forgetKnownRow(rowLockKey(t, k)); // its lock was not held since
                const QString lockSql = QStringLiteral("SELECT pg_try_advisory_lock($1::bigint)");
                if (!canReadRowWith(t) && canReadRowInTransaction(t))
                    return lockAndReadInTransaction(t, k);
                if (!canReadRowWith(t)) {
                    Result r(runParams(lockSql, {rowLockKey(t, k)}, "edit a row of " + t));
                    return value(r.get(), 0, 0) == QLatin1String("t");
                }
                // The edit reads the row again once it is locked: in the same exchange.
                const QByteArray lockKey = QByteArray::number(rowLockKey(t, k));
                auto [lock, read] = withRowRead(t, k, [&] {
                    const char* values[] = {lockKey.constData()};
                    return PQsendQueryParams(m_conn, "SELECT pg_try_advisory_lock($1::bigint)", 1, nullptr, values,
                                             nullptr, nullptr, 0);
                }, "edit a row of " + t);
                Result r(lock);
                if (PQresultStatus(lock) != PGRES_TUPLES_OK) {
                    PQclear(read);
                    fail(r.release(), "edit a row of " + t);
                }
                const bool granted = value(lock, 0, 0) == QLatin1String("t");
                if (granted)
                    keepPrefetched(t, k, read);
                else
                    PQclear(read);
                return granted;
            },
            [this](const QList<RowLockRegistry::Row>& rows) {
                std::vector<qint64> keys;
                for (const auto& [t, k] : rows)
                    keys.push_back(rowLockKey(t, k));
                for (const qint64 k : keys)
                    forgetKnownRow(k);
                unlockRowsOnServer(keys);
            },
            [this] { return m_inTransaction; });
    }
    return *m_rowLocks;
}

std::vector<std::unique_ptr<TableLock>> PgEngine::lockRows(const std::vector<std::pair<QString, qint64>>& rows) {
    const QString op = QStringLiteral("edit the rows of the records");
    requireOpen(op);
    const Step step(*this, op);
    flushPendingUnlocks();
    RowLockRegistry& registry = rowLocks();
    std::vector<std::unique_ptr<TableLock>> locks(rows.size());
    std::vector<size_t> wanted;
    QByteArrayList keys;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString table = foldIdentifier(rows[i].first);
        if (keptReadStamp())
            m_lockedInHold.insert(table);
        if (registry.holdsRow(table, rows[i].second)) {
            locks[i] = registry.lock(table, rows[i].second); // held here: nothing to ask the server
            continue;
        }
        wanted.push_back(i);
        keys << QByteArray::number(rowLockKey(table, rows[i].second));
    }
    if (wanted.empty())
        return locks;
    // Each lock in the order asked; a failure of the statement leaves the
    // session's locks taken before it, which go back.
    const QString array = QString::fromLatin1("{" + keys.join(',') + "}");
    std::optional<Result> r;
    try {
        r.emplace(runParams(QStringLiteral("SELECT pg_try_advisory_lock(k) FROM unnest($1::bigint[]) WITH ORDINALITY "
                                           "AS u(k, n) ORDER BY n"),
                            {array}, op));
    } catch (const ConnectionLostError&) {
        throw; // the session's locks went with it
    } catch (const DbError&) {
        std::vector<qint64> lockKeys;
        for (const QByteArray& k : keys)
            lockKeys.push_back(k.toLongLong());
        unlockRowsOnServer(lockKeys);
        throw;
    }
    if (PQntuples(r->get()) != static_cast<int>(wanted.size()))
        throw DbError(op, ErrEngine, QStringLiteral("the server answered %1 of %2 locks").arg(PQntuples(r->get())).arg(wanted.size()));
    for (size_t w = 0; w < wanted.size(); ++w) {
        if (value(r->get(), static_cast<int>(w), 0) != QLatin1String("t"))
            continue; // another user edits it
        const QString table = foldIdentifier(rows[wanted[w]].first);
        forgetKnownRow(rowLockKey(table, rows[wanted[w]].second)); // its lock was not held since
        locks[wanted[w]] = registry.adopt(table, rows[wanted[w]].second);
    }
    return locks;
}

void PgEngine::unlockRows(std::vector<std::unique_ptr<TableLock>>& locks) {
    if (!m_rowLocks) {
        locks.clear();
        return;
    }
    const RowLockRegistry::Gathered together(*m_rowLocks);
    locks.clear();
}

void PgEngine::lockRowsAhead(const std::vector<std::pair<QString, qint64>>& rows) {
    const QString op = QStringLiteral("edit the rows of a record");
    if (!m_conn || !m_inTransaction || PQstatus(m_conn) != CONNECTION_OK || transactionStatus() != PQTRANS_INTRANS)
        return;
    const Step step(*this, op);
    flushPendingUnlocks();
    RowLockRegistry& registry = rowLocks();
    struct Ahead {
        QString table;
        qint64 key = 0;
        QString sql;
        QByteArray statement, keyText, lockKey;
    };
    std::vector<Ahead> wanted;
    for (const auto& [t, k] : rows) {
        const QString table = foldIdentifier(t);
        if (k == 0 || !canReadRowInTransaction(table) || registry.holdsRow(table, k))
            continue;
        const QString sql = m_byKeySql.value(table);
        wanted.push_back({table, k, sql, m_cache.value(sql).name, QByteArray::number(k),
                          QByteArray::number(rowLockKey(table, k))});
    }
    if (wanted.empty())
        return;
    std::vector<Send> sends;
    for (const Ahead& a : wanted) {
        sends.emplace_back([this, &a] {
            const char* values[] = {a.lockKey.constData()};
            return PQsendQueryParams(m_conn, "SELECT pg_try_advisory_lock($1::bigint)", 1, nullptr, values, nullptr,
                                     nullptr, 0);
        });
        sends.push_back(sendRowRead(m_conn, a.statement, a.keyText));
    }
    std::vector<Result> results;
    try {
        for (PGresult* r : underSavepoint(sends, op))
            results.emplace_back(r);
    } catch (const ConnectionLostError&) {
        throw; // the session's locks went with it
    } catch (const DbError&) {
        // The savepoint's rollback leaves the session's locks: the ones taken
        // before the failure go back (none of the rows was held before).
        std::vector<qint64> lockKeys;
        for (const Ahead& a : wanted)
            lockKeys.push_back(a.lockKey.toLongLong());
        unlockRowsOnServer(lockKeys);
        throw;
    }
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (value(results[2 * i].get(), 0, 0) != QLatin1String("t"))
            continue; // another user edits it
        if (keptReadStamp())
            m_lockedInHold.insert(wanted[i].table);
        registry.keepForTransaction(wanted[i].table, wanted[i].key);
        m_readAhead.insert(rowLockKey(wanted[i].table, wanted[i].key),
                           {wanted[i].sql, std::shared_ptr<PGresult>(results[2 * i + 1].release(), PQclear)});
    }
}

// Never throws, as unlockOnServer: an unlock the server refuses now waits
// for the next chance.
void PgEngine::unlockRowsOnServer(const std::vector<qint64>& lockKeys) {
    if (!m_conn || lockKeys.empty())
        return;
    if (transactionStatus() == PQTRANS_INERROR) {
        m_pendingRowUnlocks.insert(m_pendingRowUnlocks.end(), lockKeys.begin(), lockKeys.end());
        return;
    }
    QByteArrayList keys;
    for (const qint64 k : lockKeys)
        keys << QByteArray::number(k);
    const QByteArray sql = "SELECT pg_advisory_unlock(k) FROM unnest('{" + keys.join(',') + "}'::bigint[]) AS k";
    Result r(unlockAfterWrites(sql));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        m_pendingRowUnlocks.insert(m_pendingRowUnlocks.end(), lockKeys.begin(), lockKeys.end());
}

// ---- reading page by page -----------------------------------------------------

// The open streams of an engine.
struct PgStreams {
    std::vector<class PgStream*> open;
};

// The rows of a select read from a cursor on the server, a page a fetch, so
// that neither the program nor the server's answer holds the whole result.
// The cursor lives in the transaction it was declared in (the program's, or
// the engine's own for reads); when that ends, the next fetch declares it
// again and moves over the rows already read. Outside the program's
// transaction the read transaction, the cursor and its first page are asked
// for in one exchange, and a cursor read to its end goes with the read
// transaction when no other cursor is open in it.
class PgStream final : public RowStream {
public:
    // `wholeAnswer`: the cursor planned for its last row, not its first
    // (a walk over the whole answer; see Engine::selectLongWalk).
    PgStream(PgEngine& engine, std::shared_ptr<PgStreams> registry, const QString& sql, QVariantList params,
             bool wholeAnswer = false)
        : m_engine(&engine), m_registry(registry), m_params(std::move(params)), m_wholeAnswer(wholeAnswer) {
        m_statement.text = translateForPostgres(sql);
        if (m_params.size() != m_statement.text.parameterCount)
            throw DbError(kOp, ErrSqlSyntax,
                          QStringLiteral("the statement has %1 parameters, %2 given")
                              .arg(m_statement.text.parameterCount)
                              .arg(m_params.size()));
        registry->open.push_back(this);
        try {
            openWithFirstPage();
        } catch (...) {
            unregister();
            throw;
        }
        m_columns = m_statement.columns;
        m_columnTypes = m_statement.columnTypes;
    }
    ~PgStream() override {
        closeCursor();
        unregister();
    }
    PgStream(const PgStream&) = delete;
    PgStream& operator=(const PgStream&) = delete;

    bool live() const { return !m_cursor.isEmpty(); }
    void suspend() { m_cursor.clear(); }

    bool fetch(int count, std::vector<QVariantList>& rows) override {
        const int buffered = takeBuffered(count, &rows);
        if (buffered < count && !m_exhausted) {
            PgEngine& e = engine();
            const PgEngine::Step step(e, kOp);
            if (!live())
                declare();
            const int wanted = count - buffered;
            Result r(e.runParams(QStringLiteral("FETCH FORWARD %1 FROM %2").arg(wanted).arg(QString::fromLatin1(m_cursor)), {}, kOp));
            const int got = PQntuples(r.get());
            appendRows(r.get(), 0, got, rows);
            m_delivered += got;
            if (got < wanted)
                finish();
        }
        return !(m_exhausted && bufferedRows() == 0);
    }

    qint64 skip(qint64 count) override {
        if (count <= 0)
            return 0;
        const qint64 buffered = std::min<qint64>(count, bufferedRows());
        m_pageNext += static_cast<int>(buffered);
        if (buffered == count || m_exhausted)
            return buffered;
        PgEngine& e = engine();
        const PgEngine::Step step(e, kOp);
        if (!live())
            declare();
        const qint64 wanted = count - buffered;
        Result r(e.runParams(QStringLiteral("MOVE FORWARD %1 IN %2").arg(wanted).arg(QString::fromLatin1(m_cursor)), {}, kOp));
        const qint64 moved = QByteArray(PQcmdTuples(r.get())).toLongLong();
        m_delivered += moved;
        if (moved < wanted)
            finish();
        return buffered + moved;
    }

private:
    static inline const QString kOp = QStringLiteral("select");
    static constexpr int kFirstPage = 256; // a query's first page
    // A cursor is planned for the fraction of its rows the server expects to
    // be fetched (a tenth by default): all of them for a whole answer, for the
    // cursor declared between the two and for no other statement.
    static constexpr const char* kPlanWhole = "SET LOCAL cursor_tuple_fraction = 1";
    static constexpr const char* kPlanAsUsual = "SET LOCAL cursor_tuple_fraction TO DEFAULT";

    PgEngine& engine() {
        if (m_registry.expired() || !m_engine->m_conn)
            throw DbError(kOp, ErrBadState, QStringLiteral("the database is not open"));
        return *m_engine;
    }

    QString declareSql(const QByteArray& name) const {
        return QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2")
            .arg(QString::fromLatin1(name), withoutTrailingSemicolons(m_statement.text.sql));
    }

    // The read transaction (when none is open), the cursor and its first
    // page, in one exchange.
    void openWithFirstPage() {
        PgEngine& e = engine();
        PGconn* conn = e.m_conn;
        // In the program's transaction under a savepoint, as every statement there.
        const bool inProgram = e.m_inTransaction;
        const bool begin = !inProgram && !e.m_readTransaction;
        const QByteArray name = "layer_cursor_" + QByteArray::number(++e.m_cursorCounter);
        const QByteArray declare = declareSql(name).toUtf8();
        const QByteArray fetch = "FETCH FORWARD " + QByteArray::number(kFirstPage) + " FROM " + name;
       
        const Bound b = bindValues(m_params);
        const auto plain = [conn](const char* sql) {
            return [conn, sql] { return PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); };
        };
        std::vector<PgEngine::Send> sends;
        if (begin)
            sends.emplace_back(plain("BEGIN"));
        if (inProgram)
            sends.emplace_back(plain("SAVEPOINT layer_statement"));
        if (m_wholeAnswer)
            sends.emplace_back(plain(kPlanWhole));
        sends.emplace_back([&] {
            return PQsendQueryParams(conn, declare.constData(), static_cast<int>(m_params.size()), nullptr,
                                     b.values.data(), b.lengths.data(), b.formats.data(), 0);
        });
        if (m_wholeAnswer)
            sends.emplace_back(plain(kPlanAsUsual));
        sends.emplace_back(plain(fetch.constData()));
        if (inProgram)
            sends.emplace_back(plain("RELEASE SAVEPOINT layer_statement"));
        // In the program's transaction the statements go as one, under their
        // savepoint (the last one synchronises).
        std::vector<bool> syncAfter;
        if (inProgram) {
            syncAfter.assign(sends.size(), false);
            syncAfter.back() = true;
        }
        std::vector<Result> results;
        try {
            for (PGresult* r : e.pipelined(sends, kOp, syncAfter))
                results.emplace_back(r);
        } catch (...) {
            if (begin)
                e.abandonReadTransaction();
            throw;
        }
        if (begin && PQresultStatus(results[0].get()) == PGRES_COMMAND_OK)
            e.m_readTransaction = true;
        for (auto& r : results) {
            const auto status = PQresultStatus(r.get());
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                if (inProgram && PQstatus(conn) == CONNECTION_OK && &r != &results.front())
                    PQclear(e.exec("ROLLBACK TO SAVEPOINT layer_statement; RELEASE SAVEPOINT layer_statement"));
                else if (!inProgram)
                    e.abandonReadTransaction(); // a failed read ends the read transaction
                e.fail(r.release(), kOp);
            }
        }
        m_cursor = name;
        m_page = std::move(results[results.size() - (inProgram ? 2 : 1)]);
        m_pageNext = 0;
        e.describe(m_statement, m_page.get());
        m_delivered = PQntuples(m_page.get());
        if (m_delivered < kFirstPage)
            finish();
    }

    void declare() {
        PgEngine& e = engine();
        e.beginReadTransaction();
        const QByteArray name = "layer_cursor_" + QByteArray::number(++e.m_cursorCounter);
        if (m_wholeAnswer)
            PQclear(e.runParams(QString::fromLatin1(kPlanWhole), {}, kOp));
        PQclear(e.runParams(declareSql(name), m_params, kOp));
        if (m_wholeAnswer)
            PQclear(e.runParams(QString::fromLatin1(kPlanAsUsual), {}, kOp));
        m_cursor = name;
        if (m_delivered > 0) {
            // Declared again: on past the rows read before.
            Result r(e.runParams(QStringLiteral("MOVE FORWARD %1 IN %2").arg(m_delivered).arg(QString::fromLatin1(name)), {}, kOp));
            if (QByteArray(PQcmdTuples(r.get())).toLongLong() < m_delivered)
                finish(); // fewer rows than before: the rest is gone
        }
    }

    int bufferedRows() const { return m_page ? PQntuples(m_page.get()) - m_pageNext : 0; }

    // Up to `count` rows of the first page not yet delivered, appended to `rows`.
    int takeBuffered(int count, std::vector<QVariantList>* rows) {
        const int n = std::min(count, bufferedRows());
        if (n > 0)
            appendRows(m_page.get(), m_pageNext, m_pageNext + n, *rows);
        m_pageNext += n;
        if (bufferedRows() == 0)
            m_page.reset();
        return n;
    }

    void appendRows(PGresult* r, int from, int to, std::vector<QVariantList>& rows) const {
        const int n = static_cast<int>(m_statement.visible.size());
        for (int row = from; row < to; ++row) {
            QVariantList values;
            values.reserve(n);
            for (int k = 0; k < n; ++k) {
                const int c = m_statement.visible[static_cast<size_t>(k)];
                values.append(PQgetisnull(r, row, c) ? QVariant()
                                                     : naturalValue(PQgetvalue(r, row, c), PQgetlength(r, row, c),
                                                                    m_statement.oids[static_cast<size_t>(k)]));
            }
            rows.push_back(std::move(values));
        }
    }

    // The server has no more rows: the cursor goes.
    void finish() {
        m_exhausted = true;
        closeCursor();
        m_engine->endReadTransactionIfUnused();
    }

    // Closes the cursor; the engine's read transaction goes with it when no
    // other cursor is open in it (its end closes the cursor).
    void closeCursor() {
        if (!live())
            return;
        PgEngine& e = *m_engine;
        bool alone = e.m_readTransaction && !e.m_inTransaction;
        if (alone)
            if (auto registry = m_registry.lock())
                for (const PgStream* s : registry->open)
                    alone = alone && (s == this || !s->live());
        if (alone) {
            m_cursor.clear();
            e.endReadTransaction(false);
            return;
        }
        if (e.m_conn && e.m_inTransaction)
            e.sendLater("CLOSE " + m_cursor, kOp); // goes with the next statement
        else if (e.m_conn && e.transactionStatus() == PQTRANS_INTRANS)
            PQclear(e.exec(("CLOSE " + m_cursor).constData()));
        m_cursor.clear();
    }

    void unregister() {
        if (auto registry = m_registry.lock()) {
            std::erase(registry->open, this);
            m_engine->endReadTransactionIfUnused();
        }
    }

    PgEngine* m_engine;
    std::weak_ptr<PgStreams> m_registry; // expired once the engine is gone
    PgEngine::Statement m_statement;     // the text and the result's description
    QVariantList m_params;
    QByteArray m_cursor;                 // empty while no cursor is declared
    Result m_page;                       // the first page, while rows of it are not delivered
    int m_pageNext = 0;
    qint64 m_delivered = 0;              // rows read from the cursor
    bool m_exhausted = false;            // the cursor has no more rows
    bool m_wholeAnswer = false;          // planned for its last row
};

std::unique_ptr<RowStream> PgEngine::selectStream(const QString& sql, const QVariantList& params) {
    requireOpen(QStringLiteral("select"));
    const Step step(*this, QStringLiteral("select"));
    if (keptReadStamp() && !m_keptTables.isEmpty()) {
        // A reference table, small by nature, read whole while reads are
        // held: its answer is kept as a select's (see keepReadsOf).
        auto known = m_streamTables.constFind(sql);
        if (known == m_streamTables.constEnd()) {
            if (m_streamTables.size() > 256)
                m_streamTables.clear();
            known = m_streamTables.insert(sql, plainReadTable(translateForPostgres(sql).sql));
        }
        if (!known->isEmpty() && m_keptTables.contains(*known))
            return std::make_unique<ReadStream>(select(sql, params));
    }
    if (!m_streams)
        m_streams = std::make_shared<PgStreams>();
    return std::make_unique<PgStream>(*this, m_streams, sql, params);
}

std::unique_ptr<RowStream> PgEngine::selectLongWalk(const QString& sql, const QVariantList& params) {
    requireOpen(QStringLiteral("select"));
    const Step step(*this, QStringLiteral("select"));
    if (!m_streams)
        m_streams = std::make_shared<PgStreams>();
    return std::make_unique<PgStream>(*this, m_streams, sql, params, true);
}

void PgEngine::suspendStreams() {
    if (m_streams)
        for (PgStream* s : m_streams->open)
            s->suspend();
}

void PgEngine::beginReadTransaction() {
    if (m_inTransaction || m_readTransaction)
        return;
    control("BEGIN", QStringLiteral("select"));
    m_readTransaction = true;
}

void PgEngine::endReadTransaction(bool awaited) {
    if (!m_readTransaction)
        return;
    suspendStreams();
    m_readTransaction = false;
    if (!m_conn || transactionStatus() == PQTRANS_IDLE)
        return;
    // The end of a transaction that only read cannot fail in a way that
    // matters: its answer may be read with the next statement's.
    if (!awaited && PQsendQuery(m_conn, "COMMIT") == 1) {
        m_prefetched.reset();
        m_unsettled = true;
        return;
    }
    PQclear(exec("COMMIT"));
}

void PgEngine::endReadTransactionIfUnused() {
    if (!m_readTransaction || !m_streams)
        return;
    for (const PgStream* s : m_streams->open)
        if (s->live())
            return;
    endReadTransaction();
}

void PgEngine::abandonReadTransaction() {
    suspendStreams();
    m_readTransaction = false;
    if (m_conn && transactionStatus() != PQTRANS_IDLE)
        PQclear(exec("ROLLBACK"));
}

} // namespace platform::db
