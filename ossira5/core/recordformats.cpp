#include "recordformats.h"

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

} // namespace ossira5
