// The date masks of the main data module's date fields.
#include "dm.h"

#include "ui/datetext.h"
#include "ui/fieldtext.h"

namespace ossira5 {

using namespace platform::db;

void TDM::SetDateEditMasks(const QString& Mask, const QString& DateFormat) {
    AdsSettings1.DateFormat = DateFormat;
    // The order in which the windows show and read dates, and how a date
    // field shows its value; a format that is not day, month and year in
    // digits leaves the workstation's own.
    platform::db::setClientDateFormat(
        platform::ui::dateFormatParts(platform::ui::qtDateFormat(DateFormat)).numeric ? DateFormat : QString());
    for (Dataset* ds : datasets())
        for (const auto& f : ds->fields())
            if (f->dataType() == FieldType::Date)
                f->editMask = Mask;
}

QString TDM::BlankDateText() const {
    QString text = AdsSettings1.DateFormat;
    for (QChar& c : text)
        if (QStringLiteral("yYmMdD").contains(c))
            c = QLatin1Char(' ');
    return text;
}

} // namespace ossira5
