#pragma once
// TScaleDlg
// The Y-axis scale dialog of the result window: automatic scale, or minimum
// and maximum, the increment, and the logarithmic switch.
#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ossira5 {

class TScaleDlg : public QDialog {
public:
    explicit TScaleDlg(QWidget* parent = nullptr);

    QCheckBox* Auto;
    QLineEdit* Max;
    QLineEdit* Min;
    QLineEdit* Inc;
    QCheckBox* Log;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void OKBtnClick();
    // Max and Min are open exactly when Auto is not ticked.
    void AutoClick();
    // With OK and Auto not ticked: minimum, maximum (not below the minimum)
    // and increment must be numbers; the first failure is shown and the
    // dialog stays open (false).
    bool FormCloseQuery();

protected:
    bool event(QEvent* e) override;

private:
    bool m_mirrored = false;
};

// A number as the workstation writes it; none when the text is no number.
std::optional<double> ScaleNumber(const QString& text);

} // namespace ossira5
