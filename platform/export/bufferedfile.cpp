#include "bufferedfile.h"

namespace platform::exportfile {

namespace {
constexpr qsizetype kBuffer = 1 << 16;
}

BufferedFile::BufferedFile(const QString& target) : m_staged(target), m_file(m_staged.tempPath()) {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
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
    if (m_file.write(m_buffer) != m_buffer.size() || !m_file.flush())
        fail(QStringLiteral("write"), target(), m_file.errorString());
    m_buffer.clear();
}

void BufferedFile::commit() {
    flush();
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError)
        fail(QStringLiteral("write"), target(), m_file.errorString());
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        fail(QStringLiteral("write"), target(), m_file.errorString());
    m_staged.commit();
}

} // namespace platform::exportfile
