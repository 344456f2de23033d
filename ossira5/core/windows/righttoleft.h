#pragma once
// Right-to-left windows under a Middle-East system locale: every window takes
// the right-to-left style when it is created and mirrors its controls once,
// at its first activation.
class QEvent;
class QWidget;

namespace ossira5 {

// True when the system locale is Arabic, Hebrew, Persian or Urdu.
bool IsMiddleEastLocale();
// For tests: forces the answer of IsMiddleEastLocale (reset with ClearMiddleEastLocaleOverride).
void SetMiddleEastLocaleForTesting(bool middleEast);
void ClearMiddleEastLocaleOverride();

// The window's layout and reading direction become right to left.
void SetRightToLeftWindowStyle(QWidget* window);
// Mirrors every child control at all levels (x becomes parent width - x -
// width), sets right-to-left reading with the Hebrew character set and gives a
// dialog the fixed dialog border.
void MirrorWindow(QWidget* window);
// For a window's event handler: at the window's first activation under a
// Middle-East locale, mirrors it (MirrorWindow) and sets `mirrored`.
void MirrorAtFirstActivation(QWidget* window, const QEvent* event, bool& mirrored);
// A dialog loses its minimise and maximise buttons and gets a fixed border.
void FixDialogBorder(QWidget* dialog);

} // namespace ossira5
