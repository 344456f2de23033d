/*
 * Shows a fixed-size window with read-only text lines above a progress bar, which a running
 * restructure drives through its RestructureProgress calls.
 */
#include "restructurewindow.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>

namespace ossira5 {

RestructureWindow::RestructureWindow(const QString& caption)
    : m_memo(new QPlainTextEdit(this)), m_bar(new QProgressBar(this)) {
    setWindowTitle(caption);
    setFixedSize(453, 156);
    m_memo->setGeometry(8, 8, 425, 89);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setReadOnly(true);
    m_bar->setGeometry(8, 104, 425, 16);
    m_bar->setValue(0);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

void RestructureWindow::setLines(const QStringList& lines) { m_memo->setPlainText(lines.join('\n')); }
void RestructureWindow::setMaximum(int max) {
    // Starts the bar again at 0 for a new run of steps. QProgressBar ignores a value above its
    // maximum, so surplus calls of step leave it full.
    m_bar->setRange(0, max);
    m_bar->setValue(0);
}
void RestructureWindow::step() { m_bar->setValue(m_bar->value() + 1); }

} // namespace ossira5
