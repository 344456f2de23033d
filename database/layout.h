#pragma once
// Lays out a new database folder from the default schema and contents.
#include "db/connection.h"

namespace suite::database {

// Tables kept under the second password, in the second file of a folder.
QStringList privateTables();

// Creates every table of the default schema with its default rows, in one
// transaction: a failure leaves no table behind. Refuses a database that
// already holds tables of the schema.
void layoutDatabase(platform::db::Connection& connection);

// Creates one table of the default schema with its default rows (for a
// database that lacks it).
void createDefaultTable(platform::db::Connection& connection, const QString& table);

// Inserts the default rows of `table` (none when it has no data file).
void loadDefaultRows(platform::db::Connection& connection, const QString& table);

} // namespace suite::database
