// Locks on the server: exclusive opens and the edit locks of tables and rows,
// session advisory locks counted by the engine, given back after the writes
// made under them.
#include "pgengine_p.h"
#include "connectionlost.h"
#include "dberror.h"
#include "rowlocks.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace platform::db {

namespace {

// The 32-bit FNV-1a hash; the single byte "a" gives 0xE40C292C, and no bytes give the starting
// value. Sessions exclude each other only if they compute the same key for a name, so a change
// here would let programs with the old and the new hash lock the same table side by side.
quint32 fnv1a(const QByteArray& bytes) {
    quint32 h = 2166136261u;
    for (const char c : bytes) {
        // Without the cast a byte above 0x7F would be sign-extended where char is signed and would
        // flip the upper 24 bits as well, so a name with accents would hash differently from
        // platform to platform.
        h ^= static_cast<unsigned char>(c);
        // The product wraps modulo 2^32, which unsigned arithmetic defines and the hash relies on.
        h *= 16777619u;
    }
    return h;
}

} // namespace

namespace pgdetail {

// With a table hash of 0xE40C292C, row 5 gives 0xE40C292C00000005, which is negative as a qint64.
// The mask keeps a negative row key from spilling into the table's half; it also means that keys
// equal in their low 32 bits share one lock. The name is hashed as passed: lockRow, lockRows and
// lockRowsAhead fold it first, so that spellings that fold alike meet on one key.
qint64 rowLockKey(const QString& table, qint64 key) {
    return static_cast<qint64>((static_cast<quint64>(fnv1a(table.toUtf8())) << 32) |
                               (static_cast<quint64>(key) & 0xffffffffULL));
}

} // namespace pgdetail

// One counted open of a table, given back by the destructor. It refers to the engine through a
// weak pointer, so a lock that outlives the engine does nothing when it goes.
class PgEngine::Lock final : public TableLock {
public:
    Lock(std::weak_ptr<PgEngine*> engine, qint32 key, bool exclusive)
        : m_engine(std::move(engine)), m_key(key), m_exclusive(exclusive) {}
    ~Lock() override {
        if (auto e = m_engine.lock())
            (*e)->releaseLock(m_key, m_exclusive);
    }

private:
    std::weak_ptr<PgEngine*> m_engine;
    qint32 m_key;
    bool m_exclusive;
};

// The shared opens of several tables, held as one object and given back in one exchange. The list
// holds each key once and can be empty, when lockTablesTogether got no lock at all.
class PgEngine::Locks final : public TableLock {
public:
    Locks(std::weak_ptr<PgEngine*> engine, std::vector<qint32> keys) : m_engine(std::move(engine)), m_keys(std::move(keys)) {}
    ~Locks() override {
        if (auto e = m_engine.lock())
            (*e)->releaseSharedLocks(m_keys);
    }

private:
    std::weak_ptr<PgEngine*> m_engine;
    std::vector<qint32> m_keys;
};

// In the program's transaction: the row's lock and the row read once
// locked, under a savepoint, in one exchange.
bool PgEngine::lockAndReadInTransaction(const QString& table, qint64 key) {
    const QString op = "edit a row of " + table;
    // These byte arrays have to live until underSavepoint returns, because the sends below only
    // point to their data. The statement name comes from the cache, so the table's read must have
    // been prepared; rowLocks asks canReadRowInTransaction before it comes here.
    const QByteArray name = m_cache.value(m_byKeySql.value(table)).name, keyText = QByteArray::number(key),
                     lockKey = QByteArray::number(rowLockKey(table, key));
    const Send lock = [&] {
        const char* values[] = {lockKey.constData()};
        return PQsendQueryParams(m_conn, "SELECT pg_try_advisory_lock($1::bigint)", 1, nullptr, values, nullptr,
                                 nullptr, 0);
    };
    // The answers come in the order of the sends: the lock's first, then the row's. Sending the
    // lock first makes the server read the row only after the lock has been decided.
    std::vector<Result> results;
    for (PGresult* r : underSavepoint({lock, sendRowRead(m_conn, name, keyText)}, op))
        results.emplace_back(r);
    const bool granted = value(results[0].get(), 0, 0) == QLatin1String("t");
    // Ownership of the row's result passes on only with the lock. After a refusal it is freed with
    // the vector, as a row read without its lock may still be changed by the holder.
    if (granted)
        keepPrefetched(table, key, results[1].release());
    return granted;
}

