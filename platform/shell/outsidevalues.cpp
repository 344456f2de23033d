/*
 * Converts a list of variants into C records in one pass, inside the constructor; at() then gives
 * pointers to them. Texts and arrays are copied into deques that the object owns, and the records
 * point into those copies, so a record is usable only while the object lives. One unsupported
 * value throws, and no list results.
 */
#include "outsidevalues.h"

#include <QDateTime>
#include <stdexcept>

namespace platform::shell {

namespace {

OutsideValue emptyValue() {
    OutsideValue v{};
    v.type = OUTSIDE_EMPTY;
    return v;
}

OutsideValue dateTimeValue(const QDateTime& dt) {
    // In Qt 6 a variant holding an invalid date is not itself null, so it passes the constructor's
    // first check and becomes empty here.
    if (!dt.isValid())
        return emptyValue();
    OutsideValue v{};
    v.type = OUTSIDE_DATETIME;
    const QDate d = dt.date();
    const QTime t = dt.time();
    v.as.dateTime = {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
    return v;
}

} // namespace

OutsideValues::OutsideValues(const QVariantList& values) {
    m_values.reserve(static_cast<size_t>(values.size()));
    for (const QVariant& value : values) {
        OutsideValue v = emptyValue();
        if (value.isNull() || !value.isValid()) {
            m_values.push_back(v);
            continue;
        }
        // This type's id is assigned at run time and cannot be a case label, so it is tested
        // before the switch.
        if (value.metaType() == QMetaType::fromType<OutsideIntArray>()) {
            const auto list = value.value<OutsideIntArray>();
            // A deque leaves its elements in place as it grows, so data() stays valid when later
            // arrays are added.
            auto& items = m_arrays.emplace_back(list.begin(), list.end());
            v.type = OUTSIDE_INT_ARRAY;
            v.as.intArray = {items.data(), static_cast<int32_t>(items.size())};
            m_values.push_back(v);
            continue;
        }
        switch (value.typeId()) {
        case QMetaType::QString: {
            const QByteArray& text = m_texts.emplace_back(value.toString().toUtf8());
            v.type = OUTSIDE_STRING;
            // The length counts UTF-8 bytes, not characters: "é" gives 2.
            v.as.string = {text.constData(), static_cast<int32_t>(text.size())};
            break;
        }
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            v.type = OUTSIDE_INTEGER;
            v.as.integer = value.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            v.type = OUTSIDE_FLOAT;
            v.as.real = value.toDouble();
            break;
        case QMetaType::Bool:
            v.type = OUTSIDE_BOOLEAN;
            v.as.boolean = value.toBool() ? 1 : 0;
            break;
        // A date gets the first moment of its local day, normally 00:00.
        case QMetaType::QDate: v = dateTimeValue(value.toDate().startOfDay()); break;
        case QMetaType::QDateTime: v = dateTimeValue(value.toDateTime()); break;
        default:
            throw std::invalid_argument(
                QStringLiteral("pass a value to an outside library: a value of type %1 cannot be passed")
                    .arg(QLatin1String(value.typeName()))
                    .toStdString());
        }
        m_values.push_back(v);
    }
}

} // namespace platform::shell
