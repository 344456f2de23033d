// The pages of the local engine's files: every file it writes has pages of
// SqliteEngine::kPageSize; the files of earlier versions (enciphered in pages
// of 1024 bytes) open and work as before, give backups like them and are
// written anew in the engine's pages on request.
#include "olderpages.h"
#include "twofilefixture.h"

#include "db/dberror.h"
#include "db/engine.h"
#include "db/sqliteengine.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

using namespace dbtest;

namespace {

// Runs the local engine on a main and a private database file in three states: plain, encrypted,
// and encrypted in the smaller pages of earlier versions. A test begins with plain files,
// encryptBoth() or makeOlderFiles() brings them to the state it needs, and giveKeys() unlocks them
// after a reconnect. The static helpers then read page sizes, row counts and integrity back
// through a connection passed as an argument, so a second or a restored connection is checked in
// the same way. Their pairs hold the main file's value first and the private file's second.
class PageSizeTest : public TwoFileDbFixture {
protected:
    void SetUp() override { setUpTwoFiles(50, QStringLiteral("Name"), QStringLiteral("Supervisor")); }

    // The cast is to a reference, so an engine of another type throws std::bad_cast here instead
    // of giving a null pointer.
    static SqliteEngine& engineOf(Connection& c) { return dynamic_cast<SqliteEngine&>(c.engine()); }

    // The page sizes of both files, read through the connection's handle.
    static std::pair<int, int> pagesOf(Connection& c) {
        Engine& e = c.engine();
        return {e.select("PRAGMA main.page_size", {}).rows.at(0).at(0).toInt(),
                e.select("PRAGMA priv.page_size", {}).rows.at(0).at(0).toInt()};
    }

    // Passwords belong to a connection, so encrypted files need this again after a disconnect and
    // connect. One table of each file stands for the whole file: OsPatient for the main one,
    // Users41 for the private one.
    static void giveKeys(Connection& c, const QString& mainPassword = kMain, const QString& second = kSecond) {
        c.engine().enableEncryption("OsPatient", mainPassword);
        c.engine().enableEncryption("Users41", second);
    }

    // Counts one table in each file, so a right pair also shows that both files could be read with
    // the keys given.
    static std::pair<int, int> rowsOf(Connection& c) {
        Engine& e = c.engine();
        return {e.select("SELECT COUNT(*) FROM OsPatient", {}).rows.at(0).at(0).toInt(),
                e.select("SELECT COUNT(*) FROM priv.Users41", {}).rows.at(0).at(0).toInt()};
    }

    // SQLite answers an integrity check with the single row "ok" when it finds no damage, and with
    // rows describing the problems otherwise; the first row is therefore enough.
    static void expectSound(Connection& c) {
        for (const char* check : {"PRAGMA main.integrity_check", "PRAGMA priv.integrity_check"})
            EXPECT_EQ(c.engine().select(check, {}).rows.at(0).at(0).toString(), "ok") << check;
    }

    // Both files encrypted (when they are not yet), then written again as an
    // earlier version wrote them.
    void makeOlderFiles() {
        // A test may call this more than once on the same files, and by then they are already
        // encrypted.
        if (!conn->engine().isEncrypted("OsPatient"))
            encryptBoth();
        // writeInOlderPages() replaces the files on disk, so no connection may hold them. The
        // connect() below gives no passwords; callers follow with giveKeys().
        conn->disconnect();
        writeInOlderPages(folder + "/" + SqliteEngine::kMainFile, kMain);
        writeInOlderPages(folder + "/" + SqliteEngine::kPrivateFile, kSecond);
        conn->connect();
    }

    // What a rewrite may leave beside the files.
    QStringList leftovers() const {
        return QDir(folder).entryList({"*.new", "*.new-journal", "*.older"}, QDir::Files);
    }

    QTemporaryDir target;
};

const std::pair<int, int> kEnginePages{SqliteEngine::kPageSize, SqliteEngine::kPageSize};
const std::pair<int, int> kOlderPages{SqliteEngine::kOlderPageSize, SqliteEngine::kOlderPageSize};

TEST_F(PageSizeTest, EveryFileTheEngineWritesHasItsPages) {
    // The stages run in order on the same connection and build on each other: the reopening needs
    // the encrypted files of the stage before it, and the decryption needs the keys given there.
    const std::pair<const char*, std::function<void()>> stages[] = {
        {"plain files", [] {}},
        {"encrypted in place", [this] { encryptBoth(); }},
        {"encrypted, opened again",
         [this] {
             conn->disconnect();
             conn->connect();
             giveKeys(*conn);
         }},
        {"decrypted again",
         [this] {
             conn->engine().decryptTable("OsPatient");
             conn->engine().decryptTable("Users41");
         }},
    };
    for (const auto& [what, stage] : stages) {
        SCOPED_TRACE(what);
        stage();
        EXPECT_EQ(pagesOf(*conn), kEnginePages);
        EXPECT_EQ(rowsOf(*conn), std::make_pair(50, 1));
        EXPECT_TRUE(engineOf(*conn).filesWithOlderPages().isEmpty());
    }
}

TEST_F(PageSizeTest, TheBackupCopiesHaveThePagesOfTheirFilesAndOpenWhenRestored) {
    const struct {
        const char* what;
        bool older;
        std::pair<int, int> pages;
    } cases[] = {{"files of the engine", false, kEnginePages}, {"files of an earlier version", true, kOlderPages}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.older)
            makeOlderFiles();
        else
            encryptBoth();
        // After makeOlderFiles() the connection is new and has no keys yet, so they must be given
        // before the backup reads the files.
        giveKeys(*conn);
        QTemporaryDir copyFolder;
        conn->engine().backupTo(copyFolder.path());
        // Declared after copyFolder and so destroyed before it: the connection is gone by the time
        // the temporary folder is removed.
        Connection restored("restored");
        restored.setPrivateTables(kPrivate);
        restored.setConnectPath(copyFolder.path());
        restored.connect();
        giveKeys(restored);
        EXPECT_EQ(pagesOf(restored), c.pages);
        EXPECT_EQ(rowsOf(restored), std::make_pair(50, 1));
        expectSound(restored);
    }
}

