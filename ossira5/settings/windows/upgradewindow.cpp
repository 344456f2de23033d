/*
 * Runs InstallServicePack2 with a progress object that builds its window on the first setMaximum
 * call and forwards each step to the bar. The upgrade holds the calling thread, so step itself
 * processes events to get the window painted.
 */
#include "upgradewindow.h"

#include "core/dminit.h"

#include "db/connection.h"
#include "db/query.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>

namespace ossira5 {

TUpgradeWindow::TUpgradeWindow() : QWidget(nullptr, Qt::Dialog) {
    setObjectName(QStringLiteral("UpgradeWindow"));
    setWindowTitle(QStringLiteral("Please wait for installing Ossira 5 Serevicepack 2"));
    setFixedSize(342, 35);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(0, 8, 337, 16);
    ProgressBar1->setMaximum(194);
    ProgressBar1->setValue(0);
    // Both centres are points, so their difference is the top left corner: a 1920x1040 area at 0,0
    // has its centre at 959,519 and this window at 170,17, giving 789,502.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TUpgradeWindow::setMaximum(int max) {
    ProgressBar1->setMaximum(max);
    ProgressBar1->setValue(0);
}

void TUpgradeWindow::step() {
    ProgressBar1->setValue(ProgressBar1->value() + 1);
    // User input stays queued, so a click cannot start other work in the middle of the upgrade.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void RunStatParamsUpgrade(TdmInit& dmInit) {
    // The window shows only when the guard row is missing.
    class LazyWindow : public UpgradeProgress {
    public:
        void setMaximum(int max) override {
            if (!window) {
                window = std::make_unique<TUpgradeWindow>();
                window->show();
            }
            window->setMaximum(max);
        }
        void step() override {
            // A step before the first setMaximum has no window and is dropped.
            if (window)
                window->step();
        }
        std::unique_ptr<TUpgradeWindow> window;
    } progress;
    const StatParamsUpgradeResult result = InstallServicePack2(dmInit, &progress);
    // Closes the window before the message, since progress itself lives until the function
    // returns.
    progress.window.reset();
    if (!result.failed.isEmpty())
        platform::ui::Dialogs::error(
            QStringLiteral("upgrade the statistics catalogue: these folders could not be upgraded and are tried again "
                           "at the next start:\n") +
            result.failed.join(QLatin1Char('\n')));
}

} // namespace ossira5
