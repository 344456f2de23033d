#pragma once
// The error of an operation that met a lost connection to the database
// server (the server stopped, restarted or ended the session), or found the
// server unreachable when it tried to connect again. Its code is ErrIo, as
// every fault of the connection; callers that must tell the user whether work
// was stored catch it by its type.
#include "dberror.h"

#include <exception>

namespace platform::db {

class ConnectionLostError final : public DbError {
public:
    ConnectionLostError(QString operation, QString message)
        : DbError(std::move(operation), ErrIo, std::move(message)) {}
};

// Raises `error` again as the error of `operation`, of the same kind (a lost
// connection, a full disk and a damaged database file stay one); a refused
// write sent later keeps the operation that names it.
[[noreturn]] inline void rethrowUnder(const QString& operation, const DbError& error) {
    if (const auto* refused = dynamic_cast<const RefusedWriteError*>(&error))
        throw *refused;
    if (dynamic_cast<const ConnectionLostError*>(&error))
        throw ConnectionLostError(operation, error.message());
    if (const auto* full = dynamic_cast<const DiskFullError*>(&error))
        throw DiskFullError(operation, error.message(), full->where(), full->onServer());
    if (dynamic_cast<const DatabaseDamaged*>(&error))
        throw DatabaseDamaged(operation, error.message());
    throw DbError(operation, error.code(), error.message());
}

// The lost connection behind an error, or null for any other error.
inline const ConnectionLostError* lostConnectionOf(const std::exception& error) {
    return dynamic_cast<const ConnectionLostError*>(&error);
}

// What an operation that met a lost connection left in the database, as the
// user is told it.
enum class LostOutcome {
    NothingChanged, // a read: "Nothing was changed."
    NothingSaved,   // a write whose transaction ended with the session: "Nothing was saved."
    NothingDeleted, // a delete whose transaction ended with the session: "Nothing was deleted."
    RecordSaved,    // the record was stored before the loss: "The record was saved."
    PartlySaved,    // a run of steps, each stored on its own: "The work stopped at the lost connection."
    NotKnown,       // lost at the commit: whether it was stored is not known
};

// The program's message of an operation that met a lost connection: that the
// connection was lost, what happened to the data, what the window kept
// (`kept`, a sentence, when not empty), what to do, and the engine's
// `detail` last.
QString lostConnectionText(LostOutcome outcome, const QString& detail, const QString& kept = {});
// The sentence of a window that keeps what the user entered:
// "The entries are kept: press <button> again once the server is back."
QString entriesKeptText(const QString& button);

// The program's message of an operation that found the disk of the database
// full: where there is no room, what happened to the data (as for a lost
// connection; a refused commit stores nothing), what the window kept, what
// to do, and the engine's `detail` last.
QString diskFullText(LostOutcome outcome, const DiskFullError& error, const QString& kept = {});

// The message of a failed operation for the user. A lost connection is said
// in the program's words (lostConnectionText; a write whose connection was
// lost at its commit is NotKnown, since the commit may have been stored), and
// so is a full disk (diskFullText);
// any other error is `operation` (when not empty), ": " and the error's own
// text, as before.
QString operationErrorText(const QString& operation, const std::exception& error,
                           LostOutcome outcome = LostOutcome::NothingSaved, const QString& kept = {});

} // namespace platform::db
