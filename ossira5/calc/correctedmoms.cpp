/*
 * Multiplies the MoM of a serum marker by one factor per known influence and writes the product as
 * its corrected MoM. CalcCorrectedMoMs reads the current pregnancy and patient rows, lets
 * CorrectionFlagsOf reduce them to booleans, finds the weight regression for each marker and hands
 * it all to CorrectedMoM. That function touches no dataset, so it also serves callers that hold
 * plain values. A factor that cannot be formed becomes 1 and leaves the product as it was.
 */
#include "correctedmoms.h"

#include "core/markercolumns.h"
#include "regression.h"
#include "rowvalues.h"

#include <QStringList>
#include <QVariantList>
#include <cmath>

namespace ossira5 {

using platform::db::Dataset;

namespace {

// 1 / k, or 1 when that is not a finite number (k = 0 among others).
double inverseOrOne(double k) {
    if (k == 0)
        return 1.0;
    const double f = 1.0 / k;
    // A tiny divisor can overflow: 1 / 1e-310 is infinite, so the factor falls back to 1.
    return std::isfinite(f) ? f : 1.0;
}

// x / k, or x when that is not a finite number (k = 0 among others).
double dividedOrKept(double x, double k) {
    if (k == 0)
        return x;
    const double q = x / k;
    return std::isfinite(q) ? q : x;
}

// The weight factor: 1 / the expected MoM at the weight, when the weight lies
// in the limits of the correction and the regression has a value there.
double weightFactor(const QString& code, double A, double B, double weight, const TConfig& settings) {
    // A weight outside the warning limits is moved to the nearer limit: with limits of 40 and 120,
    // 35 is evaluated at 40 and 130 at 120. The 0 is spared because it stands for an unknown
    // weight and must still reach the test for 0 below.
    if (weight != 0 && weight < settings.MinWeightWarning)
        weight = settings.MinWeightWarning;
    if (weight > settings.MaxWeightWarning)
        weight = settings.MaxWeightWarning;
    if (weight == 0 || weight < settings.MinWeight || weight > settings.MaxWeight)
        return 1.0;
    // An expected MoM of 1.25 at this weight gives the factor 0.8.
    const std::optional<double> expected = EvalRegression(code, A, B, 0, 0, 0, weight);
    return expected ? inverseOrOne(*expected) : 1.0;
}

} // namespace

TCorrectionFlags CorrectionFlagsOf(const TCorrectionFacts& f, qint32 defaultRace) {
    TCorrectionFlags flags;
    flags.PrevT21 = f.PrevT21 == 1;
    flags.PrevT18 = f.PrevT18 == 1;
    flags.Smoking = f.Smoking == 1 || f.Cigarettes > 0;
    flags.IVF = f.IVF == 1;
    flags.Twins = f.Fetuses == 2;
    flags.Diabetes = f.Diabetes == 1;
    // Group 5 takes the configured default, so with default 2 it sets the same flag as group 2. At
    // most one of Race2 and Race3 can be set.
    flags.Race2 = f.Race_ID == 2 || (f.Race_ID == 5 && defaultRace == 2);
    flags.Race3 = f.Race_ID == 3 || (f.Race_ID == 5 && defaultRace == 3);
    return flags;
}

double ApplyDefaultRaceFactor(double ethnic, qint32 defaultRace, double group2, double group3) {
    if (defaultRace == 2)
        return ethnic * group2;
    if (defaultRace == 3)
        return ethnic * group3;
    return ethnic;
}

double CorrectedMoM(quint8 analyteIndex, const QString& code, double mom, double weight, double A, double B,
                    const TCorrectionFlags& flags, const TParams& params, const TConfig& settings) {
    const auto& cells = params.at(analyteIndex);
    auto K = [&](int kindIndex) { return cells[static_cast<size_t>(kindIndex)].K1; };
    // K1 is the expected MoM under the influence, so it divides: a K1 of 0.8 gives the factor
    // 1.25.
    auto factorIf = [&](bool applies, int kindIndex) { return applies ? inverseOrOne(K(kindIndex)) : 1.0; };

    const double weightF = weightFactor(code, A, B, weight, settings);
    const double smokingF = factorIf(flags.Smoking, kind::Smoking);
    const double twinsF = factorIf(flags.Twins, kind::Twins);
    const double diabetesF = factorIf(flags.Diabetes, kind::Diabetes);
    const double ivfF = factorIf(flags.IVF, kind::IVF);
    const double prevT21F = factorIf(flags.PrevT21, kind::PrevT21Factor);
    const double prevT18F = factorIf(flags.PrevT18, kind::PrevT18Factor);

    // The weight correction decides which pair of ethnic factors applies.
    const bool weighted = weightF != 1.0;
    // The test is for exactly 1.0, the value weightFactor returns when no weight correction
    // applies. The default group's factor and the patient's own must come from the same pair, or
    // they would not cancel below.
    const double group2 = K(weighted ? kind::Ethnic2Weighted : kind::Ethnic2Unweighted);
    const double group3 = K(weighted ? kind::Ethnic3Weighted : kind::Ethnic3Unweighted);
    // Multiplies by the factor of the default group, then divides by that of the patient's group.
    // With group2 = 1.2, group3 = 1.5 and default 2, a patient of group 3 gets 1.2 / 1.5 = 0.8,
    // and one of group 2 gets 1.2 / 1.2 = 1.
    double ethnicF = ApplyDefaultRaceFactor(1.0, settings.DefaultRace, group2, group3);
    if (flags.Race2)
        ethnicF = dividedOrKept(ethnicF, group2);
    if (flags.Race3)
        ethnicF = dividedOrKept(ethnicF, group3);

    return mom * smokingF * twinsF * ethnicF * weightF * diabetesF * ivfF * prevT21F * prevT18F;
}

void CalcCorrectedMoMs(Dataset& pregRow, Dataset& patientRow, Dataset& weightRegr, Dataset& markerRow) {
    auto preg = [&](const char* column) { return pregRow.field(QLatin1String(column)).asInteger(); };
    TCorrectionFacts facts;
    facts.PrevT21 = preg("PrevT21");
    facts.PrevT18 = preg("PrevT18");
    facts.Smoking = preg("Smoking");
    facts.Cigarettes = preg("Cigarettes");
    facts.IVF = preg("IVF");
    facts.Diabetes = preg("Diabetes");
    facts.Fetuses = preg("Fetuses");
    facts.Race_ID = patientRow.field(QStringLiteral("Race_ID")).asInteger();
    const TCorrectionFlags flags = CorrectionFlagsOf(facts, Settings.DefaultRace);
    const double weight = pregRow.field(QStringLiteral("Weight")).asFloat();
    const qint32 fbTrimester = markerRow.field(QStringLiteral("FBTrimester")).asInteger();

    // Analyte index and weight-regression analyte text, per marker row family.
    struct Target {
        int analyteIndex; // -1: free beta-hCG of an unknown trimester
        const char* regrAnalyte;
    };
    const Target fb = fbTrimester == 1   ? Target{analyte::FB1st, "FB1"}
                      : fbTrimester == 2 ? Target{analyte::FB2nd, "FB2"}
                                         : Target{-1, nullptr};
    // Paired with MarkerRowColumns by position, so both must keep the same order, and each entry
    // there needs one here because the loop runs to the size of MarkerRowColumns.
    const Target targets[] = {{analyte::AFP, "AFP"},   {analyte::HCG, "HCG"}, fb,
                              {analyte::PAPP, "PAPP"}, {analyte::uE3, "UE3"}, {analyte::Inh, "Inh"}};
    const QStringList key{QStringLiteral("WeightRegrList"), QStringLiteral("Analyte")};

    for (size_t i = 0; i < MarkerRowColumns.size(); ++i) {
        const TMarkerRowColumns& c = MarkerRowColumns[i];
        const Target& t = targets[i];
        platform::db::Field& corr = markerRow.field(QLatin1String(c.corrMoM));
        const double mom = markerRow.field(QLatin1String(c.mom)).asFloat();
        if (mom == 0 || t.analyteIndex < 0) {
            // Writing the empty value keeps a corrected MoM from an earlier calculation from
            // outliving the MoM it came from.
            WriteIfChanged(corr, std::optional<double>());
            continue;
        }
        // Declared inside the loop so that a marker without a regression does not inherit the
        // previous marker's. The code then stays empty, which means no weight correction.
        QString code;
        double A = 0, B = 0;
        const platform::db::Field& list = markerRow.field(QLatin1String(c.weightList));
        // The null test comes first because a null would read as list 0. A successful locate moves
        // the cursor of weightRegr, and the three reads below depend on that position.
        if (!list.isNull() &&
            weightRegr.locate(key, QVariantList{list.asInteger(), QString::fromLatin1(t.regrAnalyte)},
                              platform::db::LocateOptions{.caseInsensitive = true})) {
            code = weightRegr.field(QStringLiteral("Function")).asString();
            A = weightRegr.field(QStringLiteral("A")).asFloat();
            B = weightRegr.field(QStringLiteral("B")).asFloat();
        }
        WriteIfChanged(corr, std::optional<double>(CorrectedMoM(static_cast<quint8>(t.analyteIndex), code, mom,
                                                                 weight, A, B, flags)));
    }
}

} // namespace ossira5
