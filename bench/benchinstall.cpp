/*
 * Sets up installations filled with synthetic examinations for the benchmarks, and measures and
 * prints their figures. A filled installation is expensive, so it is kept in a folder named after
 * its size, date order and storage, and a marker file written at the end tells later runs that it
 * can be used again. The program folder, the Settings object and several environment variables are
 * shared by the whole process, so one installation is current at a time. Figures go to standard
 * output as marked lines, which a parent process collects from its child runs and lays out as a
 * table. The remaining functions read memory, processor time and load from the system.
 */
#include "benchinstall.h"

#include "core/dm.h"
#include "core/dminit.h"
#include "core/installation.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/settings.h"
#include "core/translation.h"
#include "rules/rules_wiring.h"

#include "db/connection.h"
#include "db/engine.h"
#include "shell/paths.h"
#include "shell/localtimezone.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>

namespace benchsupport {

using platform::db::ServerSettings;

namespace {

// Examinations written per transaction, which bounds the size of a single one whatever the total.
constexpr int kChunk = 50000;

const char* const kLastNames[] = {
    "Müller",  "Schmidt", "Schneider", "Fischer", "Weber",   "Meyer",    "Wagner",   "Becker",  "Schulz",
    "Hoffmann", "Schäfer", "Koch",     "Bauer",   "Richter", "Klein",    "Wolf",     "Schröder", "Neumann",
    "Schwarz", "Zimmermann", "Braun",  "Krüger",  "Hofmann", "Hartmann", "Lange",    "Schmitt", "Werner",
    "Schmitz", "Krause",  "Meier",     "Lehmann", "Schmid",  "Schulze",  "Maier",    "Köhler",  "Herrmann",
    "König",   "Walter",  "Mayer",     "Huber",   "Kaiser",  "Fuchs",    "Peters",   "Lang",    "Scholz",
    "Möller",  "Weiß",    "Jung",      "Hahn",    "Schubert", "Vogel",   "Friedrich", "Keller", "Günther",
    "Frank",   "Berger",  "Winkler",   "Roth",    "Beck",    "Lorenz",   "Baumann",  "Franke",  "Albrecht",
    "Schuster", "Simon",  "Ludwig",    "Böhm",    "Winter",  "Kraus",    "Martin",   "Schumacher", "Krämer",
    "Vogt",    "Stein",   "Jäger",     "Otto",    "Sommer",  "Groß",     "Seidel",   "Heinrich", "Brandt",
    "Haas",    "Schreiber", "Graf",    "Schulte", "Dietrich", "Ziegler", "Kuhn",     "Kühn",    "Pohl",
    "Engel",   "Horn",    "Busch",     "Bergmann", "Thomas", "Voigt",    "Sauer",    "Arnold",  "Wolff",
    "Pfeiffer", "O'Neil", "Adler",     "Ivanova", "Nowak",   "Yilmaz",   "Kaya",     "Rossi",   "Garcia"};
const char* const kFirstNames[] = {"Anna",  "Maria", "Laura", "Julia",  "Sarah", "Lena",  "Lea",   "Sophie",
                                   "Katharina", "Lisa", "Hannah", "Emma", "Mia",  "Nina",  "Elena", "Sandra",
                                   "Claudia", "Petra", "Ayse",  "Fatma",  "Olga",  "Irina", "Chiara", "Lucia"};

// Builds the rows of an INSERT, numbered from 0 so that a remainder by the count finds its row:
// (0, 'Müller'), (1, 'Schmidt') and so on. Quotes are doubled, which O'Neil needs.
QString valuesOf(const char* const* names, int count) {
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << QStringLiteral("(%1, '%2')").arg(i).arg(QString::fromUtf8(names[i]).replace("'", "''"));
    return rows.join(", ");
}

// The examinations from..to (1-based) in one transaction: examination i is
// patient kFilledKeys + i with one pregnancy of the same id. In the server's
// dialect when `server`.
QString chunkScript(int from, int to, int examinations, bool server) {
    // The counts go into the script as divisors, so the name lists can grow or shrink without a
    // change to the SQL.
    const int lastCount = static_cast<int>(std::size(kLastNames));
    const int firstCount = static_cast<int>(std::size(kFirstNames));
    // Counts from `from` to `to` inside the database, so the script's length does not depend on
    // the number of rows. The cast makes i 64 bits wide on the server: at i = 100,000 the product
    // i * 104729 is already beyond 32 bits.
    const QString n =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT CAST(%1 AS BIGINT) UNION ALL SELECT i + 1 FROM n WHERE i < %2) ").arg(from).arg(to);
    const QString id = QStringLiteral("%1 + i").arg(kFilledKeys);
    // The day `days` after `first`.
    const auto dayAfter = [server](const char* first, const QString& days) {
        // The server adds an integer to a date but has no such operator for a 64-bit number, hence
        // the cast. The other dialect builds a modifier such as '+74 days'; the parentheses matter
        // there, as || binds tighter than * and %.
        return server ? QStringLiteral("(DATE '%1' + CAST((%2) AS INTEGER))").arg(QLatin1String(first), days)
                      : QStringLiteral("date('%1', '+' || (%2) || ' days')").arg(QLatin1String(first), days);
    };
    // Sample dates 37 days apart from one examination to the next, within ten
    // years: a year's examinations lie all over the table. Chronological
    // (OSSIRA_BENCH_DATES): in the order of the examinations, as a
    // laboratory enters them, over the same ten years.
    const QString sampleDate =
        dayAfter("2016-01-04", ChronologicalDates()
                                   ? QStringLiteral("((i - 1) * 3650) / %1").arg(examinations)
                                   : QStringLiteral("(i * 37) % 3650"));
    // Values for PatPreg_ID, Pat_ID, PatientCode and SampleCode, in that order. The INSERTs using
    // it must name these four columns in the same order, right after the table's own id.
    const QString links = id + ", " + id + ", 'P' || i, 'S' || i";
    QStringList s;
    // The helper tables are made and dropped within the transaction, so each chunk's script stands
    // alone. In OsPatPreg the three ages agree: GASample is 7 * GAWSample + GADIWSample.
    // Examination 8 has 18 and 1, and 105 + 21 + 1 = 127. Change one of these expressions and the
    // others have to follow.
    s << "BEGIN"
      << "CREATE TEMP TABLE BenchLast (k INTEGER PRIMARY KEY, name TEXT)"
      << "CREATE TEMP TABLE BenchFirst (k INTEGER PRIMARY KEY, name TEXT)"
      << "INSERT INTO BenchLast VALUES " + valuesOf(kLastNames, lastCount)
      << "INSERT INTO BenchFirst VALUES " + valuesOf(kFirstNames, firstCount)
      << n + "INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, PatientCode, LastSampleDate, LastSampleCode) "
             "SELECT " + id + ", (SELECT name FROM BenchLast WHERE k = (i * 7919) % " + QString::number(lastCount) +
             "), (SELECT name FROM BenchFirst WHERE k = (i * 104729) % " + QString::number(firstCount) +
             "), " + dayAfter("1972-01-01", QStringLiteral("(i * 7927) % 9000")) + ", 'P' || i, " + sampleDate +
             ", 'S' || i FROM n"
      << n + "INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, PregSerialNum, PatientCode, SampleDate, SampleCode, "
             "ReportCount, GAWSample, GADIWSample, GASample, Weight, Fetuses) SELECT " + id + ", " + id +
             ", 1, 'P' || i, " + sampleDate + ", 'S' || i, i % 3, 15 + i % 5, i % 7, 105 + 7 * (i % 5) + i % 7, "
             "55 + i % 30, 1 FROM n"
      << n + "INSERT INTO OsPatMark (PatMark_ID, PatPreg_ID, Pat_ID, PatientCode, SampleCode, SampleDate, AFP, HCG, "
             "UE3, Inh) SELECT " + id + ", " + links + ", " + sampleDate +
             ", 20 + i % 40, 20000 + i % 50000, 0.5 + (i % 10) / 10.0, 0.1 + (i % 30) / 100.0 FROM n"
      << n + "INSERT INTO OsPatScan (PatScan_ID, PatPreg_ID, Pat_ID, PatientCode, SampleCode) SELECT " + id + ", " +
             links + " FROM n"
      << n + "INSERT INTO OsPatRisks (PatRisk_ID, PatPreg_ID, Pat_ID, PatientCode, SampleCode, AgeRisk, "
             "BioChemRisk) SELECT " + id + ", " + links + ", 200 + i % 1000, 100 + i % 20000 FROM n"
      << n + "INSERT INTO OsPatBirth (PatBirth_ID, PatPreg_ID, Pat_ID, PatientCode, SampleCode) SELECT " + id +
             ", " + links + " FROM n"
      << n + "INSERT INTO OspatMisc (PatMisc_ID, PatPreg_ID, Pat_ID) SELECT " + id + ", " + id + ", " + id + " FROM n"
      << "DROP TABLE BenchLast" << "DROP TABLE BenchFirst" << "COMMIT";
    // join() puts semicolons between the statements; the added one ends the COMMIT.
    return s.join(";\n") + ";";
}

// Fills an installation that is already laid out and current; on a second call the same ids would
// be inserted again.
void fill(const QString& program, int examinations, bool server) {
    QElapsedTimer t;
    t.start();
    // Written through the data module, which gives the tables their passwords.
    auto dm = std::make_unique<ossira5::TDM>();
    auto& engine = dm->OssiraConnection.engine();
    for (int from = 1; from <= examinations; from += kChunk) {
        // The last chunk may be shorter: 120,000 examinations go as 1 to 50,000, 50,001 to 100,000
        // and 100,001 to 120,000.
        const int to = std::min(examinations, from + kChunk - 1);
        engine.executeScript(chunkScript(from, to, examinations, server));
        // The carriage return rewrites one progress line, on the error stream so that it does not
        // mix with the figures.
        std::fprintf(stderr, "\rfilling %d of %d examinations (%.0f s)", to, examinations, t.elapsed() / 1000.0);
    }
    std::fprintf(stderr, "\n");
    // The server plans by its statistics and answers counts from its indexes
    // alone where its map of the pages written shows them settled, as a
    // laboratory's database long has them: vacuumed and analysed at once
    // here rather than when the server's autovacuum gets to it.
    if (server)
        engine.executeScript(QStringLiteral("VACUUM (ANALYZE) OsPatient, OsPatPreg, OsPatMark, OsPatScan, OsPatRisks, "
                                            "OsPatBirth, OspatMisc"));
    // Ends the data module before the time is read, so that its closing counts in the printed
    // seconds.
    dm.reset();
    std::printf("filled %d examinations in %.1f s (kept in %s)\n", examinations, t.elapsed() / 1000.0,
                qPrintable(program));
}

} // namespace

