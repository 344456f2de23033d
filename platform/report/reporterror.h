#pragma once
// The error of a report operation: names the operation that failed and why.
#include <QString>
#include <stdexcept>

namespace platform::report {

class ReportError : public std::runtime_error {
public:
    ReportError(const QString& operation, const QString& detail)
        : std::runtime_error((QStringLiteral("Could not %1: %2").arg(operation, detail)).toStdString()),
          m_operation(operation), m_detail(detail) {}
    const QString& operation() const { return m_operation; }
    const QString& detail() const { return m_detail; }
    QString message() const { return QString::fromStdString(what()); }

private:
    QString m_operation;
    QString m_detail;
};

} // namespace platform::report
