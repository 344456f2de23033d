#pragma once
// The stored form of a user's password: a salted PBKDF2-HMAC-SHA-256 hash,
//   "pbkdf2-sha256$<rounds>$<salt, Base64>$<hash, Base64>",
// with a salt of its own for every password and the round count in the form,
// so that a later raise of the work factor leaves older forms readable. The
// password is hashed as typed (UTF-8, every character and its case).
//
// Users41 keeps the form in its column PasswordHash. The earlier form, the
// password enciphered under the installation's user-password key in the column
// Password, is still accepted once and re-stored as a hash at that login.
#include "db/table.h"

#include <QString>
#include <QtGlobal>

namespace ossira5 {

// The round count of new forms.
inline constexpr quint32 kUserPasswordRounds = 600000;
// Tests may lower the count of new forms; 0 restores the default.
void SetUserPasswordRoundsForTesting(quint32 rounds);
quint32 UserPasswordRounds();

QString HashUserPassword(const QString& password);

enum class UserPasswordCheck {
    Wrong,
    Right,
    RightRestore, // right, but in an older form or with fewer rounds: store HashUserPassword anew
};
// Checks `password` against a row's PasswordHash (`hashed`) or, when that is
// empty, against its enciphered Password (`enciphered`).
UserPasswordCheck CheckUserPassword(const QString& password, const QString& hashed, const QString& enciphered);

// Stores `password` into the current row of the user table, which is in edit
// or insert state: the hash into PasswordHash, the older column emptied.
void SetUserPassword(platform::db::Dataset& users, const QString& password);

// Gives an older user table the column PasswordHash. The table must be closed.
void EnsureUserPasswordColumn(platform::db::Connection& connection);

} // namespace ossira5
