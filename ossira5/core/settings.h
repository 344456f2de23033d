#pragma once
// The settings record: about two hundred settings of OsConfig copied once at
// start into the global `Settings` and read everywhere. The record starts
// zero-filled (numbers 0, texts empty, flags false). Gestational-age values and
// bounds are in days.
#include "db/dataset.h"

#include <QString>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>

namespace ossira5 {

struct TConfigLanguage {
    qint32 Offset = 0;
    qint32 Report = 0;
    QString Yes;
    QString No;
    QString DontKnow;
    QString Language;
    bool FarEast = false; // set by the language initialisation
    QString FontName;
    qint32 FontSize = 0;
    quint8 FontCharSet = 0;
    qint32 Specialversion = 0; // 424: the customer variant
};

struct TConfigUnits {
    QString AFP;
    QString FB1st;
    QString FB2nd;
    QString HCG;
    QString PAPP;
    QString uE3;
    QString Inh;
    QString Weight;
    float GregorianYear = 0;
    qint32 PregLength = 0;
};

struct TConfigStartPage {
    bool ShowHCG = false;
    bool ShowFBHCG = false;
    bool Year4digits = false;
    QString SearchCaption; // caption of the patient list's default search column
    bool AskForListUpdate = false;
};

struct TConfigReport {
    QString ReportName;
    bool Preview = false;
    QString DesignTriple;
    QString DesignTripleNT;
    QString DesignDouble;
    QString DesignDoubleNT;
    QString DesignQuadruple;
    QString DesignQuadrupleNT;
    QString DesignExternal;
    std::array<double, 13> Foot{};
};

struct TConfigDisplayFormats {
    QString AFP;
    QString Inh;
    QString FB1st;
    QString FB2nd;
    QString HCG;
    QString PAPP;
    QString uE3;
};

struct TConfigFontsAndColors {
    QString Color1printout; // "$00BBGGRR"
    QString Color2printout;
};

struct TConfigOssiraF {
    QString ReportT21HighRisk;
    QString ReportT21LowRisk;
    QString ReportAFPLowHCGLow;
    QString ReportAFPLowHCGHigh;
    QString ReportAFPHighHCGLow;
    QString ReportAFPHighHCGHigh;
    QString ReportAFPLow;
    QString ReportAFPHigh;
    QString ReportHCGLow;
    QString ReportHCGHigh;
    QString ReportAFPHCGNormal;
};

// Minimum record counts of the median calculation by gestational week; only
// weeks 5 to 22 have a slot.
struct TWeekCounts {
    static constexpr int FirstWeek = 5;
    static constexpr int LastWeek = 22;
    static bool hasWeek(int week) { return week >= FirstWeek && week <= LastWeek; }
    // Throws std::out_of_range for a week without a slot.
    qint32& operator[](int week) { return counts.at(slot(week)); }
    qint32 operator[](int week) const { return counts.at(slot(week)); }

    std::array<qint32, LastWeek - FirstWeek + 1> counts{};

private:
    static size_t slot(int week) {
        if (!hasWeek(week))
            throw std::out_of_range("MinRecords: no slot for week " + std::to_string(week));
        return static_cast<size_t>(week - FirstWeek);
    }
};

struct TConfig {
    TConfigLanguage Language;

