/*
 * Finds the report design that suits a risk calculation. MarkersOfMethod turns the method text
 * into a set of analytes, DesignKindOf looks that set up in a table, and the resulting kind string
 * is the key for the doctor's design column or the default design name. Nothing is kept between
 * calls; the default names are read from Settings each time.
 */
#include "designkind.h"

#include "core/settings.h"

#include <optional>

namespace ossira5 {
namespace {

// One row of the kind table: each analyte present (true), absent (false) or
// not tested (empty).
struct KindRow {
    std::optional<bool> afp, hcg, ue3, fb1, fb2, papp, inh, nt;
    // Points to one of the shared kind constants, which must outlive the static table.
    const QString* kind;
};

// An empty wish matches whether the analyte is present or not; otherwise presence must equal it
// exactly.
bool holds(TMarkerSet m, TMarker marker, const std::optional<bool>& wanted) {
    return !wanted || m.contains(marker) == *wanted;
}

constexpr std::optional<bool> Y = true, N = false, _ = std::nullopt;

} // namespace

// Tokens are found as case-sensitive substrings. "FB - PAPP - NT" with trimester 1 gives FB1st,
// PAPP and NT, which DesignKindOf maps to DesignDoubleNT.
TMarkerSet MarkersOfMethod(const QString& methodText, int fbTrimester) {
    TMarkerSet m;
    const auto has = [&](const char* token) { return methodText.contains(QLatin1String(token), Qt::CaseSensitive); };
    if (has("PAPP"))
        m.include(TMarker::PAPP);
    if (has("AFP"))
        m.include(TMarker::AFP);
    if (has("Inh"))
        m.include(TMarker::Inh);
    if (has("HCG"))
        m.include(TMarker::HCG);
    if (has("FB")) {
        if (fbTrimester == 1)
            m.include(TMarker::FB1st);
        else if (fbTrimester == 2)
            m.include(TMarker::FB2nd);
    }
    if (has("NT"))
        m.include(TMarker::NT);
    if (has("uE3") || has("UE3"))
        m.include(TMarker::uE3);
    return m;
}

QString DesignKindOf(TMarkerSet m) {
    // The first matching row wins, so the order counts. AFP, HCG, FB1st and PAPP fit both a triple
    // row and the double row, and give DesignTriple because it stands higher.
    static const KindRow rows[] = {
        //  AFP HCG uE3 FB1 FB2 PAPP Inh NT
        {Y, Y, Y, _, _, _, Y, N, &kDesignQuadruple},
        {Y, Y, Y, _, _, _, Y, Y, &kDesignQuadrupleNT},
        {Y, Y, N, _, N, _, N, N, &kDesignTriple},
        {Y, N, N, _, Y, _, N, N, &kDesignTriple},
        {Y, Y, Y, _, N, _, N, N, &kDesignTriple},
        {Y, N, Y, _, Y, _, N, N, &kDesignTriple},
        {Y, Y, Y, _, N, _, N, Y, &kDesignTripleNT},
        {Y, Y, N, _, N, _, N, Y, &kDesignTripleNT},
        {Y, N, N, _, Y, _, N, Y, &kDesignTripleNT},
        {Y, N, Y, _, Y, _, N, Y, &kDesignTripleNT},
        {_, _, _, Y, _, Y, N, N, &kDesignDouble},
        {_, _, _, Y, _, Y, N, Y, &kDesignDoubleNT},
        {Y, N, N, _, N, _, N, _, &kDesignNTD},
    };
    for (const KindRow& r : rows)
        if (holds(m, TMarker::AFP, r.afp) && holds(m, TMarker::HCG, r.hcg) && holds(m, TMarker::uE3, r.ue3) &&
            holds(m, TMarker::FB1st, r.fb1) && holds(m, TMarker::FB2nd, r.fb2) && holds(m, TMarker::PAPP, r.papp) &&
            holds(m, TMarker::Inh, r.inh) && holds(m, TMarker::NT, r.nt))
            return *r.kind;
    // Reached for sets that no row describes, such as HCG alone.
    return kDesignNotFound;
}

QString DoctorDesignColumnOf(const QString& kind) {
    static const std::pair<const QString*, const char*> columns[] = {
        {&kDesignTriple, "TripleDesign_idx"},       {&kDesignTripleNT, "TripleNTDesign_idx"},
        {&kDesignDouble, "DoubleDesign_idx"},       {&kDesignDoubleNT, "DoubleNTDesign_idx"},
        {&kDesignQuadruple, "QuadrupleDesign_idx"}, {&kDesignQuadrupleNT, "QuadrupleNTDesign_idx"}};
    // Compares the strings, not the pointers, so a kind copied or built elsewhere is found too.
    for (const auto& [k, column] : columns)
        if (*k == kind)
            return QLatin1String(column);
    return {};
}

QString DefaultDesignNameOf(const QString& kind) {
    const TConfigReport& r = Settings.Report;
    if (kind == kDesignTriple) return r.DesignTriple;
    if (kind == kDesignTripleNT) return r.DesignTripleNT;
    if (kind == kDesignDouble) return r.DesignDouble;
    if (kind == kDesignDoubleNT) return r.DesignDoubleNT;
    if (kind == kDesignQuadruple) return r.DesignQuadruple;
    if (kind == kDesignQuadrupleNT) return r.DesignQuadrupleNT;
    return {};
}

} // namespace ossira5
