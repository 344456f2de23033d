#pragma once
// A file written under a temporary name in the target's folder and renamed to
// the target when complete. Until commit(), nothing is written under the
// target's name; destroying an uncommitted file removes the temporary one.
#include <QString>

namespace platform::exportfile {

class StagedFile {
public:
    // Reserves the temporary name. Throws ExportError naming the target when
    // its folder cannot take a file.
    explicit StagedFile(const QString& target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const QString& target() const { return m_target; }
    const QString& tempPath() const { return m_temp; }
    // Renames the temporary file to the target, replacing a file there; the
    // file is readable and writable by its owner only (0600). Throws
    // ExportError naming the target.
    void commit();

private:
    QString m_target;
    QString m_temp;
    bool m_committed = false;
};

// "<what> <file>: <why>" as the text of an ExportError.
[[noreturn]] void fail(const QString& what, const QString& file, const QString& why);

} // namespace platform::exportfile