TEST_F(PageSizeTest, AFileOfAnEarlierVersionOpensReadsAndWritesAsBefore) {
    makeOlderFiles();
    giveKeys(*conn);
    EXPECT_EQ(pagesOf(*conn), kOlderPages);
    EXPECT_EQ(rowsOf(*conn), std::make_pair(50, 1));
    // The private file is listed first, the reverse of the order in the pairs.
    EXPECT_EQ(engineOf(*conn).filesWithOlderPages(),
              (QStringList{SqliteEngine::kPrivateFile, SqliteEngine::kMainFile}));

    // Rows still only in the logs of one connection are read by another,
    // whose key check tries the engine's pages first.
    conn->engine().execute("INSERT INTO OsPatient (LastName, PatCode) VALUES ('Later', 'K50')", {});
    auto other = newConnection(kPrivate);
    other->connect();
    giveKeys(*other);
    EXPECT_EQ(rowsOf(*other), std::make_pair(51, 1));
    other->engine().execute("INSERT INTO priv.Users41 (UserName, Level) VALUES ('Second', 2)", {});
    // The first connection sees the other's committed row without reconnecting: one user from the
    // set-up and one added make 2.
    EXPECT_EQ(rowsOf(*conn), std::make_pair(51, 2));
    other->disconnect();

    conn->disconnect();
    conn->connect();
    giveKeys(*conn);
    EXPECT_EQ(rowsOf(*conn), std::make_pair(51, 2));
    EXPECT_EQ(pagesOf(*conn), kOlderPages);
    expectSound(*conn);
}

TEST_F(PageSizeTest, AWrongPasswordIsAWrongPasswordWhateverThePages) {
    for (const bool older : {false, true}) {
        if (older)
            makeOlderFiles();
        else
            encryptBoth();
        for (const char* table : {"OsPatient", "Users41"}) {
            SCOPED_TRACE(std::string(older ? "earlier version's pages, " : "engine's pages, ") + table);
            conn->disconnect();
            conn->connect();
            // The main file is opened with its right password first, so that the wrong one below
            // is tried on the private file alone.
            if (QString(table) == "Users41")
                conn->engine().enableEncryption("OsPatient", kMain);
            try {
                conn->engine().enableEncryption(table, "wrong");
                ADD_FAILURE() << "a wrong password was accepted";
            } catch (const DbError& e) {
                EXPECT_EQ(e.code(), ErrWrongPassword) << e.text().toStdString();
                EXPECT_EQ(e.message(), "the password does not open the encrypted tables");
                EXPECT_FALSE(e.text().contains("wrong")); // the password is never part of the message
            }
            // The right password still opens the file on the same connection.
            giveKeys(*conn);
            EXPECT_EQ(rowsOf(*conn), std::make_pair(50, 1));
        }
    }
}

