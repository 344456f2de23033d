#pragma once
// The patient report on a new installation: the default designs and
// settings, examinations calculated by the risk calculation, and the print
// windows replaced by PDF files that the tests read back as text.
#include "core/tests/installeddatabase.h"

#include "reports/patientreport.h"

#include "calc/ages.h"
#include "calc/calcglobals.h"
#include "calc/recordcalc.h"
#include "core/dm.h"
#include "core/dminit.h"
#include "core/translation.h"
#include "db/table.h"
#include "report/output.h"
#include "ui/scripteddialogs.h"

#include "report/tests/pdfpages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPdfDocument>
#include <QPrinter>
#include <QProcess>
#include <memory>

namespace ossira5::test {

// The preview and the print dialog, answered with PDF files.
class PdfDialogs final : public platform::report::PrintDialogs {
public:
    explicit PdfDialogs(QString folder) : m_folder(std::move(folder)) { m_old = setHandler(this); }
    ~PdfDialogs() override { setHandler(m_old); }
    void preview(platform::report::Report& report, QPrinter& printer) override {
        previews << QDir(m_folder).filePath(QStringLiteral("preview_%1.pdf").arg(previews.size() + 1));
        previewTitles << report.title();
        jobNames << printer.docName();
        platform::report::printToPdf(report, previews.back());
    }
    bool choosePrinter(QPrinter& printer) override {
        ++printDialogs;
        jobNames << printer.docName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir(m_folder).filePath(QStringLiteral("printer.pdf")));
        return true;
    }
    QStringList previews;
    QStringList previewTitles; // the title each preview shows
    QStringList jobNames;      // the print job's name at each preview and print dialog (a PDF's default name)
    int printDialogs = 0;

private:
    QString m_folder;
    PrintDialogs* m_old = nullptr;
};

using platform::report::test::DifferingShare;
using platform::report::test::PdfPageTexts;
using platform::report::test::RenderPdfPage;

// The pages of a PDF file as the poppler tools read them: pdfinfo's page
// count and pdftotext's text of each page (laid out as on the page).
struct PopplerPages {
    int count = -1;
    QStringList texts;
};
inline PopplerPages ReadWithPoppler(const QString& file) {
    PopplerPages out;
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file});
    if (!info.waitForFinished(30000) || info.exitCode() != 0)
        return out;
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QLatin1String("Pages:")))
            out.count = line.mid(6).trimmed().toInt();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!text.waitForFinished(30000) || text.exitCode() != 0)
        return out;
    out.texts = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
    if (!out.texts.isEmpty() && out.texts.back().trimmed().isEmpty())
        out.texts.removeLast();
    return out;
}

