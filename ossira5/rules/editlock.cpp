/*
 * Decides whether an examination record may still be changed, and words the refusal for a single
 * field. RecordLockOf combines the configuration row, the comparison of the marker row's median
 * lists with Settings, and the protocol check; CheckRecalcAfterMedianChange feeds it from the
 * current rows and stores two of its results in the data module. CheckFieldLock starts from those
 * stored flags, so it has to run after CheckRecalcAfterMedianChange for the same record. The
 * global progress flags, NewRecordFlag and Settings also steer the result, although no parameter
 * shows them.
 */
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
// Empty means not read yet, which differs from RecalcRow::Missing, an answer that is itself worth
// keeping.
std::optional<RecalcRow> g_heldRow; // the answer while a TMedianChangeRowHeld lives

// Read without moving the configuration's cursor: this runs at every change of
// the pregnancy row, and within one recalculation the answer is read once.
RecalcRow readRecalcAfterMedianChangeRow(TDM& dm) {
    Table& config = dm.TblConfig;
    const QString key = QStringLiteral("Section;Entry");
    const QVariantList entry{QStringLiteral("MedianCalc"), QStringLiteral("RecalcAfterMedianChange")};
    // The row's id is asked first because a null BoolValue would look just like an absent row, and
    // only the absent row leads to the median check.
    if (config.lookup(key, entry, QStringLiteral("Config_ID")).isNull())
        return RecalcRow::Missing;
    return config.lookup(key, entry, QStringLiteral("BoolValue")).toBool() ? RecalcRow::True : RecalcRow::FalseOrNull;
}

RecalcRow recalcAfterMedianChangeRow(TDM& dm) {
    if (g_rowHolders == 0)
        return readRecalcAfterMedianChangeRow(dm);
    // The first question under a holder reads the row; a later change of the configuration goes
    // unnoticed until the last holder is gone.
    if (!g_heldRow)
        g_heldRow = readRecalcAfterMedianChangeRow(dm);
    return *g_heldRow;
}

struct MarkerLists {
    const char* listColumn;
    const char* corrMoMColumn;
    qint32 active;
};

bool nullOrZero(const QVariant& v) { return v.isNull() || v.toDouble() == 0.0; }

// With active list 7, a row with list 5 and corrected MoM 1.2 is old; list 7 is current and list 1
// never counts as old. Without a corrected MoM there is no result that could be outdated, and an
// active list of -1 switches the comparison off.
bool usesOldList(const TMarkValue& markValue, const MarkerLists& m) {
    const QVariant list = markValue(m.listColumn);
    const QVariant corrMoM = markValue(m.corrMoMColumn);
    if (nullOrZero(list) || nullOrZero(corrMoM) || m.active == -1)
        return false;
    return list.toInt() != m.active && list.toDouble() > 1;
}

} // namespace

TMedianChangeRowHeld::TMedianChangeRowHeld() { ++g_rowHolders; }

TMedianChangeRowHeld::~TMedianChangeRowHeld() {
    // Holders may nest: an inner one that ends must not drop the answer the outer one still relies
    // on.
    if (--g_rowHolders == 0)
        g_heldRow.reset();
}

bool IsNullOrZeroField(const Field& field) { return field.isNull() || field.asFloat() == 0.0; }

bool MarkerRowHasOldMedians(Dataset& markRow) {
    if (!markRow.active())
        return false;
    return MarkerValuesHaveOldMedians([&](const char* column) { return markRow[QLatin1String(column)].value(); });
}

bool MarkerValuesHaveOldMedians(const TMarkValue& markValue) {
    // Built at each call, so a change of the active lists in Settings takes effect at once.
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
        if (usesOldList(markValue, m))
            return true;
    return false;
}

// Has to name each column that MarkerValuesHaveOldMedians asks for, so a marker added there
// belongs here too. The FB columns stand here once although they are compared twice.
const std::array<const char*, 12>& MarkerLockColumns() {
    static const std::array<const char*, 12> columns{
        "AFPMedianList", "AFPCorrMoM",  "InhMedianList",   "InhCorrMoM",  "HCGMedianList", "HCGCorrMoM",
        "FBMedianList",  "FBCorrMoM",   "PAPPAMedianList", "PAPPCorrMoM", "uE3MedianList", "uE3CorrMoM"};
    return columns;
}

TRecordLock RecordLockOf(TDM& dm, const QString& SenderName, const TMarkValue& markValue, qint32 gaMethod) {
    TRecordLock lock;

    switch (recalcAfterMedianChangeRow(dm)) {
    // Leaves before the protocol check as well, so a record of an unfitting method is not locked
    // either.
    case RecalcRow::True:
        return lock;
    case RecalcRow::FalseOrNull:
        break;
    case RecalcRow::Missing:
        // The exemption of TblRefer covers the median check alone; the protocol check below still
        // applies to it.
        if (SenderName.compare(QLatin1String("TblRefer"), Qt::CaseInsensitive) != 0 &&
            MarkerValuesHaveOldMedians(markValue)) {
            lock.editable = false;
            lock.mediansCurrent = false;
        }
        break;
    }

    // Only the flag is raised here; editable keeps what the median check decided.
    if (RecalcInProgress)
        lock.mediansCurrent = true;
    // Has to come before the protocol check, which could otherwise lock the record again.
    if (PrintInProgress) {
        lock.mediansCurrent = true;
        lock.protocolMatch = true;
        lock.editable = true;
        return lock;
    }

    // A new record is treated differently on the two sides. Method 10 outside the sequential
    // protocol raises no objection at all, while method 4 inside it stays editable but gets
    // protocolMatch false, so CheckFieldLock still refuses fields that are not exempt.
    if (Settings.Protocol != kSequentialProtocol) {
        if (gaMethod == kSequentialGAMethod && !NewRecordFlag) {
            lock.editable = false;
            lock.protocolMatch = false;
        }
    } else if (gaMethod != kSequentialGAMethod) {
        lock.protocolMatch = false;
        if (!NewRecordFlag)
            lock.editable = false;
    }
    return lock;
}

bool CheckRecalcAfterMedianChange(TDM& dm, const Dataset& Sender) {
    Table& mark = dm.TblPatMark;
    // Columns are read only when the median check asks for them; a closed marker table gives
    // nulls, which never count as old medians.
    const TMarkValue markValue = [&](const char* column) {
        return mark.active() ? mark[QLatin1String(column)].value() : QVariant();
    };
    // Without an open pregnancy table the method is 0, which does not fit the sequential protocol.
    const qint32 method = dm.TblPatPreg.active() ? dm.TblPatPreg["GAMethod_ID"].asInteger() : 0;
    const TRecordLock lock = RecordLockOf(dm, Sender.name(), markValue, method);
    dm.MediansCurrent = lock.mediansCurrent;
    dm.ProtocolMatch = lock.protocolMatch;
    return lock.editable;
}

QString CheckFieldLock(TDM& dm, const QString& SourceName, const QString& FieldName) {
    if (dm.MediansCurrent && dm.ProtocolMatch)
        return {};

    Table& lock = dm.tblLock;
    // The lock table is opened just for this search and closed again only if it was closed before,
    // so other users of an open table keep it.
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
    // When both flags are false, this text replaces the one about the medians.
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
