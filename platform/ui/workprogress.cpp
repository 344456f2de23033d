#include "ui/workprogress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressDialog>

namespace platform::ui {

namespace {
constexpr int kShowAfterMs = 400;
int g_showAfterForTesting = -1;
} // namespace

int WorkProgress::showAfterMs() { return g_showAfterForTesting >= 0 ? g_showAfterForTesting : kShowAfterMs; }

void WorkProgress::setShowAfterMsForTesting(int ms) { g_showAfterForTesting = ms; }

WorkProgress::WorkProgress(QWidget* parent, QString title, QString cancelText)
    : m_parent(parent), m_title(std::move(title)), m_cancelText(std::move(cancelText)) {
    m_clock.start();
}

WorkProgress::~WorkProgress() {
    // The window of the step gets the activation back from its progress
    // window (and with it its focus widget), whatever the window system
    // would activate next: the user goes on where the step started.
    // Cancel hides the progress window: the activation it had went with it.
    const bool hadActivation =
        m_dialog && (m_dialog->isActiveWindow() || (m_dialog->wasCanceled() && !QApplication::activeWindow()));
    delete m_dialog.data();
    if (hadActivation && m_parent && m_parent->isVisible())
        m_parent->window()->activateWindow();
}

bool WorkProgress::shown() const { return m_dialog && m_dialog->isVisible(); }

void WorkProgress::step(const QString& text) {
    if (m_dialog && m_dialog->wasCanceled())
        throw WorkCancelled();
    const bool showNow = !m_dialog && m_clock.elapsed() >= showAfterMs();
    // The events are let through every kEventsEveryMs at the most: a step
    // between only looks for a cancel (which only the events can bring).
    if (!showNow && m_sinceEvents.isValid() && m_sinceEvents.elapsed() < kEventsEveryMs)
        return;
    m_sinceEvents.start();
    if (showNow) {
        m_dialog = new QProgressDialog(m_parent);
        m_dialog->setObjectName(QStringLiteral("WorkProgress"));
        m_dialog->setWindowTitle(m_title);
        m_dialog->setCancelButtonText(m_cancelText);
        m_dialog->setRange(0, 0); // how much is left is not known
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        // While it shows, no other window of the program takes input.
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setLabelText(text);
        m_dialog->show();
    }
    if (!m_dialog) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    m_dialog->setLabelText(text);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (m_dialog->wasCanceled())
        throw WorkCancelled();
}

} // namespace platform::ui
