// The patient report: one report generated to a PDF file, and batches of
// selected patients printed and archived (the printer writes PDF here).
// Prints the time per report, the growth with the batch size and the
// process's resident memory across the batch. Goal: under 50 ms a report,
// linear in the patients, flat memory.
#include "benchinstall.h"

#include "core/dm.h"
#include "reports/patientreport.h"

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
#include <memory>

using namespace ossira5;

namespace {

long residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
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
// patients 1 .. rows, pregnancies 1000001 ...
QString fillScript(int rows) {
    const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                          .arg(rows);
    QStringList s;
    s << "BEGIN"
      << n + "INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, PatientCode, Selected) "
             "SELECT i, 'Patient ' || i, 'Eva', '1991-03-10', 'P' || i, 0 FROM n"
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

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString program = dir.path();
    benchsupport::InstallDefaultDatabase(program, false);
    QDir(program).mkpath(QStringLiteral("Designs"));
    QFile::copy(QStringLiteral(BENCH_SOURCE_DIR "/database/designs/logo.bmp"),
                QDir(program).filePath(QStringLiteral("Designs/logo.bmp")));
    platform::ui::ScriptedDialogs messages;
    PdfPrinter printer(QDir(program).filePath(QStringLiteral("printer.pdf")));
    constexpr int kPatients = 1000;
    {
        auto dm = std::make_unique<TDM>();
        dm->OssiraConnection.engine().executeScript(fillScript(kPatients));
        dm->TblPatient.refresh();
        Tf_reptriple report(*dm);

        // One report: design, preparation and PDF, as the archive makes it.
        auto& pat = dm->TblPatient;
        pat.locate(QStringLiteral("Pat_ID"), 1);
        const QString single = QDir(program).filePath(QStringLiteral("single.pdf"));
        constexpr int kSingle = 50;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kSingle; ++i) {
            report.OpenReferQuery();
            report.SelectReportDesign();
            report.PrepareReport();
            platform::report::printToPdf(report.ppReport, single);
        }
        std::printf("one report to PDF: %.1f ms (mean of %d)\n", t.nsecsElapsed() / 1e6 / kSingle, kSingle);

        // Batches of selected patients, each report printed and archived.
        long memoryStart = 0;
        for (const int size : {100, 250, 1000}) {
            dm->OssiraConnection.engine().executeScript(
                QStringLiteral("UPDATE OsPatient SET Selected = (Pat_ID <= %1); DELETE FROM OsPatHistReports; "
                               "UPDATE OsPatPreg SET ReportCount = NULL;")
                    .arg(size));
            pat.refresh();
            QDir(QDir(dm->OssiraConnection.folder()).filePath(QStringLiteral("reports"))).removeRecursively();
            const long before = residentKiB();
            if (!memoryStart)
                memoryStart = before;
            t.restart();
            report.PrintReportBatch();
            const double ms = t.nsecsElapsed() / 1e6;
            const int archived =
                static_cast<int>(QDir(QDir(dm->OssiraConnection.folder()).filePath(QStringLiteral("reports")))
                                     .entryList(QDir::Files)
                                     .size());
            std::printf("batch of %4d: %7.0f ms, %.1f ms a report, %d archived; resident memory %ld -> %ld KiB\n",
                        size, ms, ms / size, archived, before, residentKiB());
        }
        if (!messages.texts().isEmpty())
            std::printf("messages: %s\n", qPrintable(messages.texts().join(QStringLiteral(" | "))));
    }
    benchsupport::UninstallDefaultDatabase();
    return 0;
}
