// The codec entry points (sqlite3_key) are declared only with this set.
#define SQLITE_HAS_CODEC 1
#include "sqliteengine.h"
#include "dberror.h"
#include "rowlocks.h"
#include "sqlitefunctions.h"
#include "sqlitepage.h"
#include "sqltext.h"
#include "values.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_map>

namespace platform::db {

namespace {

const QByteArray kPlainHeader("SQLite format 3\0", 16);

// A file that does not exist yet or is empty counts as plain: the engine
// creates it unencrypted. The header is read through a handle of SQLite's own,
// never through a descriptor of ours: POSIX locks belong to the process, and
// closing any other descriptor of the file would drop the locks this process's
// connections hold on it (another process, believing itself the last user,
// would then checkpoint and delete the log this one still commits into).
// SQLite keeps the descriptor of a handle closed while its locks are held.
bool fileIsEncrypted(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.exists() || fi.size() == 0)
        return false;
    const QString op = "read the header of " + path;
    sqlite3* probe = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &probe, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    sqlite3_file* file = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_file_control(probe, "main", SQLITE_FCNTL_FILE_POINTER, &file);
    char header[16] = {};
    if (rc == SQLITE_OK && (!file || !file->pMethods))
        rc = SQLITE_CANTOPEN;
    if (rc == SQLITE_OK)
        rc = file->pMethods->xRead(file, header, sizeof header, 0);
    const QString msg = probe ? QString::fromUtf8(sqlite3_errmsg(probe)) : QStringLiteral("cannot open");
    sqlite3_close_v2(probe);
    if (rc == SQLITE_IOERR_SHORT_READ) // shorter than a header: not a plain database
        return true;
    if (rc != SQLITE_OK)
        throw DbError(op, ErrIo, QStringLiteral("%1 (engine code %2)").arg(msg).arg(rc));
    return QByteArray(header, sizeof header) != kPlainHeader;
}

// What the connections of the process share about their database folders:
// the damage one of them found (by folder), the folders whose files passed
// the check before the start's writes, and the handles of damaged files,
// which are never closed. Never destroyed: a handle closed at the end of the
// process would write the log into its damaged file.
struct FolderStates {
    std::mutex mutex;
    bool checkBeforeWrites = false;
    SqliteEngine::CheckProgress progress;
    QSet<QString> checked;
    QHash<QString, QString> damage;
    std::vector<sqlite3*> keptHandles;
};
FolderStates& folderStates() {
    static auto* states = new FolderStates;
    return *states;
}

int mapSqliteCode(int rc, const QString& msg) {
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            return ErrDuplicateKey;
        return ErrEngine;
    case SQLITE_NOTADB: return ErrWrongPassword;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrLockFailed;
    case SQLITE_CORRUPT: return ErrIndexCorrupt;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL: return ErrIo;
    default: break;
    }
    if (msg.startsWith(QLatin1String("no such table")))
        return ErrTableNotFound;
    if (msg.contains(QLatin1String("syntax error")) || msg.startsWith(QLatin1String("no such column")))
        return ErrSqlSyntax;
    return ErrEngine;
}

// The page sizes an enciphered file may have, in the order the key check
// tries them: the engine's own, then that of the files of earlier versions.
constexpr int kPageSizes[] = {SqliteEngine::kPageSize, SqliteEngine::kOlderPageSize};

int execOn(sqlite3* db, const QByteArray& sql) { return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr); }

// Whether the file attached as `schema` reads with the key and the page size
// it was given (either wrong fails at its first page).
int keyReadCode(sqlite3* db, const char* schema) {
    const QByteArray sql = QByteArray("SELECT count(*) FROM ") + schema + ".sqlite_master";
    sqlite3_stmt* probe = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &probe, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(probe);
    sqlite3_finalize(probe);
    return rc;
}

bool keyReads(sqlite3* db, const char* schema) { return keyReadCode(db, schema) == SQLITE_ROW; }

// What keyMainFile and attachFile return when the key opens the file's first
// page but its schema does not read: the file is damaged.
constexpr int kFileDamaged = -2;

// What keyMainFile returns when the file cannot be read for another reason
// than its key or its pages (its disk full, an I/O error, a lock).
constexpr int kFileUnreadable = -3;

// Whether an engine code (with the system's error of the call that failed)
// is a disk without room where the files grow.
bool isDiskFull(int rc, int systemError) {
    const int primary = rc & 0xff;
    return primary == SQLITE_FULL || ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) &&
                                      (systemError == ENOSPC || systemError == EDQUOT));
}

// Gives the main file of the handle `db` (nothing read through it yet) its
// key and finds its page size. Between the tries the key stays and only the
// pages change, so that the key is derived once: an older file or a wrong
// password costs no more than before. Returns the page size the file opened
// with, 0 when the key opens it at none (the handle is then of no more use),
// kFileDamaged, or kFileUnreadable with the engine's code in `*failure`.
int keyMainFile(sqlite3* db, const QString& password, int* failure = nullptr) {
    const QByteArray k = password.toUtf8();
    sqlite3_key(db, k.constData(), static_cast<int>(k.size()));
    for (const int size : kPageSizes) {
        if (execOn(db, "PRAGMA main.cipher_page_size = " + QByteArray::number(size)) != SQLITE_OK)
            continue;
        const int rc = keyReadCode(db, "main");
        if (rc == SQLITE_ROW)
            return size;
        if ((rc & 0xff) == SQLITE_CORRUPT)
            return kFileDamaged;
        // A wrong key or page size reads as no database; anything else is
        // no answer about the key at all.
        if ((rc & 0xff) != SQLITE_NOTADB) {
            if (failure)
                *failure = rc;
            return kFileUnreadable;
        }
    }
    return 0;
}

// What attachFile returns when the key opens the file at no page size.
constexpr int kKeyDoesNotOpen = -1;

// ATTACH reads the file's schema at once, with the page size that is the
// codec's default while it runs: a setting of the whole process, which the
// attaches of every engine set in turn.
std::mutex& attachTurn() {
    static std::mutex m;
    return m;
}

int codecDefaultPageSize(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA cipher_default_page_size", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        size = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return size > 0 ? size : SqliteEngine::kOlderPageSize;
}

