// Values as the server takes them and gives them back: parameters in the
// text form it reads, columns in the engine's natural form or in a field
// type's, and the form a value takes once stored.
#include "pgengine_p.h"
#include "values.h"

#include <QDateTime>
#include <QLocale>

#include <charconv>
#include <cmath>

namespace platform::db {

namespace {

// Server type oids (fixed in the server's catalog).
constexpr Oid kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25,
              kOidOid = 26, kFloat4Oid = 700, kFloat8Oid = 701, kBpcharOid = 1042, kVarcharOid = 1043,
              kDateOid = 1082, kTimestampOid = 1114, kTimestamptzOid = 1184, kNumericOid = 1700;

// Shortest form means the fewest digits that read back to the same double: 0.1 goes as "0.1", not
// as seventeen digits. NaN and the infinities go as the words the server reads for them.
QByteArray doubleText(double d) {
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    return QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
}

// A timestamp as the server writes it with DateStyle ISO: "yyyy-MM-dd
// HH:mm:ss[.ffffff][+zz]".
QDateTime parseTimestamp(QStringView s) {
    // A date part that is not ten characters of this form, as in "infinity", gives an invalid
    // result. naturalValue then keeps the server's text, while typedValue gives null.
    const QDate d = QDate::fromString(s.left(10), u"yyyy-MM-dd");
    if (!d.isValid())
        return {};
    if (s.size() < 19)
        return QDateTime(d, QTime(0, 0));
    const QStringView t = s.mid(11);
    int ms = 0;
    if (t.size() > 8 && t[8] == u'.') {
        QString digits;
        for (qsizetype i = 9; i < t.size() && t[i].isDigit(); ++i)
            digits += t[i];
        // Padding comes before the cut, so ".5" gives 500 ms and ".123456" gives 123: digits past
        // the millisecond are dropped, not rounded. A zone offset after them is not read, so the
        // clock time stays as the server wrote it.
        ms = (digits + QStringLiteral("00")).left(3).toInt();
    }
    const QTime time(t.mid(0, 2).toInt(), t.mid(3, 2).toInt(), t.mid(6, 2).toInt(), ms);
    return time.isValid() ? QDateTime(d, time) : QDateTime();
}

QByteArray byteaValue(const char* p, int len) {
    // The server's hex form: "\x4142" becomes the two bytes "AB". Without the prefix the bytes are
    // taken as they are.
    if (len >= 2 && p[0] == '\\' && p[1] == 'x')
        return QByteArray::fromHex(QByteArray(p + 2, len - 2));
    return QByteArray(p, len);
}

bool isTextOid(Oid oid) { return oid == kTextOid || oid == kVarcharOid || oid == kBpcharOid; }

} // namespace

namespace pgdetail {

// The pointers in `values` refer to the buffers held in `data`, so the Bound must outlive the
// send, with `data` unchanged.
Bound bindValues(const QVariantList& params) {
    Bound b;
    b.data.reserve(params.size());
    std::vector<bool> nulls;
    for (const QVariant& p : params) {
        const QVariant v = toStorage(p);
        int format = 0;
        nulls.push_back(v.isNull());
        // A null still takes an entry in `data`, which keeps the index of every list in step with
        // the parameters. Only the null pointer set below marks it: an empty text has length 0
        // too, but a pointer that is not null.
        if (v.isNull()) {
            b.data.emplace_back();
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::LongLong: b.data.push_back(QByteArray::number(v.toLongLong())); break;
            // Unsigned values have their own branch because those above the signed 64-bit maximum
            // would turn negative in toLongLong.
            case QMetaType::UInt:
            case QMetaType::UShort:
            case QMetaType::ULongLong: b.data.push_back(QByteArray::number(v.toULongLong())); break;
            case QMetaType::Double:
            case QMetaType::Float: b.data.push_back(doubleText(v.toDouble())); break;
            case QMetaType::QByteArray:
                b.data.push_back(v.toByteArray());
                // Binary format makes the server go by the length, so zero bytes inside the value
                // survive; a text parameter ends at the first one. It also keeps the row out of
                // rowsAsOneValueStatement, which takes text parameters only.
                format = 1;
                break;
            default: b.data.push_back(v.toString().toUtf8());
            }
        }
        b.formats.push_back(format);
    }
    for (std::size_t i = 0; i < b.data.size(); ++i) {
        b.values.push_back(nulls[i] ? nullptr : b.data[i].constData());
        b.lengths.push_back(static_cast<int>(b.data[i].size()));
    }
    return b;
}

QVariant naturalValue(const char* p, int len, Oid oid) {
    switch (oid) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid: {
        // The server's digits read as they come (a list of a million rows
        // makes no text of each key).
        qlonglong n = 0;
        const auto [end, error] = std::from_chars(p, p + len, n);
        // The number counts only when all `len` bytes were digits of it and it fits 64 bits;
        // otherwise the slower reading through text below decides.
        if (error == std::errc() && end == p + len)
            return QVariant(n);
        break;
    }
    default: break;
    }
    const QString text = QString::fromUtf8(p, len);
    switch (oid) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid: return QVariant(text.toLongLong());
    case kBoolOid: return QVariant(static_cast<qlonglong>(p[0] == 't' ? 1 : 0));
    case kFloat4Oid:
    case kFloat8Oid: {
        // The server writes the non-finite values as words.
        const std::optional<double> d = doubleFromText(text);
        return d ? QVariant(*d) : QVariant();
    }
    case kNumericOid: {
        bool ok = false;
        // The Qt type depends on the value, not on the column: "12" gives an integer, "12.50" the
        // double 12.5. A whole number beyond 64 bits also becomes a double and may lose digits.
        const qlonglong n = text.toLongLong(&ok);
        if (ok)
            return QVariant(n);
        const std::optional<double> d = doubleFromText(text);
        return d ? QVariant(*d) : QVariant();
    }
    case kDateOid: return text;
    case kTimestampOid:
    case kTimestamptzOid: {
        const QDateTime dt = parseTimestamp(text);
        return dt.isValid() ? QVariant(dateTimeToStorage(dt)) : QVariant(text);
    }
    case kByteaOid: return byteaValue(p, len);
    default: return text;
    }
}

