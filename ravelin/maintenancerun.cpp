/*
 * Carries out one maintenance run from start to end and reports it as a RunOutcome. run() wraps
 * steps(), where each stage signals failure by throwing, so a later stage can rely on the earlier
 * ones having succeeded. The folders and settings are settled first, then runBatch writes and runs
 * the batch, and the two SQL scripts follow, each on its own connection and query of RavelinData.
 * Progress goes out through the callbacks in RunEvents while the run is under way.
 */
#include "maintenancerun.h"
#include "batch.h"
#include "databasefolder.h"
#include "installationplace.h"
#include "ownerfiles.h"
#include "ravelinini.h"
#include "sqlscript.h"

#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"

#include "db/dberror.h"
#include "shell/paths.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace ravelin {

namespace {
const QStringList kPrivateTables{QStringLiteral("OsParam"), QStringLiteral("Users41")};

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// "1 line", "2 lines": a count of script or batch lines as the log says it.
QString lineCount(qsizetype n) { return n == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(n); }
} // namespace

// Only the first parameter counts: "firststart" gives true, but "x" followed by "FIRSTSTART" gives
// false. The test for an empty list comes first because front() needs an element.
bool IsFirstStart(const QStringList& parameters) {
    return !parameters.isEmpty() && parameters.front().toUpper() == QLatin1String("FIRSTSTART");
}

platform::shell::ProgramStarter MainProgramStarter(const QString& installationFolder) {
    platform::shell::ProgramStarter starter;
    starter.Command = platform::shell::withTrailingSeparator(installationFolder) + QStringLiteral("Ossira5");
    starter.StartDir = installationFolder;
    return starter;
}

// The members are references to objects got from addConnection and addQuery. They are bound in the
// order the class declares them, so each connection must stay declared before the query that takes
// its address.
RavelinData::RavelinData()
    : AdsConnection1(addConnection("AdsConnection1")), AdsQuery1(addQuery("AdsQuery1", &AdsConnection1)),
      AdsConnection2(addConnection("AdsConnection2")), AdsQuery2(addQuery("AdsQuery2", &AdsConnection2)) {
    ossira5::SetPasswordLayerVariant(ossira5::PasswordLayerVariant::Ravelin);
    AdsConnection1.setPrivateTables(kPrivateTables);
    AdsConnection2.setPrivateTables(kPrivateTables);
    // Comes last, when the queries it is to find in the module have been added.
    ossira5::AttachPasswordHandlers(*this);
}

MaintenanceRun::MaintenanceRun(QString programFolder, QString workingFolder, RunEvents events)
    : m_programFolder(std::move(programFolder)), m_workingFolder(std::move(workingFolder)),
      m_events(std::move(events)) {}

// A callback that was not given is an empty std::function, and calling one would throw, so it is
// tested first; the other events are treated the same way.
void MaintenanceRun::log(const QString& text) const {
    if (m_events.log)
        m_events.log(text);
}

// Turns an exception derived from std::exception into outcome.failure instead of passing it on.
// completed is set only after steps() has returned, and whatever steps() had filled in before a
// failure stays in the outcome, so the caller can still learn the installation folder when, say,
// the batch failed.
RunOutcome MaintenanceRun::run() {
    RunOutcome outcome;
    try {
        steps(outcome);
        outcome.completed = true;
    } catch (const std::exception& e) {
        outcome.failure = QString::fromStdString(e.what());
    }
    if (!outcome.completed)
        log(QStringLiteral("The run stopped: %1").arg(outcome.failure));
    return outcome;
}