// Attaches the file at `path` as `schema`, enciphered with `password` (empty:
// plain). Returns SQLITE_OK with the page size an enciphered file opened with
// in `pageSize`, kKeyDoesNotOpen when the password reads it at no page size
// (nothing is attached then), or the engine's code of another failure with
// its message in `error` and the system's error of the call in `systemError`.
int attachFile(sqlite3* db, const QString& path, const char* schema, const QString& password, int* pageSize,
               QString* error, int* systemError) {
    *pageSize = 0;
    *systemError = 0;
    const QByteArray sql = QByteArray("ATTACH DATABASE ?1 AS ") + schema + " KEY ?2";
    const QByteArray p = QFile::encodeName(path);
    const QByteArray k = password.toUtf8();
    const auto attach = [&] {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(st, 1, p.constData(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, k.constData(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
            rc = sqlite3_step(st);
        }
        if (rc != SQLITE_DONE) {
            *error = QString::fromUtf8(sqlite3_errmsg(db));
            *systemError = sqlite3_system_errno(db);
        }
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    };
    // The key is checked by reading the file's schema; a read that fails for
    // another reason than the key or the pages (the disk full) is that failure.
    bool damaged = false;
    int unreadable = SQLITE_OK;
    const auto readable = [&] {
        const int rc = keyReadCode(db, schema);
        if (rc == SQLITE_ROW)
            return true;
        damaged = damaged || (rc & 0xff) == SQLITE_CORRUPT;
        if (!damaged && (rc & 0xff) != SQLITE_NOTADB && unreadable == SQLITE_OK) {
            unreadable = rc;
            *error = QString::fromUtf8(sqlite3_errmsg(db));
            *systemError = sqlite3_system_errno(db);
        }
        execOn(db, QByteArray("DETACH DATABASE ") + schema);
        return false;
    };
    if (password.isEmpty()) {
        const int rc = attach();
        if (rc != SQLITE_OK)
            return rc;
        if (readable())
            return SQLITE_OK;
        return damaged ? kFileDamaged : unreadable != SQLITE_OK ? unreadable : kKeyDoesNotOpen;
    }
    const std::lock_guard turn(attachTurn());
    const int before = codecDefaultPageSize(db);
    const auto restore = qScopeGuard([&] { execOn(db, "PRAGMA cipher_default_page_size = " + QByteArray::number(before)); });
    for (const int size : kPageSizes) {
        execOn(db, "PRAGMA cipher_default_page_size = " + QByteArray::number(size));
        const int rc = attach();
        if (rc == SQLITE_OK && readable()) {
            *pageSize = size;
            return SQLITE_OK;
        }
        if (damaged)
            return kFileDamaged;
        if (unreadable != SQLITE_OK)
            return unreadable;
        if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_NOTADB)
            return rc;
    }
    return kKeyDoesNotOpen;
}

std::optional<FieldType> typeFromDecl(const QString& declared, bool primaryKey, int* size) {
    const QString d = declared.trimmed().toUpper();
    *size = 0;
    if (d.isEmpty())
        return std::nullopt;
    static const QRegularExpression sizeRe(QStringLiteral("\\((\\d+)\\)"));
    if (d.contains(QLatin1String("CHAR"))) {
        const auto m = sizeRe.match(d);
        if (m.hasMatch()) {
            *size = m.captured(1).toInt();
            return FieldType::FixedText;
        }
        return FieldType::Memo;
    }
    if (d == QLatin1String("INTEGER") && primaryKey)
        return FieldType::AutoInc;
    if (d.startsWith(QLatin1String("SMALLINT")))
        return FieldType::SmallInt;
    if (d.contains(QLatin1String("BOOL")) || d.contains(QLatin1String("LOGICAL")))
        return FieldType::Boolean;
    if (d.contains(QLatin1String("INT")))
        return FieldType::Integer;
    if (d.contains(QLatin1String("DOUB")) || d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("FLOA")) ||
        d.contains(QLatin1String("NUMERIC")) || d.contains(QLatin1String("DECIMAL")))
        return FieldType::Double;
    if (d.contains(QLatin1String("TIMESTAMP")) || d.contains(QLatin1String("TIME")))
        return FieldType::DateTime;
    if (d.contains(QLatin1String("DATE")))
        return FieldType::Date;
    if (d.contains(QLatin1String("BLOB")) || d.contains(QLatin1String("BINARY")))
        return FieldType::Binary;
    return FieldType::Memo;
}

// A result column in the engine's natural form, or in the form of field type `type`.
QVariant columnValue(sqlite3_stmt* st, int i, const FieldType* type) {
    if (type)
        return SqlitePage::fieldValue(st, i, *type);
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return sqlite3_column_double(st, i);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
    }
}

// The fields of the UPPER("field") keys in an index's CREATE statement, in order.
QStringList upperKeyFields(const QString& createSql) {
    static const QRegularExpression re(QStringLiteral("UPPER\\(\"((?:[^\"]|\"\")*)\"\\)"),
                                       QRegularExpression::CaseInsensitiveOption);
    QStringList fields;
    for (auto it = re.globalMatch(createSql); it.hasNext();)
        fields << it.next().captured(1).replace(QLatin1String("\"\""), QLatin1String("\""));
    return fields;
}

} // namespace

// Lock files of tables, kept open (and unlocked) between opens of a table so
// that an open costs only the lock itself.
struct SqliteEngine::LockFiles {
    static constexpr size_t kIdlePerTable = 4;
    std::unordered_map<QString, std::vector<std::unique_ptr<FileLock>>> idle; // by table key
};

namespace {

// A table lock on a file of its own (each lock is its own open file, so that
// locks conflict between datasets as between processes); the file goes back
// to the idle ones when the lock ends.
class FileTableLock final : public TableLock {
public:
    FileTableLock(std::unique_ptr<FileLock> l, std::weak_ptr<SqliteEngine::LockFiles> files, QString key)
        : m_lock(std::move(l)), m_files(std::move(files)), m_key(std::move(key)) {}
    ~FileTableLock() override {
        m_lock->unlock();
        if (auto files = m_files.lock()) {
            auto& idle = files->idle[m_key];
            if (idle.size() < SqliteEngine::LockFiles::kIdlePerTable)
                idle.push_back(std::move(m_lock));
        }
    }

private:
    std::unique_ptr<FileLock> m_lock;
    std::weak_ptr<SqliteEngine::LockFiles> m_files;
    QString m_key;
};

// Watches a copy being written: the bytes of the target so far, told at most
// every 100 ms from the engine's progress handler.
struct CopyWatch {
    const SqliteEngine::RewriteProgress* progress;
    QString target;
    qint64 expected;
    QElapsedTimer since;
    std::exception_ptr error;

