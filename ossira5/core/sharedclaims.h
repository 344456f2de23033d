#pragma once
// Rules that a workstation checks and then acts on in one transaction, held
// against the other workstations: a claim of a name for the transaction
// (Engine::lockForTransaction), and the names the rules claim.
#include "db/connection.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace ossira5 {

// Claims `name` for the connection's open transaction; outside a transaction
// nothing is claimed (the caller's check then stands alone). A claim that
// another workstation keeps past the wait refuses `operation` (ErrRefused)
// with `busy`, the program's words for what to do.
void ClaimForTransaction(platform::db::Connection& connection, const QString& name, bool exclusive,
                         const QString& operation, const QString& busy);

// The saves of patients with one name and date of birth (compared without
// regard to case and trailing blanks, as every spelling the database may
// find equal goes under one name).
QString PatientClaimName(const QVariant& lastName, const QVariant& firstName, const QVariant& dob);
// The codes of the referring doctors (one name for every code: doctors are
// saved rarely).
QString DoctorCodeClaimName();
// One referring doctor: shared by the saves that assign the doctor to an
// examination, exclusive for its deletion.
QString DoctorClaimName(qint64 referId);

} // namespace ossira5
