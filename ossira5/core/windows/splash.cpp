/*
 * Shows the start-up progress in a window that is later reused as the About box. SplashPercent
 * turns a step number into a gauge value; ShowSplashProgress displays it and returns the next
 * step, which the caller has to keep. BecomeAboutBox deletes the gauge, and from then on
 * ShowSplashProgress only handles events and counts.
 */
#include "splash.h"
#include "core/globals.h"
#include "righttoleft.h"
#include "translateform.h"
#include "core/translation.h"
#include "core/utils.h"

#include "ui/tag.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <cmath>

namespace ossira5 {

Tf_Splash::Tf_Splash(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      Gauge1(new QProgressBar(this)), Lb_Loading(new QLabel(QStringLiteral("Loading..."), this)),
      Label1(new QLabel(QStringLiteral("Version"), this)), lb_VersionNr(new QLabel(this)), Image1(new QLabel(this)),
      btnOk(new QPushButton(QStringLiteral("OK"), this)) {
    setObjectName(QStringLiteral("f_Splash"));
    setWindowTitle(QStringLiteral("OSSIRA"));
    setFixedSize(500, 445);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(10, 10, 480, 330);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setText(QStringLiteral("OSSIRA 5"));
    QFont f = Image1->font();
    f.setPointSize(36);
    f.setBold(true);
    Image1->setFont(f);
    Image1->setFrameShape(QFrame::Panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(10, 350, 60, 20);
    lb_VersionNr->setObjectName(QStringLiteral("lb_VersionNr"));
    lb_VersionNr->setGeometry(75, 350, 200, 20);
    Lb_Loading->setObjectName(QStringLiteral("Lb_Loading"));
    Lb_Loading->setGeometry(10, 380, 300, 20);
    platform::ui::setTag(Lb_Loading, 5192);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(10, 405, 480, 22);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    Gauge1->setTextVisible(false);
    Gauge1->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: maroon; }"));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(410, 405, 80, 28);
    platform::ui::setTag(btnOk, 41500);
    // Hidden while the gauge is there, because both occupy the same place at the bottom of the
    // window.
    btnOk->setVisible(false);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    TranslateForm(this);
}

void Tf_Splash::showEvent(QShowEvent* e) {
    // Runs at each showing, before the window appears. VersionText takes its value from the label
    // here, so this window sets it only once it has been shown.
    lb_VersionNr->setText(GetFileVersionText());
    VersionText = lb_VersionNr->text();
    QDialog::showEvent(e);
}

bool Tf_Splash::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

void Tf_Splash::BecomeAboutBox() {
    hide();
    delete Lb_Loading;
    // The pointers are cleared after the delete because ShowSplashProgress tests Gauge1 before it
    // uses it.
    Lb_Loading = nullptr;
    delete Gauge1;
    Gauge1 = nullptr;
    btnOk->setVisible(true);
}

// Step 1 gives 4.76 and so 5, step 21 gives 100. Later steps exceed 100 and are capped in
// ShowSplashProgress.
int SplashPercent(quint8 step) { return static_cast<int>(std::lround(step * 100.0 / 21.0)); }

quint8 ShowSplashProgress(Tf_Splash& splash, int percent, quint8 step) {
    QCoreApplication::processEvents();
    if (splash.Gauge1) {
        splash.Gauge1->setValue(std::min(percent, 100));
        splash.repaint();
    }
    return static_cast<quint8>(step + 1);
}

} // namespace ossira5
