// Risk-calculation benchmark: the whole calculation of one examination, on
// in-memory values and through the record datasets of a database laid out
// with its default contents. Goal: the in-memory calculation under 5
// microseconds a record; the dataset path is dominated by the database.
//
//   calc_bench [Google Benchmark options]
#include "calc/calcglobals.h"
#include "calc/recordcalc.h"
#include "calc/correctedmoms.h"
#include "calc/lrparams.h"
#include "calc/markerset.h"
#include "calc/maternalagerisk.h"
#include "calc/medians.h"
#include "calc/moms.h"
#include "calc/ntmom.h"
#include "calc/regression.h"
#include "calc/riskrounding.h"
#include "calc/risks.h"
#include "calc/riskupdates.h"
#include "core/config.h"
#include "rules/rules_refer.h"
#include "core/settings.h"
#include "database/layout.h"
#include "db/connection.h"
#include "db/table.h"

#include <QDate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace ossira5;
using platform::db::Table;

// A database laid out with its default contents and the tables of one record,
// with the settings, parameters and protocol markers loaded as at start.
struct TBenchDb {
    QTemporaryDir dir;
    platform::db::Connection conn{QStringLiteral("bench")};
    Table config{&conn, QStringLiteral("TblConfig"), QStringLiteral("OsConfig")};
    Table medLists{&conn, QStringLiteral("TblMedList"), QStringLiteral("OsMedlists")};
    Table weightRegr{&conn, QStringLiteral("TblWeightRegr"), QStringLiteral("OsWeightRegr")};
    Table calcs{&conn, QStringLiteral("TblCalcs"), QStringLiteral("OsCalcs")};
    Table tests{&conn, QStringLiteral("TblTests"), QStringLiteral("OsTests")};
    Table ntMedians{&conn, QStringLiteral("tblNTMedians"), QStringLiteral("OsNTMedians")};
    Table protocols{&conn, QStringLiteral("TblProtocols"), QStringLiteral("OsProtocols")};
    Table patient{&conn, QStringLiteral("TblPatient"), QStringLiteral("OsPatient")};
    Table preg{&conn, QStringLiteral("TblPatPreg"), QStringLiteral("OsPatPreg")};
    Table mark{&conn, QStringLiteral("TblPatMark"), QStringLiteral("OsPatMark")};
    Table scan{&conn, QStringLiteral("TblPatScan"), QStringLiteral("OsPatScan")};
    Table risk{&conn, QStringLiteral("TblPatRisks"), QStringLiteral("OsPatRisks")};

    TBenchDb() {
        conn.setConnectPath(dir.path());
        conn.connect();
        suite::database::layoutDatabase(conn);
        for (Table* t : {&config, &medLists, &weightRegr, &calcs, &tests, &ntMedians, &protocols, &patient, &preg,
                         &mark, &scan, &risk})
            t->open();
        Settings = TConfig{};
        const qint32 protocol = ReadConfigInt(config, "Used Markers", "Protocol", 40101);
        config.setFilter("ZProtocol=NULL OR ZProtocol=" + QString::number(protocol));
        config.setFiltered(true);
        LoadSettings(config, medLists, ValueFromMoM);
        LoadWeightRegrCoefficients(weightRegr);
        LoadParams(calcs);
        if (protocols.locate(QStringLiteral("ZProtocol"), Settings.Protocol))
            ProtocolMarkers = ProtocolMarkersOf(protocols["Number"].value().toLongLong(),
                                                protocols["Trim1"].asBoolean(), protocols["Trim2"].asBoolean());
        RiskAtDelivery = 1;
        // A second-trimester quadruple record, 16+0 weeks, 64 kg.
        append(patient, {{"LastName", "Bench"}, {"Race_ID", 1}});
        append(preg, {{"Pat_ID", 1}, {"GASample", 112}, {"GAMethod_ID", 2}, {"AgeDelivery", 35.0}, {"Weight", 64.0}});
        append(mark, {{"PatPreg_ID", 1}, {"AFP", 30.0}, {"HCG", 60000.0}, {"UE3", 0.7}, {"Inh", 0.25},
                      {"AFPWeightList", 1}, {"HCGWeightList", 1}, {"UE3WeightList", 1}});
        append(scan, {{"PatPreg_ID", 1}});
        append(risk, {{"PatPreg_ID", 1}});
    }
    static void append(Table& t, const std::vector<std::pair<const char*, QVariant>>& columns) {
        t.append();
        for (const auto& [c, v] : columns)
            t[QLatin1String(c)].setValue(v);
        t.post();
        t.first();
    }
    // The recalculation of the record in the order of the cascade.
    void calculate() {
        CalcRecordRisks({patient, preg, mark, scan, risk, medLists, weightRegr, ntMedians, tests, calcs});
    }
};

TBenchDb& BenchDb() {
    static std::unique_ptr<TBenchDb> db = std::make_unique<TBenchDb>();
    return *db;
}

// The in-memory record: the medians' curves, the serum values and the
// parameter sets of its tests, loaded once from the database.
struct TMemoryRecord {
    TMedianCurve afp, hcg, ue3, inh;
    TLRParams4 quad;
    TLRParams3 triple18;
    TLRParams1 ntd1, ntd2;
};

