#pragma once
// changes.log, the log of the changes to settings, median lists and weight
// regressions: one line per change, kept in the folder of the main connection
// (on a server installation in the server database, core/sharedfiles.h). This
// is its only writer: the settings window, the median apply and the weight
// apply all append through it.
//
// A line is "<short date> <long time> - <user>" followed by what changed,
// usually " - [<section>].[<entry>] <change>". Lines are appended in one
// write under an exclusive lock of the file, so the lines of two workstations
// writing at once are all kept; nothing reads the file back.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace platform::db {
class Connection;
}

namespace ossira5 {

// What becomes of a changes.log in the program folder when the data folder
// has none yet: the settings and weight-regression windows move it there,
// the median window copies it and leaves the old file.
enum class EarlierChangeLog { Move, Copy };

// The file in `folder` (the folder of the main connection).
QString ChangeLogPath(const QString& folder);

// Makes sure the file exists in `folder`: an old changes.log of the program
// folder is moved or copied there, otherwise an empty one is created. Throws
// std::runtime_error naming the file when it cannot be made.
void PrepareChangeLog(const QString& folder, EarlierChangeLog earlier = EarlierChangeLog::Move);

// "<short date> <long time> - <user>" + text, the head every line carries
// (the user defaults to the logged-in one).
QString ChangeLogLine(const QString& text, const QDateTime& at = QDateTime::currentDateTime(),
                      const QString& user = {});
// A whole line for one changed entry: the head, then
// " - [<section>].[<entry>] <change>".
QString ChangeLogLine(const QDateTime& at, const QString& user, const QString& section, const QString& entry,
                      const QString& change);
// The part after the head: " - [<section>].[<entry>] <change>".
QString ChangeLogEntryText(const QString& section, const QString& entry, const QString& change);

// Prepares the file and appends `lines` (each a whole line) in one write
// under an exclusive lock of the file; a file whose last line has no end
// gets one first. Throws std::runtime_error naming the file when it cannot
// be opened, locked or written.
void AppendChangeLog(const QString& folder, const QStringList& lines,
                     EarlierChangeLog earlier = EarlierChangeLog::Move);
// The log of the connection's database: the file in its folder on the local
// engine, the database's log rows on a server, which every workstation shares.
void AppendChangeLog(platform::db::Connection& c, const QStringList& lines,
                     EarlierChangeLog earlier = EarlierChangeLog::Move);

// A change and its log line agree whatever moment the program is ended at:
// the line is written with the change, in the change's transaction. On a
// server it is the database's log row itself. On a folder, whose log is a
// file outside the transaction, it is kept as a pending line in the database
// (table OsChangesPending) and goes into the file after the commit
// (CompletePendingChangeLog): a line whose change was rolled back never
// reaches the file, and one whose program was ended before it was written is
// written by the next start. Call inside the transaction; throws DbError
// when the line cannot be kept (the transaction then rolls back).
void LogChangesInTransaction(platform::db::Connection& c, const QStringList& lines,
                             EarlierChangeLog earlier = EarlierChangeLog::Move);
// Writes the pending lines of the connection's database into its changes.log,
// oldest first, and removes them: after the commit of a logged change and at
// start. A line already at the end of the file (its writer was ended before
// it removed the pending line) is not written twice. Does nothing on a
// server or outside a folder's database. Returns how many changes were
// written; throws std::runtime_error or DbError naming the file or the table
// (the lines stay pending for the next try).
int CompletePendingChangeLog(platform::db::Connection& c);

} // namespace ossira5
