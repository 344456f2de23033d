/*
 * Keeps the application responsive during a run and turns a press of Cancel into an exception.
 * Read and Step only choose the text; both go through show, which lets events through, opens the
 * dialog when it is due and throws.
 */
#include "statrunprogress.h"

#include "core/translation.h"
#include "statistics/evaluation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>

namespace ossira5 {

StatRunProgress::StatRunProgress(QWidget* parent, int showAfterMs) : m_showAfterMs(showAfterMs), m_parent(parent) {
    m_clock.start();
}

// The guarded pointer is null if the parent has already deleted the dialog, and deleting null does
// nothing.
StatRunProgress::~StatRunProgress() { delete m_dialog.data(); }

bool StatRunProgress::Shown() const { return m_dialog && m_dialog->isVisible(); }

void StatRunProgress::show(const QString& text) {
    // With the default of 1000 ms, a step at 400 ms only lets events through and one at 1200 ms
    // creates the dialog.
    if (!m_dialog && m_clock.elapsed() < m_showAfterMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    if (!m_dialog) {
        m_dialog = new QProgressDialog(m_parent);
        m_dialog->setObjectName(QStringLiteral("StatRunProgress"));
        m_dialog->setWindowTitle(GetText(400368, QStringLiteral("Statistic module")));
        m_dialog->setCancelButtonText(GetText(41501, QStringLiteral("Cancel")));
        m_dialog->setRange(0, 0); // how many there are is not known before the end
        m_dialog->setMinimumDuration(0);
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->show();
    }
    m_dialog->setLabelText(text);
    // The window is modal: the input it lets through is its own Cancel.
    QCoreApplication::processEvents();
    // Tested again because the events just handled may have destroyed the dialog.
    if (m_dialog && m_dialog->wasCanceled())
        throw StatRunCancelled();
}

void StatRunProgress::Read(qint64 measurements) {
    if (measurements == kStatServerWorking)
        show(GetText(635719, QStringLiteral("The server evaluates the statistic")));
    else
        show(GetText(635710, QStringLiteral("%1 measurements read")).arg(QLocale().toString(measurements)));
}

void StatRunProgress::Step(const QString& text) { show(text); }

} // namespace ossira5
