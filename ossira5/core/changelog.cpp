/*
 * Builds the lines of changes.log and brings them to their store: rows of the database where
 * SharedFilesInDatabase holds, otherwise the file in the connection's folder. On a folder, a
 * change logged in its transaction takes two steps: LogChangesInTransaction keeps its lines in a
 * pending table, and after the commit CompletePendingChangeLog appends them to the file and
 * deletes their rows. Both ways into the file go through PrepareChangeLog first, so an earlier log
 * is brought over before a new line is added.
 */
#include "changelog.h"

#include "core/globals.h"
#include "core/lockedappend.h"
#include "core/sharedfiles.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/tabledef.h"

#include "shell/paths.h"
#include "shell/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ossira5 {

namespace {

const QString kFileName = QStringLiteral("changes.log");

// The lines of committed changes not yet in the file of a folder.
const QString kPendingTable = QStringLiteral("OsChangesPending");

platform::db::TableDef pendingTable() {
    using platform::db::FieldType;
    // One row holds all lines of one call, hence the memo. Earlier keeps the caller's choice (1
    // for Copy, 0 for Move), because a later program run may be the one that writes the row out.
    return {kPendingTable,
            {{QStringLiteral("ID"), FieldType::AutoInc, 0},
             {QStringLiteral("Line"), FieldType::Memo, 0},
             {QStringLiteral("Earlier"), FieldType::Integer, 0}},
            {{QStringLiteral("ID"), {QStringLiteral("ID")}, true}}};
}

[[noreturn]] void fail(const QString& what, const QString& path) {
    // The reason text is taken from errno, so call this directly after the failing step or set
    // errno first.
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)))
            .toStdString());
}

} // namespace

QString ChangeLogPath(const QString& folder) { return QDir(folder).filePath(kFileName); }

void PrepareChangeLog(const QString& folder, EarlierChangeLog earlier) {
    const QString path = ChangeLogPath(folder);
    if (QFileInfo::exists(path))
        return;
    const QString old = QDir(platform::shell::programFolder()).filePath(kFileName);
    // When the data folder is the program folder, both paths name one file and there is nothing to
    // bring over.
    if (QFileInfo(old).absoluteFilePath() != QFileInfo(path).absoluteFilePath() && QFileInfo::exists(old)) {
        if (earlier == EarlierChangeLog::Move ? QFile::rename(old, path) : QFile::copy(old, path))
            return;
        // QFile's static rename and copy only return false, so errno is set here to give fail() a
        // defined text.
        errno = EACCES;
        fail(earlier == EarlierChangeLog::Move ? QStringLiteral("move changes.log of the program folder to")
                                               : QStringLiteral("copy changes.log of the program folder to"),
             path);
    }
    // Append does not truncate: if another workstation has made the file since the check above,
    // its lines stay.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        fail(QStringLiteral("create"), path);
}

QString ChangeLogLine(const QString& text, const QDateTime& at, const QString& user) {
    // Only a null user is replaced by CurrentUserName; an empty but non-null one is used as it is.
    // The text follows the user directly, so it must bring its own separator, as
    // ChangeLogEntryText does with its leading " - ".
    const QLocale locale = QLocale::system();
    return locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(at.time(), QLocale::LongFormat) + QStringLiteral(" - ") +
           (user.isNull() ? CurrentUserName : user) + text;
}

QString ChangeLogEntryText(const QString& section, const QString& entry, const QString& change) {
    return QStringLiteral(" - [") + section + QStringLiteral("].[") + entry + QStringLiteral("] ") + change;
}

QString ChangeLogLine(const QDateTime& at, const QString& user, const QString& section, const QString& entry,
                      const QString& change) {
    return ChangeLogLine(ChangeLogEntryText(section, entry, change), at, user);
}

void AppendChangeLog(const QString& folder, const QStringList& lines, EarlierChangeLog earlier) {
    // Runs before the check for an empty list, so a call without lines still makes the file.
    PrepareChangeLog(folder, earlier);
    if (lines.isEmpty())
        return;
    QByteArray data;
    for (const QString& line : lines)
        data += line.toUtf8() + '\n';
    AppendLocked(ChangeLogPath(folder), data, "\n");
}

void AppendChangeLog(platform::db::Connection& c, const QStringList& lines, EarlierChangeLog earlier) {
    if (SharedFilesInDatabase(c))
        AppendChangeLogRows(c, lines);
    else
        AppendChangeLog(c.folder(), lines, earlier);
}

void LogChangesInTransaction(platform::db::Connection& c, const QStringList& lines, EarlierChangeLog earlier) {
    if (lines.isEmpty())
        return;
    // Outside a transaction the line would be stored on its own and could remain although its
    // change failed.
    if (!c.inTransaction())
        throw std::logic_error("log a change with its transaction: no transaction is open");
    if (SharedFilesInDatabase(c)) {
        AppendChangeLogRows(c, lines);
        return;
    }
    try {
        if (!c.tableExists(kPendingTable))
            c.createTable(pendingTable());
        // The joined text has no final line end; CompletePendingChangeLog adds it. Three lines
        // passed here make one row, which counts there as one change.
        c.engine().execute(QStringLiteral("INSERT INTO OsChangesPending (Line, Earlier) VALUES (?, ?)"),
                           {lines.join(u'\n'), earlier == EarlierChangeLog::Copy ? 1 : 0});
    } catch (const platform::db::DbError& e) {
        throw platform::db::DbError(QStringLiteral("keep the change log's line with its change in %1").arg(c.folder()),
                                    e.code(), e.message());
    }
}

int CompletePendingChangeLog(platform::db::Connection& c) {
    if (!c.isConnected() || SharedFilesInDatabase(c) || !c.tableExists(kPendingTable))
        return 0;
    // A line in the file cannot be rolled back, so rows of an uncommitted change must not be
    // written out.
    if (c.inTransaction())
        throw std::logic_error("write the pending change log lines: the change's transaction is still open");
    const auto rows =
        c.engine().select(QStringLiteral("SELECT ID, Line, Earlier FROM OsChangesPending ORDER BY ID"), {}).rows;
    int written = 0;
    for (const QVariantList& row : rows) {
        const QString folder = c.folder();
        PrepareChangeLog(folder, row.value(2).toInt() == 1 ? EarlierChangeLog::Copy : EarlierChangeLog::Move);
        // The append comes before the delete. If the program ends between them, the row is still
        // there and the next run finds its line already at the end of the file; in the other order
        // the line would be lost.
        AppendLockedOnce(ChangeLogPath(folder), row.value(1).toString().toUtf8() + '\n', "\n");
        platform::shell::PausePoint("changelog-written");
        // Deleted row by row: when the third of five rows fails, the first two are done and the
        // last three stay pending.
        c.engine().execute(QStringLiteral("DELETE FROM OsChangesPending WHERE ID = ?"), {row.value(0)});
        ++written;
    }
    return written;
}

} // namespace ossira5
