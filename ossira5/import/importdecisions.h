#pragma once
// TKvtLine
// The decisions of the five import steps on plain values: the download lines
// and work rows as the data module read them, the patients and samples they
// are matched with. Nothing here reads or writes the database, so every step
// can be tried with any rows and any answers.
#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace ossira5 {

// The analyser's names of the six markers the import stores (entries 0 to 5:
// AFP, HCG, uE3, free beta-hCG, PAPP-A, inhibin); an entry holds the names of
// every marker row it stands for (free beta-hCG: the first- and the
// second-trimester marker).
using TAnalyteNameMap = std::array<QStringList, 6>;
// The OsPatMark value column of each map entry, and the stem of its range settings.
extern const std::array<const char*, 6> kAnalyteColumns;
extern const std::array<const char*, 6> kAnalyteRangeKeys;
// The entry with a name equal to `analyt` (exact, in map order); -1 for
// none. An empty name matches no entry.
int AnalyteIndex(const TAnalyteNameMap& map, const QString& analyt);

// One line of KVT_REC4 as read when step 1 starts.
struct TKvtLine {
    qint64 key = 0; // the line's row key
    QString lastname, firstname;
    QDate date;
    QString analyt, result;
    QDate birth;
    QString patId, labId;
};
// The line's identification: LabID with "Use LabID as identification", else PatID.
QString Identification(const TKvtLine& line, bool useLabId);

// One row of the work table OsKORVal.
struct TWorkRow {
    qint64 id = 0; // ZKorVal
    QString lastname, firstname;
    QDate birth;
    QString analytName;
    QDate date;
    double analyt = 0.0;
    bool validated = false;
    int zPatient = 0; // 0 open, > 0 Pat_ID, -1 not imported, -2 new patient
    std::optional<bool> useDBName;
    QString patId;
    int accepted = 0;
    int delRisk = 0;
    qint64 kvtLine = 0; // row key of the download line
    bool operator==(const TWorkRow&) const = default;
};
constexpr int kNotImported = -1;
constexpr int kNewPatient = -2;

// ---- Step 1: replicates ----

// Lines of one identification, analyte, last and first name, two or more,
// numbered from 1 in the order their first line is met; `lines` are indices
// into the download lines in table order.
struct TReplicateGroup {
    int number = 0;
    std::vector<int> lines;
};
std::vector<TReplicateGroup> GroupReplicates(const std::vector<TKvtLine>& lines, bool useLabId);
// What lines of one replicate group share: identification, analyte, last and first name.
QString ReplicateKey(const TKvtLine& line, bool useLabId);

// A result text: one leading "<" or ">" is dropped and the rest read with "."
// or "," as decimal separator. Empty texts, a lone "<" or ">" and "n.d." are
// no result (left out without a word); any other text that is no number is
// unreadable (left out and listed for the user).
enum class TResultKind { Number, NoResult, Unreadable };
struct TParsedResult {
    TResultKind kind = TResultKind::NoResult;
    double value = 0.0;
};
TParsedResult ParseImportedResult(const QString& text);

// What step 1 makes of the lines once every group has its chosen line
// (`chosen[i]` the index into `lines` of group i's choice).
struct TReplicatesOutcome {
    std::vector<TWorkRow> rows;          // one per usable line, in table order
    std::vector<qint64> copiedLines;     // keys of the lines copied (their Done is set)
    std::vector<int> unreadable;         // indices of lines whose result is unreadable
    // For each chosen line of a group, the keys of the lines of the group
    // that were not chosen: they go (or stay) with the chosen line.
    std::vector<std::pair<qint64, std::vector<qint64>>> siblings;
};
TReplicatesOutcome CopyUsableLines(const std::vector<TKvtLine>& lines, const std::vector<TReplicateGroup>& groups,
                                   const std::vector<int>& chosen, bool useLabId);

// ---- Step 2: inconsistencies ----

// Two rows of one identification conflict when a name differs (case counts)
// or both birth dates are set and differ.
bool RowsConflict(const TWorkRow& a, const TWorkRow& b);
// The rows of one identification met one at a time, in any order: Add is
// true from the first row that conflicts (RowsConflict) with any row met
// before it. Every name must equal the first row's; every birth date that is
// set must equal each other set birth date, wherever the rows without one
// stand. `birth` is the birth date in one form for all rows, empty when not set.
class TIdentityRows {
public:
    bool Add(const QString& lastname, const QString& firstname, const QString& birth);
    bool Conflicts() const { return m_conflict; }

private:
    bool m_any = false, m_conflict = false;
    QString m_lastname, m_firstname, m_birth;
};
// The rows (indices, in row order) of the first identification, walking the
// rows from the first, that holds two rows in conflict; empty when no
// identification has a conflict. Rows not imported are left out.
std::vector<int> FindInconsistentGroup(const std::vector<TWorkRow>& rows);

// One case of step 2: the rows of one identification and what the user may
// do with them. Every action returns the text id of the message that refused
// it, or 0 when it was done.
class TInconsistencyCase {
public:
    using CodeExists = std::function<bool(const QString&)>; // a patient has this code (any case)
    TInconsistencyCase(std::vector<TWorkRow>& rows, std::vector<int> group, CodeExists patientCodeExists);

