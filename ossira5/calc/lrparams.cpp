/*
 * The code turns the current row of a risk test into a parameter set, then prepares the numbers
 * that go into and come out of the likelihood calculation. The loaders build a set in a local
 * variable and copy it over the caller's set at the end, so a set is replaced as a whole. For each
 * analyte position, MoMLimitOf gives the range that TruncateMoM narrows with TurningPoint and
 * clamps to; TruncateLR limits the resulting ratio. The sets at the top are shared state that
 * loaders reach only through their reference parameter.
 */
#include "lrparams.h"

#include "db/dberror.h"

#include <cmath>

namespace ossira5 {

TLRParams1 T21LRSet1;
TLRParams2 T21LRSet2;
TLRParams3 T21LRSet3;
TLRParams4 T21LRSet4;
TLRParams1 T18LRSet1;
TLRParams2 T18LRSet2;
TLRParams3 T18LRSet3;
TLRParams4 T18LRSet4;
TLRParams1 NTDLRSet1;

using platform::db::Dataset;

namespace {

double Column(Dataset& row, const QString& name) { return row.field(name).asFloat(); }

// The column of family `prefix` + i + `suffix` ("Mean" 1 "Normals").
QString Numbered(const char* prefix, int i, const char* suffix) {
    return QLatin1String(prefix) + QString::number(i) + QLatin1String(suffix);
}

// One body serves two, three and four analytes because the column names are built from the
// position: index 0 reads Analyte1, Mean1Normals and so on. The row must already be positioned on
// the wanted test.
template <int N>
void LoadLRParamsK(Dataset& testRow, TLRParamsK<N>& params) {
    // Filling a local set means that an exception from TestMethode leaves the caller's previous
    // set intact.
    TLRParamsK<N> p;
    p.Methode = static_cast<quint8>(TestMethode(testRow).value_or(0));
    for (int i = 0; i < N; ++i)
        p.Analytes[i] = TestAnalyteFromName(testRow.field(Numbered("Analyte", i + 1, "")).asString());
    // Only the layout selected by Methode is read. The other one keeps its zeros, so code using
    // the set must test Methode before choosing Discr or Gauss.
    if (p.Methode == 0) {
        for (int i = 0; i < N; ++i)
            p.Discr.K[i] = Column(testRow, Numbered("DiscrK", i + 1, ""));
        p.Discr.SDAffected = Column(testRow, QStringLiteral("DiscrStdDevAffected"));
        p.Discr.SDNormals = Column(testRow, QStringLiteral("DiscrStdDevNormals"));
        p.Discr.MeanAffected = Column(testRow, QStringLiteral("DiscrMeanAffected"));
    } else {
        // The standard deviations are kept outside the set because the covariances below need them
        // in pairs; the set itself stores only their squares, on the diagonals.
        std::array<double, N> sN{}, sA{};
        for (int i = 0; i < N; ++i) {
            p.Gauss.MeanNormals[i] = Column(testRow, Numbered("Mean", i + 1, "Normals"));
            p.Gauss.MeanAffected[i] = Column(testRow, Numbered("Mean", i + 1, "Affected"));
            sN[i] = Column(testRow, Numbered("StdDev", i + 1, "Normals"));
            sA[i] = Column(testRow, Numbered("StdDev", i + 1, "Affected"));
            p.Gauss.CovNormals[i][i] = sN[i] * sN[i];
            p.Gauss.CovAffected[i][i] = sA[i] * sA[i];
            p.Gauss.Log[i] = testRow.field(Numbered("Log", i + 1, "")).asBoolean();
        }
        // This needs its own loop, since the standard deviation of position j > i must have been
        // read first. Three analytes give the pairs 12, 13 and 23.
        for (int i = 0; i < N; ++i)
            for (int j = i + 1; j < N; ++j) {
                const QString pair = QStringLiteral("Cov%1%2").arg(i + 1).arg(j + 1);
                // The Cov columns are used as correlations: multiplying by both standard
                // deviations gives the covariance. With 0.5 in the column and deviations 0.2 and
                // 0.3, the matrix receives 0.5 * 0.2 * 0.3 = 0.03, in both mirrored cells so that
                // it stays symmetric.
                const double rN = Column(testRow, pair + QLatin1String("Normals"));
                const double rA = Column(testRow, pair + QLatin1String("Affected"));
                p.Gauss.CovNormals[i][j] = p.Gauss.CovNormals[j][i] = rN * sN[i] * sN[j];
                p.Gauss.CovAffected[i][j] = p.Gauss.CovAffected[j][i] = rA * sA[i] * sA[j];
            }
    }
    params = p;
}

TMoMRange Range(double min, double max) { return TMoMRange{min, max}; }

} // namespace

TTestAnalyte TestAnalyteFromName(const QString& name) {
    // The comparisons below are exact, so their literals must be upper case: " uE3 " becomes "UE3"
    // and matches.
    const QString n = name.trimmed().toUpper();
    if (n == QLatin1String("AFP"))
        return TTestAnalyte::AFP;
    if (n == QLatin1String("HCG"))
        return TTestAnalyte::HCG;
    if (n == QLatin1String("UE3"))
        return TTestAnalyte::uE3;
    if (n == QLatin1String("FB"))
        return TTestAnalyte::FB;
    if (n == QLatin1String("PAPP"))
        return TTestAnalyte::PAPP;
    if (n == QLatin1String("INH"))
        return TTestAnalyte::Inh;
    if (n == QLatin1String("NT") || n == QLatin1String("NT_F2"))
        return TTestAnalyte::NT;
    return TTestAnalyte::None;
}

// Null and unreadable are kept apart: null gives nullopt, while an empty text or "1.5" fails toInt
// and raises the error with the test's Index in it.
std::optional<int> TestMethode(Dataset& testRow) {
    const platform::db::Field& f = testRow.field(QStringLiteral("Methode"));
    if (f.isNull())
        return std::nullopt;
    bool ok = false;
    const int m = f.asString().trimmed().toInt(&ok);
    if (!ok)
        throw platform::db::DbError(QStringLiteral("read Methode of risk test %1")
                                        .arg(testRow.field(QStringLiteral("Index")).asString()),
                                    platform::db::ErrConversion,
                                    QStringLiteral("\"%1\" is not a number").arg(f.asString()));
    return m;
}

bool LoadLRParams1(quint8 mode, int ga, Dataset& testRow, Dataset& calcs, TLRParams1& params) {
    TLRParams1 p;
    p.Usable = true;
    p.MeanNormals = static_cast<float>(Column(testRow, QStringLiteral("Mean1Normals")));
    if (ga != 0) {
        const qint32 id = mode == 0 ? 56 : mode == 1 ? 57 : 58;
        // A successful locate places calcs on the wanted row, and the three K reads below depend
        // on that position.
        if (calcs.locate(QStringLiteral("Calc_ID"), id)) {
            const double g = ga;
            // The sum is formed in double and narrowed once. With K1 = -0.0001, K2 = 0.02, K3 =
            // 0.5 and ga = 80 it is -0.64 + 1.6 + 0.5 = 1.46. Mean1Affected is not read in this
            // case.
            p.MeanAffected = static_cast<float>(Column(calcs, QStringLiteral("K1")) * g * g +
                                                Column(calcs, QStringLiteral("K2")) * g +
                                                Column(calcs, QStringLiteral("K3")));
        } else {
            // MeanAffected stays 0 here, and the set still replaces the caller's one, so the
            // result or Usable has to be checked before calculating with it.
            p.Usable = false;
        }
    } else {
        p.MeanAffected = static_cast<float>(Column(testRow, QStringLiteral("Mean1Affected")));
    }
    p.SDNormals = static_cast<float>(Column(testRow, QStringLiteral("StdDev1Normals")));
    p.SDAffected = static_cast<float>(Column(testRow, QStringLiteral("StdDev1Affected")));
    p.Log = testRow.field(QStringLiteral("Log1")).asBoolean();
    p.Analyte = TestAnalyteFromName(testRow.field(QStringLiteral("Analyte1")).asString());
    params = p;
    return p.Usable;
}

void LoadLRParams2(Dataset& testRow, TLRParams2& params) { LoadLRParamsK<2>(testRow, params); }
void LoadLRParams3(Dataset& testRow, TLRParams3& params) { LoadLRParamsK<3>(testRow, params); }
void LoadLRParams4(Dataset& testRow, TLRParams4& params) { LoadLRParamsK<4>(testRow, params); }

std::optional<TMoMRange> MoMLimitOf(TTestAnalyte analyte, quint8 mode, int analyteCount, TMarkerSet markers,
                                    const TConfig& s) {
    // The fixed ranges come before the configured ones: NTD ignores the analyte, and the test for
    // a lone NT below applies whatever the remaining mode is.
    if (mode == riskmode::NTD)
        return Range(0.1, 10.0);
    if (analyte == TTestAnalyte::NT && analyteCount == 1)
        return Range(0.1, 2.0);
    const bool firstTrimester = markers.contains(TMarker::FB1st);
    if (mode == riskmode::T21) {
        switch (analyte) {
        case TTestAnalyte::AFP: return Range(s.MoMTruncAFPMin, s.MoMTruncAFPMax);
        case TTestAnalyte::HCG: return Range(s.MoMTruncHCGMin, s.MoMTruncHCGMax);
        case TTestAnalyte::uE3: return Range(s.MoMTruncUE3Min, s.MoMTruncUE3Max);
        case TTestAnalyte::FB:
            return firstTrimester ? Range(s.MoMTruncFB1stMin, s.MoMTruncFB1stMax)
                                  : Range(s.MoMTruncFB2ndMin, s.MoMTruncFB2ndMax);
        case TTestAnalyte::PAPP: return Range(s.MoMTruncPAPPMin, s.MoMTruncPAPPMax);
        case TTestAnalyte::Inh: return Range(s.MoMTruncInhMin, s.MoMTruncInhMax);
        case TTestAnalyte::NT: return Range(s.MoMTruncNTMin, s.MoMTruncNTMax);
        case TTestAnalyte::None: return std::nullopt;
        }
    }
    if (mode == riskmode::T18) {
        switch (analyte) {
        case TTestAnalyte::AFP: return Range(s.MoMTruncAFPMinT18, s.MoMTruncAFPMaxT18);
        case TTestAnalyte::HCG: return Range(s.MoMTruncHCGMinT18, s.MoMTruncHCGMaxT18);
        case TTestAnalyte::uE3: return Range(s.MoMTruncUE3MinT18, s.MoMTruncUE3MaxT18);
        case TTestAnalyte::FB:
            return firstTrimester ? Range(s.MoMTruncFBMinT181st, s.MoMTruncFBMaxT181st)
                                  : Range(s.MoMTruncFBMinT182nd, s.MoMTruncFBMaxT182nd);
        case TTestAnalyte::PAPP: return Range(s.MoMTruncPAPPMinT18, s.MoMTruncPAPPMaxT18);
        case TTestAnalyte::NT: return Range(s.MoMTruncNTMinT18, s.MoMTruncNTMaxT18);
        case TTestAnalyte::Inh:
        case TTestAnalyte::None: return std::nullopt;
        }
    }
    return std::nullopt;
}

// On the log10 scale the log of the ratio of two normal densities is a quadratic, and the exponent
// is where its slope is zero. With means 0.3 (affected) and 0 (normal) and deviations 0.2 and 0.1,
// it is (0 - 0.003) / (0.04 - 0.01) = -0.1, so the result is about 0.794.
std::optional<double> TurningPoint(double meanAffected, double meanNormals, double sdAffected, double sdNormals) {
    const double vA = sdAffected * sdAffected;
    const double vN = sdNormals * sdNormals;
    // Equal variances would make the divisor below zero; the ratio is then monotonic and has no
    // turning point.
    if (vA == vN)
        return std::nullopt;
    const double c = PowerOf(10, (meanNormals * vA - meanAffected * vN) / (vA - vN));
    // Nearly equal variances can make the exponent so large that the power overflows.
    if (!std::isfinite(c))
        return std::nullopt;
    return c;
}

double TruncateMoM(double mom, double meanAffected, double meanNormals, double sdAffected, double sdNormals,
                   bool log, const std::optional<TMoMRange>& range) {
    double x = mom;
    if (range) {
        double min = range->Min;
        double max = range->Max;
        if (const std::optional<double> c = TurningPoint(meanAffected, meanNormals, sdAffected, sdNormals)) {
            // Both conditions only ever narrow the range; a turning point of exactly 1 or outside
            // the limits changes nothing. With limits 0.5 to 3 and a turning point of 0.794, a MoM
            // of 0.6 is raised to 0.794, and its log10 is about -0.1.
            if (*c < 1 && *c > min)
                min = *c;
            if (*c > 1 && *c < max)
                max = *c;
        }
        if (x < min)
            x = min;
        if (x > max)
            x = max;
    }
    // The logarithm comes last because the limits and the turning point are MoMs, not logs.
    return log ? Log10Of(x) : x;
}

double TruncateLR(double lr, quint8 mode, const TConfig& s) {
    // The T21 limits are the starting values, so a mode other than T18 and NTD is clamped to them
    // as well.
    double min = s.LRTruncT21Min, max = s.LRTruncT21Max;
    if (mode == riskmode::T18) {
        min = s.LRTruncT18Min;
        max = s.LRTruncT18Max;
    } else if (mode == riskmode::NTD) {
        min = s.LRTruncNTDMin;
        max = s.LRTruncNTDMax;
    }
    if (lr < min)
        lr = min;
    if (lr > max)
        lr = max;
    return lr;
}

double Log10Of(double x) { return std::log(x) / std::log(10.0); }

// The guard keeps std::log away from zero and negative bases.
double PowerOf(double base, double exponent) { return base > 0 ? std::exp(std::log(base) * exponent) : 0.0; }

} // namespace ossira5
