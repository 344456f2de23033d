#include "filelock.h"
#include "dberror.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::db {

namespace {
bool setLock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}
} // namespace

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<FileLock> FileLock::tryAcquire(const QString& path, bool exclusive) {
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0)
        throw DbError("open lock file " + path, ErrIo, QString::fromLocal8Bit(std::strerror(errno)));
    if (!setLock(fd, exclusive ? F_WRLCK : F_RDLCK)) {
        const int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES)
            return nullptr;
        throw DbError("lock " + path, ErrIo, QString::fromLocal8Bit(std::strerror(err)));
    }
    return std::unique_ptr<FileLock>(new FileLock(fd, exclusive));
}

bool FileLock::tryChange(bool exclusive) {
    if (exclusive == m_exclusive)
        return true;
    if (!setLock(m_fd, exclusive ? F_WRLCK : F_RDLCK))
        return false;
    m_exclusive = exclusive;
    return true;
}

} // namespace platform::db
