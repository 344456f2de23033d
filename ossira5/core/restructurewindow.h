#pragma once
// The progress window of the one-time restructure, built at run time.
#include <QWidget>

class QPlainTextEdit;
class QProgressBar;

namespace ossira5 {

class RestructureWindow : public QWidget {
public:
    RestructureWindow();
    void setLines(const QStringList& lines);
    void setMaximum(int max);
    void step();

private:
    QPlainTextEdit* m_memo;
    QProgressBar* m_bar;
};

} // namespace ossira5
