#include "editlock.h"
#include "core/dm.h"
#include "core/settings.h"
#include "core/translation.h"

#include "calc/calcglobals.h"

#include <optional>

namespace ossira5 {

using namespace platform::db;

bool RecalcInProgress = false;
bool PrintInProgress = false;

namespace {

// What the configuration row MedianCalc/RecalcAfterMedianChange says.
enum class RecalcRow { Missing, True, FalseOrNull };

int g_rowHolders = 0;
std::optional<RecalcRow> g_heldRow; // the answer while a TMedianChangeRowHeld lives

// Read without moving the configuration's cursor: this runs at every change of
// the pregnancy row, and within one recalculation the answer is read once.
RecalcRow readRecalcAfterMedianChangeRow(TDM& dm) {
    Table& config = dm.TblConfig;
    const QString key = QStringLiteral("Section;Entry");
    const QVariantList entry{QStringLiteral("MedianCalc"), QStringLiteral("RecalcAfterMedianChange")};
    if (config.lookup(key, entry, QStringLiteral("Config_ID")).isNull())
        return RecalcRow::Missing;
    return config.lookup(key, entry, QStringLiteral("BoolValue")).toBool() ? RecalcRow::True : RecalcRow::FalseOrNull;
}

RecalcRow recalcAfterMedianChangeRow(TDM& dm) {
    if (g_rowHolders == 0)
        return readRecalcAfterMedianChangeRow(dm);
    if (!g_heldRow)
        g_heldRow = readRecalcAfterMedianChangeRow(dm);
    return *g_heldRow;
}

struct MarkerLists {
    const char* listColumn;
    const char* corrMoMColumn;
    qint32 active;
};

bool usesOldList(Dataset& mark, const MarkerLists& m) {
    const Field& list = mark[QLatin1String(m.listColumn)];
    const Field& corrMoM = mark[QLatin1String(m.corrMoMColumn)];
    if (IsNullOrZeroField(list) || IsNullOrZeroField(corrMoM) || m.active == -1)
        return false;
    return list.asInteger() != m.active && list.asFloat() > 1;
}

} // namespace

TMedianChangeRowHeld::TMedianChangeRowHeld() { ++g_rowHolders; }

TMedianChangeRowHeld::~TMedianChangeRowHeld() {
    if (--g_rowHolders == 0)
        g_heldRow.reset();
}

bool IsNullOrZeroField(const Field& field) { return field.isNull() || field.asFloat() == 0.0; }

bool MarkerRowHasOldMedians(Dataset& markRow) {
    if (!markRow.active())
        return false;
    const MarkerLists markers[] = {
        {"AFPMedianList", "AFPCorrMoM", Settings.MedianListAFP},
        {"InhMedianList", "InhCorrMoM", Settings.MedianListInh},
        {"HCGMedianList", "HCGCorrMoM", Settings.MedianListHCG},
        {"FBMedianList", "FBCorrMoM", Settings.MedianListFB1st},
        {"FBMedianList", "FBCorrMoM", Settings.MedianListFB2nd},
        {"PAPPAMedianList", "PAPPCorrMoM", Settings.MedianListPAPP},
        {"uE3MedianList", "uE3CorrMoM", Settings.MedianListuE3},
    };
    for (const auto& m : markers)
        if (usesOldList(markRow, m))
            return true;
    return false;
}

bool CheckRecalcAfterMedianChange(TDM& dm, const Dataset& Sender) {
    bool result = true;
    dm.MediansCurrent = true;
    dm.ProtocolMatch = true;

    switch (recalcAfterMedianChangeRow(dm)) {
    case RecalcRow::True:
        return true;
    case RecalcRow::FalseOrNull:
        break;
    case RecalcRow::Missing:
        if (Sender.name().toUpper() != QLatin1String("TBLREFER") && MarkerRowHasOldMedians(dm.TblPatMark)) {
            result = false;
            dm.MediansCurrent = false;
        }
        break;
    }

    if (RecalcInProgress)
        dm.MediansCurrent = true;
    if (PrintInProgress) {
        dm.MediansCurrent = true;
        dm.ProtocolMatch = true;
        return true;
    }

    const qint32 method = dm.TblPatPreg.active() ? dm.TblPatPreg["GAMethod_ID"].asInteger() : 0;
    if (Settings.Protocol != kSequentialProtocol) {
        if (method == kSequentialGAMethod && !NewRecordFlag) {
            result = false;
            dm.ProtocolMatch = false;
        }
    } else if (method != kSequentialGAMethod) {
        dm.ProtocolMatch = false;
        if (!NewRecordFlag)
            result = false;
    }
    return result;
}

QString CheckFieldLock(TDM& dm, const QString& SourceName, const QString& FieldName) {
    if (dm.MediansCurrent && dm.ProtocolMatch)
        return {};

    Table& lock = dm.tblLock;
    const bool wasOpen = lock.active();
    if (!wasOpen)
        lock.open();
    const bool exempt = lock.locate(QStringList{"Sourcename", "FeldName"}, QVariantList{SourceName, FieldName});
    if (!wasOpen)
        lock.close();
    if (exempt)
        return {};

    QString text;
    if (!dm.MediansCurrent)
        text = GetText(400710, QStringLiteral("You have modified your medians. Patients with historical medians can "
                                              "not be modified any more"));
    if (!dm.ProtocolMatch) {
        const qint32 method = dm.TblPatPreg.active() ? dm.TblPatPreg["GAMethod_ID"].asInteger() : 0;
        text = method == kSequentialGAMethod
                   ? GetText(400616, QStringLiteral("Please select the sequential protocol , if you want to modify "
                                                    "data for the selected patient"))
                   : GetText(400617,
                             QStringLiteral("Patient data of this patient can not be modified in the sequential protocol"));
    }
    return text;
}

} // namespace ossira5
