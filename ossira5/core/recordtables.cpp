/*
 * Adds to a record table the fields its database columns do not supply: calculated ones, which
 * other code fills, and lookup ones, which fetch a text from another dataset by a key. A fixed
 * list describes the fields, and small constexpr builders keep its rows short. addRecordFields
 * picks the rows of the given table, checks them all against the table and the datasets passed in,
 * and only then adds them. It has to run before the table is opened.
 */
#include "recordtables.h"

#include "db/dberror.h"

#include <array>

namespace ossira5 {

using platform::db::DbError;
using platform::db::FieldType;
using platform::db::Table;

namespace {

constexpr FieldType Text = FieldType::FixedText;
constexpr FieldType Int = FieldType::Integer;
constexpr FieldType Float = FieldType::Double;

// Also the length at which nameVorname cuts its text, so that the result fits the field; change
// both through this constant.
constexpr int kNameVornameWidth = 60;
// Widths of the lookup results, as the lookup tables hold them.
constexpr int kRaceWidth = 20;
constexpr int kGaMethodWidth = 20;
constexpr int kYesNoWidth = 20;
constexpr int kNasalWidth = 30;
constexpr int kDoctorCodeWidth = 30;
constexpr int kDoctorNameWidth = 40; // LastName and Title
constexpr int kDoctorAddressWidth = 50;
constexpr int kNtQualificationWidth = 100;
constexpr int kTestRemarkWidth = 100;

// RecordLookup::None is what marks a row as calculated: addRecordFields chooses the kind of field
// by it and then ignores the null key names. Numbers keep size 0, and a null display format leaves
// the field's own untouched.
constexpr RecordFieldDef calc(const char* table, const char* name, FieldType type, int size = 0,
                              const char* displayFormat = nullptr) {
    return {table, name, type, size, RecordLookup::None, nullptr, nullptr, nullptr, displayFormat};
}

// `keyField` is the column of the record table, `lookupKey` the column of the lookup dataset it is
// matched with, and `result` the column whose text is shown. A lookup field made here is a text.
constexpr RecordFieldDef look(const char* table, const char* name, int size, RecordLookup from, const char* keyField,
                              const char* lookupKey, const char* result) {
    return {table, name, Text, size, from, keyField, lookupKey, result, nullptr};
}

constexpr const char* Pat = "OsPatient";
constexpr const char* Preg = "OsPatPreg";
constexpr const char* Mark = "OsPatMark";
constexpr const char* Scan = "OsPatScan";
constexpr const char* Risk = "OsPatRisks";

// Doctors (referring doctor and sonographer) come from OsRefer by Refer_ID.
constexpr RecordFieldDef doctor(const char* table, const char* name, int size, const char* keyField,
                                const char* result) {
    // The key column is left to the row, since a pregnancy refers to two doctors (Refer1_ID,
    // Refer2_ID) and a scan to one (Ultrasoner_ID).
    return look(table, name, size, RecordLookup::Refer, keyField, "Refer_ID", result);
}
// Fixed to the pregnancy table; a yes/no field of another table has to call look() itself.
constexpr RecordFieldDef yesNo(const char* name, const char* keyField) {
    return look(Preg, name, kYesNoWidth, RecordLookup::YesNo, keyField, "YesNo_ID", "Description");
}
// Fixed to the risks table: the test's ID is matched with the column Index and gives the text of
// Bemerkung.
constexpr RecordFieldDef testRemark(const char* name, const char* keyField) {
    return look(Risk, name, kTestRemarkWidth, RecordLookup::Tests, keyField, "Index", "Bemerkung");
}

// Fields are added in the order of these rows. A name must occur once per table: the check in
// addRecordFields compares a row with the fields the table already has, not with the other rows.
// Several rows may share a key column, as _Diabetes and _stIsDiabetes do.
const auto kFields = std::to_array<RecordFieldDef>({
    // Patient.
    calc(Pat, "_NameVorname", Text, kNameVornameWidth),
    look(Pat, "_Race", kRaceWidth, RecordLookup::Origin, "Race_ID", "Race_ID", "Race"),

    // Pregnancy.
    calc(Preg, "_stStimOv", Text, kYesNoWidth), // a yes/no text, like _stIsDiabetes
    calc(Preg, "_GAWLMPSample", Int),
    calc(Preg, "_GADIWLMPSample", Int),
    calc(Preg, "_AgeSampleTerm", Float, 0, "0.0"),
    calc(Preg, "_Refer_TitleName", Text, 81),
    calc(Preg, "_stIsMultiplePreg", Text, 15),
    calc(Preg, "_stWeight", Text, 10),
    calc(Preg, "_stCigarettes", Text, 20),
    calc(Preg, "_stWeekOfPregnancy", Text, 10),
    calc(Preg, "_stGestationAge", Text, 5),
    calc(Preg, "_GAWConceptionSample", Int),
    calc(Preg, "_GADIWConceptionSample", Int),
    calc(Preg, "_GAWEDDSample", Int),
    calc(Preg, "_GADIWEDDSAmple", Int),
    look(Preg, "_GAMethode", kGaMethodWidth, RecordLookup::GaMethod, "GAMethod_ID", "GAMethod_ID", "GAMethod"),
    doctor(Preg, "_Refer1", kDoctorCodeWidth, "Refer1_ID", "DoctorCode"),
    doctor(Preg, "_Refer2", kDoctorCodeWidth, "Refer2_ID", "DoctorCode"),
    doctor(Preg, "_ReferLastName", kDoctorNameWidth, "Refer1_ID", "LastName"),
    doctor(Preg, "_refer_adress1", kDoctorAddressWidth, "Refer1_ID", "adress1"),
    doctor(Preg, "_Refer_adress2", kDoctorAddressWidth, "Refer1_ID", "adress2"),
    doctor(Preg, "_Refer_adress3", kDoctorAddressWidth, "Refer1_ID", "adress3"),
    doctor(Preg, "_Refer_NTQuali", kNtQualificationWidth, "Refer1_ID", "NTQualification"),
    doctor(Preg, "_Refer_Title", kDoctorNameWidth, "Refer1_ID", "Title"),
    yesNo("_IVF", "IVF"),
    yesNo("_Smoking", "Smoking"),
    yesNo("_Diabetes", "Diabetes"),
    yesNo("_stIsDiabetes", "Diabetes"), // the customer variant's handler overrides the text
    yesNo("_PrevT21", "PrevT21"),

    // Markers.
    calc(Mark, "_rResult1", Float, 0, "0.00"),
    calc(Mark, "_rCorrMoM1", Float, 0, "0.00"),
    calc(Mark, "_rMedian1", Float, 0, "0.00"),
    calc(Mark, "_rResult2", Float, 0, "0.00"),
    calc(Mark, "_rCorrMoM2", Float, 0, "0.00"),
    calc(Mark, "_rMedian2", Float, 0, "0.00"),
    calc(Mark, "_stRiskComment2", Text, 255),
    calc(Mark, "_stCode2", Text, 5),

    // Scan.
    calc(Scan, "NTLine", Text, 100),
    calc(Scan, "_stExcludeAnencephaly", Text, 15),
    calc(Scan, "_GAWBPDScan", Int),
    calc(Scan, "_GADIWBPDScan", Int),
    calc(Scan, "_GAWBPDSample", Int),
    calc(Scan, "_GADIWBPDSample", Int),
    calc(Scan, "_GAWCRLSample", Int),
    calc(Scan, "_GADIWCRLSample", Int),
    calc(Scan, "_GAWScan", Int),
    calc(Scan, "_GADIWScan", Int),
    calc(Scan, "_GAWSample", Int),
    calc(Scan, "_GADIWSample", Int),
    calc(Scan, "_stScanDate", Text, 10),
    calc(Scan, "_stCRL", Text, 10),
    calc(Scan, "_stBPD", Text, 10),
    calc(Scan, "_stNT", Text, 10),
    calc(Scan, "_GAWCRLScan", Int),
    calc(Scan, "_GADIWCRLScan", Int),
    doctor(Scan, "_UltrasLastName", kDoctorNameWidth, "Ultrasoner_ID", "LastName"),
    doctor(Scan, "_Ultras_Address1", kDoctorAddressWidth, "Ultrasoner_ID", "adress1"),
    doctor(Scan, "_UltrasAddress2", kDoctorAddressWidth, "Ultrasoner_ID", "adress2"),
    doctor(Scan, "_UltrasAddress3", kDoctorAddressWidth, "Ultrasoner_ID", "adress3"),
    doctor(Scan, "_UltrasTitle", kDoctorNameWidth, "Ultrasoner_ID", "Title"),
    calc(Scan, "_UltrasTitleName", Text, 90),
    // The scan handler overrides the looked-up text with the data module's texts.
    look(Scan, "_Nasal1", kNasalWidth, RecordLookup::Nasal, "Nasal1", "ID", "Name"),

    // Risks.
    calc(Risk, "_stAgeRisk", Text, 10),
    calc(Risk, "_stBioChemRisk", Text, 10),
    calc(Risk, "_stCombinedRisk", Text, 10),
    calc(Risk, "_stNTDRisk", Text, 10),
    calc(Risk, "_stT18Risk", Text, 10),
    calc(Risk, "_stCombinedRiskT18", Text, 10),
    calc(Risk, "_stCode1", Text, 5),
    calc(Risk, "_stRiskComment1", Text, 255),
    calc(Risk, "_sTri13orTri18", Text, 100),
    calc(Risk, "_RiskAtTerm", Text, 25),
    // Shown by report templates; no handler sets them.
    calc(Risk, "stBestRisk", Text, 10),
    calc(Risk, "stCorrespondignAge", Text, 10),
    calc(Risk, "stAutoComment", Text, 255),
    calc(Risk, "BestRisk", Int),
    calc(Risk, "stBestRiskMethod", Text, 30),
    testRemark("_BiochemRiskTest", "BioChemRiskTest_ID"),
    testRemark("_CombinedRiskTest", "CombinedRiskTest_ID"),
    testRemark("_CombinedRiskT18Test", "CombinedRiskT18Test_ID"),
    testRemark("_BiochemRiskT18Test", "BioChemRiskT18Test_ID"),
});

// Tables that addRecordFields accepts. OsPatBirth and OspatMisc have no rows in kFields, so they
// pass without gaining a field, while a table not named here is refused.
constexpr std::array<const char*, 7> kRecordTables{"OsPatient",  "OsPatPreg",  "OsPatMark", "OsPatScan",
                                                   "OsPatRisks", "OsPatBirth", "OspatMisc"};

// Table names are compared without regard to case, so the spelling "OspatMisc" also matches
// "OsPatMisc".
bool sameName(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

} // namespace

// Gives null both for None and for a dataset that was not supplied; addRecordFields tells the two
// apart by checking for None first.
platform::db::Dataset* RecordLookupSets::get(RecordLookup which) const {
    switch (which) {
    case RecordLookup::None: return nullptr;
    case RecordLookup::Origin: return origin;
    case RecordLookup::GaMethod: return gaMethod;
    case RecordLookup::Refer: return refer;
    case RecordLookup::YesNo: return yesNo;
    case RecordLookup::Nasal: return nasal;
    case RecordLookup::Tests: return tests;
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new enumerator lacks its case.
    return nullptr;
}

// Used to name the needed table when its dataset is absent; a new lookup kind needs a case here as
// well as in get().
QString recordLookupTableName(RecordLookup which) {
    switch (which) {
    case RecordLookup::None: return {};
    case RecordLookup::Origin: return QStringLiteral("OsOrigin");
    case RecordLookup::GaMethod: return QStringLiteral("OsGamethod");
    case RecordLookup::Refer: return QStringLiteral("OsRefer");
    case RecordLookup::YesNo: return QStringLiteral("OsYesNo");
    case RecordLookup::Nasal: return QStringLiteral("OsNasal");
    case RecordLookup::Tests: return QStringLiteral("OsTests");
    }
    return {};
}

// A view of the list itself, which lives as long as the program, so the caller may keep it.
std::span<const RecordFieldDef> recordFieldDefs() { return kFields; }

void addRecordFields(Table& table, const RecordLookupSets& lookups) {
    // Names the operation in each DbError thrown below.
    const QString op = "add the record fields of " + table.tableName();
    bool known = false;
    for (const char* t : kRecordTables)
        known = known || sameName(table.tableName(), t);
    if (!known)
        throw DbError(op, platform::db::ErrBadState, QStringLiteral("the table is not a record table"));
    // Tested ahead of the rows, so an open table is refused even when it has no fields to gain.
    if (table.active())
        throw DbError(op, platform::db::ErrBadState, QStringLiteral("the dataset is open"));

    // Check everything first, so a refusal adds nothing.
    std::vector<const RecordFieldDef*> mine;
    // Collects pointers into kFields, which stay valid because the list never changes.
    for (const auto& d : kFields) {
        if (!sameName(table.tableName(), d.table))
            continue;
        // Only the datasets this table's rows use are required: OsPatient needs the origins alone,
        // and OsPatMark, with calculated fields only, needs none.
        if (d.lookup != RecordLookup::None && !lookups.get(d.lookup))
            throw DbError(op, platform::db::ErrBadState,
                          QStringLiteral("the lookup field %1 needs the dataset of %2")
                              .arg(QLatin1String(d.name), recordLookupTableName(d.lookup)));
        // A second call for the same table is stopped here at its first row, unless the table has
        // no rows.
        if (table.findField(QLatin1String(d.name)))
            throw DbError(op, platform::db::ErrBadState,
                          QStringLiteral("the field %1 is already defined").arg(QLatin1String(d.name)));
        mine.push_back(&d);
    }

    // Nothing is left to check by now: the datasets are present and the names are free.
    for (const RecordFieldDef* d : mine) {
        platform::db::Field& f =
            d->lookup == RecordLookup::None
                ? table.addCalculatedField(QLatin1String(d->name), d->type, d->size)
                : table.addLookupField(QLatin1String(d->name), d->type, d->size, QLatin1String(d->keyField),
                                       lookups.get(d->lookup), QLatin1String(d->lookupKey),
                                       QLatin1String(d->lookupResult));
        // Set through the reference the add call returned, so the field need not be searched by
        // name.
        if (d->displayFormat)
            f.displayFormat = QLatin1String(d->displayFormat);
    }
}

// Zero days count as no gestational age, not as week 0. Otherwise 80 days give 11 weeks and 3
// days, and 6 days give 0 and 6. Division truncates towards zero, so a negative count has both
// parts negative or zero: -10 gives -1 and -3.
std::optional<WeeksDays> splitGestationalDays(int days) {
    if (days == 0)
        return std::nullopt;
    return WeeksDays{days / 7, days % 7};
}

// First name, blank, last name, cut at the end when longer than the field. The blank is written
// even when a name is empty, so an empty first name leaves it in front.
QString nameVorname(const QString& firstName, const QString& lastName) {
    return (firstName + QLatin1Char(' ') + lastName).left(kNameVornameWidth);
}

} // namespace ossira5
