/*
 * Builds a page from a complete select, splitting each row into key and values in two lists that
 * share one index.
 */
#include "rowpage.h"
#include "engine.h"

namespace platform::db {

DecodedPage::DecodedPage(std::vector<QVariantList> rowsWithKey) {
    m_keys.reserve(rowsWithKey.size());
    m_values.reserve(rowsWithKey.size());
    for (auto& r : rowsWithKey) {
        // An empty row takes key 0, so that both lists stay equally long.
        m_keys.push_back(r.isEmpty() ? 0 : r.front().toLongLong());
        if (!r.isEmpty())
            r.removeFirst();
        m_values.push_back(std::move(r));
    }
}

std::shared_ptr<const RowPage> Engine::selectPage(const QString& sql, const QVariantList& params,
                                                  const std::vector<FieldType>& types, int /*expectedRows*/) {
    return std::make_shared<DecodedPage>(select(sql, params, &types).rows);
}

} // namespace platform::db
