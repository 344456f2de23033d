/*
 * Serves a select's rows in batches. The default skip and fetchNumbers rest on fetch, so a stream
 * need supply no more than that. The default engine stream reads the whole result first and hands
 * each row out once.
 */
#include "rowstream.h"
#include "engine.h"

#include <algorithm>

namespace platform::db {

ReadStream::ReadStream(RowSet rows) : m_rows(std::move(rows.rows)) {
    m_columns = std::move(rows.columns);
    m_columnTypes = std::move(rows.columnTypes);
}

bool ReadStream::fetch(int count, std::vector<QVariantList>& rows) {
    while (count-- > 0 && m_next < m_rows.size())
        rows.push_back(std::move(m_rows[m_next++]));
    // False comes with the last rows, not after them: of 5 rows, fetch(5) delivers 5 and returns
    // false. The storage is then freed and later calls deliver nothing.
    const bool more = m_next < m_rows.size();
    if (!more) {
        m_rows = {};
        m_next = 0;
    }
    return more;
}

qint64 RowStream::skip(qint64 count) {
    qint64 skipped = 0;
    std::vector<QVariantList> rows;
    while (skipped < count) {
        rows.clear();
        // Batches bound the rows held at a time: skipping 2500 fetches 1024, 1024 and 452.
        const bool more = fetch(static_cast<int>(std::min<qint64>(count - skipped, 1024)), rows);
        skipped += static_cast<qint64>(rows.size());
        if (!more)
            break;
    }
    return skipped;
}

bool RowStream::fetchNumbers(int count, const std::vector<int>& columns, std::vector<double>& numbers,
                             OtherCells& others) {
    std::vector<QVariantList> rows;
    const bool more = fetch(count, rows);
    for (const QVariantList& row : rows)
        for (const int c : columns) {
            const QVariant& v = row[c];
            switch (v.metaType().id()) {
            case QMetaType::Double:
            case QMetaType::LongLong:
            case QMetaType::Int: numbers.push_back(v.toDouble()); break;
            default:
                // The place is taken before the 0 is appended: with numbers empty, the cells 7,
                // null give 7, 0 and place 1.
                others.emplace_back(numbers.size(), v);
                numbers.push_back(0);
            }
        }
    return more;
}

std::unique_ptr<RowStream> Engine::selectStream(const QString& sql, const QVariantList& params) {
    return std::make_unique<ReadStream>(select(sql, params));
}

// By default there is no such stream, and the caller gets null.
std::unique_ptr<RowStream> Engine::selectLongWalk(const QString&, const QVariantList&) { return nullptr; }

FieldType ResultColumnType(const std::optional<FieldType>& declared, const std::vector<QVariantList>& firstRows,
                           int column) {
    if (declared)
        return *declared;
    // The values null, 3, 2.5 give Integer, as later ones are not looked at.
    for (const QVariantList& row : firstRows) {
        const QVariant& v = row[column];
        if (v.isNull())
            continue;
        switch (v.metaType().id()) {
        case QMetaType::LongLong:
        case QMetaType::Int: return FieldType::Integer;
        case QMetaType::Double: return FieldType::Double;
        case QMetaType::QByteArray: return FieldType::Binary;
        default: return FieldType::Memo;
        }
    }
    return FieldType::Memo;
}

} // namespace platform::db