// Writes into outcome as soon as a value is known, not at the end, because a throw may leave this
// method after any stage.
void MaintenanceRun::steps(RunOutcome& outcome) {
    // The caption comes from the Ravelin.INI of the working folder, before the installation is known.
    const QString caption = ReadCaption(RavelinIniPath(m_workingFolder));
    if (m_events.caption)
        m_events.caption(caption);

    const InstallationPlace place = LocateInstallation(m_programFolder);
    outcome.installationFolder = place.folder;
    log(QStringLiteral("Installation folder: %1").arg(place.folder));

    const RavelinIni ini = ReadRavelinIni(RavelinIniPath(place.folder));
    log(QStringLiteral("Maintenance file: %1").arg(ini.path));
    const DatabaseFolder database = FindDatabaseFolder(place.folder, ini.dbAlias);
    outcome.databaseFolder = database.folder;
    log(QStringLiteral("Database folder: %1 (%2)").arg(database.folder, database.origin));

    const QString sql2Folder =
        ini.sql2Path.isEmpty() ? QString() : platform::shell::resolveRelativeTo(ini.sql2Path, place.folder);
    // [SQL2] needs both a folder and lines. With neither this nor [SQL] to run, the settings for
    // passwords and server are not loaded at all.
    const bool runsSql2 = !sql2Folder.isEmpty() && !ini.sql2.isEmpty();
    // The table passwords are needed only for a script; they are read before anything runs.
    if (!ini.sql.isEmpty() || runsSql2) {
        // This is the settings file in the installation folder, while LocateInstallation reads the
        // one beside the program; they differ when InstallationFolder points elsewhere. The owner
        // check needs an existing file, but the two loaders below get the path either way.
        const QString settings = platform::shell::withTrailingSeparator(place.folder) + "tablepasswords.ini";
        if (QFileInfo::exists(settings))
            RequireWritableByOwnerOnly(settings, QStringLiteral("The settings file"));
        ossira5::SetTablePasswordConfig(ossira5::LoadTablePasswordConfig(settings));
        ossira5::SetServerSettings(ossira5::ReadServerSettings(settings));
    }

    // [SQL]: one script in one transaction on the database.
    const QString rebuild = QDir(m_workingFolder).filePath(QStringLiteral("Rebuild.sql"));
    // Where the script is written and read back is checked before anything runs.
    RequireFolderWritableByOwnerOnly(m_workingFolder, QStringLiteral("the script file %1").arg(rebuild));

    // Throws unless the batch exits with status 0, which keeps both scripts from running after a
    // failed batch.
    runBatch(ini.batch, place.folder, database.folder, place.batchTimeoutSeconds);

    // Done even when [SQL] is empty, so that a Rebuild.sql of an earlier run does not stay behind.
    // What runs below is the text read back from the file, not the entries themselves.
    const QString script = SaveAndReadBack(rebuild, ScriptText(ini.sql));
    if (ini.sql.isEmpty()) {
        log(QStringLiteral("[SQL] has no lines: nothing was run on the database."));
    } else {
        auto& connection = m_data.AdsConnection1;
        connection.disconnect();
        connection.setConnectPath(database.folder);
        ossira5::UseInstallationServer(connection);
        try {
            connection.connect();
            // Asked only once the connection is made. A text here is logged and shown as a
            // warning, but the script still runs.
            if (const QString fallback = ossira5::ServerFallbackText(connection); !fallback.isEmpty()) {
                log(fallback);
                if (m_events.warning)
                    m_events.warning(fallback);
            }
            RunScriptInOneTransaction(m_data.AdsQuery1, script);
        } catch (const platform::db::DbError& e) {
            // Database errors are caught here only to add the file and folder to the message;
            // other exceptions go straight up to run().
            fail(QStringLiteral("The [SQL] script of %1 (saved as %2) failed on the database %3; none of its "
                                "changes were kept.\n%4")
                     .arg(ini.path, rebuild, database.folder, e.text()));
        }
        log(QStringLiteral("[SQL]: %1 ran as one script on %2.")
                .arg(lineCount(ini.sql.size()), connection.connectPath()));
    }

    // [SQL2]: the same on the second database, when one is named.
    if (sql2Folder.isEmpty()) {
        // Lines without a folder are logged as skipped and do not fail the run; with no lines
        // either, nothing is said.
        if (!ini.sql2.isEmpty())
            log(QStringLiteral("[SQL2] was not run: [General] SQL2Path is empty."));
    } else if (ini.sql2.isEmpty()) {
        log(QStringLiteral("[SQL2] has no lines: nothing was run on %1.").arg(sql2Folder));
    } else {
        auto& connection = m_data.AdsConnection2;
        connection.disconnect();
        connection.setConnectPath(sql2Folder);
        try {
            connection.connect();
            // Unlike [SQL], this script goes to the query directly, without a file in between. By
            // now the [SQL] transaction has ended, so a failure here does not undo it.
            RunScriptInOneTransaction(m_data.AdsQuery2, ScriptText(ini.sql2));
        } catch (const platform::db::DbError& e) {
            fail(QStringLiteral("The [SQL2] script of %1 failed on the database %2; none of its changes were kept.\n%3")
                     .arg(ini.path, sql2Folder, e.text()));
        }
        log(QStringLiteral("[SQL2]: %1 ran as one script on %2.").arg(lineCount(ini.sql2.size()), sql2Folder));
    }

    // Set last, so a run that stopped earlier carries no final message.
    outcome.finalMessage = ini.finalMessage;
}

void MaintenanceRun::runBatch(const QStringList& entries, const QString& installationFolder,
                              const QString& databaseFolder, int timeoutSeconds) {
    const QString path = BatchPath(installationFolder);
    const QStringList lines = BatchLines(entries, databaseFolder);
    // The lines "a" and "b" become "a\nb\n". An empty [Batch] gives an empty file, which is still
    // run; the shell ends it with status 0, so the run goes on.
    WriteOwnerOnlyFile(path, lines.isEmpty() ? QByteArray() : (lines.join(QLatin1Char('\n')) + '\n').toLocal8Bit());
    // Checked after writing and just before running, and this covers the folder of the file as
    // well.
    RequireWritableByOwnerOnly(path, QStringLiteral("The batch"));
    log(QStringLiteral("Batch: %1 (%2)").arg(path, lineCount(lines.size())));
    const BatchResult result = RunBatch(path, installationFolder, timeoutSeconds, m_events.output);
    const QString end = QStringLiteral("The batch %1 %2.").arg(path, result.describe(timeoutSeconds));
    log(end);
    if (result.succeeded())
        return;
    // The message ends with the last lines of the output; the log holds all of it.
    QStringList tail = result.output.trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With 50 lines left, mid(30) keeps the last 20; empty lines were dropped by the split and do
    // not count.
    if (tail.size() > 20)
        tail = tail.mid(tail.size() - 20);
    fail(end + QStringLiteral(" The SQL scripts were not run.") +
         (tail.isEmpty() ? QString() : QStringLiteral("\nThe end of its output:\n") + tail.join(QLatin1Char('\n'))));
}

} // namespace ravelin
