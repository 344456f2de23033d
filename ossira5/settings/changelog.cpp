/*
 * Keeps changes.log in a data folder and appends finished lines to it. AppendChangeLog first has
 * PrepareChangeLog provide the file, then joins the lines to one block and writes it through
 * LockedFile, which holds the lock until the block is synced to disk. Failures leave as exceptions
 * built by fail() from errno, so errno must still hold the cause when it is called.
 */
#include "changelog.h"

#include "core/globals.h"

#include "shell/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace ossira5 {

namespace {

const QString kFileName = QStringLiteral("changes.log");

[[noreturn]] void fail(const QString& what, const QString& path) {
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)))
            .toStdString());
}

// Holds a descriptor with an open-file-description lock, so a second
// connection of this process is refused as another process would be.
class LockedFile {
public:
    explicit LockedFile(const QString& path) : m_path(path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            fail(QStringLiteral("open"), path);
        // The zeroed fields make the lock cover the whole file and leave l_pid at 0, which
        // open-file-description locks require.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        while (::fcntl(m_fd, F_OFD_SETLKW, &lock) != 0) {
            if (errno != EINTR) {
                // The destructor does not run when the constructor throws, so the descriptor is
                // closed here, and errno is saved because close may change it.
                const int e = errno;
                ::close(m_fd);
                errno = e;
                fail(QStringLiteral("lock"), path);
            }
        }
    }
    ~LockedFile() { ::close(m_fd); } // closing releases the lock
    void write(const QByteArray& data) {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(m_fd, data.constData() + done, static_cast<size_t>(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            // A short write continues at done; a result of 0 counts as failure, as the loop might
            // otherwise never end.
            if (n <= 0)
                fail(QStringLiteral("write"), m_path);
            done += n;
        }
        if (::fsync(m_fd) != 0)
            fail(QStringLiteral("write"), m_path);
    }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace

QString ChangeLogPath(const QString& folder) { return QDir(folder).filePath(kFileName); }

void PrepareChangeLog(const QString& folder) {
    const QString path = ChangeLogPath(folder);
    if (QFileInfo::exists(path))
        return;
    const QString old = QDir(platform::shell::programFolder()).filePath(kFileName);
    if (QFileInfo(old).absoluteFilePath() != QFileInfo(path).absoluteFilePath() && QFileInfo::exists(old)) {
        if (QFile::rename(old, path))
            return;
        // QFile::rename does not promise an errno, so fail() is given a fixed one.
        errno = EACCES;
        fail(QStringLiteral("move changes.log of the program folder to"), path);
    }
    // Append mode keeps the content if another workstation created the file since the check above.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        fail(QStringLiteral("create"), path);
}

QString ChangeLogLine(const QString& text, const QDateTime& at, const QString& user) {
    const QLocale locale = QLocale::system();
    // The text follows the user directly, so it must bring its own separator. Only a null user
    // means the logged-in one; an empty one stays empty.
    return locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(at.time(), QLocale::LongFormat) + QStringLiteral(" - ") +
           (user.isNull() ? CurrentUserName : user) + text;
}

void AppendChangeLog(const QString& folder, const QStringList& lines) {
    PrepareChangeLog(folder);
    if (lines.isEmpty())
        return;
    QByteArray data;
    for (const QString& line : lines)
        data += line.toUtf8() + '\n';
    LockedFile file(ChangeLogPath(folder));
    file.write(data);
}

} // namespace ossira5
