/*
 * Turns the current marker, scan and pregnancy rows into the columns of one risk row. Each risk
 * routine chooses a test id, moves the shared `tests` cursor to it, evaluates that row and writes
 * the result, with 0 stored as null. The global AvailableMarkers links the routines:
 * UpdateBiochemRisk rebuilds it, UpdateBiochemRiskT18 and UpdateCombinedRisk build on what they
 * find, and UpdateNTDRisk checks it for AFP. The one-analyte parameter sets are global too and are
 * overwritten by later loads, so a ratio must be taken before the next test is evaluated.
 */
#include "riskupdates.h"

#include "calcglobals.h"
#include "lrparams.h"
#include "markerset.h"
#include "ntmom.h"
#include "riskrounding.h"
#include "risks.h"
#include "rowvalues.h"
#include "testrowrisk.h"

namespace ossira5 {

using platform::db::Dataset;

namespace {

platform::db::Field& Col(Dataset& row, const char* name) { return row.field(QLatin1String(name)); }

// Positions `tests` on the test `id`; false for id 0 or a missing row.
bool LocateTest(Dataset& tests, qint32 id) { return id != 0 && tests.locate(QStringLiteral("Index"), id); }

// NT out of AvailableMarkers for the life of the guard, back in afterwards
// when it was there.
class TWithoutNT {
public:
    // m_had is initialised before the body runs, so it records whether NT was present before the
    // exclusion.
    TWithoutNT() : m_had(AvailableMarkers.contains(TMarker::NT)) { AvailableMarkers.exclude(TMarker::NT); }
    ~TWithoutNT() {
        if (m_had)
            AvailableMarkers.include(TMarker::NT);
    }
    // A copy would run the destructor a second time and could put NT back while the first guard
    // still needs it out.
    TWithoutNT(const TWithoutNT&) = delete;
    TWithoutNT& operator=(const TWithoutNT&) = delete;

private:
    bool m_had;
};

// The nasal-bone factor of the finding `nasal1` (null: none): the model's
// ratio for 1, the fixed ratio for 0; 0 for no factor.
double NasalFactor(const std::optional<qint32>& nasal1, Dataset& patientRow, Dataset& scanRow) {
    // A null finding compares unequal to both 1 and 0, so it falls through to the 0 at the end.
    if (nasal1 == 1)
        return NasalBoneLR(patientRow, scanRow);
    if (nasal1 == 0) {
        const TParamRec& fixed = Params[analyte::NasalBoneFixedRatio][kind::NasalBone];
        return fixed.Missing ? 0.0 : fixed.K1;
    }
    return 0.0;
}

// Risk and method text are cleared together, so no text stays behind without its risk.
void ClearCombined(Dataset& riskRow, const char* risk, const char* text) {
    WriteRiskIfChanged(Col(riskRow, risk), 0);
    WriteTextIfChanged(Col(riskRow, text), QString());
}

// The K1 of the OsCalcs row `id`; nullopt when the row or its K1 is missing.
std::optional<double> CalcK1(Dataset& calcs, qint32 id) {
    // This moves the `calcs` cursor to the row of `id`.
    if (!calcs.locate(QStringLiteral("Calc_ID"), id))
        return std::nullopt;
    return OptionalFloat(Col(calcs, "K1"));
}

} // namespace

void UpdateBiochemRisk(Dataset& pregRow, Dataset& markerRow, Dataset& scanRow, Dataset& tests, Dataset& calcs,
                       Dataset& riskRow) {
    // The rebuild has to come before the guard: the guard must see NT as the new set has it, and a
    // later rebuild could bring NT back while the serum test is chosen.
    DetermineAvailableMarkers(1, markerRow, scanRow, pregRow);
    const TWithoutNT withoutNT;
    qint32 n = 0;
    QString text;
    if (LocateTest(tests, SelectT21Test()) && TestMethode(tests)) {
        const TTestRowSources sources{markerRow, &scanRow, calcs};
        n = TestRowRisk(riskmode::T21, Col(riskRow, "AgeRisk").asFloat(), tests, sources);
        // The text is read from the test row still under the cursor, so no other locate may come
        // between the two calls.
        text = RiskMethodText(n, tests);
    }
    WriteRiskIfChanged(Col(riskRow, "BioChemRisk"), n);
    WriteTextIfChanged(Col(riskRow, "BiochemRiskMethod"), text);
}

void UpdateBiochemRiskT18(Dataset& /*pregRow*/, Dataset& markerRow, Dataset& tests, Dataset& calcs,
                          Dataset& riskRow) {
    const TWithoutNT withoutNT;
    qint32 n = 0;
    if (LocateTest(tests, SelectT18Test()) && TestMethode(tests)) {
        // Without a scan row, an analyte whose column is not in the marker row gives no risk.
        const TTestRowSources sources{markerRow, nullptr, calcs};
        n = TestRowRisk(riskmode::T18, Col(riskRow, "AgeRiskT18").asFloat(), tests, sources);
    }
    WriteRiskIfChanged(Col(riskRow, "BioChemRiskT18"), n);
}

void UpdateCombinedRisk(Dataset& /*pregRow*/, Dataset& patientRow, Dataset& markerRow, Dataset& tests,
                        Dataset& calcs, Dataset& scanRow, Dataset& riskRow) {
    const double nt = Col(scanRow, "NTCorrMoM").asFloat();
    // A null MoM reads as 0 as well. Leaving here keeps AvailableMarkers as it was, since NT is
    // added only below.
    if (nt == 0) {
        ClearCombined(riskRow, "CombinedRisk", "CombinedRiskMethod");
        return;
    }
    // NT must be in the set before the combined test is selected. It is not taken out again here
    // unless the branch for methode 2 does so.
    AvailableMarkers.include(TMarker::NT);
    const std::optional<int> methode =
        LocateTest(tests, SelectT21CombinedTest()) ? TestMethode(tests) : std::optional<int>();
    if (!methode) {
        ClearCombined(riskRow, "CombinedRisk", "CombinedRiskMethod");
        return;
    }
    const double prior = Col(riskRow, "AgeRisk").asFloat();
    const TTestRowSources sources{markerRow, &scanRow, calcs};
    qint32 n = 0;
    // Methode 2 works in sequence: the NT ratio comes from test row 50, then the serum test's risk
    // is multiplied through it. Methode 1 evaluates the selected row in one go, and any other
    // value leaves n at 0.
    if (*methode == 2) {
        if (LocateTest(tests, 50)) {
            // The load reads the row under the cursor, so it must precede the next LocateTest. The
            // ratio is taken at once because a one-analyte serum test reloads T21LRSet1 inside
            // TestRowRisk.
            LoadLRParams1(0, 0, tests, calcs, T21LRSet1);
            const double lrNT = NTLikelihoodRatio(nt);
            AvailableMarkers.exclude(TMarker::NT);
            // A serum risk of 1001 and an NT ratio of 2 give round(1000 / 2) + 1 = 501. A serum
            // risk or ratio of 0 gives 0, which is stored as null.
            if (LocateTest(tests, SelectT21Test()) && TestMethode(tests))
                n = PosteriorRisk(TestRowRisk(riskmode::T21, prior, tests, sources), lrNT);
        }
    } else if (*methode == 1) {
        n = TestRowRisk(riskmode::T21, prior, tests, sources, TFirstAnalyte::AlwaysNT);
    }

    const std::optional<qint32> nasal1 = OptionalInteger(Col(scanRow, "Nasal1"));
    bool nasalApplied = false;
    if (n != 0) {
        const double lrNB = NasalFactor(nasal1, patientRow, scanRow);
        if (lrNB != 0) {
            // Dividing N by the ratio multiplies the risk: 300 with a ratio of 0.5 becomes 600.
            // The lower bound of 1 matters for small N, since 1 / 20 rounds to 0 and would be
            // stored as no risk.
            n = std::max<qint32>(1, RiskColumnValue(ToNearest(n / lrNB)));
            nasalApplied = true;
        }
    }
    WriteRiskIfChanged(Col(riskRow, "CombinedRisk"), n);
    // In the sequential case the cursor is now on the serum test, whose analytes do not have to
    // include NT; hence the check before NT is appended. NB is named only for finding 1, although
    // finding 0 can change the risk too.
    QString text = RiskMethodText(n, tests);
    if (!text.isEmpty()) {
        if (!text.contains(QLatin1String("NT")))
            text += QLatin1String(" - NT");
        if (nasal1 == 1 && nasalApplied && !text.contains(QLatin1String("NB")))
            text += QLatin1String(" - NB");
    }
    WriteTextIfChanged(Col(riskRow, "CombinedRiskMethod"), text);
}

void UpdateCombinedRiskT18(Dataset& pregRow, Dataset& markerRow, Dataset& tests, Dataset& calcs, Dataset& scanRow,
                           Dataset& riskRow) {
    // The set is rebuilt because UpdateCombinedRisk may have added or removed NT.
    DetermineAvailableMarkers(1, markerRow, scanRow, pregRow);
    AvailableMarkers.include(TMarker::NT);
    const std::optional<int> methode =
        LocateTest(tests, SelectT18CombinedTest()) ? TestMethode(tests) : std::optional<int>();
    if (!methode || (*methode != 1 && *methode != 2)) {
        ClearCombined(riskRow, "CombinedRiskT18", "CombinedRiskMethodT18");
        return;
    }
    const double prior = Col(riskRow, "AgeRiskT18").asFloat();
    const TTestRowSources sources{markerRow, &scanRow, calcs};
    qint32 n = 0;
    if (*methode == 2) {
        if (!LocateTest(tests, 51)) {
            ClearCombined(riskRow, "CombinedRiskT18", "CombinedRiskMethodT18");
            return;
        }
        // As for trisomy 21, load and ratio come before the cursor moves on and before TestRowRisk
        // can reload T18LRSet1. An NT MoM of 0 gives a ratio of 0, and PosteriorRisk turns that
        // into no risk.
        LoadLRParams1(0, 0, tests, calcs, T18LRSet1);
        const double lrNT = NTLikelihoodRatioT18(Col(scanRow, "NTCorrMoM").asFloat());
        AvailableMarkers.exclude(TMarker::NT);
        if (!LocateTest(tests, SelectT18Test()) || !TestMethode(tests)) {
            ClearCombined(riskRow, "CombinedRiskT18", "CombinedRiskMethodT18");
            return;
        }
        n = PosteriorRisk(TestRowRisk(riskmode::T18, prior, tests, sources), lrNT);
    } else if (Col(tests, "NumberOfAnalytes").asInteger() >= 2) {
        // A combined row with fewer than two analytes leaves n at 0, so both columns become null.
        n = TestRowRisk(riskmode::T18, prior, tests, sources);
    }
    WriteRiskIfChanged(Col(riskRow, "CombinedRiskT18"), n);
    QString text = RiskMethodText(n, tests);
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('T')))
        text += QLatin1String(" - NT");
    WriteTextIfChanged(Col(riskRow, "CombinedRiskMethodT18"), text);
}

