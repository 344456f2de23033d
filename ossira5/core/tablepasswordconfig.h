#pragma once
// The installation's table-password settings: the passphrase that deciphers
// the stored table passwords, the two stored passwords and the key text of
// the user passwords. They live in a file of the installation that only the
// user running the suite may read; nothing of them is compiled in.
#include <QString>

namespace ossira5 {

struct TablePasswordConfig {
    QString TablePasswordPassphrase;
    QString MainTablePasswordText;
    QString SecondTablePasswordText;
    QString UserPasswordKeyText;
};

// "tablepasswords.ini" in the program folder.
QString DefaultTablePasswordConfigPath();

// Reads the settings file. Throws std::runtime_error naming the file when it
// is missing, unreadable, readable by other users, or lacks a value.
TablePasswordConfig LoadTablePasswordConfig(const QString& path);

// Fresh random values of the right forms, for a new installation.
TablePasswordConfig NewTablePasswordConfig();

// Writes the settings file readable and writable by its owner only (atomic).
void SaveTablePasswordConfig(const TablePasswordConfig& config, const QString& path);

// The installation's record that its database was encrypted ([Database]
// Encrypted=1 in the settings file): from then on a plain database file is
// refused at start. Marking does nothing when the file does not exist.
bool InstallationMarkedEncrypted(const QString& path);
void MarkInstallationEncrypted(const QString& path);

// Removes the initial password of a new installation ([InitialUser]) from
// the settings file once the superuser has a password of their own.
void RemoveInitialUser(const QString& path);

// The settings of this run: set once at start, read by the password layer.
void SetTablePasswordConfig(const TablePasswordConfig& config);
const TablePasswordConfig& CurrentTablePasswordConfig(); // throws std::logic_error when not set

} // namespace ossira5
