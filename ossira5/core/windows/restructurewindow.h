#pragma once
// The progress window of the one-time restructure, built at run time; the
// rewrite of older database files shows its progress in one like it.
#include "core/dminit.h"

#include <QWidget>

class QPlainTextEdit;
class QProgressBar;

namespace ossira5 {

class RestructureWindow : public QWidget, public RestructureProgress {
public:
    explicit RestructureWindow(
        const QString& caption = QStringLiteral("Please wait for the second part of restructuring your database"));
    void setLines(const QStringList& lines) override;
    void setMaximum(int max) override;
    void step() override;

private:
    QPlainTextEdit* m_memo;
    QProgressBar* m_bar;
};

} // namespace ossira5
