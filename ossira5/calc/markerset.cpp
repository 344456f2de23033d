/*
 * The code reduces a record's corrected MoMs to a set of usable markers and maps such a set to the
 * id of a risk test. DetermineAvailableMarkers stores the set in the global AvailableMarkers,
 * which the selectors for T21 and T18 take by default, so it has to run before they are called
 * without an argument. Those selectors share FirstMatch and differ only in their rule tables; the
 * NTD choice depends on three flags instead.
 */
#include "markerset.h"

#include "core/settings.h"

namespace ossira5 {

namespace {

struct TSelectionRule {
    quint16 set;
    bool equal; // the set must be equal, not a superset
    qint32 test;
};

// The first fitting rule wins, so a larger set must stand before its own subsets or it would never
// be reached.
qint32 FirstMatch(TMarkerSet markers, std::initializer_list<TSelectionRule> rules) {
    for (const TSelectionRule& r : rules) {
        const TMarkerSet s = TMarkerSet::fromValue(r.set);
        if (r.equal ? markers == s : markers.isSupersetOf(s))
            return r.test;
    }
    return 0;
}

} // namespace

TMarkerSet AvailableMarkersOf(int gaSample, const TMarkerMoMs& m, qint32 gaMinFB2nd) {
    TMarkerSet s;
    auto addIf = [&](double mom, TMarker marker) {
        if (mom != 0)
            s.include(marker);
    };
    if (gaSample < gaMinFB2nd) {
        addIf(m.FB, TMarker::FB1st);
        addIf(m.PAPP, TMarker::PAPP);
    } else {
        addIf(m.AFP, TMarker::AFP);
        addIf(m.Inh, TMarker::Inh);
        addIf(m.FB, TMarker::FB2nd);
        addIf(m.uE3, TMarker::uE3);
        // This must follow the FB line above, because it takes FB2nd out again when both values
        // are present.
        if (m.HCG != 0) {
            s.include(TMarker::HCG);
            s.exclude(TMarker::FB2nd);
        }
    }
    addIf(m.NT, TMarker::NT);
    return s;
}

void DetermineAvailableMarkers(quint8 mode, platform::db::Dataset& markerRow, platform::db::Dataset& scanRow,
                               platform::db::Dataset& pregRow) {
    auto mark = [&](const char* column) { return markerRow.field(QLatin1String(column)).asFloat(); };
    TMarkerMoMs m;
    m.AFP = mark("AFPCorrMoM");
    m.HCG = mark("HCGCorrMoM");
    m.uE3 = mark("UE3CorrMoM");
    m.FB = mark("FBCorrMoM");
    m.PAPP = mark("PAPPCorrMoM");
    m.Inh = mark("InhCorrMoM");
    m.NT = scanRow.field(QStringLiteral("NTCorrMoM")).asFloat();
    const int ga = pregRow.field(QStringLiteral("GASample")).asInteger();
    TMarkerSet s = AvailableMarkersOf(ga, m, Settings.GAMinFB2nd);
    if (mode == 1)
        s = s.intersected(ProtocolMarkers);
    AvailableMarkers = s;
    // The id is stored beside the set to tell which pregnancy it belongs to; it is 0 when the row
    // has no such column.
    const platform::db::Field* id = pregRow.findField(QStringLiteral("PatPreg_ID"));
    AvailableMarkersPregnancy = id ? id->value().toLongLong() : 0;
}

// The order runs from larger to smaller sets: 7 precedes 3 and 1, which it contains. Set 149 (128
// + 21) gives test 7 here but test 9 in SelectT21CombinedTest.
qint32 SelectT21Test(TMarkerSet m) {
    return FirstMatch(m, {{199, false, 61}, {71, false, 60}, {135, false, 5}, {7, false, 1}, {21, false, 7},
                          {3, false, 3}, {17, false, 8}, {1, false, 6}, {168, false, 4}, {40, false, 2},
                          {32, false, 17}, {8, false, 18}});
}

qint32 SelectT21CombinedTest(TMarkerSet m) {
    return FirstMatch(m, {{199, false, 61}, {135, false, 5}, {149, false, 9}, {131, false, 10}, {168, false, 4},
                          {145, false, 20}, {128, false, 50}});
}

// The first two rules need equality. Set 143 (135 + 8) therefore passes them and gets test 11
// through the superset rule for 7.
qint32 SelectT18Test(TMarkerSet m) {
    return FirstMatch(m, {{199, true, 15}, {135, true, 15}, {7, false, 11}, {3, false, 13}, {2, false, 16},
                          {168, false, 14}, {40, false, 12}});
}

qint32 SelectT18CombinedTest(TMarkerSet m) {
    return FirstMatch(m, {{135, false, 15}, {168, false, 14}, {131, true, 62}});
}

qint32 SelectNTDTest(bool secondComponent, bool weightKnown, bool scanDated) {
    if (!secondComponent)
        return scanDated ? 0 : (weightKnown ? 22 : 24);
    if (weightKnown)
        return scanDated ? 27 : 23;
    return scanDated ? 29 : 25;
}

} // namespace ossira5
