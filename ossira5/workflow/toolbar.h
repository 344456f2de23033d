#pragma once
// The main window's toolbar buttons and the handlers bound to buttons and
// menu entries.
#include "hooks.h"

#include "ui/guard.h"

#include <QLayout>
#include <QPushButton>
#include <QString>

namespace ossira5 {

// The handler of a button or menu entry: runs `f` through showErrorsOf, so
// an error is shown, never passed to the event loop.
using platform::ui::guarded;

// A push button named `name`, added at the end of the toolbar's row.
inline QPushButton* toolButton(QWidget* toolbar, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, toolbar);
    b->setObjectName(QLatin1String(name));
    toolbar->layout()->addWidget(b);
    return b;
}

} // namespace ossira5
