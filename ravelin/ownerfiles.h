#pragma once
// Files that decide what Ravelin runs: they are taken only when no one but
// their owner may change them, and the files Ravelin writes itself are
// written that way.
#include <QByteArray>
#include <QString>

namespace ravelin {

// Throws std::runtime_error naming the file (and `what` it is) when it does
// not exist or cannot be examined, when it or its folder belongs to someone
// other than the user running Ravelin or root, or when it or its folder may be
// written by its group or by others (for a link: also the folder of the file
// it leads to).
void RequireWritableByOwnerOnly(const QString& path, const QString& what);
// The same for a folder that receives a file Ravelin runs; `what` names that file.
void RequireFolderWritableByOwnerOnly(const QString& folder, const QString& what);

// Writes `bytes` to `path` atomically, readable and writable by its owner
// only from the start. Throws std::runtime_error naming the file on failure;
// an old file is then left as it was.
void WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes);

// The whole file. Throws std::runtime_error naming the file when it cannot be read.
QByteArray ReadWholeFile(const QString& path);

} // namespace ravelin
