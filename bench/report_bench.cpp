// The patient report: one report generated to a PDF file (with where its
// time goes: the design, the preparation, the layout into pages and the PDF),
// and batches of selected patients printed and archived (the printer writes
// PDF here; BENCH_BATCHES, default 100,1000). Prints wall-clock and processor
// time (the machine's load beside them), the time per report and the
// process's resident memory across each batch and at its peak, and on a
// server the exchanges with it a report waits for (BENCH_KEEP: see below). Goals: one report under
// 10 ms, a batch of 1,000 printed and archived under 10 s, memory flat
// across the batch (printed beside the figures). With OSSIRA_BENCH_SERVER
// the installation is on that server.
//
// The reports' patients are added to a new installation, or with
// BENCH_EXAMINATIONS=n to a copy of the filled installation of n
// examinations (on a server to that filled database itself: give each size
// a database of its own); `--sizes 0,10000,100000,1000000` runs each size
// (0: a new installation) in a process of its own and prints the figures
// beside each other.
#include "benchinstall.h"

#include "core/dm.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "reports/patientreport.h"

#include "db/pgengine.h"
#include "db/table.h"
#include "report/output.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace ossira5;

namespace {

// The exchanges with the server so far, on both connections of the data
// module (0 on the local engine).
quint64 roundTrips(TDM& dm) {
    quint64 trips = 0;
    for (platform::db::Connection* c : {&dm.OssiraConnection, &dm.SystemConnection})
        if (const auto* server = dynamic_cast<const platform::db::PgEngine*>(&c->engine()))
            trips += server->roundTrips();
    return trips;
}

// The print dialog answered once: the printer writes a PDF file.
class PdfPrinter final : public platform::report::PrintDialogs {
public:
    explicit PdfPrinter(QString file) : m_file(std::move(file)) { setHandler(this); }
    ~PdfPrinter() override { setHandler(nullptr); }
    void preview(platform::report::Report& report, QPrinter&) override { platform::report::printToPdf(report, m_file); }
    bool choosePrinter(QPrinter& printer) override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_file);
        return true;
    }

private:
    QString m_file;
};

// `rows` first-trimester combined examinations with their calculated rows,
// patients `base` + 1 .. `base` + rows, pregnancies `base` + 1000001 ...; a
// new installation (base 0) keeps no other record.
QString fillScript(int rows, int base) {
    const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) ")
                          .arg(base + 1)
                          .arg(base + rows);
    QStringList s;
    s << "BEGIN";
    // A server database keeps the patients of the run before: they go, the
    // filled installation's own (from benchsupport::kFilledKeys on) stay.
    const QString after = QStringLiteral(" WHERE Pat_ID > %1 AND Pat_ID < %2").arg(base).arg(benchsupport::kFilledKeys);
    const QString reportsPregnancies = QStringLiteral("PatPreg_ID > %1 AND PatPreg_ID < %2")
                                           .arg(1000000 + base)
                                           .arg(benchsupport::kFilledKeys);
    s << "DELETE FROM OsPatHistReports WHERE " + reportsPregnancies;
    for (const char* table : {"OsPatRisks", "OsPatScan", "OsPatMark", "OsPatPreg", "OsPatient"})
        s << QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)) + after;
    s << n + "INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, PatientCode) "
             "SELECT i, 'Patient ' || i, 'Eva', '1991-03-10', 'P' || i FROM n"
      << n + "INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, PregSerialNum, SampleDate, GASample, GAWSample, GADIWSample, "
             "GAMethod_ID, AgeDelivery, AgeSampling, Weight) SELECT 1000000 + i, i, 1, '2026-03-02', 84, 12, 0, 4, 35.0, "
             "34.6, 64.0 FROM n"
      << n + "INSERT INTO OsPatMark (PatMark_ID, PatPreg_ID, Pat_ID, FBTrimester, FB, FBMedian, FBMoM, FBCorrMoM, PAPP, "
             "PAPPMedian, PAPPMoM, PAPPCorrMoM) SELECT i, 1000000 + i, i, 1, 50, 45, 1.11, 1.11, 0.9, 1.5, 0.6, 0.6 FROM n"
      << n + "INSERT INTO OsPatScan (PatScan_ID, PatPreg_ID, Pat_ID, NTMax, NTMedian, NTCorrMoM) "
             "SELECT i, 1000000 + i, i, 1.9, 1.15, 1.65 FROM n"
      << n + "INSERT INTO OsPatRisks (PatRisk_ID, PatPreg_ID, Pat_ID, AgeRisk, BioChemRisk, CombinedRisk, "
             "CombinedRiskT18, BiochemRiskMethod, CombinedRiskMethod) "
             "SELECT i, 1000000 + i, i, 427, 404, 203, 14497, 'FB - PAPP', 'FB - PAPP - NT' FROM n"
      << "COMMIT";
    return s.join(";\n") + ";";
}

