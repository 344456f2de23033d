// A window opens where it was left; the first time centred, or maximised
// when it does not fit the screen.
#include "ui/windowplace.h"
#include "testinput.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::ui;

TEST(WindowPlace, TheFirstShowingCentresOrMaximisesAndThenTheWindowOpensWhereItWasLeft) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("workstation.ini");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    // The first showing at a size that fits: centred.
    {
        QWidget window;
        window.resize(area.width() / 2, area.height() / 2);
        showAtWindowPlace(&window, file, "MainWindow");
        EXPECT_FALSE(window.isMaximized());
        EXPECT_LE(std::abs(window.geometry().center().x() - area.center().x()), 2);
        EXPECT_LE(std::abs(window.geometry().center().y() - area.center().y()), 2);
        // Left elsewhere at another size.
        window.setGeometry(area.left() + 10, area.top() + 20, area.width() / 3, area.height() / 3);
        ASSERT_TRUE(keepWindowPlace(&window, file, "MainWindow"));
    }
    {
        QWidget window;
        window.resize(area.width() / 2, area.height() / 2);
        showAtWindowPlace(&window, file, "MainWindow");
        EXPECT_EQ(window.geometry(), QRect(area.left() + 10, area.top() + 20, area.width() / 3, area.height() / 3));
        // Left maximised: maximised again.
        window.showMaximized();
        QApplication::processEvents();
        ASSERT_TRUE(keepWindowPlace(&window, file, "MainWindow"));
    }
    {
        QWidget window;
        showAtWindowPlace(&window, file, "MainWindow");
        EXPECT_TRUE(window.isMaximized());
    }
    // Another window's key, and a size larger than the screen: maximised.
    {
        QWidget window;
        window.resize(area.width() + 300, area.height() + 200);
        showAtWindowPlace(&window, file, "OtherWindow");
        EXPECT_TRUE(window.isMaximized());
    }
    // A place no screen shows any more (a second monitor removed): centred.
    {
        QWidget window;
        window.setGeometry(area.right() + 2000, area.bottom() + 2000, 200, 100);
        ASSERT_TRUE(keepWindowPlace(&window, file, "Gone"));
    }
    {
        QWidget window;
        window.resize(200, 100);
        showAtWindowPlace(&window, file, "Gone");
        EXPECT_TRUE(area.contains(window.geometry())) << window.geometry().x() << "," << window.geometry().y();
    }
    // No file: nothing kept, the window still opens.
    QWidget window;
    window.resize(100, 80);
    EXPECT_FALSE(keepWindowPlace(&window, QString(), "MainWindow"));
    showAtWindowPlace(&window, QString(), "MainWindow");
    EXPECT_TRUE(window.isVisible());
}
