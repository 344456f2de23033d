/*
 * Reads and writes typed settings through a dataset the caller passes, moving its cursor to the
 * row it looks up. The readers share one path: KeptSettings::value answers from a cache if the
 * thread has one for this table, and otherwise runs the reader's lambda, which locates the row and
 * picks the value or default column. The writers share writeSetting, which empties those caches
 * before it touches the row. The caches form a chain per thread, linked through m_outer from the
 * innermost outwards.
 */
#include "config.h"

#include "db/dberror.h"

#include <cmath>

namespace ossira5 {

using platform::db::Dataset;
using platform::db::DataSetState;
using platform::db::DbError;
using platform::db::Field;

namespace {

bool locateSetting(Dataset& table, const QString& section, const QString& entry) {
    platform::db::LocateOptions options;
    options.caseInsensitive = true;
    return table.locate(QStringList{QStringLiteral("Section"), QStringLiteral("Entry")}, QVariantList{section, entry},
                        options);
}

// The value column of the located row, or its default column when the value is null.
Field* locatedValue(Dataset& table, const QString& section, const QString& entry, const char* valueColumn,
                    const char* defaultColumn) {
    // A null pointer means that there is no such row, which the readers turn into the caller's
    // default. The field belongs to the table, so read it before the table moves to another row.
    if (!locateSetting(table, section, entry))
        return nullptr;
    Field& value = table.field(QLatin1String(valueColumn));
    return value.isNull() ? &table.field(QLatin1String(defaultColumn)) : &value;
}

// Ends the edit a failed write began. A failure to cancel is not reported: the
// caller hears of the write's own error.
void abandonEdit(Dataset& table) {
    try {
        // The state is tested because edit() or append() may itself have failed, leaving nothing
        // to cancel.
        if (table.state() == DataSetState::Edit || table.state() == DataSetState::Insert)
            table.cancel();
    } catch (...) {
    }
}

void writeSetting(Dataset& table, const char* writer, const QString& section, const QString& entry,
                  const char* valueColumn, const QVariant& value) {
    // Forgotten before the write, so that no kept value outlives it, even when it fails halfway.
    KeptSettings::forget(table);
    // Outside the try block: no edit has begun yet, so an error of the search passes on unchanged.
    const bool found = locateSetting(table, section, entry);
    try {
        if (found) {
            table.edit();
        } else {
            table.append();
            table.field(QStringLiteral("Section")).setValue(section);
            table.field(QStringLiteral("Entry")).setValue(entry);
        }
        table.field(QLatin1String(valueColumn)).setValue(value);
        table.post();
    } catch (const DbError& e) {
        abandonEdit(table);
        throw DbError(QStringLiteral("%1 %2;%3").arg(QLatin1String(writer), section, entry), e.code(), e.text());
    } catch (...) {
        abandonEdit(table);
        throw;
    }
}

// The innermost kept settings of the thread.
thread_local KeptSettings* innermostKept = nullptr;

// The names as the table compares them: letters A to Z without regard to case.
QString folded(const QString& name) {
    // Folding fewer letters than the table does costs only a second read; folding more could give
    // two different rows one kept value. "Prefer hCG" becomes "PREFER HCG", while "ä" stays as it
    // is.
    QString f = name;
    for (QChar& c : f)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return f;
}

} // namespace

KeptSettings::KeptSettings(Dataset& table) : m_table(table), m_outer(innermostKept) { innermostKept = this; }

// Restores the outer object, so these objects must end in the reverse order of their making and on
// the same thread, as local variables do.
KeptSettings::~KeptSettings() { innermostKept = m_outer; }

QVariant KeptSettings::value(Dataset& table, char kind, const QString& section, const QString& entry,
                             const QVariant& defaultValue, const std::function<QVariant()>& read) {
    KeptSettings* kept = innermostKept;
    // Tables are compared by address: a second dataset on the same database table does not share
    // the kept values.
    while (kept && &kept->m_table != &table)
        kept = kept->m_outer;
    if (!kept)
        return read();
    // The rows the table shows (its filter) are part of what was read.
    const QString key = QLatin1Char(kind) + folded(section) + QLatin1Char('\n') + folded(entry) + QLatin1Char('\n') +
                        defaultValue.toString() + QLatin1Char('\n') + table.filter();
    // The default is part of the key because a missing row returns it: asked for with 1 and then
    // with 2, a missing entry must give 1 and then 2.
    const auto it = kept->m_values.find(key);
    if (it != kept->m_values.end())
        return it->second;
    // If the read throws, nothing is kept and the next call tries again.
    QVariant v = read();
    kept->m_values.emplace(key, v);
    return v;
}

void KeptSettings::forget(Dataset& table) {
    // Goes through the whole chain, since an outer object for the same table answers again once
    // the inner one has ended. All its settings are dropped, not just the one written.
    for (KeptSettings* kept = innermostKept; kept; kept = kept->m_outer)
        if (&kept->m_table == &table)
            kept->m_values.clear();
}

bool ReadConfigBool(Dataset& table, const QString& section, const QString& entry, bool defaultValue) {
    // The kind letter keeps the types apart: the same entry read as a number or text comes from
    // other columns.
    return KeptSettings::value(table, 'b', section, entry, defaultValue, [&] {
               const Field* f = locatedValue(table, section, entry, "BoolValue", "DefaultBoolValue");
               return QVariant(f ? f->asBoolean() : defaultValue);
           }).toBool();
}

qint32 ReadConfigInt(Dataset& table, const QString& section, const QString& entry, qint32 defaultValue) {
    return KeptSettings::value(table, 'i', section, entry, defaultValue, [&] {
               const Field* f = locatedValue(table, section, entry, "IntValue", "DefaultIntValue");
               return QVariant(f ? f->asInteger() : defaultValue);
           }).toInt();
}

QString ReadConfigString(Dataset& table, const QString& section, const QString& entry, const QString& defaultValue) {
    return KeptSettings::value(table, 's', section, entry, defaultValue, [&] {
               const Field* f = locatedValue(table, section, entry, "StringValue", "DefaultStringValue");
               return QVariant(f ? f->asString() : defaultValue);
           }).toString();
}

double ReadConfigFloat(Dataset& table, const QString& section, const QString& entry, double defaultValue) {
    return KeptSettings::value(table, 'f', section, entry, defaultValue, [&] {
               const Field* f = locatedValue(table, section, entry, "FloatValue", "DefaultFloatValue");
               return QVariant(f ? f->asFloat() : defaultValue);
           }).toDouble();
}

void WriteConfigInt(Dataset& table, const QString& section, const QString& entry, qint32 value) {
    writeSetting(table, "WriteConfigInt", section, entry, "IntValue", value);
}

void WriteConfigString(Dataset& table, const QString& section, const QString& entry, const QString& value) {
    writeSetting(table, "WriteConfigString", section, entry, "StringValue", value);
}

void WriteConfigFloat(Dataset& table, const QString& section, const QString& entry, double value) {
    writeSetting(table, "WriteConfigFloat", section, entry, "FloatValue", value);
}

bool WriteConfigFloatWhenChanged(Dataset& table, const QString& section, const QString& entry, double value) {
    // Reads the table directly, not a kept value. A null FloatValue counts as its default: with a
    // default of 2.5, writing 2.5 changes nothing and FloatValue stays null.
    if (const Field* f = locatedValue(table, section, entry, "FloatValue", "DefaultFloatValue")) {
        const double stored = f->asFloat();
        // NaN does not equal itself, so without the second test a stored NaN would be written
        // again at each call.
        if (stored == value || (std::isnan(stored) && std::isnan(value)))
            return false;
    }
    WriteConfigFloat(table, section, entry, value);
    return true;
}

} // namespace ossira5
