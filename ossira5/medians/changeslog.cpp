/*
 * Formats one line of the change log and appends it where the connection keeps its shared files:
 * as a row in the database, or to changes.log in its folder. The folder version first carries over
 * the program folder's log when the data folder has none.
 */
#include "changeslog.h"

#include "core/lockedappend.h"
#include "core/sharedfiles.h"

#include "db/connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace ossira5 {

QString ChangeLogLine(const QDateTime& when, const QString& user, const QString& section, const QString& entry,
                      const QString& change) {
    return when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral(" - ") + user +
           QStringLiteral(" - [") + section + QStringLiteral("].[") + entry + QStringLiteral("] ") + change;
}

void AppendChangesLog(const QString& dataFolder, const QString& programFolder, const QString& line) {
    const QString name = QStringLiteral("changes.log");
    const QString path = QDir(dataFolder).filePath(name);
    auto fail = [&](const QString& why) {
        throw std::runtime_error(("write the change log " + path + ": " + why).toStdString());
    };
    if (!QFile::exists(path)) {
        const QString programLog = programFolder.isEmpty() ? QString() : QDir(programFolder).filePath(name);
        // Guards against copying a log onto itself when both folders are the same. path does not
        // exist here, so its canonical path would be empty and the absolute one is compared.
        if (!programLog.isEmpty() && QFile::exists(programLog) &&
            QFileInfo(programLog).canonicalFilePath() != QFileInfo(path).absoluteFilePath()) {
            if (!QFile::copy(programLog, path))
                fail(QStringLiteral("the program folder's log could not be copied"));
        }
    }
    // A log whose last line has no end gets one first.
    AppendLocked(path, line.toUtf8() + "\r\n", "\r\n");
}

// programFolder matters only for the file; the rows in the database take nothing over from it.
void AppendChangesLog(platform::db::Connection& c, const QString& programFolder, const QString& line) {
    if (SharedFilesInDatabase(c))
        AppendChangeLogRows(c, {line});
    else
        AppendChangesLog(c.folder(), programFolder, line);
}

} // namespace ossira5
