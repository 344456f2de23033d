#pragma once
// Reading columns of the record rows as optional values and writing them back
// only when they change (so that a recalculation that changes nothing leaves
// the row unmodified).
#include "db/field.h"

#include <optional>

namespace ossira5 {

std::optional<double> OptionalFloat(const platform::db::Field& field);
std::optional<qint32> OptionalInteger(const platform::db::Field& field);

void WriteIfChanged(platform::db::Field& field, const std::optional<double>& value);
void WriteIfChanged(platform::db::Field& field, const std::optional<qint32>& value);
// A text column: an empty text is written as null, a longer text is cut to
// the column's width.
void WriteTextIfChanged(platform::db::Field& field, const QString& text);
// A risk column: N, or null for 0.
void WriteRiskIfChanged(platform::db::Field& field, qint32 risk);

} // namespace ossira5
