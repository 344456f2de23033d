/*
 * Appends a block of bytes to a shared file while holding a lock on it. Both public functions
 * create a LockedFile, whose constructor waits for the lock and whose destructor releases it, so
 * looking at the file's end and writing to it form one step for other writers that use the same
 * lock.
 */
#include "lockedappend.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace ossira5 {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path) {
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)))
            .toStdString());
}

// A descriptor with an open-file-description lock, so a second writer of this
// process is held back as another process would be.
class LockedFile {
public:
    explicit LockedFile(const QString& path) : m_path(path) {
        // O_APPEND puts each write at the current end of the file, wherever the reads before it
        // looked.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            fail(QStringLiteral("open"), path);
        // The zeroed start and length cover the whole file, including bytes added later.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        while (::fcntl(m_fd, F_OFD_SETLKW, &lock) != 0) {
            if (errno != EINTR) {
                // close() may change errno, which fail() reads for its message.
                const int e = errno;
                ::close(m_fd);
                errno = e;
                fail(QStringLiteral("lock"), path);
            }
        }
    }
    ~LockedFile() { ::close(m_fd); } // closing releases the lock
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool endsWithLineFeed() {
        const off_t size = ::lseek(m_fd, 0, SEEK_END);
        // An empty file counts as ended, so no line end is put before its first text.
        if (size <= 0)
            return true;
        char last = 0;
        return ::pread(m_fd, &last, 1, size - 1) == 1 && last == '\n';
    }
    bool endHolds(const QByteArray& data) {
        const off_t size = ::lseek(m_fd, 0, SEEK_END);
        if (size < static_cast<off_t>(data.size()))
            return false;
        // For 100 bytes of data the last 65,536 bytes are searched, for 40,000 bytes the last
        // 80,000, and never more than the file holds.
        const off_t span = std::min<off_t>(size, std::max<off_t>(64 * 1024, 2 * static_cast<off_t>(data.size())));
        QByteArray tail(static_cast<qsizetype>(span), '\0');
        qsizetype done = 0;
        while (done < tail.size()) {
            const ssize_t n = ::pread(m_fd, tail.data() + done, static_cast<size_t>(tail.size() - done),
                                      size - span + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail(QStringLiteral("read"), m_path);
            done += n;
        }
        return tail.contains(data);
    }
    void write(const QByteArray& data) {
        qsizetype done = 0;
        // A write may take only part of the data, so the loop goes on from `done`.
        while (done < data.size()) {
            const ssize_t n = ::write(m_fd, data.constData() + done, static_cast<size_t>(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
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

bool AppendLockedOnce(const QString& path, const QByteArray& data, const QByteArray& lineEnd) {
    LockedFile file(path);
    if (file.endHolds(data))
        return false;
    // Joined into one buffer so that line end and text go out together.
    if (!lineEnd.isEmpty() && !file.endsWithLineFeed())
        file.write(lineEnd + data);
    else
        file.write(data);
    return true;
}

void AppendLocked(const QString& path, const QByteArray& data, const QByteArray& lineEnd) {
    LockedFile file(path);
    if (!lineEnd.isEmpty() && !file.endsWithLineFeed())
        file.write(lineEnd + data);
    else
        file.write(data);
}

} // namespace ossira5
