#include "engine.h"
#include "dberror.h"

#include <QRegularExpression>
#include <algorithm>

namespace platform::db {

namespace {

// The table an INSERT INTO, UPDATE or DELETE FROM statement writes, folded;
// empty for any other statement.
QString writtenTable(const QString& sql) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*(?:INSERT\\s+INTO|UPDATE|DELETE\\s+FROM)\\s+"
                       "(?:(?:\"(?:[^\"]|\"\")*\"|[A-Za-z_][A-Za-z0-9_$]*)\\s*\\.\\s*)?"
                       "(\"(?:[^\"]|\"\")*\"|[A-Za-z_][A-Za-z0-9_$]*)(?=[\\s(]|$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return {};
    QString name = m.captured(1);
    if (name.startsWith(u'"'))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    return name.toLower();
}

} // namespace

std::vector<std::unique_ptr<TableLock>> Engine::lockRows(const std::vector<std::pair<QString, qint64>>& rows) {
    std::vector<std::unique_ptr<TableLock>> locks;
    locks.reserve(rows.size());
    for (const auto& [table, key] : rows) {
        try {
            locks.push_back(lockRow(table, key));
        } catch (const DbError& e) {
            if (e.code() != ErrLockFailed)
                throw;
            locks.push_back(nullptr);
        }
    }
    return locks;
}

quint64 Engine::tableWriteGeneration(const QString& table) const {
    const quint64 now = writeGeneration();
    // A write since the last recorded one was recorded for no table.
    const quint64 everything = now > m_chainEnd ? now : m_chainStart;
    return std::max(everything, m_tableWrites.value(table.toLower(), 0));
}

void Engine::noteWrite(quint64 generation, const QString& sql, bool reachesOtherTables) {
    if (reachesOtherTables)
        return;
    // Rows are written by a few statements again and again: each one's table is found once.
    auto known = m_writtenTables.constFind(sql);
    if (known == m_writtenTables.constEnd()) {
        if (m_writtenTables.size() >= 256)
            m_writtenTables.clear();
        known = m_writtenTables.insert(sql, writtenTable(sql));
    }
    const QString& table = *known;
    if (table.isEmpty())
        return;
    if (generation != m_chainEnd + 1)
        m_chainStart = generation - 1; // the generations before were recorded for no table
    m_chainEnd = generation;
    m_tableWrites.insert(table, generation);
}

} // namespace platform::db
