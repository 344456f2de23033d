/*
 * Decides how long a close of the main window is held back and keeps the count behind that delay.
 * Reading and counting both use the SDBRemind row with the lowest Export_ID. CloseQuery reads the
 * delay first, counts the close next, and then either lets the window go or starts the timer. When
 * the timer ends it sets DelayElapsed, so that the close request repeated from onElapsed gets
 * through.
 */
#include "reminder.h"

#include "datamain.h"
#include "harvelglobals.h"

#include "core/settingscatalog.h"
#include "core/tablepasswords.h"
#include "db/query.h"
#include "ui/guard.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace harvel {

using platform::ui::guarded;

using namespace platform::db;

namespace {

std::unique_ptr<Query> statement(TDM& dm, const QString& sql) {
    auto q = dm.NewQuery();
    q->setSql(sql);
    TDM::AttachQueryHook(*q);
    return q;
}


class EventLoopTimer final : public DelayTimer {
public:
    EventLoopTimer() {
        m_timer.setSingleShot(true);
        // onTimeout is looked up when the timeout comes, so it may be set or replaced after the
        // timer is made.
        QObject::connect(&m_timer, &QTimer::timeout, guarded([this] {
            if (onTimeout)
                onTimeout();
        }));
    }
    void start(int milliseconds) override { m_timer.start(milliseconds); }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

// With Stay 4000 a count of 3 gives 12000 ms; from a count of 150 on the result stays at the cap
// of 600000 ms.
qint64 CloseDelayFor(qint64 stay, qint64 ignored) {
    if (stay <= 0 || ignored <= 0)
        return 0;
    // Both fit 32 bits, so the product fits 64.
    return std::min(stay * ignored, kMaxCloseDelayMs);
}

int ReminderDelayMs(TDM& dm) {
    auto config = statement(dm, QStringLiteral("SELECT IntValue FROM OsConfig WHERE Entry = :e"));
    config->setParam(QStringLiteral("e"), ossira5::SettingEntry(ossira5::cfg::HarvelDelay));
    config->open();
    // The first row of that entry, in any section, switches the delay.
    if (config->isEmpty() || config->field(QStringLiteral("IntValue")).asInteger() != 0)
        return 0;
    auto remind = statement(dm, QStringLiteral("SELECT Ignored, Stay, Status FROM SDBRemind ORDER BY Export_ID"));
    remind->open();
    if (remind->isEmpty() || remind->field(QStringLiteral("Status")).asInteger() != 0)
        return 0;
    // The cap of 600000 is what makes the narrowing to int lossless.
    return static_cast<int>(CloseDelayFor(remind->field(QStringLiteral("Stay")).asInteger(),
                                          remind->field(QStringLiteral("Ignored")).asInteger()));
}

void CountIgnoredReminder(TDM& dm) {
    dm.AdsConnection.inTransaction([&] {
        auto first = statement(dm, QStringLiteral("SELECT Export_ID FROM SDBRemind ORDER BY Export_ID"));
        first->open();
        if (first->isEmpty()) {
            ExecuteOnMain(dm, QStringLiteral("INSERT INTO SDBRemind (Ignored, Stay, Status) VALUES (1, 4000, 0)"));
            return;
        }
        const int id = first->field(QStringLiteral("Export_ID")).asInteger();
        first->close();
        // A NULL count is taken as 0 and becomes 1. It needs its own test, since NULL is not less
        // than anything. At the maximum no row matches, so the count cannot overflow.
        ExecuteOnMain(dm, QStringLiteral("UPDATE SDBRemind SET Ignored = COALESCE(Ignored, 0) + 1 WHERE Export_ID = :id AND "
                                   "(Ignored IS NULL OR Ignored < :max)"),
                {id, std::numeric_limits<qint32>::max()});
    });
}

std::unique_ptr<DelayTimer> NewEventLoopTimer() { return std::make_unique<EventLoopTimer>(); }

CloseDelay::CloseDelay(TDM& dm, DelayTimer& timer) : m_dm(dm), m_timer(timer) {
    // The callback holds this object's address, so the timer must not fire once the object is
    // gone.
    m_timer.onTimeout = [this] { timerFired(); };
}

bool CloseDelay::CloseQuery() {
    if (ExportAttempted || DelayElapsed) {
        m_timer.stop();
        m_waiting = false;
        return true;
    }
    // The delay of the counter as it was before this close.
    const int delay = ReminderDelayMs(m_dm);
    // A count of 0 therefore closes at once and leaves 1 for the next close. A further request
    // while waiting counts again and restarts the timer with the longer delay.
    CountIgnoredReminder(m_dm);
    if (delay == 0)
        return true;
    m_waiting = true;
    if (onWaiting)
        onWaiting();
    m_timer.stop();
    m_timer.start(delay);
    return false;
}

void CloseDelay::timerFired() {
    m_timer.stop();
    m_waiting = false;
    // Set before onElapsed, because the close made from there goes through CloseQuery and would
    // otherwise be refused again.
    DelayElapsed = true;
    if (onElapsed)
        onElapsed();
}

} // namespace harvel
