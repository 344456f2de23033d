// The program's transactions on the server: a BEGIN that waits for the first
// statement, a commit that goes with the waiting writes and gives back the
// rows kept locked, and the rollback.
#include "pgengine_p.h"
#include "dberror.h"
#include "rowlocks.h"

#include <QScopeGuard>

namespace platform::db {

void PgEngine::begin() {
    if (m_inTransaction)
        throw DbError("start transaction", ErrBadState, QStringLiteral("a transaction is already active"));
    // A connection the server closed meanwhile is noticed by the step
    // (sessionEndedByServer): the transaction then starts on a connection
    // made again, or fails before anything of it.
    const Step step(*this, QStringLiteral("start transaction"));
    endReadTransaction();
    requireOpen(QStringLiteral("start transaction"));
    // BEGIN goes to the server with the transaction's first statement.
    m_pendingWrites.clear();
    sendLater("BEGIN", QStringLiteral("start transaction"));
    m_beginWaiting = true;
    m_inTransaction = true;
}

void PgEngine::beginAllOrNothing() {
    begin();
    m_allOrNothing = true;
}

void PgEngine::commit() {
    const QString op = QStringLiteral("commit");
    if (!m_inTransaction)
        throw DbError(op, ErrBadState, QStringLiteral("no transaction is active"));
    requireOpen(op);
    suspendStreams(); // their cursors end with the transaction
    if (m_beginWaiting && m_pendingWrites.size() == 1) {
        // Nothing was asked of the server in the transaction.
        m_inTransaction = false;
        transactionClosed();
        if (m_rowLocks)
            m_rowLocks->transactionEnded();
        flushPendingUnlocks();
        return;
    }
    const std::optional<DbError> earlierFailure = m_writeFailure;
    // The rows kept locked for the transaction are given back in the same
    // exchange as the commit, after it (whether it stores or not).
    std::vector<qint64> giveBack;
    if (m_rowLocks)
        for (const auto& [t, k] : m_rowLocks->takeKept())
            giveBack.push_back(rowLockKey(t, k));
    for (const qint64 k : giveBack)
        forgetKnownRow(k);
    QByteArray unlockSql;
    if (!giveBack.empty()) {
        QByteArrayList keys;
        for (const qint64 k : giveBack)
            keys << QByteArray::number(k);
        unlockSql = "SELECT pg_advisory_unlock(k) FROM unnest('{" + keys.join(',') + "}'::bigint[]) AS k";
    }
    std::vector<Send> sends{[this] { return PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0); }};
    if (!unlockSql.isEmpty())
        sends.emplace_back([&] { return PQsendQueryParams(m_conn, unlockSql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0); });
    Result r, unlocked;
    // The waiting writes, the commit and the unlock in one exchange; a
    // failed write leaves the commit a rollback.
    try {
        std::vector<PGresult*> answers = pipelined(sends, op);
        r.reset(answers[0]);
        if (answers.size() > 1)
            unlocked.reset(answers[1]);
    } catch (...) {
        // A refused write skipped the commit and the unlock: the failed
        // transaction is rolled back and the rows given back here (with the
        // connection lost, its locks went with it).
        const bool connected = PQstatus(m_conn) == CONNECTION_OK;
        if (connected && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(exec("ROLLBACK"));
        m_inTransaction = connected && transactionStatus() != PQTRANS_IDLE;
        if (!m_inTransaction) {
            transactionClosed();
            if (m_rowLocks)
                m_rowLocks->transactionEnded();
            if (connected)
                unlockRowsOnServer(giveBack);
        }
        ++m_generation;
        invalidateDefs();
        if (!m_inTransaction)
            tellRefused();
        throw;
    }
    if (!giveBack.empty() && PQresultStatus(unlocked.get()) != PGRES_TUPLES_OK)
        m_pendingRowUnlocks.insert(m_pendingRowUnlocks.end(), giveBack.begin(), giveBack.end());
    const bool ok = PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    // A connection lost at the commit ended the transaction with the session,
    // stored or not: the next operation connects again.
    m_inTransaction = PQstatus(m_conn) == CONNECTION_OK && transactionStatus() != PQTRANS_IDLE;
    if (!m_inTransaction)
        transactionClosed();
    if (!m_inTransaction && m_rowLocks)
        m_rowLocks->transactionEnded();
    // The server answers ROLLBACK when it had to drop the transaction, and an
    // error when a check at the commit refused it: its writes are undone.
    const bool committed = ok && QByteArray(PQcmdStatus(r.get())) == "COMMIT";
    if (!committed) {
        ++m_generation;
        invalidateDefs();
        if (!m_inTransaction)
            tellRefused();
    }
    if (!committed && earlierFailure)
        throw *earlierFailure; // of writes sent with a lock given back
    if (!ok)
        fail(r.release(), op);
    if (!committed)
        throw DbError(op, ErrEngine, QStringLiteral("the server rolled the transaction back"));
    flushPendingUnlocks();
}

void PgEngine::rollback() {
    const QString op = QStringLiteral("rollback");
    if (!m_inTransaction)
        throw DbError(op, ErrBadState, QStringLiteral("no transaction is active"));
    m_inTransaction = false;
    transactionClosed();
    invalidateDefs();
    ++m_generation;
    requireOpen(op);
    suspendStreams();
    // The rows kept locked for the transaction are given back, in one
    // exchange, after its end (an unlock the aborted transaction refuses
    // waits for the next chance), and when the rollback fails as well.
    const auto giveBackRows = qScopeGuard([this] {
        if (m_rowLocks)
            m_rowLocks->transactionEnded();
        flushPendingUnlocks();
        tellRefused();
    });
    // A lost connection took the transaction with it on the server.
    if (PQstatus(m_conn) == CONNECTION_OK && transactionStatus() != PQTRANS_IDLE) {
        Result r(exec("ROLLBACK"));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            fail(r.release(), op);
    }
}

} // namespace platform::db
