#pragma once
// The table-password layer: gives every table and query of the suite the
// password it needs, enciphers and deciphers user passwords, and encrypts a
// whole database folder once at first start.
#include "db/connection.h"
#include "db/datamodule.h"
#include "db/query.h"
#include "db/table.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ossira5 {

// Which program uses the layer: the companions keep a reduced copy.
enum class PasswordLayerVariant { Main, Harvel, Ravelin };
void SetPasswordLayerVariant(PasswordLayerVariant v);
PasswordLayerVariant CurrentPasswordLayerVariant();
// The alias in use (the companion sets it at start); while it is "Ossira4"
// the companion's query hook sets no passwords.
void SetPasswordLayerAlias(const QString& alias);

// Ciphers.
QString DecryptStoredText(const QString& text); // throws std::runtime_error on text that is not Base64
// RC5 in 8-bit cipher feedback under SHA-1(keyText), Base64; nullopt for an empty key text.
std::optional<QString> EncryptWithKey(const QString& plain, const QString& keyText);
std::optional<QString> DecryptWithKey(const QString& enciphered, const QString& keyText);

// The tables every query receives the main table password for, in order.
const QStringList& StatementTableNames();

// Open handlers and table operations.
void EnableTableEncryption(platform::db::Table& table);
void TableAfterOpenEncryption(platform::db::Dataset& sender);
// The after-open handler of the parameter and user tables: they take the
// second password, which their own code supplies.
void SecondPasswordAfterOpen(platform::db::Dataset& sender);
void EnableQueryEncryption(platform::db::Dataset& sender);
void QueryBeforeOpenPasswords(platform::db::Dataset& sender);
void SetStatementPasswords(platform::db::Query& query);
// Gives a statement on the parameter table the second password (the code
// that reads that table supplies it, as for its table).
void SetParamStatementPassword(platform::db::Query& query);
bool EnableMainPassword(platform::db::Table& table);
void DecryptTableQuietly(platform::db::Table& table);
void EncryptTableQuietly(platform::db::Table& table);
// The tables the folder encryptor could not do, and why (each reason once).
struct FolderEncryptionFailures {
    QStringList tables;
    QStringList reasons;
    bool isEmpty() const { return tables.isEmpty(); }
};
// mode 0 encrypts, 1 decrypts every table of the connection's folder but the
// exceptions. A table that fails (in use, another password) is left as it is
// and the others are still tried; returns the failed tables (none when every
// table was done).
FolderEncryptionFailures EncryptTablesInFolder(int mode, platform::db::Connection& connection,
                                               platform::db::Table& workTable);
// True when the data tables of a local database (the main file) are
// encrypted; a server database counts as encrypted.
bool MainFileEncrypted(platform::db::Connection& connection);

// The two passwords, deciphered for one use.
QString MainTablePassword();
QString SecondTablePassword();

// Gives every table of the module `TableAfterOpenEncryption` as after-open
// event and every query `EnableQueryEncryption` as before-open event, except
// the tables named in `except`.
void AttachPasswordHandlers(platform::db::DataModule& module, const QStringList& except = {});

// Runs a statement with its execute call: before-open handler detached,
// statement passwords set, the handler attached again afterwards.
qint64 ExecuteWithStatementPasswords(platform::db::Query& query);

} // namespace ossira5
