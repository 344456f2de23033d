/*
 * Reads a field as an optional, so that null stays distinct from 0, and compares that with the new
 * value before writing. Equal values return without touching the field.
 */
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
    // Two empty optionals are equal, so null over null writes nothing, while 0 over null does.
    if (OptionalFloat(field) == value)
        return;
    field.setValue(value ? QVariant(*value) : QVariant());
}

void WriteIfChanged(platform::db::Field& field, const std::optional<qint32>& value) {
    if (OptionalInteger(field) == value)
        return;
    field.setValue(value ? QVariant(*value) : QVariant());
}

void WriteTextIfChanged(platform::db::Field& field, const QString& text) {
    // The text is cut before the comparison; otherwise an overlong text would differ from its
    // stored form every time. A size of 0 means no cut.
    const QString stored = field.size() > 0 ? text.left(field.size()) : text;
    if (stored.isEmpty()) {
        if (!field.isNull())
            field.clear();
        return;
    }
    if (!field.isNull() && field.asString() == stored)
        return;
    field.setValue(stored);
}

void WriteRiskIfChanged(platform::db::Field& field, qint32 risk) {
    WriteIfChanged(field, risk != 0 ? std::optional<qint32>(risk) : std::nullopt);
}

} // namespace ossira5
