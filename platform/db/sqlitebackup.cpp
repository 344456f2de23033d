// The online backup of the local engine's files.
// The codec entry points (sqlite3_key) are declared only with this set.
#define SQLITE_HAS_CODEC 1
#include "sqliteengine.h"
#include "dberror.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QFileInfo>

namespace platform::db {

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
