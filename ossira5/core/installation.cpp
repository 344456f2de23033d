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

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

void addSuperuser(platform::db::Connection& c, const QString& userName, const QString& password) {
    platform::db::Table users(&c, "TblUsers", "Users41");
    users.afterOpen = SecondPasswordAfterOpen;
    users.open();
    users.append();
    users["Name"].setValue("superuser");
    users["Username"].setValue(userName);
    users["Level"].setValue(1);
    SetUserPassword(users, password);
    users.post();
    users.encryptTable();
}
} // namespace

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
    if (!QFileInfo(alias->folder).isDir()) {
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

    bool onServer = false;
    if (c.server().isSet()) {
        c.connect();
        onServer = c.serverError().isEmpty();
        ReportServerFallback(c);
        if (onServer) {
            report.dataFolder = c.connectPath();
            if (c.tableExists("OsConfig"))
                return report;
        }
    }
    if (!onServer && databaseExists) {
        // A database is never laid out again over what is left of one.
        checkDatabaseFiles(alias->folder, databaseFiles);
        refuseHalfInstallation(alias->folder, settingsPath);
        return report;
    }
    // On a folder the database is laid out beside it and moved in when
    // complete: an interruption leaves no database or a whole one.
    const QString staging = alias->folder + "/" + kStagingFolder;
    if (!onServer) {
        if (!QDir().mkpath(staging))
            throw std::runtime_error(("set up the installation: the folder " + staging + " cannot be created")
                                         .toStdString());
        c.disconnect();
        c.setConnectPath(staging);
    }
    c.connect();
    try {
        suite::database::layoutDatabase(c);
        // A new database has the structure of this program's version.
        c.engine().execute("UPDATE OsConfig SET IntValue = ? WHERE Section = 'Startup' AND \"Entry\" = 'LastStructUpdate'",
                           {VersionToInt(QStringLiteral(OSSIRA5_VERSION))});
        report.superuserName = QStringLiteral("admin");
        report.superuserPassword = randomPassword(10);
        addSuperuser(c, report.superuserName, report.superuserPassword);
    } catch (...) {
        // A server database is left empty again (the folder's files go below).
        if (onServer) {
            try {
                for (const QString& t : c.tableNames())
                    c.engine().dropTable(t);
            } catch (const platform::db::DbError& e) {
                qWarning().noquote() << "remove the half laid out server database:" << e.text();
            }
            c.disconnect();
            throw;
        }
        c.disconnect();
        QDir(staging).removeRecursively();
        throw;
    }
    c.disconnect();
    // The password and the marker before the database: a start interrupted
    // after them lays the database out again and writes both anew.
    platform::shell::IniFile settings(settingsPath);
    settings.writeString("InitialUser", "UserName", report.superuserName);
    settings.writeString("InitialUser", "Password", report.superuserPassword);
    settings.saveOwnerOnly();
    QFile marker(FirstStartMarkerPath());
    if (!marker.open(QIODevice::WriteOnly))
        throw std::runtime_error(("set up the installation: the first-start marker " + marker.fileName() +
                                  " cannot be written").toStdString());
    marker.close();
    if (!onServer)
        moveLaidOutDatabase(staging, alias->folder);
    report.databaseCreated = true;
    return report;
}

} // namespace ossira5
