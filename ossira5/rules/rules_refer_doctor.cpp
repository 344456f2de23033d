// The referring doctors' rules: new-row designs, the save checks and the
// delete guard.
#include "core/dm.h"
#include "editlock.h"
#include "rules_refer.h"
#include "core/settings.h"
#include "core/translation.h"

#include "db/query.h"
#include "ui/dialogs.h"

namespace ossira5 {

using namespace platform::db;

namespace {

// True when `sql` (with the parameter pID) finds a row.
bool anyRow(Query& q, const QString& sql, const QVariant& id) {
    q.close();
    q.setSql(sql);
    q.setParam(QStringLiteral("pID"), id);
    q.open();
    const bool found = !q.isEmpty();
    q.close();
    return found;
}

bool doctorCodeTaken(TDM& dm, const QVariant& code, const QVariant& referId, bool isNew) {
    Query& q = dm.qryUnique;
    q.close();
    if (isNew || referId.isNull()) {
        q.setSql(QStringLiteral("SELECT Refer_ID FROM OsRefer WHERE DoctorCode = :pCode"));
    } else {
        q.setSql(QStringLiteral("SELECT Refer_ID FROM OsRefer WHERE DoctorCode = :pCode AND Refer_ID <> :pID"));
        q.setParam(QStringLiteral("pID"), referId);
    }
    q.setParam(QStringLiteral("pCode"), code);
    q.open();
    const bool taken = !q.isEmpty();
    q.close();
    return taken;
}

} // namespace

void TblReferNewRecord(TDM& dm) {
    for (const char* column : {"TripleDesign_idx", "TripleNTDesign_idx", "DoubleDesign_idx", "DoubleNTDesign_idx"})
        dm.TblRefer[QLatin1String(column)].setValue(-1);
}

void TblReferBeforePost(TDM& dm) {
    Table& refer = dm.TblRefer;
    // The doctors are no part of the examination record, so the record's edit
    // lock does not apply to them.
    refer["Exportflag"].setValue(1);

    const QVariant code = refer["DoctorCode"].value();
    if (code.isNull() || code.toString().trimmed().isEmpty())
        throw DbError(QStringLiteral("save the referring doctor"), ErrRefused,
                      GetText(400503, QStringLiteral("Identification must not be empty")));
    if (doctorCodeTaken(dm, code, refer["Refer_ID"].value(), refer.state() == DataSetState::Insert))
        throw DbError(QStringLiteral("save the referring doctor"), ErrRefused,
                      GetText(400029, QStringLiteral("Please enter a unique name for the referring doctor in the "
                                                     "field doctorcode")));

    Field& ntMedian = refer["ID_NTMedian"];
    if (refer["NTQualification"].asString().trimmed().isEmpty())
        ntMedian.clear();
    else if (IsNullOrZeroField(ntMedian))
        ntMedian.setValue(Settings.NTDefaultMedian);
}

void TblReferBeforeDelete(TDM& dm) {
    const QVariant id = dm.TblRefer["Refer_ID"].value();
    if (id.isNull())
        return;
    const QString message =
        QStringLiteral("Deletion not possible: There are pregnancies assigned to this referring physician");
    Query& q = dm.qryTemp;
    const bool inUse =
        anyRow(q, QStringLiteral("SELECT PatPreg_ID FROM OsPatPreg WHERE Refer1_ID = :pID OR Refer2_ID = :pID"), id) ||
        anyRow(q, QStringLiteral("SELECT PatScan_ID FROM OsPatScan WHERE Ultrasoner_ID = :pID"), id);
    if (inUse) {
        platform::ui::Dialogs::message(message);
        throw RuleAbort(QStringLiteral("delete the referring doctor"), message);
    }
}

} // namespace ossira5