void UpdateCorrespondingRiskAge(Dataset& riskRow) {
    const qint32 combined = Col(riskRow, "CombinedRisk").asInteger();
    // The combined risk takes precedence; the serum risk is used only when the combined one is 0.
    const qint32 risk = combined != 0 ? combined : Col(riskRow, "BioChemRisk").asInteger();
    const double age = risk != 0 ? AgeForRisk(risk) : 0.0;
    WriteIfChanged(Col(riskRow, "CorrespondingRiskAge"), age != 0 ? std::optional<double>(age) : std::nullopt);
}

void UpdateNTDRisk(Dataset& markerRow, Dataset& pregRow, Dataset& tests, Dataset& calcs, Dataset& riskRow) {
    platform::db::Field& target = Col(riskRow, "NTDRisk");
    if (!AvailableMarkers.contains(TMarker::AFP)) {
        WriteRiskIfChanged(target, 0);
        return;
    }
    const double afp = Col(markerRow, "AFPCorrMoM").asFloat();
    const qint32 method = Col(pregRow, "GAMethod_ID").asInteger();
    const bool scanDated = method == 1 || method == 4 || method == 5;
    const double weight = Col(pregRow, "Weight").asFloat(); // null reads as 0
    // A weight of 0 counts as unknown, just like null.
    const bool weightKnown = weight != 0;
    const int ga = Col(pregRow, "GASample").asInteger();

    // A component whose test row exists but whose model or prior cannot be
    // formed leaves the whole risk unknown.
    auto component = [&](bool second, quint8 loadMode, qint32 priorRow) -> std::optional<double> {
        // The two components differ when their test row is absent. The first then counts as 0.0,
        // which CombineNTDRisks takes as no contribution, while the second leaves the whole risk
        // null.
        if (!LocateTest(tests, SelectNTDTest(second, weightKnown, scanDated)))
            return second ? std::nullopt : std::optional<double>(0.0);
        if (!LoadLRParams1(loadMode, ga, tests, calcs, NTDLRSet1))
            return std::nullopt;
        const std::optional<double> prior = CalcK1(calcs, priorRow);
        if (!prior)
            return std::nullopt;
        // NTDLRSet1 is shared by both components, so the first must be evaluated before the second
        // loads its own parameters.
        return RiskFromMoMs1(riskmode::NTD, *prior, afp);
    };
    const std::optional<double> r1 = component(false, 0, 35);
    const std::optional<double> r2 = r1 ? component(true, scanDated ? 1 : 2, 36) : std::nullopt;
    // Risks of 1000 and 500 combine to 1 / (0.001 + 0.002), rounded to 333. With r1 at 0.0 the
    // result is r2 alone.
    WriteRiskIfChanged(target, r1 && r2 ? CombineNTDRisks(*r1, *r2) : 0);
}

} // namespace ossira5