    double NTDMoMCO = 0;
    double NTDWarning = 0;
    qint32 CutOffT21 = 0;
    qint32 CutOffT18 = 0;
    double CutOffAFPMax = 0;
    double CutOffAFPMin = 0;
    double CutOffHCGMax = 0;
    double CutOffHCGMin = 0;
    double CutOffFBMax = 0;
    double CutOffFBMin = 0;
    double CutOffUE3Max = 0;
    double CutOffUE3Min = 0;
    double CutOffPAPPMax = 0;
    double CutOffPAPPMin = 0;
    double CutOffInhMax = 0;
    double CutOffInhMin = 0;
    qint32 T21MinRisk = 0;
    qint32 T21MaxRisk = 0;
    qint32 T18MinRisk = 0;
    qint32 T18MaxRisk = 0;
    qint32 NTDMinRisk = 0;
    qint32 NTDMaxRisk = 0;
    qint32 NTDRiskCO = 0;
    qint32 T21MaxRiskMax = 0;
    qint32 T21MaxRiskMin = 0;
    qint32 T21MinRiskMax = 0;
    qint32 T21MinRiskMin = 0;
    qint32 T18MaxRiskMax = 0;
    qint32 T18MaxRiskMin = 0;
    qint32 T18MinRiskMax = 0;
    qint32 T18MinRiskMin = 0;
    qint32 NTDMaxRiskMax = 0;
    qint32 NTDMaxRiskMin = 0;
    qint32 NTDMinRiskMax = 0;
    qint32 NTDMinRiskMin = 0;
    qint32 T21OverallAgeRisk = 0;
    qint32 StartSecondTrim = 0;
    qint32 Protocol = 0;
    bool Trim1FB = false;
    bool Trim1HCG = false;
    bool Trim1NT = false;
    bool Trim1PAPP = false;
    bool Trim2AFP = false;
    bool Trim2HCG = false;
    bool Trim2uE3 = false;
    bool Trim2FB = false;
    bool PreferHCG = false;
    bool Trim2Inh = false;
    qint32 MinAgeWarning = 0;
    qint32 MinAge = 0;
    qint32 MaxAgeWarning = 0;
    qint32 MaxAge = 0;
    qint32 MinWeightWarning = 0;
    qint32 MinWeight = 0;
    qint32 MaxWeightWarning = 0;
    qint32 MaxWeight = 0;
    qint32 MaxFetuses = 0;
    qint32 MaxFetusesWarning = 0;
    qint32 MinFetuses = 0;
    // Plausible serum values, computed by LoadMarkerLimits.
    double AFPMinValue = 0;
    double HCGMinValue = 0;
    double FB1MinValue = 0;
    double FB2MinValue = 0;
    double PAPPMinValue = 0;
    double uE3MinValue = 0;
    double InhMinValue = 0;
    double AFPMaxValue = 0;
    double HCGMaxValue = 0;
    double FB1MaxValue = 0;
    double FB2MaxValue = 0;
    double PAPPMaxValue = 0;
    double uE3MaxValue = 0;
    double InhMaxValue = 0;
    qint32 GAMaxAFP = 0;
    qint32 GAMaxAFPNTD = 0;
    qint32 GAMinAFP = 0;
    qint32 GAMinInh = 0;
    qint32 GAMaxInh = 0;
    qint32 GAMinAFPNTD = 0;
    qint32 GAMaxFB1st = 0;
    qint32 GAMinFB1st = 0;
    qint32 GAMaxFB2nd = 0;
    qint32 GAMinFB2nd = 0;
    qint32 GAMaxHCG = 0;
    qint32 GAMinHCG = 0;
    qint32 GAMaxuE3 = 0;
    qint32 GAMinuE3 = 0;
    qint32 GAMaxNT = 0;
    qint32 GAMinNT = 0;
    qint32 GAMaxPAPP = 0;
    qint32 GAMinPAPP = 0;
    qint32 GAMinOverall = 0; // window of the switched-on markers, computed
    qint32 GAMaxOverall = 0;
    qint32 GAMinScan = 0;
    qint32 GAMaxScan = 0;
    double LRTruncT18Max = 0;
    double LRTruncT18Min = 0;
    double LRTruncT21Max = 0;
    double LRTruncT21Min = 0;
    double LRTruncNTDMax = 0;
    double LRTruncNTDMin = 0;
    double MoMTruncAFPMax = 0;
    double MoMTruncAFPMin = 0;
    double MoMTruncInhMax = 0;
    double MoMTruncInhMin = 0;
    double MoMTruncHCGMax = 0;
    double MoMTruncHCGMin = 0;
    double MoMTruncFB1stMax = 0;
    double MoMTruncFB1stMin = 0;
    double MoMTruncFB2ndMax = 0;
    double MoMTruncFB2ndMin = 0;
    double MoMTruncPAPPMin = 0;
    double MoMTruncPAPPMax = 0;
    double MoMTruncUE3Min = 0;
    double MoMTruncUE3Max = 0;
    double MoMTruncNTMax = 0;
    double MoMTruncNTMin = 0;
    double MoMTruncAFPMaxT18 = 0;
    double MoMTruncAFPMinT18 = 0;
    double MoMTruncInhMinT18 = 0;
    double MoMTruncInhMaxT18 = 0;
    double MoMTruncHCGMaxT18 = 0;
    double MoMTruncHCGMinT18 = 0;
    double MoMTruncUE3MaxT18 = 0;
    double MoMTruncUE3MinT18 = 0;
    double MoMTruncFBMaxT181st = 0;
    double MoMTruncFBMinT181st = 0;
    double MoMTruncFBMaxT182nd = 0;
    double MoMTruncFBMinT182nd = 0;
    double MoMTruncPAPPMaxT18 = 0;
    double MoMTruncPAPPMinT18 = 0;
    double MoMTruncNTMaxT18 = 0;
    double MoMTruncNTMinT18 = 0;
    // Active median-list ids; -1: the marker has no list in force.
    qint32 MedianListAFP = 0;
    qint32 MedianListFB1st = 0;
    qint32 MedianListFB2nd = 0;
    qint32 MedianListHCG = 0;
    qint32 MedianListuE3 = 0;
    qint32 MedianListPAPP = 0;
    qint32 MedianListInh = 0;
    bool MedianAppliedAFP = false;
    bool MedianAppliedFB1st = false;
    bool MedianAppliedFB2nd = false;
    bool MedianAppliedHCG = false;
    bool MedianAppliedPAPP = false;
    bool MedianApplieduE3 = false;
    bool MedianAppliedInh = false;
    qint32 DefaultRace = 0;
    qint32 NTDefaultMedian = 0;
    qint32 EditAfterPrintLevel = 0;
    bool TwinWarning = false;

