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
#include <memory>

namespace platform::db {
class Connection;
class TableLock;
}

namespace ossira5 {

// True when the connection keeps the shared files in its database (a server).
bool SharedFilesInDatabase(platform::db::Connection& c);

// The archive file of a report name of the history table: the name under the
// "reports" folder of the data folder. Empty when the name is not a plain
// file name (empty, a path, "." or ".."), since a table row must not lead
// elsewhere.
QString ReportArchivePath(const QString& DataFolder, const QString& ReportName);

// What StoreArchivedReport wrote of a report.
struct ArchivedReportWrite {
    bool stored = false; // false: a report of that name is there already, and nothing was written
    QString name;
    QString pending;     // on the local engine: the report's temporary file until it is put in place
    // With the commit (see StoreArchivedReport): set when the server refused
    // the report's row, once the transaction has ended.
    std::shared_ptr<bool> refused;
};

// The words a report history shows for an archived report: "Report" and its
// number among the pregnancy's reports ("1234_2.raf" gives "Report 2"); a
// name of another form without its ".raf".
QString ArchivedReportCaption(const QString& ReportName);

// The name of a printing as the user sees it and as a PDF of it is called by
// default: the parts that are not empty, joined by blanks, each character
// that a file name cannot hold made a dash.
QString PrintingName(const QStringList& Parts);

// Stores the archived report `name` (a plain file name): on the local engine
// the file reports/<name> of the database folder, readable by its owner only
// (0600, its folder 0700) from its first byte, written whole under a hidden
// temporary name (".<name>.XXXXXX") that PlaceArchivedReport turns into its
// name once the caller's transaction, with the report's history row, is
// committed; on a server a row of the database written in the connection's
// current transaction (so the caller's history row and the report are kept
// or lost together). An archived report is never replaced: `stored` false,
// with nothing written, when one of that name exists. The caller holds the
// pregnancy's archive lock (LockArchivingPregnancy) from before this call
// to the report's place. Throws DbError naming the operation and the file or
// row.
//
// `withTheCommit`: on a server whose writes wait for the transaction's next
// exchange (Engine::defersWrites), the report's row waits with them instead
// of being sent and answered at once; `stored` is then true, and a report of
// that name there already makes the server refuse the row: the commit fails
// with ErrDuplicateKey, storing nothing of the transaction, and `refused` is
// set. The caller then archives again without it, which passes the number
// over. Elsewhere it asks at once, as without it.
ArchivedReportWrite StoreArchivedReport(platform::db::Connection& c, const QString& name, const QByteArray& pdf,
                                        bool withTheCommit = false);
// Puts the report that StoreArchivedReport wrote in place (nothing to do on
// a server). Throws DbError naming the file; its temporary is then left for
// CompleteArchivedReports.
void PlaceArchivedReport(platform::db::Connection& c, const ArchivedReportWrite& report);
// Takes back a report just stored by StoreArchivedReport whose transaction
// did not commit: on the local engine its file is removed (on a server the
// rollback took its row). Never throws.
void DiscardArchivedReport(platform::db::Connection& c, const ArchivedReportWrite& report);
// The lock of the pregnancy row `pregId` towards the other connections, as
// an edit of the row takes it, while the returned object lives (null when
// the row is not there): an archive holds it from its report's first byte to
// its place, so that CompleteArchivedReports leaves the reports being
// archived alone. Throws DbError ErrLockFailed when another connection holds
// the row.
std::unique_ptr<platform::db::TableLock> LockArchivingPregnancy(platform::db::Connection& c, qint64 pregId);
// On the local engine, what archives that ended before their report took its
// name (killed, the power gone) left in the reports folder: a report whose
// history row was committed is put in place, every other temporary report
// removed; those of a pregnancy that another connection holds are left to
// the next time. Returns how many were put in place and removed (nothing on
// a server, where a report is one row with its history). Throws DbError
// naming what could not be read or changed.
struct ArchiveCompletion {
    int placed = 0;
    int removed = 0;
};
ArchiveCompletion CompleteArchivedReports(platform::db::Connection& c);
// The archive of the local engine made private: the reports folder 0700 and
// every report in it 0600, as those of an earlier version may not be.
// Returns how many were changed (nothing on a server). Throws DbError
// naming what could not be changed.
int RestrictReportArchive(platform::db::Connection& c);

// The columns of the report history that an older database lacks (the
// moment a report was printed and its design) added to OsPatHistReports, as
// a new database has them. Throws DbError.
void EnsureReportHistoryColumns(platform::db::Connection& c);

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
