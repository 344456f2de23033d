#pragma once
// changes.log, the log of configuration changes in the data folder (on a
// server installation in the server database): one line
// per change, the local date and time, the logged-in user and what changed.
// Writers append their lines under a lock on the file, so the lines of two
// workstations writing at once are all kept; nothing reads the file back.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace platform::db {
class Connection;
}

namespace ossira5 {

// The file in `folder` (the folder of the main connection).
QString ChangeLogPath(const QString& folder);

// Makes sure the file exists in `folder`: an old changes.log of the program
// folder is moved there, otherwise an empty one is created. Throws
// std::runtime_error naming the file when it cannot be made.
void PrepareChangeLog(const QString& folder);

// "<short date> <long time> - <user>" + text, the head every line carries.
QString ChangeLogLine(const QString& text, const QDateTime& at = QDateTime::currentDateTime(),
                      const QString& user = {});

// Prepares the file and appends `lines` (each a whole line) in one write
// under an exclusive lock of the file. Throws std::runtime_error naming the
// file when it cannot be opened, locked or written.
void AppendChangeLog(const QString& folder, const QStringList& lines);
// The log of the connection's database: the file in its folder on the local
// engine, the database's log rows on a server (core/sharedfiles.h), which
// every workstation shares.
void AppendChangeLog(platform::db::Connection& c, const QStringList& lines);

} // namespace ossira5
