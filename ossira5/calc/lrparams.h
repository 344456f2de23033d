#pragma once
// Likelihood-ratio parameter sets built from a risk-test row of OsTests, the
// current set of each syndrome and size, and the truncation of MoMs and
// likelihood ratios.
#include "calcglobals.h"
#include "gaussian.h"

#include "core/settings.h"
#include "db/dataset.h"

#include <QString>
#include <optional>

namespace ossira5 {

// Mode numbers of the limit and risk functions.
namespace riskmode {
inline constexpr quint8 T18 = 0;
inline constexpr quint8 T21 = 1;
inline constexpr quint8 NTD = 2; // one-analyte functions only
} // namespace riskmode

// The analyte a test row names at a position (Analyte1 .. Analyte4), which
// decides the MoM limits of that position. FB is free beta-hCG of either
// trimester; NT also stands for the second fetus's NT ("NT_F2").
enum class TTestAnalyte : quint8 { None, AFP, HCG, uE3, FB, PAPP, Inh, NT };

// The analyte of a name (without regard to case); None for an empty or
// unknown name.
TTestAnalyte TestAnalyteFromName(const QString& name);

// The one-analyte set (values narrowed to 32-bit floats when loaded).
struct TLRParams1 {
    float MeanAffected = 0;
    float MeanNormals = 0;
    float SDAffected = 0;
    float SDNormals = 0;
    bool Log = false;
    TTestAnalyte Analyte = TTestAnalyte::None; // Analyte1 of the row
    // False until loaded, and when the affected mean at a gestational age
    // could not be formed (its OsCalcs row is missing): no risk from the set.
    bool Usable = false;
};

// The set of K = 2, 3 or 4 analytes: the discriminant layout (Methode 0) or
// the Gaussian layout (any other Methode).
template <int N>
struct TLRParamsK {
    quint8 Methode = 0;
    struct {
        std::array<double, N> K{}; // discriminant coefficients
        double SDAffected = 0;
        double SDNormals = 0;
        double MeanAffected = 0;
    } Discr;
    struct {
        TVektorK<N> MeanAffected{};
        TVektorK<N> MeanNormals{};
        TMatrixK<N> CovAffected{};
        TMatrixK<N> CovNormals{};
        std::array<bool, N> Log{};
    } Gauss;
    std::array<TTestAnalyte, N> Analytes{};
};
using TLRParams2 = TLRParamsK<2>;
using TLRParams3 = TLRParamsK<3>;
using TLRParams4 = TLRParamsK<4>;

// The current sets (zeroed at start; each load replaces its set).
extern TLRParams1 T21LRSet1;
extern TLRParams2 T21LRSet2;
extern TLRParams3 T21LRSet3;
extern TLRParams4 T21LRSet4;
extern TLRParams1 T18LRSet1;
extern TLRParams2 T18LRSet2;
extern TLRParams3 T18LRSet3;
extern TLRParams4 T18LRSet4;
extern TLRParams1 NTDLRSet1;

// The one-analyte set of the current row of `testRow`. With `ga` (days) not 0
// the affected mean is K1 ga^2 + K2 ga + K3 of the OsCalcs row 56 (mode 0),
// 57 (mode 1) or 58 (mode 2) of `calcs`; when that row is missing the set is
// loaded but not Usable. Returns `Usable`.
bool LoadLRParams1(quint8 mode, int ga, platform::db::Dataset& testRow, platform::db::Dataset& calcs,
                   TLRParams1& params);
// The K-analyte set of the current row of `testRow`. A Methode that is not a
// number raises DbError (ErrConversion) naming the test; a null Methode loads
// as 0 (callers test it before).
void LoadLRParams2(platform::db::Dataset& testRow, TLRParams2& params);
void LoadLRParams3(platform::db::Dataset& testRow, TLRParams3& params);
void LoadLRParams4(platform::db::Dataset& testRow, TLRParams4& params);

// Methode of the current test row: nullopt when null; DbError (ErrConversion)
// when not a number.
std::optional<int> TestMethode(platform::db::Dataset& testRow);

// A MoM truncation range.
struct TMoMRange {
    double Min = 0;
    double Max = 0;
};

// The configured range of `analyte` for `mode` (T21 or T18 columns of the
// MoMTruncation settings). FB uses the first-trimester limits when `markers`
// holds FB 1st, else the second-trimester ones. A one-analyte model
// (`analyteCount` 1) of NT uses 0.1 .. 2.0; mode NTD always 0.1 .. 10.0.
// nullopt when no limit exists (inhibin for T18, an unknown analyte): the MoM
// is then not truncated.
std::optional<TMoMRange> MoMLimitOf(TTestAnalyte analyte, quint8 mode, int analyteCount,
                                    TMarkerSet markers = AvailableMarkers, const TConfig& settings = Settings);

// The MoM at which the one-dimensional likelihood ratio of an analyte turns:
// 10^((meanN sA^2 - meanA sN^2) / (sA^2 - sN^2)); nullopt when the two
// variances are equal (no turning point) or the value is not finite.
std::optional<double> TurningPoint(double meanAffected, double meanNormals, double sdAffected, double sdNormals);

// A MoM prepared for a model: the range narrowed by the turning point (a
// turning point below 1 can raise the minimum, one above 1 lower the
// maximum), the MoM clamped into it, then log10 when `log`. Without a range
// the MoM is only transformed.
double TruncateMoM(double mom, double meanAffected, double meanNormals, double sdAffected, double sdNormals,
                   bool log, const std::optional<TMoMRange>& range);

// The likelihood ratio clamped to the LRTruncation limits of `mode`.
double TruncateLR(double lr, quint8 mode, const TConfig& settings = Settings);

// ln x / ln 10 (x must be above 0).
double Log10Of(double x);
// exp(ln base * exponent) when base > 0, else 0.
double PowerOf(double base, double exponent);

} // namespace ossira5
