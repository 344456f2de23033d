#pragma once
// TImportSettings
// The saving of the validated import rows into the patient records, through
// the main data module's tables and their rules, and the clean-up of the
// download and work tables, all in one transaction.
#include "importdecisions.h"

#include "db/dataset.h"

#include <vector>

namespace ossira5 {

class TdmKORDL;

// The import's settings (section Import/Export) and the marker ranges (MinMax).
struct TImportSettings {
    bool useLabId = false;
    bool createNameFromPatId = false;
    bool createNameFromLabId = false;
    bool useSamplingDate = true;
    bool runPreDownload = false; // "Run PreDownload.sql": the site script runs only when set
};
TImportSettings ReadImportSettings(platform::db::Dataset& config);
TValueRanges ReadValueRanges(platform::db::Dataset& config);

// How the steps read and write. Set: each read that a step makes for every
// row is one statement for all of them, a step writes only the work rows it
// changed, and the saving's rules read the configuration row they ask at
// every change once. LineByLine: every read and write a statement of its
// own, row by row as the steps meet them. Both store the same; the
// line-by-line form is the reference the set form is checked against.
enum class TImportForm { Set, LineByLine };

// What shows a step's walk over its rows.
class TImportProgress {
public:
    virtual ~TImportProgress() = default;
    virtual void Show(const QString& text, int rows) = 0;
    virtual void Step() = 0;
    virtual void Hide() = 0;
};

struct TSaveOutcome {
    int saved = 0;
    int skipped = 0;        // rows whose patient is gone or whose analyte is none of the markers
    int patientsCreated = 0;
    int pregnanciesCreated = 0;
    int patientsThroughRecordTables = 0; // in the set form: the patients saved through the record tables' rules
};

// Stores every validated row of the work table that is to be imported: a
// new patient (-2) is created once for its identification in this run, with
// its pregnancy and every linked row; a result goes into the patient's
// pregnancy whose sample date is nearest its date, less than 30 days away
// either way, else into a new pregnancy of that patient. Names and birth
// dates change only where the assignment asked for the imported ones and
// never to empty values; the sample date is written with "Use sampling
// date"; the maternal ages are updated; with DelRisk the MoMs and risks of
// the record are cleared. Then the download lines of the saved and of the
// dropped rows (with the lines of their replicate groups that were not
// chosen) and those work rows are deleted. All of it is one transaction: on
// any error nothing is stored or deleted, the main data module's tables are
// back on the stored rows, and the error passes out.
//
// The rows are read a page at a time, the rows of one patient one after
// another. Line by line, every row goes through the main data module's record
// tables and their rules. In the set form a record is written by statements
// kept prepared across the rows, with what those rules do on such a save
// worked out from values read once a page (see importsave.cpp); a patient
// whose rows clear MoMs and risks, or who has a pregnancy without a marker
// row, and the first new patient and new pregnancy of a run (whose rows as
// the rules made them are the pattern of the later ones) still go through
// the record tables.
TSaveOutcome SaveImportedRows(TdmKORDL& dl, const TImportSettings& settings,
                              const std::vector<std::pair<qint64, std::vector<qint64>>>& siblings,
                              TImportProgress* progress, TImportForm form = TImportForm::Set);

// Sets to null the MoMs of the current marker row and the risks of the current risk row.
void ClearDerivedValues(platform::db::Dataset& mark, platform::db::Dataset& risk);
// The columns it clears.
const QStringList& DerivedMarkColumns();
const QStringList& DerivedRiskColumns();

} // namespace ossira5
