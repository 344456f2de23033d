#pragma once
// The edit buffer of the settings window: one row per OsConfig entry listed
// in its tree, the texts the user typed and whether a check accepted a change.
// Nothing reaches OsConfig until SaveConfigEdits writes the modified rows.
#include "db/dataset.h"

#include <QString>
#include <QStringList>
#include <functional>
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
};

enum class ConfigValueKind { Int, Float, Bool, String };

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

// Writes every modified buffer row into its OsConfig row (located in
// `config` by Config_ID; a row not found is skipped), in buffer order, and
// returns one change-log text per written row (" - [section].[entry] New
// value = ..."). A write that fails throws DbError naming the setting.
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
