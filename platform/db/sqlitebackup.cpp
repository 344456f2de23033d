// The online backup of the local engine's files.
// The codec entry points (sqlite3_key) are declared only with this set.
#define SQLITE_HAS_CODEC 1
#include "sqliteengine.h"
#include "dberror.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace platform::db {

namespace {

// Checkpoints the log of `schema` into its file and empties it. True when
// the log is empty afterwards (no other connection read from it meanwhile).
bool logEmptied(sqlite3* db, const QByteArray& schema) {
    sqlite3_stmt* st = nullptr;
    bool emptied = false;
    const QByteArray sql = "PRAGMA " + schema + ".wal_checkpoint(TRUNCATE)";
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        emptied = sqlite3_column_int(st, 0) == 0 && sqlite3_column_int(st, 1) <= 0;
    sqlite3_finalize(st);
    return emptied;
}

bool execOk(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

} // namespace

bool SqliteEngine::copyFileAsStored(File& f, const QString& target, const QString& operation) {
    const QByteArray schema = f.schema.toUtf8();
    // The log written into the file, then a read of the file alone held: as
    // long as this connection reads the file without its log, no checkpoint
    // writes into it, and other connections' commits go into the log only.
    // Readers of other programs that keep the log are not waited for long:
    // the engine's online backup copies without them.
    sqlite3_busy_timeout(m_db, 250);
    const bool emptied = logEmptied(m_db, schema);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (!emptied || !execOk(m_db, "BEGIN"))
        return false;
    struct EndRead {
        sqlite3* db;
        ~EndRead() { execOk(db, "COMMIT"); }
    } endRead{m_db};
    const QByteArray read = "SELECT count(*) FROM " + schema + ".sqlite_master";
    if (!execOk(m_db, read.constData()))
        return false;
    // A commit between the checkpoint and the read would be in the snapshot
    // only through the log: then the copy goes through the engine.
    if (QFileInfo(f.path + "-wal").size() > 0)
        return false;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db, schema.constData(), SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return false;
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return false;
    // Through the connection's own handle of the file: another descriptor of
    // it, once closed, would drop this process's locks on it.
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        throw DbError(operation, ErrIo, "cannot create " + target + ": " + QString::fromLocal8Bit(std::strerror(errno)));
    const auto failHere = [&](const QString& message) {
        ::close(out);
        QFile::remove(target);
        throw DbError(operation, ErrIo, message);
    };
    constexpr sqlite3_int64 kChunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (sqlite3_int64 done = 0; done < size;) {
        const int n = static_cast<int>(std::min(kChunk, size - done));
        if (file->pMethods->xRead(file, buffer.get(), n, done) != SQLITE_OK)
            failHere("read " + f.path + ": " + QString::fromUtf8(sqlite3_errmsg(m_db)));
        for (int written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.get() + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                failHere("write " + target + ": " + QString::fromLocal8Bit(std::strerror(errno)));
            written += static_cast<int>(w);
        }
        done += n;
    }
    if (::close(out) != 0) {
        QFile::remove(target);
        throw DbError(operation, ErrIo, "write " + target + ": " + QString::fromLocal8Bit(std::strerror(errno)));
    }
    return true;
}

BackupCopy SqliteEngine::backupTo(const QString& targetFolder) {
    const QString op = "back up database " + m_folder;
    if (!m_db)
        throw DbError(op, ErrBadState, QStringLiteral("the database is not open"));
    if (m_inTransaction)
        throw DbError(op, ErrBadState, QStringLiteral("a transaction is active"));
    if (!QFileInfo(targetFolder).isDir())
        throw DbError(op, ErrIo, "the folder " + targetFolder + " does not exist");
    BackupCopy copy;
    for (File* f : {&m_main, &m_priv}) {
        const QString name = QFileInfo(f->path).fileName();
        const QString fileOp = "back up " + f->path;
        requireReadable(*f, fileOp);
        backupFile(*f, targetFolder + "/" + name, fileOp);
        copy.files << name;
        copy.liveFiles << name << name + "-wal" << name + "-shm" << name + "-journal";
    }
    return copy;
}

void SqliteEngine::backupFile(File& f, const QString& target, const QString& operation) {
    QFile::remove(target);
    // The file's pages as they are stored (enciphered with the original's
    // key), at the speed of the disk; while other connections keep the log
    // busy, the engine's online backup copies the pages one by one.
    if (copyFileAsStored(f, target, operation))
        return;
    QFile::remove(target);
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(target).constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    auto failHere = [&](const QString& message) {
        if (dest)
            sqlite3_close_v2(dest);
        QFile::remove(target);
        throw DbError(operation, ErrIo, message);
    };
    if (rc != SQLITE_OK)
        failHere(dest ? QString::fromUtf8(sqlite3_errmsg(dest)) : QStringLiteral("cannot create ") + target);
    // The copy is enciphered with the key of the original, page for page, so
    // in the original's page size (the online backup copies enciphered pages
    // only into pages of their own size): a file of an earlier version gives
    // a copy like it, which the engine opens as it opens the file.
    if (f.encrypted) {
        const QByteArray k = f.password.toUtf8();
        sqlite3_key(dest, k.constData(), static_cast<int>(k.size()));
        const QByteArray pages = "PRAGMA main.cipher_page_size = " + QByteArray::number(f.pageSize);
        if (sqlite3_exec(dest, pages.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            failHere(QString::fromUtf8(sqlite3_errmsg(dest)));
    }
    const QByteArray schema = f.schema.toUtf8();
    sqlite3_backup* b = sqlite3_backup_init(dest, "main", m_db, schema.constData());
    if (!b)
        failHere(QString::fromUtf8(sqlite3_errmsg(dest)));
    // Writers of other connections may hold the file for a moment.
    for (int attempt = 0;; ++attempt) {
        rc = sqlite3_backup_step(b, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt >= 100)
            break;
        sqlite3_sleep(100);
    }
    const int finish = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE || finish != SQLITE_OK)
        failHere(QString::fromUtf8(sqlite3_errstr(rc != SQLITE_DONE ? rc : finish)) + ": " +
                 QString::fromUtf8(sqlite3_errmsg(dest)));
    if (sqlite3_close(dest) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(dest));
        sqlite3_close_v2(dest);
        dest = nullptr;
        QFile::remove(target);
        throw DbError(operation, ErrIo, message);
    }
}

} // namespace platform::db
