#pragma once
// Process-wide values of the risk calculation: the parameter array `Params`
// (model constants loaded once from OsCalcs and OsWeightRegr), the marker sets
// and the flags shared with the record workflow. The settings record
// `Settings` is in core/settings.h; `UserLevel`, `CurrentUserName` and
// `VersionText` are in core/globals.h.
#include "core/globals.h"
#include "db/dataset.h"

#include <QString>
#include <QtGlobal>
#include <array>

namespace ossira5 {

// One parameter: most parameters use K1 only.
//
// `Missing` is set by LoadParams for a cell whose OsCalcs row has no neutral
// value and was absent (or lacks one of the K columns the cell takes): the
// maternal-age formula (row 27), the T21 gestational-age adjustment (37), the
// T18 to T21 term ratio (60; a ratio of 1.0 would make the T18 risk equal the
// T21 risk), the T18 polynomial (59), the simple adjustment divisor (64), the
// nasal-bone models (4121, 4122) and the fixed nasal-bone ratio (4123). Such a
// cell holds 0.0 in K1..K4 and must not be used: a risk that depends on it is
// not computed. A previous-pregnancy increment (rows 4101..4106) whose row is
// absent is loaded as K1 = 0.0 (no increment, so a probability is never
// raised by a stand-in value) and is also flagged `Missing`.
struct TParamRec {
    double K1 = 0.0;
    double K2 = 0.0;
    double K3 = 0.0;
    double K4 = 0.0;
    bool Missing = false;
};

// First index of `Params`.
namespace analyte {
inline constexpr int AFP = 0;
inline constexpr int HCG = 1; // total hCG
inline constexpr int uE3 = 2;
inline constexpr int FB1st = 3; // free beta-hCG, first trimester
inline constexpr int FB2nd = 4; // free beta-hCG, second trimester
inline constexpr int PAPP = 5;
inline constexpr int Inh = 6; // inhibin A
inline constexpr int NT = 7;
inline constexpr int Age = 8;                 // maternal age and prior-risk constants
inline constexpr int NasalBoneUnaffected = 9;  // logistic model, unaffected
inline constexpr int NasalBoneAffected = 10;   // logistic model, affected
inline constexpr int NasalBoneFixedRatio = 11; // K1: ratio of the finding coded 0
inline constexpr int Count = 12;
} // namespace analyte

// Second index of `Params`.
namespace kind {
inline constexpr int WeightRegr = 0;          // K1 = a, K2 = b of the active weight regression
inline constexpr int Smoking = 1;
inline constexpr int Twins = 2;
inline constexpr int Ethnic2Weighted = 3;     // ethnic group 2, weight correction applied
inline constexpr int Ethnic3Weighted = 4;     // ethnic group 3, weight correction applied
inline constexpr int Ethnic2Unweighted = 5;   // ethnic group 2, no weight correction
inline constexpr int Ethnic3Unweighted = 6;   // ethnic group 3, no weight correction
inline constexpr int IVF = 7;
inline constexpr int Diabetes = 8;
inline constexpr int AgeFormula = 12;         // K1..K3 of the term age-risk formula
inline constexpr int T21GAAdjust = 13;        // K1..K3
inline constexpr int T18T21Ratio = 14;
inline constexpr int T18GAPolynomial = 15;    // K1..K3
inline constexpr int SimpleAdjustDivisor = 16;
inline constexpr int PrevT21AtDelivery = 17;  // increments of the probability
inline constexpr int PrevT21GA98to160 = 18;
inline constexpr int PrevT21GA56to97 = 19;
inline constexpr int PrevT18AtDelivery = 20;
inline constexpr int PrevT18GA98to160 = 21;
inline constexpr int PrevT18GA56to97 = 22;
inline constexpr int PrevT21Factor = 23;      // MoM factor of a previous T21 pregnancy
inline constexpr int PrevT18Factor = 24;      // MoM factor of a previous T18 pregnancy
inline constexpr int NasalBone = 25;          // K1..K4 (analytes 9, 10), K1 (analyte 11)
inline constexpr int Count = 26;
} // namespace kind

using TParams = std::array<std::array<TParamRec, kind::Count>, analyte::Count>;

// The parameter array; all cells 0.0 at start.
extern TParams Params;

// The markers of a risk calculation, in the order of their bits (AFP 1 ..
// NT 128; the report's analyte flags use the same order).
enum class TMarker : quint8 { AFP = 0, HCG, uE3, FB1st, FB2nd, PAPP, Inh, NT };

inline constexpr quint16 MarkerBit(TMarker m) { return static_cast<quint16>(1u << static_cast<unsigned>(m)); }

// A set of markers stored in two bytes, one bit a marker.
class TMarkerSet {
public:
    constexpr TMarkerSet() = default;
    // The set whose members' values add up to `value` (bits above NT are dropped).
    static constexpr TMarkerSet fromValue(quint16 value) { return TMarkerSet(static_cast<quint16>(value & 0xFF)); }

