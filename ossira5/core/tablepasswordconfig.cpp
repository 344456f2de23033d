/*
 * Reads, makes and writes the settings file that holds the table passwords, and keeps the copy in
 * force for this run. A new or loaded config takes effect only once it is passed to
 * SetTablePasswordConfig, which must happen before the first call of CurrentTablePasswordConfig.
 * LoadTablePasswordConfig checks the file before it returns the values, while
 * NewTablePasswordConfig makes values of the form those checks accept. The same file also records
 * that the database is encrypted and holds the initial user until that is removed.
 */
#include "tablepasswordconfig.h"

#include "crypto/ciphers.h"
#include "shell/inifile.h"
#include "shell/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace ossira5 {

namespace {
const char* kSection = "TablePasswords";
std::optional<TablePasswordConfig> g_config;

// bounded(n) yields 0 to n - 1, so the index stays inside the alphabet. The numbers come from the
// operating system's generator, as the results serve as passwords and keys.
QString randomText(int length, const char* alphabet) {
    const QByteArray a(alphabet);
    QString s;
    for (int i = 0; i < length; ++i)
        s += QChar(a[QRandomGenerator::system()->bounded(static_cast<int>(a.size()))]);
    return s;
}

// The stored form of a table password: Base64 of its RC4 encipherment under
// the SHA-1 digest of the passphrase.
QString storedPasswordText(const QString& passphrase, const QString& password) {
    const QByteArray key = platform::crypto::keyFromText(passphrase);
    return QString::fromLatin1(platform::crypto::base64Encode(platform::crypto::rc4(key, password.toLatin1())));
}

[[noreturn]] void fail(const QString& path, const QString& what) {
    throw std::runtime_error(QStringLiteral("table-password settings %1: %2").arg(path, what).toStdString());
}
} // namespace

QString DefaultTablePasswordConfigPath() {
    return platform::shell::withTrailingSeparator(platform::shell::programFolder()) + "tablepasswords.ini";
}

TablePasswordConfig LoadTablePasswordConfig(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.exists())
        fail(path, "the file does not exist");
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        fail(path, "the file cannot be read");
    // Any permission bit for the group or others refuses the file: mode 0640 leaves 040 under the
    // mask 077 and fails, 0600 leaves 0 and passes. stat follows a symbolic link, so the mode
    // tested is that of its target.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        fail(path, "the file may be read by other users; allow its owner only (chmod 600)");
    platform::shell::IniFile ini(path);
    TablePasswordConfig c;
    const struct {
        QString TablePasswordConfig::*member;
        const char* key;
    } entries[] = {
        {&TablePasswordConfig::TablePasswordPassphrase, "TablePasswordPassphrase"},
        {&TablePasswordConfig::MainTablePasswordText, "MainTablePasswordText"},
        {&TablePasswordConfig::SecondTablePasswordText, "SecondTablePasswordText"},
        {&TablePasswordConfig::UserPasswordKeyText, "UserPasswordKeyText"},
    };
    // An empty value counts as missing, and the first one found ends the load, so the caller does
    // not get a half-filled config.
    for (const auto& e : entries) {
        c.*e.member = ini.readString(kSection, e.key);
        if ((c.*e.member).isEmpty())
            fail(path, QStringLiteral("the value %1 of the section [%2] is missing. Restore the file from a backup of "
                                      "this installation. A workstation of a server installation without a local "
                                      "database needs only the section [Server]: without any value of [%2], "
                                      "Ossira5 writes new ones when it starts.")
                           .arg(QLatin1String(e.key), QLatin1String(kSection)));
    }
    // The stored table passwords are Base64 texts: anything else is a damaged file.
    for (const auto& e : {std::pair{&TablePasswordConfig::MainTablePasswordText, "MainTablePasswordText"},
                          std::pair{&TablePasswordConfig::SecondTablePasswordText, "SecondTablePasswordText"}})
        if (!platform::crypto::base64Decode(c.*e.first))
            fail(path, QStringLiteral("the value %1 of [%2] is not valid Base64, so the file is damaged. Restore it "
                                      "from the copy kept in a safe place: its keys cannot be made anew, the "
                                      "database's tables are enciphered with them")
                           .arg(QLatin1String(e.second), QLatin1String(kSection)));
    // The passphrase and the user key text are checked only for being present. A passphrase that
    // does not fit the stored passwords shows up later, when a table refuses the deciphered
    // password.
    return c;
}

TablePasswordConfig NewTablePasswordConfig() {
    // Has no l, I, O, 0 or 1, characters easily mistaken for one another, which leaves 57. They
    // are plain ASCII, so toLatin1 in storedPasswordText loses nothing.
    static const char* kAlnum = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static const char* kKeyChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
    TablePasswordConfig c;
    // Comes first because both stored passwords are enciphered under it; changing it alone later
    // would make them undecipherable.
    c.TablePasswordPassphrase = randomText(9, kAlnum);
    // 13 and 8 characters give stored texts of 20 and 12 characters.
    c.MainTablePasswordText = storedPasswordText(c.TablePasswordPassphrase, randomText(13, kAlnum));
    c.SecondTablePasswordText = storedPasswordText(c.TablePasswordPassphrase, randomText(8, kAlnum));
    // Sixteen random characters written twice give a key text of 32.
    const QString half = randomText(16, kKeyChars);
    c.UserPasswordKeyText = half + half;
    return c;
}

void SaveTablePasswordConfig(const TablePasswordConfig& config, const QString& path) {
    platform::shell::IniFile ini(path);
    ini.writeString(kSection, "TablePasswordPassphrase", config.TablePasswordPassphrase);
    ini.writeString(kSection, "MainTablePasswordText", config.MainTablePasswordText);
    ini.writeString(kSection, "SecondTablePasswordText", config.SecondTablePasswordText);
    ini.writeString(kSection, "UserPasswordKeyText", config.UserPasswordKeyText);
    // Owner-only permissions are what LoadTablePasswordConfig insists on; a file saved with wider
    // ones would be refused at the next load.
    ini.saveOwnerOnly();
}

namespace {
const char* kDatabaseSection = "Database";
const char* kEncryptedKey = "Encrypted";
} // namespace

bool InstallationMarkedEncrypted(const QString& path) {
    return platform::shell::IniFile(path).readBool(kDatabaseSection, kEncryptedKey, false);
}

void MarkInstallationEncrypted(const QString& path) {
    platform::shell::IniFile ini(path);
    // A missing file stays missing: one made here would hold only [Database], and
    // LoadTablePasswordConfig would refuse it for lack of the passphrase. A file already marked is
    // not written again.
    if (!ini.exists() || ini.readBool(kDatabaseSection, kEncryptedKey, false))
        return;
    ini.writeString(kDatabaseSection, kEncryptedKey, QStringLiteral("1"));
    ini.saveOwnerOnly();
}

void RemoveInitialUser(const QString& path) {
    platform::shell::IniFile ini(path);
    if (!ini.exists())
        return;
    for (const char* key : {"UserName", "Password"})
        ini.deleteKey(QStringLiteral("InitialUser"), QLatin1String(key));
    ini.saveOwnerOnly();
}

void SetTablePasswordConfig(const TablePasswordConfig& config) { g_config = config; }

// The reference points into g_config, so a later SetTablePasswordConfig shows through it.
const TablePasswordConfig& CurrentTablePasswordConfig() {
    if (!g_config)
        throw std::logic_error("the table-password settings are not loaded");
    return *g_config;
}

} // namespace ossira5
