#pragma once
// A file written under its own name in a private work folder beside the
// target (".export-work-XXXXXX", open to its owner only and held by this
// process while it writes) and moved to the target when complete. The file
// is its owner's only from its first byte, also when a library creates it
// anew; until commit(), nothing is written under the target's name;
// destroying an uncommitted file removes the work folder, and the work
// folder of a process that ended without removing it (killed, a power cut)
// goes at the next export into the folder or RemoveAbandonedWrites.
#include "shell/privatefiles.h"

#include <QString>
#include <optional>

namespace platform::exportfile {

class StagedFile {
public:
    // Removes what killed writes left in the target's folder, makes the work
    // folder and the empty file in it (mode 0600). Throws ExportError naming
    // the target when its folder cannot take them.
    explicit StagedFile(const QString& target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const QString& target() const { return m_target; }
    // The file being written (inside the work folder, under the target's name).
    const QString& tempPath() const { return m_temp; }
    // A further file of the work (a spool, a library's temporary files) that
    // goes with the work folder.
    QString workFilePath(const QString& name) const;
    // Moves the file to the target in one step, replacing a file there, and
    // removes the work folder; the file is readable and writable by its
    // owner only (0600). Throws ExportError naming the target.
    void commit();

    // Removes the work folders of exports into `folder` whose process ended
    // without removing them; returns how many.
    static int RemoveAbandonedWrites(const QString& folder);

private:
    QString m_target;
    std::optional<platform::shell::PrivateWorkFolder> m_work;
    QString m_temp;
};

// "<what> <file>: <why>" as the text of an ExportError.
[[noreturn]] void fail(const QString& what, const QString& file, const QString& why);

} // namespace platform::exportfile
