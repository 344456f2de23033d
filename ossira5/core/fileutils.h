#pragma once
// File copying, file listing and the program's version text.
#include <QString>
#include <QStringList>

namespace ossira5 {

// Copies `source` to `destination` in blocks of 10000 bytes, letting pending
// events be handled between blocks. With `overwrite` false an existing
// destination is kept and the result is true. The copy is written to a
// temporary file beside the destination and takes the destination's name
// only when every byte is written: a failed read, a short write or any other
// failure returns false, leaves the destination as it was and leaves no
// partial file. `error`, when given, receives what failed.
bool CopyFileBlocks(const QString& source, const QString& destination, bool overwrite, QString* error = nullptr);

// Appends to `list` the path (folder, "/", name) of every entry of `folder`
// that matches `mask` (wildcards * and ?, without regard to case) and is not a
// folder, in name order; sub-folders are not searched.
void FindFiles(QStringList& list, const QString& folder, const QString& mask);

// The version of a program file as four numbers joined by "." ("5.0.3.1").
// Only the running program carries one (the version it was built with); any
// other file gives an empty text.
QString GetFileVersionText(const QString& fileName);
// The version of the running program.
QString GetFileVersionText();

} // namespace ossira5