// Locks of one engine are counted here: the server's session locks do not
// conflict within one session, but two opens on one connection must, as they
// do on the local engine.
std::unique_ptr<TableLock> PgEngine::lockTable(const QString& table, bool exclusive) {
    const QString op = exclusive ? "open table " + table + " exclusively" : "open table " + table;
    requireOpen(op);
    const Step step(*this, op);
    flushPendingUnlocks();
    const qint32 key = static_cast<qint32>(fnv1a(foldIdentifier(table).toUtf8()));
    // This makes an empty entry when the table has none, which is why a refusal below has to take
    // it out again.
    LockCount& count = m_locks[key];
    bool granted = false;
    // With two shared opens counted, an exclusive open is refused here without asking the server,
    // and a third shared one just raises the count to 3. The server is asked only for the first
    // open of a table.
    if (exclusive ? (count.shared == 0 && !count.exclusive) : !count.exclusive) {
        if (!exclusive && count.shared > 0) {
            granted = true;
        } else {
            // The try form answers at once with true or false instead of waiting for the other
            // session. The class as first key keeps tables apart from the engine's other two-key
            // locks.
            Result r(runParams(QStringLiteral("SELECT %1($1::integer, $2::integer)")
                                   .arg(exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared"),
                               {kTableLockClass, key}, op));
            granted = value(r.get(), 0, 0) == QLatin1String("t");
        }
    }
    if (!granted) {
        // An entry left with nothing held would mislead lockTablesTogether, which takes an entry
        // that is not exclusive as a shared lock the server has already granted.
        if (count.shared == 0 && !count.exclusive)
            m_locks.remove(key);
        throw DbError(op, ErrLockFailed, QStringLiteral("the table is opened exclusively by another user"));
    }
    if (exclusive)
        count.exclusive = true;
    else
        ++count.shared;
    return std::make_unique<Lock>(m_self, key, exclusive);
}

// Takes shared locks on as many of the tables as it can. A table that is held exclusively, here or
// by another session, is left out without an error, so the returned object does not prove that
// each table is locked.
std::unique_ptr<TableLock> PgEngine::lockTablesTogether(const QStringList& tables) {
    const QString op = QStringLiteral("open tables");
    requireOpen(op);
    const Step step(*this, op);
    flushPendingUnlocks();
    std::vector<qint32> counted, asked;
    for (const QString& table : tables) {
        const qint32 key = static_cast<qint32>(fnv1a(foldIdentifier(table).toUtf8()));
        // A table named twice counts once. Asking twice would take the server's lock twice, since
        // session locks stack, while the count would stand at 1 and lead to a single unlock.
        if (std::find(counted.begin(), counted.end(), key) != counted.end() ||
            std::find(asked.begin(), asked.end(), key) != asked.end())
            continue;
        // A find rather than the index operator, so that looking does not create an entry.
        const auto it = m_locks.find(key);
        if (it == m_locks.end())
            asked.push_back(key);
        else if (!it->exclusive) {
            ++it->shared;
            counted.push_back(key);
        }
    }
    if (!asked.empty()) {
        QByteArrayList keys;
        for (const qint32 key : asked)
            keys << QByteArray::number(key);
        // Each answer in the order of the keys asked.
        Result r(runText(QStringLiteral("SELECT pg_try_advisory_lock_shared(%1, k) FROM unnest('{%2}'::integer[]) "
                                        "WITH ORDINALITY AS a(k, i) ORDER BY i")
                             .arg(kTableLockClass)
                             .arg(QString::fromLatin1(keys.join(','))),
                         op));
        // The row number is the index into the keys asked, which holds only because the query
        // orders by ordinality.
        for (int i = 0; i < static_cast<int>(asked.size()) && i < PQntuples(r.get()); ++i)
            if (value(r.get(), i, 0) == QLatin1String("t")) {
                // Only keys without an entry were asked, so this is the first count.
                m_locks[asked[i]].shared = 1;
                counted.push_back(asked[i]);
            }
    }
    return std::make_unique<Locks>(m_self, std::move(counted));
}

// The shared locks of `keys` each counted once less; those no longer held are
// given back in one exchange.
void PgEngine::releaseSharedLocks(const std::vector<qint32>& keys) {
    std::vector<qint32> unheld;
    for (const qint32 key : keys) {
        auto it = m_locks.find(key);
        // A key that is no longer counted is passed over, so the count cannot drop below zero.
        if (it == m_locks.end() || it->shared == 0)
            continue;
        // From 3 to 2 the server hears nothing, because it granted one lock for all the shared
        // opens; only the step from 1 to 0 calls for an unlock.
        if (--it->shared == 0) {
            unheld.push_back(key);
            if (!it->exclusive)
                m_locks.erase(it);
        }
    }
    // Without a connection there is nothing to give back: the server drops session locks when
    // their session ends.
    if (unheld.empty() || !m_conn)
        return;
    // In a failed transaction the server refuses statements until the rollback, so the keys wait
    // for flushPendingUnlocks. The false marks them as shared, which decides the unlock function
    // used later.
    if (transactionStatus() == PQTRANS_INERROR) {
        for (const qint32 key : unheld)
            m_pendingUnlocks.emplace_back(key, false);
        return;
    }
    QByteArrayList list;
    for (const qint32 key : unheld)
        list << QByteArray::number(key);
    const QByteArray sql = "SELECT pg_advisory_unlock_shared(" + QByteArray::number(kTableLockClass) +
                           ", k) FROM unnest('{" + list.join(',') + "}'::integer[]) AS k";
    Result r(unlockAfterWrites(sql));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        for (const qint32 key : unheld)
            m_pendingUnlocks.emplace_back(key, false);
}

// A transaction-level advisory lock, given back by the server at the end of
// the transaction. Asked without waiting on the server, again after a pause
// while another session holds it: a wait that the connection's statements
// never block in, and that ends at `waitMs`.
void PgEngine::lockForTransaction(const QString& name, bool exclusive, int waitMs) {
    const QString op = QStringLiteral("claim %1").arg(name);
    // Outside a transaction block the lock would end with the very statement that took it.
    if (!m_inTransaction)
        throw DbError(op, ErrBadState, QStringLiteral("no transaction is active"));
    // The name is hashed without folding, so callers have to spell it alike. The separate lock
    // class keeps a name from meeting the lock of a table with the same hash.
    const qint32 key = static_cast<qint32>(fnv1a(name.toUtf8()));
    const QString sql = exclusive ? QStringLiteral("SELECT pg_try_advisory_xact_lock(?, ?)")
                                  : QStringLiteral("SELECT pg_try_advisory_xact_lock_shared(?, ?)");
    QElapsedTimer waited;
    waited.start();
    // The pauses run 5, 10, 20, 40, 80 and then 100 ms. The time is checked after asking, so a
    // waitMs of 0 still asks once, and the last pause can carry the wait somewhat past waitMs.
    for (int pause = 5;; pause = std::min(pause * 2, 100)) {
        const RowSet r = select(sql, {kTransactionLockClass, key});
        if (!r.rows.empty() && r.rows.front().value(0).toBool())
            return;
        if (waited.elapsed() >= waitMs)
            throw DbError(op, ErrLockFailed,
                          QStringLiteral("another workstation holds it and has not let it go within %1 seconds")
                              .arg(waitMs / 1000.0));
        QThread::msleep(static_cast<unsigned long>(pause));
    }
}

// Mirrors lockTable: the server's lock goes with the exclusive open or with the last shared one,
// and the entry goes once neither is left. A key without an entry is ignored.
void PgEngine::releaseLock(qint32 key, bool exclusive) {
    auto it = m_locks.find(key);
    if (it == m_locks.end())
        return;
    if (exclusive) {
        it->exclusive = false;
        unlockOnServer(key, true);
    } else if (--it->shared == 0) {
        unlockOnServer(key, false);
    }
    if (it->shared == 0 && !it->exclusive)
        m_locks.erase(it);
}

// Never throws: a lock that cannot be given back now (the transaction has
// failed) is given back after the transaction ends.
void PgEngine::unlockOnServer(qint32 key, bool exclusive) {
    if (!m_conn)
        return;
    if (transactionStatus() == PQTRANS_INERROR) {
        m_pendingUnlocks.emplace_back(key, exclusive);
        return;
    }
    const QByteArray sql = QStringLiteral("SELECT %1(%2, %3)")
                               .arg(exclusive ? "pg_advisory_unlock" : "pg_advisory_unlock_shared")
                               .arg(kTableLockClass)
                               .arg(key)
                               .toLatin1();
    Result r(unlockAfterWrites(sql));
    // This catches a statement that failed. An unlock of a lock the session does not hold still
    // returns a row, holding false, and is not queued again.
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        m_pendingUnlocks.emplace_back(key, exclusive);
}

void PgEngine::flushPendingUnlocks() {
    if ((m_pendingUnlocks.empty() && m_pendingRowUnlocks.empty()) || !m_conn ||
        transactionStatus() == PQTRANS_INERROR)
        return;
    // The list is emptied before the loop because unlockOnServer may append to it when an unlock
    // fails; walking the member itself would then break the iteration. What fails again waits for
    // the next flush.
    const auto pending = std::exchange(m_pendingUnlocks, {});
    for (const auto& [key, exclusive] : pending)
        unlockOnServer(key, exclusive);
    unlockRowsOnServer(std::exchange(m_pendingRowUnlocks, {}));
}


std::unique_ptr<TableLock> PgEngine::lockRow(const QString& table, qint64 key) {
    const QString op = "edit a row of " + table;
    requireOpen(op);
    const Step step(*this, op);
    flushPendingUnlocks();
    // The table is noted before the lock is asked for, so it stays noted even when the lock is
    // refused.
    if (keptReadStamp())
        m_lockedInHold.insert(foldIdentifier(table));
    return rowLocks().lock(foldIdentifier(table), key);
}

// Makes the registry on first use and gives it three callbacks: to lock a row, to unlock a list of
// rows, and to tell whether the program's transaction is active. They capture this, so they may
// run only while the engine lives.
RowLockRegistry& PgEngine::rowLocks() {
    if (!m_rowLocks) {
        m_rowLocks = std::make_shared<RowLockRegistry>(
            [this](const QString& t, qint64 k) {
                forgetKnownRow(rowLockKey(t, k)); // its lock was not held since
                const QString lockSql = QStringLiteral("SELECT pg_try_advisory_lock($1::bigint)");
                // There are three ways to lock: with the row's read under a savepoint in the
                // program's transaction, the lock alone when the row cannot be read along, or lock
                // and read in one exchange outside these cases.
                if (!canReadRowWith(t) && canReadRowInTransaction(t))
                    return lockAndReadInTransaction(t, k);
                if (!canReadRowWith(t)) {
                    Result r(runParams(lockSql, {rowLockKey(t, k)}, "edit a row of " + t));
                    return value(r.get(), 0, 0) == QLatin1String("t");
                }
                // The edit reads the row again once it is locked: in the same exchange.
                const QByteArray lockKey = QByteArray::number(rowLockKey(t, k));
                auto [lock, read] = withRowRead(t, k, [&] {
                    const char* values[] = {lockKey.constData()};
                    return PQsendQueryParams(m_conn, "SELECT pg_try_advisory_lock($1::bigint)", 1, nullptr, values,
                                             nullptr, nullptr, 0);
                }, "edit a row of " + t);
                // Only the lock's result is owned from here on. The read's stays a raw pointer, so
                // each path below has to clear it or hand it to keepPrefetched.
                Result r(lock);
                if (PQresultStatus(lock) != PGRES_TUPLES_OK) {
                    PQclear(read);
                    fail(r.release(), "edit a row of " + t);
                }
                const bool granted = value(lock, 0, 0) == QLatin1String("t");
                if (granted)
                    keepPrefetched(t, k, read);
                else
                    PQclear(read);
                return granted;
            },
            [this](const QList<RowLockRegistry::Row>& rows) {
                std::vector<qint64> keys;
                for (const auto& [t, k] : rows)
                    keys.push_back(rowLockKey(t, k));
                // What is known of a row is dropped before its lock goes, since another session
                // may change the row as soon as it is unlocked.
                for (const qint64 k : keys)
                    forgetKnownRow(k);
                unlockRowsOnServer(keys);
            },
            [this] { return m_inTransaction; });
    }
    return *m_rowLocks;
}

std::vector<std::unique_ptr<TableLock>> PgEngine::lockRows(const std::vector<std::pair<QString, qint64>>& rows) {
    const QString op = QStringLiteral("edit the rows of the records");
    requireOpen(op);
    const Step step(*this, op);
    flushPendingUnlocks();
    RowLockRegistry& registry = rowLocks();
    // The result runs parallel to the rows asked for: an entry stays null where the lock was
    // refused, and the caller has to check for that.
    std::vector<std::unique_ptr<TableLock>> locks(rows.size());
    std::vector<size_t> wanted;
    QByteArrayList keys;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString table = foldIdentifier(rows[i].first);
        if (keptReadStamp())
            m_lockedInHold.insert(table);
        if (registry.holdsRow(table, rows[i].second)) {
            locks[i] = registry.lock(table, rows[i].second); // held here: nothing to ask the server
            continue;
        }
        wanted.push_back(i);
        keys << QByteArray::number(rowLockKey(table, rows[i].second));
    }
    if (wanted.empty())
        return locks;
    // Each lock in the order asked; a failure of the statement leaves the
    // session's locks taken before it, which go back.
    const QString array = QString::fromLatin1("{" + keys.join(',') + "}");
    std::optional<Result> r;
    try {
        r.emplace(runParams(QStringLiteral("SELECT pg_try_advisory_lock(k) FROM unnest($1::bigint[]) WITH ORDINALITY "
                                           "AS u(k, n) ORDER BY n"),
                            {array}, op));
    } catch (const ConnectionLostError&) {
        throw; // the session's locks went with it
    } catch (const DbError&) {
        // It is not known which locks were taken before the failure, so all the keys asked for are
        // unlocked; for one not held the server merely warns and returns false. If the failure
        // also broke the transaction, unlockRowsOnServer keeps the keys for later.
        std::vector<qint64> lockKeys;
        for (const QByteArray& k : keys)
            lockKeys.push_back(k.toLongLong());
        unlockRowsOnServer(lockKeys);
        throw;
    }
    // Answers are matched to rows by position alone, so a different number of them cannot be used.
    if (PQntuples(r->get()) != static_cast<int>(wanted.size()))
        throw DbError(op, ErrEngine, QStringLiteral("the server answered %1 of %2 locks").arg(PQntuples(r->get())).arg(wanted.size()));
    // Answer w belongs to rows[wanted[w]]: of three rows with the middle one held already, wanted
    // is {0, 2} and answer 1 speaks for the third row.
    for (size_t w = 0; w < wanted.size(); ++w) {
        if (value(r->get(), static_cast<int>(w), 0) != QLatin1String("t"))
            continue; // another user edits it
        const QString table = foldIdentifier(rows[wanted[w]].first);
        forgetKnownRow(rowLockKey(table, rows[wanted[w]].second)); // its lock was not held since
        // The server has granted this lock already, so the registry takes it over instead of
        // asking for it, which would stack a second lock.
        locks[wanted[w]] = registry.adopt(table, rows[wanted[w]].second);
    }
    return locks;
}

