#pragma once
// Typed access to the configuration table OsConfig.
//
// A setting is addressed by its section and entry name, located on the key
// fields "Section;Entry" without regard to case (blanks count: "Prefer  HCG"
// with two blanks is not "Prefer HCG"). Which rows are seen is decided by the
// filter of the dataset passed; the main data module's TblConfig shows the
// general rows and those of the current protocol.
//
// Readers: a missing row gives the caller's default; a row whose value column
// is null gives its default column (a null default column gives false, 0, the
// empty text or 0.0, never the caller's default).
//
// Writers: the row found is updated, otherwise a general row (ZProtocol null)
// is appended with the names as passed. Only the value column of the writer's
// type changes. A write that fails (a value that does not fit its column, a row
// locked or refused) cancels the edit, so the dataset is back in browse mode
// with the row as it was, and throws platform::db::DbError naming the writer
// and the setting ("WriteConfigString Report;DesignTriple: ...") with the code
// of the underlying error (ErrValueTooLong for a text longer than the column).
// Errors of the dataset itself (closed, not found) pass out of every accessor.
#include "db/dataset.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <map>

namespace ossira5 {

bool ReadConfigBool(platform::db::Dataset& table, const QString& section, const QString& entry, bool defaultValue);
qint32 ReadConfigInt(platform::db::Dataset& table, const QString& section, const QString& entry, qint32 defaultValue);
QString ReadConfigString(platform::db::Dataset& table, const QString& section, const QString& entry,
                         const QString& defaultValue);
// Date-time settings are day numbers (days since 1899-12-30, time as the fraction).
double ReadConfigFloat(platform::db::Dataset& table, const QString& section, const QString& entry, double defaultValue);

void WriteConfigInt(platform::db::Dataset& table, const QString& section, const QString& entry, qint32 value);
void WriteConfigString(platform::db::Dataset& table, const QString& section, const QString& entry, const QString& value);
void WriteConfigFloat(platform::db::Dataset& table, const QString& section, const QString& entry, double value);
// WriteConfigFloat where the row is missing or a read gives another value;
// true when it wrote. What the program derives again at every start (the
// plausible marker values) is written so only when it changed.
bool WriteConfigFloatWhenChanged(platform::db::Dataset& table, const QString& section, const QString& entry,
                                 double value);

// While one lives, each setting the readers above read from `table` is
// located once and its value kept (for the thread that made it): the
// reports of a batch read the same settings many times and write none. A
// write through the writers above forgets what was kept; the readers do not
// move the table to the row of a kept setting.
class KeptSettings {
public:
    explicit KeptSettings(platform::db::Dataset& table);
    ~KeptSettings();
    KeptSettings(const KeptSettings&) = delete;
    KeptSettings& operator=(const KeptSettings&) = delete;

    // The kept value of a reader's setting, read with `read` the first time.
    static QVariant value(platform::db::Dataset& table, char kind, const QString& section, const QString& entry,
                          const QVariant& defaultValue, const std::function<QVariant()>& read);
    static void forget(platform::db::Dataset& table);

private:
    platform::db::Dataset& m_table;
    KeptSettings* m_outer;
    std::map<QString, QVariant> m_values;
};

} // namespace ossira5
