#pragma once
// Tf_KoDLInfo
// The import's progress window: a text and a bar, one step per row walked.
#include "import/importsave.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace ossira5 {

class Tf_KoDLInfo : public QWidget, public TImportProgress {
public:
    explicit Tf_KoDLInfo(QWidget* parent = nullptr);
    void Show(const QString& text, int rows) override;
    void Step() override;
    void Hide() override;

    QLabel* Label1;
    QProgressBar* ProgressBar1;
};

} // namespace ossira5
