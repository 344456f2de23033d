#include "installation.h"
#include "dminit.h"
#include "languagetables.h"
#include "serverconfig.h"
#include "tablepasswordconfig.h"
#include "tablepasswords.h"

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
#include <QRandomGenerator>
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

void writeAdsIni(const QString& path) {
    platform::shell::IniFile ini(path);
    ini.writeString("Databases", "Ossira5", "./Data;L");
    ini.save();
}

void addSuperuser(platform::db::Connection& c, const QString& userName, const QString& password) {
    platform::db::Table users(&c, "TblUsers", "Users41");
    users.afterOpen = SecondPasswordAfterOpen;
    users.open();
    users.append();
    users["Name"].setValue("superuser");
    users["Username"].setValue(userName);
    users["Level"].setValue(1);
    users["Password"].setValue(*EncryptWithKey(password, CurrentTablePasswordConfig().UserPasswordKeyText));
    users.post();
    users.encryptTable();
}
} // namespace

InstallationReport EnsureInstallation() {
    InstallationReport report;
    const QString adsIni = platform::shell::defaultAdsIniPath();
    if (!QFile::exists(adsIni))
        writeAdsIni(adsIni);
    const auto alias = platform::shell::resolveAlias("Ossira5", adsIni);
    if (!alias)
        throw std::runtime_error(("set up the installation: " + adsIni + " has no entry Ossira5 in [Databases]").toStdString());
    report.dataFolder = alias->folder;
    if (!QDir().mkpath(alias->folder))
        throw std::runtime_error(("set up the installation: the database folder " + alias->folder +
                                  " cannot be created").toStdString());
    // The guide the Help buttons open; a folder that cannot take it still
    // works, and the Help buttons then name the missing file.
    if (QString error; !InstallHelpFile(alias->folder, &error))
        qWarning().noquote() << error;

    const QString settingsPath = DefaultTablePasswordConfigPath();
    const bool databaseExists = QFile::exists(alias->folder + "/" + platform::db::SqliteEngine::kMainFile);
    if (!QFile::exists(settingsPath)) {
        if (databaseExists)
            throw std::runtime_error(("start: the table-password settings " + settingsPath +
                                      " are missing, so the database in " + alias->folder + " cannot be read")
                                         .toStdString());
        SaveTablePasswordConfig(NewTablePasswordConfig(), settingsPath);
    }
    SetTablePasswordConfig(LoadTablePasswordConfig(settingsPath));
    SetServerSettings(ReadServerSettings(settingsPath));

    platform::db::Connection c("install");
    c.setConnectPath(alias->folder);
    c.setPrivateTables(suite::database::privateTables());
    UseInstallationServer(c);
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
    if (!onServer && databaseExists)
        return report;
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
        for (const char* f : {platform::db::SqliteEngine::kMainFile, platform::db::SqliteEngine::kPrivateFile})
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(alias->folder + "/" + f + suffix);
        throw;
    }
    c.disconnect();
    platform::shell::IniFile settings(settingsPath);
    settings.writeString("InitialUser", "UserName", report.superuserName);
    settings.writeString("InitialUser", "Password", report.superuserPassword);
    settings.saveOwnerOnly();
    QFile marker(FirstStartMarkerPath());
    if (!marker.open(QIODevice::WriteOnly))
        throw std::runtime_error(("set up the installation: the first-start marker " + marker.fileName() +
                                  " cannot be written").toStdString());
    report.databaseCreated = true;
    return report;
}

} // namespace ossira5
