#pragma once
// The byte output of the text formats: a staged file written through a buffer,
// every failed write an ExportError naming the target.
#include "stagedfile.h"

#include <QByteArray>
#include <QFile>

namespace platform::exportfile {

class BufferedFile {
public:
    explicit BufferedFile(const QString& target);
    void write(const QByteArray& bytes);
    // Writes what is left, closes and puts the file in place.
    void commit();
    const QString& target() const { return m_staged.target(); }

private:
    void flush();

    StagedFile m_staged;
    QFile m_file;
    QByteArray m_buffer;
};

} // namespace platform::exportfile
