#include "ownerfiles.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>
#include <sys/stat.h>

namespace ravelin {

namespace {
[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }
} // namespace

void RequireWritableByOwnerOnly(const QString& path, const QString& what) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        fail(QStringLiteral("%1 %2 does not exist or cannot be examined.").arg(what, path));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        fail(QStringLiteral("%1 %2 may be changed by other users, so it is not run. Allow only its owner to write "
                            "it (chmod go-w).")
                 .arg(what, path));
}

void WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(QStringLiteral("Cannot make %1 private: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

} // namespace ravelin