// Makes `programFolder` the current installation of this process and lays out or opens its
// database. It can be repeated on the same folder, as InstallFilledDatabase does once the settings
// name a server.
void InstallDefaultDatabase(const QString& programFolder, bool withLanguage) {
    using namespace ossira5;
    // Comes first, so that the steps after it work on this folder and not on the one the benchmark
    // was started from.
    platform::shell::setProgramFolderForTesting(programFolder);
    // Keeps per-user data inside the installation too, away from the home of whoever runs the
    // benchmark.
    qputenv("XDG_DATA_HOME", QDir(programFolder).filePath("home").toUtf8());
    // Settings is global; an installation made earlier in this process would otherwise leave its
    // values here.
    Settings = TConfig{};
    EnsureInstallation();
    {
        TdmInit init; // the first start encrypts the tables
        CheckDatabaseVersion(init, QStringLiteral(OSSIRA5_VERSION));
        if (withLanguage)
            InitLanguage(init);
    }
    QFile::remove(FirstStartMarkerPath());
    // The data module the benchmark creates is wired as the program's.
    InstallRecordRules();
}

// Copies from the `lang` folder beside the benchmark's executable. A failed copy throws, rather
// than leaving an installation with part of its texts.
void CopyLanguageFiles(const QString& programFolder) {
    const QDir from(QCoreApplication::applicationDirPath() + QStringLiteral("/lang"));
    const QDir to(QDir(programFolder).filePath(QStringLiteral("lang")));
    if (!QDir().mkpath(to.path()))
        throw std::runtime_error("create the language folder " + to.path().toStdString());
    for (const QString& name : from.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        // QFile::copy refuses to overwrite, and a kept installation has the files of an earlier
        // run.
        QFile::remove(to.filePath(name));
        if (!QFile::copy(from.filePath(name), to.filePath(name)))
            throw std::runtime_error("copy the language file " + name.toStdString());
    }
}

