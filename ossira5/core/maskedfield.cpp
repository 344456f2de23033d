/*
 * Sets a field to null when the shown text is exactly the blank text.
 */
#include "maskedfield.h"

#include "db/dataset.h"
#include "db/dberror.h"
#include "db/field.h"

#include <QDebug>

namespace ossira5 {

void ClearEmptyMaskedField(platform::db::Field* field, const QString& shownText, const QString& blankText) {
    if (!field || shownText != blankText)
        return;
    try {
        // A DbError from clearing ends in the log, so the caller carries on.
        field->clear();
    } catch (const platform::db::DbError& e) {
        qWarning().noquote() << QStringLiteral("clear the empty field %1: %2").arg(field->fieldName(), e.text());
    }
}

} // namespace ossira5
