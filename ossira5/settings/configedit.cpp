#include "configedit.h"

#include "core/changelog.h"
#include "core/numbertext.h"
#include "core/rangemessage.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/query.h"

namespace ossira5 {

using platform::db::Dataset;
using platform::db::DataSetState;
using platform::db::DbError;

namespace {

bool locateConfig(Dataset& config, qint32 configId) {
    if (!config.active())
        config.open();
    return config.locate(QStringLiteral("Config_ID"), configId);
}

QString floatText(double v) {
    QString text = QString::number(v, 'g', 15);
    const QChar sep = CurrentDecimalSeparator();
    if (sep != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), sep);
    return text;
}

// The two yes/no entries that take only the configured yes or no text.
bool isStrictYesNoRow(qint32 configId) { return configId == 395 || configId == 215; }

} // namespace

ConfigEditRow* TConfigEditBuffer::find(qint32 configId) {
    for (ConfigEditRow& r : rows)
        if (r.Config_ID == configId)
            return &r;
    return nullptr;
}

ConfigEditRow& TConfigEditBuffer::AddConfigEditRow(Dataset& config, qint32 configId) {
    ConfigEditRow row;
    row.Config_ID = configId;
    if (locateConfig(config, configId)) {
        if (!config[QStringLiteral("IntValue")].isNull())
            row.IntText = QString::number(config[QStringLiteral("IntValue")].asInteger());
        if (!config[QStringLiteral("FloatValue")].isNull())
            row.FloatText = floatText(config[QStringLiteral("FloatValue")].asFloat());
        if (!config[QStringLiteral("StringValue")].isNull())
            row.StringText = config[QStringLiteral("StringValue")].asString();
        if (!config[QStringLiteral("BoolValue")].isNull())
            row.BoolText = config[QStringLiteral("BoolValue")].asBoolean() ? Settings.Language.Yes : Settings.Language.No;
    }
    rows.push_back(row);
    return rows.back();
}

ConfigCheck TConfigEditBuffer::CheckAndBufferValue(Dataset& config, qint32 configId, const QString& text,
                                                   ConfigValueKind kind, bool valuesValid) {
    ConfigCheck result;
    result.valuesValid = valuesValid;
    ConfigEditRow* row = find(configId);
    if (!row)
        return result;
    if (locateConfig(config, configId)) {
        if (config[QStringLiteral("Required")].asBoolean() && text.isEmpty()) {
            result.message = GetText(400410, QStringLiteral("This value is required."));
            result.valuesValid = false;
            return result;
        }
        if (!config[QStringLiteral("MinAllowed")].isNull()) {
            const std::optional<double> value = ParseFloatText(text, CurrentDecimalSeparator());
            if (!value) {
                // The conversion's own error; the buffer and ValuesValid stay.
                result.message = QStringLiteral("EConvertError '%1' is not a valid floating point value").arg(text);
                return result;
            }
            const double min = config[QStringLiteral("MinAllowed")].asFloat();
            const double max = config[QStringLiteral("MaxAllowed")].asFloat();
            if (*value < min || *value > max) {
                // The limits as the entry's editor shows values of its kind.
                TValueRange range;
                range.low = min;
                range.high = max;
                range.integers = kind == ConfigValueKind::Int;
                range.decimalSeparator = CurrentDecimalSeparator();
                range.field = EntryCaption(config[QStringLiteral("DescriptionEntry")].asString(),
                                           config[QStringLiteral("DescriptionEntry_ID")].asInteger(),
                                           config[QStringLiteral("DescriptionEntryParam_ID")].asInteger());
                result.message =
                    RangeMessage(GetText(400411, QStringLiteral("Value is not in the range %2.2f - %2.2f.")), range);
                result.valuesValid = false;
                return result;
            }
        }
    }
    result.valuesValid = true;
    switch (kind) {
    case ConfigValueKind::Int:
        row->Modified = row->Modified || text != row->IntText;
        row->IntText = text;
        break;
    case ConfigValueKind::Float:
        row->Modified = row->Modified || text != row->FloatText;
        row->FloatText = text;
        break;
    case ConfigValueKind::String:
        row->Modified = row->Modified || text != row->StringText;
        row->StringText = text;
        break;
    case ConfigValueKind::Bool:
        if (text == row->BoolText)
            break;
        if (isStrictYesNoRow(configId) && text != Settings.Language.No && text != Settings.Language.Yes) {
            result.message = GetText(400063, QStringLiteral("Invalid value"));
            row->Modified = false;
            break;
        }
        row->Modified = true;
        row->BoolText = text;
        break;
    }
    return result;
}

