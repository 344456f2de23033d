/*
 * Wraps Linux open-file-description locks in two owners of a file descriptor: one locks the whole
 * file, shared or exclusive, the other single bytes. Both open and if need be create the file
 * first, then lock through fcntl without waiting, so a conflict comes back as false or null and
 * other failures of a first lock throw. Since such a lock belongs to the open file, closing the
 * descriptor in the destructor releases it.
 */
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
    // The zeroed struct matters: F_OFD_SETLK demands that l_pid is 0.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Length 0 reaches to the end of the file however far it grows, so an empty file can be locked
    // too.
    fl.l_len = 0;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}
} // namespace

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<FileLock> FileLock::openUnlocked(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // F_WRLCK needs a descriptor open for writing, hence O_RDWR even for shared use. O_CLOEXEC
    // keeps a started program from inheriting the open file and holding its lock on.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0)
        throw DbError("open lock file " + path, ErrIo, QString::fromLocal8Bit(std::strerror(errno)));
    std::unique_ptr<FileLock> l(new FileLock(fd, false, false));
    l->m_path = path;
    return l;
}

std::unique_ptr<FileLock> FileLock::tryAcquire(const QString& path, bool exclusive) {
    auto l = openUnlocked(path);
    if (!l->tryLock(exclusive))
        return nullptr;
    return l;
}

bool FileLock::tryLock(bool exclusive) {
    if (!setLock(m_fd, exclusive ? F_WRLCK : F_RDLCK)) {
        // errno is saved before the error text is built, since those calls may change it.
        const int err = errno;
        if (err == EAGAIN || err == EACCES)
            return false;
        throw DbError("lock " + m_path, ErrIo, QString::fromLocal8Bit(std::strerror(err)));
    }
    m_exclusive = exclusive;
    m_locked = true;
    return true;
}

void FileLock::unlock() {
    if (m_locked)
        setLock(m_fd, F_UNLCK);
    m_locked = false;
}

bool FileLock::tryChange(bool exclusive) {
    if (exclusive == m_exclusive)
        return true;
    if (!setLock(m_fd, exclusive ? F_WRLCK : F_RDLCK))
        return false;
    m_exclusive = exclusive;
    return true;
}

ByteLockFile::~ByteLockFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<ByteLockFile> ByteLockFile::open(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0)
        throw DbError("open lock file " + path, ErrIo, QString::fromLocal8Bit(std::strerror(errno)));
    return std::unique_ptr<ByteLockFile>(new ByteLockFile(fd, path));
}

namespace {
bool setByteLock(int fd, short type, qint64 offset) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    // One byte a lock; the byte may lie beyond the end of the file, so nothing has to be written
    // first.
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}
} // namespace

// Locking the same byte again through this object succeeds, as locks of one open file don't
// conflict, and a single unlock then frees it.
bool ByteLockFile::tryLock(qint64 offset) {
    if (setByteLock(m_fd, F_WRLCK, offset))
        return true;
    const int err = errno;
    if (err == EAGAIN || err == EACCES)
        return false;
    throw DbError("lock " + m_path, ErrIo, QString::fromLocal8Bit(std::strerror(err)));
}

void ByteLockFile::unlock(qint64 offset) { setByteLock(m_fd, F_UNLCK, offset); }

} // namespace platform::db