TEST_F(PageSizeTest, OlderFilesAreWrittenAnewInTheEnginesPagesWithEveryRowAndTheirPasswords) {
    // Upper-cased keys beyond ASCII must come from the engine's UPPER in the new file.
    conn->engine().createIndex("OsPatient", {"UPLAST", {"LastName"}, false, false, false, true});
    conn->engine().execute("UPDATE OsPatient SET LastName = 'müller' WHERE PatCode IN ('K1', 'K2')", {});
    makeOlderFiles();
    giveKeys(*conn);
    // Taken before the rewrite, which replaces both files; the final progress report is compared
    // with this sum.
    const qint64 oldSizes = QFileInfo(folder + "/" + SqliteEngine::kMainFile).size() +
                            QFileInfo(folder + "/" + SqliteEngine::kPrivateFile).size();
    std::vector<std::pair<qint64, qint64>> heard;
    engineOf(*conn).rewriteOlderPages([&](qint64 written, qint64 expected) { heard.emplace_back(written, expected); });

    EXPECT_EQ(pagesOf(*conn), kEnginePages);
    EXPECT_EQ(rowsOf(*conn), std::make_pair(50, 1));
    // INDEXED BY makes the statement fail if the index cannot serve it, so the count really comes
    // from the rewritten index. Both 'müller' rows have the key 'MÜLLER', which lies between 'MÜ'
    // and 'MÝ'. SQLite's own UPPER changes ASCII letters only and would give 'MüLLER', outside
    // that range.
    const QString range = "SELECT COUNT(*) FROM OsPatient INDEXED BY \"OsPatient$UPLAST\" "
                          "WHERE UPPER(LastName) >= ? AND UPPER(LastName) < ?";
    EXPECT_EQ(conn->engine().select(range, {"MÜ", "MÝ"}).rows.at(0).at(0).toInt(), 2);
    expectSound(*conn);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    EXPECT_TRUE(engineOf(*conn).filesWithOlderPages().isEmpty());
    // The progress grows to the files' old size and ends there.
    ASSERT_FALSE(heard.empty());
    for (size_t i = 1; i < heard.size(); ++i)
        EXPECT_GE(heard[i].first, heard[i - 1].first);
    EXPECT_EQ(heard.back(), std::make_pair(oldSizes, oldSizes));

    // Written again, and the same passwords open the new files.
    conn->engine().execute("INSERT INTO OsPatient (LastName, PatCode) VALUES ('Later', 'K50')", {});
    conn->disconnect();
    conn->connect();
    giveKeys(*conn);
    EXPECT_EQ(rowsOf(*conn), std::make_pair(51, 1));
    EXPECT_EQ(pagesOf(*conn), kEnginePages);
    heard.clear();
    // With no file left in older pages the callback is not called at all, not even with zero
    // sizes.
    engineOf(*conn).rewriteOlderPages([&](qint64 written, qint64 expected) { heard.emplace_back(written, expected); });
    EXPECT_TRUE(heard.empty()) << "files in the engine's pages are left as they are";
}

TEST_F(PageSizeTest, ARewriteThatCannotEndLeavesTheFileItWasWritingAsItWas) {
    // Enough rows for the copy of the main file to be heard of while it is written.
    conn->engine().execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                           "INSERT INTO OsPatient (LastName, PatCode) SELECT 'Bulk' || i, 'B' || i FROM n",
                           {});
    // The recursion yields 1 to 20000, added to the 50 patients of the set-up; the private file
    // keeps its one user.
    const auto rows = std::make_pair(20050, 1);
    // The second file is written first: its copy is whole when the progress
    // reaches its size.
    qint64 second = 0;
    // Builds a progress callback that throws once the bytes written satisfy the condition. The
    // exception passes out through rewriteOlderPages(), which has to clean up on the way.
    const auto stopWhen = [](std::function<bool(qint64)> stop) {
        return [stop](qint64 written, qint64) {
            if (stop(written))
                throw std::runtime_error("stopped");
        };
    };
    // The two progress cases differ only in >= and >. If the private file had 8192 bytes, a report
    // of 8192 stops the first while that copy is not yet in place, so both files keep older pages.
    // The second lets 8192 pass and stops at the next larger report, when the private file is
    // already replaced and the main one is not.
    const struct {
        const char* what;
        std::function<void(SqliteEngine&)> rewrite;
        int code; // of the DbError, 0: the progress's own exception
        std::pair<int, int> pages;
    } cases[] = {
        {"another connection has the database open",
         [this](SqliteEngine& e) {
             auto other = newConnection(kPrivate);
             other->connect();
             e.rewriteOlderPages();
         },
         ErrLockFailed, kOlderPages},
        {"the progress ends it when the second file's copy is whole",
         [&](SqliteEngine& e) { e.rewriteOlderPages(stopWhen([&](qint64 w) { return w >= second; })); }, 0,
         kOlderPages},
        {"the progress ends it while the main file's copy is written",
         [&](SqliteEngine& e) { e.rewriteOlderPages(stopWhen([&](qint64 w) { return w > second; })); }, 0,
         {SqliteEngine::kOlderPageSize, SqliteEngine::kPageSize}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts both files back in older pages whatever the previous case left, so each case starts
        // alike.
        makeOlderFiles();
        giveKeys(*conn);
        // The callbacks hold this variable by reference, so it must be set before the rewrite
        // starts.
        second = QFileInfo(folder + "/" + SqliteEngine::kPrivateFile).size();
        try {
            c.rewrite(engineOf(*conn));
            ADD_FAILURE() << "the rewrite ended";
        } catch (const DbError& e) {
            // A DbError in a case whose code is 0 fails here, just as the callback's exception
            // fails below in the lock case.
            EXPECT_EQ(e.code(), c.code) << e.text().toStdString();
            EXPECT_TRUE(e.operation().startsWith("write " + folder)) << e.text().toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.code, 0) << e.what();
        }
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
        // Read without giving the keys again: the connection must still work after the failed
        // rewrite. The reopening below then checks what is on disk, with the same passwords.
        EXPECT_EQ(pagesOf(*conn), c.pages);
        EXPECT_EQ(rowsOf(*conn), rows);
        conn->disconnect();
        conn->connect();
        giveKeys(*conn);
        EXPECT_EQ(rowsOf(*conn), rows);
        expectSound(*conn);
    }
}

} // namespace
