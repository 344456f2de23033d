#pragma once
// Writes a ZIP archive from a list of files. The archive is built in a work
// folder beside the target, open to its owner only, and takes the target's
// name only when it is complete: a failed write leaves an existing archive as
// it was and no partial file behind, and what a killed write left is removed
// by the next write into that folder. The archive is its owner's only (0600)
// from its first byte.
#include "archive/archiveerror.h"

#include <QString>
#include <functional>
#include <vector>

namespace platform::archive {

struct ZipEntry {
    QString sourcePath; // the file on disk
    QString storedName; // its name inside the archive ("/" separated)
};

struct ZipProgress {
    QString storedName;   // the file being written
    int fileIndex = 0;    // its position among the files written, from 0
    int fileCount = 0;    // the files written in all
    int filePercent = 0;  // share of the current file written, 0 to 100
    int totalPercent = 0; // files finished divided by fileCount, in percent, rounded
};

enum class Compression { Stored, Deflate };

// The name under which a file is kept with its path: the absolute, clean
// path without its leading "/" ("/opt/lab/db/a.txt" gives "opt/lab/db/a.txt"),
// so that extracting the archive never writes outside the chosen folder.
QString storedPathOf(const QString& filePath);

class ZipWriter {
public:
    explicit ZipWriter(QString archivePath);

    const QString& archivePath() const { return m_archivePath; }
    void setCompression(Compression c) { m_compression = c; }

    // Adds a file to the list; a stored name that is already in the list is
    // not added again (the first file of that name is kept).
    void addFile(const QString& sourcePath, const QString& storedName);
    const std::vector<ZipEntry>& entries() const { return m_entries; }

    // Asked for each file before the archive is written: false leaves the
    // file out. Unset: every file is written.
    std::function<bool(const ZipEntry&)> checkFile;
    // Called as the files are written (at least at the start and the end of
    // each file); the caller may let pending events be handled in it.
    std::function<void(const ZipProgress&)> onProgress;

    // Writes the archive with the files that pass the check, in the order they
    // were added, and returns how many were written. Throws ArchiveError
    // naming the file or the archive and the operation that failed.
    int write();

    // Removes what writes of archives into `folder` left when they were
    // killed (their work folders); returns how many. A write runs it itself.
    static int RemoveAbandonedWrites(const QString& folder);

private:
    QString m_archivePath;
    Compression m_compression = Compression::Stored;
    std::vector<ZipEntry> m_entries;
};

} // namespace platform::archive
