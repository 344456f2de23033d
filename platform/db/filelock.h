#pragma once
// Locks on a lock file that hold across processes and between connections of
// one process (open-file-description locks), released when the object dies.
#include <QString>
#include <memory>

namespace platform::db {

class FileLock {
public:
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes a shared or exclusive lock on `path` (created when missing) without
    // waiting; returns null when another holder's lock conflicts. Throws DbError
    // when the lock file cannot be opened.
    static std::unique_ptr<FileLock> tryAcquire(const QString& path, bool exclusive);

    // Changes the lock in place; false (lock unchanged) when it conflicts.
    bool tryChange(bool exclusive);
    bool isExclusive() const { return m_exclusive; }

private:
    FileLock(int fd, bool exclusive) : m_fd(fd), m_exclusive(exclusive) {}
    int m_fd;
    bool m_exclusive;
};

} // namespace platform::db
