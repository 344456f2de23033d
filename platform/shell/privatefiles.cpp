#include "privatefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::shell {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, int error) {
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error)))
            .toStdString());
}

// The file inside a work folder whose lock tells that its process still works.
const char* const kHeld = ".held";
// Its name while the lock is being taken: a folder is held once it has kHeld.
const char* const kHolding = ".holding";
// A work folder without its hold is still being made for this long at most.
constexpr qint64 kMakingSeconds = 60;

int createOwnerOnly(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        fail(QStringLiteral("create"), path, errno);
    // The umask can only have taken bits away; the file is exactly 0600
    // before anything is written into it.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        fail(QStringLiteral("make private"), path, error);
    }
    return fd;
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The folder's entry of a file put in place is on the disk too.
void syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Puts `temp` in place as `target` without replacing a file there: 1 when
// placed, 0 when there is a file, -1 (errno set) when it failed.
int renameNoReplace(const QByteArray& temp, const QByteArray& target) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 1;
    if (errno == EEXIST)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    // A file system without that rename: a second name made for the file
    // fails on an existing one as well.
    if (::link(temp.constData(), target.constData()) != 0)
        return errno == EEXIST ? 0 : -1;
    ::unlink(temp.constData());
    return 1;
}

} // namespace

void CreatePrivateFile(const QString& path) { ::close(createOwnerOnly(path, O_WRONLY)); }

void OpenNewPrivateFile(QFile& file) {
    ::close(createOwnerOnly(file.fileName(), O_WRONLY));
    // Opened by its name again, so that the file keeps it; it is private already.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("open %1: %2")
                                     .arg(QDir::toNativeSeparators(file.fileName()), file.errorString())
                                     .toStdString());
}

void CreatePrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), S_IRWXU) != 0)
        fail(QStringLiteral("create the folder"), path, errno);
    if (::chmod(p.constData(), S_IRWXU) != 0) {
        const int error = errno;
        ::rmdir(p.constData());
        fail(QStringLiteral("make private the folder"), path, error);
    }
}

QString WritePrivateTemporary(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const QString target = info.absoluteFilePath();
    QByteArray temp = native(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    // mkostemp makes the file 0600 and only for this call.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("write the file"), target, errno);
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        fail(QStringLiteral("write the file"), target, error);
    };
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        abandon(errno);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail(QStringLiteral("write the file"), target, error);
    }
    return QFile::decodeName(temp);
}

bool PlacePrivateTemporary(const QString& temporary, const QString& path, bool replace) {
    const QFileInfo info(path);
    const QString target = info.absoluteFilePath();
    const QByteArray temp = native(temporary);
    bool placed = true;
    if (replace) {
        if (::rename(temp.constData(), native(target).constData()) != 0)
            fail(QStringLiteral("put in place the file"), target, errno);
    } else {
        const int result = renameNoReplace(temp, native(target));
        if (result < 0)
            fail(QStringLiteral("put in place the file"), target, errno);
        placed = result == 1;
        if (!placed)
            ::unlink(temp.constData());
    }
    if (placed)
        syncFolder(info.absolutePath());
    return placed;
}

