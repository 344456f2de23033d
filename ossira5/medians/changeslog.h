#pragma once
// The change log of the database folder (changes.log): one line per change
// of settings, medians or weight regressions.
#include <QDateTime>
#include <QString>

namespace platform::db {
class Connection;
}

namespace ossira5 {

// "<date and time> - <user> - [<section>].[<entry>] <change>".
QString ChangeLogLine(const QDateTime& when, const QString& user, const QString& section, const QString& entry,
                      const QString& change);

// Appends `line` to changes.log of `dataFolder`. A folder without one first
// gets a copy of the program folder's log when there is one (the program
// folder's file stays), else an empty log. The line is appended, so what the
// log held is never rewritten, under the file's lock (core/lockedappend.h). Throws std::runtime_error naming the file when
// it cannot be written.
void AppendChangesLog(const QString& dataFolder, const QString& programFolder, const QString& line);
// The log of the connection's database: changes.log of its folder on the
// local engine, the database's log rows on a server (core/sharedfiles.h),
// which every workstation shares.
void AppendChangesLog(platform::db::Connection& c, const QString& programFolder, const QString& line);

} // namespace ossira5
