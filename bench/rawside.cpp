// The codec entry points (sqlite3_key) are declared only with this set.
#define SQLITE_HAS_CODEC 1
#include "rawside.h"

#include "db/sqliteengine.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <stdexcept>
#include <string>

namespace bench::raw {

namespace {

// readRow fetches these columns by position, 0 for Pat_ID up to 6 for LastSampleDate, so the list
// and readRow change together.
constexpr const char* kColumns = "Pat_ID, LastName, FirstName, DOB, PatCode, Weight, LastSampleDate";

// sqlite3_errmsg describes the connection's latest call, so this has to run before anything else
// uses the connection.
[[noreturn]] void fail(sqlite3* db, const QString& operation) {
    throw std::runtime_error((operation + ": " + QString::fromUtf8(sqlite3_errmsg(db))).toStdString());
}

// A statement the connection keeps, reset when it goes.
class Stmt {
public:
    // The statement is borrowed from the cache of `db`, which must outlive this object. Two Stmt
    // objects alive with the same SQL would share one cursor and its bindings.
    Stmt(Db& db, const QString& sql) : m_db(db.handle()), m_st(db.statement(sql)) {}
    ~Stmt() { reset(); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return m_st; }

    void bindText(int i, const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this method
        // returns. Parameters count from 1, result columns from 0.
        sqlite3_bind_text(m_st, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW or SQLITE_DONE; anything else throws.
    int step(const char* operation) {
        const int rc = sqlite3_step(m_st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(m_db, QString::fromUtf8(operation));
        return rc;
    }
    void reset() {
        // The result is ignored because sqlite3_reset only repeats an error that step has already
        // thrown. Resetting also ends the statement's read, and bindings survive it unless
        // cleared.
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_st;
};

QString text(sqlite3_stmt* st, int i) {
    // The text is fetched before its length: sqlite3_column_text may convert the value, and
    // sqlite3_column_bytes then counts the UTF-8 bytes. NULL becomes a null QString.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, i)) : QString();
}

// Copies the current row out, as the caller's own variables, and digests it.
void readRow(sqlite3_stmt* st, Digest& d) {
    const qint64 id = sqlite3_column_int64(st, 0);
    const QString last = text(st, 1);
    const QString first = text(st, 2);
    const QString dob = text(st, 3);
    const QString code = text(st, 4);
    const double weight = sqlite3_column_double(st, 5);
    const QString lastSample = text(st, 6);
    // The fourth value counts the dates present, 0 to 2: a row with a DOB but no LastSampleDate
    // gives 1.
    d.add(id, last.size() + first.size() + code.size(), weight, !dob.isEmpty() + !lastSample.isEmpty(),
          Digest::isAscii(last) && Digest::isAscii(first));
}

QString selectSql(const QString& table, const QString& tail) {
    // The three-argument arg() fills all places in one pass, so a percent sign inside the table
    // name or tail is not taken for a placeholder.
    return QStringLiteral("SELECT %1 FROM \"%2\" %3").arg(QLatin1String(kColumns), table, tail);
}

void bindDate(Stmt& s, int i, const QDate& d) {
    if (!d.isValid()) {
        sqlite3_bind_null(s.get(), i);
        return;
    }
    const auto t = dateText(d);
    // The length is given as 10 bytes, so SQLite does not look for a terminating zero.
    sqlite3_bind_text(s.get(), i, t.data(), 10, SQLITE_TRANSIENT);
}

// Inserts rows first..first+count-1 with `ins` and digests each new key.
void insertRows(sqlite3* db, Stmt& ins, qint64 first, qint64 count, Digest& d) {
    for (qint64 i = first; i < first + count; ++i) {
        const PatientRow r = patientRow(i);
        ins.bindText(1, r.lastName);
        ins.bindText(2, r.firstName);
        bindDate(ins, 3, r.dob);
        ins.bindText(4, r.patCode);
        sqlite3_bind_double(ins.get(), 5, r.weight);
        bindDate(ins, 6, r.lastSampleDate);
        ins.step("insert a patient row");
        // A statement that has been stepped refuses new bindings until it is reset, so this
        // precedes the next row.
        ins.reset();
        d.add(sqlite3_last_insert_rowid(db), 0, 0, 0);
    }
}

Digest insertInTransaction(Db& db, const QString& table, qint64 first, qint64 count) {
    Digest d;
    // IMMEDIATE takes the write lock here, so waiting for another writer happens before the first
    // row and not in the middle of the inserts.
    db.exec("BEGIN IMMEDIATE", "start the insert transaction");
    try {
        // Declared inside the try block, so the statement is reset before either ROLLBACK or
        // COMMIT runs.
        Stmt ins(db, QStringLiteral("INSERT INTO \"%1\" (LastName, FirstName, DOB, PatCode, Weight, "
                                             "LastSampleDate) VALUES (?, ?, ?, ?, ?, ?)")
                                  .arg(table));
        insertRows(db.handle(), ins, first, count, d);
    } catch (...) {
        // Called directly and not through db.exec, whose own exception would replace the one being
        // passed on.
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    db.exec("COMMIT", "commit the insert transaction");
    return d;
}

Digest readFirst(Db& db, const QString& table, const char* order, int rows) {
    Stmt s(db, selectSql(table, QStringLiteral("ORDER BY %1 LIMIT %2").arg(QLatin1String(order)).arg(rows)));
    Digest d;
    while (s.step("read the first rows") == SQLITE_ROW)
        readRow(s.get(), d);
    return d;
}

} // namespace

Db::Db(const QString& file, const QByteArray& key) {
    const QByteArray p = QFile::encodeName(file);
    if (sqlite3_open_v2(p.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // The message is copied before the close frees it. The handle is closed here because the
        // destructor does not run for a constructor that throws.
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : "cannot open";
        sqlite3_close_v2(m_db);
        throw std::runtime_error("open " + file.toStdString() + ": " + msg);
    }
    if (!key.isEmpty()) {
        // The key must be set before the first access to the file, and the page size after the key
        // but still before that access.
        sqlite3_key(m_db, key.constData(), static_cast<int>(key.size()));
        // The pages the engine writes its files in.
        const QByteArray pages = "PRAGMA cipher_page_size=" + QByteArray::number(platform::db::SqliteEngine::kPageSize);
        exec(pages.constData(), "set the page size");
    }
    sqlite3_busy_timeout(m_db, 10000);
    // The layer works with these settings; the raw side keeps the same.
    exec("PRAGMA synchronous=NORMAL", "set synchronous");
    // A negative cache_size is a size in KiB; a positive one would count pages.
    const QByteArray cache = "PRAGMA cache_size=-" + QByteArray::number(platform::db::SqliteEngine::kCacheKib);
    exec(cache.constData(), "set the page cache");
}

Db::~Db() {
    // Statements are finalized first, as sqlite3_close_v2 keeps the connection alive while any
    // remain.
    for (sqlite3_stmt* st : std::as_const(m_statements))
        sqlite3_finalize(st);
    sqlite3_close_v2(m_db);
}

sqlite3_stmt* Db::statement(const QString& sql) {
    // The cache goes by the exact SQL text, so LIMIT 50 and LIMIT 100 are two entries, both kept
    // until the connection closes.
    if (sqlite3_stmt* st = m_statements.value(sql))
        return st;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &st, nullptr) != SQLITE_OK)
        fail(m_db, "prepare " + sql);
    m_statements.insert(sql, st);
    return st;
}

void Db::exec(const char* sql, const char* operation) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_db, QString::fromUtf8(operation));
}

void fill(Db& db, const QString& table, qint64 rows) { insertInTransaction(db, table, 0, rows); }

void removeAbove(Db& db, const QString& table, qint64 keep) {
    // With keep = 10000, the rows from Pat_ID 10001 on go.
    Stmt del(db, QStringLiteral("DELETE FROM \"%1\" WHERE Pat_ID > ?").arg(table));
    sqlite3_bind_int64(del.get(), 1, keep);
    del.step("remove the appended rows");
}

// The prepared statement stays in `db`, so a repeated call with the same table, order and row
// count skips the prepare.
Digest openFirst(Db& db, const QString& table, const char* order, int rows) {
    return readFirst(db, table, order, rows);
}

Digest coldOpenFirst(const QString& file, const QByteArray& key, const QString& table, const char* order, int rows) {
    // The connection starts with no cached statements or pages and closes on return, so a caller's
    // timing covers opening, keying and closing too.
    Db db(file, key);
    return readFirst(db, table, order, rows);
}

Digest locateCodes(Db& db, const QString& table, const QStringList& codes) {
    Stmt s(db, selectSql(table, QStringLiteral("WHERE PatCode = ?")));
    Digest d;
    for (const auto& c : codes) {
        s.bindText(1, c);
        // One step is enough for a unique code; a code that is not found adds nothing to the
        // digest.
        if (s.step("locate a code") == SQLITE_ROW)
            readRow(s.get(), d);
        s.reset();
    }
    return d;
}

Digest findNames(Db& db, const QString& table, const std::vector<std::pair<QString, QString>>& names) {
    // NOCASE folds only the ASCII letters, so "Ä" and "ä" stay different. Among equal names the
    // lowest rowid wins.
    Stmt s(db, selectSql(table, QStringLiteral("WHERE LastName COLLATE NOCASE = ? AND FirstName COLLATE "
                                                        "NOCASE = ? ORDER BY %1 LIMIT 1")
                                             .arg(QLatin1String(kNameOrder))));
    Digest d;
    for (const auto& [last, first] : names) {
        s.bindText(1, last);
        s.bindText(2, first);
        if (s.step("find a name") == SQLITE_ROW)
            readRow(s.get(), d);
        s.reset();
    }
    return d;
}

Digest countRows(Db& db, const QString& table) {
    Stmt s(db, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
    Digest d;
    // Only the row count is set, so this digest is not comparable with that of walk, which reads
    // the rows' contents.
    if (s.step("count the rows") == SQLITE_ROW)
        d.rows = static_cast<quint64>(sqlite3_column_int64(s.get(), 0));
    return d;
}

Digest walk(Db& db, const QString& table, const char* order) {
    Stmt s(db, selectSql(table, QStringLiteral("ORDER BY %1").arg(QLatin1String(order))));
    Digest d;
    while (s.step("walk the table") == SQLITE_ROW)
        readRow(s.get(), d);
    return d;
}

// fill(n) uses rows 0 to n-1, so appending after it starts at first = n.
Digest append(Db& db, const QString& table, qint64 first, int count) {
    return insertInTransaction(db, table, first, count);
}

} // namespace bench::raw
