#include "sqlitepage.h"
#include "dberror.h"
#include "values.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <new>

namespace platform::db {

namespace {
constexpr size_t kFirstRows = 16; // room grows with the rows read

// A variant holding `value`, moved in rather than copied.
template <typename T> QVariant variantHolding(T&& value) {
    QVariant v(QMetaType::fromType<std::decay_t<T>>());
    *static_cast<std::decay_t<T>*>(v.data()) = std::forward<T>(value);
    return v;
}

// A list of `n` values made by `make(k)`, each in the place of a null variant
// (which owns nothing and so needs no destruction first).
template <typename Make> QVariantList listOf(size_t n, Make&& make) {
    QVariantList out(static_cast<qsizetype>(n));
    QVariant* v = out.data();
    for (size_t k = 0; k < n; ++k)
        new (v + k) QVariant(make(k));
    return out;
}
} // namespace

SqlitePage::SqlitePage(const std::vector<FieldType>& types, int expectedRows)
    : m_types(types.empty() ? types.begin() : types.begin() + 1, types.end()) {
    const size_t rows = expectedRows > 0 ? static_cast<size_t>(expectedRows) : kFirstRows;
    m_keys.reserve(rows);
    m_cells.reserve(rows * m_types.size());
    m_bytes.reserve(rows * 32);
}

void SqlitePage::finish() {
    // A page kept for long (a window of rows, a single row found) holds no
    // more than twice its rows.
    if (m_keys.capacity() > 2 * std::max(m_keys.size(), kFirstRows)) {
        m_keys.shrink_to_fit();
        m_cells.shrink_to_fit();
        m_bytes.shrink_to_fit();
    }
}

void SqlitePage::readRow(sqlite3_stmt* st) {
    m_keys.push_back(sqlite3_column_int64(st, 0));
    const size_t n = m_types.size();
    const size_t first = m_cells.size();
    m_cells.resize(first + n); // null cells
    Cell* cells = m_cells.data() + first;
    for (size_t k = 0; k < n; ++k) {
        const int column = static_cast<int>(k) + 1;
        sqlite3_value* sv = sqlite3_column_value(st, column);
        const int ct = sqlite3_value_type(sv);
        if (ct == SQLITE_NULL)
            continue;
        // The values as the columns mostly hold them are kept here at once;
        // the rest (texts in number columns, flags, binary) as readValue says.
        Cell& c = cells[k];
        const FieldType type = m_types[k];
        if (ct == SQLITE_TEXT && (type == FieldType::FixedText || type == FieldType::Memo ||
                                  type == FieldType::Date || type == FieldType::DateTime)) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(sv));
            auto size = static_cast<quint32>(sqlite3_value_bytes(sv));
            if (type == FieldType::FixedText)
                while (size > 0 && bytes[size - 1] == ' ')
                    --size;
            c.kind = type == FieldType::Date       ? Kind::Date
                     : type == FieldType::DateTime ? Kind::DateTime
                                                   : Kind::Text;
            c.offset = static_cast<quint32>(m_bytes.size());
            c.size = size;
            if (size > 0)
                m_bytes.append(bytes, size);
        } else if (ct == SQLITE_INTEGER &&
                   (type == FieldType::Integer || type == FieldType::SmallInt || type == FieldType::AutoInc)) {
            c.kind = Kind::Int;
            c.i = sqlite3_value_int(sv);
        } else if ((ct == SQLITE_FLOAT || ct == SQLITE_INTEGER) && type == FieldType::Double) {
            c.kind = Kind::Double;
            c.d = sqlite3_value_double(sv);
        } else {
            keepIn(c, readValue(st, column, type, m_converted));
        }
    }
}

QVariantList SqlitePage::values(int row) const {
    const size_t n = m_types.size();
    const Cell* cells = m_cells.data() + static_cast<size_t>(row) * n;
    return listOf(n, [&](size_t k) { return variantOf(kept(cells[k]), m_converted); });
}

const SqlitePage::Cell* SqlitePage::cellAt(int row, int column) const {
    const size_t n = m_types.size();
    if (column < 0 || static_cast<size_t>(column) >= n)
        return nullptr;
    return &m_cells[static_cast<size_t>(row) * n + static_cast<size_t>(column)];
}

QVariant SqlitePage::value(int row, int column) const {
    const Cell* c = cellAt(row, column);
    return c ? variantOf(kept(*c), m_converted) : QVariant();
}

// The readers give what value() would give through the field's reader.
bool SqlitePage::readText(int row, int column, QString& out) const {
    const Cell* c = cellAt(row, column);
    if (!c || (c->kind != Kind::Text && c->kind != Kind::Null))
        return false;
    out = c->kind == Kind::Null ? QString() : QString::fromUtf8(m_bytes.data() + c->offset, c->size);
    return true;
}

bool SqlitePage::readDate(int row, int column, QDate& out) const {
    const Cell* c = cellAt(row, column);
    if (!c || (c->kind != Kind::Date && c->kind != Kind::Null))
        return false;
    out = c->kind == Kind::Null ? QDate() : dateFromStorage(QByteArrayView(m_bytes.data() + c->offset, c->size));
    return true;
}

