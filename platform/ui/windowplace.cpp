#include "ui/windowplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace platform::ui {

namespace {

QString geometryKey(const QString& key) { return key + QStringLiteral("/Geometry"); }

bool onSomeScreen(const QRect& frame) {
    // At least a corner of the title area on a screen: the window can be
    // taken and moved.
    const QRect title(frame.topLeft(), QSize(frame.width(), std::min(frame.height(), 40)));
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(title))
            return true;
    return false;
}

} // namespace

void showAtWindowPlace(QWidget* window, const QString& file, const QString& key) {
    if (!file.isEmpty()) {
        const QSettings place(file, QSettings::IniFormat);
        const QByteArray stored = place.value(geometryKey(key)).toByteArray();
        if (!stored.isEmpty() && window->restoreGeometry(stored) && onSomeScreen(window->frameGeometry())) {
            window->show();
            return;
        }
    }
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window->show();
        return;
    }
    const QRect area = screen->availableGeometry();
    // The frame the window manager adds is not known before the first
    // showing: a size that fills the area in either direction is maximised.
    if (window->width() >= area.width() || window->height() >= area.height() ||
        window->minimumSizeHint().width() > area.width() || window->minimumSizeHint().height() > area.height()) {
        window->showMaximized();
        return;
    }
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
}

bool keepWindowPlace(const QWidget* window, const QString& file, const QString& key) {
    if (file.isEmpty())
        return false;
    QSettings place(file, QSettings::IniFormat);
    place.setValue(geometryKey(key), window->saveGeometry());
    place.sync();
    return place.status() == QSettings::NoError;
}

} // namespace platform::ui
