#pragma once
// The edit buffer of the settings window: one row per OsConfig entry listed
// in its tree, the texts the user typed and whether a check accepted a change.
// Nothing reaches OsConfig until SaveConfigEdits writes the modified rows.
#include "db/dataset.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace platform::db {
class Connection;
class Query;
} // namespace platform::db

namespace ossira5 {

struct ConfigEditRow {
    qint32 Config_ID = 0;
    QString IntText;
    QString StringText;
    QString FloatText;
    QString BoolText;
    bool Modified = false;
    // The four texts as the window read them from the row (Int, Float, Bool,
    // String): what the user changed, and what another workstation changed
    // meanwhile, are told apart by them.
    std::array<QString, 4> ReadTexts;
};

enum class ConfigValueKind { Int, Float, Bool, String };

// The value columns of an OsConfig row as the settings window shows them, in
// the order of ConfigValueKind: the integer, the real (the workstation's
// decimal separator), yes/no as Settings.Language.Yes/No and the text; a
// NULL column gives an empty text. With `effective`, a NULL column gives its
// default column's text, as the settings record reads it.
std::array<QString, 4> ConfigValueTexts(platform::db::Dataset& row, bool effective = false);

// What a check of a typed value found: the message to show (empty: none) and
// the state of ValuesValid afterwards.
struct ConfigCheck {
    QString message;
    bool valuesValid = true;
};

class TConfigEditBuffer {
public:
    std::vector<ConfigEditRow> rows;

    ConfigEditRow* find(qint32 configId);
    void clear() { rows.clear(); }

    // Appends the row of `configId` with the values of its OsConfig row as
    // texts (each only when its column is not null); `config` is positioned
    // on that row when it has it (TblConfig shows the general rows and those
    // of the current protocol; a row of another protocol keeps empty texts).
    ConfigEditRow& AddConfigEditRow(platform::db::Dataset& config, qint32 configId);

    // Tests `text` for the entry and buffers it (see the settings window):
    // Required, MinAllowed/MaxAllowed (bounds included; the text must read as
    // a number when MinAllowed is set), and for the yes/no rows 395 and 215
    // only the configured yes or no text. `valuesValid` is the state before
    // the check (a failed number conversion leaves it and the buffer as they
    // were).
    ConfigCheck CheckAndBufferValue(platform::db::Dataset& config, qint32 configId, const QString& text,
                                    ConfigValueKind kind, bool valuesValid);
};

// The captions of the tree from the columns of a section or an entry row.
QString SectionCaption(const QString& descriptionSection, int descriptionSectionId);
QString EntryCaption(const QString& descriptionEntry, int descriptionEntryId, int descriptionEntryParamId);

// The value text of a written row's change-log line: the last non-empty of
// IntText (when it reads as an integer), FloatText (when it reads as a
// number), BoolText and StringText.
QString ChangeLogValueText(const ConfigEditRow& row);

// One OsConfig entry the settings window writes at OK: only the columns the
// user changed, each with the text the window read before (`expected`: what
// the row must still hold for the write to go ahead).
struct ConfigChange {
    qint32 Config_ID = 0;
    QString Section, Entry;                        // the row's key, for messages
    QString DescriptionSection, DescriptionEntry; // the change log's names
    std::array<std::optional<QString>, 4> wanted;  // per ConfigValueKind; empty: not written
    std::array<QString, 4> expected;
    bool effective = false; // expected as the settings record reads it (a design name)
    QString logValue;       // " New value = " + this in the change log
};

// The change of every modified buffer row (the columns whose text differs
// from the text read), in buffer order; a row that `config` cannot locate
// (of another protocol) is left out.
std::vector<ConfigChange> ConfigChangesOf(platform::db::Dataset& config, const TConfigEditBuffer& buffer);
// The change of a design kind's entry Report;<kind> from the name the window
// showed as configured (`shown`) to `chosen`; nullopt when they are equal or
// the window showed no name and the user chose none.
std::optional<ConfigChange> DesignChangeOf(platform::db::Dataset& config, int kind, const QString& shown,
                                           const QString& chosen);

// An entry another workstation changed since the window read it: the change
// and the row's texts as stored now (all four; a deleted row: nullopt).
struct ConfigConflict {
    size_t change; // index into the changes
    std::optional<std::array<QString, 4>> stored;
};
// Reads each changed row as stored now on `connection` (not through a cursor
// that may hold rows read before) and names those whose changed columns no
// longer hold the expected texts.
std::vector<ConfigConflict> FindConfigConflicts(platform::db::Connection& connection,
                                                const std::vector<ConfigChange>& changes);
// The question's text for the conflicts: every entry with the value stored
// now, the one read before and the user's.
QString ConfigConflictText(const std::vector<ConfigChange>& changes, const std::vector<ConfigConflict>& conflicts);

// Raised by WriteConfigChanges when a row no longer holds what was expected
// (another workstation wrote it after the question was answered).
class ConfigChangedMeanwhile : public std::runtime_error {
public:
    explicit ConfigChangedMeanwhile(const QString& setting);
};

// Writes the changes into their OsConfig rows through `config`, in order,
// each under its row's edit lock and only while the row still holds its
// expected texts (otherwise ConfigChangedMeanwhile); a change without a
// Config_ID (a design entry the table lacks) is written with
// WriteConfigString. Returns one change-log text per written change
// (" - [section].[entry] New value = ..."). A write that fails throws
// DbError naming the setting. Runs inside the caller's transaction.
QStringList WriteConfigChanges(platform::db::Dataset& config, const std::vector<ConfigChange>& changes);
// WriteConfigChanges of the buffer's changes (ConfigChangesOf).
QStringList WriteConfigEdits(platform::db::Dataset& config, const TConfigEditBuffer& buffer);

// Runs `work` (writes of OsConfig rows through `config`) in one transaction of
// `connection`: when it throws, the transaction is rolled back, `config`
// re-reads its rows and the error passes out, so no row is changed.
void RunConfigTransaction(platform::db::Connection& connection, platform::db::Dataset& config,
                          const std::function<void()>& work);

// Resets the value columns of every OsConfig row (of every protocol) whose
// UserConfigurable is at least `level` to their default columns.
void ResetConfigToDefaults(platform::db::Query& qryReset, int level);

} // namespace ossira5
