#pragma once
// The database server of the installation. Several workstations share one
// database on a server; the section [Server] of the installation's settings
// file (tablepasswords.ini, readable by its owner only) names it:
//   Host, Port (5432), Database, User, Password, ConnectTimeout (seconds, 5),
//   LocalFallback (0; 1: work on the local database folder when the server
//   cannot be used).
// Without a Host the programs work on the database folder of their alias.
// With one, every connection of the program works on the server, and on the
// folder only where LocalFallback allows it.
#include "db/serversettings.h"

#include <QString>

namespace platform::db {
class Connection;
class ServerUnavailable;
}

namespace ossira5 {

// Reads [Server] of the settings file; no Host gives settings that are not set.
// Throws std::runtime_error naming the file and the entry for a bad port or
// timeout, or a host without a database or user.
platform::db::ServerSettings ReadServerSettings(const QString& settingsPath);
// Writes [Server] (removes it for settings that are not set) and keeps the file
// readable by its owner only.
void WriteServerSettings(const platform::db::ServerSettings& server, const QString& settingsPath);

// The server of this run, set once at start (not set until then).
void SetServerSettings(const platform::db::ServerSettings& server);
const platform::db::ServerSettings& CurrentServerSettings();

// Gives the connection the server of this run (nothing when none is set).
void UseInstallationServer(platform::db::Connection& c);

// The message of a connection that fell back to its folder although a server
// is set, naming the server and why it was not used (never the password);
// empty when the server is in use or none is set.
QString ServerFallbackText(const platform::db::Connection& c);

// The message of a start whose server cannot be used: which server, why
// (never the password), and that no other database is used in its place.
QString ServerUnavailableText(const platform::db::ServerUnavailable& e);
// Shows ServerUnavailableText and asks to try again or to quit: true for
// another try.
bool AskRetryServer(const platform::db::ServerUnavailable& e);

// A window title that says which database is in use when the connection
// works on its folder although a server is set; `title` itself otherwise.
QString DatabaseInUseTitle(const QString& title, const platform::db::Connection& c);

// Shows ServerFallbackText once a run for each server (the first connection
// that falls back tells it; the others of the run are quiet).
void ReportServerFallback(const platform::db::Connection& c);

} // namespace ossira5
