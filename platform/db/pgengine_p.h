#pragma once
// What the pieces of the server engine share (pgconnection, pgstatements,
// pgreads, pgwrites, pgtransactions, pglocks, pgschema, pgstream, pgvalues,
// pgcounts):
// libpq's answers owned, values in the server's forms, the keys of its
// advisory locks, one operation's step, and work run so that a failure
// leaves a transaction usable. Not for use outside the engine.
#include "pgengine.h"

#include <libpq-fe.h>

#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::db {

namespace pgdetail {

// The first key of the engine's two-key advisory locks: one class for table
// locks, one for the setting up of a database, one for the named locks of a
// transaction.
constexpr qint32 kTableLockClass = 0x4F534442;
constexpr qint32 kSetupLockClass = 0x4F534443;
constexpr qint32 kTransactionLockClass = 0x4F534444;
// And one for the summing up of a table's kept counts (see pgcounts.cpp).
constexpr qint32 kCountsLockClass = 0x4F534445;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Parameters in the text form the server reads; binary values as bytes.
struct Bound {
    std::vector<QByteArray> data;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

Bound bindValues(const QVariantList& params);

// A column in the engine's natural form, as the local engine gives it: integers
// as qlonglong, reals as double, dates and date-times as their stored text.
QVariant naturalValue(const char* p, int len, Oid oid);
// A column converted to the QVariant form of a field type.
QVariant typedValue(const char* p, int len, Oid oid, FieldType type);
// The declared type of an expression column, from its server type.
std::optional<FieldType> typeOfOid(Oid oid, int fmod);
// A value of a result as text; a null is an empty string.
QString value(PGresult* r, int row, int col);
bool isRowKeyValue(const QVariant& v);
bool sameValues(const QVariantList& a, const QVariantList& b);

// The advisory-lock key of a row: the table's hash above, the row key below
// (a single 64-bit key, a lock space apart from the tables' two-key locks).
qint64 rowLockKey(const QString& table, qint64 key);

// The change counts of the kept tables (see PgEngine::keepReadsOf).
const char* const kKeptTablesCheck = "SELECT c.relname, g.oid, coalesce(x.changes, 0) FROM pg_trigger g "
                                     "JOIN pg_class c ON c.oid = g.tgrelid "
                                     "LEFT JOIN layer_table_changes x ON x.tablename = c.relname "
                                     "WHERE g.tgname = 'layer_changes' AND c.relkind = 'r' "
                                     "AND c.relnamespace = current_schema()::regnamespace";

// Sends for a pipeline; the values they name must outlive the exchange.
// The read of one row by its row key through the prepared statement `name`.
std::function<int()> sendRowRead(PGconn* conn, const QByteArray& name, const QByteArray& keyText);
// The unlock of a row's lock by `unlockSql` (see unlockIfRowSql).
std::function<int()> sendUnlockIfRow(PGconn* conn, const QByteArray& unlockSql, const QByteArray& lockKey,
                                     const QByteArray& keyText);

} // namespace pgdetail

// The engine's source files use these as their own.
using namespace pgdetail;

// One operation of the engine's interface: the outermost one makes a lost
// connection again before it starts (see reconnectIfLost).
class PgEngine::Step {
public:
    Step(PgEngine& engine, const QString& operation) : m_engine(engine) {
        if (m_engine.m_depth == 0)
            m_engine.reconnectIfLost(operation);
        ++m_engine.m_depth;
    }
    ~Step() { --m_engine.m_depth; }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    PgEngine& m_engine;
};

// Runs `work` so that a failure leaves an open transaction usable: inside a
// transaction under a savepoint. With `ownTransaction`, work outside a
// transaction runs in one of its own, so that it is all or nothing.
template <typename Work>
auto PgEngine::guarded(const QString& operation, Work work) {
    requireOpen(operation);
    sendPendingWrites(operation);
    const bool inBlock = transactionStatus() == PQTRANS_INTRANS;
    if (!inBlock)
        return work();
    if (m_readTransaction && !m_inTransaction) {
        // Only reads run in the cursors' transaction: a failed one ends it.
        try {
            return work();
        } catch (...) {
            abandonReadTransaction();
            throw;
        }
    }
    if (m_allOrNothing && m_inTransaction)
        return work(); // a failure fails the transaction: nothing to go back to
    Result sp(exec("SAVEPOINT layer_statement"));
    if (PQresultStatus(sp.get()) != PGRES_COMMAND_OK)
        fail(sp.release(), operation);
    try {
        auto r = work();
        Result rel(exec("RELEASE SAVEPOINT layer_statement"));
        if (PQresultStatus(rel.get()) != PGRES_COMMAND_OK)
            fail(rel.release(), operation);
        return r;
    } catch (...) {
        PQclear(exec("ROLLBACK TO SAVEPOINT layer_statement; RELEASE SAVEPOINT layer_statement"));
        throw;
    }
}

template <typename Work>
void PgEngine::atomically(const QString& operation, Work work) {
    requireOpen(operation);
    endReadTransaction();
    if (transactionStatus() == PQTRANS_INTRANS) {
        guarded(operation, [&] {
            work();
            return 0;
        });
        return;
    }
    control("BEGIN", operation);
    try {
        work();
    } catch (...) {
        PQclear(exec("ROLLBACK"));
        throw;
    }
    control("COMMIT", operation);
}

} // namespace platform::db
