#pragma once
// A page of rows read ahead from a select. An engine keeps a page in its own
// stored form and makes a row's field values only when the row is asked for,
// so that rows fetched ahead but never visited cost no conversion.
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

namespace platform::db {

class RowPage {
public:
    virtual ~RowPage() = default;
    virtual int size() const = 0;
    // The first result column of `row`: the row key.
    virtual qint64 key(int row) const = 0;
    // The other result columns of `row`, in the QVariant form of their field types.
    virtual QVariantList values(int row) const = 0;
};

// A page whose rows are already in field form.
class DecodedPage final : public RowPage {
public:
    // Rows of a select: each row's first value is its key, which is taken off.
    explicit DecodedPage(std::vector<QVariantList> rowsWithKey);

    int size() const override { return static_cast<int>(m_keys.size()); }
    qint64 key(int row) const override { return m_keys[static_cast<size_t>(row)]; }
    QVariantList values(int row) const override { return m_values[static_cast<size_t>(row)]; }

private:
    std::vector<qint64> m_keys;
    std::vector<QVariantList> m_values;
};

} // namespace platform::db
