/*
 * Carries one choice of database server from the settings file to the connections and the messages
 * about it. ReadServerSettings only returns what it parsed; the caller has to store it with
 * SetServerSettings before UseInstallationServer can hand it to a connection. The fallback text
 * and title judge the connection's own server and error, while ServerUnavailableText names the
 * server stored for the run.
 */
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

// A missing or blank entry gives the fallback; otherwise the whole text must parse and lie within
// the inclusive bounds. For Port, 65535 passes, while 65536 and 54x both throw.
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
    // Tested before the other entries, so without a Host a bad Port or a missing Database raises
    // no error.
    if (s.host.isEmpty())
        return {};
    s.port = readNumber(ini, settingsPath, "Port", 5432, 1, 65535);
    s.connectTimeoutSeconds = readNumber(ini, settingsPath, "ConnectTimeout", 5, 1, 600);
    s.database = ini.readString(kSection, "Database").trimmed();
    s.user = ini.readString(kSection, "User").trimmed();
    // Not trimmed like the entries around it, because a blank at either end can be part of a
    // password.
    s.password = ini.readString(kSection, "Password");
    s.localFallback = readNumber(ini, settingsPath, "LocalFallback", 0, 0, 1) == 1;
    if (s.database.isEmpty())
        fail(settingsPath, QStringLiteral("Host is set but Database is missing"));
    if (s.user.isEmpty())
        fail(settingsPath, QStringLiteral("Host is set but User is missing"));
    return s;
}

void WriteServerSettings(const platform::db::ServerSettings& server, const QString& settingsPath) {
    platform::shell::IniFile ini(settingsPath);
    // All the entries go first, so unset settings leave none behind and an old LocalFallback of 1
    // cannot survive: it is written back only when on. An entry added to the reader belongs in
    // this list too.
    for (const char* key : {"Host", "Port", "Database", "User", "Password", "ConnectTimeout", "LocalFallback"})
        ini.deleteKey(kSection, key);
    if (server.isSet()) {
        ini.writeString(kSection, "Host", server.host);
        ini.writeString(kSection, "Port", QString::number(server.port));
        ini.writeString(kSection, "Database", server.database);
        ini.writeString(kSection, "User", server.user);
        ini.writeString(kSection, "Password", server.password);
        ini.writeString(kSection, "ConnectTimeout", QString::number(server.connectTimeoutSeconds));
        if (server.localFallback)
            ini.writeString(kSection, "LocalFallback", QStringLiteral("1"));
    }
    ini.saveOwnerOnly();
}

void SetServerSettings(const platform::db::ServerSettings& server) {
    g_server = server;
    // With the memory emptied, a fallback is reported again after the settings change, even for
    // the same server.
    g_reported.clear();
}

const platform::db::ServerSettings& CurrentServerSettings() { return g_server; }

void UseInstallationServer(platform::db::Connection& c) { c.setServer(g_server); }

QString ServerFallbackText(const platform::db::Connection& c) {
    // A fallback means both a server that is set and a recorded error; DatabaseInUseTitle makes
    // the same test, so message and window title agree.
    if (!c.server().isSet() || c.serverError().isEmpty())
        return {};
    return QStringLiteral("The database server %1 cannot be used (%2).\nThe program works on the local database "
                          "folder %3; changes made there do not reach the other workstations.")
        .arg(c.server().describe(), c.serverError(), c.folder());
}

QString ServerUnavailableText(const platform::db::ServerUnavailable& e) {
    return QStringLiteral("The database server %1 cannot be used:\n%2\n\nThe program does not work on another "
                          "database in its place. Try again once the server can be reached, or quit.")
        .arg(CurrentServerSettings().describe(), e.message());
}

bool AskRetryServer(const platform::db::ServerUnavailable& e) {
    qWarning("%s", qPrintable(e.text()));
    platform::ui::DialogRequest r;
    r.type = platform::ui::DialogType::Error;
    r.text = ServerUnavailableText(e);
    r.buttons = platform::ui::Buttons(platform::ui::Button::Retry) | platform::ui::Button::Abort;
    r.buttonCaptions = {QStringLiteral("Quit"), QStringLiteral("Try again")}; // standard order: Abort, Retry
    // Any answer other than Retry counts as quitting.
    return platform::ui::Dialogs::show(r) == platform::ui::Button::Retry;
}

QString DatabaseInUseTitle(const QString& title, const platform::db::Connection& c) {
    if (!c.server().isSet() || c.serverError().isEmpty())
        return title;
    return QStringLiteral("%1 - local database %2 (server %3 not in use)").arg(title, c.folder(), c.server().describe());
}

void ReportServerFallback(const platform::db::Connection& c) {
    const QString text = ServerFallbackText(c);
    if (text.isEmpty() || g_reported.contains(c.server().describe()))
        return;
    // Remembered before the dialog opens, so a further report for the same server made meanwhile
    // stays quiet. Servers are told apart by their description alone.
    g_reported.insert(c.server().describe());
    qWarning("%s", qPrintable(text));
    platform::ui::Dialogs::warning(text);
}

} // namespace ossira5
