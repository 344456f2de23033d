// sdbexport_bench: the shared-database export of a filled installation
// (BENCH_EXAMINATIONS, default 100,000 patients with their records, every
// patient flagged), on a copy of the installation, with a hand-off that saves
// the container. Prints the time of the run, the container's size and the
// peak memory before and after. Goal: under 30 s, and memory that does not
// grow with the patients beyond one table's rows at a time.
// Then the viewer of that export (the container decrypted, unpacked and
// rebuilt as tables), with its peak memory above its start. Goal: within 3
// times the container, not growing with the patients beyond that; the time
// under 5 s, beside Python's standard library parsing the same files into
// SQLite (bench/anchors/xml_to_sqlite.py).
#include "benchinstall.h"

#include "exportcontainer.h"
#include "exportdata.h"
#include "sdbexport.h"
#include "viewexport.h"

#include "core/dm.h"
#include "core/tablepasswords.h"
#include "crypto/blockciphers.h"
#include "database/layout.h"
#include "db/query.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void copyFolder(const QString& from, const QString& to)
{
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) != 0)
        throw std::runtime_error("copy the filled installation " + from.toStdString());
}

qint64 exec(platform::db::Connection& c, const QString& sql)
{
    platform::db::Query q(&c);
    q.setSql(sql);
    ossira5::SetStatementPasswords(q);
    return q.execSql();
}

} // namespace

int main(int argc, char** argv)
{
    benchsupport::StartBenchProcess();
    QCoreApplication app(argc, argv);
    try {
        const int examinations = benchsupport::ExaminationsWanted(100000);
        const QString source = benchsupport::FilledInstallationFolder(examinations);
        if (!QFile::exists(QDir(source).filePath("bench-filled"))) {
            benchsupport::InstallFilledDatabase(examinations);
            benchsupport::UninstallDefaultDatabase();
        }
        QTemporaryDir work;
        const QString program = work.filePath("program");
        QDir().mkpath(program);
        copyFolder(source, program);
        benchsupport::InstallDefaultDatabase(program, false);
        auto dm = std::make_unique<ossira5::TDM>();
        platform::db::Connection& c = dm->OssiraConnection;
        for (const char* table : {"OsSDBExports", "OsSDBExportTables"})
            if (!c.tableExists(QLatin1String(table)))
                suite::database::createDefaultTable(c, QLatin1String(table));
        const qint64 flagged = exec(c, "UPDATE OsPatient SET Exportflag=1");
        exec(c, "DELETE FROM OsSDBExports");

        harvel::TLastExport last;
        harvel::TExportRun run;
        run.Connection = &c;
        run.Settings.ExportFileName = harvel::ExportFileNameFor("4711", QDate::currentDate());
        run.Settings.ExportTempFolder = QDir(program).filePath("ExportTemp");
        run.Settings.SharedDbPublicKey = harvel::SharedDbKeyFromText(harvel::kDefaultSharedDbModulus, harvel::kDefaultSharedDbExponent);
        run.PrepareQuery = [](platform::db::Query& q) { ossira5::SetStatementPasswords(q); };
        run.PrepareParamQuery = [](platform::db::Query& q) { ossira5::SetParamStatementPassword(q); };
        run.LastExport = &last;
        const QString out = work.filePath("out");
        QDir().mkpath(out);
        qint64 handOffMs = 0;
        QElapsedTimer timer;
        run.FileActions = [&](const QByteArray& container, const QString& fileName) -> harvel::THandOffResult {
            handOffMs = timer.elapsed();
            const QString path = QDir(out).filePath(fileName);
            harvel::WriteFileBytes(path, container);
            return {harvel::TFileAction::faSave, path};
        };
        // Each step and table as it starts, with the time so far.
        run.Controls.MessagePanel = [&](const QString& text) {
            if (!text.isEmpty() && qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::fprintf(stderr, "  %6.1f s  %s\n", timer.elapsed() / 1000.0, qPrintable(text));
        };
        const double before = benchsupport::PeakMemoryMB();
        timer.start();
        harvel::RunSharedDbExport(run);
        const qint64 totalMs = timer.elapsed();
        const double after = benchsupport::PeakMemoryMB();
        const qint64 left = dm->OssiraConnection.engine().tableExists("OsPatient") ? 0 : -1;
        std::printf("sdbexport_bench (%s build): %d examinations, %lld patients flagged\n", BENCH_BUILD_TYPE,
                    examinations, static_cast<long long>(flagged));
        std::printf("  export prepared (read, XML, archive, container): %.1f s\n", handOffMs / 1000.0);
        std::printf("  whole run with the final transaction:            %.1f s   (goal: under 30 s)\n", totalMs / 1000.0);
        std::printf("  container: %.1f MB\n", last.Container.size() / 1048576.0);
        std::printf("  peak memory: %.0f MB before the export, %.0f MB after\n", before, after);
        (void)left;

        const long long viewStart = benchsupport::StartMemoryPhase();
        timer.restart();
        {
            harvel::TExportView view(last.Container, last.Key, run.Settings.ExportTempFolder, nullptr, {}, {});
        }
        const qint64 viewMs = timer.elapsed();
        const double viewPeakMb = static_cast<double>(benchsupport::StatusKb("VmHWM") - viewStart) / 1024.0;
        const double containerMb = last.Container.size() / 1048576.0;
        std::printf("  viewer of the export: %.1f s (goal: under 5 s), peak %.1f MB above its start (%.2f x the "
                    "container; goal 3)\n",
                    viewMs / 1000.0, viewPeakMb, viewPeakMb / containerMb);
        // The anchor: Python's standard library parsing the same table files into SQLite.
        {
            QTemporaryDir unpacked;
            const QString archive = QDir(unpacked.path()).filePath("Data.zip");
            harvel::DecryptExportFile(last.Container, archive, std::nullopt, last.Key);
            harvel::UnzipToFolder(archive, unpacked.path());
            QFile::remove(archive);
            QProcess python;
            python.start(QStringLiteral("python3"),
                         {QStringLiteral(BENCH_SOURCE_DIR "/bench/anchors/xml_to_sqlite.py"), unpacked.path(),
                          QDir(unpacked.path()).filePath("anchor.sqlite")});
            if (python.waitForFinished(-1) && python.exitCode() == 0) {
                const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
                std::printf("  anchor: python3 parsing the same XML files into SQLite: %.1f s (%s rows)\n",
                            out.value(0).toDouble() / 1000.0, out.value(1).constData());
            } else {
                std::printf("  anchor: python3 could not run (%s)\n", python.readAllStandardError().constData());
            }
        }
        dm.reset();
        benchsupport::UninstallDefaultDatabase();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sdbexport_bench: %s\n", e.what());
        return 1;
    }
}
