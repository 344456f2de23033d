#pragma once
// The rows a connection is editing. Each row is locked once towards the other
// connections (other processes, other workstations) however many datasets of
// the connection edit it, and the lock ends when the last of them lets go, so
// that a second cursor of the same program on the row is not refused.
#include "engine.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform::db {

// Why an edit of a row was refused, in the words a user reads: the error's
// operation ("This record cannot be changed now") and its message (who may be
// editing the record and what to do). The table is not named: the user knows
// the record by what is on the screen.
QString RowLockedOperation();
QString RowLockedText();

class RowLockRegistry : public std::enable_shared_from_this<RowLockRegistry> {
public:
    // `acquire` takes the engine's lock without waiting (false: another
    // connection holds it); `release` gives the locks of rows back (several
    // at the end of a transaction) and never throws.
    using Row = QPair<QString, qint64>; // folded table, row key
    using Acquire = std::function<bool(const QString& table, qint64 key)>;
    using Release = std::function<void(const QList<Row>& rows)>;
    // `inTransaction`: whether the engine's transaction is open.
    RowLockRegistry(Acquire acquire, Release release, std::function<bool()> inTransaction)
        : m_acquire(std::move(acquire)), m_release(std::move(release)), m_inTransaction(std::move(inTransaction)) {}

    // While the transaction is open, a row whose edit ended keeps its lock
    // until the transaction ends, so that no other connection starts an edit
    // from the row as stored before the commit. So for this many rows: a batch
    // that saves more gives the others back at each save, as the lock file and
    // the server's lock table could not hold them all.
    static constexpr int kKeptForTransaction = 64;
    // The transaction ended: the rows kept for it are given back.
    void transactionEnded();
    // The rows kept for the transaction, no longer kept: the engine gives
    // them back itself together with the end of the transaction.
    QList<Row> takeKept();
    // The engine took the lock of row `key` of `table` (folded) for the
    // transaction itself, ahead of its edit: it is kept as the row of an
    // edit that ended.
    void keepForTransaction(const QString& table, qint64 key) { m_kept.insert({table.toLower(), key}); }
    // Whether this connection holds the lock of row `key` of `table` (folded) now.
    bool holdsRow(const QString& table, qint64 key) const;

    // The lock of the row while the returned object lives. Throws DbError
    // ErrLockFailed when another connection edits the row.
    std::unique_ptr<TableLock> lock(const QString& table, qint64 key);

    // The lock of row `key` of `table` (folded), which the engine has just
    // taken on the server itself (it was not held here), while the returned
    // object lives.
    std::unique_ptr<TableLock> adopt(const QString& table, qint64 key);

    // While the returned object lives, the locks that end are given back to
    // the server together, in one call of `release`, when it ends.
    class Gathered {
    public:
        explicit Gathered(RowLockRegistry& registry);
        ~Gathered();
        Gathered(const Gathered&) = delete;
        Gathered& operator=(const Gathered&) = delete;

    private:
        std::weak_ptr<RowLockRegistry> m_registry;
    };

    // Whether a row of `table` (folded) is locked.
    bool holds(const QString& table) const;

    // The lock of the row may end with the next write (see
    // TableLock::endWithNextWrite): true when that write is the update of
    // row `key` of `table` and only one lock of the connection holds it. Every
    // call ends the offer.
    bool takeEndWithWrite(const QString& table, qint64 key);
    // The engine gave the row's lock back with its update.
    void endedWithWrite(const QString& table, qint64 key);

    // The rows whose locks this connection holds on the server (to be taken
    // again when the engine connects anew after the server was lost).
    QList<Row> held() const;

    // The engine closed: its locks ended with it, nothing is given back.
    void forget() {
        m_counts.clear();
        m_ended.clear();
        m_kept.clear();
        m_endWithWrite.reset();
    }

private:
    friend class RowLock;
    void release(const QString& table, qint64 key);
    bool keepsForTransaction() const; // whether a row whose edit ends now keeps its lock

    Acquire m_acquire;
    Release m_release;
    std::function<bool()> m_inTransaction;
    QHash<Row, int> m_counts;
    QSet<Row> m_ended; // locked here, given back on the server with their update
    QSet<Row> m_kept;  // no longer edited, locked until the transaction ends
    std::optional<Row> m_endWithWrite;
    int m_gathering = 0;    // Gathered objects alive
    QList<Row> m_gathered;  // the locks to give back when the last of them ends
};

} // namespace platform::db
