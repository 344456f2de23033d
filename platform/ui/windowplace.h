#pragma once
// A window opened where the user left it: its place, size and maximised
// state kept per workstation user in an ini file.
#include <QString>

class QWidget;

namespace platform::ui {

// Shows `window` as it was left when `keepWindowPlace` stored it under `key`
// in `file`, when that place still lies on a screen (a screen removed since
// does not hide it). Otherwise, at the first showing, it is centred on its
// screen's available area at its size, or shown maximised when that size
// does not fit there.
void showAtWindowPlace(QWidget* window, const QString& file, const QString& key);
// Stores the window's place, size and maximised state under `key`; false
// (nothing lost but the place) when the file cannot be written.
bool keepWindowPlace(const QWidget* window, const QString& file, const QString& key);

} // namespace platform::ui
