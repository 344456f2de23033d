#pragma once
// Errors of the archive layer: the operation that failed (naming the archive
// or the file) and why.
#include <QString>
#include <stdexcept>

namespace platform::archive {

class ArchiveError : public std::runtime_error {
public:
    ArchiveError(QString operation, QString message)
        : std::runtime_error((operation + ": " + message).toStdString()),
          m_operation(std::move(operation)), m_message(std::move(message)) {}
    const QString& operation() const { return m_operation; }
    const QString& message() const { return m_message; }
    QString text() const { return m_operation + ": " + m_message; }

private:
    QString m_operation;
    QString m_message;
};

} // namespace platform::archive
