#pragma once
// The edit lock of the examination record: a record computed with median
// lists that are no longer the active ones, or with a gestational-age method
// that does not fit the current protocol (the sequential protocol 41501 and
// its method 10), may no longer be changed. The lock answers through the data
// module's flags MediansCurrent and ProtocolMatch and through the per-field
// message of CheckFieldLock; it never raises.
#include "db/dataset.h"
#include "db/dberror.h"

#include <QString>
#include <QVariant>
#include <array>
#include <functional>

namespace ossira5 {

class TDM;

// Set by the main window's Re-calculate while the record is recalculated;
// cleared when the patient cursor moves.
extern bool RecalcInProgress;
// Set by the report and batch buttons while a report is printed.
extern bool PrintInProgress;

// The screening protocol of the sequential test and its GA method.
inline constexpr qint32 kSequentialProtocol = 41501;
inline constexpr qint32 kSequentialGAMethod = 10;

// A rule's refusal whose reason the user was already shown (or that needs no
// message): callers end the operation without showing anything more.
class RuleAbort : public platform::db::DbError {
public:
    explicit RuleAbort(const QString& operation, const QString& reason = {})
        : platform::db::DbError(operation, platform::db::ErrRefused, reason) {}
};

// True when the field is null or its value as a number is 0.
bool IsNullOrZeroField(const platform::db::Field& field);

// True when the marker row was computed with a median list that is no longer
// active: for AFP, Inh, HCG, FB (against the FB 1st and the FB 2nd list),
// PAPP-A and uE3 in this order, a list id above 1 that differs from the
// active list of the settings (not -1) while the corrected MoM is not 0.
bool MarkerRowHasOldMedians(platform::db::Dataset& markRow);
// The same from the values of a marker row: `markValue` gives the value of a
// column (null for a record without a marker row).
using TMarkValue = std::function<QVariant(const char* column)>;
bool MarkerValuesHaveOldMedians(const TMarkValue& markValue);
// The marker row's columns the lock reads.
const std::array<const char*, 12>& MarkerLockColumns();

// What the lock says of a record: whether it may be changed, and the two
// flags CheckRecalcAfterMedianChange leaves in the data module.
struct TRecordLock {
    bool editable = true;
    bool mediansCurrent = true;
    bool protocolMatch = true;
};
// The lock of the record of `markValue` (its marker row, as above) and
// `gaMethod` (GAMethod_ID of its pregnancy row, 0 when there is none), asked
// by the dataset named SenderName, as CheckRecalcAfterMedianChange finds it.
TRecordLock RecordLockOf(TDM& dm, const QString& SenderName, const TMarkValue& markValue, qint32 gaMethod);

// Recomputes dm.MediansCurrent and dm.ProtocolMatch for the current record
// and returns true when the record may be changed:
// - the configuration row MedianCalc/RecalcAfterMedianChange (located in
//   dm.TblConfig, exact) true: never locked; false or null: no median check;
//   missing: the median check of the current marker row, except for a
//   Sender named TblRefer;
// - during a recalculation the medians count as current, during printing the
//   record is always editable;
// - the protocol check: a record of method 10 outside the sequential
//   protocol (unless New is running) and a record of another method inside it
//   (ProtocolMatch false; editable only while New is running).
bool CheckRecalcAfterMedianChange(TDM& dm, const platform::db::Dataset& Sender);

// While one lives, CheckRecalcAfterMedianChange reads the configuration row
// once instead of at every change of the pregnancy row: for work that writes
// many records and never the configuration (the analyser import's saving).
class TMedianChangeRowHeld {
public:
    TMedianChangeRowHeld();
    ~TMedianChangeRowHeld();
    TMedianChangeRowHeld(const TMedianChangeRowHeld&) = delete;
    TMedianChangeRowHeld& operator=(const TMedianChangeRowHeld&) = delete;
};

// Empty when the field of the data source may be edited, otherwise the
// message that says why not. Fields listed in the table "lock" (Sourcename,
// FeldName; compared exactly) stay editable under the lock.
QString CheckFieldLock(TDM& dm, const QString& SourceName, const QString& FieldName);

} // namespace ossira5
