#include "ui/components.h"

namespace platform::ui {

namespace {

QObject* findBelow(const QObject* parent, const QString& name) {
    for (QObject* child : parent->children()) {
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
        if (QObject* found = findBelow(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

QObject* findComponent(const QObject* owner, const QString& name) {
    if (!owner || name.isEmpty())
        return nullptr;
    return findBelow(owner, name);
}

} // namespace platform::ui
