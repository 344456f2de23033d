#pragma once
// Tf_reptriple
// The patient report: chooses the report design of the current examination
// (by the analytes of its risk method and the referring doctor's choice),
// loads its template, fills what the template cannot know, prints it to the
// preview or the printer and archives it. One object for the whole run,
// without a window of its own; the main window reaches it as the installed
// report engine.
#include "reports/doctorlookups.h"
#include "reports/reportengine.h"

#include "db/engine.h"
#include "report/output.h"
#include "report/report.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QThreadPool>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <vector>

namespace ossira5 {

class TDM;
class TReportStatements;

// The reads of one report held on both connections of the data module (see
// platform::db::HeldReads): what its preparation reads more than once is
// read once, and on a server the reference tables every report reads are
// taken from the connection's last reading while unchanged. Held around the
// preparation and the archive, never while a dialog or the preview waits.
class TReportReadsHeld {
public:
    explicit TReportReadsHeld(TDM& dm);

private:
    std::optional<platform::db::HeldReads> m_records, m_system;
};

class Tf_reptriple : public TReportEngine {
public:
    explicit Tf_reptriple(TDM& dm);
    ~Tf_reptriple() override;

    TDM& dm() const { return m_dm; }

    platform::report::Report ppReport;
    platform::report::ReportPrinter Printer;

    // The state of the last examination reported (see the report run).
    QString DesignKind;
    QString DesignName;
    bool ArchiveAfterPrint = false;
    bool DoctorLanguageActive = false;
    // The laboratory's language abbreviation when the report began, and the
    // referring doctor's (empty when the doctor has none).
    QString SavedLanguage;
    QString DoctorLanguage;
    bool BatchPrintDialogShown = false;

    // The patients of the run in progress: those its caller chose, held by
    // this program alone (see reportengine.h); empty between runs.
    std::vector<qint64> SelectedPatients;

    void PrintPatientReport(qint64 patId) override;
    void PrintReportBatch(const std::vector<qint64>& patIds) override;

    // The design kind of the current examination; fills ReportMarkers.
    QString DetermineDesignKind();
    // Chooses and loads the design of the current examination and sets the
    // device. False (after a message naming the patient) when there is no
    // design to print with: no kind fits, the design name is empty or names
    // no design, or its template cannot be read.
    bool SelectReportDesign();
    // The design named by the doctor's design column, else the kind's
    // default when it exists, else "NotFound" (after a message).
    QString FindDoctorDesign(const QString& column);
    void ApplyDesignFooter();
    void PrepareReport();
    // The name the current examination's report is shown, printed and saved
    // as a PDF under: "Report", the patient's name and the sample date in
    // the workstation's order ("Report Adler, Eva 01.03.2024"), with the
    // characters a file name cannot hold made dashes.
    QString ReportJobName() const;

    // The run's patients that still exist, put in the order of the patient
    // table's index (read in one statement); the patient table moves to the
    // first of them. False when none is left.
    bool FilterSelectedPatients();
    // Moves the patient table to the run's patient `patId`; false when it
    // was deleted meanwhile.
    bool LocateSelectedPatient(qint64 patId);
    void OpenReferQuery();
    // The run's patients are let go (the program's own list; nothing stored
    // is written).
    void ClearSelection();
    void RefreshRecordTables();

    bool TemplateHasComponent(const QString& name) const { return ppReport.has(name); }
    platform::report::Element* Component(const QString& name) const { return ppReport.find(name); }

    // Writes the report just printed into its archive file: the pages the
    // printer got.
    void ArchiveReport();
    // The pages of the report being printed, generated once for the printer
    // and the archive (generated now when the report was not printed yet).
    const platform::report::ReportPages& PrintedPages();
    // The archive's PDF of those pages (started on its own thread in a
    // batch). Raises DbError when it cannot be made.
    QByteArray ArchivePdf();

    // The written texts of the report (reportstatements.h).
    TReportStatements& Statements() { return *m_statements; }

    // Steps of the preparation that the report language, the statements and
    // the plug-ins fill.
    void ApplyDoctorLanguage();
    void FillReportStatements();
    void CallReportPlugin(const QString& variableName, const QString& library);
    // Brings back the laboratory's language after a report in the doctor's
    // (nothing when the language was not switched); the single report then
    // refreshes the record tables.
    void RestoreLaboratoryLanguage(bool refreshTables);
    // Translates the template's labels in the current language.
    void TranslateReport();

    // Handlers a template may bind.
    void SetPageLimit();
    void var_CalcCalc();
    void ppReportPrintingComplete() { ArchiveAfterPrint = true; }

    // The folder the program's own files lie in (the logo, previews): the
    // program folder.
    QString ProgramFolder() const;

private:
    bool loadDesign(const QString& name, QString& failure);
    bool printCurrent();
    // The current report's pages into the batch's print job (opened with the
    // print dialog when asked); false when the dialog was cancelled.
    bool printIntoJob();
    void noReport(const QString& reason);
    // The logo of the report's image, read once for a run of reports.
    void applyLogo(platform::report::Element& logo);
    // Starts the archive's PDF of the pages on a thread of its own, drawn
    // while the printer gets them; ArchiveReport takes it.
    void startArchivePdf();
    // One try of ArchiveReport: with the commit (see StoreArchivedReport),
    // or asking for each number; throws ArchivedNameTaken when the server
    // refused a report's row sent with the commit for its name.
    struct ArchivedNameTaken {};
    void archiveOnce(const QByteArray& pdf, bool withTheCommit);
    // The history row of the archived report `name` of pregnancy `pregId`,
    // written in the transaction of its count.
    void logArchivedReport(int pregId, const QString& name);
    // The template text of each design a batch prints, read once.
    bool m_keepDesigns = false;
    std::map<QString, QString> m_keptDesigns;
    std::unique_ptr<platform::report::ReportPages> m_pages;
    std::future<QByteArray> m_archivePdf;
    std::unique_ptr<QThreadPool> m_archiveThread; // the archive's thread during a batch
    QImage m_logo;
    TDM& m_dm;
    std::unique_ptr<TReportStatements> m_statements;
    // The settings record's language while the doctor's is loaded.
    QString m_savedSettingsLanguage;
    bool m_savedFarEast = false;
    std::vector<std::unique_ptr<platform::report::DataPipeline>> m_pipelines;
    // The lookup texts in the doctor's language while it is loaded.
    std::unique_ptr<TDoctorLookupTables> m_doctorLookups;
    std::vector<TReportSource> m_sources;
};

// The report object of the run (created at start, set while it exists).
extern Tf_reptriple* f_reptriple;

} // namespace ossira5
