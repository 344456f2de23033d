#include "config.h"

#include "db/dberror.h"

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
    if (!locateSetting(table, section, entry))
        return nullptr;
    Field& value = table.field(QLatin1String(valueColumn));
    return value.isNull() ? &table.field(QLatin1String(defaultColumn)) : &value;
}

// Ends the edit a failed write began. A failure to cancel is not reported: the
// caller hears of the write's own error.
void abandonEdit(Dataset& table) {
    try {
        if (table.state() == DataSetState::Edit || table.state() == DataSetState::Insert)
            table.cancel();
    } catch (...) {
    }
}

void writeSetting(Dataset& table, const char* writer, const QString& section, const QString& entry,
                  const char* valueColumn, const QVariant& value) {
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

} // namespace

bool ReadConfigBool(Dataset& table, const QString& section, const QString& entry, bool defaultValue) {
    const Field* f = locatedValue(table, section, entry, "BoolValue", "DefaultBoolValue");
    return f ? f->asBoolean() : defaultValue;
}

qint32 ReadConfigInt(Dataset& table, const QString& section, const QString& entry, qint32 defaultValue) {
    const Field* f = locatedValue(table, section, entry, "IntValue", "DefaultIntValue");
    return f ? f->asInteger() : defaultValue;
}

QString ReadConfigString(Dataset& table, const QString& section, const QString& entry, const QString& defaultValue) {
    const Field* f = locatedValue(table, section, entry, "StringValue", "DefaultStringValue");
    return f ? f->asString() : defaultValue;
}

double ReadConfigFloat(Dataset& table, const QString& section, const QString& entry, double defaultValue) {
    const Field* f = locatedValue(table, section, entry, "FloatValue", "DefaultFloatValue");
    return f ? f->asFloat() : defaultValue;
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

} // namespace ossira5
