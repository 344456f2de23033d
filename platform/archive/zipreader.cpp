/*
 * Lists and unpacks ZIP archives whose entries are all plain file names, using libzip. Both public
 * readers open the archive and then check the complete name list, so one unacceptable name refuses
 * the whole archive before anything is written. Extraction then copies the entries in archive
 * order into an existing folder. Failures are thrown as ArchiveError with the operation and the
 * reason, while the owning pointers close the libzip handles on every way out.
 */
#include "archive/zipreader.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <zip.h>

#include <memory>

namespace platform::archive {

namespace {

struct ArchiveCloser {
    // zip_discard closes without writing anything back, which suits an archive that is only read.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

ArchivePtr openArchive(const QString& archivePath)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        // The text belongs to the error object, so it is copied before zip_error_fini releases it.
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw ArchiveError(QStringLiteral("open archive %1").arg(archivePath), reason);
    }
    return ArchivePtr(archive);
}

QStringList namesOf(zip_t* archive, const QString& archivePath)
{
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        // An entry whose name can't be read becomes an empty string, which isBareFileName refuses,
        // so it ends in the exception too.
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!isBareFileName(name))
            throw ArchiveError(QStringLiteral("read archive %1").arg(archivePath),
                               QStringLiteral("the entry \"%1\" is not a bare file name").arg(name));
        names << name;
    }
    return names;
}

} // namespace

// Refuses whatever could lead out of the target folder or name a drive, such as "sub/a.xml" or
// "c:a.xml", along with control characters. Backslash and colon are refused on every platform.
bool isBareFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    return true;
}

QStringList zipEntryNames(const QString& archivePath)
{
    ArchivePtr archive = openArchive(archivePath);
    return namesOf(archive.get(), archivePath);
}

QStringList extractZipToFolder(const QString& archivePath, const QString& folder)
{
    ArchivePtr archive = openArchive(archivePath);
    // namesOf returns one name for each entry or throws, so position i in this list is also the
    // entry's index in the archive.
    const QStringList names = namesOf(archive.get(), archivePath);
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = QDir(folder).filePath(names[i]);
        const QString operation = QStringLiteral("extract %1 from %2").arg(names[i], archivePath);
        std::unique_ptr<zip_file_t, FileCloser> entry(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!entry)
            throw ArchiveError(operation, QString::fromLocal8Bit(zip_strerror(archive.get())));
        // Owner-only from the start: an archive's entries may be private.
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // QSaveFile writes to a temporary file and puts it in place on commit. An exception before
        // that drops the partial file, but entries extracted earlier stay in the folder.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(ownerOnly))
            throw ArchiveError(operation, out.errorString());
        char buffer[65536];
        for (;;) {
            const zip_int64_t read = zip_fread(entry.get(), buffer, sizeof buffer);
            if (read < 0)
                throw ArchiveError(operation, QString::fromLocal8Bit(zip_file_strerror(entry.get())));
            if (read == 0)
                break;
            if (out.write(buffer, read) != read)
                throw ArchiveError(operation, out.errorString());
        }
        if (!out.commit() || !QFile::setPermissions(path, ownerOnly))
            throw ArchiveError(operation, out.errorString());
        paths << path;
    }
    return paths;
}

} // namespace platform::archive
