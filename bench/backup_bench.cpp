// Backup benchmark: the program's backup of a filled installation (its
// database copied by the engine's online backup, then written with the
// installation's files into the ZIP archive) beside the engine's own online
// copy of the same files through the raw SQLCipher API (what the command
// line's ".backup" does), in the same run, at 10,000, 100,000 and 1,000,000
// examinations (BENCH_SIZES to choose). Goal: the program's backup within 1.5
// times the engine's copy. Prints the median of the runs.
//
//   backup_bench [runs]
#define SQLITE_HAS_CODEC 1
#include "benchinstall.h"

#include "core/tablepasswords.h"
#include "core/windows/backup.h"

#include "db/connection.h"
#include "db/sqliteengine.h"
#include "db/table.h"

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Takes the list by copy, so sorting leaves the caller's runs in their order. An even count gives
// the upper of the two middle values: of 10, 20, 30 and 40 it returns v[2], 30. The list must not
// be empty; main makes at least one run.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// SQLITE_DONE passes as well as SQLITE_OK, because a backup step that has copied the last page
// answers with it. Pass a null `db` where the handle is gone: the text then comes from the code
// alone.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// The raw engine's online copy of one enciphered file into `target`.
void rawCopy(const QString& source, const QString& target, const QString& password) {
    // A file left at the target would be opened as an existing database instead of being created
    // anew.
    QFile::remove(target);
    const QByteArray key = password.toUtf8();
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    check(sqlite3_open_v2(QFile::encodeName(source).constData(), &src, SQLITE_OPEN_READONLY, nullptr), src, "open");
    // The key has to be given before the first read of the file, and the page size after the key
    // but before that read, since SQLCipher needs both to decipher page one.
    check(sqlite3_key(src, key.constData(), static_cast<int>(key.size())), src, "key");
    check(sqlite3_exec(src, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr), src, "page size");
    check(sqlite3_open_v2(QFile::encodeName(target).constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          dst, "create");
    // The copy is enciphered under the source's password, so the measured time holds both the
    // deciphering and the enciphering of the pages.
    check(sqlite3_key(dst, key.constData(), static_cast<int>(key.size())), dst, "key the copy");
    check(sqlite3_exec(dst, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr), dst, "page size of the copy");
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b)
        check(SQLITE_ERROR, dst, "start the copy");
    // -1 copies the remaining pages in one step. The result is kept until the backup object is
    // released, then checked: SQLITE_DONE is the good end.
    const int rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    check(rc, dst, ("copy " + source).toUtf8().constData());
    sqlite3_close(src);
    // After a successful close the handle is freed, so the check gets null rather than `dst`.
    check(sqlite3_close(dst), nullptr, "close the copy");
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QCoreApplication app(argc, argv);
    // Without an argument there are three runs; text that is no number converts to 0 and is raised
    // to one run.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    try {
        std::printf("%-14s %10s %14s %14s %14s %8s\n", "examinations", "files MB", "engine copy ms",
                    "layer copy ms", "backup ms", "ratio");
        for (const int n : benchsupport::SizesWanted("BENCH_SIZES", "10000,100000,1000000")) {
            const QString program = benchsupport::InstallFilledDatabase(n);
            const QString data = program + "/Data";
            const double mb = static_cast<double>(QFileInfo(data + "/tables.db").size() +
                                                  QFileInfo(data + "/private.db").size()) /
                              (1024.0 * 1024.0);
            platform::db::Connection conn("backup");
            conn.setAliasName("Ossira5");
            conn.setPrivateTables({"OsParam", "Users41"});
            conn.connect();
            // As the running program: both files open under their passwords.
            platform::db::Table config(&conn, "TblConfig", "OsConfig");
            // The hook has to be in place before open(), which is when the password is needed.
            config.afterOpen = ossira5::TableAfterOpenEncryption;
            config.open();
            platform::db::Table users(&conn, "TblUsers", "Users41");
            users.afterOpen = ossira5::SecondPasswordAfterOpen;
            users.open();
            std::vector<double> raw, layer, whole;
            for (int r = 0; r < runs; ++r) {
                // Lies inside the installation, so the copies are written to the file system the
                // database is on.
                QTemporaryDir target(program + "/bench-backup-XXXXXX");
                QElapsedTimer t;
                t.start();
                rawCopy(data + "/tables.db", target.filePath("tables.db"), ossira5::MainTablePassword());
                rawCopy(data + "/private.db", target.filePath("private.db"), ossira5::SecondTablePassword());
                raw.push_back(t.nsecsElapsed() / 1e6);
                // Emptying the folder falls between two measurements: the timer restarts after it.
                // The folder itself is removed too, hence the mkpath.
                QDir(target.path()).removeRecursively();
                QDir().mkpath(target.path());

                t.restart();
                // The online copy without the archive; the last column less this one is roughly
                // what the ZIP costs.
                conn.engine().backupTo(target.path());
                layer.push_back(t.nsecsElapsed() / 1e6);
                QDir(target.path()).removeRecursively();
                QDir().mkpath(target.path());

                t.restart();
                ossira5::WriteBackupArchive(target.filePath("OsBackup.zip"), program, data + "/", &conn, {}, {});
                whole.push_back(t.nsecsElapsed() / 1e6);
            }
            // The ratio compares the whole backup with the raw copy: medians of 400 and 520 ms
            // print 1.30.
            std::printf("%-14d %10.0f %14.0f %14.0f %14.0f %8.2f\n", n, mb, median(raw), median(layer), median(whole),
                        median(whole) / median(raw));
            // Shows a finished size at once, also through a pipe, while the next and larger one is
            // still being filled.
            std::fflush(stdout);
        }
        std::printf("goal: the backup within 1.5 times the engine's copy; median of %d runs; peak memory %.0f MB\n", runs,
                    benchsupport::PeakMemoryMB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "backup_bench: %s\n", e.what());
        return 1;
    }
    benchsupport::UninstallDefaultDatabase();
    return 0;
}