class ReportFixture : public ::testing::Test, protected InstalledDatabase {
protected:
    // The engine of the installation (the server variant is skipped without a test server).
    virtual dbtest::EngineKind engineKind() const { return dbtest::EngineKind::Local; }
    void SetUp() override {
        install(engineKind());
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("Designs")));
        // The neutral logo a new installation ships.
        ASSERT_TRUE(QFile::copy(QStringLiteral(OSSIRA5_SOURCE_DIR "/database/designs/logo.bmp"),
                                QDir(program.path()).filePath(QStringLiteral("Designs/logo.bmp"))));
    }
    void loadEnglishTexts() { InstalledDatabase::loadEnglishTexts(QStringLiteral(OSSIRA5_SOURCE_DIR)); }
    void TearDown() override {
        report.reset();
        dm.reset();
        uninstall();
        AvailableMarkers = ProtocolMarkers = ReportMarkers = TMarkerSet();
        RiskAtDelivery = 0;
    }
    // A first-trimester combined test: 12+0 weeks by CRL, free beta-hCG 50,
    // PAPP-A 0.9, NT 1.9 mm at CRL 60 mm (the reference figures: 1:203).
    void addCombined(int patId, const QString& lastName) {
        addSonographer();
        addExamination(patId, {{"LastName", lastName}, {"FirstName", "Eva"}, {"DOB", QDate(1991, 3, 10)},
                               {"PatientCode", QStringLiteral("P-%1").arg(patId)}},
                       {{"PregSerialNum", 1}, {"SampleDate", QDate(2026, 3, 2)}, {"GASample", 84}, {"GAWSample", 12},
                        {"GADIWSample", 0},
                        {"GAMethod_ID", 4}, {"AgeDelivery", 35.0}, {"AgeSampling", 34.6}, {"Weight", 64.0}});
        exec("UPDATE OsPatMark SET FB = 50, PAPP = 0.9 WHERE Pat_ID = :p", {{"p", patId}});
        exec("UPDATE OsPatScan SET NTMax = 1.9, CRLUsed = 60, CRL1 = 60, ScanDateUsed = :d, ID_NTMedian = 1, "
             "Nasal1 = -1, Ultrasoner_ID = 3 WHERE Pat_ID = :p",
             {{"p", patId}, {"d", QDate(2026, 3, 2)}});
        calculated << patId;
    }
    // A second-trimester quadruple test: 16+0 weeks by the last period, AFP
    // 30, hCG 60000, uE3 0.7, inhibin A 0.25 (the reference figures: 1:120).
    void addQuadruple(int patId, const QString& lastName) {
        addExamination(patId, {{"LastName", lastName}, {"FirstName", "Lea"}, {"DOB", QDate(1991, 8, 17)},
                               {"PatientCode", QStringLiteral("P-%1").arg(patId)}},
                       {{"PregSerialNum", 1}, {"SampleDate", QDate(2026, 3, 2)}, {"GASample", 112}, {"GAWSample", 16},
                        {"GADIWSample", 0},
                        {"GAMethod_ID", 2}, {"LMP", QDate(2025, 11, 10)}, {"AgeDelivery", 35.0},
                        {"AgeSampling", 34.6}, {"Weight", 64.0}});
        exec("UPDATE OsPatMark SET AFP = 30, HCG = 60000, UE3 = 0.7, Inh = 0.25, AFPWeightList = 1, "
             "HCGWeightList = 1, UE3WeightList = 1, InhWeightList = 1 WHERE Pat_ID = :p",
             {{"p", patId}});
        calculated << patId;
    }
    // The sonographer of the scans (referring doctor 3) with an NT qualification
    // and the shipped NT median set, as the shipped example sonographer.
    void addSonographer() {
        if (count("SELECT COUNT(*) FROM OsRefer WHERE Refer_ID = 3") == 0)
            exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, LastName, NTQualification, ID_NTMedian) "
                 "VALUES (3, 'SONO', 'Sonographer', 'NT certificate 2024', 1)");
    }
    // The data module and the report on the examinations; each added one calculated.
    void build() {
        // The first-trimester risks at term, as the reference figures give them
        // (the second-trimester ones are at term by default).
        exec("UPDATE OsConfig SET BoolValue = :t WHERE Section = 'RiskDate' AND Entry = 'Delivery 1st'",
             {{"t", firstTrimesterAtTerm}});
        dm = std::make_unique<TDM>();
        for (int id : calculated)
            recalculate(id);
        for (platform::db::Table* t : {&dm->TblPatMark, &dm->TblPatScan, &dm->TblPatRisk})
            t->refresh();
        // The cut-offs a laboratory has set (the statements compare with them).
        const struct {
            const char* entry;
            double value;
        } cutOffs[] = {{"T21", 250}, {"T18", 100}, {"NTDMoMCO", 2.5}};
        for (const auto& c : cutOffs)
            if (count("SELECT COUNT(*) FROM OsConfig WHERE Section = 'Cut Off' AND Entry = :e", {{"e", c.entry}}) == 0)
                exec("INSERT INTO OsConfig (Section, Entry, IntValue, FloatValue) VALUES ('Cut Off', :e, :i, :f)",
                     {{"e", c.entry}, {"i", static_cast<int>(c.value)}, {"f", c.value}});
        if (dm->TblConfig.active())
            dm->TblConfig.refresh();
        report = std::make_unique<Tf_reptriple>(*dm);
    }
    // As the main window's recalculation of the record: the risk time of the
    // record from the settings (the risk row saved with the same flags).
    void recalculate(int patId) {
        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", patId));
        SetRiskAtDeliveryFromRecord(dm->TblPatPreg);
        CalcRecordRisks({dm->TblPatient, dm->TblPatPreg, dm->TblPatMark, dm->TblPatScan, dm->TblPatRisk,
                         dm->TblMedList, dm->TblWeightRegr, dm->tblNTMedians, dm->TblTests, dm->TblCalcs});
    }
    QString reportsFolder() const { return QDir(dm->OssiraConnection.folder()).filePath(QStringLiteral("reports")); }

    QList<int> calculated;
    bool firstTrimesterAtTerm = true; // RiskDate / Delivery 1st as build() sets it
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Tf_reptriple> report;
    platform::ui::ScriptedDialogs messages;
    PdfDialogs pdf{program.path()};
};

} // namespace ossira5::test
