#pragma once
// The layer side of the benchmark: the work of the raw side done through
// table datasets, reading every field of every row the way the suite's code
// does (asString, asInteger, asDate, asFloat).
#include "benchdata.h"

#include "db/connection.h"
#include "db/table.h"

#include <functional>
#include <utility>
#include <vector>

namespace bench::layer {

// The key both sides encipher the local database with, as the program does.
inline constexpr const char* kKey = "bench table key";

// Enciphers the local database's main file (in which `table` was just
// created) with kKey, as the first start of an installation does.
void encryptDatabase(platform::db::Connection& conn, const QString& table);

// Opens the table in the order of `index` (empty: natural order), reads the
// first `rows` rows, closes it.
Digest openFirst(platform::db::Connection& conn, const QString& table, const QString& index, int rows);
// The same on a connection of its own, connected and disconnected around it:
// on the folder, or where `place` points the connection (a server); an
// encrypted table is opened with kKey.
Digest coldOpenFirst(const QString& folder, const QString& table, const QString& index, int rows);
Digest coldOpenFirst(const std::function<void(platform::db::Connection&)>& place, const QString& table,
                     const QString& index, int rows);
// Walks `sql` through a query (forward only or buffered), reading every field
// of every row the way the suite's code does (asString); returns the rows.
qint64 walkQuery(platform::db::Connection& conn, const QString& sql, bool forwardOnly);
// Locate on PatCode of an open table, for each code.
Digest locateCodes(platform::db::Table& t, const QStringList& codes);
// FindKey(LastName, FirstName) of a table open in IXLASTNAME order, for each pair.
Digest findNames(platform::db::Table& t, const std::vector<std::pair<QString, QString>>& names);
// Opens the table and asks its RecordCount (a dataset of its own: nothing counted before).
Digest countRows(platform::db::Connection& conn, const QString& table);
// Opens the table in `index` order and walks it with Next.
Digest walk(platform::db::Connection& conn, const QString& table, const QString& index);
// Appends and posts rows first..first+count-1 of the synthetic set in one transaction.
Digest append(platform::db::Connection& conn, const QString& table, qint64 first, int count);

} // namespace bench::layer
