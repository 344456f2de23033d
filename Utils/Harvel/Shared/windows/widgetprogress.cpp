/*
 * Passes export progress and texts on to Qt widgets held through QPointer, so that once a widget
 * is deleted, writes do nothing and reads answer 0.
 */
#include "widgetprogress.h"

#include <QCoreApplication>
#include <QLabel>

namespace harvel {

void TWidgetProgressBar::SetMaximum(int maximum)
{
    if (m_bar)
        m_bar->setRange(0, maximum);
}

int TWidgetProgressBar::Maximum() const
{
    return m_bar ? m_bar->maximum() : 0;
}

void TWidgetProgressBar::SetPosition(int position)
{
    if (m_bar)
        m_bar->setValue(position);
}

int TWidgetProgressBar::Position() const
{
    // A bar without a value yet reports -1, which is answered as 0.
    return m_bar ? std::max(0, m_bar->value()) : 0;
}

TextTarget LabelText(QLabel* label)
{
    QPointer<QLabel> target(label);
    return [target](const QString& text) {
        if (target)
            target->setText(text);
    };
}

void PumpEvents()
{
    QCoreApplication::processEvents();
}

} // namespace harvel