TMemoryRecord LoadMemoryRecord(TBenchDb& db) {
    TMemoryRecord r;
    auto curve = [&](const char* analyte) {
        TMedianCurve c;
        if (db.medLists.locate(QStringList{"MedianList", "Analyte"}, QVariantList{1, analyte}))
            c = TMedianCurve{db.medLists["Function"].asString(), db.medLists["A"].asFloat(), db.medLists["B"].asFloat(),
                             0, 0, 0};
        return c;
    };
    r.afp = curve("AFP");
    r.hcg = curve("HCG");
    r.ue3 = curve("uE3");
    r.inh = curve("Inh");
    if (db.tests.locate(QStringLiteral("Index"), 60))
        LoadLRParams4(db.tests, r.quad);
    if (db.tests.locate(QStringLiteral("Index"), 11))
        LoadLRParams3(db.tests, r.triple18);
    if (db.tests.locate(QStringLiteral("Index"), 22))
        LoadLRParams1(riskmode::NTD, 0, db.tests, db.calcs, r.ntd1);
    if (db.tests.locate(QStringLiteral("Index"), 23))
        LoadLRParams1(riskmode::NTD, 0, db.tests, db.calcs, r.ntd2);
    return r;
}

double MedianAt(const TMedianCurve& c, int ga) {
    return EvalRegression(c.Function, c.A, c.B, c.C, c.D, c.E, ga).value_or(0.0);
}

// The whole calculation of the record on plain values: medians, MoMs,
// corrected MoMs, age risks, marker set and tests, the T21 and T18 risks,
// the corresponding age and the NTD risk.
void BM_RecordInMemory(benchmark::State& state) {
    TBenchDb& db = BenchDb();
    const TMemoryRecord r = LoadMemoryRecord(db);
    const TCorrectionFlags flags;
    for (auto _ : state) {
        const int ga = 112;
        const double weight = 64.0;
        const double afpMoM = *MoMFromValue(30.0, MedianAt(r.afp, ga), 0);
        const double hcgMoM = *MoMFromValue(60000.0, MedianAt(r.hcg, ga), 0);
        const double ue3MoM = *MoMFromValue(0.7, MedianAt(r.ue3, ga), 0);
        const double inhMoM = *MoMFromValue(0.25, MedianAt(r.inh, ga), 0);
        TMarkerMoMs m;
        m.AFP = CorrectedMoM(analyte::AFP, QStringLiteral("Rec"), afpMoM, weight, 0.2452, 54.0555, flags);
        m.HCG = CorrectedMoM(analyte::HCG, QStringLiteral("Rec"), hcgMoM, weight, 0.6189, 32.5776, flags);
        m.uE3 = CorrectedMoM(analyte::uE3, QStringLiteral("Rec"), ue3MoM, weight, 0.7474, 19.8874, flags);
        m.Inh = CorrectedMoM(analyte::Inh, QString(), inhMoM, weight, 0, 0, flags);
        const double ageRisk = AgeRiskT21AtTerm(35.0);
        const double ageRiskT18 = AgeRiskT18AtTerm(35.0);
        AvailableMarkers = AvailableMarkersOf(ga, m, Settings.GAMinFB2nd).intersected(ProtocolMarkers);
        benchmark::DoNotOptimize(SelectT21Test());
        benchmark::DoNotOptimize(SelectT18Test());
        const qint32 t21 = RiskFromMoMs<4>(riskmode::T21, ageRisk, {m.AFP, m.HCG, m.uE3, m.Inh}, r.quad);
        const qint32 t18 = RiskFromMoMs<3>(riskmode::T18, ageRiskT18, {m.AFP, m.HCG, m.uE3}, r.triple18);
        const double age = AgeForRisk(t21);
        const qint32 ntd = CombineNTDRisks(RiskFromMoMs1(riskmode::NTD, 0.001, m.AFP, r.ntd1),
                                           RiskFromMoMs1(riskmode::NTD, 0.0005, m.AFP, r.ntd2));
        benchmark::DoNotOptimize(t21);
        benchmark::DoNotOptimize(t18);
        benchmark::DoNotOptimize(age);
        benchmark::DoNotOptimize(ntd);
    }
}
BENCHMARK(BM_RecordInMemory)->Unit(benchmark::kMicrosecond);

// The first-trimester combined part on plain values: NT median and MoM and
// the joint three-analyte model.
void BM_CombinedInMemory(benchmark::State& state) {
    TBenchDb& db = BenchDb();
    TLRParams3 combined;
    if (db.tests.locate(QStringLiteral("Index"), 4))
        LoadLRParams3(db.tests, combined);
    AvailableMarkers = TMarkerSet::fromValue(8 + 32 + 128);
    for (auto _ : state) {
        const TNTResult nt = NTMoMOf(TNTInputs{1.9, 60.0, true, 4, 3}, TNTMedianSet{-1.03, 0.0314, -0.00022});
        const qint32 n = RiskFromMoMs<3>(riskmode::T21, AgeRiskT21AtTerm(35.0), {1.11, 0.6, nt.NTCorrMoM.value_or(0)},
                                         combined);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CombinedInMemory)->Unit(benchmark::kMicrosecond);

// The same record through the datasets of the database.
void BM_RecordThroughDatasets(benchmark::State& state) {
    TBenchDb& db = BenchDb();
    for (auto _ : state)
        db.calculate();
    state.counters["BioChemRisk"] = db.risk["BioChemRisk"].asInteger();
}
BENCHMARK(BM_RecordThroughDatasets)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
