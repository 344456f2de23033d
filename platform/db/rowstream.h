#pragma once
// The rows of a select read on demand, in the statement's order: a query
// dataset reads a first page when it opens and more as its cursor goes on.
#include "tabledef.h"

#include <QStringList>
#include <QVariantList>
#include <optional>
#include <utility>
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
    // The cells of a stream's columns that hold anything but a number: their
    // place among the numbers a fetch delivered, and the value itself.
    using OtherCells = std::vector<std::pair<size_t, QVariant>>;
    // Appends up to `count` further rows to `numbers`, of each row the cells
    // of `columns` one after the other: a number (an integer or a floating
    // point value) as a double; any other cell (no value, a text) takes a 0
    // there and comes in `others`, under its place in `numbers`, as fetch
    // delivers it. false once the last row was read. A read of many numbers
    // makes no value object for each of them.
    virtual bool fetchNumbers(int count, const std::vector<int>& columns, std::vector<double>& numbers,
                              OtherCells& others);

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
