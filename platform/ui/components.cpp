#include "ui/components.h"

#include <QHash>
#include <QPointer>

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

bool isBelow(const QObject* object, const QObject* owner) {
    for (const QObject* p = object->parent(); p; p = p->parent())
        if (p == owner)
            return true;
    return false;
}

// The objects found so far, by owner and case-folded name. The field rules
// look up the same few controls of the main window at every field change,
// and a walk through a window of a few thousand objects is the larger part
// of a recalculation. An entry is used only while its object lives, keeps
// its name and stays below the owner; otherwise the walk runs again. Names
// are unique within a window, so the object found once is the one a walk
// would find.
using Found = QHash<QString, QPointer<QObject>>;

QHash<const QObject*, Found>& foundObjects() {
    static QHash<const QObject*, Found> found;
    return found;
}

Found& foundBelow(const QObject* owner) {
    auto& all = foundObjects();
    auto it = all.find(owner);
    if (it == all.end()) {
        it = all.insert(owner, Found{});
        QObject::connect(owner, &QObject::destroyed, [owner] { foundObjects().remove(owner); });
    }
    return *it;
}

} // namespace

QObject* findComponent(const QObject* owner, const QString& name) {
    if (!owner || name.isEmpty())
        return nullptr;
    Found& found = foundBelow(owner);
    const QString key = name.toCaseFolded();
    if (const auto it = found.constFind(key); it != found.constEnd()) {
        QObject* object = it->data();
        if (object && object->objectName().compare(name, Qt::CaseInsensitive) == 0 && isBelow(object, owner))
            return object;
    }
    QObject* object = findBelow(owner, name);
    if (object)
        found.insert(key, object);
    else
        found.remove(key);
    return object;
}

} // namespace platform::ui