void UninstallDefaultDatabase() { platform::shell::setProgramFolderForTesting({}); }

// Unset or blank means no server. Callers ask isSet() of the result to choose between the files
// and the server.
ServerSettings BenchServer() {
    const QString conninfo = qEnvironmentVariable("OSSIRA_BENCH_SERVER");
    return conninfo.trimmed().isEmpty() ? ServerSettings{} : ServerSettings::fromConnectionString(conninfo.toUtf8());
}

// The comparison is exact, so another spelling gives the scattered dates. Chronological days run
// from 0 to 3649: of 10,000 examinations the last gets 9999 * 3650 / 10000 = 3649. Scattered,
// examination 1 falls on day 37 and examination 99 on day 13, since 3663 % 3650 is 13.
bool ChronologicalDates() {
    return qEnvironmentVariable("OSSIRA_BENCH_DATES") == QLatin1String("chronological");
}

// Size, date order and storage are all in the name, so that a run does not pick up data filled in
// another way: 10,000 in chronological order on a server is
// ossira5-filled-10000-chronological-server. A new option that changes the data needs its own part
// here.
QString FilledInstallationFolder(int examinations) {
    QString base = qEnvironmentVariable("OSSIRA_BENCH_INSTALLS");
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("ossira5-filled-%1%2")
                                   .arg(examinations)
                                   .arg((ChronologicalDates() ? QStringLiteral("-chronological") : QString()) +
                                        (BenchServer().isSet() ? QStringLiteral("-server") : QString())));
}

