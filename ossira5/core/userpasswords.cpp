/*
 * Turns a password into a self-describing salted hash text and checks a typed password against it,
 * or against the older enciphered column when the row has no hash. A check writes nothing: it
 * answers RightRestore when the stored form should be renewed, and SetUserPassword does the
 * writing. An older table needs EnsureUserPasswordColumn first, because SetUserPassword addresses
 * the hash column by name.
 */
#include "userpasswords.h"
#include "tablepasswordconfig.h"
#include "tablepasswords.h"

#include "crypto/pbkdf2.h"
#include "db/connection.h"
#include "db/engine.h"

#include <QStringList>

namespace ossira5 {

namespace {
const QLatin1String kScheme("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Zero stands for "not overridden", so UserPasswordRounds falls back to the built-in count.
quint32 g_rounds = 0;

QByteArray derive(const QString& password, const QByteArray& salt, quint32 rounds) {
    return platform::crypto::pbkdf2HmacSha256(password.toUtf8(), salt, rounds, kHashBytes);
}
} // namespace

void SetUserPasswordRoundsForTesting(quint32 rounds) { g_rounds = rounds; }
quint32 UserPasswordRounds() { return g_rounds ? g_rounds : kUserPasswordRounds; }

QString HashUserPassword(const QString& password) {
    const quint32 rounds = UserPasswordRounds();
    const QByteArray salt = platform::crypto::randomBytes(kSaltBytes);
    return QStringList{kScheme, QString::number(rounds), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(derive(password, salt, rounds).toBase64())}
        .join(u'$');
}

UserPasswordCheck CheckUserPassword(const QString& password, const QString& hashed, const QString& enciphered) {
    if (hashed.isEmpty()) {
        // The older form: compared exactly, and only with a key to compare under.
        if (enciphered.isEmpty())
            return UserPasswordCheck::Wrong;
        const auto typed = EncryptWithKey(password, CurrentTablePasswordConfig().UserPasswordKeyText);
        return typed && *typed == enciphered ? UserPasswordCheck::RightRestore : UserPasswordCheck::Wrong;
    }
    const QStringList parts = hashed.split(u'$');
    bool ok = false;
    // Base64 contains no "$", so a form written by HashUserPassword splits into exactly four
    // parts. With any other number ok stays false and the form is refused below.
    const quint32 rounds = parts.size() == 4 ? parts[1].toUInt(&ok) : 0;
    if (!ok || rounds == 0 || parts[0] != kScheme)
        return UserPasswordCheck::Wrong; // a form this program does not know opens nothing
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray stored = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || stored.size() != kHashBytes)
        return UserPasswordCheck::Wrong;
    if (!platform::crypto::equalInConstantTime(derive(password, salt, rounds), stored))
        return UserPasswordCheck::Wrong;
    // The hash was derived with the stored count, so older forms still match. With 600000 in
    // force, a form of 100000 rounds gives RightRestore; one with more than 600000 stays Right.
    return rounds < UserPasswordRounds() ? UserPasswordCheck::RightRestore : UserPasswordCheck::Right;
}

void SetUserPassword(platform::db::Dataset& users, const QString& password) {
    users[QStringLiteral("PasswordHash")].setValue(HashUserPassword(password));
    // The check ignores this column once a hash exists; clearing it keeps the enciphered password
    // from staying in the row.
    users[QStringLiteral("Password")].clear();
}

void EnsureUserPasswordColumn(platform::db::Connection& connection) {
    platform::db::Engine& engine = connection.engine();
    engine.enableEncryption(QStringLiteral("Users41"), SecondTablePassword());
    if (engine.tableDef(QStringLiteral("Users41")).column(QStringLiteral("PasswordHash")))
        return;
    engine.addColumn(QStringLiteral("Users41"),
                     platform::db::ColumnDef{QStringLiteral("PasswordHash"), platform::db::FieldType::FixedText, 120});
}

} // namespace ossira5
