// The risk row's rules: its defaults, the save that records the protocol's
// test ids, the cut-offs, the alternative risks with fewer markers and the
// calculation date, and its calculated texts.
#include "core/dm.h"
#include "rules_markers.h"
#include "rules_patient.h"
#include "core/settings.h"
#include "core/translation.h"

#include "calc/ages.h"
#include "calc/lrparams.h"
#include "calc/markerset.h"
#include "calc/moms.h"
#include "calc/riskrounding.h"
#include "calc/risks.h"

#include <QDateTime>
#include <initializer_list>
#include <optional>

namespace ossira5 {

using platform::db::Field;
using platform::db::Table;

namespace {

TMarkerSet setOf(std::initializer_list<TMarker> ms) {
    TMarkerSet s;
    for (TMarker m : ms)
        s.include(m);
    return s;
}

// The risk and marker rows of the data module.
class DatasetRiskRow final : public TRiskRowValues {
public:
    explicit DatasetRiskRow(TDM& dm) : risk(dm.TblPatRisk), mark(dm.TblPatMark) {}
    QVariant Risk(const QString& column) override { return risk[column].value(); }
    void SetRisk(const QString& column, const QVariant& value) override {
        if (value.isNull())
            risk[column].clear();
        else
            risk[column].setValue(value);
    }
    double Mark(const QString& column) override { return mark[column].asFloat(); }

private:
    Table& risk;
    Table& mark;
};

class RiskRowSave {
public:
    RiskRowSave(TDM& dm, TRiskRowValues& row) : dm(dm), row(row) {}

    void run() {
        row.SetRisk(QStringLiteral("RiskAtTerm1st"), Settings.DeliveryRisk1st ? 1 : 0);
        row.SetRisk(QStringLiteral("RiskAtTerm2nd"), Settings.DeliveryRisk2nd ? 1 : 0);

        const TMarkerSet a = AvailableMarkers;
        TMarkerSet withoutNT = a;
        withoutNT.exclude(TMarker::NT);
        const bool nt = a.contains(TMarker::NT);
        testOf("BioChemRiskTest_ID", withoutNT, true);
        if (nt)
            testOf("CombinedRiskTest_ID", a, true);
        testOf("BioChemRiskT18Test_ID", withoutNT, false);
        if (nt)
            testOf("CombinedRiskT18Test_ID", a, false);

        row.SetRisk(QStringLiteral("T21CutOff"), Settings.CutOffT21);
        row.SetRisk(QStringLiteral("T18CutOff"), Settings.CutOffT18);

        alternativeRisks(a, withoutNT);

        row.SetRisk(QStringLiteral("CalculationDate"), QDateTime::currentDateTime());
    }

private:
    // A risk N for a risk column: null when no risk was computed.
    void setRisk(const char* column, qint64 n) {
        const qint32 v = RiskColumnValue(n);
        row.SetRisk(QLatin1String(column), v == 0 ? QVariant() : QVariant(v));
    }

    // `column` := the protocol's test id for `markers`; cleared when no test
    // column fits or the protocol row holds no id there (the record has no
    // such test, whatever an earlier save with fewer markers found), and
    // unchanged only when the protocol has no row.
    void testOf(const char* column, TMarkerSet markers, bool isT21) {
        if (!onProtocolRow())
            return;
        const QString c = ProtocolTestColumn(markers, isT21);
        row.SetRisk(QLatin1String(column), c.isEmpty() ? QVariant() : dm.TblProtocols[c].value());
    }

    // Whether TblProtocols stands on the protocol's row: located at the
    // save's first test id and again only when something has moved it since,
    // not once for every test id (each locate is a read of the database).
    bool onProtocolRow() {
        Table& p = dm.TblProtocols;
        const Field* zProtocol = p.active() && !p.isEmpty() ? &p[QStringLiteral("ZProtocol")] : nullptr;
        const bool stillThere = zProtocol && !zProtocol->isNull() && zProtocol->asInteger() == Settings.Protocol;
        if (!protocolRow || (*protocolRow && !stillThere))
            protocolRow = LocateProtocolRow(dm);
        return *protocolRow;
    }

