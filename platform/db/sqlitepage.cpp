#include "sqlitepage.h"
#include "dberror.h"
#include "values.h"

#include <sqlcipher/sqlite3.h>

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

SqlitePage::SqlitePage(const std::vector<FieldType>& types)
    : m_types(types.empty() ? types.begin() : types.begin() + 1, types.end()) {
    m_keys.reserve(kFirstRows);
    m_cells.reserve(kFirstRows * m_types.size());
    m_bytes.reserve(kFirstRows * 32);
}

void SqlitePage::readRow(sqlite3_stmt* st) {
    m_keys.push_back(sqlite3_column_int64(st, 0));
    for (size_t k = 0; k < m_types.size(); ++k)
        m_cells.push_back(keep(readValue(st, static_cast<int>(k) + 1, m_types[k], m_converted)));
}

QVariantList SqlitePage::values(int row) const {
    const size_t n = m_types.size();
    const Cell* cells = m_cells.data() + static_cast<size_t>(row) * n;
    return listOf(n, [&](size_t k) { return variantOf(kept(cells[k]), m_converted); });
}

QVariant SqlitePage::fieldValue(sqlite3_stmt* st, int column, FieldType type) {
    std::vector<QVariant> converted;
    return variantOf(readValue(st, column, type, converted), converted);
}

SqlitePage::Cell SqlitePage::keep(const Value& v) {
    Cell c;
    c.kind = v.kind;
    c.i = v.i;
    c.size = v.size;
    c.offset = static_cast<quint32>(m_bytes.size());
    if (v.size > 0)
        m_bytes.append(v.bytes, v.size);
    return c;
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
            bool ok = false;
            v.d = QString::fromUtf8(text()).toDouble(&ok);
            v.kind = ok ? Kind::Double : Kind::Null;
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
