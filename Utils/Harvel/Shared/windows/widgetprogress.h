#pragma once
// The export's progress and texts on widgets.
#include "progress.h"

#include <QPointer>
#include <QProgressBar>

class QLabel;

namespace harvel {

class TWidgetProgressBar final : public IProgressBar {
public:
    explicit TWidgetProgressBar(QProgressBar* bar) : m_bar(bar) {}
    void SetMaximum(int maximum) override;
    int Maximum() const override;
    void SetPosition(int position) override;
    int Position() const override;

private:
    QPointer<QProgressBar> m_bar;
};

TextTarget LabelText(QLabel* label);
// Lets pending events through (input included, as the export's windows are disabled).
void PumpEvents();

} // namespace harvel
