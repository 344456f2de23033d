#include "patientreport.h"

#include "designkind.h"
#include "doctorlookups.h"
#include "reportlabels.h"
#include "reportstatements.h"
#include "riskchart.h"
#include "riskpipeline.h"

#include "core/config.h"
#include "core/settingscatalog.h"
#include "core/dm.h"
#include "core/settings.h"
#include "core/sharedfiles.h"
#include "core/translation.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/table.h"
#include "report/reporterror.h"
#include "rules/editlock.h"
#include "shell/paths.h"
#include "ui/datetext.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QThreadPool>
#include <utility>

namespace ossira5 {

using namespace platform::db;
using platform::report::DatasetPipeline;
using platform::report::Device;
using platform::ui::Dialogs;

Tf_reptriple* f_reptriple = nullptr;

namespace {

// The hourglass for a scope.
class WaitCursor {
public:
    WaitCursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The end of every run, also when preparing or printing fails: the
// laboratory's language back, the selection cleared, the program folder
// current again.
class RunCleanUp {
public:
    RunCleanUp(Tf_reptriple& r, bool refreshTables) : m_r(r), m_refresh(refreshTables) {}
    ~RunCleanUp() {
        try {
            if (m_r.DoctorLanguageActive)
                m_r.RestoreLaboratoryLanguage(m_refresh);
        } catch (const std::exception& e) {
            Dialogs::error(QString::fromLocal8Bit(e.what()));
        }
        m_r.ClearSelection();
        QDir::setCurrent(m_r.ProgramFolder());
    }
    RunCleanUp(const RunCleanUp&) = delete;
    RunCleanUp& operator=(const RunCleanUp&) = delete;

private:
    Tf_reptriple& m_r;
    bool m_refresh;
};

void processEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace

TReportReadsHeld::TReportReadsHeld(TDM& dm) {
    if (dm.OssiraConnection.isConnected())
        m_records.emplace(dm.OssiraConnection.engine());
    if (dm.SystemConnection.isConnected())
        m_system.emplace(dm.SystemConnection.engine());
}

Tf_reptriple::Tf_reptriple(TDM& dm)
    : m_dm(dm), m_statements(std::make_unique<TReportStatements>(*this)),
      m_doctorLookups(std::make_unique<TDoctorLookupTables>()) {
    ppReport.documentName = QStringLiteral("RepTripleAlt");
    const struct {
        const char* name;
        Dataset* dataset;
    } pipelines[] = {{"pp_SrcPat1", &dm.TblPatient}, {"_preg", &dm.TblPatPreg},      {"_Scan", &dm.TblPatScan},
                     {"_Refer", &dm.refer_query},    {"_Risk", &dm.TblPatRisk},      {"_Risk1", &dm.TblPatMark},
                     {"DBPipeline1", &dm.TblYesNo},  {"Pipe_reports", &dm.tblDesigns}, {"ppOrigin", &dm.TblOrigin}};
    for (const auto& p : pipelines) {
        // The risks within their display bounds, as the main window shows them.
        if (p.dataset == &dm.TblPatRisk)
            m_pipelines.push_back(std::make_unique<TRiskPipeline>(*p.dataset));
        else
            m_pipelines.push_back(std::make_unique<DatasetPipeline>(*p.dataset));
        ppReport.setPipeline(QLatin1String(p.name), m_pipelines.back().get());
        m_sources.push_back({QLatin1String(p.name), p.dataset});
    }
    ppReport.beforePrint = [this](platform::report::Report&) { SetPageLimit(); };
    BatchPrintDialogShown = false;
    if (!f_reptriple)
        f_reptriple = this;
}

Tf_reptriple::~Tf_reptriple() {
    if (f_reptriple == this)
        f_reptriple = nullptr;
}

QString Tf_reptriple::ProgramFolder() const { return platform::shell::programFolder(); }

void Tf_reptriple::SetPageLimit() { ppReport.pageLimit = 1; }

void Tf_reptriple::var_CalcCalc() {
    // Run at every drawing of the pages (the preview's too): the doctor,
    // the lookups and the settings it reads, read once.
    const TReportReadsHeld held(m_dm);
    FillReportLabels(*this);
}

// --- the two entries ---

void Tf_reptriple::PrintPatientReport(qint64 patId) {
    SelectedPatients = {patId};
    const WaitCursor wait;
    // The settings the report reads more than once are read once.
    const KeptSettings settings(m_dm.TblConfig);
    m_logo = QImage();
    bool printed = false;
    try {
        const RunCleanUp cleanUp(*this, true);
        {
            const TReportReadsHeld held(m_dm);
            for (Table* t : {&m_dm.InterpretTable, &m_dm.TblInterPretDetail})
                if (!t->active())
                    t->open();
            ArchiveAfterPrint = ReadSettingBool(m_dm.TblConfig, cfg::ArchiveReports);
            if (!FilterSelectedPatients())
                return;
            OpenReferQuery();
            if (!SelectReportDesign())
                return;
            PrepareReport();
            PrintedPages();
        }
        Printer.showPrintDialog = true;
        printed = printCurrent();
        if (printed && ArchiveAfterPrint) {
            const TReportReadsHeld held(m_dm);
            ArchiveReport();
        }
    } catch (const std::exception& e) {
        // The report count, its history row and the archived report are
        // written together: a lost connection stored none of them.
        Dialogs::error(operationErrorText(
            {}, e, printed ? LostOutcome::NothingSaved : LostOutcome::NothingChanged,
            printed ? QStringLiteral("The report was printed but not archived or counted: print it again once the "
                                     "server is back to archive it.")
                    : QString()));
    }
}

void Tf_reptriple::PrintReportBatch(const std::vector<qint64>& patIds) {
    SelectedPatients = patIds;
    const WaitCursor wait;
    // What does not depend on the record is read once for the batch: the
    // settings, the designs' templates and footers, the interpretation rules
    // and the logo.
    const KeptSettings settings(m_dm.TblConfig);
    const TMedianChangeRowHeld medianChangeRow; // read at every move to the next pregnancy
    ArchiveAfterPrint = ReadSettingBool(m_dm.TblConfig, cfg::ArchiveBatchReports);
    m_logo = QImage();
    struct DesignsKept {
        Tf_reptriple& report;
        explicit DesignsKept(Tf_reptriple& r) : report(r) {
            report.m_keptDesigns.clear();
            report.m_keepDesigns = true;
        }
        ~DesignsKept() {
            report.m_keepDesigns = false;
            report.m_keptDesigns.clear();
        }
    } designsKept(*this);
    struct RulesKept {
        TReportStatements& statements;
        explicit RulesKept(TReportStatements& s) : statements(s) { statements.KeepRules(true); }
        ~RulesKept() { statements.KeepRules(false); }
    } rulesKept(*m_statements);
    // The statements left out of the batch's reports, shown once at its end.
    QStringList leftOut;
    m_statements->OnStatementWarning = [this, &leftOut](const QString& warning) {
        Table& pat = m_dm.TblPatient;
        leftOut << (pat[QStringLiteral("LastName")].asString() + QStringLiteral(", ") +
                    pat[QStringLiteral("FirstName")].asString() + QStringLiteral(": ") + warning);
    };
    try {
        const RunCleanUp cleanUp(*this, false);
        // On the printer the batch is one print job: a printer writing a file
        // gets every report, in order. It is finished also when a report
        // fails, with the reports printed before it (which are archived).
        struct JobEnd {
            platform::report::ReportPrinter& printer;
            ~JobEnd() {
                try {
                    printer.endJob();
                } catch (const platform::report::ReportError& e) {
                    Dialogs::error(e.message());
                }
            }
        } jobEnd{Printer};
        // Each report's reads are held from the archive of the report before
        // (and the move to its patient) to its pages, not while it prints.
        std::optional<TReportReadsHeld> held(std::in_place, m_dm);
        FilterSelectedPatients();
        const std::vector<qint64> patients = SelectedPatients;
        for (size_t i = 0; i < patients.size(); ++i) {
            if (!held)
                held.emplace(m_dm);
            if (i > 0 && !LocateSelectedPatient(patients[i]))
                continue; // deleted meanwhile
            OpenReferQuery();
            if (SelectReportDesign()) {
                PrepareReport();
                const QString device = ReadSettingText(m_dm.TblConfig, cfg::BatchDeviceType);
                Printer.device = device == QLatin1String("Screen") ? Device::Screen : Device::Printer;
                Printer.showPrintDialog = !BatchPrintDialogShown;
                if (ArchiveAfterPrint)
                    startArchivePdf();
                else
                    PrintedPages();
                held.reset();
                processEvents();
                const bool printed = Printer.device == Device::Screen ? printCurrent() : printIntoJob();
                processEvents();
                if (!printed) {
                    // The print dialog refused: the batch ends with nothing
                    // printed, archived or counted (the dialog comes first).
                    if (m_archivePdf.valid())
                        m_archivePdf.wait();
                    m_archivePdf = {};
                    break;
                }
                BatchPrintDialogShown = true;
                held.emplace(m_dm);
                if (ArchiveAfterPrint)
                    ArchiveReport();
                if (DoctorLanguageActive)
                    RestoreLaboratoryLanguage(false);
            }
            Printer.showPrintDialog = false;
        }
        Printer.endJob();
        // Back to the device of the single report.
        Printer.device = Settings.Report.Preview ? Device::Screen : Device::Printer;
        Printer.showPrintDialog = true;
    } catch (const std::exception& e) {
        // The batch ends at the report that failed; the reports before it stay printed and archived.
        Dialogs::error(operationErrorText({}, e, LostOutcome::PartlySaved,
                                          ArchiveAfterPrint ? QStringLiteral("The reports before it are printed and "
                                                                             "archived; this one is not archived.")
                                                            : QStringLiteral("The reports before it are printed.")));
    }
    m_statements->OnStatementWarning = nullptr;
    if (m_archivePdf.valid())
        m_archivePdf.wait();
    m_archivePdf = {};
    m_archiveThread.reset();
    if (!leftOut.isEmpty())
        Dialogs::warning(QStringLiteral("Statements were left out of the batch's reports:\n\n") +
                         leftOut.join(QStringLiteral("\n\n")));
}

const platform::report::ReportPages& Tf_reptriple::PrintedPages() {
    try {
        if (!m_pages)
            m_pages = std::make_unique<platform::report::ReportPages>(ppReport);
    } catch (const platform::report::ReportError& e) {
        throw DbError(QStringLiteral("print the report"), ErrBadState, e.message());
    }
    return *m_pages;
}

void Tf_reptriple::startArchivePdf() {
    // One thread for the run: its fonts, once loaded, serve every report.
    if (!m_archiveThread) {
        m_archiveThread = std::make_unique<QThreadPool>();
        m_archiveThread->setMaxThreadCount(1);
        m_archiveThread->setExpiryTimeout(-1);
    }
    auto pages = std::shared_ptr<const platform::report::ReportPages>(PrintedPages().copy());
    auto pdf = std::make_shared<std::promise<QByteArray>>();
    m_archivePdf = pdf->get_future();
    m_archiveThread->start([pages, pdf]() mutable {
        // The pages are let go before the report hears of the PDF: what the
        // report thread made of them is given back there.
        try {
            QByteArray bytes = platform::report::pdfOf(*pages);
            pages.reset();
            pdf->set_value(std::move(bytes));
        } catch (...) {
            pages.reset();
            pdf->set_exception(std::current_exception());
        }
    });
}

QByteArray Tf_reptriple::ArchivePdf() {
    try {
        if (m_archivePdf.valid())
            return m_archivePdf.get();
        return platform::report::pdfOf(PrintedPages());
    } catch (const platform::report::ReportError& e) {
        throw DbError(QStringLiteral("archive the report"), ErrBadState, e.message());
    }
}

bool Tf_reptriple::printCurrent() {
    const platform::report::ReportPages& pages = PrintedPages();
    try {
        return Printer.print(ppReport, pages);
    } catch (const platform::report::ReportError& e) {
        throw DbError(QStringLiteral("print the report"), ErrBadState, e.message());
    }
}

bool Tf_reptriple::printIntoJob() {
    const platform::report::ReportPages& pages = PrintedPages();
    try {
        if (!Printer.jobOpen()) {
            // The batch's one print job goes by the batch's name, not by its first report's.
            const QString report = std::exchange(ppReport.jobName, GetText(400273, QStringLiteral("Reports")));
            const bool begun = Printer.beginJob(ppReport);
            ppReport.jobName = report;
            if (!begun)
                return false;
        }
        Printer.addToJob(pages);
        if (ppReport.printingComplete)
            ppReport.printingComplete(ppReport);
        return true;
    } catch (const platform::report::ReportError& e) {
        throw DbError(QStringLiteral("print the report"), ErrBadState, e.message());
    }
}

// --- selection of the patients ---

bool Tf_reptriple::FilterSelectedPatients() {
    Table& pat = m_dm.TblPatient;
    if (SelectedPatients.empty() || !pat.active())
        return false;
    // The keys are this program's own numbers, written as numbers.
    QStringList ids;
    for (const qint64 id : SelectedPatients)
        ids << QString::number(id);
    Engine& engine = m_dm.OssiraConnection.engine();
    const QString key = engine.quoteIdentifier(QStringLiteral("Pat_ID"));
    std::vector<qint64> ordered;
    try {
        for (const QVariantList& row :
             engine.select(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IN (%3)%4")
                               .arg(key, engine.qualifiedTable(pat.tableName()), ids.join(QLatin1Char(',')),
                                    pat.orderBy()),
                           {})
                 .rows)
            ordered.push_back(row.value(0).toLongLong());
    } catch (const DbError& e) {
        rethrowUnder(QStringLiteral("find the patients of the report"), e);
    }
    SelectedPatients = std::move(ordered);
    return !SelectedPatients.empty() && LocateSelectedPatient(SelectedPatients.front());
}

bool Tf_reptriple::LocateSelectedPatient(qint64 patId) {
    return m_dm.TblPatient.locate(QStringLiteral("Pat_ID"), patId);
}

void Tf_reptriple::ClearSelection() { SelectedPatients.clear(); }

void Tf_reptriple::OpenReferQuery() {
    Query& q = m_dm.refer_query;
    try {
        if (q.active())
            q.close();
        q.setSql(QStringLiteral(
            "SELECT LastName, Refer_ID, adress1, adress2, adress3, NTQualification FROM OsRefer WHERE Refer_ID = :Refer_ID"));
        q.setParam(QStringLiteral("Refer_ID"), m_dm.TblPatPreg.isEmpty()
                                                   ? QVariant()
                                                   : m_dm.TblPatPreg[QStringLiteral("Refer1_ID")].value());
        q.open();
    } catch (const std::exception&) {
        // Without its doctor the report prints no doctor's address.
        if (q.active())
            q.close();
    }
}

void Tf_reptriple::RefreshRecordTables() {
    for (Table* t : {&m_dm.TblPatient, &m_dm.TblPatPreg, &m_dm.TblPatScan})
        if (t->active())
            t->refresh();
}

// --- the design ---

QString Tf_reptriple::DetermineDesignKind() {
    ReportMarkers = TMarkerSet();
    Table& risk = m_dm.TblPatRisk;
    QString method;
    if (!risk.isEmpty()) {
        method = risk[QStringLiteral("CombinedRiskMethod")].asString().trimmed();
        if (method.isEmpty())
            method = risk[QStringLiteral("BiochemRiskMethod")].asString();
    }
    const int fbTrimester =
        m_dm.TblPatMark.isEmpty() ? 0 : m_dm.TblPatMark[QStringLiteral("FBTrimester")].asInteger();
    ReportMarkers = MarkersOfMethod(method, fbTrimester);
    return DesignKindOf(ReportMarkers);
}

void Tf_reptriple::noReport(const QString& reason) {
    const QString lastName = m_dm.TblPatient.isEmpty() ? QString() : m_dm.TblPatient[QStringLiteral("LastName")].asString();
    Dialogs::warning(reason + QStringLiteral("\n") + GetText(400012, QStringLiteral("Printing not possible for: ")) +
                     lastName);
}

bool Tf_reptriple::SelectReportDesign() {
    // Every way of not having a design ends in no report for this patient,
    // never in the template of the patient before.
    ppReport.clear();
    DesignKind = DetermineDesignKind();
    if (DesignKind == kDesignNotFound) {
        const QString lastName = m_dm.TblPatient[QStringLiteral("LastName")].asString();
        Dialogs::warning(GetText(400012, QStringLiteral("Printing not possible for: ")) + lastName);
        return false;
    }
    if (DesignKind != kDesignNTD)
        DesignName = DefaultDesignNameOf(DesignKind);
    const QVariant referId = m_dm.TblPatPreg.isEmpty() ? QVariant() : m_dm.TblPatPreg[QStringLiteral("Refer1_ID")].value();
    if (DesignKind != kDesignNTD && !referId.isNull()) {
        Table& refer = m_dm.TblRefer;
        if (!refer.active())
            refer.open();
        const QString column = DoctorDesignColumnOf(DesignKind);
        if (!refer.locate(QStringLiteral("Refer_ID"), referId)) {
            // Without the doctor's row the kind's default design applies (not
            // the design of whatever doctor row the table stands on).
            Dialogs::warning(GetText(400055, QStringLiteral("could not locate the referring doctor for this patient. "
                                                            "Maybe Ossira will not load the correct report design, "
                                                            "please contact ")) +
                             SupportAddressText(m_dm.TblConfig));
        } else if (refer[column].asInteger() != -1) {
            DesignName = FindDoctorDesign(column);
        }
    }
    if (DesignKind == kDesignNTD)
        DesignName = kDesignNTD;

    if (DesignName.trimmed().isEmpty()) {
        noReport(QStringLiteral("No report design is set for the report kind %1.").arg(DesignKind));
        return false;
    }
    QString failure;
    if (!loadDesign(DesignName, failure)) {
        noReport(failure);
        return false;
    }
    Printer.device =
        ReadConfigBool(m_dm.TblConfig, QStringLiteral("Report"), QStringLiteral("Preview"), true) ? Device::Screen
                                                                                                 : Device::Printer;
    ApplyDesignFooter();
    return true;
}

bool Tf_reptriple::loadDesign(const QString& name, QString& failure) {
    Table& designs = m_dm.tblDesigns;
    if (!designs.active())
        designs.open();
    // The design table stands on the design (a template may print from it);
    // a batch reads each design's template once.
    const auto known = m_keepDesigns ? m_keptDesigns.find(name) : m_keptDesigns.end();
    QString text = known != m_keptDesigns.end() ? known->second : QString();
    const bool standsOnIt = !text.isNull() && !designs.isEmpty() && designs[QStringLiteral("Name")].asString() == name;
    if (!standsOnIt && !designs.locate(QStringLiteral("Name"), name)) {
        failure = QStringLiteral("The report design \"%1\" is not in the design table.").arg(name);
        return false;
    }
    if (text.isNull()) {
        text = designs[QStringLiteral("Template")].asString();
        if (m_keepDesigns)
            m_keptDesigns[name] = text;
    }
    try {
        ppReport.loadTemplate(text);
    } catch (const platform::report::ReportError& e) {
        failure = QStringLiteral("The report design \"%1\" cannot be used: %2").arg(name, e.message());
        return false;
    }
    ppReport.documentName = QStringLiteral("RepTripleAlt");
    // The handlers a template may bind by name.
    ppReport.printingComplete = nullptr;
    if (ppReport.onPrintingComplete.compare(QLatin1String("ppReportPrintingComplete"), Qt::CaseInsensitive) == 0) {
        ppReport.printingComplete = [this](platform::report::Report&) { ppReportPrintingComplete(); };
    } else if (!ppReport.onPrintingComplete.isEmpty()) {
        failure = QStringLiteral("The report design \"%1\" cannot be used: it binds its printing-complete event to "
                                 "\"%2\", which the report does not have.")
                      .arg(name, ppReport.onPrintingComplete);
        ppReport.clear();
        return false;
    }
    return true;
}

QString Tf_reptriple::FindDoctorDesign(const QString& column) {
    Table& designs = m_dm.tblDesigns;
    if (!designs.active())
        designs.open();
    if (designs.locate(QStringLiteral("ID_Design"), m_dm.TblRefer[column].asInteger()))
        return designs[QStringLiteral("Name")].asString();
    if (!DesignName.isEmpty() && designs.locate(QStringLiteral("Name"), DesignName))
        return designs[QStringLiteral("Name")].asString();
    Dialogs::warning(GetText(400054, QStringLiteral("could not locate the Design, which was defined for a certain "
                                                    "doctor. Maybe Ossira will not display the correct design. "
                                                    "Please contact ")) +
                     SupportAddressText(m_dm.TblConfig));
    return kDesignNotFound;
}

void Tf_reptriple::ApplyDesignFooter() {
    // The first row in the table's order whose entry it is, in any section,
    // found by the engine; a batch reads each design's once (KeptSettings).
    Table& config = m_dm.TblConfig;
    const QString entry = QStringLiteral("foot ") + DesignName;
    const QVariant footer = KeptSettings::value(config, 'F', QString(), entry, QVariant(), [&] {
        const Bookmark at = config.bookmark();
        LocateOptions anyCase;
        anyCase.caseInsensitive = true;
        QVariant v;
        if (config.locate(QStringLiteral("Entry"), entry, anyCase))
            v = config[QStringLiteral("FloatValue")].asFloat();
        if (at.valid && config.bookmarkValid(at))
            config.gotoBookmark(at);
        return v;
    });
    if (!footer.isNull())
        ppReport.page.bottomMargin = footer.toDouble();
    if (!ReportMarkers.contains(TMarker::uE3))
        for (const char* name : {"lb_ue3", "tx_ue3", "tx_ue3Median", "tx_ue3KorrMoM", "lb_ue3Unit", "lb_ue3KorrMoM"})
            if (auto* e = Component(QLatin1String(name)))
                e->visible = false;
}

// --- the preparation ---

void Tf_reptriple::applyLogo(platform::report::Element& logo) {
    if (m_logo.isNull()) {
        logo.loadPicture(QDir(ProgramFolder()).filePath(QStringLiteral("Designs/logo.bmp")));
        m_logo = logo.picture;
    } else {
        logo.picture = m_logo;
    }
}

void Tf_reptriple::PrepareReport() {
    // The pages of the report before, and its archive's PDF.
    if (m_archivePdf.valid())
        m_archivePdf.wait();
    m_archivePdf = {};
    m_pages.reset();
    FillHeaderLines(*this);
    BuildRiskChart(*this);
    ApplyDoctorLanguage();
    FillReportStatements();
    if (auto* logo = Component(QStringLiteral("ppImage1")))
        applyLogo(*logo);
    CallReportPlugin(QStringLiteral("var_DLL"), QStringLiteral("Selvane"));
    CallReportPlugin(QStringLiteral("var2_DLL"), QStringLiteral("Selvane2"));
    FillReportLabels(*this);
    if (auto* calc = Component(QStringLiteral("var_calc")))
        calc->onCalc = [this](platform::report::Element&) { var_CalcCalc(); };
    // Every statement, comment and note printed whole.
    ppReport.fitMemosToText();
    ppReport.jobName = ReportJobName();
}

QString Tf_reptriple::ReportJobName() const {
    QStringList patient;
    for (const char* column : {"LastName", "FirstName"})
        if (const QString part = m_dm.TblPatient[QLatin1String(column)].asString().trimmed(); !part.isEmpty())
            patient << part;
    const QDate sampled = m_dm.TblPatPreg[QStringLiteral("SampleDate")].asDate();
    return PrintingName({GetText(330040, QStringLiteral("Report")), patient.join(QStringLiteral(", ")),
                         sampled.isValid() ? sampled.toString(platform::ui::workstationDateFormat()) : QString()});
}

void Tf_reptriple::FillReportStatements() { m_statements->FillReportStatements(); }

} // namespace ossira5
