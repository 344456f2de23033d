/*
 * Defines the shared state of the risk calculation and fills it from database rows. LoadParams
 * maps fixed row numbers to cells of Params, and the helper it picks decides the fallback:
 * LoadParam for factors, loadIncrement for additions to a probability, loadRequired for constants
 * that nothing can replace. LoadWeightRegrCoefficients fills the remaining weight-regression cells
 * and picks its rows through Settings, so the settings must be in place before it runs. The
 * loaders move the cursor of the dataset they are given and do not restore it.
 */
#include "calcglobals.h"

#include "core/settings.h"
#include "core/settingscatalog.h"

#include <QStringList>
#include <QVariantList>
#include <QtDebug>

namespace ossira5 {

// Until LoadParams has run, a factor cell holds 0.0 and not the neutral 1.0, and its Missing flag
// is false, so the flag does not reveal an unloaded cell.
TParams Params{};
TMarkerSet AvailableMarkers;
qint64 AvailableMarkersPregnancy = 0;
TMarkerSet ProtocolMarkers;
TMarkerSet ReportMarkers;
qint32 RiskAtDelivery = 0;
// While this is set, UpdateMaternalAges returns false even though it has already written the ages
// into the row.
bool FieldRangeError = false;
bool NewRecordFlag = false;
QString LetterheadLine1;
QString LetterheadLine2;
QString LetterheadLine3;

// All three lines are read before the first global changes, so an exception during the read leaves
// the old letterhead whole.
void LoadLetterheadLines(platform::db::Dataset& config) {
    const std::array<QString, 3> lines = ReadLetterheadLines(config);
    LetterheadLine1 = lines[0];
    LetterheadLine2 = lines[1];
    LetterheadLine3 = lines[2];
}

namespace {

using platform::db::Dataset;

// On success the cursor stands on the row found, and callers read their fields from there, so they
// must do so before the next locate.
bool locateCalc(qint32 id, Dataset& calcs) { return calcs.locate(QStringLiteral("Calc_ID"), id); }

// A row whose cell has no neutral value: K1..K`count` from the row, or the
// cell cleared and marked missing when the row or one of those columns is
// absent.
void loadRequired(qint32 id, int a, int k, int count, const char* what, Dataset& calcs) {
    static const char* const columns[] = {"K1", "K2", "K3", "K4"};
    // Starts with zeros and is filled only after every needed column has passed the check, so a
    // partly filled row never leaves a mix of real and zero constants.
    TParamRec rec;
    bool complete = locateCalc(id, calcs);
    // Stops at the first null column. Columns beyond `count` are not examined: with count 1, an
    // empty K2 does not make the row incomplete.
    for (int i = 0; complete && i < count; ++i)
        complete = !calcs.field(QLatin1String(columns[i])).isNull();
    if (complete) {
        double* target[] = {&rec.K1, &rec.K2, &rec.K3, &rec.K4};
        for (int i = 0; i < count; ++i)
            *target[i] = calcs.field(QLatin1String(columns[i])).asFloat();
    } else {
        rec.Missing = true;
        qWarning().noquote() << QStringLiteral("LoadParams: OsCalcs row %1 (%2) is missing or incomplete; "
                                               "the risks that need it are not computed")
                                    .arg(id)
                                    .arg(QLatin1String(what));
    }
    // Replaces the whole cell, so a repeated load also drops old constants and an old Missing
    // flag.
    Params[a][k] = rec;
}

// A previous-pregnancy increment of the prior probability: an absent row is
// no increment (a fallback of 1.0 would add 1 to a probability).
void loadIncrement(qint32 id, int k, Dataset& calcs) {
    // Row ids and kinds run in parallel from 4101 and PrevT21AtDelivery (17): row 4103 goes to
    // kind 19, PrevT21GA56to97. Renumbering those kinds would misplace the increments.
    TParamRec& cell = Params[analyte::Age][k];
    if (locateCalc(id, calcs) && !calcs.field(QStringLiteral("K1")).isNull()) {
        cell.K1 = calcs.field(QStringLiteral("K1")).asFloat();
        cell.Missing = false;
    } else {
        // Written explicitly because the cell is updated in place; a value from an earlier load
        // would otherwise survive.
        cell.K1 = 0.0;
        cell.Missing = true;
        qWarning().noquote() << QStringLiteral("LoadParams: OsCalcs row %1 (previous-pregnancy increment) is "
                                               "missing; no increment is applied")
                                    .arg(id);
    }
}

// Each pair is row id first, analyte index second. One id may appear twice to feed two analytes.
void loadFactors(int k, std::initializer_list<std::pair<qint32, int>> idsByAnalyte, Dataset& calcs) {
    for (const auto& [id, a] : idsByAnalyte)
        LoadParam(id, static_cast<quint8>(a), static_cast<quint8>(k), calcs);
}

} // namespace

void LoadParam(qint32 id, quint8 analyteIndex, quint8 kindIndex, Dataset& calcs) {
    // at() throws std::out_of_range for an index outside the array, before the dataset is touched.
    TParamRec& cell = Params.at(analyteIndex).at(kindIndex);
    const bool found = locateCalc(id, calcs);
    const platform::db::Field* k1 = found ? &calcs.field(QStringLiteral("K1")) : nullptr;
    // Missing is left alone here, so a fallback to 1.0 leaves no trace in the cell.
    cell.K1 = (k1 && !k1->isNull()) ? k1->asFloat() : 1.0;
}

void LoadParams(Dataset& calcs) {
    using namespace analyte;
    // 1. Smoking, twins, IVF and diabetes factors.
    loadFactors(kind::Smoking, {{1, AFP}, {11, HCG}, {9, FB2nd}, {62, FB1st}, {63, PAPP}, {61, uE3}, {64, Inh}}, calcs);
    // Row 10 serves free beta-hCG of both trimesters; rows 31 and 30 do the same for IVF and
    // diabetes.
    loadFactors(kind::Twins, {{3, AFP}, {10, FB1st}, {10, FB2nd}, {13, HCG}, {22, uE3}, {19, PAPP}, {65, Inh}}, calcs);
    loadFactors(kind::IVF, {{7, AFP}, {17, HCG}, {31, FB1st}, {31, FB2nd}, {66, Inh}, {26, uE3}}, calcs);
    loadFactors(kind::Diabetes, {{8, AFP}, {29, HCG}, {30, FB1st}, {30, FB2nd}, {67, Inh}}, calcs);
    // 2. Increments for a previous affected pregnancy.
    for (int i = 0; i < 6; ++i)
        loadIncrement(4101 + i, kind::PrevT21AtDelivery + i, calcs);
    // 3. MoM factors of a previous affected pregnancy.
    const int markers[] = {AFP, HCG, uE3, FB1st, FB2nd, PAPP, NT};
    // Paired by position with `markers`, where FB1st comes before FB2nd; hence 4111 stands before
    // 4110. Reordering one list requires reordering the others.
    const qint32 t21Ids[] = {4107, 4108, 4109, 4111, 4110, 4112, 4113};
    const qint32 t18Ids[] = {4114, 4115, 4116, 4118, 4117, 4119, 4120};
    for (int i = 0; i < 7; ++i)
        LoadParam(t21Ids[i], static_cast<quint8>(markers[i]), kind::PrevT21Factor, calcs);
    for (int i = 0; i < 7; ++i)
        LoadParam(t18Ids[i], static_cast<quint8>(markers[i]), kind::PrevT18Factor, calcs);
    // 4. Ethnic factors, in the kind order 3, 5, 4, 6.
    struct Ethnic {
        int a;
        qint32 ids[4];
    };
    const Ethnic ethnic[] = {{AFP, {4, 42, 5, 43}},    {HCG, {14, 44, 15, 45}},  {FB2nd, {32, 48, 33, 49}},
                             {FB1st, {40, 46, 41, 47}}, {uE3, {23, 52, 24, 53}}, {PAPP, {54, 50, 55, 51}},
                             {Inh, {68, 69, 70, 71}}};
    // Matches the order of `ids`: for AFP, row 4 goes to kind 3, row 42 to kind 5, row 5 to kind 4
    // and row 43 to kind 6.
    const int ethnicKinds[] = {kind::Ethnic2Weighted, kind::Ethnic2Unweighted, kind::Ethnic3Weighted,
                               kind::Ethnic3Unweighted};
    for (const Ethnic& e : ethnic)
        for (int i = 0; i < 4; ++i)
            LoadParam(e.ids[i], static_cast<quint8>(e.a), static_cast<quint8>(ethnicKinds[i]), calcs);
    // 5. The age-risk and nasal-bone constants: no neutral value exists.
    loadRequired(27, Age, kind::AgeFormula, 3, "maternal-age formula", calcs);
    loadRequired(37, Age, kind::T21GAAdjust, 3, "T21 gestational-age adjustment", calcs);
    loadRequired(60, Age, kind::T18T21Ratio, 1, "T18 to T21 term ratio", calcs);
    loadRequired(59, Age, kind::T18GAPolynomial, 3, "T18 gestational-age polynomial", calcs);
    loadRequired(64, Age, kind::SimpleAdjustDivisor, 1, "simple age-risk adjustment divisor", calcs);
    loadRequired(4121, NasalBoneUnaffected, kind::NasalBone, 4, "nasal-bone model, unaffected", calcs);
    loadRequired(4122, NasalBoneAffected, kind::NasalBone, 4, "nasal-bone model, affected", calcs);
    loadRequired(4123, NasalBoneFixedRatio, kind::NasalBone, 1, "nasal-bone ratio of an absent bone", calcs);
    // 6. The last IVF and diabetes factors.
    LoadParam(72, PAPP, kind::IVF, calcs);
    LoadParam(73, PAPP, kind::Diabetes, calcs);
    LoadParam(74, uE3, kind::Diabetes, calcs);
}

void LoadWeightRegrCoefficients(Dataset& weightRegr) {
    struct Entry {
        int a;
        // A pointer to member, so the list number is read from Settings at each call and a
        // repeated call picks up a changed choice.
        qint32 TConfig::*list;
        const char* text;
    };
    const Entry entries[] = {{analyte::AFP, &TConfig::WeightRegrListAFP, "AFP"},
                             {analyte::Inh, &TConfig::WeightRegrListInh, "Inh"},
                             {analyte::FB2nd, &TConfig::WeightRegrListFB2nd, "FB2"},
                             {analyte::FB1st, &TConfig::WeightRegrListFB1st, "FB1"},
                             {analyte::HCG, &TConfig::WeightRegrListHCG, "HCG"},
                             {analyte::uE3, &TConfig::WeightRegrListuE3, "uE3"}};
    const QStringList key{QStringLiteral("WeightRegrList"), QStringLiteral("Analyte")};
    for (const Entry& e : entries) {
        // The values must stay in the order of the column names in `key`.
        const QVariantList values{Settings.*e.list, QString::fromLatin1(e.text)};
        if (!weightRegr.locate(key, values, platform::db::LocateOptions{.caseInsensitive = true}))
            continue;
        TParamRec& cell = Params[e.a][kind::WeightRegr];
        cell.K1 = weightRegr.field(QStringLiteral("A")).asFloat();
        cell.K2 = weightRegr.field(QStringLiteral("B")).asFloat();
    }
}

} // namespace ossira5
