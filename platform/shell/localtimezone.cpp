#include "localtimezone.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace platform::shell {

void ReadLocalTimeZoneOnce() {
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    // A missing file gives UTC, as it does without TZ.
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}

} // namespace platform::shell
