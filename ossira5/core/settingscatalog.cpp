/*
 * Gathers the settings declared one by one in the header into a single list, and reads a setting's
 * value from a dataset by its spec. Each typed reader first checks that the spec has its type,
 * then turns the default text into a value and hands it with the section and entry to the matching
 * ReadConfig function. The letterhead and support address helpers are built on the text reader.
 * The list holds pointers to the constants themselves, so spec and reader share one source of
 * names and defaults.
 */
#include "settingscatalog.h"

#include "config.h"

#include <stdexcept>
#include <vector>

namespace ossira5 {

using platform::db::Dataset;

namespace {

// A setting newly declared on its own must also be added here by hand, while one added to an array
// below is picked up by its loop. Entries of every SettingStore are included, so a caller that
// wants only database rows has to check store.
std::vector<const SettingSpec*> buildCatalog() {
    using namespace cfg;
    std::vector<const SettingSpec*> all{&MinMedianMultiplier,
                                        &MaxMedianMultiplier,
                                        &StartExtOnShow,
                                        &StartExtOnActivate,
                                        &StartExtOnClose,
                                        &UseLabId,
                                        &CreateNameFromPatId,
                                        &CreateNameFromLabId,
                                        &UseSamplingDate,
                                        &RunPreDownload,
                                        &ExportFile,
                                        &SaveExportSettings,
                                        &ExactCheck,
                                        &ExportUTF8,
                                        &ExportFolder,
                                        &HarvelExportAll,
                                        &HarvelExportCodes,
                                        &HarvelDelay,
                                        &HarvelSetupDone,
                                        &SharedDbKeyModulus,
                                        &SharedDbKeyExponent,
                                        &SharedDbMailCommand,
                                        &SupportMailAddress,
                                        &ArchiveReports,
                                        &ArchiveBatchReports,
                                        &BatchDeviceType,
                                        &DisableFloatingPoint,
                                        &TwoLanguage,
                                        &ScreenWidth,
                                        &ScreenHeight,
                                        &PluginName,
                                        &LastCleanup,
                                        &LastStructUpdate,
                                        &LastExportDate,
                                        &MediansAvailable,
                                        &HarvelStart,
                                        &StatParamsUpgraded,
                                        &BackupDirectory,
                                        &PreviousLanguage,
                                        &RestructureScript,
                                        &LastReminderStart,
                                        &ReminderRestart};
    // The loops bind by reference because the addresses are kept: a copy would leave pointers to a
    // loop variable that is gone.
    for (const ImportRangeSpecs& r : ImportValueRanges) {
        all.push_back(&r.min);
        all.push_back(&r.max);
    }
    all.push_back(&FB2ValueRange.min);
    all.push_back(&FB2ValueRange.max);
    for (const MeasurementBound& b : MeasurementBounds) {
        all.push_back(&b.rows.min);
        all.push_back(&b.rows.max);
    }
    for (const SettingSpec& s : LetterheadLines)
        all.push_back(&s);
    for (const SettingSpec& s : StatisticsLetterhead)
        all.push_back(&s);
    return all;
}

// Throws before the table is touched, so a mismatch shows as a programming error: ScreenWidth, an
// Int, passed to ReadSettingBool never reaches the default "720".
void expectType(const SettingSpec& s, SettingType type) {
    if (s.type != type)
        throw std::logic_error(std::string("the setting ") + s.section + "/" + s.entry + " is read as another type");
}

} // namespace

std::span<const SettingSpec* const> SettingsCatalog() {
    // Built on the first call and unchanged afterwards, so the returned span stays valid until the
    // program's static objects are destroyed.
    static const std::vector<const SettingSpec*> catalog = buildCatalog();
    return catalog;
}

QString SettingSection(const SettingSpec& s) { return QString::fromUtf8(s.section); }
QString SettingEntry(const SettingSpec& s) { return QString::fromUtf8(s.entry); }

bool ReadSettingBool(Dataset& table, const SettingSpec& s) {
    expectType(s, SettingType::Bool);
    // Only the exact text "true" gives a true default; "True" or "1" would give false.
    return ReadConfigBool(table, SettingSection(s), SettingEntry(s), QByteArray(s.defaultValue) == "true");
}

qint32 ReadSettingInt(Dataset& table, const SettingSpec& s) {
    expectType(s, SettingType::Int);
    // toInt gives 0 for text that is no integer, so a mistyped default would pass silently as 0.
    return ReadConfigInt(table, SettingSection(s), SettingEntry(s), QByteArray(s.defaultValue).toInt());
}

double ReadSettingFloat(Dataset& table, const SettingSpec& s) {
    expectType(s, SettingType::Float);
    // QByteArray parses with a decimal point whatever the user's locale, so "0.2" is 0.2
    // everywhere.
    return ReadConfigFloat(table, SettingSection(s), SettingEntry(s), QByteArray(s.defaultValue).toDouble());
}

QString ReadSettingText(Dataset& table, const SettingSpec& s) {
    expectType(s, SettingType::Text);
    return ReadConfigString(table, SettingSection(s), SettingEntry(s), QString::fromUtf8(s.defaultValue));
}

QString SupportAddressText(Dataset& config) {
    // Trimmed first, so an address of blanks alone counts as not set.
    const QString address = ReadSettingText(config, cfg::SupportMailAddress).trimmed();
    return address.isEmpty() ? QStringLiteral("the support (no support address is set in the settings)") : address;
}

std::array<QString, 3> ReadLetterheadLines(Dataset& config) {
    std::array<QString, 3> lines;
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = ReadSettingText(config, cfg::LetterheadLines[i]);
    return lines;
}

std::array<QString, 5> ReadStatisticsLetterhead(Dataset& config) {
    std::array<QString, 5> lines;
    // The position carries the meaning: title, name, telephone and fax, street, town. The array
    // size must not exceed that of the spec array it indexes.
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = ReadSettingText(config, cfg::StatisticsLetterhead[i]);
    return lines;
}

} // namespace ossira5
