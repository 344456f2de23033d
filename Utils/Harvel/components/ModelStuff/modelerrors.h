#pragma once
// Errors of the model library. A ContractFailure is a programming error (a
// broken assertion of the library's contracts); the others are ordinary
// errors that the caller may expect and catch. All of them carry a message
// that names what failed.
#include <QString>

#include <stdexcept>

namespace modelstuff {

class ModelError : public std::runtime_error {
public:
    explicit ModelError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A broken contract: an index outside a list, a prop class unfit for its
// property, an object destroyed while still referenced, ...
class ContractFailure : public ModelError {
public:
    using ModelError::ModelError;
};

// A value that does not convert to the type asked for.
class ConversionError : public ModelError {
public:
    using ModelError::ModelError;
};

// A number outside the range of the property that should hold it.
class RangeError : public ModelError {
public:
    RangeError() : ModelError(QStringLiteral("Range check error")) {}
};

// Text that the XML reader cannot read.
class InvalidFileFormat : public ModelError {
public:
    InvalidFileFormat() : ModelError(QStringLiteral("Invalid file format")) {}
};

// Raises a ContractFailure with the message when the condition does not hold.
inline void Check(bool condition, const QString& message)
{
    if (!condition)
        throw ContractFailure(message);
}
// The same with the message made only when the condition fails (for checks
// on paths that run for every value).
template <class MakeMessage>
inline void CheckLazy(bool condition, MakeMessage&& makeMessage)
{
    if (!condition)
        throw ContractFailure(makeMessage());
}

} // namespace modelstuff