// Returns the folder of a filled installation and leaves it current, filling it if the marker is
// missing. Language files are refreshed on a kept one as well.
QString InstallFilledDatabase(int examinations) {
    const QString program = FilledInstallationFolder(examinations);
    const QString marker = QDir(program).filePath("bench-filled");
    const bool filled = QFile::exists(marker);
    // A folder without the marker may be what an interrupted filling left behind, so it is removed
    // and begun again.
    if (!filled) {
        QDir(program).removeRecursively();
        if (!QDir().mkpath(program))
            throw std::runtime_error("create the benchmark installation " + program.toStdString());
    }
    CopyLanguageFiles(program);
    const ServerSettings server = BenchServer();
    if (filled && server.isSet()) {
        // The server named now, not the one of an earlier run (another port,
        // or the latency proxy in front of it).
        platform::shell::setProgramFolderForTesting(program);
        // Written before the installation is opened below, which connects by these settings.
        ossira5::WriteServerSettings(server, ossira5::DefaultTablePasswordConfigPath());
    }
    InstallDefaultDatabase(program, false);
    if (server.isSet()) {
        // The installation's settings name the server; its first start there
        // lays out the default database on it.
        ossira5::WriteServerSettings(server, ossira5::DefaultTablePasswordConfigPath());
        InstallDefaultDatabase(program, false);
        // Stops here if the settings did not take effect; otherwise the figures of a local
        // database would be reported as the server's.
        if (ossira5::CurrentServerSettings().describe() != server.describe())
            throw std::runtime_error("the installation " + program.toStdString() + " does not use the server");
    }
    if (!filled) {
        fill(program, examinations, server.isSet());
        // The marker comes after fill() has returned. If filling throws there is none, and the
        // next run starts over.
        QFile f(marker);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("write " + marker.toStdString());
    }
    return program;
}

