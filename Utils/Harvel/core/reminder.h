#pragma once
// The reminder to export: a close of the main window without an export is
// counted, and once closes have been counted the window refuses the first
// close request and closes by itself after a delay that grows with the count
// (Stay milliseconds per counted close), until an export hand-off resets it.
#include <QtGlobal>
#include <functional>
#include <memory>

namespace harvel {

class TDM;

// The longest close delay: the program can always be closed.
inline constexpr qint64 kMaxCloseDelayMs = 10 * 60 * 1000;

// Stay x Ignored, computed in 64 bits and capped at kMaxCloseDelayMs; 0 when
// either is not positive.
qint64 CloseDelayFor(qint64 stay, qint64 ignored);

// The delay of the next close: 0 without an OsConfig row of Entry "Delay",
// when its IntValue is not 0, with an empty SDBRemind or a Status other than
// 0; otherwise CloseDelayFor(Stay, Ignored) of the first SDBRemind row.
int ReminderDelayMs(TDM& dm);
// Adds 1 to Ignored of the first SDBRemind row (it stays at the largest
// integer), or creates the row Ignored 1, Stay 4000, Status 0.
void CountIgnoredReminder(TDM& dm);

// The one-shot timer of the delay; tests give their own.
class DelayTimer {
public:
    virtual ~DelayTimer() = default;
    virtual void start(int milliseconds) = 0;
    virtual void stop() = 0;
    std::function<void()> onTimeout;
};
// A timer of the event loop.
std::unique_ptr<DelayTimer> NewEventLoopTimer();

// The close sequence of the main window.
class CloseDelay {
public:
    CloseDelay(TDM& dm, DelayTimer& timer);
    // The close request (FormCloseQuery): true when the window may close.
    // A refused close shows the warning (onWaiting) and starts the timer.
    bool CloseQuery();
    bool Waiting() const { return m_waiting; }
    // Shows the delay's warning.
    std::function<void()> onWaiting;
    // The delay ran out: the warning goes and the window is closed again.
    std::function<void()> onElapsed;

private:
    void timerFired();
    TDM& m_dm;
    DelayTimer& m_timer;
    bool m_waiting = false;
};

} // namespace harvel