    // The rows of the case still open (indices into the rows).
    const std::vector<int>& group() const { return m_group; }
    const TWorkRow& row(int index) const { return m_rows[static_cast<size_t>(index)]; }
    // Name and birth date of `selected` for every row of the case; refused
    // with 350141 when two rows report the same analyte.
    int UseNameForAll(int selected);
    // A new identification for `selected`: 350118 empty, 350119 a patient's code.
    int SetNewId(int selected, const QString& id);
    // The row is not imported.
    void DontImport(int selected);
    // Every open row has the identification, names and birth date of the first.
    bool Settled() const;

private:
    void dropFromGroup(int selected);
    std::vector<TWorkRow>& m_rows;
    std::vector<int> m_group;
    CodeExists m_codeExists;
};

// ---- Step 3: assignment ----

struct TPatientInfo {
    qint64 patId = 0;
    QString code, lastname, firstname;
    QDate dob;
};
// The row and the patient of its code disagree: both last names set and
// different, both first names set and different, or both birth dates set and
// different (names exact).
bool AssignmentConflicts(const TWorkRow& row, const TPatientInfo& patient);
// The assignment without a question: the patient of the code (none: a new
// patient). A row with only an identification and a result belongs to the
// patient of that code too; its stored name stays.
void AssignWithoutQuestion(TWorkRow& row, const std::optional<TPatientInfo>& patient);

enum class TMismatchOption { None, ImportedData, StoredData, DontImport, ImportWithID };
// 0 free, 1 empty, 2 a patient's code, 3 the identification of an imported row
// (both without regard to case; the two functions are asked with the ID trimmed).
int CheckNewPatientID(const QString& id, const std::function<bool(const QString&)>& patientCodeExists,
                      const std::function<bool(const QString&)>& importedIdExists);
void ApplyAssignment(TWorkRow& row, TMismatchOption option, const TPatientInfo& patient, const QString& newId);
// The row as the import will store its patient: with the stored name and
// birth date of `patient` (the patient of its code) when the assignment kept
// them, else as imported. What steps 4 and 5 show.
TWorkRow WithKeptName(const TWorkRow& row, const std::optional<TPatientInfo>& patient);

// ---- Step 4: values already stored ----

// One pregnancy of a patient with the values of its first marker row.
struct TStoredSample {
    qint64 pregId = 0;
    QDate sampleDate;
    std::array<double, 6> values{}; // by map entry; 0 for none
};
// The sample `date` belongs to: the one whose sample date is nearest, less
// than 30 days away either way (an undated result belongs to an undated
// sample); -1 for none.
int NearestSample(const std::vector<TStoredSample>& samples, const QDate& date);
bool SameSample(const QDate& stored, const QDate& imported);
// Both values set and more than 0.01 apart.
bool ValuesDiffer(double imported, double stored);

// ---- Step 5: validation ----

struct TValueRange {
    double min = 0.0;
    double max = 100000.0;
};
using TValueRanges = std::array<TValueRange, 6>;
// 1 when the analyte is one of the map and min <= value <= max, else 0.
int CheckValueRange(const TAnalyteNameMap& map, const TValueRanges& ranges, const QString& analyt, double value);

// The rows the validation shows: the work rows to import (not the rows not
// imported, ZPatient -1), by position.
class TValidationRows {
public:
    virtual ~TValidationRows() = default;
    virtual int Count() = 0;
    virtual TWorkRow Row(int index) = 0;
    virtual void SetRow(int index, const TWorkRow& row) = 0;
    // Validated := true for every row whose Accepted is 1; true when a row
    // was left (its Accepted is not 1). The rows one by one unless a source
    // can do better.
    virtual bool ValidateAccepted();
};

// Rows held in a vector, which the changes go into.
class TRowsInMemory final : public TValidationRows {
public:
    explicit TRowsInMemory(std::vector<TWorkRow>& rows);
    int Count() override { return static_cast<int>(m_shown.size()); }
    TWorkRow Row(int index) override { return m_rows[m_shown[static_cast<size_t>(index)]]; }
    void SetRow(int index, const TWorkRow& row) override { m_rows[m_shown[static_cast<size_t>(index)]] = row; }

private:
    std::vector<TWorkRow>& m_rows;
    std::vector<size_t> m_shown;
};

// The validation window's actions on the rows it shows.
class TValidation {
public:
    explicit TValidation(TValidationRows& rows) : m_rows(rows) {}
    int Count() { return m_rows.Count(); }
    TWorkRow Row(int index) { return m_rows.Row(index); }
    // An edit of the grid (value, Accepted, DelRisk); the range test is not repeated.
    void SetRow(int index, const TWorkRow& row) { m_rows.SetRow(index, row); }
    // 0, or 400039 when the value is out of range.
    int Validate(int index);
    // 0, or 400040 when a row out of range was left.
    int ValidateAll();
    void DeleteValidation(int index);
    bool ValidationUsed() const { return m_used; }

private:
    TValidationRows& m_rows;
    bool m_used = false;
};

} // namespace ossira5
