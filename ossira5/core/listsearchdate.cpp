/*
 * Reads a search text as a date by the workstation's format first, and then by the locale's short
 * format when that format is not purely numeric.
 */
#include "core/listsearchdate.h"

#include "ui/datetext.h"

#include <QLocale>

namespace ossira5 {

QDate ListSearchDate(const QString& text) {
    const QDate typed = platform::ui::dateFromTypedText(text, platform::ui::workstationDateFormat());
    if (typed.isValid())
        return typed;
    const QString shortFormat = QLocale().dateFormat(QLocale::ShortFormat);
    if (platform::ui::dateFormatParts(shortFormat).numeric)
        return {}; // read above, its two-digit years in the window
    // A year outside the typed range gives an invalid date.
    const QDate named = QLocale().toDate(text.trimmed(), shortFormat);
    return named.isValid() && named.year() >= platform::ui::kFirstTypedYear &&
                   named.year() <= platform::ui::kLastTypedYear
               ? named
               : QDate();
}

} // namespace ossira5
