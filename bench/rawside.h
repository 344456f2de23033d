#pragma once
// The raw side of the benchmark: the same work as the layer's, written
// straight against the SQLCipher C API. Every row read is copied out in full
// (texts into QString, numbers into variables), as a program of its own would.
#include "benchdata.h"

#include <QHash>
#include <QString>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace bench::raw {

// A connection to one database file, enciphered with `key` (the layer's
// kKey); throws std::runtime_error naming the operation when the engine
// refuses. It keeps its prepared statements, as a program of its own would.
class Db {
public:
    Db(const QString& file, const QByteArray& key);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    sqlite3* handle() const { return m_db; }
    void exec(const char* sql, const char* operation);
    // The statement of `sql`, prepared once and reset for each use.
    sqlite3_stmt* statement(const QString& sql);

private:
    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_statements;
};

// The order of the layer's IXLASTNAME (case-insensitive LastName;FirstName).
inline constexpr const char* kNameOrder = "LastName COLLATE NOCASE, FirstName COLLATE NOCASE, rowid";
inline constexpr const char* kNaturalOrder = "rowid";

// Inserts rows 0..rows-1 of the synthetic set in one transaction.
void fill(Db& db, const QString& table, qint64 rows);
// Deletes the rows with Pat_ID above `keep` (what an append run added).
void removeAbove(Db& db, const QString& table, qint64 keep);

// Prepares the query in `order`, reads the first `rows` rows, finalizes it.
Digest openFirst(Db& db, const QString& table, const char* order, int rows);
// The same on a connection of its own, opened and closed around it.
Digest coldOpenFirst(const QString& file, const QByteArray& key, const QString& table, const char* order, int rows);
// The row of each code (unique index IXCODE).
Digest locateCodes(Db& db, const QString& table, const QStringList& codes);
// The first row in name order of each (LastName, FirstName), compared without case.
Digest findNames(Db& db, const QString& table, const std::vector<std::pair<QString, QString>>& names);
// The rows of the table, counted by the engine.
Digest countRows(Db& db, const QString& table);
// Every row of the table in `order`.
Digest walk(Db& db, const QString& table, const char* order);
// Inserts rows first..first+count-1 of the synthetic set in one transaction.
Digest append(Db& db, const QString& table, qint64 first, int count);

} // namespace bench::raw
