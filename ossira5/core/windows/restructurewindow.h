#pragma once
// The progress window of the one-time restructure, built at run time.
#include "core/dminit.h"

#include <QWidget>

class QPlainTextEdit;
class QProgressBar;

namespace ossira5 {

class RestructureWindow : public QWidget, public RestructureProgress {
public:
    RestructureWindow();
    void setLines(const QStringList& lines) override;
    void setMaximum(int max) override;
    void step() override;

private:
    QPlainTextEdit* m_memo;
    QProgressBar* m_bar;
};

} // namespace ossira5
