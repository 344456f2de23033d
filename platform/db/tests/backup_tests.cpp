// The online backup of a local database folder: consistent copies of both
// files, taken while the database is open and written to, that open with the
// passwords of the originals.
#include "twofilefixture.h"

#include "db/dberror.h"
#include "db/sqliteengine.h"

#include <QDir>
#include <QFile>

using namespace dbtest;

namespace {

class BackupTest : public TwoFileDbFixture {
protected:
    // Twenty patients and one user are the starting counts, from which the expected pairs (20, 1)
    // and (21, 1) follow.
    void SetUp() override { setUpTwoFiles(20, QStringLiteral("Name"), QStringLiteral("Supervisor")); }

    // Opens the database at `where` with the given passwords and counts the rows.
    std::pair<int, int> rowsIn(const QString& where, const QString& mainPassword, const QString& secondPassword) {
        // A connection of its own reads the copy, so the answer does not rest on what the
        // fixture's connection has open or has been told.
        Connection c("copy");
        c.setPrivateTables(kPrivate);
        c.setConnectPath(where);
        c.connect();
        Table t(&c, "t", "OsPatient");
        // The password is handed over while open() runs, since opening an encrypted copy without
        // one throws. An empty password skips the call, as for plain copies.
        t.afterOpen = [&](Dataset& ds) {
            if (!mainPassword.isEmpty())
                static_cast<Table&>(ds).enableEncryption(mainPassword);
        };
        t.open();
        Table u(&c, "u", "Users41");
        u.afterOpen = [&](Dataset& ds) {
            if (!secondPassword.isEmpty())
                static_cast<Table&>(ds).enableEncryption(secondPassword);
        };
        u.open();
        return {t.recordCount(), u.recordCount()};
    }

    QTemporaryDir target;
};

TEST_F(BackupTest, TheCopiesHoldEveryCommittedRowAndOpenWithTheOriginalsPasswords) {
    encryptBoth();
    // Keep the database busy: an open cursor and rows that are still only in the log.
    Table t(conn.get(), "t", "OsPatient");
    t.enableEncryption(kMain);
    t.open();
    // Makes 21 patients, one of them posted after the cursor was opened.
    addPatient(t, "Late", "Row", {2001, 2, 3}, "K20");
    Table u(conn.get(), "u", "Users41");
    u.enableEncryption(kSecond);
    u.open();

    const BackupCopy copy = conn->engine().backupTo(target.path());
    EXPECT_EQ(copy.files, (QStringList{SqliteEngine::kMainFile, SqliteEngine::kPrivateFile}));
    EXPECT_TRUE(copy.liveFiles.contains(QString(SqliteEngine::kMainFile) + "-wal"));
    EXPECT_TRUE(copy.liveFiles.contains(QString(SqliteEngine::kPrivateFile) + "-wal"));
    // Each copy stands alone: no log beside it.
    EXPECT_FALSE(QFile::exists(target.filePath(QString(SqliteEngine::kMainFile) + "-wal")));

    // Comes after the check for a log, because opening the copy could itself create one. 20 rows
    // and the late one give 21.
    EXPECT_EQ(rowsIn(target.path(), kMain, kSecond), std::make_pair(21, 1));
    // The original goes on working.
    addPatient(t, "After", "Backup", {2002, 2, 3}, "K21");
    // The post and the count go through the table that was open during the backup: 21 + 1.
    EXPECT_EQ(t.recordCount(), 22);
}

TEST_F(BackupTest, AnEncryptedCopyDoesNotOpenWithoutItsPassword) {
    encryptBoth();
    Table u(conn.get(), "u", "Users41");
    u.enableEncryption(kSecond);
    u.open();
    conn->engine().backupTo(target.path());
    Connection c("copy");
    c.setPrivateTables(kPrivate);
    c.setConnectPath(target.path());
    c.connect();
    Table t(&c, "t", "OsPatient");
    // No password at all must fail, and so must a wrong one below. The same Table is opened twice,
    // so a failed open has to leave it fit for another try.
    EXPECT_THROW(t.open(), DbError);
    t.afterOpen = [](Dataset& ds) { static_cast<Table&>(ds).enableEncryption("wrong"); };
    EXPECT_THROW(t.open(), DbError);
}

TEST_F(BackupTest, APlainDatabaseGivesPlainCopies) {
    conn->engine().backupTo(target.path());
    EXPECT_EQ(rowsIn(target.path(), {}, {}), std::make_pair(20, 1));
}

TEST_F(BackupTest, RefusedWhenItCannotGiveAWholeCopy) {
    // The order matters: the last case leaves both files encrypted and the connection reopened,
    // which would change the ground for a case after it.
    const struct {
        const char* what;
        std::function<void()> prepare;
        QString targetFolder;
        int code;
    } cases[] = {
        {"inside a transaction", [this] { conn->beginTransaction(); }, {}, ErrBadState},
        {"a missing target folder", [] {}, QStringLiteral("/no/such/folder"), ErrIo},
        {"the second file locked without its password",
         [this] {
             // Reconnecting makes the connection start without the passwords used for encrypting.
             // Only the main one is then given, so the refusal must come from the second file.
             encryptBoth();
             conn->disconnect();
             conn->connect();
             Table t(conn.get(), "t", "OsPatient");
             t.enableEncryption(kMain);
             t.open();
         },
         {}, ErrPasswordRequired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        try {
            // Cases without a folder of their own use the existing temporary one, so that the
            // folder cannot be the reason for their refusal.
            conn->engine().backupTo(c.targetFolder.isEmpty() ? target.path() : c.targetFolder);
            // Reached only when the backup did not throw, which counts as a failure here.
            ADD_FAILURE() << "backed up " << c.what;
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), c.code) << e.text().toStdString();
            EXPECT_TRUE(e.operation().startsWith("back up")) << e.text().toStdString();
        }
        // Ends the transaction of the first case; left open, it could refuse the later cases for
        // the wrong reason.
        if (conn->inTransaction())
            conn->rollback();
    }
}

} // namespace
