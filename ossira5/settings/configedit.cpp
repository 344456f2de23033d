/*
 * Carries typed configuration values to the OsConfig table without silently overwriting what
 * another workstation stored in between. The buffer keeps each row's texts as read beside the
 * typed ones, and ConfigChangesOf turns the differences into changes that hold both.
 * FindConfigConflicts compares these with the table so that the user can be asked, and
 * WriteConfigChanges compares once more during the edit, then posts and returns the log lines.
 * Four-element arrays hold a row's texts in the order integer, float, yes/no, string. The dataset
 * passed in is moved to other rows by many of these functions, so callers cannot rely on its
 * position afterwards.
 */
#include "configedit.h"

#include "core/changelog.h"
#include "core/config.h"
#include "settings/designs.h"
#include "core/numbertext.h"
#include "core/rangemessage.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/engine.h"
#include "db/query.h"

namespace ossira5 {

using platform::db::Dataset;
using platform::db::DataSetState;
using platform::db::DbError;

namespace {

// Leaves the dataset on the found row, from which the callers then read or write fields.
bool locateConfig(Dataset& config, qint32 configId) {
    if (!config.active())
        config.open();
    return config.locate(QStringLiteral("Config_ID"), configId);
}

// Fifteen significant digits keep binary rounding noise out of the text: 0.1 gives 0.1 and not
// 0.10000000000000001. With a comma as separator 2.5 becomes 2,5, the form that ParseFloatText is
// asked to read back.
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

// The result points into the buffer itself, so a change made through it is a change of the buffer.
// It is null for an entry that was never added.
ConfigEditRow* TConfigEditBuffer::find(qint32 configId) {
    for (ConfigEditRow& r : rows)
        if (r.Config_ID == configId)
            return &r;
    return nullptr;
}

// ReadTexts stays as the snapshot that ConfigChangesOf compares with, while the four single texts
// are what typing replaces. An entry the table lacks is still added, with empty texts. Adding the
// same id twice gives two rows, of which find() returns the first.
ConfigEditRow& TConfigEditBuffer::AddConfigEditRow(Dataset& config, qint32 configId) {
    ConfigEditRow row;
    row.Config_ID = configId;
    if (locateConfig(config, configId)) {
        row.ReadTexts = ConfigValueTexts(config);
        row.IntText = row.ReadTexts[0];
        row.FloatText = row.ReadTexts[1];
        row.BoolText = row.ReadTexts[2];
        row.StringText = row.ReadTexts[3];
    }
    rows.push_back(row);
    return rows.back();
}

// Gives the stored values as an editor shows them. With effective set, a null value column is
// replaced by its default column; without it, null stays an empty text. So IntValue null with
// DefaultIntValue 7 gives "7" or "" in the first element.
std::array<QString, 4> ConfigValueTexts(Dataset& row, bool effective) {
    static const char* const columns[4][2] = {{"IntValue", "DefaultIntValue"},
                                              {"FloatValue", "DefaultFloatValue"},
                                              {"BoolValue", "DefaultBoolValue"},
                                              {"StringValue", "DefaultStringValue"}};
    std::array<QString, 4> texts;
    for (int i = 0; i < 4; ++i) {
        const platform::db::Field* f = &row[QLatin1String(columns[i][0])];
        if (f->isNull() && effective)
            f = &row[QLatin1String(columns[i][1])];
        if (f->isNull())
            continue;
        switch (i) {
        case 0: texts[i] = QString::number(f->asInteger()); break;
        case 1: texts[i] = floatText(f->asFloat()); break;
        case 2: texts[i] = f->asBoolean() ? Settings.Language.Yes : Settings.Language.No; break;
        default: texts[i] = f->asString(); break;
        }
    }
    return texts;
}

// Tests the typed text against the entry's row and stores it in the buffer only if it passes. A
// refusal for a missing or out-of-range value sets valuesValid to false, while an id not in the
// buffer or a text that is no number returns the flag as it was passed in. An entry without a row
// in the table skips these tests and is buffered all the same.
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
        // MinAllowed alone decides whether there is a range; MaxAllowed is read only together with
        // it. The text is then parsed as a float for every kind, and both limits are allowed
        // values: with 0.5 and 2.5, a typed 2.5 passes and 3 is refused.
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
        // Modified stays set once a text differed, even if the old one is typed again;
        // ConfigChangesOf sorts out such rows by comparing with ReadTexts.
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
        // An unchanged text leaves before the strict test, so a strict row that was read with an
        // empty value is not refused for staying empty.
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

// An id of 0 means the caption has no translation, and the stored description is used as it is.
QString SectionCaption(const QString& descriptionSection, int descriptionSectionId) {
    return descriptionSectionId != 0 ? GetText(descriptionSectionId, descriptionSection) : descriptionSection;
}

// Fills one placeholder of the caption with the parameter. In a caption that has a text id, "%d"
// takes the parameter id itself as a number, so "Level %d" with 3 becomes "Level 3". Otherwise
// "%s" takes the text stored under that id. Only the first placeholder is replaced, and a caption
// without one is returned unchanged.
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

// Picks one text for the log from the four. Each later test overrides the earlier ones, so the
// string wins over yes/no, then float, then integer: "3" as integer and "abc" as string give
// "abc". Numbers that do not parse are passed over.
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

// Collects what has to be written, with nothing written yet. Only columns whose text differs from
// the one read get a wanted value: read "3" and typed "5" sets wanted[0] to "5" and leaves the
// others unset, so later steps neither compare nor write them.
std::vector<ConfigChange> ConfigChangesOf(Dataset& config, const TConfigEditBuffer& buffer) {
    std::vector<ConfigChange> changes;
    for (const ConfigEditRow& row : buffer.rows) {
        // The locate also places the dataset on the row whose names are read below; an entry no
        // longer in the table is dropped here.
        if (!row.Modified || !locateConfig(config, row.Config_ID))
            continue;
        ConfigChange c;
        c.Config_ID = row.Config_ID;
        c.Section = config[QStringLiteral("Section")].asString();
        c.Entry = config[QStringLiteral("Entry")].asString();
        c.DescriptionSection = config[QStringLiteral("DescriptionSection")].asString();
        c.DescriptionEntry = config[QStringLiteral("DescriptionEntry")].asString();
        const std::array<QString, 4> typed{row.IntText, row.FloatText, row.BoolText, row.StringText};
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            if (typed[i] == row.ReadTexts[i])
                continue;
            c.wanted[i] = typed[i];
            any = true;
        }
        if (!any)
            continue; // typed back to what it held: nothing to write
        c.expected = row.ReadTexts;
        c.logValue = ChangeLogValueText(row);
        changes.push_back(std::move(c));
    }
    return changes;
}

// Builds the change for a chosen report design, or none if the choice is empty or the same as
// shown. The kind is used unchecked as an index into DesignKindNames, so it must be a valid one.
std::optional<ConfigChange> DesignChangeOf(Dataset& config, int kind, const QString& shown, const QString& chosen) {
    if (shown == chosen || chosen.isEmpty())
        return std::nullopt;
    ConfigChange c;
    c.Section = QStringLiteral("Report");
    c.Entry = DesignKindNames()[static_cast<size_t>(kind)];
    c.DescriptionSection = c.Section;
    c.DescriptionEntry = c.Entry;
    platform::db::LocateOptions options;
    options.caseInsensitive = true;
    if (!config.active())
        config.open();
    // The row is found by its names, as there is no id to go by. If it is missing, the section and
    // entry names also serve as descriptions.
    if (config.locate(QStringList{QStringLiteral("Section"), QStringLiteral("Entry")}, QVariantList{c.Section, c.Entry},
                      options)) {
        c.Config_ID = config[QStringLiteral("Config_ID")].asInteger();
        if (const QString s = config[QStringLiteral("DescriptionSection")].asString(); !s.isEmpty())
            c.DescriptionSection = s;
        if (const QString e = config[QStringLiteral("DescriptionEntry")].asString(); !e.isEmpty())
            c.DescriptionEntry = e;
    }
    c.wanted[3] = chosen;
    c.expected[3] = shown;
    // The conflict tests then compare the shown design with the value in force, which is the
    // default where StringValue is null.
    c.effective = true;
    c.logValue = chosen;
    return c;
}

namespace {

// Whether every column the change writes still holds the text expected (or
// already the one wanted: another workstation made the same change).
bool holdsExpected(const ConfigChange& change, const std::array<QString, 4>& stored) {
    // Columns without a wanted value are ignored, so another workstation's change to one of them
    // is no conflict. With "3" expected and "5" wanted, a stored "3" or "5" passes and "4" does
    // not.
    for (int i = 0; i < 4; ++i)
        if (change.wanted[i] && stored[i] != change.expected[i] && stored[i] != *change.wanted[i])
            return false;
    return true;
}

QString settingName(const ConfigChange& c) {
    return QStringLiteral("[%1].[%2]").arg(c.DescriptionSection, c.DescriptionEntry);
}

QString shownText(const QString& text) { return text.isEmpty() ? QStringLiteral("(empty)") : QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

// Reads each row through its own query, so the result does not depend on what the edit window's
// dataset has loaded. It takes no lock here, and a row can still change before it is written;
// WriteConfigChanges therefore tests again.
std::vector<ConfigConflict> FindConfigConflicts(platform::db::Connection& connection,
                                                const std::vector<ConfigChange>& changes) {
    std::vector<ConfigConflict> conflicts;
    platform::db::Query q(&connection, QStringLiteral("qryConfigStored"));
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("SELECT * FROM OsConfig WHERE Config_ID = :id"));
    for (size_t i = 0; i < changes.size(); ++i) {
        const ConfigChange& c = changes[i];
        // Id 0 stands for an entry that has no row yet, so there is nothing to compare.
        if (c.Config_ID == 0)
            continue;
        q.close();
        q.setParam(QStringLiteral("id"), c.Config_ID);
        q.open();
        if (q.isEmpty()) {
            // No stored texts means that the row is gone, which ConfigConflictText shows as
            // "deleted".
            conflicts.push_back({i, std::nullopt});
            continue;
        }
        const std::array<QString, 4> stored = ConfigValueTexts(q, c.effective);
        if (!holdsExpected(c, stored))
            conflicts.push_back({i, stored});
    }
    q.close();
    return conflicts;
}

// Must get the same list of changes that FindConfigConflicts was given, because a conflict holds
// only the index into it. Every wanted column of a conflicting change gets a line, such as: now
// "B" (this window read "A"), yours "C".
QString ConfigConflictText(const std::vector<ConfigChange>& changes, const std::vector<ConfigConflict>& conflicts) {
    QString text = QStringLiteral("Another workstation changed these settings after this window read them:");
    for (const ConfigConflict& k : conflicts) {
        const ConfigChange& c = changes[k.change];
        for (int i = 0; i < 4; ++i) {
            if (!c.wanted[i])
                continue;
            text += QStringLiteral("\n%1: now %2 (this window read %3), yours %4")
                        .arg(settingName(c), k.stored ? shownText((*k.stored)[i]) : QStringLiteral("deleted"),
                             shownText(c.expected[i]), shownText(*c.wanted[i]));
        }
    }
    return text + QStringLiteral("\n\nYes writes your values over them, No keeps the other workstation's values "
                                 "(your other changes are written), Cancel writes nothing.");
}

ConfigChangedMeanwhile::ConfigChangedMeanwhile(const QString& setting)
    : std::runtime_error(QStringLiteral("the setting %1 was changed by another workstation meanwhile")
                             .arg(setting)
                             .toStdString()) {}

// Writes the changes in order and returns one log line for each one handled. An exception leaves
// the rows before it already posted, so the call belongs in a transaction, which
// RunConfigTransaction provides. To overwrite a conflict on purpose, the caller must first put the
// stored texts into expected, or the test below throws.
QStringList WriteConfigChanges(Dataset& config, const std::vector<ConfigChange>& changes) {
    QStringList lines;
    if (!config.active())
        config.open();
    for (const ConfigChange& c : changes) {
        if (c.Config_ID == 0) {
            // The table lacks the entry: it is added as the settings record reads it.
            WriteConfigString(config, c.Section, c.Entry, c.wanted[3].value_or(QString()));
        } else {
            // A row deleted meanwhile is passed over and gets no log line.
            if (!config.locate(QStringLiteral("Config_ID"), c.Config_ID))
                continue;
            try {
                platform::db::Engine& engine = config.connection()->engine();
                if (engine.kind() == QLatin1String("server")) {
                    // Until the commit, another workstation's write of the row waits, and
                    // one committed before is what the edit below reads.
                    engine.select(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? FOR UPDATE")
                                      .arg(engine.qualifiedTable(QStringLiteral("OsConfig")),
                                           engine.quoteIdentifier(QStringLiteral("Config_ID"))),
                                  {c.Config_ID});
                }
                config.edit(); // under the row's edit lock, from the row as stored now
                // The edit is cancelled before the throw because the handler below takes only
                // DbError, and the dataset would otherwise stay in Edit state.
                if (!holdsExpected(c, ConfigValueTexts(config, c.effective))) {
                    config.cancel();
                    throw ConfigChangedMeanwhile(settingName(c));
                }
                // A text that does not parse as a number leaves its column as it was.
                if (c.wanted[0])
                    if (const auto v = ParseIntText(*c.wanted[0]))
                        config[QStringLiteral("IntValue")].setValue(*v);
                if (c.wanted[1])
                    if (const auto v = ParseFloatText(*c.wanted[1], CurrentDecimalSeparator()))
                        config[QStringLiteral("FloatValue")].setValue(*v);
                // Likewise, only the configured yes and no texts change BoolValue.
                if (c.wanted[2]) {
                    if (*c.wanted[2] == Settings.Language.Yes)
                        config[QStringLiteral("BoolValue")].setValue(true);
                    else if (*c.wanted[2] == Settings.Language.No)
                        config[QStringLiteral("BoolValue")].setValue(false);
                }
                if (c.wanted[3])
                    config[QStringLiteral("StringValue")].setValue(*c.wanted[3]);
                config.post();
            } catch (const DbError& e) {
                if (config.state() == DataSetState::Edit)
                    config.cancel();
                // The new error names the setting and keeps the code, so callers can still tell
                // the kinds of failure apart.
                throw DbError(QStringLiteral("write setting %1;%2").arg(c.Section, c.Entry), e.code(), e.text());
            }
        }
        lines << ChangeLogEntryText(c.DescriptionSection, c.DescriptionEntry, QStringLiteral("New value = ") + c.logValue);
    }
    return lines;
}

// Does no conflict search beforehand, so a value changed elsewhere shows up as
// ConfigChangedMeanwhile from the write.
QStringList WriteConfigEdits(Dataset& config, const TConfigEditBuffer& buffer) {
    return WriteConfigChanges(config, ConfigChangesOf(config, buffer));
}

// Runs the work in a transaction and, if it throws, brings the dataset back in line with the
// table. A pending edit or insert is cancelled first, then the rows are read again, since the
// dataset may still show values posted by the failed work.
void RunConfigTransaction(platform::db::Connection& connection, Dataset& config, const std::function<void()>& work) {
    try {
        connection.inTransaction(work);
    } catch (...) {
        try {
            if (config.state() == DataSetState::Edit || config.state() == DataSetState::Insert)
                config.cancel();
            // A failure during this tidying is swallowed, so that the caller gets the exception
            // that ended the work.
            if (config.active())
                config.refresh();
        } catch (...) {
        }
        throw;
    }
}

// Copies the default columns over the values of all rows whose UserConfigurable is at least the
// level: level 2 resets rows with 2 and 3 and leaves those with 1. A null default makes the value
// null too. The statement compares nothing with earlier reads and yields no log lines.
void ResetConfigToDefaults(platform::db::Query& qryReset, int level) {
    qryReset.clearSql();
    qryReset.addSql(QStringLiteral("update osConfig set IntValue=DefaultIntValue, StringValue=DefaultStringValue,"));
    qryReset.addSql(QStringLiteral("FloatValue=DefaultFloatValue, BoolValue=DefaultBoolValue"));
    qryReset.addSql(QStringLiteral("where UserConfigurable>=") + QString::number(level));
    ExecuteWithStatementPasswords(qryReset);
}

} // namespace ossira5