// Gives a benchmark an installation it may change, while the kept original stays as filled. The
// copy ends up as the current installation.
QString InstallCopyOfFilledDatabase(int examinations, const QString& folder) {
    const QString original = FilledInstallationFolder(examinations);
    if (!QFileInfo::exists(QDir(original).filePath(QStringLiteral("bench-filled"))))
        InstallFilledDatabase(examinations);
    // The copy keeps the original's folder name, because the call below looks for that name under
    // the new base folder.
    const QString copy = QDir(folder).filePath(QFileInfo(original).fileName());
    // -a keeps permissions and brings the marker along, so the copy counts as filled. Exit codes
    // other than 0 throw, as do the negative results for a cp that did not start or crashed.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), original, copy}) != 0)
        throw std::runtime_error("copy the filled installation " + original.toStdString());
    // The copy's pages on their way to the disk would be waited for at the
    // first checkpoint, as no laboratory's database file is.
    ::sync();
    const QByteArray installs = qgetenv("OSSIRA_BENCH_INSTALLS");
    // Points the lookup at the copy for the one call, then puts the former value back. If the
    // variable was unset it comes back empty, which FilledInstallationFolder treats alike.
    qputenv("OSSIRA_BENCH_INSTALLS", folder.toUtf8());
    const QString program = InstallFilledDatabase(examinations);
    qputenv("OSSIRA_BENCH_INSTALLS", installs);
    return program;
}

// Falls back when the variable is unset, not a number, zero or negative.
int ExaminationsWanted(int fallback) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("BENCH_EXAMINATIONS", &ok);
    return ok && n > 0 ? n : fallback;
}

// Entries that are not positive numbers are skipped: "10000, x, 0, 500" gives 10000 and 500. The
// fallback replaces an empty variable, not one without a usable entry, which gives an empty list.
QList<int> SizesWanted(const char* variable, const char* fallback) {
    QString text = qEnvironmentVariable(variable);
    if (text.isEmpty())
        text = QLatin1String(fallback);
    QList<int> out;
    for (const QString& s : text.split(u',', Qt::SkipEmptyParts))
        if (const int n = s.trimmed().toInt(); n > 0)
            out << n;
    return out;
}

// PrintRunsSideBySide reads these lines back, so the mark, the tabs and the order of the fields
// must stay the same in both. A name must not contain a tab.
void PrintFigure(const QString& name, double value, const char* unit) {
    if (unit)
        std::printf("@figure %s\t%.1f\t%s\n", qPrintable(name), value, unit);
    else
        std::printf("@figure %s\t%.1f\n", qPrintable(name), value);
}