bool SqlitePage::readInteger(int row, int column, int& out) const {
    const Cell* c = cellAt(row, column);
    if (!c || (c->kind != Kind::Int && c->kind != Kind::Null))
        return false;
    out = c->kind == Kind::Null ? 0 : static_cast<int>(c->i);
    return true;
}

bool SqlitePage::readDouble(int row, int column, double& out) const {
    const Cell* c = cellAt(row, column);
    if (!c || (c->kind != Kind::Double && c->kind != Kind::Null))
        return false;
    out = c->kind == Kind::Null ? 0.0 : c->d;
    return true;
}

QVariant SqlitePage::fieldValue(sqlite3_stmt* st, int column, FieldType type) {
    std::vector<QVariant> converted;
    return variantOf(readValue(st, column, type, converted), converted);
}

void SqlitePage::keepIn(Cell& c, const Value& v) {
    c.kind = v.kind;
    c.i = v.i;
    c.size = v.size;
    c.offset = static_cast<quint32>(m_bytes.size());
    if (v.size > 0)
        m_bytes.append(v.bytes, v.size);
}

SqlitePage::Value SqlitePage::kept(const Cell& c) const {
    Value v;
    v.kind = c.kind;
    v.i = c.i;
    v.bytes = m_bytes.data() + c.offset;
    v.size = c.size;
    return v;
}

// Keeps what the field type makes of the stored value: fixed text without its
// trailing blanks, whole numbers as 32-bit integers, dates that are not valid
// as null. The column is read through its value object: its type first (as
// stored, before any conversion to text), then its text or number.
SqlitePage::Value SqlitePage::readValue(sqlite3_stmt* st, int i, FieldType type, std::vector<QVariant>& converted) {
    Value v;
    sqlite3_value* sv = sqlite3_column_value(st, i);
    const int ct = sqlite3_value_type(sv);
    if (ct == SQLITE_NULL)
        return v;
    const auto text = [sv] {
        return QByteArrayView(reinterpret_cast<const char*>(sqlite3_value_text(sv)), sqlite3_value_bytes(sv));
    };
    const auto withBytes = [&v](QByteArrayView b, Kind kind) {
        v.kind = kind;
        v.bytes = b.data();
        v.size = static_cast<quint32>(b.size());
        return v;
    };
    switch (type) {
    case FieldType::FixedText:
    case FieldType::Memo: {
        QByteArrayView t = text();
        if (type == FieldType::FixedText && ct == SQLITE_TEXT)
            while (!t.isEmpty() && t.back() == ' ')
                t.chop(1);
        return withBytes(t, Kind::Text);
    }
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (ct == SQLITE_TEXT) {
            QVariant n = convertToFieldType(QString::fromUtf8(text()), type, QStringLiteral("column"));
            if (!n.isNull()) {
                v.kind = Kind::Converted;
                v.i = static_cast<qint64>(converted.size());
                converted.push_back(std::move(n));
            }
            return v;
        }
        v.kind = Kind::Int;
        v.i = sqlite3_value_int(sv);
        return v;
    case FieldType::Double:
        if (ct == SQLITE_TEXT) {
            const std::optional<double> d = doubleFromText(QString::fromUtf8(text()));
            v.d = d.value_or(0);
            v.kind = d ? Kind::Double : Kind::Null;
            return v;
        }
        v.kind = Kind::Double;
        v.d = sqlite3_value_double(sv);
        return v;
    case FieldType::Boolean:
        v.kind = Kind::Bool;
        v.i = sqlite3_value_int(sv) != 0;
        return v;
    case FieldType::Date: // read when asked for: a text that is no date gives null
        return ct == SQLITE_TEXT ? withBytes(text(), Kind::Date) : v;
    case FieldType::DateTime:
        return ct == SQLITE_TEXT ? withBytes(text(), Kind::DateTime) : v;
    case FieldType::Binary:
        return withBytes(QByteArrayView(static_cast<const char*>(sqlite3_value_blob(sv)), sqlite3_value_bytes(sv)),
                         Kind::Bytes);
    }
    return v;
}

QVariant SqlitePage::variantOf(const Value& v, const std::vector<QVariant>& converted) {
    switch (v.kind) {
    case Kind::Null: return {};
    case Kind::Int: return QVariant(static_cast<int>(v.i));
    case Kind::Double: return QVariant(v.d);
    case Kind::Bool: return QVariant(v.i != 0);
    case Kind::Text: return variantHolding(QString::fromUtf8(v.bytes, v.size));
    case Kind::Date: {
        const QDate d = dateFromStorage(QByteArrayView(v.bytes, v.size));
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case Kind::DateTime: {
        const QDateTime dt = dateTimeFromStorage(QString::fromUtf8(v.bytes, v.size));
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case Kind::Bytes: // the engine gives no bytes at all for an empty value
        return variantHolding(v.size ? QByteArray(v.bytes, v.size) : QByteArray());
    case Kind::Converted: return converted[static_cast<size_t>(v.i)];
    }
    return {};
}

} // namespace platform::db
