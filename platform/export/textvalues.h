#pragma once
// The fixed text of a value in the text formats: dates dd.MM.yyyy, date-times
// dd.MM.yyyy hh:mm:ss, a decimal comma and no thousands separator, integers as
// they are, "True"/"False"; whatever the locale of the workstation.
#include "tablewriter.h"

namespace platform::exportfile {

QString textOf(const QVariant& value, ValueKind kind);

// A text without control characters (C0 and DEL): with `keepLayout` tab, CR
// and LF stay and the others go; without it those three become a blank.
QString withoutControls(const QString& text, bool keepLayout);

// A text that a spreadsheet would read as a formula (one beginning with "=",
// "+", "-", "@", a tab or a CR) with a leading apostrophe, so that it opens
// as the text it is; any other text as it is.
QString asSpreadsheetText(const QString& text);

} // namespace platform::exportfile
