#pragma once
// The rows of a select read on demand, in the statement's order: a query
// dataset reads a first page when it opens and more as its cursor goes on.
#include "tabledef.h"

#include <QStringList>
#include <QVariantList>
#include <optional>
#include <vector>

namespace platform::db {

struct RowSet;

class RowStream {
public:
    virtual ~RowStream() = default;

    // The result columns and their declared types (when the engine knows them).
    const QStringList& columns() const { return m_columns; }
    const std::vector<std::optional<FieldType>>& columnTypes() const { return m_columnTypes; }

    // Appends up to `count` further rows, in the engine's natural form, to
    // `rows`; false once the last row was read. Errors name the operation.
    virtual bool fetch(int count, std::vector<QVariantList>& rows) = 0;
    // Steps over up to `count` further rows without delivering them; returns
    // how many there were (fewer: the rows ended).
    virtual qint64 skip(qint64 count);

protected:
    QStringList m_columns;
    std::vector<std::optional<FieldType>> m_columnTypes;
};

// The field type of result column `column`: its declared type, else the
// kind of its first value that is not null among `firstRows` (the rows read
// first), a text when there is none.
FieldType ResultColumnType(const std::optional<FieldType>& declared, const std::vector<QVariantList>& firstRows,
                           int column);

// A stream over rows already read in full.
class ReadStream final : public RowStream {
public:
    explicit ReadStream(RowSet rows);
    bool fetch(int count, std::vector<QVariantList>& rows) override;

private:
    std::vector<QVariantList> m_rows;
    size_t m_next = 0;
};

} // namespace platform::db
