#pragma once
// The export's own failure: "Export Error:\r\n" + what failed + "\r\nsystem
// message:\r\n" + the cause, or the user's abort.
#include <QString>

#include <exception>
#include <stdexcept>

namespace harvel {

class EExportException : public std::runtime_error {
public:
    explicit EExportException(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The text of an exception of any kind.
QString ExceptionText(const std::exception& error);

[[noreturn]] void RaiseExportError(const QString& text, const std::exception& cause);

} // namespace harvel
