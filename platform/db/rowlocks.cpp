/*
 * Shares one server lock among the holders of the same row in this process: a count per table and
 * key calls the acquire callback for the first holder and the release callback after the last.
 * Each holder owns a RowLock whose destructor gives its count back. A row let go inside a
 * transaction may stay kept until the transaction ends, and a row whose lock went with its write
 * is marked ended, so that it is not released twice. Both sets change what lock, release and held
 * do with a row.
 */
#include "rowlocks.h"
#include "dberror.h"

#include <utility>

namespace platform::db {

QString RowLockedOperation() { return QStringLiteral("This record cannot be changed now"); }

QString RowLockedText() {
    return QStringLiteral("it is being edited on another workstation, or in another window or program of the suite "
                          "(Ossira5, Harvel, Ravelin) on this database. Save or cancel the edit there and try again; "
                          "a program that has ended no longer holds it.");
}

class RowLock final : public TableLock {
public:
    RowLock(std::weak_ptr<RowLockRegistry> registry, QString table, qint64 key)
        : m_registry(std::move(registry)), m_table(std::move(table)), m_key(key) {}
    // The weak pointer lets a lock outlive the registry; nothing is released then.
    ~RowLock() override {
        if (auto r = m_registry.lock())
            r->release(m_table, m_key);
    }
    // Only one offer stands at a time: a later one replaces it, and any lock, adopt or release in
    // the registry withdraws it.
    void endWithNextWrite() override {
        if (auto r = m_registry.lock())
            r->m_endWithWrite = qMakePair(m_table, m_key);
    }

private:
    std::weak_ptr<RowLockRegistry> m_registry;
    QString m_table;
    qint64 m_key;
};

std::unique_ptr<TableLock> RowLockRegistry::lock(const QString& table, qint64 key) {
    const QString t = table.toLower();
    m_endWithWrite.reset();
    int& count = m_counts[{t, key}];
    // A row kept locked for the transaction is still locked; one whose lock
    // went with its update is locked on the server again.
    const bool kept = m_kept.remove({t, key});
    if (((count == 0 && !kept) || m_ended.contains({t, key})) && !m_acquire(t, key)) {
        // The lookup above created an entry with count 0; left behind, it would make holds and
        // holdsRow report a lock that was refused.
        if (count == 0)
            m_counts.remove({t, key});
        throw DbError(RowLockedOperation(), ErrLockFailed, RowLockedText());
    }
    m_ended.remove({t, key});
    ++count;
    return std::make_unique<RowLock>(weak_from_this(), t, key);
}

// Counts a lock the caller already has on the server, so the acquire callback is not run.
std::unique_ptr<TableLock> RowLockRegistry::adopt(const QString& table, qint64 key) {
    const QString t = table.toLower();
    m_endWithWrite.reset();
    m_kept.remove({t, key});
    m_ended.remove({t, key});
    ++m_counts[{t, key}];
    return std::make_unique<RowLock>(weak_from_this(), t, key);
}

RowLockRegistry::Gathered::Gathered(RowLockRegistry& registry) : m_registry(registry.weak_from_this()) {
    ++registry.m_gathering;
}

RowLockRegistry::Gathered::~Gathered() {
    const auto r = m_registry.lock();
    // With nested scopes only the outermost, which brings the count to 0, releases the gathered
    // rows, in one call.
    if (!r || --r->m_gathering > 0 || r->m_gathered.isEmpty())
        return;
    r->m_release(std::exchange(r->m_gathered, {}));
}

// The name is compared as given, while the keys are in lower case, so callers pass it in lower
// case.
bool RowLockRegistry::holds(const QString& table) const {
    for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it)
        if (it.key().first == table)
            return true;
    for (const auto& k : m_kept)
        if (k.first == table)
            return true;
    return false;
}

QList<RowLockRegistry::Row> RowLockRegistry::held() const {
    QList<Row> rows;
    for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it)
        if (!m_ended.contains(it.key()))
            rows << it.key();
    for (const Row& k : m_kept)
        if (!m_counts.contains(k))
            rows << k;
    return rows;
}

bool RowLockRegistry::keepsForTransaction() const {
    return m_inTransaction && m_inTransaction() && m_kept.size() < kKeptForTransaction;
}

void RowLockRegistry::transactionEnded() {
    if (!m_kept.isEmpty())
        m_release(std::exchange(m_kept, {}).values());
}

// Empties the kept set without releasing; transactionEnded will no longer release these rows.
QList<RowLockRegistry::Row> RowLockRegistry::takeKept() { return std::exchange(m_kept, {}).values(); }

bool RowLockRegistry::holdsRow(const QString& table, qint64 key) const {
    const Row row{table, key};
    return (m_counts.contains(row) && !m_ended.contains(row)) || m_kept.contains(row);
}

void RowLockRegistry::release(const QString& table, qint64 key) {
    m_endWithWrite.reset(); // an offer not taken up goes with the edit that made it
    const auto it = m_counts.find({table, key});
    if (it == m_counts.end())
        return;
    // Two locks on one row count 2: the first destructor leaves 1 and stops here, the second goes
    // on to release.
    if (--*it > 0)
        return;
    m_counts.erase(it);
    if (m_ended.remove({table, key}))
        return;
    if (keepsForTransaction())
        m_kept.insert({table, key});
    else if (m_gathering > 0)
        m_gathered.push_back({table, key});
    else
        m_release({{table, key}});
}

bool RowLockRegistry::takeEndWithWrite(const QString& table, qint64 key) {
    // The offer is used up whatever the answer. A second holder, or a transaction that would keep
    // the row, still needs the lock after the write, so the answer is then false.
    const auto offer = std::exchange(m_endWithWrite, std::nullopt);
    return offer && *offer == qMakePair(table, key) && m_counts.value({table, key}) == 1 &&
           !m_ended.contains({table, key}) && !keepsForTransaction();
}

void RowLockRegistry::endedWithWrite(const QString& table, qint64 key) { m_ended.insert({table, key}); }

} // namespace platform::db
