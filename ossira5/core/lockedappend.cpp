#include "lockedappend.h"

#include <QDir>
#include <QFile>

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
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            fail(QStringLiteral("open"), path);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        while (::fcntl(m_fd, F_OFD_SETLKW, &lock) != 0) {
            if (errno != EINTR) {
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
        if (size <= 0)
            return true;
        char last = 0;
        return ::pread(m_fd, &last, 1, size - 1) == 1 && last == '\n';
    }
    void write(const QByteArray& data) {
        qsizetype done = 0;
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

void AppendLocked(const QString& path, const QByteArray& data, const QByteArray& lineEnd) {
    LockedFile file(path);
    if (!lineEnd.isEmpty() && !file.endsWithLineFeed())
        file.write(lineEnd + data);
    else
        file.write(data);
}

} // namespace ossira5
