#pragma once
// The fixed text of a value in the text formats: dates dd.MM.yyyy, date-times
// dd.MM.yyyy hh:mm:ss, a decimal comma and no thousands separator, integers as
// they are, "True"/"False"; whatever the locale of the workstation.
#include "tablewriter.h"

namespace platform::exportfile {

QString textOf(const QVariant& value, ValueKind kind);

} // namespace platform::exportfile
