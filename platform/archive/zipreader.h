#pragma once
// Reads a ZIP archive whose entries are bare file names (no folder, no "..",
// no drive or absolute path) and extracts them into one folder. An archive
// with any other entry is refused as a whole before anything is written, so
// extracting never writes outside the chosen folder.
#include "archive/archiveerror.h"

#include <QString>
#include <QStringList>

namespace platform::archive {

// Whether `name` is a plain file name: not empty, no "/" or "\", not "." or
// "..", no control character, no ":".
bool isBareFileName(const QString& name);

// The entries of the archive in archive order; ArchiveError when the archive
// cannot be read or an entry is not a bare file name.
QStringList zipEntryNames(const QString& archivePath);

// Extracts every entry into `folder` (which must exist), each file created
// or overwritten readable by its owner only, and returns their paths in
// archive order. ArchiveError naming the archive or the entry that failed.
QStringList extractZipToFolder(const QString& archivePath, const QString& folder);

} // namespace platform::archive
