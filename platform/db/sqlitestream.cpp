/*
 * Reads the rows of a select in portions through a prepared statement that can be given up at any
 * time and rebuilt later. suspend finalizes the statement but keeps the count of rows consumed;
 * the next read calls start, which prepares the select again and steps past that many rows. The
 * engine owns a registry of its open streams, through which it suspends them all before a schema
 * change. Streams hold that registry weakly, which also tells them whether the engine still
 * exists.
 */
#include "sqlitestream.h"
#include "dberror.h"
#include "engine.h"
#include "sqliteengine.h"
#include "sqltext.h"

#include <algorithm>
#include <sqlite3.h>

namespace platform::db {

// Streams stay in the list while suspended, so the loop runs over a list that does not change.
void SqliteStreams::suspendAll() {
    for (SqliteStream* s : open)
        s->suspend();
}

SqliteStream::SqliteStream(SqliteEngine& engine, std::shared_ptr<SqliteStreams> registry, QString sql,
                           QVariantList params)
    : m_engine(&engine), m_registry(registry), m_sql(std::move(sql)), m_params(std::move(params)) {
    start();
    const int n = sqlite3_column_count(m_st);
    for (int i = 0; i < n; ++i) {
        m_columns << QString::fromUtf8(sqlite3_column_name(m_st, i));
        m_columnTypes.push_back(engine.declaredType(sqlite3_column_decltype(m_st, i)));
    }
    // Registered last, so a constructor that throws in start leaves no dangling pointer in the
    // registry.
    registry->open.push_back(this);
}

SqliteStream::~SqliteStream() {
    suspend();
    // The registry is gone if the engine went first; then there is no list to leave.
    if (auto registry = m_registry.lock())
        std::erase(registry->open, this);
}

SqliteEngine& SqliteStream::engine() {
    // The registry is tested first because its expiry means the engine is gone, and m_engine must
    // not be followed then.
    if (m_registry.expired() || !m_engine->m_db)
        throw DbError(QStringLiteral("read the rows of a select"), ErrBadState,
                      QStringLiteral("the database is not open"));
    return *m_engine;
}

// May be called repeatedly. m_delivered is left alone, as start needs it to find the place again.
void SqliteStream::suspend() {
    if (m_st)
        sqlite3_finalize(m_st);
    m_st = nullptr;
}

void SqliteStream::start() {
    const QString op = QStringLiteral("select");
    SqliteEngine& e = engine();
    const QByteArray utf8 = translateForSqlite(m_sql).toUtf8();
    const char* tail = nullptr;
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(e.m_db, utf8.constData(), static_cast<int>(utf8.size()), &st, &tail);
    if (rc != SQLITE_OK)
        e.fail(op, rc);
    // SQLite reports success with no statement for a text that holds only blanks or comments.
    if (!st)
        throw DbError(op, ErrSqlSyntax, QStringLiteral("the statement is empty"));
    // The tail is what follows the first statement; a further lone semicolon is tolerated, other
    // text is refused.
    if (tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";") {
        sqlite3_finalize(st);
        throw DbError(op, ErrSqlSyntax, QStringLiteral("only one statement can run with parameters"));
    }
    // Stored before binding so that suspend can release the statement if bindAll throws.
    m_st = st;
    try {
        e.bindAll(m_st, m_params, op);
    } catch (...) {
        suspend();
        throw;
    }
    // With 200 rows consumed, 200 steps are repeated here and the caller's next step yields row
    // 201.
    for (qint64 skipped = 0; skipped < m_delivered; ++skipped) {
        const int step = sqlite3_step(m_st);
        if (step == SQLITE_DONE) {
            m_done = true; // fewer rows than before: the rest is gone
            suspend();
            return;
        }
        if (step != SQLITE_ROW) {
            suspend();
            e.fail(op, step);
        }
    }
}

bool SqliteStream::readyToStep() {
    if (!m_done && !m_st)
        start();
    // Read again because start itself sets m_done when the repeated select ends early.
    return !m_done;
}

// False means the end was reached, yet rows added during this call remain valid: 3 rows read with
// a count of 2 give true with two rows, then false with one. True does not promise another row.
bool SqliteStream::fetch(int count, std::vector<QVariantList>& rows) {
    if (!readyToStep())
        return false;
    SqliteEngine& e = engine();
    const int n = sqlite3_column_count(m_st);
    for (int read = 0; read < count; ++read) {
        if (!step(e))
            return false;
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(SqliteEngine::naturalValue(m_st, i));
        rows.push_back(std::move(row));
        ++m_delivered;
    }
    return true;
}

bool SqliteStream::step(SqliteEngine& e) {
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_DONE) {
        m_done = true;
        suspend();
        return false;
    }
    if (rc != SQLITE_ROW) {
        // m_done stays false after an error, so a later read prepares the select anew and returns
        // to the same place.
        suspend();
        e.fail(QStringLiteral("select"), rc);
    }
    return true;
}

bool SqliteStream::fetchNumbers(int count, const std::vector<int>& columns, std::vector<double>& numbers,
                                OtherCells& others) {
    if (!readyToStep())
        return false;
    SqliteEngine& e = engine();
    for (int read = 0; read < count; ++read) {
        if (!step(e))
            return false;
        for (const int c : columns) {
            switch (sqlite3_column_type(m_st, c)) {
            case SQLITE_INTEGER: numbers.push_back(static_cast<double>(sqlite3_column_int64(m_st, c))); break;
            case SQLITE_FLOAT: numbers.push_back(sqlite3_column_double(m_st, c)); break;
            default:
                // The index is taken before the 0 is pushed, so it names the slot that the 0
                // fills; callers can tell a placeholder from a real zero by it.
                others.emplace_back(numbers.size(), SqliteEngine::naturalValue(m_st, c));
                numbers.push_back(0);
            }
        }
        ++m_delivered;
    }
    return true;
}

// Returns the rows actually passed: skip(12) with 10 rows left gives 10. They count as delivered,
// so a restart does not bring them back.
qint64 SqliteStream::skip(qint64 count) {
    if (m_done)
        return 0;
    if (!m_st)
        start();
    if (m_done)
        return 0;
    SqliteEngine& e = engine();
    qint64 skipped = 0;
    while (skipped < count) {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_DONE) {
            m_done = true;
            suspend();
            break;
        }
        if (rc != SQLITE_ROW) {
            suspend();
            e.fail(QStringLiteral("select"), rc);
        }
        ++skipped;
        ++m_delivered;
    }
    return skipped;
}

// ---- the engine's part ---------------------------------------------------

std::unique_ptr<RowStream> SqliteEngine::selectStream(const QString& sql, const QVariantList& params) {
    if (!m_db)
        throw DbError(QStringLiteral("select"), ErrBadState, QStringLiteral("the database is not open"));
    // Made with the first stream and shared by all later ones of this engine.
    if (!m_streams)
        m_streams = std::make_shared<SqliteStreams>();
    return std::make_unique<SqliteStream>(*this, m_streams, sql, params);
}

void SqliteEngine::suspendStreams() {
    if (m_streams)
        m_streams->suspendAll();
}

void SqliteEngine::suspendStreamsBefore(const QString& sql) {
    // A statement that changes the schema waits for no pending read.
    const QStringView head = QStringView(sql).trimmed();
    for (const char* word : {"CREATE", "ALTER", "DROP"})
        if (head.startsWith(QLatin1String(word), Qt::CaseInsensitive)) {
            // Once is enough whichever word matched; the streams resume by themselves at their
            // next read.
            suspendStreams();
            return;
        }
}

} // namespace platform::db
