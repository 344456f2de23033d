#pragma once
// Lays out a new database folder from the default schema and contents.
#include "db/connection.h"

#include <functional>

namespace suite::database {

// Tables kept under the second password, in the second file of a folder.
QStringList privateTables();

// Creates every table of the default schema with its default rows, in one
// transaction: a failure leaves no table behind. `alsoInTheTransaction`
// (may be empty) runs last in the same transaction, so that what it writes
// (the first user) exists with the tables or not at all. Refuses a database
// that already holds tables of the schema.
void layoutDatabase(platform::db::Connection& connection, const std::function<void()>& alsoInTheTransaction = {});

// Creates one table of the default schema with its default rows (for a
// database that lacks it).
void createDefaultTable(platform::db::Connection& connection, const QString& table);

// Inserts the default rows of `table` (none when it has no data file).
void loadDefaultRows(platform::db::Connection& connection, const QString& table);

// Whether an older database may lack the index of the default schema: the
// upper-cased (case-blind search) indexes, the patient links (PAT_ID) of
// the record tables, the pregnancies' index by patient and sampling date
// (PATSAMPLEDATE) and the indexes the median selection reads instead of the
// record tables (SELECTION, PATPREG_<marker>, PAT_RACE) and those a statistic
// over all examinations reads (STATISTICS, PATPREG_<risk>, PATPREG_<marker>MOM,
// PATPREG_AGERISK) came later.
bool isAddedLater(const platform::db::IndexDef& index);

// Creates the indexes of the default schema that came later and that tables
// of an older database lack; tables the database does not hold are left
// alone. Returns how many indexes were created; throws DbError when one
// cannot be made.
int addMissingIndexes(platform::db::Connection& connection);

} // namespace suite::database
