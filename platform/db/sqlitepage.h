#pragma once
// A page of rows of a SQLite select kept as the engine stored them (numbers,
// and the bytes of texts), each row turned into field values when it is asked
// for. (Even for rows that will all be visited this is the cheaper way: each
// row's values are made and freed in turn, in memory that stays warm.)
#include "rowpage.h"
#include "tabledef.h"

#include <string>

struct sqlite3_stmt;

namespace platform::db {

class SqlitePage final : public RowPage {
public:
    // `types`: the field type of every result column, the row key's first;
    // `expectedRows` (0: not known): the rows to make room for at once.
    explicit SqlitePage(const std::vector<FieldType>& types, int expectedRows = 0);

    // Adds the statement's current row. A value that cannot take its field
    // type throws here, as it would when converted at once.
    void readRow(sqlite3_stmt* st);
    // After the last row: gives back room made for rows that did not come.
    void finish();

    // The value of one column of the statement's current row in the form of
    // field type `type`: what a row of a page holds, made at once.
    static QVariant fieldValue(sqlite3_stmt* st, int column, FieldType type);

    int size() const override { return static_cast<int>(m_keys.size()); }
    qint64 key(int row) const override { return m_keys[static_cast<size_t>(row)]; }
    QVariantList values(int row) const override;
    QVariant value(int row, int column) const override;
    bool readText(int row, int column, QString& out) const override;
    bool readDate(int row, int column, QDate& out) const override;
    bool readInteger(int row, int column, int& out) const override;
    bool readDouble(int row, int column, double& out) const override;

private:
    enum class Kind : quint8 { Null, Int, Double, Bool, Text, Date, DateTime, Bytes, Converted };
    // A value as read: numbers, or the bytes of a text where they lie.
    struct Value {
        Kind kind = Kind::Null;
        union {
            qint64 i = 0; // also the position of a converted value in m_converted
            double d;
        };
        const char* bytes = nullptr;
        quint32 size = 0;
    };
    // A value kept in the page, its bytes in m_bytes.
    struct Cell {
        Kind kind = Kind::Null;
        union {
            qint64 i = 0;
            double d;
        };
        quint32 offset = 0;
        quint32 size = 0;
    };

    // `converted` takes the values a text had to be converted into.
    static Value readValue(sqlite3_stmt* st, int column, FieldType type, std::vector<QVariant>& converted);
    static QVariant variantOf(const Value& v, const std::vector<QVariant>& converted);
    void keepIn(Cell& c, const Value& v);
    Value kept(const Cell& c) const;
    const Cell* cellAt(int row, int column) const; // null outside the row

    std::vector<FieldType> m_types; // of the value columns, after the key
    std::vector<qint64> m_keys;
    std::vector<Cell> m_cells; // row after row, one a value column
    std::string m_bytes;
    std::vector<QVariant> m_converted;
};

} // namespace platform::db
