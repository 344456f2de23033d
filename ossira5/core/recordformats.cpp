/*
 * Answers two separate questions about the record's number columns by table and column name: how a
 * value is displayed and in which unit it is measured. The formats come from a fixed list and are
 * written into the fields of an opened table. The units are picked at each call from the current
 * settings or from fixed texts.
 */
#include "recordformats.h"

#include "core/settings.h"
#include "core/translation.h"

#include "db/dberror.h"

#include <array>

namespace ossira5 {

namespace {

struct RecordColumnFormat {
    const char* table; // the record table, as its schema names it
    const char* column;
    const char* displayFormat;
};

constexpr const char* kAge = "0.0";    // years
constexpr const char* kMoM = "0.00";   // multiples of the median
constexpr const char* kRisk = "0";     // the N of a risk of one in N
constexpr const char* kWeight = "0.0"; // kg, as the weight text shows it
constexpr const char* kMm = "0.0";     // a length measured by ultrasound
constexpr const char* kNTMedian = "0.00";

// Each row must name a column its table really has: SetRecordDisplayFormats throws on a missing
// one, which stops the formatting of that table.
const auto kFormats = std::to_array<RecordColumnFormat>({
    {"OsPatPreg", "AgeSampling", kAge},
    {"OsPatPreg", "AgeDelivery", kAge},
    {"OsPatPreg", "Weight", kWeight},
    {"OsPatMark", "AFPMoM", kMoM},
    {"OsPatMark", "AFPCorrMoM", kMoM},
    {"OsPatMark", "HCGMoM", kMoM},
    {"OsPatMark", "HCGCorrMoM", kMoM},
    {"OsPatMark", "FBMoM", kMoM},
    {"OsPatMark", "FBCorrMoM", kMoM},
    {"OsPatMark", "PAPPMoM", kMoM},
    {"OsPatMark", "PAPPCorrMoM", kMoM},
    {"OsPatMark", "UE3MoM", kMoM},
    {"OsPatMark", "UE3CorrMoM", kMoM},
    {"OsPatMark", "InhMoM", kMoM},
    {"OsPatMark", "InhCorrMoM", kMoM},
    {"OsPatScan", "NTCorrMoM", kMoM},
    {"OsPatScan", "NTCorrMoM_F2", kMoM},
    {"OsPatScan", "NTMedian", kNTMedian},
    {"OsPatScan", "CRLUsed", kMm},
    {"OsPatRisks", "AgeRisk", kRisk},
    {"OsPatRisks", "AgeRiskT18", kRisk},
    {"OsPatRisks", "CorrespondingRiskAge", kAge},
});

} // namespace

// Goes through the whole list and applies the rows of this table; a table without rows is left
// unchanged. A throw leaves the formats of the earlier rows set.
void SetRecordDisplayFormats(platform::db::Table& table) {
    for (const auto& f : kFormats) {
        if (table.tableName().compare(QLatin1String(f.table), Qt::CaseInsensitive) != 0)
            continue;
        platform::db::Field* field = table.findField(QLatin1String(f.column));
        if (!field)
            throw platform::db::DbError("set the display formats of " + table.tableName(),
                                        platform::db::ErrFieldNotFound,
                                        QStringLiteral("the table has no column %1").arg(QLatin1String(f.column)));
        field->displayFormat = QLatin1String(f.displayFormat);
    }
}

QString RecordColumnUnit(const QString& table, const QString& column) {
    const auto is = [](const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; };
    // One prefix covers a family of columns: "CRL" takes in CRLUsed, and "NT" takes in NTMedian.
    // The NT columns that hold no length are excluded by prefix too, so "NTCorrMoM" also keeps
    // NTCorrMoM_F2 without a unit.
    const auto starts = [](const QString& a, const char* b) { return a.startsWith(QLatin1String(b), Qt::CaseInsensitive); };
    const TConfigUnits& u = Settings.Units;
    if (is(table, "OsPatPreg")) {
        if (is(column, "Weight"))
            return u.Weight;
        return is(column, "CycleLength") ? GetText(5036, QStringLiteral("days")) : QString();
    }
    // The lengths the ultrasound measures.
    if (is(table, "OsPatScan"))
        return starts(column, "CRL") || starts(column, "BPD") || starts(column, "Fem") || starts(column, "Abd") ||
                       (starts(column, "NT") && !starts(column, "NTCorrMoM") && !starts(column, "NTDeviation") &&
                        !starts(column, "NTDate"))
                   ? QStringLiteral("mm")
                   : QString();
    if (is(table, "OsPatBirth"))
        return starts(column, "DeliveryWt") ? QStringLiteral("g") : QString();
    if (!is(table, "OsPatMark"))
        return {};
    // A median has the unit of its marker, so AFPMedian is cut to AFP before the comparison.
    // AFPMoM keeps its full name, matches no marker and ends with an empty unit.
    QString marker = column;
    if (marker.endsWith(QLatin1String("Median"), Qt::CaseInsensitive))
        marker.chop(6);
    // Pointers into the settings, so that only the unit found is copied.
    const std::pair<const char*, const QString*> markers[] = {
        {"AFP", &u.AFP}, {"HCG", &u.HCG}, {"PAPP", &u.PAPP}, {"UE3", &u.uE3}, {"Inh", &u.Inh}};
    for (const auto& [name, unit] : markers)
        if (is(marker, name))
            return *unit;
    // The second trimester's unit is used only when free beta is measured in that trimester alone;
    // with both or neither set, the first one's applies.
    if (is(marker, "FB"))
        return Settings.Trim1FB || !Settings.Trim2FB ? u.FB1st : u.FB2nd;
    return {};
}

} // namespace ossira5