bool WritePrivateFile(const QString& path, const QByteArray& bytes, bool replace) {
    const QString temporary = WritePrivateTemporary(path, bytes);
    try {
        return PlacePrivateTemporary(temporary, path, replace);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

QString PrivateTemporaryTarget(const QString& fileName) {
    // "." + the name + "." + the six characters mkostemp chose.
    static const QRegularExpression temporary(QStringLiteral("^\\.(.+)\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch m = temporary.match(fileName);
    return m.hasMatch() ? m.captured(1) : QString();
}

void MakePrivateFolder(const QString& path) {
    const QString folder = QFileInfo(path).absoluteFilePath();
    const QByteArray name = native(folder);
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        if (errno != ENOENT)
            fail(QStringLiteral("make the folder"), folder, errno);
        // The folders above it first (as any folder is made), then this one.
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
            fail(QStringLiteral("make the folder"), QFileInfo(folder).absolutePath(), EACCES);
        if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
            fail(QStringLiteral("make the folder"), folder, errno);
    }
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        fail(QStringLiteral("make the folder"), folder, errno);
    if (!S_ISDIR(st.st_mode))
        fail(QStringLiteral("make the folder"), folder, ENOTDIR);
    if ((st.st_mode & 07777) != S_IRWXU && ::chmod(name.constData(), S_IRWXU) != 0)
        fail(QStringLiteral("make private the folder"), folder, errno);
}

int RestrictFolderToOwner(const QString& path) {
    const QString folder = QFileInfo(path).absoluteFilePath();
    const QByteArray name = native(folder);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return 0;
        fail(QStringLiteral("make private the folder"), folder, errno);
    }
    if (!S_ISDIR(st.st_mode))
        fail(QStringLiteral("make private the folder"), folder, ENOTDIR);
    int changed = 0;
    // The folder first: no one new comes in while its files are changed.
    if ((st.st_mode & 07777) != S_IRWXU) {
        if (::chmod(name.constData(), S_IRWXU) != 0)
            fail(QStringLiteral("make private the folder"), folder, errno);
        ++changed;
    }
    DIR* dir = ::opendir(name.constData());
    if (!dir)
        fail(QStringLiteral("read the folder"), folder, errno);
    const int dirFd = ::dirfd(dir);
    int error = 0;
    QString failed;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat fst {};
        if (::fstatat(dirFd, entry->d_name, &fst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(fst.st_mode))
            continue;
        if ((fst.st_mode & 07777) == (S_IRUSR | S_IWUSR))
            continue;
        if (::fchmodat(dirFd, entry->d_name, (S_IRUSR | S_IWUSR), 0) != 0) {
            if (!error) {
                error = errno;
                failed = folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
            }
            continue;
        }
        ++changed;
    }
    ::closedir(dir);
    if (error)
        fail(QStringLiteral("make private the file"), failed, error);
    return changed;
}

PrivateWorkFolder::PrivateWorkFolder(const QString& parent, const QString& prefix) {
    RemoveAbandonedWorkFolders(parent, prefix);
    QByteArray pattern = QFile::encodeName(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(pattern.data())) // made 0700
        fail(QStringLiteral("create a work folder in"), parent, errno);
    m_path = QFile::decodeName(pattern);
    // Held before it carries its hold's name, so that no one takes a folder
    // for abandoned while its process is making it.
    const QString holding = filePath(QLatin1String(kHolding));
    try {
        m_hold = createOwnerOnly(holding, O_RDWR);
    } catch (...) {
        QDir(m_path).removeRecursively();
        throw;
    }
    if (::flock(m_hold, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(QFile::encodeName(holding).constData(), QFile::encodeName(filePath(QLatin1String(kHeld))).constData()) != 0) {
        const int error = errno;
        ::close(m_hold);
        QDir(m_path).removeRecursively();
        fail(QStringLiteral("hold the work folder"), m_path, error);
    }
}

PrivateWorkFolder::~PrivateWorkFolder() {
    QDir(m_path).removeRecursively();
    if (m_hold >= 0)
        ::close(m_hold);
}

QString PrivateWorkFolder::filePath(const QString& name) const { return QDir(m_path).filePath(name); }

void PrivateWorkFolder::moveOut(const QString& name, const QString& target) const {
    const QString from = filePath(name);
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) != 0)
        throw std::runtime_error(QStringLiteral("move %1 to %2: %3")
                                     .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(target),
                                          QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
}

int RemoveAbandonedWorkFolders(const QString& parent, const QString& prefix) {
    int removed = 0;
    const QDir dir(parent);
    const QStringList names =
        dir.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString folder = dir.filePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const QString held = QDir(folder).filePath(QLatin1String(kHeld));
        const int fd = ::open(QFile::encodeName(held).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // Not held yet: a folder being made, or one whose process ended
            // while it was made.
            if (errno != ENOENT ||
                QDateTime::currentSecsSinceEpoch() - static_cast<qint64>(st.st_mtime) < kMakingSeconds)
                continue;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // its process still works in it
            continue;
        }
        if (QDir(folder).removeRecursively())
            ++removed;
        if (fd >= 0)
            ::close(fd);
    }
    return removed;
}

bool DisableCoreDumps() {
    const struct rlimit none {0, 0};
    return ::setrlimit(RLIMIT_CORE, &none) == 0;
}

void PausePoint(const char* point) {
    // "name" stops at the first time the point is passed, "name#N" at the
    // N-th; read at each pass, so that a test may name it just before the work.
    const QByteArray wanted = qgetenv("OSSIRA_PAUSE_AT");
    if (wanted.isEmpty())
        return;
    static std::atomic<int> passed{0};
    const int hash = wanted.indexOf('#');
    const QByteArray name = hash < 0 ? wanted : wanted.left(hash);
    if (name != point)
        return;
    const int nth = hash < 0 ? 1 : wanted.mid(hash + 1).toInt();
    if (++passed != nth)
        return;
    std::fprintf(stderr, "paused at %s\n", point);
    std::fflush(stderr);
    ::raise(SIGSTOP);
}

} // namespace platform::shell
