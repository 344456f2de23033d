#pragma once
// A page of rows read ahead from a select. An engine keeps a page in its own
// stored form and makes a row's field values only when the row is asked for,
// so that rows fetched ahead but never visited cost no conversion.
#include <QDate>
#include <QString>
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
    // One of them (0: the first column after the key).
    virtual QVariant value(int row, int column) const { return values(row).value(column); }

    // The same value read straight into the form a field's reader returns,
    // without a QVariant between: true when the page can (the value is null,
    // or of the form asked for), false to read it through value().
    virtual bool readText(int /*row*/, int /*column*/, QString& /*out*/) const { return false; }
    virtual bool readDate(int /*row*/, int /*column*/, QDate& /*out*/) const { return false; }
    virtual bool readInteger(int /*row*/, int /*column*/, int& /*out*/) const { return false; }
    virtual bool readDouble(int /*row*/, int /*column*/, double& /*out*/) const { return false; }
};

// A page whose rows are already in field form.
class DecodedPage final : public RowPage {
public:
    // Rows of a select: each row's first value is its key, which is taken off.
    explicit DecodedPage(std::vector<QVariantList> rowsWithKey);

    int size() const override { return static_cast<int>(m_keys.size()); }
    qint64 key(int row) const override { return m_keys[static_cast<size_t>(row)]; }
    QVariantList values(int row) const override { return m_values[static_cast<size_t>(row)]; }
    QVariant value(int row, int column) const override { return m_values[static_cast<size_t>(row)].value(column); }

private:
    std::vector<qint64> m_keys;
    std::vector<QVariantList> m_values;
};

} // namespace platform::db
