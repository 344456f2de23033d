/*
 * Makes the help key a shortcut owned by its window, active whichever child has the focus, with
 * errors of the handler shown through guarded.
 */
#include "helprequest.h"
#include "guard.h"

#include <QKeySequence>
#include <QShortcut>

namespace platform::ui {

void onHelpRequest(QWidget* window, std::function<void()> handler) {
    auto* shortcut = new QShortcut(QKeySequence(QKeySequence::HelpContents), window);
    shortcut->setObjectName(QStringLiteral("HelpRequest"));
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, guarded(std::move(handler)));
}

} // namespace platform::ui