// `--sizes`: each size in a process of its own, the figures beside each other.
int compareSizes(const QString& sizes) {
    std::vector<benchsupport::FigureRun> runs;
    for (const QString& size : sizes.split(QLatin1Char(','), Qt::SkipEmptyParts))
        runs.push_back({size.toInt() > 0 ? size : QStringLiteral("new"),
                        {QStringLiteral("--child")},
                        {{QStringLiteral("BENCH_EXAMINATIONS"), size}}});
    return benchsupport::PrintRunsSideBySide(runs, "examinations", 12);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--sizes")); at >= 0)
        return compareSizes(args.value(at + 1));
    const bool child = args.contains(QStringLiteral("--child"));
    // A figure for the table of --sizes.
    const auto figure = [child](const QByteArray& name, double value) {
        if (child)
            benchsupport::PrintFigure(QString::fromLatin1(name), value);
    };
    std::vector<int> batches;
    for (const QString& n : qEnvironmentVariable("BENCH_BATCHES", QStringLiteral("100,1000")).split(u','))
        if (n.toInt() > 0)
            batches.push_back(n.toInt());
    const int patients = batches.empty() ? 1 : *std::max_element(batches.begin(), batches.end());
    QTemporaryDir dir;
    const bool server = benchsupport::BenchServer().isSet();
    const int examinations = benchsupport::ExaminationsWanted(0);
    QString program = dir.path();
    if (examinations > 0) {
        // On a server the filled database itself (the reports' patients come and go above its own).
        program = server ? benchsupport::InstallFilledDatabase(examinations)
                         : benchsupport::InstallCopyOfFilledDatabase(examinations, dir.path());
    } else {
        if (server) {
            // The installation's settings name the server; its first start there lays out the database.
            benchsupport::InstallDefaultDatabase(program, false);
            WriteServerSettings(benchsupport::BenchServer(), DefaultTablePasswordConfigPath());
        }
        benchsupport::InstallDefaultDatabase(program, false);
    }
    // The reports' patients come after the installation's own.
    const int base = examinations;
    QDir(program).mkpath(QStringLiteral("Designs"));
    QFile::copy(QStringLiteral(BENCH_SOURCE_DIR "/database/designs/logo.bmp"),
                QDir(program).filePath(QStringLiteral("Designs/logo.bmp")));
    platform::ui::ScriptedDialogs messages;
    PdfPrinter printer(QDir(program).filePath(QStringLiteral("printer.pdf")));
    std::printf("report_bench on the %s engine, %s, load average %.1f\n", server ? "server" : "local",
                examinations > 0 ? qPrintable(QStringLiteral("%1 examinations").arg(examinations))
                                 : "a new installation",
                benchsupport::LoadAverage());
    {
        auto dm = std::make_unique<TDM>();
        dm->OssiraConnection.engine().executeScript(fillScript(std::max(patients, 1), base));
        dm->TblPatient.refresh();
        Tf_reptriple report(*dm);

        // One report: design, preparation and PDF, as the archive makes it.
        auto& pat = dm->TblPatient;
        pat.locate(QStringLiteral("Pat_ID"), base + 1);
        const QString single = QDir(program).filePath(QStringLiteral("single.pdf"));
        constexpr int kSingle = 50;
        QElapsedTimer t;
        double design = 0, prepare = 0, layout = 0, pdfOut = 0;
        const double cpu = benchsupport::ProcessorMs();
        const quint64 trips = roundTrips(*dm);
        t.start();
        for (int i = 0; i < kSingle; ++i) {
            QElapsedTimer s;
            s.start();
            // The reads held as the program's report holds them.
            std::optional<TReportReadsHeld> held(std::in_place, *dm);
            report.OpenReferQuery();
            report.SelectReportDesign();
            design += s.nsecsElapsed();
            s.restart();
            report.PrepareReport();
            prepare += s.nsecsElapsed();
            s.restart();
            platform::report::ReportPages pages(report.ppReport);
            held.reset();
            layout += s.nsecsElapsed();
            s.restart();
            platform::report::printToPdf(pages, single);
            pdfOut += s.nsecsElapsed();
        }
        const double singleMs = t.nsecsElapsed() / 1e6 / kSingle;
        std::printf("one report to PDF: %.1f ms (processor %.1f ms; mean of %d): design %.2f ms, preparation %.2f ms, "
                    "layout %.2f ms, PDF %.2f ms%s; peak %.0f MB\n",
                    singleMs, (benchsupport::ProcessorMs() - cpu) / kSingle, kSingle, design / 1e6 / kSingle, prepare / 1e6 / kSingle,
                    layout / 1e6 / kSingle, pdfOut / 1e6 / kSingle,
                    server ? qPrintable(QStringLiteral("; %1 exchanges with the server a report")
                                            .arg(double(roundTrips(*dm) - trips) / kSingle, 0, 'f', 0))
                           : "",
                    benchsupport::PeakMemoryMB());
        figure("one report (ms)", singleMs);
        figure("one report, processor (ms)", (benchsupport::ProcessorMs() - cpu) / kSingle);
        double thousandMs = -1;
        long flatKiB = 0;

        // Batches of selected patients, each report printed and archived.
        for (const int size : batches) {
            auto& engine = dm->OssiraConnection.engine();
            // The chosen patients, as the list hands them to the batch; the
            // filled installation's own patients (from kFilledKeys on) are
            // never chosen.
            std::vector<qint64> chosen;
            for (int i = 1; i <= size; ++i)
                chosen.push_back(base + i);
            engine.executeScript(QStringLiteral("DELETE FROM OsPatHistReports; UPDATE OsPatPreg SET ReportCount = NULL "
                                                "WHERE PatPreg_ID > %1 AND PatPreg_ID < %2;")
                                     .arg(1000000 + base)
                                     .arg(benchsupport::kFilledKeys));
            // On a server the archived reports are kept in the database.
            if (engine.tableExists(QStringLiteral("OsArchivedReports")))
                engine.execute(QStringLiteral("DELETE FROM OsArchivedReports"), {});
            pat.refresh();
            QDir(QDir(dm->OssiraConnection.folder()).filePath(QStringLiteral("reports"))).removeRecursively();
            const long long before = benchsupport::StatusKb("VmRSS");
            const double batchCpu = benchsupport::ProcessorMs();
            const quint64 batchTrips = roundTrips(*dm);
            t.restart();
            report.PrintReportBatch(chosen);
            const double ms = t.nsecsElapsed() / 1e6;
            const double tripsEach = double(roundTrips(*dm) - batchTrips) / size;
            const auto counted =
                dm->OssiraConnection.engine().select(QStringLiteral("SELECT COUNT(*) FROM OsPatHistReports"), {});
            const int archived = counted.rows.empty() ? 0 : counted.rows.front().value(0).toInt();
            const long long after = benchsupport::StatusKb("VmRSS");
            std::printf("batch of %4d: %7.0f ms (processor %7.0f ms), %.1f ms a report, %d archived%s; resident memory "
                        "%lld -> %lld KiB, peak %.0f MB\n",
                        size, ms, benchsupport::ProcessorMs() - batchCpu, ms / size, archived,
                        server ? qPrintable(QStringLiteral("; %1 exchanges with the server a report").arg(tripsEach, 0, 'f', 0))
                               : "",
                        before, after, benchsupport::PeakMemoryMB());
            const QByteArray name = "batch of " + QByteArray::number(size);
            figure(name + " (ms)", ms);
            figure(name + ", a report (ms)", ms / size);
            figure(name + ", resident memory change (KiB)", after - before);
            figure(name + ", peak memory (MB)", benchsupport::PeakMemoryMB());
            if (size == 1000) {
                thousandMs = ms;
                flatKiB = after - before;
            }
        }
        // BENCH_KEEP=folder: the last batch's print job and archived reports
        // copied there, to compare the pages of two builds.
        if (const QString keep = qEnvironmentVariable("BENCH_KEEP"); !keep.isEmpty()) {
            QDir(keep).removeRecursively();
            QDir().mkpath(keep);
            QFile::copy(QDir(program).filePath(QStringLiteral("printer.pdf")), QDir(keep).filePath(QStringLiteral("printer.pdf")));
            const QDir reports(QDir(dm->OssiraConnection.folder()).filePath(QStringLiteral("reports")));
            for (const QString& name : reports.entryList(QDir::Files))
                QFile::copy(reports.filePath(name), QDir(keep).filePath(name));
        }
        // The goals beside the figures.
        std::printf("goals: one report %.1f ms (under 10 ms: %s)", singleMs, singleMs < 10 ? "met" : "not met");
        if (thousandMs >= 0)
            std::printf(", batch of 1000 %.1f s (under 10 s: %s), its resident memory %+ld KiB", thousandMs / 1e3,
                        thousandMs < 10000 ? "met" : "not met", flatKiB);
        std::printf("; load average %.1f\n", benchsupport::LoadAverage());
        if (!messages.texts().isEmpty())
            std::printf("messages: %s\n", qPrintable(messages.texts().join(QStringLiteral(" | "))));
    }
    benchsupport::UninstallDefaultDatabase();
    return 0;
}
