// Encrypted storage: passwords, the second file, first-start encryption of a
// plain folder in place, and what an encrypted file reveals.
#include "twofilefixture.h"

#include "db/dberror.h"
#include "db/engine.h"
#include "db/query.h"
#include "db/sqliteengine.h"
#include "db/table.h"
#include "db/connection.h"

#include <QFile>

using namespace dbtest;

namespace {

// These tests work on a folder with two database files, OsPatient in the main one and Users41 in
// the private one, each with a password of its own. Known names are stored in plain text first, so
// that searching the raw bytes of a file shows whether it is encrypted. Most tests encrypt both
// files, then disconnect and connect again, because a connection that did the encrypting can
// already read them. Passwords are then given in the open hooks of a dataset or directly to the
// engine. A derived fixture adds the check that runs before the first write.
class EncryptionTest : public TwoFileDbFixture {
protected:
    void SetUp() override { setUpTwoFiles(50, QStringLiteral("Plainname"), QStringLiteral("Supervisorname")); }

    // The file with its write-ahead log, if one is left.
    QByteArray fileBytes(const QString& name) {
        QByteArray all;
        // Committed pages may still be in the log and not yet in the main file, so both are
        // searched. A file that cannot be opened adds nothing.
        for (const QString& n : {name, name + "-wal"}) {
            QFile f(folder + "/" + n);
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }
};

// While a start is being made: the first write into a folder reads its two
// files whole before it (see SqliteEngine::checkBeforeWrites), with the
// passwords of both set.
class FirstWriteTest : public EncryptionTest {
protected:
    void SetUp() override {
        // More rows than in the other tests, so that the main file has enough pages for the damage
        // test to hit its middle.
        setUpTwoFiles(400, QStringLiteral("Patientname"), QStringLiteral("Supervisorname"));
        if (setUpStopped())
            return;
        encryptBoth();
        // The tests begin with files that are already encrypted and not open here, as a program
        // start finds them.
        conn->disconnect();
    }
    void TearDown() override {
        // The check is set through static functions and its callback holds this fixture, so it
        // must end before the fixture is gone and before another test writes.
        SqliteEngine::endCheckBeforeWrites();
        EncryptionTest::TearDown();
    }
    std::unique_ptr<Connection> keyedConnection() {
        auto c = newConnection(kPrivate);
        c->connect();
        // Both passwords are set before any write, since the check reads both files even when only
        // one of them is written.
        c->engine().enableEncryption("OsPatient", kMain);
        c->engine().enableEncryption("Users41", kSecond);
        return c;
    }
    void arm() {
        // Counts the reports and keeps the latest total, so a test can tell whether the check ran
        // and whether it ran again.
        SqliteEngine::checkBeforeWrites([this](int, int all) {
            ++progressCalls;
            trees = all;
        });
    }
    int progressCalls = 0;
    int trees = 0;
};

TEST_F(FirstWriteTest, SoundFilesAreReadWholeOnceThenWritten) {
    arm();
    auto first = keyedConnection();
    first->engine().execute("UPDATE OsPatient SET FirstName = 'Read' WHERE PatCode = 'K1'", {});
    EXPECT_GT(progressCalls, 0);
    EXPECT_GE(trees, 4); // both tables with their indexes
    // The count is taken after the first write. Neither a write to the other file nor one through
    // a second connection may raise it: the check is done once for the folder, not per file or
    // connection.
    const int calls = progressCalls;
    first->engine().execute("UPDATE Users41 SET Level = 2", {});
    auto second = keyedConnection(); // another connection of the folder
    second->engine().execute("UPDATE OsPatient SET FirstName = 'Again' WHERE PatCode = 'K2'", {});
    EXPECT_EQ(progressCalls, calls);
    EXPECT_EQ(second->engine().select("SELECT COUNT(*) FROM OsPatient WHERE FirstName IN ('Read', 'Again')", {})
                  .rows[0][0]
                  .toInt(),
              2);
}

TEST_F(FirstWriteTest, ADamagedPageRefusesTheFirstWriteAndEveryLaterOneOfTheFolder) {
    const QString tables = folder + "/" + SqliteEngine::kMainFile;
    {
        // The inner block closes the file at its end, so the zeros are written out before the
        // bytes are recorded and the connections open it.
        QFile f(tables);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 pages = f.size() / SqliteEngine::kPageSize;
        ASSERT_GT(pages, 8);
        // The offset falls on a page boundary: with 21 pages, 21 / 2 gives 10, and the pages at
        // index 10 and 11 are zeroed. The first pages stay intact, so the file still opens with
        // its password and the damage is left for the check to find.
        ASSERT_TRUE(f.seek(pages / 2 * SqliteEngine::kPageSize));
        f.write(QByteArray(2 * SqliteEngine::kPageSize, '\0'));
    }
    const QByteArray mainBefore = fileBytes(SqliteEngine::kMainFile);
    const QByteArray privateBefore = fileBytes(SqliteEngine::kPrivateFile);
    arm();
    auto first = keyedConnection();
    // What the start reads before its first write is read.
    EXPECT_EQ(first->engine().select("SELECT Level FROM Users41", {}).rows[0][0].toInt(), 1);
    // Only DatabaseDamaged is caught; another exception leaves the lambda and fails the test. The
    // message must name the main file even when the refused statement was for the private one.
    const auto refused = [&](Connection& c, const char* sql) {
        try {
            c.engine().execute(QLatin1String(sql), {});
            ADD_FAILURE() << "written: " << sql;
        } catch (const DatabaseDamaged& e) {
            EXPECT_TRUE(e.message().contains(tables + " is damaged")) << e.text().toStdString();
            EXPECT_TRUE(e.message().contains("restore the file from the latest backup")) << e.text().toStdString();
        }
    };
    refused(*first, "UPDATE Users41 SET Level = 2"); // the other file's write too
    EXPECT_GT(progressCalls, 0);
    refused(*first, "UPDATE OsPatient SET FirstName = 'x' WHERE PatCode = 'K1'");
    auto second = keyedConnection();
    refused(*second, "UPDATE Users41 SET Level = 3");
    // Even a transaction with no work in it is refused.
    EXPECT_THROW(second->inTransaction([] {}), DatabaseDamaged);
    second->disconnect();
    first->disconnect();
    // Compared after both connections are closed, so that a write made on closing would show too.
    // Comparing inside EXPECT_TRUE keeps the raw bytes out of the failure output.
    EXPECT_TRUE(fileBytes(SqliteEngine::kMainFile) == mainBefore) << "the damaged file was written";
    EXPECT_TRUE(fileBytes(SqliteEngine::kPrivateFile) == privateBefore) << "the sound file was written";
}

TEST_F(EncryptionTest, AnUnencryptedTableOpensWithoutPassword) {
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    EXPECT_FALSE(t.isEncrypted());
    EXPECT_EQ(t.recordCount(), 50);
}

TEST_F(EncryptionTest, EncryptionInPlaceKeepsEveryRowAndHidesThePlainValues) {
    // Proves that the search finds the name while the file is plain; without it, the same search
    // failing after the encryption would mean little.
    EXPECT_TRUE(fileBytes(SqliteEngine::kMainFile).contains("Plainname7"));
    encryptBoth();
    conn->disconnect();
    EXPECT_FALSE(fileBytes(SqliteEngine::kMainFile).contains("Plainname7"));
    EXPECT_FALSE(fileBytes(SqliteEngine::kPrivateFile).contains("Supervisorname"));
    // No leftover of the copy made for the encryption may remain beside the file.
    EXPECT_FALSE(QFile::exists(folder + "/" + SqliteEngine::kMainFile + ".new"));

    conn->connect();
    Table t(conn.get(), "t", "OsPatient");
    // The hook runs within open(), which is where the password has to arrive: without it, opening
    // this table fails.
    t.afterOpen = [](Dataset& ds) {
        auto& tbl = static_cast<Table&>(ds);
        if (tbl.isEncrypted())
            tbl.enableEncryption(kMain);
    };
    t.open();
    EXPECT_TRUE(t.isEncrypted());
    EXPECT_EQ(t.recordCount(), 50);
    ASSERT_TRUE(t.locate("PatCode", "K7"));
    EXPECT_EQ(t.field("LastName").asString(), "Plainname7");
    // Auto-increment keys go on after the encryption.
    addPatient(t, "After", "Encryption", {2000, 1, 1}, "K50");
    // The 50 rows used the keys up to 50, so the copied file must have kept the counter for the
    // next one to be 51.
    EXPECT_EQ(t.field("Pat_ID").asInteger(), 51);

    Table u(conn.get(), "u", "Users41");
    u.afterOpen = [](Dataset& ds) { static_cast<Table&>(ds).enableEncryption(kSecond); };
    u.open();
    EXPECT_EQ(u.recordCount(), 1);
    EXPECT_EQ(u.field("UserName").asString(), "Supervisorname");
}

// The encryption copies the file and builds its indexes anew: upper-cased keys
// beyond ASCII stay those of the engine's UPPER, so a range search on them
// still finds every row and the file stays sound.
TEST_F(EncryptionTest, UpperCasedIndexKeysSurviveTheEncryption) {
    Engine& e = conn->engine();
    e.createIndex("OsPatient", {"UPLAST", {"LastName"}, false, false, false, true});
    // Upper-casing must reach the ü: MÜLLER lies between MÜ and MÝ, as Ý is the code point after
    // Ü. An ASCII-only UPPER would give MüLLER, which sorts after MÝ and would be missed.
    e.execute("UPDATE OsPatient SET LastName = 'müller' WHERE PatCode IN ('K1', 'K2')", {});
    encryptBoth();
    // INDEXED BY makes the statement fail rather than fall back to scanning the table, so the
    // count comes from the rebuilt index.
    const QString range = "SELECT COUNT(*) FROM OsPatient INDEXED BY \"OsPatient$UPLAST\" "
                          "WHERE UPPER(LastName) >= ? AND UPPER(LastName) < ?";
    EXPECT_EQ(e.select(range, {"MÜ", "MÝ"}).rows.at(0).at(0).toInt(), 2);
    EXPECT_EQ(e.select("PRAGMA integrity_check", {}).rows.at(0).at(0).toString(), "ok");
}

TEST_F(EncryptionTest, WithoutThePasswordNothingIsRead) {
    encryptBoth();
    conn->disconnect();
    conn->connect();
    Table t(conn.get(), "t", "OsPatient");
    try {
        t.open();
        FAIL() << "an encrypted table opened without its password";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrPasswordRequired);
    }
    EXPECT_FALSE(t.active());
    Query q(conn.get(), "q");
    q.setSql("SELECT COUNT(*) FROM OsPatient");
    // A query reaches the same file without going through a table's open, and must be refused as
    // well.
    EXPECT_THROW(q.open(), DbError);
}

TEST_F(EncryptionTest, AWrongPasswordIsAClearErrorAndTheRightOneStillWorks) {
    encryptBoth();
    conn->disconnect();
    conn->connect();
    Table t(conn.get(), "t", "OsPatient");
    t.afterOpen = [](Dataset& ds) { static_cast<Table&>(ds).enableEncryption("wrong"); };
    try {
        t.open();
        FAIL() << "a wrong password was accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrWrongPassword);
        EXPECT_FALSE(e.text().contains("wrong")); // the password is never part of the message
    }
    // The same table object is opened again on the same connection, so the failed attempt must
    // leave neither the wrong password nor a half-open state behind.
    t.afterOpen = [](Dataset& ds) { static_cast<Table&>(ds).enableEncryption(kMain); };
    t.open();
    EXPECT_EQ(t.recordCount(), 50);
    // The main password does not open the second file.
    Table u(conn.get(), "u", "Users41");
    u.afterOpen = [](Dataset& ds) { static_cast<Table&>(ds).enableEncryption(kMain); };
    EXPECT_THROW(u.open(), DbError);
}

TEST_F(EncryptionTest, StatementPasswordsOpenTheTablesOfAQuery) {
    encryptBoth();
    conn->disconnect();
    conn->connect();
    Query q(conn.get(), "q");
    q.setSql("SELECT COUNT(*) AS N FROM OsPatient");
    // The password has to be there before the statement runs, hence beforeOpen. The table name is
    // given with an extension here, while the SQL names the table without it.
    q.beforeOpen = [](Dataset& ds) { static_cast<Query&>(ds).setStatementPassword("OsPatient.adt", kMain); };
    q.open();
    EXPECT_EQ(q.field("N").asInteger(), 50);
}

TEST_F(EncryptionTest, DecryptionGivesBackAPlainFile) {
    encryptBoth();
    Table t(conn.get(), "t", "OsPatient");
    // No password is given: this connection did the encrypting and still has access.
    t.open();
    t.decryptTable();
    conn->disconnect();
    EXPECT_TRUE(fileBytes(SqliteEngine::kMainFile).contains("Plainname7"));
    // The new connection is given no password, so opening the table below shows that the file
    // itself is plain again.
    conn->connect();
    Table again(conn.get(), "t", "OsPatient");
    again.open();
    EXPECT_FALSE(again.isEncrypted());
    EXPECT_EQ(again.recordCount(), 50);
}

TEST_F(EncryptionTest, EncryptionNeedsTheDatabaseToItself) {
    // Being connected is enough to block the encryption; this connection opens no table.
    auto other = newConnection({"OsParam", "Users41"});
    other->connect();
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    // On a table that is still plain this only supplies the password that encryptTable() will use.
    t.enableEncryption(kMain);
    try {
        t.encryptTable();
        FAIL() << "encrypted a file another connection has open";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrLockFailed);
        // The error names the tables that stay unencrypted.
        EXPECT_TRUE(e.message().contains("stay unencrypted: OsPatient")) << e.text().toStdString();
    }
    EXPECT_FALSE(t.isEncrypted());
    other->disconnect();
    // The password set before the refused attempt still holds, so the retry needs only the other
    // connection gone.
    t.encryptTable();
    EXPECT_TRUE(t.isEncrypted());
    EXPECT_EQ(t.recordCount(), 50);
    // Encrypting twice is refused, the rows stay.
    EXPECT_THROW(t.encryptTable(), DbError);
    EXPECT_EQ(t.recordCount(), 50);
}

} // namespace
