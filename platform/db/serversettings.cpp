/*
 * Lets libpq parse a connection string and copies the values of five keywords into ServerSettings;
 * other keywords are passed over.
 */
#include "serversettings.h"

#include <libpq-fe.h>

#include <stdexcept>
#include <string>

namespace platform::db {

ServerSettings ServerSettings::fromConnectionString(const QByteArray& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &error);
    if (!options) {
        // The text is copied before libpq's buffer is freed.
        const std::string why = error ? error : "cannot be read";
        PQfreemem(error);
        throw std::invalid_argument("the server connection string: " + why);
    }
    ServerSettings s;
    // Preset because an empty host would mean that no server is configured.
    s.host = QStringLiteral("127.0.0.1");
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        // libpq also lists keywords not given, with a null value; skipped, the port stays 5432.
        if (!o->val)
            continue;
        const QString key = QString::fromLatin1(o->keyword), val = QString::fromUtf8(o->val);
        if (key == "host")
            s.host = val;
        else if (key == "port")
            s.port = val.toInt();
        else if (key == "dbname")
            s.database = val;
        else if (key == "user")
            s.user = val;
        else if (key == "password")
            s.password = val;
    }
    PQconninfoFree(options);
    return s;
}

} // namespace platform::db
