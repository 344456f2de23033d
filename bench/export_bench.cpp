// export_bench: the export of the filled installation's examinations (100,000
// by default, BENCH_EXAMINATIONS) to each format, twenty-one columns with a
// lookup, through the export's own statement and run: the time of each and
// the peak memory of the process after the first 10,000 rows of every format
// and again after all rows (goal: each format under 5 s; the memory not
// growing with the rows beyond the writers' own needs). The filled
// installation is copied first, the export writes nothing into it.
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

} // namespace

int main(int argc, char** argv) {
    const bool screenshot = argc == 3 && QByteArray(argv[1]) == "--screenshot";
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    try {
        const int examinations = benchsupport::ExaminationsWanted(100000);
        QTemporaryDir copies;
        benchsupport::InstallCopyOfFilledDatabase(examinations, copies.path());

        // The data module of the program, whose connection the export window uses.
        TDM dm;
        platform::db::Connection& connection = dm.OssiraConnection;
        if (screenshot) {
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
        }
        platform::db::Table closedCatalogue(&connection, "tblStatParams", "OsStatParams"); // no marks stored
        const TExportSQL sql =
            BuildExportSQL(connection, closedCatalogue, benchColumns(), TExportFormat::Excel, TExportCheckOptions{});
        if (!sql.UnknownName.isEmpty()) {
            throw std::runtime_error("unknown column " + sql.UnknownName.toStdString());
        }

        QTemporaryDir out;
        const TExportFormat formats[] = {TExportFormat::Excel, TExportFormat::SPSS, TExportFormat::Word,
                                         TExportFormat::ASCII, TExportFormat::Access};
        std::printf("export_bench: %d examinations, %lld columns; peak memory at start %.0f MB\n", examinations,
                    static_cast<long long>(sql.Titles.size()), benchsupport::PeakMemoryMB());
        for (const qint64 rows : {qint64(10000), qint64(examinations)}) {
            for (TExportFormat f : formats) {
                TExportJob job;
                job.Sql = sql.Sql;
                job.Titles = sql.Titles;
                job.Format = f;
                job.AllRows = rows >= examinations;
                if (!job.AllRows)
                    for (qint64 r = 1; r <= rows; ++r)
                        job.RecNos.push_back(r);
                job.Total = rows;
                job.FileName = QDir(out.path()).filePath(QStringLiteral("export%1").arg(rows) +
                                                         platform::exportfile::extensionOf(FileFormatOf(f)));
                qint64 written = 0;
                QElapsedTimer t;
                t.start();
                RunExport(connection, job, [&](qint64 done, qint64) {
                    written = done;
                    return true;
                });
                const double ms = double(t.elapsed());
                std::printf("  %-9s %7lld rows: %6.0f ms, %6.1f MB file; peak memory %.0f MB\n",
                            qPrintable(ExportFormatNames()[int(f)]), static_cast<long long>(written), ms,
                            double(QFileInfo(job.FileName).size()) / 1e6, benchsupport::PeakMemoryMB());
                QFile::remove(job.FileName);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
