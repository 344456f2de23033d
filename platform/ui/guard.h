#pragma once
// The guard of every handler a window connects (buttons, menu and tool-bar
// actions, list and grid events, timers, show and activate handlers): an
// error the handler raises is shown to the user and the window goes on. An
// exception must never reach the event loop: Qt does not support it, a modal
// dialog's loop dies with it and the program ends with whatever the windows
// held.
#include "db/connectionlost.h"

#include <concepts>
#include <functional>
#include <utility>

namespace platform::ui {

// Runs `work`; an error it raises is shown (the lost-connection wording when
// the connection to the server was lost, with `lost` saying what became of
// the data and the engine's text as details; otherwise the error's own text,
// which names the failed operation and carries the engine's message) and
// returns. The handlers that write say themselves what was stored; by default
// a lost connection is taken to have stored nothing, unless it went at a
// commit; a handler that only reads passes LostOutcome::NothingChanged.
void showErrorsOf(const std::function<void()>& work, db::LostOutcome lost = db::LostOutcome::NothingSaved);

// The handler `f` run through showErrorsOf. It takes those of the signal's
// arguments that `f` takes (none, or the first ones), so it connects wherever
// `f` would.
template <class F>
auto guarded(F f, db::LostOutcome lost = db::LostOutcome::NothingSaved) {
    return [f = std::move(f), lost]<class... Args>(Args&&... args) mutable
        requires std::invocable<F&, Args...>
    { showErrorsOf([&] { std::invoke(f, std::forward<Args>(args)...); }, lost); };
}

} // namespace platform::ui
