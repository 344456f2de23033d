// The date masks of the main data module's date fields.
#include "dm.h"

namespace ossira5 {

using namespace platform::db;

void TDM::SetDateEditMasks(const QString& Mask, const QString& DateFormat) {
    AdsSettings1.DateFormat = DateFormat;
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
