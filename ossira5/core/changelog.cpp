#include "changelog.h"

#include "core/globals.h"
#include "core/lockedappend.h"
#include "core/sharedfiles.h"

#include "db/connection.h"

#include "shell/paths.h"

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

[[noreturn]] void fail(const QString& what, const QString& path) {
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
    if (QFileInfo(old).absoluteFilePath() != QFileInfo(path).absoluteFilePath() && QFileInfo::exists(old)) {
        if (earlier == EarlierChangeLog::Move ? QFile::rename(old, path) : QFile::copy(old, path))
            return;
        errno = EACCES;
        fail(earlier == EarlierChangeLog::Move ? QStringLiteral("move changes.log of the program folder to")
                                               : QStringLiteral("copy changes.log of the program folder to"),
             path);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        fail(QStringLiteral("create"), path);
}

QString ChangeLogLine(const QString& text, const QDateTime& at, const QString& user) {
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

} // namespace ossira5
