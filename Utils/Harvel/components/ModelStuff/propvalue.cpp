/*
 * Holds one value of several kinds in a variant and converts it on request to a bool, integer,
 * double, text or bytes. Each conversion switches on the stored kind; text goes through the native
 * format, so results do not depend on the locale. An empty value converts to false, zero or empty
 * text, whereas Null is refused by all of them. Failures end in failConversion, which names the
 * stored and the wanted type.
 */
#include "propvalue.h"

#include "modelerrors.h"
#include "nativeformat.h"

#include <cmath>
#include <limits>

namespace modelstuff {

PropValue PropValue::Null()
{
    return PropValue(Variant(NullValue{}));
}

PropValue PropValue::DateTime(double dayCount)
{
    return PropValue(Variant(DayCount{dayCount}));
}

PropValue::Type PropValue::type() const
{
    // The enumerators of Type must follow the order of the variant's alternatives, as must the
    // names in failConversion.
    return static_cast<Type>(m_value.index());
}

void PropValue::failConversion(const char* target) const
{
    static const char* const names[] = {"Empty", "Null", "Boolean", "Integer", "Double", "Date", "String", "String"};
    throw ConversionError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                              .arg(QLatin1String(names[m_value.index()]), QLatin1String(target)));
}

bool PropValue::toBool() const
{
    switch (type()) {
    case Type::Empty: return false;
    case Type::Boolean: return std::get<bool>(m_value);
    case Type::Integer: return std::get<std::int32_t>(m_value) != 0;
    case Type::Double: return std::get<double>(m_value) != 0.0;
    case Type::DateTime: return std::get<DayCount>(m_value).days != 0.0;
    case Type::Text: {
        const QString text = std::get<QString>(m_value).trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        try {
            // Other text counts by its number: "2" is true, "0" and blank text are false. The
            // parser's error is replaced by one naming the two types.
            return NativeFormatConverter().StrToFloat(text) != 0.0;
        } catch (const ConversionError&) {
            failConversion("Boolean");
        }
    }
    default: failConversion("Boolean");
    }
}

std::int32_t PropValue::toInt() const
{
    double number = 0.0;
    switch (type()) {
    case Type::Empty: return 0;
    case Type::Boolean: return std::get<bool>(m_value) ? -1 : 0;
    case Type::Integer: return std::get<std::int32_t>(m_value);
    case Type::Double: number = std::get<double>(m_value); break;
    case Type::DateTime: number = std::get<DayCount>(m_value).days; break;
    case Type::Text: {
        std::int32_t value = 0;
        // The integer form is tried first because it alone knows "$" notation: "$1F" gives 31.
        // Text such as "12.9" falls through to the float reader.
        if (TryParseInteger(std::get<QString>(m_value).trimmed(), value))
            return value;
        try {
            number = NativeFormatConverter().StrToFloat(std::get<QString>(m_value));
        } catch (const ConversionError&) {
            failConversion("Integer");
        }
        break;
    }
    default: failConversion("Integer");
    }
    // Fractions are cut toward zero before the range test, so 12.9 gives 12 and -12.9 gives -12.
    // The negated test also refuses NaN, and it must precede the cast, which is undefined for
    // values outside the range.
    number = std::trunc(number);
    if (!(number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()))
        failConversion("Integer");
    return std::int32_t(number);
}

double PropValue::toDouble() const
{
    switch (type()) {
    case Type::Empty: return 0.0;
    case Type::Boolean: return std::get<bool>(m_value) ? -1.0 : 0.0;
    case Type::Integer: return std::get<std::int32_t>(m_value);
    case Type::Double: return std::get<double>(m_value);
    case Type::DateTime: return std::get<DayCount>(m_value).days;
    case Type::Text:
        try {
            return NativeFormatConverter().StrToFloat(std::get<QString>(m_value));
        } catch (const ConversionError&) {
            failConversion("Double");
        }
    default: failConversion("Double");
    }
}

QString PropValue::toText() const
{
    const TNativeFormatConverter& converter = NativeFormatConverter();
    switch (type()) {
    case Type::Empty: return {};
    case Type::Boolean: return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Integer: return converter.IntToStr(std::get<std::int32_t>(m_value));
    case Type::Double: return converter.FloatToStr(std::get<double>(m_value));
    case Type::DateTime: return converter.DateTimeToStr(std::get<DayCount>(m_value).days);
    case Type::Text: return std::get<QString>(m_value);
    // Each byte becomes the character with the same code, the reverse of toBytes.
    case Type::Bytes: return QString::fromLatin1(std::get<QByteArray>(m_value));
    default: failConversion("String");
    }
}

QByteArray PropValue::toBytes() const
{
    if (type() == Type::Bytes)
        return std::get<QByteArray>(m_value);
    const QString text = toText();
    for (QChar c : text) {
        // toLatin1 would replace characters above 0xFF without an error, so they are refused
        // first.
        if (c.unicode() > 0xFF)
            failConversion("String");
    }
    return text.toLatin1();
}

} // namespace modelstuff