    constexpr quint16 value() const { return m_bits; }
    constexpr bool empty() const { return m_bits == 0; }
    constexpr bool contains(TMarker m) const { return (m_bits & MarkerBit(m)) != 0; }
    constexpr void include(TMarker m) { m_bits = static_cast<quint16>(m_bits | MarkerBit(m)); }
    constexpr void exclude(TMarker m) { m_bits = static_cast<quint16>(m_bits & ~MarkerBit(m)); }
    constexpr void clear() { m_bits = 0; }
    // Every member of `other` is a member of this set.
    constexpr bool isSupersetOf(TMarkerSet other) const { return (m_bits & other.m_bits) == other.m_bits; }
    constexpr TMarkerSet intersected(TMarkerSet other) const { return TMarkerSet(static_cast<quint16>(m_bits & other.m_bits)); }
    friend constexpr bool operator==(TMarkerSet, TMarkerSet) = default;

private:
    constexpr explicit TMarkerSet(quint16 bits) : m_bits(bits) {}
    quint16 m_bits = 0;
};

// Markers usable for the current record's risks (risk calculation and the
// recalculation cascade write it; the risk-row rule reads it).
extern TMarkerSet AvailableMarkers;
// PatPreg_ID of the pregnancy whose rows AvailableMarkers was last determined
// from (DetermineAvailableMarkers); 0 when none, or once a new pregnancy
// starts. The risk-row rule determines the set again for another record.
extern qint64 AvailableMarkersPregnancy;
// Markers of the current protocol (filled when the protocol table opens).
extern TMarkerSet ProtocolMarkers;
// Analytes of the risk method shown on the report.
extern TMarkerSet ReportMarkers;

// 1 when the age risks are given at term (delivery), 0 at the sampling date.
extern qint32 RiskAtDelivery;
// An entered value lies outside its limits (set by the main window's range checks).
extern bool FieldRangeError;
// True while New or Delete change the record tables.
extern bool NewRecordFlag;
// The laboratory's letterhead, printed by the report header and the median
// and weight-regression printouts; empty at start.
extern QString LetterheadLine1;
extern QString LetterheadLine2;
extern QString LetterheadLine3;
// Sets the three lines from the letterhead settings of `config` (OsConfig);
// run at start and after the settings are saved.
void LoadLetterheadLines(platform::db::Dataset& config);

// Fills `Params` from `calcs` (OsCalcs, open). Rows are found by their key
// Calc_ID. A missing factor row gives K1 = 1.0 (neutral); a missing increment
// or a missing row without fallback is described at TParamRec. Each missing
// row of the latter two groups is reported once with qWarning. Database errors
// pass out.
void LoadParams(platform::db::Dataset& calcs);

// Params[analyteIndex][kindIndex].K1 := K1 of the OsCalcs row `id`, or 1.0
// when the row is missing (or its K1 is null); K2..K4 are not touched.
void LoadParam(qint32 id, quint8 analyteIndex, quint8 kindIndex, platform::db::Dataset& calcs);

// Kind 0 (K1 = a, K2 = b) of AFP, Inh, FB 2nd, FB 1st, HCG and uE3 from the
// rows of `weightRegr` (OsWeightRegr, open) keyed by the analyte's active
// weight-regression list of `Settings` and its analyte text; a missing row
// leaves the cell unchanged. Database errors pass out.
void LoadWeightRegrCoefficients(platform::db::Dataset& weightRegr);

} // namespace ossira5
