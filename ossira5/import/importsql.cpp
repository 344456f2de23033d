/*
 * Supplies the fixed-length IN list and its matching parameters, so that a caller moves `from` on
 * by kKeysAtATime until the keys run out, and converts between texts or dates and nullable column
 * values.
 */
#include "importsql.h"

#include <QDate>
#include <QStringList>

namespace ossira5 {

using namespace platform::db;

const QString& KeyPlaceholders() {
    static const QString text = [] {
        QStringList marks;
        for (size_t i = 0; i < kKeysAtATime; ++i)
            marks << QStringLiteral("?");
        return marks.join(QLatin1String(", "));
    }();
    return text;
}

QVariantList KeyChunk(const std::vector<qint64>& keys, size_t from) {
    QVariantList out;
    out.reserve(static_cast<qsizetype>(kKeysAtATime));
    // With 600 keys, from = 500 gives keys 500 to 599 and then 400 times -1.
    for (size_t i = from; i < from + kKeysAtATime; ++i)
        out << (i < keys.size() ? keys[i] : qint64(-1));
    return out;
}

QVariant NullableText(const QString& text) { return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text); }
QVariant NullableDate(const QDate& date) { return date.isValid() ? QVariant(date) : QVariant(QMetaType(QMetaType::QDate)); }
QString TextOf(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }

} // namespace ossira5
