#pragma once
// What the main window asks of the patient report: printing the report of
// one patient, and printing the reports of the patients chosen in the list.
// The patients travel with the call: the choice is the workstation's own,
// never a mark in a shared column, so another workstation's choice is never
// printed or cleared here, and a run that ended abnormally leaves nothing
// for the next one to print. The report subsystem installs its engine at
// start-up; until then (and in an installation without it) no engine is
// installed and the report buttons say so.
#include <QtGlobal>
#include <vector>

namespace ossira5 {

class TReportEngine {
public:
    virtual ~TReportEngine() = default;

    // Prints or previews the report of patient `patId` with its current
    // pregnancy and detail rows, and archives it when reports are archived.
    // Nothing is printed when the patient no longer exists. The patient
    // table's position changes: the caller locates its patient again
    // afterwards.
    virtual void PrintPatientReport(qint64 patId) = 0;

    // Prints the report of each patient of `patIds` that still exists, in
    // the order of the patient table's index, to the batch device, archiving
    // each when reports are archived.
    virtual void PrintReportBatch(const std::vector<qint64>& patIds) = 0;
};

// The installed engine; null while none is installed. The engine stays owned
// by whoever installed it, who sets this back to null before freeing it.
inline TReportEngine* ReportEngine = nullptr;

} // namespace ossira5
