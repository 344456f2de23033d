#pragma once
// What the local engine keeps as files in the database folder beside its
// tables and every workstation shares: the report archive (the "reports"
// folder) and the change log (changes.log). On a server installation the
// folder is each workstation's own, so both live in the server database
// instead: an archived report as a row holding its PDF bytes (OsArchivedReports),
// the log as one row an append (OsChangesLog, its lines in the order
// written), appended under the server's own concurrency. Callers use these functions on either engine.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform::db {
class Connection;
}

namespace ossira5 {

// True when the connection keeps the shared files in its database (a server).
bool SharedFilesInDatabase(platform::db::Connection& c);

// The archive file of a report name of the history table: the name under the
// "reports" folder of the data folder. Empty when the name is not a plain
// file name (empty, a path, "." or ".."), since a table row must not lead
// elsewhere.
QString ReportArchivePath(const QString& DataFolder, const QString& ReportName);

// Stores the archived report `name` (a plain file name): on the local engine
// the file reports/<name> of the database folder, written whole under a
// temporary name and then renamed; on a server a row of the database written
// in the connection's current transaction (so the caller's history row and
// the report are kept or lost together), replacing one of the same name.
// Throws DbError naming the operation and the file or row.
void StoreArchivedReport(platform::db::Connection& c, const QString& name, const QByteArray& pdf);

// The bytes of the archived report `name`. Throws DbError (ErrTableNotFound
// for a report that is not there) naming the file or the row.
QByteArray ReadArchivedReport(platform::db::Connection& c, const QString& name);

// On a server: appends `lines` (each a whole line, without its end) to the
// database's change log as one row; the lines of two workstations
// writing at once are all kept, each line whole. Throws DbError.
void AppendChangeLogRows(platform::db::Connection& c, const QStringList& lines);
// On a server: every line of the database's change log in the order written.
QStringList ReadChangeLogRows(platform::db::Connection& c);

} // namespace ossira5
