/*
 * Keeps an integer in a dynamic property of a QObject; a null object is ignored or reads as 0.
 */
#include "ui/tag.h"

#include <QVariant>

namespace platform::ui {

void setTag(QObject* object, int tag) {
    if (object)
        object->setProperty(kTagProperty, tag);
}

int tag(const QObject* object) {
    if (!object)
        return 0;
    bool ok = false;
    const int t = object->property(kTagProperty).toInt(&ok);
    return ok ? t : 0;
}

} // namespace platform::ui
