#include "serverconfig.h"

#include "db/connection.h"
#include "shell/inifile.h"
#include "ui/dialogs.h"

#include <QFile>
#include <QSet>
#include <QtGlobal>
#include <stdexcept>
#include <sys/stat.h>

namespace ossira5 {

namespace {
const char* kSection = "Server";
platform::db::ServerSettings g_server;
QSet<QString> g_reported;

[[noreturn]] void fail(const QString& path, const QString& what) {
    throw std::runtime_error(QStringLiteral("server settings in %1: %2").arg(path, what).toStdString());
}

int readNumber(const platform::shell::IniFile& ini, const QString& path, const char* key, int fallback, int low,
               int high) {
    const QString text = ini.readString(kSection, key).trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        fail(path, QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"").arg(key).arg(low).arg(high).arg(text));
    return n;
}
} // namespace

platform::db::ServerSettings ReadServerSettings(const QString& settingsPath) {
    const platform::shell::IniFile ini(settingsPath);
    platform::db::ServerSettings s;
    s.host = ini.readString(kSection, "Host").trimmed();
    if (s.host.isEmpty())
        return {};
    s.port = readNumber(ini, settingsPath, "Port", 5432, 1, 65535);
    s.connectTimeoutSeconds = readNumber(ini, settingsPath, "ConnectTimeout", 5, 1, 600);
    s.database = ini.readString(kSection, "Database").trimmed();
    s.user = ini.readString(kSection, "User").trimmed();
    s.password = ini.readString(kSection, "Password");
    if (s.database.isEmpty())
        fail(settingsPath, QStringLiteral("Host is set but Database is missing"));
    if (s.user.isEmpty())
        fail(settingsPath, QStringLiteral("Host is set but User is missing"));
    return s;
}

void WriteServerSettings(const platform::db::ServerSettings& server, const QString& settingsPath) {
    platform::shell::IniFile ini(settingsPath);
    for (const char* key : {"Host", "Port", "Database", "User", "Password", "ConnectTimeout"})
        ini.deleteKey(kSection, key);
    if (server.isSet()) {
        ini.writeString(kSection, "Host", server.host);
        ini.writeString(kSection, "Port", QString::number(server.port));
        ini.writeString(kSection, "Database", server.database);
        ini.writeString(kSection, "User", server.user);
        ini.writeString(kSection, "Password", server.password);
        ini.writeString(kSection, "ConnectTimeout", QString::number(server.connectTimeoutSeconds));
    }
    ini.saveOwnerOnly();
}

void SetServerSettings(const platform::db::ServerSettings& server) {
    g_server = server;
    g_reported.clear();
}

const platform::db::ServerSettings& CurrentServerSettings() { return g_server; }

void UseInstallationServer(platform::db::Connection& c) { c.setServer(g_server); }

QString ServerFallbackText(const platform::db::Connection& c) {
    if (!c.server().isSet() || c.serverError().isEmpty())
        return {};
    return QStringLiteral("The database server %1 cannot be used (%2).\nThe program works on the local database "
                          "folder %3; changes made there do not reach the other workstations.")
        .arg(c.server().describe(), c.serverError(), c.folder());
}

void ReportServerFallback(const platform::db::Connection& c) {
    const QString text = ServerFallbackText(c);
    if (text.isEmpty() || g_reported.contains(c.server().describe()))
        return;
    g_reported.insert(c.server().describe());
    qWarning("%s", qPrintable(text));
    platform::ui::Dialogs::warning(text);
}

} // namespace ossira5
