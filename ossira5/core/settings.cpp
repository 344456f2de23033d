#include "settings.h"

#include "config.h"
#include "settingscatalog.h"
#include "settings_rows.h"

#include <algorithm>
#include <limits>

namespace ossira5 {

using platform::db::Dataset;

TConfig Settings;

namespace {

void loadRows(Dataset& config, std::span<const SettingRow> rows) {
    for (const SettingRow& row : rows)
        LoadSettingRow(config, row, Settings);
}

// The overall gestational-age window of the switched-on markers. uE3 and the
// HCG preference take no part.
void computeOverallGAWindow(TConfig& s) {
    const struct {
        bool on;
        qint32 min;
        qint32 max;
    } markers[] = {
        {s.Trim1FB, s.GAMinFB1st, s.GAMaxFB1st}, {s.Trim1HCG, s.GAMinHCG, s.GAMaxHCG},
        {s.Trim1NT, s.GAMinNT, s.GAMaxNT},       {s.Trim1PAPP, s.GAMinPAPP, s.GAMaxPAPP},
        {s.Trim2AFP, s.GAMinAFP, s.GAMaxAFP},    {s.Trim2Inh, s.GAMinInh, s.GAMaxInh},
        {s.Trim2HCG, s.GAMinHCG, s.GAMaxHCG},    {s.Trim2FB, s.GAMinFB2nd, s.GAMaxFB2nd},
    };
    qint32 lowest = 200;
    qint32 highest = 0;
    for (const auto& m : markers) {
        if (!m.on)
            continue;
        lowest = std::min(lowest, m.min);
        highest = std::max(highest, m.max);
    }
    s.GAMinOverall = lowest == 200 ? 0 : lowest;
    s.GAMaxOverall = highest;
}

// MedianCalc/MinRecord<week> for the weeks of the overall window that have a
// slot; every other slot is 0.
void loadMinRecords(Dataset& config, TConfig& s) {
    s.MinRecords.counts.fill(0);
    for (int week = s.GAMinOverall / 7; week <= s.GAMaxOverall / 7; ++week) {
        if (TWeekCounts::hasWeek(week))
            s.MinRecords[week] = ReadConfigInt(config, QLatin1String(MinRecordSection), MinRecordEntry(week),
                                               MinRecordDefault);
    }
}

// The plausible serum values of one marker: the lower limit at the end of its
// window where its median is lowest, the upper limit at the other end. The
// catalogue names the rows they are written to.
struct MarkerLimit {
    int marker; // numbering of ValueFromMoMFn
    qint32 TConfig::*gaOfMin;
    qint32 TConfig::*gaOfMax;
    double TConfig::*minValue;
    double TConfig::*maxValue;
    const cfg::ImportRangeSpecs* rows;
};

// In the order the limits are written (the catalogue's list is in the
// import's order: AFP, HCG, uE3, FB1, PAPP, Inh).
constexpr MarkerLimit kMarkerLimits[] = {
    {0, &TConfig::GAMinAFP, &TConfig::GAMaxAFP, &TConfig::AFPMinValue, &TConfig::AFPMaxValue,
     &cfg::ImportValueRanges[0]},
    {6, &TConfig::GAMinInh, &TConfig::GAMaxInh, &TConfig::InhMinValue, &TConfig::InhMaxValue,
     &cfg::ImportValueRanges[5]},
    {1, &TConfig::GAMaxHCG, &TConfig::GAMinHCG, &TConfig::HCGMinValue, &TConfig::HCGMaxValue,
     &cfg::ImportValueRanges[1]},
    {4, &TConfig::GAMaxFB2nd, &TConfig::GAMinFB2nd, &TConfig::FB2MinValue, &TConfig::FB2MaxValue, &cfg::FB2ValueRange},
    {3, &TConfig::GAMaxFB1st, &TConfig::GAMinFB1st, &TConfig::FB1MinValue, &TConfig::FB1MaxValue,
     &cfg::ImportValueRanges[3]},
    {5, &TConfig::GAMinPAPP, &TConfig::GAMaxPAPP, &TConfig::PAPPMinValue, &TConfig::PAPPMaxValue,
     &cfg::ImportValueRanges[4]},
    {2, &TConfig::GAMinuE3, &TConfig::GAMaxuE3, &TConfig::uE3MinValue, &TConfig::uE3MaxValue,
     &cfg::ImportValueRanges[2]},
};

// The limits are derived anew at every start: only a missing or changed
// row is written (two workstations starting at once write nothing).
void writeLimit(Dataset& config, const SettingSpec& row, double value) {
    WriteConfigFloatWhenChanged(config, SettingSection(row), SettingEntry(row), value);
}

// The bounds of the record's measurements as the catalogue gives them, each
// row written where it is missing or holds another value.
void writeMeasurementBounds(Dataset& config) {
    for (const cfg::MeasurementBound& b : cfg::MeasurementBounds)
        for (const SettingSpec* row : {&b.rows.min, &b.rows.max}) {
            const QString section = SettingSection(*row), entry = SettingEntry(*row);
            if (row->type == SettingType::Int) {
                const qint32 bound = QByteArray(row->defaultValue).toInt();
                if (ReadConfigInt(config, section, entry, std::numeric_limits<qint32>::min()) != bound)
                    WriteConfigInt(config, section, entry, bound);
            } else {
                const double bound = QByteArray(row->defaultValue).toDouble();
                if (ReadConfigFloat(config, section, entry, std::numeric_limits<double>::quiet_NaN()) != bound)
                    writeLimit(config, *row, bound);
            }
        }
}

// A switched-off marker has no active median list.
void clearListsOfSwitchedOffMarkers(TConfig& s) {
    const struct {
        bool on;
        qint32& list;
    } markers[] = {
        {s.Trim1FB, s.MedianListFB1st}, {s.Trim1PAPP, s.MedianListPAPP}, {s.Trim2AFP, s.MedianListAFP},
        {s.Trim2Inh, s.MedianListInh},  {s.Trim2HCG, s.MedianListHCG},   {s.Trim2uE3, s.MedianListuE3},
        {s.Trim2FB, s.MedianListFB2nd},
    };
    for (const auto& m : markers)
        if (!m.on)
            m.list = -1;
}

} // namespace

void LoadSettings(Dataset& config, Dataset& medianLists, const ValueFromMoMFn& valueFromMoM) {
    loadRows(config, SettingsBeforeGAWindow());
    computeOverallGAWindow(Settings);
    loadRows(config, SettingsTruncation());
    LoadMarkerLimits(config, medianLists, valueFromMoM);
    loadRows(config, SettingsAfterMarkerLimits());
    loadMinRecords(config, Settings);
    loadRows(config, SettingsAfterMinRecords());
}

void LoadMarkerUnits(Dataset& config) { loadRows(config, MarkerUnitSettings()); }

void LoadMarkerLimits(Dataset& config, Dataset& medianLists, const ValueFromMoMFn& valueFromMoM) {
    if (!valueFromMoM)
        throw std::invalid_argument("LoadMarkerLimits: no median evaluation given");
    LoadMarkerUnits(config);
    clearListsOfSwitchedOffMarkers(Settings);
    const double maxMult = ReadSettingFloat(config, cfg::MaxMedianMultiplier);
    const double minMult = ReadSettingFloat(config, cfg::MinMedianMultiplier);
    for (const MarkerLimit& m : kMarkerLimits)
        Settings.*m.minValue = valueFromMoM(Settings.*m.gaOfMin, m.marker, medianLists, minMult);
    for (const MarkerLimit& m : kMarkerLimits)
        writeLimit(config, m.rows->min, Settings.*m.minValue);
    for (const MarkerLimit& m : kMarkerLimits)
        Settings.*m.maxValue = valueFromMoM(Settings.*m.gaOfMax, m.marker, medianLists, maxMult);
    for (const MarkerLimit& m : kMarkerLimits)
        writeLimit(config, m.rows->max, Settings.*m.maxValue);
    writeMeasurementBounds(config);
}

} // namespace ossira5
