#pragma once
// Appending to a log file that several workstations write: the text is
// written in one piece under an exclusive lock of the file, so the lines of
// two writers at once are all kept and none is cut into another.
#include <QByteArray>
#include <QString>

namespace ossira5 {

// Appends `data` to the file at `path` (created when missing) under an
// exclusive lock and flushes it to the disk. With `lineEnd` not empty, a file
// whose last byte is not a line feed first gets `lineEnd`, decided under the
// same lock. Throws std::runtime_error naming the operation and the file.
void AppendLocked(const QString& path, const QByteArray& data, const QByteArray& lineEnd = {});
// AppendLocked(), unless the file's end (its last 64 KB, or twice `data`'s
// size when that is more) already holds `data`, decided under the same lock:
// for text that an interrupted writer may have appended before it could say
// so. Returns whether it appended.
bool AppendLockedOnce(const QString& path, const QByteArray& data, const QByteArray& lineEnd = {});

} // namespace ossira5
