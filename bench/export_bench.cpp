// export_bench: the export of the filled installations' examinations (each
// size of BENCH_SIZES, default 10000,100000, a process each) to each format,
// twenty-one columns with a lookup, through the export's own statement and
// run: the time of each, its file's size and the peak memory after it,
// beside the statement's rows stepped alone by the engine (what every
// format reads) and, for the SQLite file, beside
// the engine's command line (sqlite3) loading the same rows from their dump
// in one transaction. Goal: each format under 5 s at 100,000, the SQLite
// file ahead of the command line; the memory not growing with the rows
// beyond the writers' own needs. The filled installation is copied first,
// the export writes nothing into it.
// export_bench --screenshot <folder>: grabs the export window on the filled
// installation instead (its grid and its columns tab, PNG files).
#include "benchinstall.h"

#include "export/exportcolumns.h"
#include "export/exportrun.h"
#include "export/windows/exportwindow.h"

#include "core/dm.h"
#include "core/dminit.h"
#include "core/translation.h"
#include "core/tablepasswords.h"
#include "db/query.h"
#include "db/rowstream.h"
#include "db/connection.h"
#include "db/table.h"
#include "database/layout.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace ossira5;

namespace {

TExportItem item(const char* field, const char* title) {
    TExportItem i;
    i.ParameterField = QLatin1String(field);
    i.Description = QString::fromUtf8(title);
    i.Checked = true;
    return i;
}

TExportLists benchColumns() {
    TExportLists l;
    l[0] = {item("LastName", "Name"), item("FirstName", "Vorname"), item("DOB", "Date of birth"),
            item("PatientCode", "Patient number"), item("Race_ID", "Ethnic origin")};
    l[0].back().ExportLookupTable = "OsOrigin";
    l[0].back().ExportLookupField = "Race";
    l[0].back().ExportLookupKeyField = "Race_ID";
    l[1] = {item("SampleDate", "Sample date"), item("SampleCode", "Sample code"), item("GASample", "GA (days)"),
            item("Weight", "Weight"), item("AgeSampling", "Age at sampling")};
    l[2] = {item("CRL1", "CRL")};
    l[3] = {item("AFP", "AFP"), item("AFPMoM", "AFP MoM"), item("HCG", "hCG"), item("HCGMoM", "hCG MoM"),
            item("UE3MoM", "uE3 MoM"), item("InhMoM", "Inhibin A MoM")};
    l[4] = {item("AgeRisk", "Age risk"), item("BioChemRisk", "Biochemical risk T21"), item("NTDRisk", "NTD risk")};
    l[5] = {item("DeliveryDate1", "Delivery date")};
    return l;
}

// The rows of `sqliteFile` written again by the engine's command line from
// their dump (one transaction, as the dump is), into a new file: the anchor
// of the SQLite export. -1 when the command line is not installed.
double commandLineMs(const QString& sqliteFile, const QString& folder) {
    const QString dumpPath = QDir(folder).filePath(QStringLiteral("anchor.sql"));
    QProcess dump;
    dump.setStandardOutputFile(dumpPath);
    dump.start(QStringLiteral("sqlite3"), {sqliteFile, QStringLiteral(".dump")});
    if (!dump.waitForFinished(-1) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0)
        return -1;
    const QString anchor = QDir(folder).filePath(QStringLiteral("anchor.sqlite"));
    QFile::remove(anchor);
    QProcess load;
    load.setStandardInputFile(dumpPath);
    QElapsedTimer t;
    t.start();
    load.start(QStringLiteral("sqlite3"), {anchor});
    if (!load.waitForFinished(-1) || load.exitCode() != 0)
        return -1;
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    QFile::remove(anchor);
    QFile::remove(dumpPath);
    return ms;
}

// One size in a process of its own: the figures of every format.
int measure(int examinations) {
    QTemporaryDir copies;
    benchsupport::InstallCopyOfFilledDatabase(examinations, copies.path());
    TDM dm;
    platform::db::Connection& connection = dm.OssiraConnection;
    platform::db::Table closedCatalogue(&connection, "tblStatParams", "OsStatParams"); // no marks stored
    const TExportSQL sql =
        BuildExportSQL(connection, closedCatalogue, benchColumns(), TExportFormat::Excel, TExportCheckOptions{});
    if (!sql.UnknownName.isEmpty())
        throw std::runtime_error("unknown column " + sql.UnknownName.toStdString());
    using benchsupport::PrintFigure;
    PrintFigure(QStringLiteral("columns"), double(sql.Titles.size()));
    QTemporaryDir out;
    // The export's statement stepped alone by the engine, its values taken
    // as the engine delivers them: what every format reads.
    {
        QElapsedTimer t;
        t.start();
        {
            platform::db::Query passwords(&connection, QStringLiteral("bench"));
            EnableQueryEncryption(passwords);
        }
        auto stream = connection.engine().selectStream(sql.Sql, {});
        std::vector<QVariantList> page;
        qint64 rows = 0;
        for (bool more = true; more;) {
            page.clear();
            more = stream->fetch(1000, page);
            rows += qint64(page.size());
        }
        PrintFigure(QStringLiteral("the statement's rows read (ms)"), static_cast<double>(t.nsecsElapsed()) / 1e6);
        PrintFigure(QStringLiteral("rows"), double(rows));
    }
    const TExportFormat formats[] = {TExportFormat::Excel, TExportFormat::SPSS, TExportFormat::Word,
                                     TExportFormat::ASCII, TExportFormat::Access};
    for (TExportFormat f : formats) {
        TExportJob job;
        job.Sql = sql.Sql;
        job.Titles = sql.Titles;
        job.Format = f;
        job.AllRows = true;
        job.Total = examinations;
        job.FileName = QDir(out.path()).filePath(QStringLiteral("export") +
                                                 platform::exportfile::extensionOf(FileFormatOf(f)));
        qint64 written = 0;
        QElapsedTimer t;
        t.start();
        RunExport(connection, job, [&](qint64 done, qint64) {
            written = done;
            return true;
        });
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const QString name = ExportFormatNames()[int(f)];
        const double bytes = double(QFileInfo(job.FileName).size());
        PrintFigure(name + QStringLiteral(" (ms)"), ms);
        PrintFigure(name + QStringLiteral(" file (MB)"), bytes / 1e6);
        PrintFigure(name + QStringLiteral(" (bytes a row)"), written > 0 ? bytes / double(written) : 0);
        if (f == TExportFormat::Access)
            PrintFigure(QStringLiteral("anchor: sqlite3 loading the same rows (ms)"), commandLineMs(job.FileName, out.path()));
        PrintFigure(QStringLiteral("peak memory after ") + name + QStringLiteral(" (MB)"), benchsupport::PeakMemoryMB());
        QFile::remove(job.FileName);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool screenshot = argc == 3 && QByteArray(argv[1]) == "--screenshot";
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    try {
        if (argc == 3 && QByteArray(argv[1]) == "--run")
            return measure(QString::fromLocal8Bit(argv[2]).toInt());
        if (!screenshot) {
            const QList<int> sizes = benchsupport::SizesWanted("BENCH_SIZES", "10000,100000");
            std::printf("export_bench (%s build): every format of the filled installations, load average %.1f\n",
                        BENCH_BUILD_TYPE, benchsupport::LoadAverage());
            std::vector<benchsupport::FigureRun> runs;
            for (int n : sizes)
                runs.push_back({QStringLiteral("%1 ex.").arg(n), {QStringLiteral("--run"), QString::number(n)}, {}});
            const int rc = benchsupport::PrintRunsSideBySide(runs, "", 14);
            std::printf("goal: each format under 5 s at 100,000; the SQLite file ahead of sqlite3 loading the same rows\n");
            return rc;
        }
        const int examinations = benchsupport::ExaminationsWanted(100000);
        QTemporaryDir copies;
        benchsupport::InstallCopyOfFilledDatabase(examinations, copies.path());

        // The data module of the program, whose connection the export window uses.
        TDM dm;
        platform::db::Connection& connection = dm.OssiraConnection;
        // A database laid out before the catalogue existed gets the default one.
        if (!connection.tableExists("OsStatParams")) {
            suite::database::createDefaultTable(connection, "OsStatParams");
        }
        {
            TdmInit init; // the English texts beside the program
            InitLanguage(init);
        }
        Tf_export w(dm);
        w.show();
        for (int list : {0, 1, 3, 4})
            for (int row = 0; row < 4 && row < w.CheckListBox[list]->count(); ++row)
                w.CheckListBox[list]->item(row * 2)->setCheckState(Qt::Checked);
        w.Button1->click();
        w.DBGrid1->selectRow(1);
        app.processEvents();
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        w.grab().save(folder.filePath("export-grid.png"));
        w.PageControl1->setCurrentWidget(w.TabSheet3);
        app.processEvents();
        w.grab().save(folder.filePath("export-columns.png"));
        w.PageControl1->setCurrentWidget(w.TabSheet2);
        app.processEvents();
        w.grab().save(folder.filePath("export-settings.png"));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export_bench: %s\n", e.what());
        return 1;
    }
}
