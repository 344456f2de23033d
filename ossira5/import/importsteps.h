#pragma once
// The five steps of the analyser import and the driver that runs them. The
// questions of the steps go to a TImportAnswers: the wizard windows in the
// program, scripted answers in the tests.
#include "importsave.h"
#include "importdecisions.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace ossira5 {

class TdmKORDL;

class TImportAnswers {
public:
    virtual ~TImportAnswers() = default;
    // Step 1: the line of the group to import (an element of group.lines), or -1 to end the import.
    virtual int ChooseReplicate(const TReplicateGroup& group, const std::vector<TKvtLine>& lines) = 0;
    // Step 2: settles the case through its actions (until Settled()); false ends the import.
    virtual bool ResolveInconsistency(TInconsistencyCase& inconsistency) = 0;
    // Step 3: the row and the patient of its code disagree. `proposedId` and
    // `idError` (CheckNewPatientID) are set when a new ID was refused.
    struct TMismatchAnswer {
        bool cancelled = false;
        TMismatchOption option = TMismatchOption::None;
        QString newId;
    };
    virtual TMismatchAnswer ShowMismatchDialog(const TWorkRow& row, const TPatientInfo& patient,
                                               const QString& proposedId, int idError) = 0;
    // Step 4: a different value is stored for the sample: true keeps the
    // imported one, false the stored one, none ends the import.
    virtual std::optional<bool> ExistingValue(const TWorkRow& row, double stored) = 0;
    // Step 5: the user validates rows; false ends the import without saving.
    virtual bool Validate(TValidation& validation) = 0;
};

// One import run: the steps share the data module and what step 1 read.
class TImportRun {
public:
    TImportRun(TdmKORDL& dl, TImportAnswers& answers, TImportProgress* progress);

    bool RunReplicatesStep();
    bool RunInconsistencyStep();
    bool RunAssignmentStep();
    bool RunExistingValuesStep();
    bool RunValidationStep();

    TImportSettings settings;
    TImportForm form = TImportForm::Set;
    std::vector<TKvtLine> lines;
    std::vector<TReplicateGroup> groups;
    std::vector<std::pair<qint64, std::vector<qint64>>> siblings;
    QStringList unreadable; // the lines whose result is no number, as listed to the user
    bool nothingToImport = false; // the download table held no line: step 1 ended the run
    TSaveOutcome saved;

private:
    // The work rows a page at a time: `visit` changes a page's rows (false:
    // no page after this one), which are written before the next is read.
    void walkWorkRows(const std::function<bool(std::vector<TWorkRow>&)>& visit);
    void show(const QString& text, int rows);
    void step();
    void hide();
    TdmKORDL& m_dl;
    TImportAnswers& m_answers;
    TImportProgress* m_progress;
};

enum class TImportResult { Finished, Cancelled, Busy, Failed, RecordNotSaved, NothingToImport };

// The import of the special-functions menu: holds the work table for the
// run (another workstation is told who holds it), saves the record on screen
// first, runs the five steps, tells the user how it ended and closes the
// import's datasets on every way out. The settings are read from OsConfig
// unless given.
TImportResult KORVENTADownload(TdmKORDL& dl, TImportAnswers& answers, TImportProgress* progress,
                               const std::optional<TImportSettings>& settings = std::nullopt,
                               TImportForm form = TImportForm::Set);

// Who runs the import here: the user at the workstation.
QString ImportHolderName();

} // namespace ossira5
