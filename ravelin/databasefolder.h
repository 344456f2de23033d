#pragma once
// The database folder of an installation: the alias's entry in [Databases]
// of ads.ini in the installation folder (the folder before the first ";", a
// folder beginning with "./" or ".\" inside the installation folder), or
// "./db" there when ads.ini has no such entry.
#include <QString>

namespace ravelin {

struct DatabaseFolder {
    QString folder; // with a trailing separator
    QString origin; // where it came from, for messages
};

// Throws std::runtime_error naming ads.ini when it exists but cannot be read.
DatabaseFolder FindDatabaseFolder(const QString& installationFolder, const QString& alias);

} // namespace ravelin
