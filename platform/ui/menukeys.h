#pragma once
// Menus reached from the keyboard: every caption of a menu bar and of its
// menus with an access key ("&" before a letter) of its own among the
// captions beside it, so that Alt with that letter opens it, and F10 opening
// the first menu of the bar.
#include <QChar>
#include <QString>

class QMenu;
class QMenuBar;

namespace platform::ui {

// The access key of a caption (the letter after a single "&", upper case);
// a null character when it has none ("&&" is an ampersand of the text).
QChar accessKey(const QString& caption);

// Gives each caption of the menu (and of its submenus) that has no access
// key, or one a caption before it in the menu already uses, the first of its
// letters or digits that no other caption there uses. The access keys a
// translation chose are kept where they are unique. A caption without a free
// letter keeps its text.
void giveAccessKeys(QMenu* menu);
// The same for the menu bar's captions and all their menus; F10 in the
// bar's window opens the first menu shown (once: a second call adds no
// second F10).
void giveAccessKeys(QMenuBar* bar);

} // namespace platform::ui
