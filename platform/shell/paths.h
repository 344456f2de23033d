#pragma once

#include <QString>

namespace platform::shell {

// The folder of the running program, without a trailing separator:
// QCoreApplication::applicationDirPath() once an application object exists,
// the folder of /proc/self/exe before that (or the override below).
QString programFolder();

// Makes programFolder() return `folder` (tests only; set it before other
// threads ask). An empty text removes the override.
void setProgramFolderForTesting(const QString& folder);

// A folder as stored in the suite's settings, as a path on this system:
// "\" reads as "/"; a folder that is "." or begins with "./" is relative to
// the program folder; an absolute folder stays; any other relative folder is
// left relative (to the current folder). The result is a clean path without a
// trailing separator; an empty text stays empty.
QString resolveProgramRelative(const QString& folder);
// The same with `baseFolder` in place of the program folder.
QString resolveRelativeTo(const QString& folder, const QString& baseFolder);

// `path` with a "/" added unless it already ends in one ("a/b" and "a/b/"
// give "a/b/"); an empty text stays empty.
QString withTrailingSeparator(const QString& path);

} // namespace platform::shell
