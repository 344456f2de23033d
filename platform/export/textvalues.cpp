#include "textvalues.h"

#include <QDate>
#include <QDateTime>

namespace platform::exportfile {

QString textOf(const QVariant& value, ValueKind kind) {
    if (value.isNull())
        return {};
    switch (kind) {
    case ValueKind::Integer: return QString::number(value.toLongLong());
    case ValueKind::Float: return QString::number(value.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    case ValueKind::Date: return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case ValueKind::DateTime: return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case ValueKind::Boolean: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ValueKind::Text: break;
    }
    return value.toString();
}

} // namespace platform::exportfile
