#pragma once
// Files that hold patient data or keys are readable by their owner only from
// their first byte: a file is made with mode 0600 and a folder with 0700 by
// the call that creates it, whatever the process's umask, never made first
// and narrowed afterwards (a reader that opened it in between would keep it
// open). Work that may be interrupted (a backup, an export) writes in a
// private work folder that its process holds while it works; what a process
// left that ended without clearing its own (killed, a power cut) is known by
// the hold nobody has any more and removed by the next run.
#include <QByteArray>
#include <QString>

class QFile;

namespace platform::shell {

// Creates `path` as a new, empty file readable and writable by its owner only;
// a file already there is an error. Throws std::runtime_error naming the file.
void CreatePrivateFile(const QString& path);
// Creates `file`'s path as a new file readable and writable by its owner only
// and opens it for writing; a file already there is an error. Throws
// std::runtime_error naming the file.
void OpenNewPrivateFile(QFile& file);
// Creates the folder `path` (its parent must exist), open to its owner only.
// Throws std::runtime_error naming the folder.
void CreatePrivateFolder(const QString& path);

// Writes `bytes` as the file `path`, private from its first byte: under a
// temporary name of its folder, flushed to the disk and then put in place in
// one step, so that a reader finds the whole file or none. With `replace`
// false a file already at `path` is never replaced: the result is then false
// and nothing is written. Throws std::runtime_error naming the file (nothing
// is left behind).
bool WritePrivateFile(const QString& path, const QByteArray& bytes, bool replace);
// WritePrivateFile in its two steps, for a file that must take its name only
// once something else is done (a transaction committed): `bytes` written
// whole under a temporary name beside `path` (".<name>.XXXXXX", private,
// flushed to the disk), whose path is returned; then that file put in place
// as `path` (false with `replace` false when a file is there already: the
// temporary is removed). Both throw std::runtime_error naming the file; a
// failed write leaves nothing, a failed placing leaves the temporary.
QString WritePrivateTemporary(const QString& path, const QByteArray& bytes);
bool PlacePrivateTemporary(const QString& temporary, const QString& path, bool replace);
// The name of the file whose temporary (of WritePrivateTemporary) has the
// name `fileName`, or empty when it is no such temporary.
QString PrivateTemporaryTarget(const QString& fileName);
// Makes the folder `path` (and the folders above it that are missing) and
// sets `path` itself open to its owner only, also when it was there. Throws
// std::runtime_error naming the folder.
void MakePrivateFolder(const QString& path);
// Sets the folder `path` to 0700 and every file directly in it to 0600
// (symbolic links and sub-folders are left as they are): what an earlier
// version wrote before its files were made private. Returns how many were
// changed; a folder that is not there is nothing to do. Throws
// std::runtime_error naming what could not be changed.
int RestrictFolderToOwner(const QString& path);

// A folder for work that writes patient data: "<parent>/<prefix>XXXXXX",
// open to its owner only, held by this process while the object lives and
// removed with all it holds at its end. Whatever is written inside is
// reachable by no other user, also files that other libraries create there
// with their own modes.
class PrivateWorkFolder {
public:
    // Removes the abandoned work folders of `prefix` in `parent` first (see
    // RemoveAbandonedWorkFolders), then makes and holds a new one. Throws
    // std::runtime_error naming the folder.
    PrivateWorkFolder(const QString& parent, const QString& prefix);
    ~PrivateWorkFolder();
    PrivateWorkFolder(const PrivateWorkFolder&) = delete;
    PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;

    const QString& path() const { return m_path; }
    QString filePath(const QString& name) const;
    // Renames the file `name` of the folder to `target` in one step (the
    // target's folder must be on the same file system, usually the parent),
    // replacing a file of that name. Throws std::runtime_error naming both.
    void moveOut(const QString& name, const QString& target) const;

private:
    QString m_path;
    int m_hold = -1;
};

// Removes every folder "<parent>/<prefix>*" of this user that no process
// holds: work folders of a process that ended without removing its own. A
// folder still being made (a moment old, not yet held) is left. Returns how
// many were removed; a folder that cannot be removed is left and not counted.
int RemoveAbandonedWorkFolders(const QString& parent, const QString& prefix);

// A program that holds keys, passwords and patient data in its memory
// writes no core dump of it: the limit of core files is set to 0 for the
// process (and what it starts). Call first in main(). Returns false when the
// limit could not be set.
bool DisableCoreDumps();

// For the tests of interrupted work: when the environment variable
// OSSIRA_PAUSE_AT names `point` ("point", or "point#N" for its N-th pass),
// the process stops itself there (SIGSTOP), so that a test can end it at
// exactly that moment. Otherwise nothing happens.
void PausePoint(const char* point);

} // namespace platform::shell
