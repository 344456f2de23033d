/*
 * Moves a bar that may be absent and shows texts through callbacks that may be empty, so the
 * export also runs without a window. Successive notifiers share the bar; a new one leaves its
 * position alone until SetStepCount sets it back.
 */
#include "progress.h"

#include <algorithm>

namespace harvel {

TProgressNotifier::TProgressNotifier(IProgressBar* bar, QString stepText, EventPump pump)
    : m_bar(bar), m_stepText(std::move(stepText)), m_pump(std::move(pump))
{
}

void TProgressNotifier::SetStepCount(int n)
{
    if (!m_bar)
        return;
    m_bar->SetPosition(0);
    // Five steps give the maximum 4; a count of 0 gives 0, not -1.
    m_bar->SetMaximum(std::max(0, n - 1));
}

void TProgressNotifier::ShowItem(const QString& item, const TextTarget& control)
{
    ShowText(m_stepText + QLatin1Char('[') + item + QLatin1Char(']'), control, m_pump);
}

void TProgressNotifier::Step()
{
    if (m_bar)
        m_bar->SetPosition(std::min(m_bar->Maximum(), m_bar->Position() + 1));
    if (m_pump)
        m_pump();
}

void TProgressNotifier::Complete()
{
    if (m_bar)
        m_bar->SetPosition(m_bar->Maximum());
    if (m_pump)
        m_pump();
}

int TProgressNotifier::GetPosition() const
{
    return m_bar ? m_bar->Position() : 0;
}

void TProgressNotifier::SetPosition(int position)
{
    if (m_bar)
        m_bar->SetPosition(position);
}

void ShowText(const QString& text, const TextTarget& control, const EventPump& pump)
{
    if (control)
        control(text);
    if (pump)
        pump();
}

std::unique_ptr<IProgressNotifier> NewProgressNotifier(IProgressBar* bar, const QString& stepText,
                                                       const TextTarget& control, const EventPump& pump)
{
    ShowText(stepText, control, pump);
    return std::make_unique<TProgressNotifier>(bar, stepText, pump);
}

QString PadLeftStr(const QString& text, int width, QChar fill)
{
    // Cutting first keeps the fill count from going negative: with width 3 and fill 0, "12345"
    // gives "123" and "7" gives "007".
    const QString head = text.left(width);
    return QString(width - head.size(), fill) + head;
}

} // namespace harvel
