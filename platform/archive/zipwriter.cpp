#include "archive/zipwriter.h"

#include "shell/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>

namespace platform::archive {

namespace {

// The work folders of archives being written, beside their targets.
const char* const kWorkPrefix = ".zip-work-";

// The end record of an archive without entries (libzip writes no file for one).
const QByteArray kEmptyArchive = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

int percentOf(qint64 done, qint64 total) {
    if (total <= 0)
        return 100;
    return static_cast<int>(std::lround(100.0 * static_cast<double>(done) / static_cast<double>(total)));
}

// What the sources of one write share: the progress and the first read error.
struct WriteState {
    const std::function<void(const ZipProgress&)>* onProgress = nullptr;
    int fileCount = 0;
    // The first failed read of a file, for the exception.
    QString readOperation;
    QString readReason;

    void report(const QString& name, int index, int filePercent, int filesDone) {
        if (*onProgress)
            (*onProgress)(ZipProgress{name, index, fileCount, filePercent, percentOf(filesDone, fileCount)});
    }
};

// A libzip source that reads one file when the archive is written, reporting
// the progress of the file as it goes.
struct FileSource {
    WriteState* state;
    ZipEntry entry;
    int index;
    QFile file;
    qint64 size = 0;
    qint64 done = 0;
    bool atEnd = false; // the file read to its end
    int lastPercent = -1;
    zip_error_t error;

    FileSource(WriteState* s, ZipEntry e, int i) : state(s), entry(std::move(e)), index(i), file(entry.sourcePath) {
        zip_error_init(&error);
    }
    ~FileSource() { zip_error_fini(&error); }

    zip_int64_t fail(int zipCode, const QString& operation, const QString& reason) {
        zip_error_set(&error, zipCode, 0);
        if (state->readOperation.isEmpty()) {
            state->readOperation = operation;
            state->readReason = reason;
        }
        return -1;
    }

    zip_int64_t command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            if (!file.open(QIODevice::ReadOnly))
                return fail(ZIP_ER_OPEN, "open " + entry.sourcePath, file.errorString());
            size = file.size();
            done = 0;
            atEnd = false;
            lastPercent = 0;
            state->report(entry.storedName, index, 0, index);
            return 0;
        case ZIP_SOURCE_READ: {
            const qint64 n = file.read(static_cast<char*>(data), static_cast<qint64>(len));
            if (n < 0)
                return fail(ZIP_ER_READ, "read " + entry.sourcePath, file.errorString());
            atEnd = n == 0;
            done += n;
            if (const int p = percentOf(done, size); p != lastPercent && n > 0) {
                lastPercent = p;
                state->report(entry.storedName, index, p, index);
            }
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            file.close();
            // Read to its end in another size than it had: it changed. Closed
            // before its end: the archive's writing stopped (its own error says why).
            if (atEnd && done != size)
                return fail(ZIP_ER_READ, "read " + entry.sourcePath, QStringLiteral("the file changed while it was read"));
            if (done == size)
                state->report(entry.storedName, index, 100, index + 1);
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            if (len < sizeof(*st))
                return fail(ZIP_ER_INVAL, "stat " + entry.sourcePath, QStringLiteral("invalid request"));
            const QFileInfo fi(entry.sourcePath);
            if (!fi.isFile())
                return fail(ZIP_ER_NOENT, "stat " + entry.sourcePath, QStringLiteral("the file does not exist"));
            zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(fi.size());
            st->mtime = static_cast<time_t>(fi.lastModified().toSecsSinceEpoch());
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, len);
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        return static_cast<FileSource*>(self)->command(data, len, cmd);
    }
};

QString zipErrorText(zip_t* za) { return QString::fromUtf8(zip_error_strerror(zip_get_error(za))); }

// The archive's own write error when its disk is full, said as such (naming
// the folder it is written into), else empty.
QString fullDiskText(zip_t* za, const QString& folder) {
    const zip_error_t* e = zip_get_error(za);
    const int system = zip_error_code_system(e);
    if (zip_error_system_type(e) != ZIP_ET_SYS || (system != ENOSPC && system != EDQUOT))
        return {};
    return QStringLiteral("there is no space left on the disk that holds the folder %1, so the archive could not be "
                          "written whole and was not kept (%2). Make space there or choose another folder, and back "
                          "up again.")
        .arg(QDir::toNativeSeparators(folder), zipErrorText(za));
}

void writeEmptyArchive(const QString& path, const QString& operation) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(kEmptyArchive) != kEmptyArchive.size() ||
        !f.flush())
        throw ArchiveError(operation, f.errorString());
}

} // namespace