// SQL null cannot be told from an empty value here, so the caller has to sort nulls out first.
QVariant typedValue(const char* p, int len, Oid oid, FieldType type) {
    const QString text = QString::fromUtf8(p, len);
    switch (type) {
    // Trailing blanks go, such as the padding of a char(n) column; a Memo keeps its own.
    case FieldType::FixedText: return rightTrimmed(text);
    case FieldType::Memo: return text;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (oid == kBoolOid)
            return p[0] == 't' ? 1 : 0;
        if (isTextOid(oid))
            return convertToFieldType(text, type, QStringLiteral("column"));
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        // Text with a fraction is no whole number to toLongLong: "3.7" arrives here and is cut to
        // 3.
        if (!ok)
            return static_cast<int>(text.toDouble());
        // Values in the 32-bit range come back as int, larger ones such as 3000000000 as 64-bit,
        // so one column can give both types.
        if (n >= INT32_MIN && n <= INT32_MAX)
            return static_cast<int>(n);
        return n;
    }
    case FieldType::Double: {
        const std::optional<double> d = doubleFromText(text);
        return d ? QVariant(*d) : QVariant();
    }
    case FieldType::Boolean:
        if (oid == kBoolOid)
            return p[0] == 't';
        return text.toLongLong() != 0;
    case FieldType::Date: {
        const QDate d = dateFromStorage(text);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::DateTime: {
        // A date column has no time part, so the field gets midnight.
        const QDateTime dt = oid == kDateOid ? QDateTime(dateFromStorage(text), QTime(0, 0)) : parseTimestamp(text);
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case FieldType::Binary: return oid == kByteaOid ? byteaValue(p, len) : QByteArray(p, len);
    }
    return {};
}

std::optional<FieldType> typeOfOid(Oid oid, int fmod) {
    switch (oid) {
    case kInt2Oid: return FieldType::SmallInt;
    case kInt4Oid: return FieldType::Integer;
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid: return FieldType::Double;
    case kBoolOid: return FieldType::Boolean;
    case kVarcharOid:
    // The type modifier of varchar(n) and char(n) is n + 4, and -1 when no length was declared:
    // varchar(30) has 34 and is FixedText, a plain varchar is Memo.
    case kBpcharOid: return fmod > 4 ? FieldType::FixedText : FieldType::Memo;
    case kTextOid: return FieldType::Memo;
    case kDateOid: return FieldType::Date;
    case kTimestampOid:
    case kTimestamptzOid: return FieldType::DateTime;
    case kByteaOid: return FieldType::Binary;
    default: return std::nullopt; // bigint among them: its values tell
    }
}

QString value(PGresult* r, int row, int col) {
    // SQL null gives a null QString, an empty text an empty one that is not null; isNull() tells
    // them apart.
    if (PQgetisnull(r, row, col))
        return {};
    return QString::fromUtf8(PQgetvalue(r, row, col), PQgetlength(r, row, col));
}

// A key given as text or double does not count, nor does the invalid QVariant that execute()
// passes for an empty parameter list. Such a write takes the general path, without the row read
// again in its exchange.
bool isRowKeyValue(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

bool sameValues(const QVariantList& a, const QVariantList& b) {
    if (a.size() != b.size())
        return false;
    // The types are compared as well because QVariant finds an int 1 and a 64-bit 1 equal.
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].metaType() != b[i].metaType() || a[i].isNull() != b[i].isNull() || a[i] != b[i])
            return false;
    return true;
}

} // namespace pgdetail

// Plays the round trip through the server without asking it: bindValues writes the parameter, and
// typedValue reads that text as if it came from a column of the matching type. A FixedText "ab  "
// thus comes back as "ab".
QVariant PgEngine::storedForm(const QVariant& v, FieldType type) const {
    if (v.isNull())
        return {};
    const Bound b = bindValues({v});
    const QByteArray& text = b.data[0];
    // Binary parameters are raw bytes and must not reach byteaValue: content that happens to start
    // with "\x" would be decoded as hex.
    if (b.formats[0] == 1)
        return type == FieldType::Binary ? QVariant(text) : QVariant(QString::fromUtf8(text));
    Oid oid = kTextOid;
    switch (type) {
    case FieldType::FixedText: oid = kVarcharOid; break;
    case FieldType::Memo: oid = kTextOid; break;
    case FieldType::SmallInt:
    // With a number's oid, typedValue reads a Boolean as zero or not zero; kBoolOid would make it
    // look for the server's 't'.
    case FieldType::Boolean: oid = kInt2Oid; break;
    case FieldType::Integer:
    case FieldType::AutoInc: oid = kInt4Oid; break;
    case FieldType::Double: oid = kFloat8Oid; break;
    case FieldType::Date: oid = kDateOid; break;
    case FieldType::DateTime: oid = kTimestampOid; break;
    case FieldType::Binary: oid = kByteaOid; break;
    }
    return typedValue(text.constData(), static_cast<int>(text.size()), oid, type);
}

} // namespace platform::db
