#pragma once
// The SQL scripts of an installation's maintenance.
#include <QString>
#include <QStringList>

namespace platform::db {
class Query;
}

namespace ravelin {

// The entries as the lines of one script.
QString ScriptText(const QStringList& entries);

// Saves the script as `path` (readable and writable by its owner only) and
// returns the script read back from that file; throws std::runtime_error
// naming the file when it cannot be written, read, or may be changed by others.
QString SaveAndReadBack(const QString& path, const QString& script);

// Runs `script` on the query's connection as one script in one transaction:
// the query's open hook detached, the statement passwords of the table-password
// layer set, the hook attached again afterwards. When a statement fails the
// transaction is rolled back and the database error escapes.
void RunScriptInOneTransaction(platform::db::Query& query, const QString& script);

} // namespace ravelin
