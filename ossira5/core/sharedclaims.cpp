/*
 * Names the things that workstations must not change at the same time and claims such a name until
 * the connection's transaction ends.
 */
#include "sharedclaims.h"

#include "db/connectionlost.h"
#include "db/dberror.h"

namespace ossira5 {

using platform::db::DbError;

void ClaimForTransaction(platform::db::Connection& connection, const QString& name, bool exclusive,
                         const QString& operation, const QString& busy) {
    if (!connection.inTransaction())
        return;
    try {
        connection.engine().lockForTransaction(name, exclusive);
    } catch (const DbError& e) {
        // Only a lock kept elsewhere becomes the `busy` refusal; other errors keep their cause.
        if (e.code() != platform::db::ErrLockFailed)
            platform::db::rethrowUnder(operation, e);
        throw DbError(operation, platform::db::ErrRefused, busy);
    }
}

namespace {

// A null gives \x01, so it differs from an empty text; " Smith" and "SMITH" agree.
QString folded(const QVariant& text) { return text.isNull() ? QStringLiteral("\x01") : text.toString().trimmed().toUpper(); }

} // namespace

QString PatientClaimName(const QVariant& lastName, const QVariant& firstName, const QVariant& dob) {
    const QString birth = dob.isNull() ? QStringLiteral("\x01") : dob.toDate().toString(Qt::ISODate);
    // One arg() call fills all places, so "%2" inside a name stays text.
    return QStringLiteral("OsPatient\n%1\n%2\n%3").arg(folded(lastName), folded(firstName), birth);
}

QString DoctorCodeClaimName() { return QStringLiteral("OsRefer DoctorCode"); }

QString DoctorClaimName(qint64 referId) { return QStringLiteral("OsRefer %1").arg(referId); }

} // namespace ossira5