    static int handler(void* self) {
        auto* w = static_cast<CopyWatch*>(self);
        if (w->since.isValid() && w->since.elapsed() < 100)
            return 0;
        w->since.start();
        try {
            (*w->progress)(std::min(QFileInfo(w->target).size(), w->expected), w->expected);
        } catch (...) {
            w->error = std::current_exception();
            return 1; // ends the copy
        }
        return 0;
    }
};

// Copies every table of the database at `source` (opened with `sourceKey`)
// into a new file at `target` in pages of SqliteEngine::kPageSize, enciphered
// with `targetKey` (empty: plain), and checks that the copy opens on its own.
// `progress` (if any) hears the bytes written and the size of the source.
void exportDatabase(const QString& source, const QString& sourceKey, const QString& target,
                    const QString& targetKey, const QString& operation,
                    const SqliteEngine::RewriteProgress& progress = {}) {
    const auto removeTarget = [&] {
        QFile::remove(target);
        QFile::remove(target + "-journal");
    };
    removeTarget();
    sqlite3* db = nullptr;
    // The attached target inherits the open flags, so they must allow creating it.
    int rc = sqlite3_open_v2(QFile::encodeName(source).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    auto failHere = [&](int code) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
        if (db)
            sqlite3_close_v2(db);
        removeTarget();
        throw DbError(operation, mapSqliteCode(code, msg), msg);
    };
    if (rc != SQLITE_OK)
        failHere(rc);
    // The copy builds the indexes anew: keys such as UPPER(field) must come
    // from our functions, as on every other handle.
    try {
        registerSqliteFunctions(db);
    } catch (...) {
        sqlite3_close_v2(db);
        removeTarget();
        throw;
    }
    if (!sourceKey.isEmpty() && keyMainFile(db, sourceKey) <= 0)
        failHere(SQLITE_NOTADB);
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS exported KEY ?2", -1, &st, nullptr);
    if (rc != SQLITE_OK)
        failHere(rc);
    const QByteArray t = QFile::encodeName(target);
    const QByteArray k = targetKey.toUtf8();
    sqlite3_bind_text(st, 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, k.constData(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        failHere(rc);
    // The new file is empty: its pages are set before anything is written.
    const QByteArray pages = QByteArray::number(SqliteEngine::kPageSize);
    rc = execOn(db, (targetKey.isEmpty() ? "PRAGMA exported.page_size = " : "PRAGMA exported.cipher_page_size = ") +
                        pages);
    if (rc != SQLITE_OK)
        failHere(rc);
    CopyWatch watch{&progress, target, std::max<qint64>(QFileInfo(source).size(), 1), {}, {}};
    if (progress)
        sqlite3_progress_handler(db, 20000, &CopyWatch::handler, &watch);
    char* err = nullptr;
    rc = sqlite3_exec(db, "SELECT sqlcipher_export('exported')", nullptr, nullptr, &err);
    if (err)
        sqlite3_free(err);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (watch.error) {
        sqlite3_close_v2(db);
        removeTarget();
        std::rethrow_exception(watch.error);
    }
    if (rc != SQLITE_OK)
        failHere(rc);
    // Every table of the source must stand in the copy before it replaces the source.
    QStringList missing;
    rc = sqlite3_prepare_v2(db,
                            "SELECT name FROM main.sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' "
                            "AND name NOT IN (SELECT name FROM exported.sqlite_master WHERE type='table') ORDER BY name",
                            -1, &st, nullptr);
    if (rc != SQLITE_OK)
        failHere(rc);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        missing << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        failHere(rc);
    rc = sqlite3_exec(db, "DETACH DATABASE exported", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        failHere(rc);
    sqlite3_close_v2(db);
    // The copy opens on a handle of its own, with its key and in the engine's pages.
    int copyPages = 0;
    db = nullptr;
    if (sqlite3_open_v2(t.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        if (targetKey.isEmpty()) {
            sqlite3_stmt* ps = nullptr;
            if (keyReads(db, "main") && sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &ps, nullptr) == SQLITE_OK &&
                sqlite3_step(ps) == SQLITE_ROW)
                copyPages = sqlite3_column_int(ps, 0);
            sqlite3_finalize(ps);
        } else {
            copyPages = keyMainFile(db, targetKey);
        }
    }
    sqlite3_close_v2(db);
    if (!missing.isEmpty() || fileIsEncrypted(target) != !targetKey.isEmpty() || copyPages != SqliteEngine::kPageSize) {
        removeTarget();
        throw DbError(operation, ErrEngine,
                      QStringLiteral("the copy lacks tables, its encryption or its pages, the file stays as it was; "
                                     "not copied: %1")
                          .arg(missing.isEmpty() ? QStringLiteral("(every table)") : missing.join(QLatin1String(", "))));
    }
    if (progress) {
        try {
            progress(watch.expected, watch.expected);
        } catch (...) {
            removeTarget();
            throw;
        }
    }
}

} // namespace

SqliteEngine::SqliteEngine(QStringList privateTables) : m_privateTables(std::move(privateTables)) {
    for (auto& t : m_privateTables)
        t = t.toLower();
}

SqliteEngine::~SqliteEngine() { close(); }

void SqliteEngine::open(const QString& folder) {
    close();
    m_damage.clear();
    const QFileInfo fi(folder);
    if (!fi.isDir())
        throw DbError("open database " + folder, ErrIo, QStringLiteral("the database folder does not exist"));
    m_folder = fi.absoluteFilePath();
    QDir().mkpath(m_folder + "/locks");
    m_folderLock = FileLock::tryAcquire(m_folder + "/locks/database.lock", false);
    m_lockFiles = std::make_shared<LockFiles>();
    if (!m_folderLock)
        throw DbError("open database " + m_folder, ErrLockFailed,
                      QStringLiteral("the database is opened exclusively by another program"));
    m_main = File{};
    m_main.path = m_folder + "/" + kMainFile;
    m_main.schema = QStringLiteral("main");
    m_priv = File{};
    m_priv.path = m_folder + "/" + kPrivateFile;
    m_priv.schema = QStringLiteral("priv");
    m_main.encrypted = fileIsEncrypted(m_main.path);
    m_priv.encrypted = fileIsEncrypted(m_priv.path);
    openMainHandle();
}

void SqliteEngine::openMainHandle() {
    const QByteArray p = QFile::encodeName(m_main.path);
    // No mutex on the handle: an engine serves one thread at a time.
    const int rc = sqlite3_open_v2(p.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open");
        closeHandle();
        throw DbError("open database " + m_folder, ErrIo, msg);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    if (!m_damage.isEmpty())
        sqlite3_exec(m_db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    registerSqliteFunctions(m_db);
    m_main.keyed = !m_main.encrypted;
    m_priv.keyed = !m_priv.encrypted;
    m_priv.attached = false;
    if (!m_main.encrypted)
        initReadableMain();
    else if (!m_main.password.isEmpty())
        setFileKey(m_main, m_main.password, "open database " + m_folder);
}

void SqliteEngine::setPageCacheKib(int kib) {
    exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kib), "set the page cache of " + m_folder);
}

void SqliteEngine::initReadableMain() {
    // A new plain file takes the engine's pages before its first write (an
    // existing one keeps its own).
    if (!m_main.encrypted)
        exec(QStringLiteral("PRAGMA main.page_size=%1").arg(kPageSize), "open database " + m_folder);
    execWaitingForLocks(QStringLiteral("PRAGMA journal_mode=WAL"), "open database " + m_folder);
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"), "open database " + m_folder);
    setPageCacheKib(kCacheKib);
    if (!m_priv.encrypted)
        attachPrivate();
    else if (!m_priv.password.isEmpty())
        setFileKey(m_priv, m_priv.password, "open database " + m_folder);
}

void SqliteEngine::attachPrivate() {
    suspendStreams();
    const QString op = "attach " + m_priv.path;
    int pageSize = 0;
    QString error;
    int systemError = 0;
    const int rc = attachFile(m_db, m_priv.path, "priv", m_priv.encrypted ? m_priv.password : QString(), &pageSize,
                              &error, &systemError);
    if (rc == kFileDamaged) {
        m_priv.keyed = false;
        markDamaged(m_priv.path, QStringLiteral("database disk image is malformed"), SQLITE_CORRUPT);
        failDamaged(op);
    }
    if (rc == kKeyDoesNotOpen) {
        m_priv.keyed = false;
        throw DbError(op, ErrWrongPassword, QStringLiteral("the password does not open the encrypted tables"));
    }
    if (rc != SQLITE_OK && isDiskFull(rc, systemError))
        throw DiskFullError(op, QStringLiteral("%1 (engine code %2)").arg(error).arg(rc), diskFullPlace());
    if (rc != SQLITE_OK)
        throw DbError(op, mapSqliteCode(rc, error), QStringLiteral("%1 (engine code %2)").arg(error).arg(rc));
    m_priv.attached = true;
    m_priv.keyed = true;
    m_priv.pageSize = pageSize;
    if (!m_priv.encrypted)
        exec(QStringLiteral("PRAGMA priv.page_size=%1").arg(kPageSize), op);
    execWaitingForLocks(QStringLiteral("PRAGMA priv.journal_mode=WAL"), op);
}

QVariant SqliteEngine::naturalValue(sqlite3_stmt* st, int column) { return columnValue(st, column, nullptr); }

void SqliteEngine::closeHandle() {
    suspendStreams();
    clearStatementCache();
    if (m_db && !m_damage.isEmpty()) {
        // While this handle holds its files open, no other connection of
        // the process closes last, so none writes the log into them.
        sqlite3_db_release_memory(m_db);
        FolderStates& states = folderStates();
        const std::lock_guard lock(states.mutex);
        states.keptHandles.push_back(m_db);
    } else if (m_db) {
        sqlite3_close_v2(m_db);
    }
    m_db = nullptr;
    m_inTransaction = false;
    invalidateDefs();
}

void SqliteEngine::close() {
    closeHandle();
    if (m_rowLocks)
        m_rowLocks->forget();
    m_rowLocks.reset();
    m_rowLockFiles.clear(); // closing the files ends their locks
    m_lockFiles.reset();
    m_folderLock.reset();
    m_main.password.clear();
    m_priv.password.clear();
}

bool SqliteEngine::isPrivate(const QString& table) const { return m_privateTables.contains(table.toLower()); }

SqliteEngine::File& SqliteEngine::fileOf(const QString& table) { return isPrivate(table) ? m_priv : m_main; }

void SqliteEngine::requireReadable(File& f, const QString& operation) {
    if (!m_db)
        throw DbError(operation, ErrBadState, QStringLiteral("the database is not open"));
    if (&f == &m_priv && !m_main.keyed)
        requireReadable(m_main, operation);
    if (!f.keyed)
        throw DbError(operation, ErrPasswordRequired, QStringLiteral("the table is encrypted and no password was given"));
    if (&f == &m_priv && !m_priv.attached)
        attachPrivate();
}

void SqliteEngine::setFileKey(File& f, const QString& password, const QString& operation) {
    if (&f == &m_main) {
        int failure = SQLITE_OK;
        const int pageSize = keyMainFile(m_db, password, &failure);
        if (pageSize == kFileUnreadable) {
            // The error as the engine gave it, then a handle without the key.
            std::exception_ptr error;
            try {
                fail(operation, failure);
            } catch (...) {
                error = std::current_exception();
            }
            closeHandle();
            m_main.password.clear();
            openMainHandle();
            std::rethrow_exception(error);
        }
        if (pageSize == kFileDamaged) {
            // Marked first, so that the handle that read the file is kept open.
            markDamaged(m_main.path, QStringLiteral("database disk image is malformed"), SQLITE_CORRUPT);
            closeHandle();
            m_main.password.clear();
            openMainHandle();
            failDamaged(operation);
        }
        if (!pageSize) {
            // A handle that was given a wrong key cannot be given another one.
            closeHandle();
            m_main.password.clear();
            openMainHandle();
            throw DbError(operation, ErrWrongPassword, QStringLiteral("the password does not open the encrypted tables"));
        }
        m_main.keyed = true;
        m_main.password = password;
        m_main.pageSize = pageSize;
        initReadableMain();
    } else {
        if (!m_main.keyed)
            requireReadable(m_main, operation);
        m_priv.password = password;
        try {
            attachPrivate();
        } catch (...) {
            m_priv.password.clear();
            throw;
        }
    }
}

QString SqliteEngine::quoteIdentifier(const QString& name) const {
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString SqliteEngine::qualifiedTable(const QString& table) const {
    return (isPrivate(table) ? QStringLiteral("priv.") : QString()) + quoteIdentifier(table);
}

QString SqliteEngine::caseInsensitive(const QString& expression) const {
    return expression + QStringLiteral(" COLLATE NOCASE");
}

void SqliteEngine::fail(const QString& operation, int rc) {
    const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database not open");
    int code = mapSqliteCode(rc, msg);
    if (code == ErrWrongPassword && (!m_main.keyed || (!m_priv.keyed && m_priv.encrypted)))
        code = ErrPasswordRequired;
    // A page that does not read back as written (with the key that opened
    // the file): the file is damaged, not its index or its password.
    const int primary = rc & 0xff;
    if (m_db && (primary == SQLITE_CORRUPT || (primary == SQLITE_NOTADB && code == ErrWrongPassword))) {
        if (m_damage.isEmpty())
            markDamaged(damagedFileOf(rc), msg, rc);
        failDamaged(operation);
    }
    // Once a file is found damaged, a write refused or a file no longer keyed is that damage.
    if (!m_damage.isEmpty() && (primary == SQLITE_READONLY || primary == SQLITE_NOTADB))
        failDamaged(operation);
    // No room left where the files grow (their log and its index included):
    // the files are sound, the disk is full.
    if (isDiskFull(rc, m_db ? sqlite3_system_errno(m_db) : 0))
        throw DiskFullError(operation, QStringLiteral("%1 (engine code %2)").arg(msg).arg(rc), diskFullPlace());
    throw DbError(operation, code, QStringLiteral("%1 (engine code %2)").arg(msg).arg(rc));
}

QString SqliteEngine::diskFullPlace() const {
    return QStringLiteral("the database folder %1").arg(QDir::toNativeSeparators(m_folder));
}

void SqliteEngine::markDamaged(const QString& file, const QString& message, int rc) {
    m_damage = QStringLiteral("the database file %1 is damaged (%2, engine code %3). Nothing more is written into it. "
                              "End the programs on every workstation that uses it, keep a copy of the damaged file, "
                              "and restore the file from the latest backup (the backup archive holds it under its own "
                              "name).")
                   .arg(QDir::toNativeSeparators(file), message)
                   .arg(rc);
    if (m_db)
        sqlite3_exec(m_db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    FolderStates& states = folderStates();
    const std::lock_guard lock(states.mutex);
    if (!states.damage.contains(m_folder))
        states.damage.insert(m_folder, m_damage);
}

void SqliteEngine::failDamaged(const QString& operation) { throw DatabaseDamaged(operation, m_damage); }

void SqliteEngine::takeOverDamage() {
    if (!m_damage.isEmpty() || m_folder.isEmpty())
        return;
    {
        FolderStates& states = folderStates();
        const std::lock_guard lock(states.mutex);
        const auto it = states.damage.constFind(m_folder);
        if (it == states.damage.constEnd())
            return;
        m_damage = *it;
    }
    if (m_db)
        sqlite3_exec(m_db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
}

void SqliteEngine::beforeWrite(const QString& operation) {
    takeOverDamage();
    if (!m_damage.isEmpty())
        failDamaged(operation);
    FolderStates& states = folderStates();
    CheckProgress progress;
    {
        const std::lock_guard lock(states.mutex);
        if (!states.checkBeforeWrites || states.checked.contains(m_folder))
            return;
        progress = states.progress;
    }
    checkFiles(progress);
    const std::lock_guard lock(states.mutex);
    states.checked.insert(m_folder);
}

void SqliteEngine::checkBeforeWrites(CheckProgress progress) {
    FolderStates& states = folderStates();
    const std::lock_guard lock(states.mutex);
    states.checkBeforeWrites = true;
    states.progress = std::move(progress);
}

void SqliteEngine::endCheckBeforeWrites() {
    FolderStates& states = folderStates();
    const std::lock_guard lock(states.mutex);
    states.checkBeforeWrites = false;
    states.progress = {};
}

QString SqliteEngine::damagedFileOf(int rc) {
    (void)rc;
    if (!m_priv.attached)
        return m_main.path;
    // The first page of each file, then the private file (a few small tables) whole.
    if (sqlite3_exec(m_db, "SELECT count(*) FROM priv.sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        return m_priv.path;
    if (sqlite3_exec(m_db, "SELECT count(*) FROM main.sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        return m_main.path;
    sqlite3_stmt* st = nullptr;
    bool privateSound = false;
    if (sqlite3_prepare_v2(m_db, "PRAGMA priv.quick_check(1)", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        privateSound = text && std::strcmp(text, "ok") == 0;
    }
    sqlite3_finalize(st);
    return privateSound ? m_main.path : m_priv.path;
}

void SqliteEngine::checkFiles(const CheckProgress& progress) {
    const QString op = QStringLiteral("check the database files in ") + m_folder;
    takeOverDamage();
    if (!m_damage.isEmpty())
        failDamaged(op);
    // Every table and every index is walked to its end, so that each page
    // of it is read and deciphered and its check sum compared; the long
    // values (memos and binary columns), which continue on pages of their
    // own, are read too. ("WHERE 1" keeps the engine from counting the rows
    // of the table's smallest index in place of the tree named.)
    struct Tree {
        File* file;
        QString sql;
    };
    std::vector<Tree> trees;
    for (File* f : {&m_main, &m_priv}) {
        requireReadable(*f, op);
        const RowSet listed = select(QStringLiteral("SELECT type, name, tbl_name FROM %1.sqlite_master "
                                                    "WHERE rootpage > 0 AND type IN ('table', 'index')")
                                         .arg(f->schema),
                                     {});
        for (const auto& tree : listed.rows) {
            const QString table = f->schema + QLatin1Char('.') + quoteIdentifier(tree[2].toString());
            if (tree[0].toString() == QLatin1String("index")) {
                trees.push_back({f, QStringLiteral("SELECT count(*) FROM %1 INDEXED BY %2 WHERE 1")
                                        .arg(table, quoteIdentifier(tree[1].toString()))});
                continue;
            }
            QStringList read{QStringLiteral("count(*)")};
            for (const ColumnDef& c : tableDef(tree[2].toString()).columns)
                if (c.type == FieldType::Memo || c.type == FieldType::Binary)
                    read << QStringLiteral("sum(length(%1 || ''))").arg(quoteIdentifier(c.name));
            trees.push_back({f, QStringLiteral("SELECT %1 FROM %2 NOT INDEXED WHERE 1")
                                    .arg(read.join(QLatin1String(", ")), table)});
        }
    }
    int done = 0;
    for (const Tree& tree : trees) {
        if (progress)
            progress(done, static_cast<int>(trees.size()));
        const QByteArray utf8 = tree.sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(m_db, utf8.constData(), -1, &st, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(st);
        const int primary = rc & 0xff;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
            markDamaged(tree.file->path, msg, rc);
            failDamaged(op);
        }
        // An index the engine finds no plan to walk alone (SQLITE_ERROR) is
        // passed over; any other failure is not the files'.
        if (rc != SQLITE_DONE && rc != SQLITE_ERROR)
            fail(op, rc);
        ++done;
    }
    if (progress)
        progress(done, done);
}

void SqliteEngine::exec(const QString& sql, const QString& operation) {
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (err)
        sqlite3_free(err);
    if (rc != SQLITE_OK)
        fail(operation, rc);
}

void SqliteEngine::execWaitingForLocks(const QString& sql, const QString& operation) {
    // The switch of a new file to its log takes the file to itself. Two
    // programs opening it at the same moment each hold the lock of a reader
    // while waiting for the other's: the engine answers one of them at once,
    // without its busy handler, and the switch is tried again until it can be
    // made, for as long as the handler would have waited.
    const QByteArray text = sql.toUtf8();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int rc = sqlite3_exec(m_db, text.constData(), nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
        if ((rc & 0xff) != SQLITE_BUSY || waited.elapsed() >= kBusyTimeoutMs)
            fail(operation, rc);
        QThread::msleep(5);
    }
}

QString SqliteEngine::changeStamp() {
    const QString op = QStringLiteral("read the data version");
    sqlite3_stmt* st = prepare(QStringLiteral("PRAGMA data_version"), op);
    const int rc = sqlite3_step(st);
    const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    if (rc != SQLITE_ROW)
        fail(op, rc);
    return QString::number(m_generation) + QLatin1Char('/') + QString::number(version);
}

sqlite3_stmt* SqliteEngine::prepare(const QString& sql, const QString& operation) {
    if (!m_db)
        throw DbError(operation, ErrBadState, QStringLiteral("the database is not open"));
    if (!m_lastStatement || sql != m_lastSql) {
        if (auto it = m_cache.constFind(sql); it != m_cache.constEnd()) {
            m_lastSql = it.key();
            m_lastStatement = *it;
        } else {
            m_lastStatement = nullptr;
        }
    }
    if (m_lastStatement) {
        sqlite3_reset(m_lastStatement);
        sqlite3_clear_bindings(m_lastStatement);
        return m_lastStatement;
    }
    const QByteArray utf8 = translateForSqlite(sql).toUtf8();
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &st, &tail);
    if (rc != SQLITE_OK)
        fail(operation, rc);
    if (!st)
        throw DbError(operation, ErrSqlSyntax, QStringLiteral("the statement is empty"));
    if (tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";") {
        sqlite3_finalize(st);
        throw DbError(operation, ErrSqlSyntax, QStringLiteral("only one statement can run with parameters"));
    }
    if (m_cache.size() > 256)
        clearStatementCache();
    m_cache.insert(sql, st);
    m_lastSql = sql;
    m_lastStatement = st;
    return st;
}

std::optional<FieldType> SqliteEngine::declaredType(const char* decl) {
    if (!decl)
        return std::nullopt;
    const QByteArray key(decl);
    if (auto it = m_declTypes.constFind(key); it != m_declTypes.constEnd())
        return *it;
    int size = 0;
    const auto t = typeFromDecl(QString::fromUtf8(key), false, &size);
    m_declTypes.insert(key, t);
    return t;
}

void SqliteEngine::clearStatementCache() {
    for (auto* st : std::as_const(m_cache))
        sqlite3_finalize(st);
    m_cache.clear();
    m_lastSql.clear();
    m_lastStatement = nullptr;
}

void SqliteEngine::bindAll(sqlite3_stmt* st, const QVariantList& params, const QString& operation) {
    const int expected = sqlite3_bind_parameter_count(st);
    if (expected != params.size())
        throw DbError(operation, ErrSqlSyntax,
                      QStringLiteral("the statement has %1 parameters, %2 given").arg(expected).arg(params.size()));
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& given = params[i];
        const int idx = i + 1;
        // The statement comes new or with its values cleared: a placeholder
        // without a value is NULL already.
        if (!given.isValid())
            continue;
        if (given.isNull()) {
            sqlite3_bind_null(st, idx);
            continue;
        }
        // Numbers and texts are stored as they are given, without a copy.
        const int givenType = given.metaType().id();
        if (givenType == QMetaType::Int || givenType == QMetaType::LongLong) {
            sqlite3_bind_int64(st, idx, given.toLongLong());
            continue;
        }
        if (givenType == QMetaType::QString) {
            const QByteArray s = given.toString().toUtf8();
            sqlite3_bind_text(st, idx, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            continue;
        }
        const QVariant v = toStorage(given);
        if (v.isNull()) {
            sqlite3_bind_null(st, idx);
            continue;
        }
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: sqlite3_bind_int64(st, idx, v.toLongLong()); break;
        case QMetaType::Double:
        case QMetaType::Float: sqlite3_bind_double(st, idx, v.toDouble()); break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            sqlite3_bind_blob(st, idx, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray s = v.toString().toUtf8();
            sqlite3_bind_text(st, idx, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        }
    }
}

RowSet SqliteEngine::select(const QString& sql, const QVariantList& params, const std::vector<FieldType>* types) {
    const QString op = QStringLiteral("select");
    sqlite3_stmt* st = prepare(sql, op);
    bindAll(st, params, op);
    RowSet rs;
    const int n = sqlite3_column_count(st);
    if (types && static_cast<int>(types->size()) != n)
        throw DbError(op, ErrEngine, QStringLiteral("result has %1 columns, %2 types given").arg(n).arg(types->size()));
    rs.columns.reserve(n);
    for (int i = 0; i < n; ++i) {
        rs.columns << QString::fromUtf8(sqlite3_column_name(st, i));
        rs.columnTypes.push_back(declaredType(sqlite3_column_decltype(st, i)));
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(columnValue(st, i, types ? &(*types)[i] : nullptr));
        rs.rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        fail(op, rc);
    return rs;
}

std::shared_ptr<const RowPage> SqliteEngine::selectPage(const QString& sql, const QVariantList& params,
                                                        const std::vector<FieldType>& types, int expectedRows) {
    const QString op = QStringLiteral("select");
    sqlite3_stmt* st = prepare(sql, op);
    bindAll(st, params, op);
    const int n = sqlite3_column_count(st);
    if (n < 1 || static_cast<int>(types.size()) != n)
        throw DbError(op, ErrEngine, QStringLiteral("result has %1 columns, %2 types given").arg(n).arg(types.size()));
    auto page = std::make_shared<SqlitePage>(types, expectedRows);
    int rc;
    try {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            page->readRow(st);
            if (page->size() == expectedRows) { // all there can be: no step to the end
                rc = SQLITE_DONE;
                break;
            }
        }
    } catch (...) {
        sqlite3_reset(st);
        throw;
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        fail(op, rc);
    page->finish();
    return page;
}

ExecResult SqliteEngine::execute(const QString& sql, const QVariantList& params) {
    const QString op = QStringLiteral("execute");
    suspendStreamsBefore(sql);
    sqlite3_stmt* st = prepare(sql, op);
    if (!sqlite3_stmt_readonly(st)) {
        beforeWrite(op);
        st = prepare(sql, op); // the check ran statements of its own
    }
    bindAll(st, params, op);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        fail(op, rc);
    ExecResult r{sqlite3_changes(m_db), sqlite3_last_insert_rowid(m_db)};
    ++m_generation;
    noteWrite(m_generation, sql, hasTriggers());
    static const QRegularExpression ddl(QStringLiteral("^\\s*(CREATE|ALTER|DROP)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Only a statement that starts with C, A or D can be one.
    const QStringView head = QStringView(sql).trimmed();
    const QChar first = head.isEmpty() ? QChar() : head.front().toUpper();
    if ((first == u'C' || first == u'A' || first == u'D') && ddl.match(sql).hasMatch())
        invalidateDefs();
    return r;
}

void SqliteEngine::executeScript(const QString& sql) {
    if (!m_db)
        throw DbError("execute script", ErrBadState, QStringLiteral("the database is not open"));
    beforeWrite(QStringLiteral("execute script"));
    suspendStreams();
    exec(translateForSqlite(sql), QStringLiteral("execute script"));
    ++m_generation;
    invalidateDefs();
    clearStatementCache();
}

void SqliteEngine::begin() {
    if (m_inTransaction)
        throw DbError("start transaction", ErrBadState, QStringLiteral("a transaction is already active"));
    takeOverDamage();
    if (!m_damage.isEmpty())
        failDamaged(QStringLiteral("start transaction"));
    // A transaction whose undoing failed when it ended (the disk gone) is
    // undone now, before the new one.
    if (m_db && !sqlite3_get_autocommit(m_db))
        exec(QStringLiteral("ROLLBACK"), QStringLiteral("start transaction"));
    exec(QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("start transaction"));
    m_inTransaction = true;
}

void SqliteEngine::commit() {
    if (!m_inTransaction)
        throw DbError("commit", ErrBadState, QStringLiteral("no transaction is active"));
    // What a transaction wrote before the damage was found is not committed.
    if (!m_damage.isEmpty()) {
        try {
            rollback();
        } catch (const DbError&) {
        }
        failDamaged(QStringLiteral("commit"));
    }
    try {
        exec(QStringLiteral("COMMIT"), QStringLiteral("commit"));
    } catch (const DbError&) {
        // A commit the engine refused (the disk full, a write error) may
        // leave its transaction open: it is undone here, so that nothing of
        // it is stored and the next transaction can begin once the cause
        // is gone. The commit's error is the one reported.
        try {
            rollback();
        } catch (const DbError&) {
        }
        throw;
    }
    m_inTransaction = false;
    if (m_rowLocks)
        m_rowLocks->transactionEnded();
}

void SqliteEngine::rollback() {
    if (!m_inTransaction)
        throw DbError("rollback", ErrBadState, QStringLiteral("no transaction is active"));
    m_inTransaction = false;
    invalidateDefs();
    ++m_generation;
    suspendStreams();
    // The rows kept locked for the transaction are given back once its
    // writes are undone, or when the engine could not undo them either.
    const auto giveBackRows = qScopeGuard([this] {
        if (m_rowLocks)
            m_rowLocks->transactionEnded();
    });
    if (!sqlite3_get_autocommit(m_db))
        exec(QStringLiteral("ROLLBACK"), QStringLiteral("rollback"));
}

bool SqliteEngine::inTransaction() const { return m_inTransaction; }

void SqliteEngine::invalidateDefs() {
    definitionsChanged();
    m_defs.clear();
    m_triggers.reset();
}

bool SqliteEngine::hasTriggers() {
    if (!m_triggers) {
        QString sql = QStringLiteral("SELECT 1 FROM main.sqlite_master WHERE type='trigger'");
        if (m_priv.attached)
            sql += QStringLiteral(" UNION ALL SELECT 1 FROM priv.sqlite_master WHERE type='trigger'");
        m_triggers = !select(sql + QStringLiteral(" LIMIT 1"), {}).rows.empty();
    }
    return *m_triggers;
}

QStringList SqliteEngine::tableNames() {
    QStringList names;
    for (File* f : {&m_main, &m_priv}) {
        if (!f->keyed)
            continue;
        requireReadable(*f, QStringLiteral("list tables"));
        names << tablesOf(*f);
    }
    return names;
}

QStringList SqliteEngine::tablesOf(File& f) {
    QStringList names;
    const RowSet rs = select(
        QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' ORDER BY name")
            .arg(f.schema),
        {});
    for (const auto& r : rs.rows)
        names << r[0].toString();
    return names;
}

bool SqliteEngine::tableExists(const QString& table) {
    File& f = fileOf(table);
    requireReadable(f, "look up table " + table);
    const RowSet rs = select(
        QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type='table' AND name=? COLLATE NOCASE").arg(f.schema),
        {table});
    return !rs.rows.empty();
}

TableDef SqliteEngine::tableDef(const QString& table) {
    const QString key = table.toLower();
    if (auto it = m_defs.constFind(key); it != m_defs.constEnd())
        return *it;
    const QString op = "open table " + table;
    File& f = fileOf(table);
    requireReadable(f, op);
    const RowSet named = select(
        QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type='table' AND name=? COLLATE NOCASE").arg(f.schema),
        {table});
    if (named.rows.empty())
        throw DbError(op, ErrTableNotFound, QStringLiteral("the table does not exist"));
    TableDef def;
    def.name = named.rows[0][0].toString();
    const QString q = quoteIdentifier(def.name);
    const RowSet cols = select(QStringLiteral("PRAGMA %1.table_info(%2)").arg(f.schema, q), {});
    for (const auto& r : cols.rows) {
        int size = 0;
        const auto t = typeFromDecl(r[2].toString(), r[5].toLongLong() > 0, &size);
        def.columns.push_back(ColumnDef{r[1].toString(), t.value_or(FieldType::Memo), size});
    }
    const RowSet idx = select(QStringLiteral("PRAGMA %1.index_list(%2)").arg(f.schema, q), {});
    const QString prefix = def.name + "$";
    for (const auto& r : idx.rows) {
        const QString iname = r[1].toString();
        if (!iname.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        IndexDef id;
        id.name = iname.mid(prefix.size());
        id.unique = r[2].toLongLong() != 0;
        const RowSet info =
            select(QStringLiteral("PRAGMA %1.index_xinfo(%2)").arg(f.schema, quoteIdentifier(iname)), {});
        QStringList upperFields; // the fields of the index's UPPER(...) keys, in key order
        qsizetype nextUpper = 0;
        for (const auto& c : info.rows) {
            if (c[5].toLongLong() == 0) // not a key column
                continue;
            if (c[1].toLongLong() == -2) { // an expression: one of our upper-cased keys
                if (upperFields.isEmpty()) {
                    const RowSet created = select(
                        QStringLiteral("SELECT sql FROM %1.sqlite_master WHERE type='index' AND name=?").arg(f.schema),
                        {iname});
                    if (!created.rows.empty())
                        upperFields = upperKeyFields(created.rows[0][0].toString());
                }
                if (nextUpper >= upperFields.size())
                    throw DbError(op, ErrIndexCorrupt,
                                  QStringLiteral("the index %1 has a key expression that is not UPPER(field)").arg(iname));
                const ColumnDef* column = def.column(upperFields[nextUpper]);
                id.fields << (column ? column->name : upperFields[nextUpper]);
                ++nextUpper;
                id.upperCase = true;
            } else {
                id.fields << c[2].toString();
            }
            id.descending = c[3].toLongLong() != 0;
            id.caseInsensitive = c[4].toString().compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0;
        }
        def.indexes.push_back(id);
    }
    m_defs.insert(key, def);
    return def;
}

QString SqliteEngine::ddlType(const ColumnDef& c) const {
    switch (c.type) {
    case FieldType::FixedText:
        if (c.size <= 0)
            throw DbError("define column " + c.name, ErrSqlSyntax, QStringLiteral("a fixed text column needs a width"));
        return QStringLiteral("CHAR(%1)").arg(c.size);
    case FieldType::Memo: return QStringLiteral("TEXT");
    case FieldType::SmallInt: return QStringLiteral("SMALLINT");
    case FieldType::Integer: return QStringLiteral("INTEGER");
    case FieldType::AutoInc: return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case FieldType::Double: return QStringLiteral("DOUBLE");
    case FieldType::Boolean: return QStringLiteral("BOOLEAN");
    case FieldType::Date: return QStringLiteral("DATE");
    case FieldType::DateTime: return QStringLiteral("TIMESTAMP");
    case FieldType::Binary: return QStringLiteral("BLOB");
    }
    return {};
}

void SqliteEngine::createTable(const TableDef& def) {
    suspendStreams();
    const QString op = "create table " + def.name;
    requireReadable(fileOf(def.name), op);
    int autoIncs = 0;
    QStringList cols;
    for (const auto& c : def.columns) {
        cols << quoteIdentifier(c.name) + " " + ddlType(c);
        autoIncs += c.type == FieldType::AutoInc;
    }
    if (autoIncs > 1)
        throw DbError(op, ErrSqlSyntax, QStringLiteral("a table can have one auto-increment column only"));
    if (cols.isEmpty())
        throw DbError(op, ErrSqlSyntax, QStringLiteral("a table needs at least one column"));
    beforeWrite(op);
    const bool ownTransaction = !m_inTransaction;
    if (ownTransaction)
        exec(QStringLiteral("SAVEPOINT create_table"), op);
    try {
        exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(qualifiedTable(def.name), cols.join(", ")), op);
        for (const auto& i : def.indexes)
            createIndex(def.name, i);
        if (ownTransaction)
            exec(QStringLiteral("RELEASE create_table"), op);
    } catch (...) {
        if (ownTransaction) {
            sqlite3_exec(m_db, "ROLLBACK TO create_table; RELEASE create_table", nullptr, nullptr, nullptr);
        }
        invalidateDefs();
        throw;
    }
    invalidateDefs();
    ++m_generation;
}

void SqliteEngine::dropTable(const QString& table) {
    suspendStreams();
    const QString op = "drop table " + table;
    requireReadable(fileOf(table), op);
    beforeWrite(op);
    clearStatementCache();
    exec(QStringLiteral("DROP TABLE %1").arg(qualifiedTable(table)), op);
    invalidateDefs();
    ++m_generation;
}

void SqliteEngine::addColumn(const QString& table, const ColumnDef& column) {
    suspendStreams();
    const QString op = "add column " + column.name + " to " + table;
    if (column.type == FieldType::AutoInc)
        throw DbError(op, ErrSqlSyntax, QStringLiteral("an auto-increment column cannot be added to a table"));
    requireReadable(fileOf(table), op);
    beforeWrite(op);
    clearStatementCache();
    exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(qualifiedTable(table), quoteIdentifier(column.name),
                                                               ddlType(column)),
         op);
    invalidateDefs();
    ++m_generation;
}

void SqliteEngine::createIndex(const QString& table, const IndexDef& index) {
    suspendStreams();
    const QString op = "create index " + index.name + " on " + table;
    File& f = fileOf(table);
    requireReadable(f, op);
    beforeWrite(op);
    if (index.fields.isEmpty())
        throw DbError(op, ErrSqlSyntax, QStringLiteral("an index needs at least one field"));
    QStringList parts;
    const TableDef def = index.upperCase ? tableDef(table) : TableDef{};
    bool anyUpper = false;
    for (const auto& fld : index.fields) {
        QString key = quoteIdentifier(fld);
        if (index.upperCase) {
            const ColumnDef* c = def.column(fld);
            if (!c)
                throw DbError(op, ErrSqlSyntax, QStringLiteral("no such column: %1").arg(fld));
            if (c->type == FieldType::FixedText || c->type == FieldType::Memo) {
                key = "UPPER(" + key + ")";
                anyUpper = true;
            }
        }
        parts << key + (index.caseInsensitive ? " COLLATE NOCASE" : "") + (index.descending ? " DESC" : "");
    }
    if (index.upperCase && !anyUpper)
        throw DbError(op, ErrSqlSyntax, QStringLiteral("an upper-cased index needs a text field"));
    const QString sql = QStringLiteral("CREATE %1INDEX %2.%3 ON %4 (%5)")
                            .arg(index.unique ? "UNIQUE " : "", f.schema, quoteIdentifier(table + "$" + index.name),
                                 quoteIdentifier(table), parts.join(", "));
    exec(sql, op);
    invalidateDefs();
    ++m_generation;
}

void SqliteEngine::dropIndex(const QString& table, const QString& index) {
    suspendStreams();
    const QString op = "drop index " + index + " on " + table;
    File& f = fileOf(table);
    requireReadable(f, op);
    beforeWrite(op);
    clearStatementCache();
    exec(QStringLiteral("DROP INDEX %1.%2").arg(f.schema, quoteIdentifier(table + "$" + index)), op);
    invalidateDefs();
}

void SqliteEngine::reindex(const QString& table) {
    suspendStreams();
    const QString op = "rebuild the indexes of " + table;
    requireReadable(fileOf(table), op);
    beforeWrite(op);
    exec(QStringLiteral("REINDEX %1").arg(qualifiedTable(table)), op);
}

bool SqliteEngine::isEncrypted(const QString& table) { return fileOf(table).encrypted; }

bool SqliteEngine::isReadable(const QString& table) {
    File& f = fileOf(table);
    return m_db && f.keyed && (&f == &m_main || m_main.keyed);
}

void SqliteEngine::enableEncryption(const QString& table, const QString& password) {
    const QString op = "set the password of " + table;
    if (!m_db)
        throw DbError(op, ErrBadState, QStringLiteral("the database is not open"));
    File& f = fileOf(table);
    if (!f.encrypted) {
        // A plain file keeps the password for a following encryptTable.
        f.password = password;
        return;
    }
    if (f.keyed) {
        if (f.password != password)
            throw DbError(op, ErrWrongPassword, QStringLiteral("the password does not open the encrypted table"));
        return;
    }
    setFileKey(f, password, op);
}

void SqliteEngine::reencryptFile(File& f, const QString& newPassword, const QString& operation,
                                 const RewriteProgress& progress) {
    if (m_inTransaction)
        throw DbError(operation, ErrBadState, QStringLiteral("a transaction is active"));
    beforeWrite(operation);
    if (!m_folderLock->tryChange(true))
        throw DbError(operation, ErrLockFailed,
                      QStringLiteral("the database is in use by another connection; these tables stay %1: %2")
                          .arg(f.encrypted ? QStringLiteral("encrypted as they were") : QStringLiteral("unencrypted"),
                               tablesOf(f).join(QLatin1String(", "))));
    struct Downgrade {
        FileLock* l;
        ~Downgrade() { l->tryChange(false); }
    } downgrade{m_folderLock.get()};

    const QString oldPassword = f.encrypted ? f.password : QString();
    const QString tmp = f.path + ".new";
    // Everything written so far goes into the file before it is copied.
    exec(QStringLiteral("PRAGMA %1.wal_checkpoint(TRUNCATE)").arg(f.schema), operation);
    exportDatabase(f.path, oldPassword, tmp, newPassword, operation, progress);

    closeHandle();
    QFile::remove(f.path + "-wal");
    QFile::remove(f.path + "-shm");
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(f.path).constData()) != 0) {
        QFile::remove(tmp);
        openMainHandle();
        throw DbError(operation, ErrIo, QStringLiteral("the new file could not replace the old one"));
    }
    f.encrypted = !newPassword.isEmpty();
    f.password = newPassword;
    openMainHandle();
}

int SqliteEngine::pageSizeOf(File& f) {
    if (f.encrypted)
        return f.pageSize;
    requireReadable(f, "read the page size of " + f.path);
    return select(QStringLiteral("PRAGMA %1.page_size").arg(f.schema), {}).rows.at(0).at(0).toInt();
}

QStringList SqliteEngine::filesWithOlderPages() {
    QStringList files;
    if (!m_db)
        return files;
    for (File* f : {&m_priv, &m_main})
        if (f->keyed && (f == &m_main || m_main.keyed) && QFileInfo(f->path).size() > 0 &&
            pageSizeOf(*f) != kPageSize)
            files << QFileInfo(f->path).fileName();
    return files;
}

void SqliteEngine::rewriteOlderPages(const RewriteProgress& progress) {
    const QStringList older = filesWithOlderPages();
    std::vector<std::pair<File*, qint64>> files; // with its size
    qint64 expected = 0;
    for (File* f : {&m_priv, &m_main})
        if (older.contains(QFileInfo(f->path).fileName())) {
            files.emplace_back(f, QFileInfo(f->path).size());
            expected += files.back().second;
        }
    qint64 done = 0;
    for (const auto& [f, size] : files) {
        RewriteProgress ofFile;
        if (progress)
            ofFile = [&, size = size](qint64 written, qint64 ofSource) {
                progress(done + (written >= ofSource ? size : std::min(written, size)), expected);
            };
        reencryptFile(*f, f->encrypted ? f->password : QString(),
                      QStringLiteral("write %1 in pages of %2 bytes").arg(f->path).arg(kPageSize), ofFile);
        done += size;
    }
}

void SqliteEngine::encryptTable(const QString& table) {
    const QString op = "encrypt table " + table;
    File& f = fileOf(table);
    requireReadable(f, op);
    if (f.encrypted)
        throw DbError(op, ErrEngine, QStringLiteral("the table is already encrypted"));
    if (f.password.isEmpty())
        throw DbError(op, ErrPasswordRequired, QStringLiteral("no password was set for the table"));
    reencryptFile(f, f.password, op);
}

void SqliteEngine::decryptTable(const QString& table) {
    const QString op = "decrypt table " + table;
    File& f = fileOf(table);
    requireReadable(f, op);
    if (!f.encrypted)
        throw DbError(op, ErrEngine, QStringLiteral("the table is not encrypted"));
    reencryptFile(f, QString(), op);
}

std::unique_ptr<TableLock> SqliteEngine::lockTable(const QString& table, bool exclusive) {
    if (m_folder.isEmpty() || !m_lockFiles)
        throw DbError("lock table " + table, ErrBadState, QStringLiteral("the database is not open"));
    QString key = table.toLower();
    std::unique_ptr<FileLock> l;
    auto& idle = m_lockFiles->idle[key];
    if (idle.empty()) {
        l = FileLock::openUnlocked(m_folder + "/locks/" + key + ".lock");
    } else {
        l = std::move(idle.back());
        idle.pop_back();
    }
    if (!l->tryLock(exclusive)) {
        idle.push_back(std::move(l));
        throw DbError(exclusive ? "open table " + table + " exclusively" : "open table " + table, ErrLockFailed,
                      QStringLiteral("the table is opened exclusively by another user"));
    }
    return std::make_unique<FileTableLock>(std::move(l), m_lockFiles, std::move(key));
}

// The transaction began with BEGIN IMMEDIATE: it holds the write lock of the
// database from then on, and another connection's transaction (of this
// process or another) waits for it at its own start. Whatever this one
// checks and writes, no other transaction comes in between.
void SqliteEngine::lockForTransaction(const QString& name, bool /*exclusive*/, int /*waitMs*/) {
    if (!m_inTransaction)
        throw DbError("claim " + name, ErrBadState, QStringLiteral("no transaction is active"));
}

std::unique_ptr<TableLock> SqliteEngine::lockRow(const QString& table, qint64 key) {
    if (m_folder.isEmpty() || !m_lockFiles)
        throw DbError("edit a row of " + table, ErrBadState, QStringLiteral("the database is not open"));
    if (!m_rowLocks) {
        m_rowLocks = std::make_shared<RowLockRegistry>(
            [this](const QString& t, qint64 k) {
                auto& file = m_rowLockFiles[t];
                if (!file)
                    file = ByteLockFile::open(m_folder + "/locks/" + t + ".rows");
                return file->tryLock(k);
            },
            [this](const QList<RowLockRegistry::Row>& rows) {
                for (const auto& [t, k] : rows)
                    if (const auto it = m_rowLockFiles.find(t); it != m_rowLockFiles.end())
                        (*it)->unlock(k);
            },
            [this] { return m_inTransaction; });
    }
    return m_rowLocks->lock(table, key);
}

} // namespace platform::db
