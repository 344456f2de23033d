#pragma once
// Whether a key press changes the text of an edit (so the dataset must be
// put into edit mode before the edit handles it).
class QKeyEvent;

namespace platform::ui {

bool keyChangesText(const QKeyEvent* event, bool multiLine);

} // namespace platform::ui
