#pragma once
// Empty masked date edits.
#include <QString>

namespace platform::db {
class Field;
}

namespace ossira5 {

// When a data-aware edit shows `blankText` (the text of an empty masked date
// edit), its data field is set to null. `field` is the edit's field and
// `shownText` what the edit shows. A field that cannot be cleared (its
// dataset is not being edited, say) is left as it is and the failure is
// reported in the log.
void ClearEmptyMaskedField(platform::db::Field* field, const QString& shownText, const QString& blankText);

} // namespace ossira5