// Starts this same executable once per run, one after the other, so that the runs share neither
// memory nor settings and do not compete for the processor. Column names have to differ: of two
// alike, the later run's values would stand under both.
int PrintRunsSideBySide(const std::vector<FigureRun>& runs, const char* heading, int width) {
    QStringList columns;
    QMap<QString, QMap<QString, QString>> table;
    // QMap sorts by key, so this list keeps the rows in the order in which the figures first
    // appeared.
    QStringList order;
    QStringList failed;
    const QString outcome = QStringLiteral("run ended well");
    order << outcome;
    for (const FigureRun& run : runs) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : run.environment)
            env.insert(name, value);
        child.setProcessEnvironment(env);
        // The child's progress and errors show at once, while its standard output is held back to
        // be searched for figures.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), run.args);
        // A failed run is said and shown with the figures it printed; the
        // runs after it are measured all the same.
        const bool ok = child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (!ok) {
            std::fprintf(stderr, "the run %s failed (%s)\n", qPrintable(run.column),
                         child.exitStatus() != QProcess::NormalExit ? "it crashed"
                                                                    : qPrintable(QStringLiteral("exit code %1").arg(child.exitCode())));
            failed << run.column;
        }
        columns << run.column;
        table[outcome][run.column] = ok ? QStringLiteral("yes") : QStringLiteral("FAILED");
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("@figure "))
                continue;
            // "@figure " is 8 characters long; after it come name, value and perhaps a unit, which
            // the table leaves out. value() gives an empty text for a missing field instead of
            // reading past the end.
            const QList<QByteArray> parts = line.mid(8).split('\t');
            const QString name = QString::fromUtf8(parts.value(0));
            // A figure that a later run is the first to print gets its row after those already
            // known.
            if (!order.contains(name))
                order << name;
            table[name][run.column] = QString::fromUtf8(parts.value(1));
        }
    }
    std::printf("\n%-48s", heading);
    for (const QString& c : columns)
        std::printf(" %*s", width, qPrintable(c));
    std::printf("\n");
    // A run that did not print a figure, perhaps because it failed early, shows a dash in that
    // row.
    for (const QString& name : order) {
        std::printf("%-48s", qPrintable(name));
        for (const QString& c : columns)
            std::printf(" %*s", width, qPrintable(table[name].value(c, QStringLiteral("-"))));
        std::printf("\n");
    }
    if (!failed.isEmpty())
        std::printf("failed runs: %s\n", qPrintable(failed.join(QStringLiteral(", "))));
    // Meant as the exit code of the calling program: 1 as soon as one run failed, although the
    // table was printed.
    return failed.isEmpty() ? 0 : 1;
}

// Call it before the Qt application object is made, since a graphical one reads the platform name
// at that point. A platform set from outside is kept.
void StartBenchProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::shell::ReadLocalTimeZoneOnce();
}

// The highest resident size of the process up to now; it does not go down when memory is freed.
double PeakMemoryMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kB on Linux
}

// Makes the next reads of the folder come from the disk. Files are synced first, because the
// kernel drops clean pages and keeps those still to be written.
qint64 DropFromPageCache(const QString& folder) {
    qint64 bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.toStdString())) {
        if (!entry.is_regular_file())
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        // Adds the sizes of the files for which the kernel accepted the advice, which is not proof
        // that each page has left the cache.
        if (::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0)
            bytes += static_cast<qint64>(entry.file_size());
        ::close(fd);
    }
    return bytes;
}

// User and system time of the whole process, its threads included. Take the difference of two
// calls to measure a step.
double ProcessorMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double ProcessorMsOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's name in parentheses: utime and stime are the 12th and 13th.
    const QByteArray stat = f.readAll();
    // Cutting after the last parenthesis is needed because the command's name may itself hold
    // spaces and parentheses. The list then starts with the state, so the 12th and 13th fields are
    // [11] and [12].
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // The times are in clock ticks: at 100 a second, 250 ticks are 2,500 ms.
    const long ticks = sysconf(_SC_CLK_TCK);
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) * 1e3 / static_cast<double>(ticks);
}

// The average of the last minute, or -1 if the system gives none.
double LoadAverage() {
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

// The colon in the prefix keeps a key from matching a longer one that begins the same. From
// "VmRSS:   123456 kB" the result is 123456; a key that is not there gives -1.
long long StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').front().toLongLong();
    return -1;
}

// Writing 5 to clear_refs sets the kernel's peak resident size back to the present size, so that a
// later peak belongs to the phase begun here. The returned size in kB is the baseline to subtract.
// If the reset fails, the run goes on with a warning.
long long StartMemoryPhase() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1)
        std::fprintf(stderr, "the peak memory cannot be reset (/proc/self/clear_refs); figures include "
                             "earlier phases\n");
    return StatusKb("VmRSS");
}

} // namespace benchsupport
