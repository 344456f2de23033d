#pragma once
// The splash window: start-up progress, later the About box.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ossira5 {

class Tf_Splash : public QDialog {
public:
    explicit Tf_Splash(QWidget* parent = nullptr);

    QProgressBar* Gauge1;
    QLabel* Lb_Loading;
    QLabel* Label1;
    QLabel* lb_VersionNr;
    QLabel* Image1;
    QPushButton* btnOk;

    // After the start-up: the gauge and the loading label go, OK appears.
    void BecomeAboutBox();

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    bool m_mirrored = false;
};

// Lets pending window messages through, sets the gauge, repaints the splash
// at once and returns step + 1.
quint8 ShowSplashProgress(Tf_Splash& splash, int percent, quint8 step);
// The gauge value of a progress step: step x 100 / 21 to the nearest whole number.
int SplashPercent(quint8 step);

} // namespace ossira5
