#pragma once
// The main window's toolbar buttons and the handlers bound to buttons and
// menu entries.
#include "hooks.h"

#include <QLayout>
#include <QPushButton>
#include <QString>

namespace ossira5 {

// The handler of a button or menu entry: runs `f` through ShowErrorsOf, so
// an error is shown, never passed to the event loop.
template <class F>
auto guarded(F f) {
    return [f] { ShowErrorsOf(f); };
}

// A push button named `name`, added at the end of the toolbar's row.
inline QPushButton* toolButton(QWidget* toolbar, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, toolbar);
    b->setObjectName(QLatin1String(name));
    toolbar->layout()->addWidget(b);
    return b;
}

} // namespace ossira5
