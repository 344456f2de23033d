// The codec entry points (sqlite3_key) are declared only with this set.
#define SQLITE_HAS_CODEC 1
#include "olderpages.h"

#include "db/sqliteengine.h"
#include "db/sqlitefunctions.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>

namespace dbtest {

namespace {

bool exec(sqlite3* db, const QByteArray& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK)
        ADD_FAILURE() << sql.constData() << ": " << (err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return rc == SQLITE_OK;
}

} // namespace

void writeInOlderPages(const QString& path, const QString& password) {
    using platform::db::SqliteEngine;
    const QString older = path + ".older";
    QFile::remove(older);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    platform::db::registerSqliteFunctions(db); // the indexes of upper-cased keys are built anew
    const QByteArray key = password.toUtf8();
    sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
    // The file may be in either pages (a file of an earlier version stays one).
    bool readable = false;
    for (const int size : {SqliteEngine::kPageSize, SqliteEngine::kOlderPageSize}) {
        const QByteArray pages = "PRAGMA cipher_page_size = " + QByteArray::number(size);
        readable = sqlite3_exec(db, pages.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                   sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (readable)
            break;
    }
    EXPECT_TRUE(readable) << "the password does not open " << path.toStdString();
    const QByteArray quotedKey = "'" + QByteArray(key).replace("'", "''") + "'";
    const bool written =
        readable && exec(db, "ATTACH DATABASE '" + QFile::encodeName(older) + "' AS older KEY " + quotedKey) &&
        exec(db, "PRAGMA older.cipher_page_size = " + QByteArray::number(SqliteEngine::kOlderPageSize)) &&
        exec(db, "SELECT sqlcipher_export('older')") && exec(db, "DETACH DATABASE older");
    // The last connection checkpoints the log into the file it leaves.
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    ASSERT_TRUE(written);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    ASSERT_EQ(std::rename(QFile::encodeName(older).constData(), QFile::encodeName(path).constData()), 0);
}

} // namespace dbtest
