#pragma once
// The suite's common dialect rewritten for PostgreSQL, and what the server
// engine needs to know of a statement. Quoted strings ('...', E'...' and
// $tag$...$tag$) and comments are never changed.
#include <QHash>
#include <QString>
#include <QStringList>

namespace platform::db {

struct PgSql {
    QString sql;                 // the statement for the server
    int parameterCount = 0;      // the number of ? rewritten to $1, $2, ...
    QString insertTable;         // INSERT INTO <table>: the table, folded; else empty
    bool hasReturning = false;   // the statement has its own RETURNING clause
    bool mentionsRowKey = false; // the hidden row key column is named in the text
    // Every identifier of the text by its server name (serverIdentifier),
    // mapped to its first spelling: result columns take back their spelling.
    QHash<QString, QString> spellings;
};

// Rewrites the common dialect:
// - `?` becomes $1, $2, ... (only when `parameters`; a script has none);
// - the bare words TRUE and FALSE become 1 and 0 (Booleans are stored 0/1);
// - CONVERT(expr, SQL_CHAR) with a type word or the type as a string
//   ('SQL_CHAR'; SQL_VARCHAR, SQL_INTEGER, SQL_DOUBLE, SQL_NUMERIC, SQL_DATE,
//   SQL_TIMESTAMP) becomes convert_sql_char(expr) and so on: one server
//   function a target type, since a function has one result type;
// - quoted identifiers ("Name" and [Name]) are folded to lower case, as the
//   server folds unquoted ones: names do not depend on case, as in SQLite;
// - LIKE becomes ILIKE: LIKE ignores the case of ASCII letters, as in SQLite;
// - a name that is one of the server's system columns (xmin, xmax, cmin, cmax,
//   ctid, tableoid) becomes its server name (see serverIdentifier);
// - an ORDER BY item without NULLS FIRST/LAST gets the one that sorts nulls
//   first in ascending order, as SQLite does (the row key is never null and
//   is left as it is).
// A word right after ':' or '.' is a name, not a keyword, and stays as it is.
PgSql translateForPostgres(const QString& sql, bool parameters = true);

// `name` as the server folds an unquoted identifier: ASCII letters to lower case.
QString foldIdentifier(const QString& name);

// The name of a table, column or index on the server: folded, and with a '$'
// appended to the names of the server's system columns, which a table cannot
// use ("XMin" is "xmin$").
QString serverIdentifier(const QString& name);

// What a statement in the server's dialect is, for the work the server engine
// can spare: reads answered without an exchange, a row read again with its
// update, inserts of one row sent as one of several rows.
bool isDdl(const QString& sql); // CREATE, ALTER or DROP
QString withoutTrailingSemicolons(QString sql);
// The table of a plain read of one table ("SELECT ... FROM "t" [WHERE ...]
// [ORDER BY ...] [LIMIT n]", the name quoted or not), folded; else empty.
QString plainReadTable(const QString& sql);
// The table of the read of one row by its row key ("SELECT ... FROM "t"
// WHERE _rowkey = $1"), folded; else empty.
QString byKeyReadTable(const QString& sql);
// The table of an update of one row by its row key, given as the last of
// `parameters` ("UPDATE "t" SET ... WHERE _rowkey = $n"), folded; else empty.
QString byKeyUpdateTable(const QString& sql, int parameters);
// The columns of an update of one row by its row key whose SET list gives
// each column its own parameter in order ("UPDATE "t" SET "a" = $1, "b" = $2
// WHERE _rowkey = $3", `parameters` 3), as the statement names them; empty
// for any other form. Such updates of several rows go as one statement.
QStringList byKeyUpdateColumns(const QString& sql, int parameters);
// The insert of one row as the server takes it without its RETURNING clause,
// when it ends in VALUES ($1, ..., $n) with every parameter once in order;
// else empty.
QString oneRowValuesInsertText(QString sql, int parameters);

// The server's name of the hidden row key column.
inline constexpr const char* kPgRowKey = "_rowkey";

} // namespace platform::db
