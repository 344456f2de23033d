#pragma once
// What the main window asks of the patient report: printing the report of
// the patient marked for printing, and printing the reports of every marked
// patient. The report subsystem installs its engine at start-up; until then
// (and in an installation without it) no engine is installed and the report
// buttons say so.
namespace ossira5 {

class TReportEngine {
public:
    virtual ~TReportEngine() = default;

    // Prints or previews the report of the first patient row marked Selected
    // (the caller marks exactly the current patient) with its current
    // pregnancy and detail rows, archives it when reports are archived, then
    // clears the mark. The patient table's position changes: the caller
    // locates its patient again afterwards.
    virtual void PrintPatientReport() = 0;

    // Prints the report of every patient row marked Selected to the batch
    // device, archiving each when reports are archived, and clears the marks.
    virtual void PrintReportBatch() = 0;
};

// The installed engine; null while none is installed. The engine stays owned
// by whoever installed it, who sets this back to null before freeing it.
inline TReportEngine* ReportEngine = nullptr;

} // namespace ossira5
