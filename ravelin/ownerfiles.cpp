/*
 * Guards the files that steer a run by looking at their owner and mode bits, and writes and reads
 * such files. Both public checks go through requireOwnersOnly, which throws at the first breach,
 * so a caller that gets control back may go on.
 */
#include "ownerfiles.h"

#include "shell/privatefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <stdexcept>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {
[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Whose a file or folder is, and who may write it: only the user running
// Ravelin or root may own what it runs, and no one else may change it.
void requireOwnersOnly(const QString& path, const QString& description) {
    struct stat st {};
    // stat follows links, so owner and mode are those of the file a link leads to.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        fail(QStringLiteral("%1 does not exist or cannot be examined.").arg(description));
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        // getpwuid gives null for an id without an account; the message then shows the bare
        // number.
        const struct passwd* owner = ::getpwuid(st.st_uid);
        fail(QStringLiteral("%1 belongs to another user (%2), so nothing is run. Only the user running Ravelin or "
                            "root may own it.")
                 .arg(description, owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(st.st_uid)));
    }
    // Either bit is enough: mode 0664 masked with 0022 leaves 0020 and throws, while 0644 leaves 0
    // and passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        fail(QStringLiteral("%1 may be changed by other users, so nothing is run. Allow only its owner to write it "
                            "(chmod go-w).")
                 .arg(description));
}
} // namespace

void RequireWritableByOwnerOnly(const QString& path, const QString& what) {
    requireOwnersOnly(path, QStringLiteral("%1 %2").arg(what, path));
    QStringList folders{QFileInfo(path).absolutePath()};
    // For a link /a/Run.sh to /b/Run.sh both /a and /b are tested, since whoever can write to
    // either folder can put another file in place. Equal folders shrink to one entry below.
    if (const QString real = QFileInfo(path).canonicalFilePath(); !real.isEmpty())
        folders << QFileInfo(real).absolutePath();
    folders.removeDuplicates();
    for (const QString& folder : folders)
        requireOwnersOnly(folder, QStringLiteral("The folder %1 of %2 %3").arg(folder, what.toLower(), path));
}

void RequireFolderWritableByOwnerOnly(const QString& folder, const QString& what) {
    requireOwnersOnly(folder, QStringLiteral("The folder %1 of %2").arg(folder, what));
}

void WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes) {
    platform::shell::WritePrivateFile(path, bytes, /*replace=*/true);
}

QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

} // namespace ravelin
