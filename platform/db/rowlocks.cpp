#include "rowlocks.h"
#include "dberror.h"

namespace platform::db {

class RowLock final : public TableLock {
public:
    RowLock(std::weak_ptr<RowLockRegistry> registry, QString table, qint64 key)
        : m_registry(std::move(registry)), m_table(std::move(table)), m_key(key) {}
    ~RowLock() override {
        if (auto r = m_registry.lock())
            r->release(m_table, m_key);
    }

private:
    std::weak_ptr<RowLockRegistry> m_registry;
    QString m_table;
    qint64 m_key;
};

std::unique_ptr<TableLock> RowLockRegistry::lock(const QString& table, qint64 key) {
    const QString t = table.toLower();
    int& count = m_counts[{t, key}];
    if (count == 0 && !m_acquire(t, key)) {
        m_counts.remove({t, key});
        throw DbError("edit a row of " + table, ErrLockFailed,
                      QStringLiteral("the record is being edited by another user"));
    }
    ++count;
    return std::make_unique<RowLock>(weak_from_this(), t, key);
}

bool RowLockRegistry::holds(const QString& table) const {
    for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it)
        if (it.key().first == table)
            return true;
    return false;
}

void RowLockRegistry::release(const QString& table, qint64 key) {
    const auto it = m_counts.find({table, key});
    if (it == m_counts.end())
        return;
    if (--*it > 0)
        return;
    m_counts.erase(it);
    m_release(table, key);
}

} // namespace platform::db