QString storedPathOf(const QString& filePath) {
    QString p = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    return p;
}

ZipWriter::ZipWriter(QString archivePath) : m_archivePath(std::move(archivePath)) {}

void ZipWriter::addFile(const QString& sourcePath, const QString& storedName) {
    for (const auto& e : m_entries)
        if (e.storedName == storedName)
            return;
    m_entries.push_back({sourcePath, storedName});
}

int ZipWriter::RemoveAbandonedWrites(const QString& folder) {
    return platform::shell::RemoveAbandonedWorkFolders(folder, QLatin1String(kWorkPrefix));
}

int ZipWriter::write() {
    const QString operation = "write archive " + m_archivePath;
    std::vector<ZipEntry> files;
    for (const auto& e : m_entries)
        if (!checkFile || checkFile(e))
            files.push_back(e);

    // The archive is written in a work folder of its own beside the target,
    // open to its owner only, into a file made owner-only before its first
    // byte (libzip's temporary copy takes that file's mode). What a write
    // that was killed left there goes at the next write into the folder.
    const QFileInfo target(m_archivePath);
    std::unique_ptr<platform::shell::PrivateWorkFolder> work;
    QString partial;
    try {
        work = std::make_unique<platform::shell::PrivateWorkFolder>(target.absolutePath(), QLatin1String(kWorkPrefix));
        partial = work->filePath(target.fileName());
        platform::shell::CreatePrivateFile(partial);
    } catch (const std::runtime_error& e) {
        throw ArchiveError(operation, QString::fromLocal8Bit(e.what()));
    }
    WriteState state{&onProgress, static_cast<int>(files.size()), {}, {}};
    if (files.empty()) {
        writeEmptyArchive(partial, operation);
    } else {
        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!za) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            const QString reason = QString::fromUtf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            throw ArchiveError(operation, reason);
        }
        auto abandon = [&](const QString& op, const QString& reason) {
            zip_discard(za);
            throw ArchiveError(op, reason);
        };
        for (int i = 0; i < static_cast<int>(files.size()); ++i) {
            const ZipEntry& e = files[static_cast<size_t>(i)];
            const QString addOp = "add " + e.sourcePath + " to archive " + m_archivePath;
            auto* source = new FileSource(&state, e, i);
            zip_error_t ze;
            zip_error_init(&ze);
            zip_source_t* zs = zip_source_function_create(&FileSource::callback, source, &ze);
            if (!zs) {
                delete source;
                const QString reason = QString::fromUtf8(zip_error_strerror(&ze));
                zip_error_fini(&ze);
                abandon(addOp, reason);
            }
            zip_error_fini(&ze);
            const QByteArray name = e.storedName.toUtf8();
            const zip_int64_t idx = zip_file_add(za, name.constData(), zs, ZIP_FL_ENC_UTF_8);
            if (idx < 0) {
                zip_source_free(zs); // frees the file source too
                if (!state.readOperation.isEmpty())
                    abandon(state.readOperation, state.readReason);
                abandon(addOp, zipErrorText(za));
            }
            const zip_int32_t method = m_compression == Compression::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
            if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), method, 0) != 0)
                abandon(addOp, zipErrorText(za));
        }
        if (zip_close(za) != 0) {
            // A write that ran out of room is the target's fault, whatever
            // the file being read then.
            if (const QString full = fullDiskText(za, target.absolutePath()); !full.isEmpty())
                abandon(operation, full);
            if (!state.readOperation.isEmpty())
                abandon(state.readOperation, state.readReason);
            abandon(operation, zipErrorText(za));
        }
    }
    try {
        work->moveOut(target.fileName(), m_archivePath);
    } catch (const std::runtime_error& e) {
        throw ArchiveError(operation, "the finished archive could not take its name: " + QString::fromLocal8Bit(e.what()));
    }
    return static_cast<int>(files.size());
}

} // namespace platform::archive
