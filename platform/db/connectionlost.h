#pragma once
// The error of an operation that met a lost connection to the database
// server (the server stopped, restarted or ended the session), or found the
// server unreachable when it tried to connect again. Its code is ErrIo, as
// every fault of the connection; callers that must tell the user whether work
// was stored catch it by its type.
#include "dberror.h"

namespace platform::db {

class ConnectionLostError final : public DbError {
public:
    ConnectionLostError(QString operation, QString message)
        : DbError(std::move(operation), ErrIo, std::move(message)) {}
};

// Raises `error` again as the error of `operation`, of the same kind (a lost
// connection stays one).
[[noreturn]] inline void rethrowUnder(const QString& operation, const DbError& error) {
    if (dynamic_cast<const ConnectionLostError*>(&error))
        throw ConnectionLostError(operation, error.message());
    throw DbError(operation, error.code(), error.message());
}

} // namespace platform::db
