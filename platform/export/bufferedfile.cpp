#include "bufferedfile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::exportfile {

namespace {
constexpr qsizetype kBuffer = 1 << 16;

// The cause of a failed write: the system's own reason (a full disk, for
// instance), which the file's error text does not always carry.
QString cause(const QFile& file, int error) {
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return file.errorString();
}
} // namespace

BufferedFile::BufferedFile(const QString& target) : m_staged(target), m_file(m_staged.tempPath()) {
    // Unbuffered: each write reaches the system, which says why it failed.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail(QStringLiteral("write"), target, m_file.errorString());
    m_buffer.reserve(kBuffer * 2);
}

void BufferedFile::write(const QByteArray& bytes) {
    m_buffer += bytes;
    if (m_buffer.size() >= kBuffer)
        flush();
}

void BufferedFile::flush() {
    if (m_buffer.isEmpty())
        return;
    errno = 0;
    if (m_file.write(m_buffer) != m_buffer.size())
        fail(QStringLiteral("write"), target(), cause(m_file, errno));
    m_buffer.clear();
}

void BufferedFile::commit() {
    flush();
    // What the system still holds reaches the disk before the file is put in place.
    errno = 0;
    if (::fsync(m_file.handle()) != 0)
        fail(QStringLiteral("write"), target(), cause(m_file, errno));
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        fail(QStringLiteral("write"), target(), m_file.errorString());
    m_staged.commit();
}

} // namespace platform::exportfile