    TConfigUnits Units;

    qint32 WeightRegrListAFP = 0;
    qint32 WeightRegrListFB1st = 0;
    qint32 WeightRegrListFB2nd = 0;
    qint32 WeightRegrListHCG = 0;
    qint32 WeightRegrListPAPP = 0;
    qint32 WeightRegrListuE3 = 0;
    qint32 WeightRegrListInh = 0;
    qint32 MinLowPercentile = 0;
    qint32 MaxLowPercentile = 0;
    qint32 MinMidPercentile = 0;
    qint32 MaxMidPercentile = 0;
    qint32 MinHighPercentile = 0;
    qint32 MaxHighPercentile = 0;
    TWeekCounts MinRecords;
    qint32 MinRecordsWeight = 0;
    bool DeliveryRisk1st = false;
    bool DeliveryRisk2nd = false;
    bool SimpleAdjustment = false;

    TConfigStartPage StartPage;
    TConfigReport Report;
    TConfigDisplayFormats DisplayFormats;
    TConfigFontsAndColors FontsAndColors;
    TConfigOssiraF OssiraF;
};

// The one settings record of the program.
extern TConfig Settings;

// The serum value at `mom` times the marker's median at gestational age `ga`
// (days) from the active median lists in `medianLists`; the risk calculation
// provides it. Markers: 0 AFP, 1 HCG, 2 uE3, 3 FB 1st, 4 FB 2nd, 5 PAPP-A, 6 Inh.
using ValueFromMoMFn =
    std::function<double(int ga, int marker, platform::db::Dataset& medianLists, double mom)>;

// Fills `Settings` from `config` (the main data module's TblConfig, open and
// filtered to the current protocol), then LoadMarkerLimits. Errors of the
// table pass out; a missing row never does: every setting has a default.
void LoadSettings(platform::db::Dataset& config, platform::db::Dataset& medianLists, const ValueFromMoMFn& valueFromMoM);

// The seven marker units and the seven active median-list ids.
void LoadMarkerUnits(platform::db::Dataset& config);

// LoadMarkerUnits, then -1 for the lists of switched-off markers, then the
// plausible serum limits of each marker at the ends of its window, stored in
// `Settings` and written to MinMax/<marker>MinValue and <marker>MaxValue;
// last the rows of the record's measurement bounds (cfg::MeasurementBounds)
// that are missing or hold another value.
// Throws std::invalid_argument when `valueFromMoM` is empty.
void LoadMarkerLimits(platform::db::Dataset& config, platform::db::Dataset& medianLists,
                      const ValueFromMoMFn& valueFromMoM);

} // namespace ossira5
