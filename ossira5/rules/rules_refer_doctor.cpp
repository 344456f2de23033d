// The referring doctors' rules: new-row designs, the save checks and the
// delete guard.
#include "core/dm.h"
#include "editlock.h"
#include "rules_refer.h"
#include "core/settings.h"
#include "core/sharedclaims.h"
#include "core/translation.h"

#include "db/connectionlost.h"
#include "db/query.h"
#include "shell/privatefiles.h"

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

    const QString operation = QStringLiteral("save the referring doctor");
    const QVariant code = refer["DoctorCode"].value();
    if (code.isNull() || code.toString().trimmed().isEmpty())
        throw DbError(operation, ErrRefused, GetText(400503, QStringLiteral("Identification must not be empty")));
    // The doctor is saved in a transaction of its own (the data module's
    // TblRefer): another workstation's save of a doctor waits here until this
    // one is stored, and then finds its code.
    ClaimForTransaction(dm.OssiraConnection, DoctorCodeClaimName(), true, operation,
                        QStringLiteral("Another workstation is saving a referring doctor at this moment. The doctor "
                                       "was not saved: save again in a moment."));
    if (doctorCodeTaken(dm, code, refer["Refer_ID"].value(), refer.state() == DataSetState::Insert))
        throw DbError(operation, ErrRefused,
                      GetText(400029, QStringLiteral("Please enter a unique name for the referring doctor in the "
                                                     "field doctorcode")));
    platform::shell::PausePoint("doctor-code-checked");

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
    const QString operation = QStringLiteral("delete the referring doctor");
    // In the delete's own transaction: a save that assigns the doctor to an
    // examination at this moment waits for the delete's end and then finds
    // the doctor gone; one that came first has stored its examination, which
    // the check below finds.
    ClaimForTransaction(dm.OssiraConnection, DoctorClaimName(id.toLongLong()), true, operation,
                        QStringLiteral("Another workstation is saving an examination of this referring doctor at "
                                       "this moment. The doctor was not deleted: try again in a moment."));
    Query& q = dm.qryTemp;
    const bool inUse =
        anyRow(q, QStringLiteral("SELECT PatPreg_ID FROM OsPatPreg WHERE Refer1_ID = :pID OR Refer2_ID = :pID"), id) ||
        anyRow(q, QStringLiteral("SELECT PatScan_ID FROM OsPatScan WHERE Ultrasoner_ID = :pID"), id);
    // Shown by the window once the transaction has ended.
    if (inUse)
        throw DbError(operation, ErrRefused,
                      QStringLiteral("Deletion not possible: There are pregnancies assigned to this referring physician"));
    platform::shell::PausePoint("doctor-delete-checked");
}

void ClaimAssignedDoctors(TDM& dm, Dataset& row, std::initializer_list<const char*> columns) {
    // Outside a transaction (a row posted alone) the write comes after the
    // check in another statement, which a check here would not hold: the
    // row's own rules stand alone, a doctor not found included.
    if (!dm.OssiraConnection.inTransaction())
        return;
    const QString operation = QStringLiteral("save the record");
    for (const char* column : columns) {
        const Field& f = row[QLatin1String(column)];
        if (IsNullOrZeroField(f))
            continue;
        if (row.state() == DataSetState::Edit) {
            const QVariant old = f.oldValue();
            if (!old.isNull() && old == f.value())
                continue; // stored before: a delete finds it
        } else if (row.state() != DataSetState::Insert) {
            continue;
        }
        const qint64 id = f.value().toLongLong();
        ClaimForTransaction(dm.OssiraConnection, DoctorClaimName(id), false, operation,
                            QStringLiteral("The referring doctor of this examination is being deleted on another "
                                           "workstation at this moment. The record was not saved: press Save again "
                                           "in a moment."));
        bool exists = false;
        try {
            exists = !dm.OssiraConnection.engine()
                          .select(QStringLiteral("SELECT Refer_ID FROM OsRefer WHERE Refer_ID = ?"), {id})
                          .rows.empty();
        } catch (const DbError& e) {
            rethrowUnder(operation, e);
        }
        if (!exists)
            throw DbError(operation, ErrRefused,
                          QStringLiteral("The referring doctor chosen for this examination was deleted on another "
                                         "workstation meanwhile. The record was not saved: choose the doctor again, "
                                         "then save."));
        platform::shell::PausePoint("doctor-assigned-checked");
    }
}

} // namespace ossira5