void PgEngine::unlockRows(std::vector<std::unique_ptr<TableLock>>& locks) {
    if (!m_rowLocks) {
        locks.clear();
        return;
    }
    // Has to be made before the clear and to outlive it, so that the rows given back by the
    // destructors are gathered instead of each costing an exchange.
    const RowLockRegistry::Gathered together(*m_rowLocks);
    locks.clear();
}

void PgEngine::lockRowsAhead(const std::vector<std::pair<QString, qint64>>& rows) {
    const QString op = QStringLiteral("edit the rows of a record");
    // Returns quietly, with nothing locked, unless the program's transaction is open and healthy.
    // The test stands before the Step, whose constructor may make a lost connection again.
    if (!m_conn || !m_inTransaction || PQstatus(m_conn) != CONNECTION_OK || transactionStatus() != PQTRANS_INTRANS)
        return;
    const Step step(*this, op);
    flushPendingUnlocks();
    RowLockRegistry& registry = rowLocks();
    struct Ahead {
        QString table;
        qint64 key = 0;
        QString sql;
        QByteArray statement, keyText, lockKey;
    };
    std::vector<Ahead> wanted;
    for (const auto& [t, k] : rows) {
        const QString table = foldIdentifier(t);
        // Rows with key 0, rows that cannot be read in the transaction and rows already held are
        // left out. Leaving out the held ones also matters for the failure path below, whose
        // unlocks would otherwise take away a lock in use.
        if (k == 0 || !canReadRowInTransaction(table) || registry.holdsRow(table, k))
            continue;
        const QString sql = m_byKeySql.value(table);
        wanted.push_back({table, k, sql, m_cache.value(sql).name, QByteArray::number(k),
                          QByteArray::number(rowLockKey(table, k))});
    }
    if (wanted.empty())
        return;
    // The sends capture references into wanted and point to its byte arrays, so wanted must not
    // grow or change until the exchange is over.
    std::vector<Send> sends;
    for (const Ahead& a : wanted) {
        sends.emplace_back([this, &a] {
            const char* values[] = {a.lockKey.constData()};
            return PQsendQueryParams(m_conn, "SELECT pg_try_advisory_lock($1::bigint)", 1, nullptr, values, nullptr,
                                     nullptr, 0);
        });
        sends.push_back(sendRowRead(m_conn, a.statement, a.keyText));
    }
    std::vector<Result> results;
    try {
        for (PGresult* r : underSavepoint(sends, op))
            results.emplace_back(r);
    } catch (const ConnectionLostError&) {
        throw; // the session's locks went with it
    } catch (const DbError&) {
        // The savepoint's rollback leaves the session's locks: the ones taken
        // before the failure go back (none of the rows was held before).
        std::vector<qint64> lockKeys;
        for (const Ahead& a : wanted)
            lockKeys.push_back(a.lockKey.toLongLong());
        unlockRowsOnServer(lockKeys);
        throw;
    }
    // Each row made two sends, so the lock's answer is at 2 * i and the row at 2 * i + 1: the
    // third row has results 4 and 5. The row read for a refused lock is freed with the vector.
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (value(results[2 * i].get(), 0, 0) != QLatin1String("t"))
            continue; // another user edits it
        if (keptReadStamp())
            m_lockedInHold.insert(wanted[i].table);
        // No lock object is returned to the caller here, so the registry itself has to hold the
        // lock.
        registry.keepForTransaction(wanted[i].table, wanted[i].key);
        // The row is stored with the SQL that read it, under its lock key. The shared pointer
        // takes the result over from the vector and clears it with PQclear when the last user lets
        // go.
        m_readAhead.insert(rowLockKey(wanted[i].table, wanted[i].key),
                           {wanted[i].sql, std::shared_ptr<PGresult>(results[2 * i + 1].release(), PQclear)});
    }
}

// Never throws, as unlockOnServer: an unlock the server refuses now waits
// for the next chance.
void PgEngine::unlockRowsOnServer(const std::vector<qint64>& lockKeys) {
    if (!m_conn || lockKeys.empty())
        return;
    if (transactionStatus() == PQTRANS_INERROR) {
        m_pendingRowUnlocks.insert(m_pendingRowUnlocks.end(), lockKeys.begin(), lockKeys.end());
        return;
    }
    QByteArrayList keys;
    for (const qint64 k : lockKeys)
        keys << QByteArray::number(k);
    // The single-key form has to match the one the rows were locked with; the two-key form is a
    // separate lock space and would release nothing. The keys are numbers written by the engine,
    // so they can be joined into the text.
    const QByteArray sql = "SELECT pg_advisory_unlock(k) FROM unnest('{" + keys.join(',') + "}'::bigint[]) AS k";
    Result r(unlockAfterWrites(sql));
    // The whole list is queued again when the statement fails, and the next flushPendingUnlocks
    // outside a failed transaction sends it.
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        m_pendingRowUnlocks.insert(m_pendingRowUnlocks.end(), lockKeys.begin(), lockKeys.end());
}

} // namespace platform::db
