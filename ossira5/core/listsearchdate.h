#pragma once
// The date of a text typed into the patient list's search box for a date
// column.
#include <QDate>
#include <QString>

namespace ossira5 {

// The date typed as the workstation writes dates (platform::ui's
// workstationDateFormat, a two-digit year in the program's window whatever
// the locale's short format makes of it), or as the locale's short format
// writes it where that names the month ("1 Mar 2024"); invalid for any other
// text, a partial date included.
QDate ListSearchDate(const QString& text);

} // namespace ossira5