    double mom(const char* column) { return row.Mark(QLatin1String(column)); }
    double prior() { return row.Risk(QStringLiteral("AgeRisk")).toDouble(); }
    QVariant bioChemRisk() { return row.Risk(QStringLiteral("BioChemRisk")); }
    void copyBioChemRisk(const char* column) { row.SetRisk(QLatin1String(column), bioChemRisk()); }

    // Locates the test row `index` and loads its k-analyte set into T21LRSet<k>.
    bool loadSet(int k, int index) {
        if (!dm.TblTests.locate(QStringLiteral("Index"), index))
            return false;
        switch (k) {
        case 1:
            return LoadLRParams1(riskmode::T18, 0, dm.TblTests, dm.TblCalcs, T21LRSet1);
        case 2:
            LoadLRParams2(dm.TblTests, T21LRSet2);
            return true;
        default:
            LoadLRParams3(dm.TblTests, T21LRSet3);
            return true;
        }
    }

    // The AFP-alone risk from the corrected AFP MoM (none without one); with
    // `recordTest` also the protocol's test of AFP alone.
    void afpAlone(bool recordTest) {
        const bool loaded = loadSet(1, 6);
        const double afp = mom("AFPCorrMoM");
        setRisk("AFPAge", loaded && afp != 0 ? ToNearest(RiskFromMoMs1(riskmode::T21, prior(), afp)) : 0);
        if (recordTest)
            testOf("AFPAgeTest_ID", setOf({TMarker::AFP}), true);
    }

    void alternativeRisks(TMarkerSet a, TMarkerSet withoutNT) {
        using enum TMarker;
        const TMarkerSet quad = setOf({AFP, HCG, uE3, Inh}), triple = setOf({AFP, HCG, uE3}),
                         afpUE3FB = setOf({AFP, uE3, FB2nd}), afpHCG = setOf({AFP, HCG}),
                         afpFB = setOf({AFP, FB2nd}), afpOnly = setOf({AFP}), first = setOf({FB1st, PAPP});
        if (a.isSupersetOf(quad)) {
            copyBioChemRisk("QuadrupleTest");
            testOf("QuadrupleTestTest_ID", withoutNT, true);
            setRisk("TripleTest", loadSet(3, 1) ? RiskFromMoMs3(riskmode::T21, prior(), mom("AFPCorrMoM"),
                                                                mom("HCGCorrMoM"), mom("UE3CorrMoM"))
                                                : 0);
            testOf("TripleTestTest_ID", triple, true);
        }
        if (a.isSupersetOf(triple)) {
            if (!a.contains(Inh)) {
                copyBioChemRisk("TripleTest");
                testOf("TripleTestTest_ID", withoutNT, true);
            }
            const auto ulm = SquaredRatio(mom("AFPCorrMoM"), mom("HCGCorrMoM"), mom("UE3CorrMoM"));
            row.SetRisk(QStringLiteral("UlmIndex"), ulm ? QVariant(*ulm) : QVariant());
            setRisk("DoubleTest",
                    loadSet(2, 3) ? RiskFromMoMs2(riskmode::T21, prior(), mom("AFPCorrMoM"), mom("HCGCorrMoM")) : 0);
            testOf("DoubleTestTest_ID", afpHCG, true);
            afpAlone(true);
        } else if (a.isSupersetOf(afpUE3FB)) {
            copyBioChemRisk("TripleTest");
            testOf("TripleTestTest_ID", withoutNT, true);
            setRisk("DoubleTest",
                    loadSet(2, 8) ? RiskFromMoMs2(riskmode::T21, prior(), mom("AFPCorrMoM"), mom("FBCorrMoM")) : 0);
            testOf("DoubleTestTest_ID", afpFB, true);
            afpAlone(true);
        } else if (a.isSupersetOf(afpHCG)) {
            copyBioChemRisk("DoubleTest");
            testOf("DoubleTestTest_ID", afpHCG, true);
            afpAlone(true);
        } else if (a.contains(AFP)) {
            copyBioChemRisk("AFPAge");
            testOf("AFPAgeTest_ID", afpOnly, true);
        } else if (a.isSupersetOf(first)) {
            copyBioChemRisk("DoubleTest");
            testOf("DoubleTestTest_ID", first, true);
            afpAlone(false);
        }
    }

