#pragma once
// Where the database server is and who logs in. The password comes from the
// installation's settings; it is never part of a message or a log.
#include <QString>

namespace platform::db {

struct ServerSettings {
    QString host;           // name or address; empty: no server is configured
    int port = 5432;
    QString database;
    QString user;
    QString password;
    int connectTimeoutSeconds = 5; // how long an unreachable server is waited for
    // When the server cannot be used, work on the local database folder
    // instead (a second database that no other workstation sees). Off unless
    // the installation allows it.
    bool localFallback = false;

    bool isSet() const { return !host.isEmpty(); }
    friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
    // "host:port/database" for messages (no user, no password).
    QString describe() const { return QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(database); }

    // The settings of a libpq connection string ("host=... port=... dbname=...
    // user=... password=..."; host 127.0.0.1 when not given). Throws
    // std::invalid_argument when the string cannot be read.
    static ServerSettings fromConnectionString(const QByteArray& conninfo);
};

} // namespace platform::db
