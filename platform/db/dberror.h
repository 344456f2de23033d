#pragma once
// Errors of the database layer. Every error names the operation that failed,
// carries the engine's (or the layer's) error code and the engine's message.
#include <QString>
#include <stdexcept>

namespace platform::db {

// Layer error codes. They follow the numbering the suite has always used for
// its database client, so callers that test a code keep working.
enum ErrorCode : int {
    ErrNone = 0,
    ErrEngine = 5000,            // any engine error without a closer code
    ErrWrongPassword = 5132,     // the password does not open the encrypted file
    ErrPasswordRequired = 5133,  // the file is encrypted and no password was given
    ErrTableNotFound = 7041,     // the table does not exist
    ErrLockFailed = 7017,        // exclusive open or lock held by another user
    ErrDuplicateKey = 7057,      // a unique index refuses the row
    ErrValueTooLong = 7201,     // a value does not fit its column
    ErrIndexCorrupt = 7200,      // an index is missing or unusable
    ErrFieldNotFound = 7202,
    ErrBadState = 7300,          // the dataset is in the wrong state for the call
    ErrFilterSyntax = 7301,
    ErrSqlSyntax = 7302,
    ErrConversion = 7303,        // a value cannot be converted to the field's type
    ErrRefused = 7400,           // an event handler refused the operation
    ErrIo = 7500,
};

class DbError : public std::runtime_error {
public:
    DbError(QString operation, int code, QString message)
        : std::runtime_error((operation + ": " + message).toStdString()),
          m_operation(std::move(operation)), m_code(code), m_message(std::move(message)) {}
    const QString& operation() const { return m_operation; }
    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    QString text() const { return m_operation + ": " + m_message; }

private:
    QString m_operation;
    int m_code;
    QString m_message;
};

// The error of an operation that found no space left on the disk (or the
// user's quota used up) where the database writes: `where` names it ("the
// database folder /srv/lab/Data", "the database server db1:5432/lab"). Its
// code is ErrIo; what the operation stored is said by the layer that tells
// the user (a transaction refused this way is ended and stores nothing).
// `onServer`: the disk is the database server's, which the user cannot clear
// from here.
class DiskFullError final : public DbError {
public:
    DiskFullError(QString operation, QString message, QString where, bool onServer = false)
        : DbError(std::move(operation), ErrIo, std::move(message)), m_where(std::move(where)), m_onServer(onServer) {}
    const QString& where() const { return m_where; }
    bool onServer() const { return m_onServer; }
    // What the user does about it, as the start of a sentence ("Make space on
    // that disk (...)"), which the caller ends.
    QString remedy() const {
        return m_onServer ? QStringLiteral("Ask the administrator of the database server to make space on its disk")
                          : QStringLiteral("Make space on that disk (delete or move files that are not needed)");
    }

private:
    QString m_where;
    bool m_onServer = false;
};

// A database file that does not read back as written: the message names
// the file and says what to do; from then on nothing more is written into
// the database by this program.
class DatabaseDamaged : public DbError {
public:
    DatabaseDamaged(QString operation, QString message) : DbError(std::move(operation), ErrIo, std::move(message)) {}
};

// The error of a write the engine sent later, together with a statement that
// followed it (see Engine::executeLater): its operation names the write and
// its row, whichever statement met it (rethrowUnder keeps it).
class RefusedWriteError final : public DbError {
public:
    using DbError::DbError;
};


} // namespace platform::db
