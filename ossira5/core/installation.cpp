#include "installation.h"
#include "dminit.h"
#include "languagetables.h"
#include "serverconfig.h"
#include "tablepasswordconfig.h"
#include "tablepasswords.h"
#include "userpasswords.h"

#include "database/layout.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "db/sqliteengine.h"
#include "db/table.h"
#include "shell/adsini.h"
#include "shell/inifile.h"
#include "shell/paths.h"
#include "shell/privatefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace ossira5 {

namespace {
QString randomPassword(int length) {
    static const char* kChars = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString s;
    for (int i = 0; i < length; ++i)
        s += QChar(kChars[QRandomGenerator::system()->bounded(57)]);
    return s;
}

const char* const kDefaultDataFolder = "./Data";

void writeAdsIni(const QString& path) {
    platform::shell::IniFile ini(path);
    ini.writeString("Databases", "Ossira5", QLatin1String(kDefaultDataFolder) + QStringLiteral(";L"));
    ini.save();
}

// The first start lays the database out in this folder inside the data
// folder and moves its files into the data folder when it is complete.
const char* const kStagingFolder = "first-start.tmp";

// Every file that belongs to a local database, the journals included.
QStringList databaseFileNames() {
    QStringList names;
    for (const char* f : {platform::db::SqliteEngine::kMainFile, platform::db::SqliteEngine::kPrivateFile})
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            names << QLatin1String(f) + QLatin1String(suffix);
    return names;
}

QStringList existingDatabaseFiles(const QString& folder) {
    QStringList present;
    for (const QString& f : databaseFileNames())
        if (QFileInfo::exists(folder + "/" + f))
            present << f;
    return present;
}

// Both files of a local database must be there and look like database files
// (readable, not empty; an encrypted file has no plain header to check: a
// damaged content is reported by the engine when the database is opened).
void checkDatabaseFiles(const QString& folder, const QStringList& present) {
    for (const char* f : {platform::db::SqliteEngine::kMainFile, platform::db::SqliteEngine::kPrivateFile}) {
        const QString path = folder + "/" + f;
        if (!present.contains(QLatin1String(f)))
            throw std::runtime_error(("start: the database file " + path +
                                      " is missing while other files of the database are in " + folder +
                                      ". Restore it from a backup; nothing was written.")
                                         .toStdString());
        // Looked at without opening it: a second descriptor on a file this
        // process may hold database locks on would drop those locks when closed.
        const QFileInfo file(path);
        if (!file.isFile() || !file.isReadable())
            throw std::runtime_error(("start: the database file " + path + " cannot be read. Nothing was written.")
                                         .toStdString());
        if (file.size() == 0)
            throw std::runtime_error(("start: the database file " + path +
                                      " is empty (damaged). Restore it from a backup; nothing was written.")
                                         .toStdString());
    }
}

void removeFolder(const QString& folder) {
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        throw std::runtime_error(("start: the folder " + folder + " of an interrupted first start cannot be removed")
                                     .toStdString());
}

// Moves the files of the laid-out database into the data folder, the main
// file last: once it is there the installation is complete.
void moveLaidOutDatabase(const QString& staging, const QString& dataFolder) {
    QStringList order;
    for (const char* f : {platform::db::SqliteEngine::kPrivateFile, platform::db::SqliteEngine::kMainFile})
        for (const char* suffix : {"-wal", "-shm", "-journal", ""})
            order << QLatin1String(f) + QLatin1String(suffix);
    for (const QString& f : order) {
        const QString from = staging + "/" + f;
        if (!QFileInfo::exists(from))
            continue;
        const QString to = dataFolder + "/" + f;
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            throw std::runtime_error(("set up the installation: the new database file " + from +
                                      " cannot be moved to " + to + ": " + QString::fromLocal8Bit(std::strerror(errno)))
                                         .toStdString());
    }
    removeFolder(staging);
}


// What an interrupted first start left: its staging folder. Until the main
// file is moved into the data folder the installation is not made, and what
// was moved before it goes again; once it is there, only the folder is left.
void clearInterruptedLayout(const QString& dataFolder) {
    const QString staging = dataFolder + "/" + kStagingFolder;
    if (!QFileInfo(staging).isDir())
        return;
    if (!QFileInfo::exists(dataFolder + "/" + platform::db::SqliteEngine::kMainFile)) {
        qWarning().noquote() << "start: the first start in" << dataFolder
                             << "was interrupted before its database was complete; it is laid out again";
        for (const QString& f : databaseFileNames())
            QFile::remove(dataFolder + "/" + f);
    }
    removeFolder(staging);
}

// The first 16 bytes of a plain database file.
bool isPlainDatabaseFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// A database laid out by a first start that did not end (an earlier version
// laid it out in place): its data file is plain, no first-start marker asks
// for its encryption and the settings do not record it as encrypted. Nothing
// is written into it.
void refuseHalfInstallation(const QString& dataFolder, const QString& settingsPath) {
    if (QFile::exists(FirstStartMarkerPath()) || InstallationMarkedEncrypted(settingsPath))
        return;
    // Read only while no connection of this process is open on the file.
    if (!isPlainDatabaseFile(dataFolder + "/" + platform::db::SqliteEngine::kMainFile))
        return;
    throw std::runtime_error(("start: the database in " + dataFolder +
                              " was not completely laid out: its first start was interrupted (the database is not "
                              "encrypted and has no first-start marker), so it may lack its users or their "
                              "passwords. Nothing was written into it. Remove the folder " + dataFolder +
                              " (it holds no records yet) and start the program again: the first start lays out a "
                              "new database.")
                                 .toStdString());
}

const char* const kSuperuserName = "admin";

// The superuser of a new database; `encrypt` enciphers the user table of a
// folder, which the engine does outside a transaction.
void addSuperuser(platform::db::Connection& c, const QString& userName, const QString& password, bool encrypt) {
    platform::db::Table users(&c, "TblUsers", "Users41");
    users.afterOpen = SecondPasswordAfterOpen;
    users.open();
    users.append();
    users["Name"].setValue("superuser");
    users["Username"].setValue(userName);
    users["Level"].setValue(1);
    SetUserPassword(users, password);
    users.post();
    if (encrypt)
        users.encryptTable();
}

void setStructureVersion(platform::db::Connection& c) {
    c.engine().execute("UPDATE OsConfig SET IntValue = ? WHERE Section = 'Startup' AND \"Entry\" = 'LastStructUpdate'",
                       {VersionToInt(QStringLiteral(OSSIRA5_VERSION))});
}

void writeInitialUser(const QString& settingsPath, const QString& userName, const QString& password) {
    platform::shell::IniFile settings(settingsPath);
    settings.writeString("InitialUser", "UserName", userName);
    settings.writeString("InitialUser", "Password", password);
    settings.saveOwnerOnly();
}

void writeFirstStartMarker() {
    QFile marker(FirstStartMarkerPath());
    if (!marker.open(QIODevice::WriteOnly))
        throw std::runtime_error(("set up the installation: the first-start marker " + marker.fileName() +
                                  " cannot be written").toStdString());
    marker.close();
}

// The initial password the settings hold for the superuser, when it is one
// this start may give again (a start that was interrupted wrote it).
QString keptInitialPassword(const QString& settingsPath, const QString& userName) {
    const platform::shell::IniFile settings(settingsPath);
    const QString password = settings.readString("InitialUser", "Password");
    if (settings.readString("InitialUser", "UserName") != userName || password.size() < 10)
        return {};
    return password;
}

// A server database is laid out in one transaction with its superuser: a
// start interrupted before its commit leaves the server as it was, one
// interrupted after it a whole database. The superuser's password and the
// first-start marker are written before the transaction, so that a commit
// is never made without them; a layout that fails (another workstation laid
// the database out at the same moment) puts the settings back.
void layOutServerDatabase(platform::db::Connection& c, const QString& settingsPath, InstallationReport& report) {
    report.superuserName = QLatin1String(kSuperuserName);
    report.superuserPassword = randomPassword(10);
    const platform::shell::IniFile before(settingsPath);
    const QString oldName = before.readString("InitialUser", "UserName");
    const QString oldPassword = before.readString("InitialUser", "Password");
    const bool hadMarker = QFile::exists(FirstStartMarkerPath());
    writeInitialUser(settingsPath, report.superuserName, report.superuserPassword);
    writeFirstStartMarker();
    platform::shell::PausePoint("server-layout-settings");
    try {
        suite::database::layoutDatabase(c, [&] {
            platform::shell::PausePoint("server-layout-tables");
            setStructureVersion(c);
            addSuperuser(c, report.superuserName, report.superuserPassword, false);
            platform::shell::PausePoint("server-layout-superuser");
        });
    } catch (...) {
        try {
            if (oldPassword.isEmpty()) {
                RemoveInitialUser(settingsPath);
            } else {
                writeInitialUser(settingsPath, oldName, oldPassword);
            }
            if (!hadMarker)
                QFile::remove(FirstStartMarkerPath());
        } catch (const std::exception& e) {
            qWarning().noquote() << "set up the installation: put the settings back:" << e.what();
        }
        throw;
    }
    platform::shell::PausePoint("server-layout-committed");
    report.databaseCreated = true;
}

// A server database whose tables are there but that holds no user: a first
// start that was interrupted between its tables and its superuser (earlier
// versions made them one after the other). It is finished: the superuser is
// made, with the password the settings kept for it when there is one, and
// the start says so. A database with users is left as it is.
void finishInterruptedServerStart(platform::db::Connection& c, const QString& settingsPath,
                                  InstallationReport& report) {
    if (!c.tableExists("Users41"))
        return;
    if (c.engine().select("SELECT COUNT(*) FROM Users41", {}).rows.at(0).at(0).toLongLong() != 0)
        return;
    report.superuserName = QLatin1String(kSuperuserName);
    report.superuserPassword = keptInitialPassword(settingsPath, report.superuserName);
    if (report.superuserPassword.isEmpty())
        report.superuserPassword = randomPassword(10);
    writeInitialUser(settingsPath, report.superuserName, report.superuserPassword);
    // Its restructure never ran either.
    writeFirstStartMarker();
    bool made = false;
    c.inTransaction([&] {
        // Two workstations finishing at the same moment make one superuser.
        c.engine().executeScript("LOCK TABLE " + c.engine().qualifiedTable("Users41") + " IN EXCLUSIVE MODE");
        if (c.engine().select("SELECT COUNT(*) FROM Users41", {}).rows.at(0).at(0).toLongLong() != 0)
            return;
        setStructureVersion(c);
        addSuperuser(c, report.superuserName, report.superuserPassword, false);
        made = true;
    });
    if (!made) {
        report.superuserName.clear();
        report.superuserPassword.clear();
        return;
    }
    report.databaseCreated = true;
    report.interruptedStartFinished = true;
}
// The lock held while a workstation lays out an empty server database: on
// the server, across workstations, until it ends (or its connection goes).
// Throws ServerLayoutBusy when another workstation holds it.
std::unique_ptr<platform::db::TableLock> holdServerLayout(platform::db::Connection& c) {
    try {
        return c.engine().lockTable(QStringLiteral("Ossira5 database layout"), true);
    } catch (const platform::db::DbError& e) {
        if (e.code() != platform::db::ErrLockFailed)
            throw;
        throw ServerLayoutBusy(c.connectPath());
    }
}

} // namespace

