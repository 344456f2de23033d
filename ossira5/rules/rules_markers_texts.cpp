// The pure parts of the marker, scan and risk rules: the protocol's test
// column for a marker set, the risk texts and the statement codes.
#include "rules_markers.h"
#include "core/dm.h"
#include "core/settings.h"

namespace ossira5 {

namespace {

// Combines the markers by OR, so their order and any duplicates make no difference, and the tables
// below can be built as constants.
constexpr quint16 bits(std::initializer_list<TMarker> ms) {
    quint16 v = 0;
    for (TMarker m : ms)
        v = static_cast<quint16>(v | MarkerBit(m));
    return v;
}

// The markers a test needs at least, as a bit mask, with the protocol column that holds the test's
// id.
struct TestColumnLine {
    quint16 markers;
    const char* column;
};

using enum TMarker;

// First matching line wins.
constexpr TestColumnLine kT21Columns[] = {
    {bits({AFP, HCG, uE3, Inh}), "QuadTestIDT21"},  {bits({AFP, HCG, uE3, NT}), "CombTest2ndIDT21"},
    {bits({AFP, HCG, uE3}), "TripleTestIDT21"},     {bits({AFP, HCG}), "DoubleTest12ndIDT21"},
    {bits({AFP}), "SingleTestIDT21"},               {bits({FB1st, PAPP, NT}), "CombTest1stIDT21"},
    {bits({FB1st, PAPP}), "DoubleTest1stIDT21"},
};
// No line here asks for Inh, so a set of AFP, HCG, uE3 and Inh takes the triple column. AFP alone
// matches nothing, while HCG alone does.
constexpr TestColumnLine kT18Columns[] = {
    {bits({AFP, HCG, uE3, NT}), "CombTest2ndIDT18"}, {bits({AFP, HCG, uE3}), "TripleTestIDT18"},
    {bits({AFP, HCG}), "DoubleTest12ndIDT18"},       {bits({HCG}), "SingleTestIDT18"},
    {bits({FB1st, PAPP, NT}), "CombTestI1stIDT18"},  {bits({FB1st, PAPP}), "DoubleTest1stIDT18"},
};

} // namespace

// A line matches when the set holds all its markers, extra ones being ignored, so a larger
// combination must stand before its subsets. For T21, AFP with uE3 gives SingleTestIDT21. Without
// a match the result is empty.
QString ProtocolTestColumn(TMarkerSet markers, bool isT21) {
    const auto match = [&](const auto& lines) -> QString {
        for (const auto& l : lines)
            if (markers.isSupersetOf(TMarkerSet::fromValue(l.markers)))
                return QLatin1String(l.column);
        return {};
    };
    return isT21 ? match(kT21Columns) : match(kT18Columns);
}

// Moves TblProtocols, and callers then read the test ids from the row it stands on. False when the
// table is closed or has no such row.
bool LocateProtocolRow(TDM& dm) {
    return dm.TblProtocols.active() && dm.TblProtocols.locate(QStringLiteral("ZProtocol"), Settings.Protocol);
}

QString RiskText(qint32 minRisk, qint32 maxRisk, qint64 n) {
    if (n <= 0)
        return {};
    // Risks are the N of 1:N, so maxRisk is the smaller number. With maxRisk 50 and minRisk 10000,
    // 30 reads ">1:50", 300 reads " 1:300" and 20000 reads "<1:10000".
    if (n <= maxRisk)
        return QStringLiteral(">1:%1").arg(maxRisk);
    if (n >= minRisk)
        return QStringLiteral("<1:%1").arg(minRisk);
    return QStringLiteral(" 1:%1").arg(n);
}

TMoMClass ClassifyMoM(double mom, double cutOffMin, double cutOffMax) {
    // Tested first, since a missing value of 0 would otherwise count as Low under a positive lower
    // limit. A MoM equal to either limit is Normal.
    if (mom == 0)
        return TMoMClass::Missing;
    if (mom < cutOffMin)
        return TMoMClass::Low;
    if (mom > cutOffMax)
        return TMoMClass::High;
    return TMoMClass::Normal;
}

int MarkerFlagNumber(TMoMClass afp, TMoMClass hcg) {
    if (afp == TMoMClass::Missing || hcg == TMoMClass::Missing)
        return 0;
    const auto level = [](TMoMClass c) { return c == TMoMClass::Low ? 0 : c == TMoMClass::Normal ? 1 : 2; };
    // Gives 16 to 24, AFP counting in ones and HCG in threes: AFP High with HCG Low is 16 + 2 + 0
    // = 18, AFP Low with HCG High is 16 + 0 + 6 = 22.
    return 16 + level(afp) + 3 * level(hcg);
}

QString T21StatementCode(TDM& dm) {
    const double risk = dm.TblPatRisk[QStringLiteral("BioChemRisk")].asFloat();
    // A risk at the cut-off is screen positive, as the main window and the report say.
    return risk != 0 && risk <= Settings.CutOffT21 ? dm.StatementCode25 : dm.StatementCode26;
}

QString MarkerFlagCode(TDM& dm) {
    const int n = MarkerFlagNumber(
        ClassifyMoM(dm.TblPatMark[QStringLiteral("AFPCorrMoM")].asFloat(), Settings.CutOffAFPMin, Settings.CutOffAFPMax),
        ClassifyMoM(dm.TblPatMark[QStringLiteral("HCGCorrMoM")].asFloat(), Settings.CutOffHCGMin, Settings.CutOffHCGMax));
    // Must stay in number order without gaps, because the flag number less 16 is the index.
    const QString* codes[] = {&dm.StatementCode16, &dm.StatementCode17, &dm.StatementCode18,
                              &dm.StatementCode19, &dm.StatementCode20, &dm.StatementCode21,
                              &dm.StatementCode22, &dm.StatementCode23, &dm.StatementCode24};
    return n == 0 ? QString() : *codes[n - 16];
}

} // namespace ossira5
