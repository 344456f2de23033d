#pragma once
// The value a data prop holds or mirrors: empty (never set, or cleared),
// null, a Boolean, a 32-bit integer, a double, a date-time (days since
// 30 December 1899) or a text; byte strings of binary props are kept as
// bytes.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

namespace modelstuff {

class PropValue {
public:
    enum class Type { Empty, Null, Boolean, Integer, Double, DateTime, Text, Bytes };

    PropValue() = default;
    PropValue(bool value) : m_value(value) {}
    PropValue(std::int32_t value) : m_value(value) {}
    PropValue(double value) : m_value(value) {}
    PropValue(const QString& text) : m_value(text) {}
    PropValue(const char* text) : m_value(QString::fromUtf8(text)) {}
    PropValue(const QByteArray& bytes) : m_value(bytes) {}
    static PropValue Null();
    static PropValue DateTime(double dayCount);

    Type type() const;
    bool isEmpty() const { return type() == Type::Empty; }
    bool isNull() const { return type() == Type::Null; }

    // Conversions; an empty value reads as false, 0 or empty text, a null
    // value or one that does not convert raises a ConversionError. A true
    // Boolean is the number -1; numbers from text use the native format.
    bool toBool() const;
    std::int32_t toInt() const;
    double toDouble() const;
    QString toText() const;
    // Text becomes bytes one character a byte (Latin-1) and back.
    QByteArray toBytes() const;

    bool operator==(const PropValue& other) const = default;

private:
    struct Empty { bool operator==(const Empty&) const = default; };
    struct NullValue { bool operator==(const NullValue&) const = default; };
    struct DayCount { double days; bool operator==(const DayCount&) const = default; };
    using Variant = std::variant<Empty, NullValue, bool, std::int32_t, double, DayCount, QString, QByteArray>;
    explicit PropValue(Variant value) : m_value(std::move(value)) {}
    [[noreturn]] void failConversion(const char* target) const;

    Variant m_value;
};

} // namespace modelstuff
