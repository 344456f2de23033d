// The local time zone read once: TZ named only when the user set none, and
// the same local times either way.
#include "shell/localtimezone.h"

#include <QDateTime>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace {

// TZ as it was, put back when the test ends.
class SavedTimeZone {
public:
    SavedTimeZone() {
        if (qEnvironmentVariableIsSet("TZ"))
            m_saved = qgetenv("TZ");
    }
    ~SavedTimeZone() {
        if (m_saved)
            qputenv("TZ", *m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    std::optional<QByteArray> m_saved;
};

qint64 localMidnights() {
    qint64 sum = 0;
    for (int i = 0; i < 400; ++i)
        sum += QDateTime(QDate(2026, 1, 1).addDays(i), QTime(0, 0)).toMSecsSinceEpoch();
    return sum;
}

TEST(LocalTimeZoneTest, NamedOnlyWhenUnsetAndTheSameLocalTimes) {
    const SavedTimeZone saved;
    qunsetenv("TZ");
    tzset();
    const qint64 before = localMidnights();
    platform::shell::ReadLocalTimeZoneOnce();
    EXPECT_EQ(qgetenv("TZ"), ":/etc/localtime");
    EXPECT_EQ(localMidnights(), before);

    qputenv("TZ", "Pacific/Auckland");
    tzset();
    platform::shell::ReadLocalTimeZoneOnce();
    EXPECT_EQ(qgetenv("TZ"), "Pacific/Auckland");
}

} // namespace