ServerLayoutBusy::ServerLayoutBusy(const QString& database)
    : std::runtime_error(
          QStringLiteral("Another workstation is laying out the new database %1 on the server at this moment. Wait "
                         "until it has finished (its program shows the login), then start the program again: it "
                         "will work on that database.")
              .arg(database)
              .toStdString()) {}

void CompleteServerWorkstationSettings(const QString& settingsPath, const QString& dataFolder) {
    if (!ReadServerSettings(settingsPath).isSet())
        return;
    const platform::shell::IniFile ini(settingsPath);
    for (const char* key : {"TablePasswordPassphrase", "MainTablePasswordText", "SecondTablePasswordText",
                            "UserPasswordKeyText"})
        if (!ini.readString(QStringLiteral("TablePasswords"), QLatin1String(key)).isEmpty())
            return; // the file has them, or some of them: LoadTablePasswordConfig names what is missing
    // The local database a fallback would use needs the values it was made with.
    if (!existingDatabaseFiles(dataFolder).isEmpty())
        return;
    SaveTablePasswordConfig(NewTablePasswordConfig(), settingsPath);
    qInfo().noquote() << "start: the table-password values of this workstation were written into" << settingsPath;
}

InstallationReport EnsureInstallation() {
    InstallationReport report;
    const QString adsIni = platform::shell::defaultAdsIniPath();
    const bool newAdsIni = !QFile::exists(adsIni);
    const QString settingsPath = DefaultTablePasswordConfigPath();
    if (newAdsIni) {
        // The folder before the file that names it: a start interrupted in
        // between finds the folder and writes the file again. An installation
        // whose settings name a server makes no folder before the server is
        // reached (below).
        if (!QFile::exists(settingsPath) || !ReadServerSettings(settingsPath).isSet()) {
            const QString folder = platform::shell::resolveProgramRelative(QLatin1String(kDefaultDataFolder));
            if (!QDir().mkpath(folder))
                throw std::runtime_error(("set up the installation: the database folder " + folder +
                                          " cannot be created").toStdString());
        }
        writeAdsIni(adsIni);
    }
    const auto alias = platform::shell::resolveAlias("Ossira5", adsIni);
    if (!alias)
        throw std::runtime_error(("set up the installation: " + adsIni + " has no entry Ossira5 in [Databases]").toStdString());
    report.dataFolder = alias->folder;

    // The server of the installation is reached before anything is written in
    // the database folder: a server that cannot be used stops the start
    // (ServerUnavailable), unless the installation allows the folder instead.
    if (QFile::exists(settingsPath)) {
        CompleteServerWorkstationSettings(settingsPath, alias->folder);
        SetTablePasswordConfig(LoadTablePasswordConfig(settingsPath));
        SetServerSettings(ReadServerSettings(settingsPath));
    }
    platform::db::Connection c("install");
    c.setConnectPath(alias->folder);
    c.setPrivateTables(suite::database::privateTables());
    UseInstallationServer(c);
    if (c.server().isSet() && !c.server().localFallback)
        c.connect();

    // Only the folder of a new ads.ini is made here: a folder that an existing
    // ads.ini names and that is not there is a mistyped or missing path, never
    // the place for a new empty database.
    // A workstation of a server installation keeps no database in the
    // folder (only the guide the Help buttons open): it is made when missing,
    // and the start goes on without it when it cannot be.
    if (!QFileInfo(alias->folder).isDir() && c.server().isSet() && !c.server().localFallback) {
        if (!QDir().mkpath(alias->folder))
            qWarning().noquote() << "start: the folder" << alias->folder
                                 << "for the guide of this workstation cannot be created";
    }
    if (!QFileInfo(alias->folder).isDir() && !(c.server().isSet() && !c.server().localFallback)) {
        if (!newAdsIni)
            throw std::runtime_error(("start: the database folder " + alias->folder + " named by the alias Ossira5 in " +
                                      adsIni + " does not exist. Correct the path in " + adsIni +
                                      " or make the folder reachable; nothing was written.")
                                         .toStdString());
        if (!QDir().mkpath(alias->folder))
            throw std::runtime_error(("set up the installation: the database folder " + alias->folder +
                                      " cannot be created").toStdString());
    }
    // The guide the Help buttons open; a folder that cannot take it still
    // works, and the Help buttons then name the missing file.
    if (QString error; !InstallHelpFile(alias->folder, &error))
        qWarning().noquote() << error;

    if (QFileInfo(alias->folder).isDir())
        clearInterruptedLayout(alias->folder);
    const QStringList databaseFiles = existingDatabaseFiles(alias->folder);
    const bool databaseExists = !databaseFiles.isEmpty();
    if (!QFile::exists(settingsPath)) {
        if (databaseExists)
            throw std::runtime_error(("start: the table-password settings " + settingsPath +
                                      " are missing, so the database in " + alias->folder + " cannot be read")
                                         .toStdString());
        SaveTablePasswordConfig(NewTablePasswordConfig(), settingsPath);
        SetTablePasswordConfig(LoadTablePasswordConfig(settingsPath));
        SetServerSettings(ReadServerSettings(settingsPath));
    }

    if (c.server().isSet()) {
        c.connect();
        ReportServerFallback(c);
        if (c.serverError().isEmpty()) {
            report.dataFolder = c.connectPath();
            if (c.tableExists("OsConfig")) {
                finishInterruptedServerStart(c, settingsPath, report);
                return report;
            }
            // One workstation lays an empty server database out; a second
            // one starting at the same moment is told so (and finds the
            // database there at its next start), or, when the first has just
            // finished, starts on it.
            const auto layingOut = holdServerLayout(c);
            if (c.tableExists("OsConfig"))
                finishInterruptedServerStart(c, settingsPath, report);
            else
                layOutServerDatabase(c, settingsPath, report);
            return report;
        }
    }
    // A server named by the settings but not in use: the local folder is a
    // fallback, and the settings (the server's initial password among them)
    // belong to the server's installation.
    const bool fallback = c.server().isSet();
    if (databaseExists) {
        // A database is never laid out again over what is left of one.
        checkDatabaseFiles(alias->folder, databaseFiles);
        refuseHalfInstallation(alias->folder, settingsPath);
        return report;
    }
    // On a folder the database is laid out beside it and moved in when
    // complete: an interruption leaves no database or a whole one.
    const QString staging = alias->folder + "/" + kStagingFolder;
    if (!QDir().mkpath(staging))
        throw std::runtime_error(("set up the installation: the folder " + staging + " cannot be created")
                                     .toStdString());
    c.disconnect();
    c.setConnectPath(staging);
    c.connect();
    try {
        suite::database::layoutDatabase(c);
        // A new database has the structure of this program's version.
        setStructureVersion(c);
        report.superuserName = QLatin1String(kSuperuserName);
        report.superuserPassword = randomPassword(10);
        addSuperuser(c, report.superuserName, report.superuserPassword, true);
    } catch (...) {
        c.disconnect();
        QDir(staging).removeRecursively();
        throw;
    }
    c.disconnect();
    // The password and the marker before the database: a start interrupted
    // after them lays the database out again and writes both anew. A
    // fallback database's password is only shown: the settings keep the
    // server's.
    if (!fallback)
        writeInitialUser(settingsPath, report.superuserName, report.superuserPassword);
    report.passwordKept = !fallback;
    writeFirstStartMarker();
    moveLaidOutDatabase(staging, alias->folder);
    report.databaseCreated = true;
    return report;
}

QString NewInstallationText(const InstallationReport& r) {
    const QString login = QStringLiteral("Log in as \"%1\" with the initial password \"%2\" and change it in the "
                                         "user administration.")
                              .arg(r.superuserName, r.superuserPassword);
    if (r.interruptedStartFinished)
        return QStringLiteral("The first start on the server database %1 was interrupted before its superuser was "
                              "made, so nobody could log in. This start has finished it: the superuser was made now.\n"
                              "%2\nThe password is also kept in the installation's tablepasswords.ini (section "
                              "InitialUser).")
            .arg(r.dataFolder, login);
    if (!r.passwordKept)
        return QStringLiteral("The database server cannot be used, and the local database folder %1 held no database: "
                              "a new, empty local database was laid out there.\n%2\nNote the password now: it is kept "
                              "nowhere else, since the installation's tablepasswords.ini keeps the initial password of "
                              "the server's database.")
            .arg(r.dataFolder, login);
    return QStringLiteral("A new database was laid out in %1.\n%2\nThe password is also kept in the installation's "
                          "tablepasswords.ini (section InitialUser).")
        .arg(r.dataFolder, login);
}

} // namespace ossira5