    TDM& dm;
    TRiskRowValues& row;
    std::optional<bool> protocolRow; // unset until the first test id
};

} // namespace

void SaveRiskRow(TDM& dm, TRiskRowValues& row) { RiskRowSave(dm, row).run(); }

void TblPatRiskNewRecord(TDM& dm) {
    dm.TblPatRisk[QStringLiteral("RiskAtTerm1st")].setValue(Settings.DeliveryRisk1st ? 1 : 0);
    dm.TblPatRisk[QStringLiteral("RiskAtTerm2nd")].setValue(Settings.DeliveryRisk2nd ? 1 : 0);
}

void TblPatRiskBeforePost(TDM& dm) {
    // The markers of the record saved: those its calculation left, or for a
    // save of another record's risk row (a new record's first save, a comment
    // after moving on) those its rows hold, never the alternative risks and
    // tests of the record calculated last.
    const qint64 pregnancy = dm.TblPatPreg.active() && !dm.TblPatPreg.isEmpty()
                                 ? dm.TblPatPreg[QStringLiteral("PatPreg_ID")].value().toLongLong()
                                 : 0;
    if (pregnancy == 0 || pregnancy != AvailableMarkersPregnancy)
        DetermineAvailableMarkers(1, dm.TblPatMark, dm.TblPatScan, dm.TblPatPreg);
    DatasetRiskRow row(dm);
    SaveRiskRow(dm, row);
}

void TblPatRiskAfterPost(TDM& dm) { SetPatientExportFlag(dm); }

void TblPatRiskCalcFields(TDM& dm) {
    Table& r = dm.TblPatRisk;
    const auto n = [&](const char* column) { return ToNearest(r[QLatin1String(column)].asFloat()); };
    const auto set = [&](const char* field, const QVariant& v) { r[QLatin1String(field)].setValue(v); };

    const qint64 age = n("AgeRisk");
    set("_stAgeRisk", age > 0 ? QVariant(QStringLiteral("1:%1").arg(age)) : QVariant());

    const QString t18 = RiskText(Settings.T18MinRisk, Settings.T18MaxRisk, n("BioChemRiskT18"));
    QString t18Combined = RiskText(Settings.T18MinRisk, Settings.T18MaxRisk, n("CombinedRiskT18"));
    if (n("CombinedRisk") > 0 && t18Combined.isEmpty())
        t18Combined = t18;
    set("_stT18Risk", t18);
    set("_stCombinedRiskT18", t18Combined);
    set("_stBioChemRisk", RiskText(Settings.T21MinRisk, Settings.T21MaxRisk, n("BioChemRisk")));
    set("_stCombinedRisk", RiskText(Settings.T21MinRisk, Settings.T21MaxRisk, n("CombinedRisk")));
    set("_stNTDRisk", RiskText(Settings.NTDMinRisk, Settings.NTDMaxRisk, n("NTDRisk")));

    const bool firstTrimester = dm.TblPatPreg.active() && !dm.TblPatPreg.isEmpty() &&
                                dm.TblPatPreg[QStringLiteral("GASample")].asInteger() < Settings.StartSecondTrim;
    const bool t18Combined0 = n("CombinedRiskT18") == 0;
    if (firstTrimester)
        set("_sTri13orTri18", t18Combined0 ? GetText(400632, QStringLiteral("Risk for trisomy 13/18"))
                                           : GetText(400633, QStringLiteral("Trisomy 13/18 + NT")));
    else
        set("_sTri13orTri18", t18Combined0 ? GetText(400083, QStringLiteral("Risk for Tr.18"))
                                           : GetText(400541, QStringLiteral("Trisomy 18 + NT")));
    set("_RiskAtTerm", StoredRiskAtTerm(dm.TblPatPreg, r) ? GetText(350097, QStringLiteral("at term"))
                                                           : GetText(350098, QStringLiteral("at sampling date")));

    if (Settings.Language.Specialversion == 424) {
        const QString s = T21StatementCode(dm);
        set("_stCode1", QStringLiteral("Z") + s);
        if (s.compare(dm.StatementCode25, Qt::CaseInsensitive) == 0)
            set("_stRiskComment1", Settings.OssiraF.ReportT21HighRisk);
        else if (s.compare(dm.StatementCode26, Qt::CaseInsensitive) == 0)
            set("_stRiskComment1", Settings.OssiraF.ReportT21LowRisk);
    }
    // The age beside the risks follows the basis of the row now shown.
    ShowStoredRiskBasis(dm);
}

} // namespace ossira5
