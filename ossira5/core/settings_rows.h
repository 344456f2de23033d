#pragma once
// The plain settings of the settings record: one row per field with the
// OsConfig section and entry it is read from and the default passed to the
// reader, grouped in the order LoadSettings reads them.
#include "settings.h"

#include <span>
#include <variant>

namespace ossira5 {

template <class T>
using SettingField = T& (*)(TConfig&);

struct BoolSetting {
    SettingField<bool> field;
    bool defaultValue;
};
struct IntSetting {
    SettingField<qint32> field;
    qint32 defaultValue;
};
struct ByteSetting { // read as an integer, kept in one byte
    SettingField<quint8> field;
    qint32 defaultValue;
};
struct DoubleSetting {
    SettingField<double> field;
    double defaultValue;
};
struct SingleSetting { // read as a double, kept as the nearest float
    SettingField<float> field;
    double defaultValue;
};
struct StringSetting {
    SettingField<QString> field;
    const char* defaultValue; // UTF-8
};

struct SettingRow {
    const char* section;
    const char* entry;
    std::variant<BoolSetting, IntSetting, ByteSetting, DoubleSetting, SingleSetting, StringSetting> target;
    // What a new database ships when it differs from the reader's default, as
    // the value's text ("true"/"false", a number, a text in UTF-8); null: the
    // default. Every row ships (database/data/OsConfig.csv).
    const char* shipped = nullptr;
};

// MinMax, colours, protocol, trimester flags, units, display formats,
// language, cut-offs, start page and the markers' gestational-age bounds.
std::span<const SettingRow> SettingsBeforeGAWindow();
// Likelihood-ratio and MoM truncation.
std::span<const SettingRow> SettingsTruncation();
// Median flags, weight-regression lists, security, percentile bounds.
std::span<const SettingRow> SettingsAfterMarkerLimits();
// MinRecordsWeight, risk dates, report, the customer variant's texts.
std::span<const SettingRow> SettingsAfterMinRecords();
// The seven marker units and active median-list ids (LoadMarkerUnits).
std::span<const SettingRow> MarkerUnitSettings();

// MedianCalc/MinRecord<week>: the fewest records of a median in each
// gestational week that has a slot (TWeekCounts), read by LoadSettings.
inline constexpr const char* MinRecordSection = "MedianCalc";
inline constexpr qint32 MinRecordDefault = 200;
QString MinRecordEntry(int week);

// Reads one row into `config` through the accessor of its type.
void LoadSettingRow(platform::db::Dataset& table, const SettingRow& row, TConfig& config);

} // namespace ossira5
