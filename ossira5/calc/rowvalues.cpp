#include "rowvalues.h"

namespace ossira5 {

std::optional<double> OptionalFloat(const platform::db::Field& field) {
    if (field.isNull())
        return std::nullopt;
    return field.asFloat();
}

std::optional<qint32> OptionalInteger(const platform::db::Field& field) {
    if (field.isNull())
        return std::nullopt;
    return field.asInteger();
}

void WriteIfChanged(platform::db::Field& field, const std::optional<double>& value) {
    if (OptionalFloat(field) == value)
        return;
    field.setValue(value ? QVariant(*value) : QVariant());
}

void WriteIfChanged(platform::db::Field& field, const std::optional<qint32>& value) {
    if (OptionalInteger(field) == value)
        return;
    field.setValue(value ? QVariant(*value) : QVariant());
}

} // namespace ossira5