QString SectionCaption(const QString& descriptionSection, int descriptionSectionId) {
    return descriptionSectionId != 0 ? GetText(descriptionSectionId, descriptionSection) : descriptionSection;
}

QString EntryCaption(const QString& descriptionEntry, int descriptionEntryId, int descriptionEntryParamId) {
    const QString entry = descriptionEntryId != 0 ? GetText(descriptionEntryId, descriptionEntry) : descriptionEntry;
    if (descriptionEntryParamId == 0)
        return entry;
    if (descriptionEntryId != 0 && entry.contains(QLatin1String("%d"))) {
        QString filled = entry;
        return filled.replace(filled.indexOf(QLatin1String("%d")), 2, QString::number(descriptionEntryParamId));
    }
    const QString param = GetText(descriptionEntryParamId, QString());
    QString filled = entry;
    const int at = filled.indexOf(QLatin1String("%s"));
    return at < 0 ? filled : filled.replace(at, 2, param);
}

QString ChangeLogValueText(const ConfigEditRow& row) {
    QString value;
    if (!row.IntText.isEmpty() && ParseIntText(row.IntText))
        value = row.IntText;
    if (!row.FloatText.isEmpty() && ParseFloatText(row.FloatText, CurrentDecimalSeparator()))
        value = row.FloatText;
    if (!row.BoolText.isEmpty())
        value = row.BoolText;
    if (!row.StringText.isEmpty())
        value = row.StringText;
    return value;
}

QStringList WriteConfigEdits(Dataset& config, const TConfigEditBuffer& buffer) {
    QStringList lines;
    if (!config.active())
        config.open();
    for (const ConfigEditRow& row : buffer.rows) {
        if (!row.Modified || !config.locate(QStringLiteral("Config_ID"), row.Config_ID))
            continue;
        try {
            config.edit();
            if (const auto v = ParseIntText(row.IntText))
                config[QStringLiteral("IntValue")].setValue(*v);
            if (const auto v = ParseFloatText(row.FloatText, CurrentDecimalSeparator()))
                config[QStringLiteral("FloatValue")].setValue(*v);
            if (row.BoolText == Settings.Language.Yes)
                config[QStringLiteral("BoolValue")].setValue(true);
            else if (row.BoolText == Settings.Language.No)
                config[QStringLiteral("BoolValue")].setValue(false);
            config[QStringLiteral("StringValue")].setValue(row.StringText);
            config.post();
        } catch (const DbError& e) {
            throw DbError(QStringLiteral("write setting %1;%2")
                              .arg(config[QStringLiteral("Section")].asString(),
                                   config[QStringLiteral("Entry")].asString()),
                          e.code(), e.text());
        }
        lines << ChangeLogEntryText(config[QStringLiteral("DescriptionSection")].asString(),
                                    config[QStringLiteral("DescriptionEntry")].asString(),
                                    QStringLiteral("New value = ") + ChangeLogValueText(row));
    }
    return lines;
}

void RunConfigTransaction(platform::db::Connection& connection, Dataset& config, const std::function<void()>& work) {
    try {
        connection.inTransaction(work);
    } catch (...) {
        try {
            if (config.state() == DataSetState::Edit || config.state() == DataSetState::Insert)
                config.cancel();
            if (config.active())
                config.refresh();
        } catch (...) {
        }
        throw;
    }
}

void ResetConfigToDefaults(platform::db::Query& qryReset, int level) {
    qryReset.clearSql();
    qryReset.addSql(QStringLiteral("update osConfig set IntValue=DefaultIntValue, StringValue=DefaultStringValue,"));
    qryReset.addSql(QStringLiteral("FloatValue=DefaultFloatValue, BoolValue=DefaultBoolValue"));
    qryReset.addSql(QStringLiteral("where UserConfigurable>=") + QString::number(level));
    ExecuteWithStatementPasswords(qryReset);
}

} // namespace ossira5
