#pragma once
// Components of a window found by name, without regard to case: every
// object below the owner (widgets, menus, actions), depth first.
#include <QObject>
#include <QString>

namespace platform::ui {

// The first object below `owner` whose object name equals `name` without
// regard to case; null for an empty name or when there is none.
QObject* findComponent(const QObject* owner, const QString& name);

template <class T>
T* findComponentAs(const QObject* owner, const QString& name) {
    return qobject_cast<T*>(findComponent(owner, name));
}

} // namespace platform::ui
