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
    // Opens `path` (created when missing) without taking a lock. Throws DbError
    // when the lock file cannot be opened.
    static std::unique_ptr<FileLock> openUnlocked(const QString& path);

    // Takes a lock on an unlocked file; false (still unlocked) when another
    // holder's lock conflicts. Throws DbError on any other failure.
    bool tryLock(bool exclusive);
    // Gives the lock up; the file stays open for a later tryLock.
    void unlock();
    bool isLocked() const { return m_locked; }

    // Changes the lock in place; false (lock unchanged) when it conflicts.
    bool tryChange(bool exclusive);
    bool isExclusive() const { return m_exclusive; }

private:
    FileLock(int fd, bool exclusive, bool locked) : m_fd(fd), m_exclusive(exclusive), m_locked(locked) {}
    int m_fd;
    QString m_path; // for errors
    bool m_exclusive;
    bool m_locked;
};

// A lock file that holds one lock a byte (byte n standing for row n): a byte
// locked through one open file conflicts with the same byte locked through
// any other, in this process or another.
class ByteLockFile {
public:
    ~ByteLockFile();
    ByteLockFile(const ByteLockFile&) = delete;
    ByteLockFile& operator=(const ByteLockFile&) = delete;

    // Opens `path` (created when missing). Throws DbError when it cannot.
    static std::unique_ptr<ByteLockFile> open(const QString& path);
    // Locks byte `offset` without waiting; false when another holder has it.
    // Throws DbError on any other failure.
    bool tryLock(qint64 offset);
    // Never throws.
    void unlock(qint64 offset);

private:
    ByteLockFile(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    QString m_path;
};

} // namespace platform::db
