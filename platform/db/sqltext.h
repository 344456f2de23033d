#pragma once
// Text-level work on SQL statements: named parameters, splitting scripts into
// statements, and the rewriting of the suite's common dialect for SQLite.
// Quoted strings ('...' with '' escapes), quoted identifiers ("..." and [...]),
// line comments (-- ...) and block comments (/* ... */) are never changed.
#include <QString>
#include <QStringList>

namespace platform::db {

struct ParsedSql {
    QString sql;            // the statement with every named parameter replaced by ?
    QStringList paramNames; // the names in order of occurrence; a name used twice appears twice
};

// Replaces every named parameter ":name" (a letter or _ followed by letters,
// digits and _) by "?". "::" (a cast) and ':' before a digit are left as they are.
ParsedSql parseNamedParams(const QString& sql);

// The statements of a script: split on ';', trimmed; statements holding
// nothing but blanks and comments are dropped.
QStringList splitStatements(const QString& sql);

// Rewrites the common dialect into what SQLite 3.15 accepts: the bare words
// TRUE and FALSE (any case) become 1 and 0, and the type word of
// CONVERT(expr, SQL_CHAR) (SQL_CHAR, SQL_VARCHAR, SQL_INTEGER, SQL_DOUBLE,
// SQL_DATE, SQL_TIMESTAMP, SQL_NUMERIC) becomes a string literal ('SQL_CHAR'),
// so that CONVERT can be an ordinary two-argument SQL function.
// A word written right after ':' (a parameter name) or '.' (a qualified name)
// is not a keyword and stays as it is.
QString translateForSqlite(const QString& sql);

// `text` as an SQL string literal: in single quotes, quotes inside doubled.
QString quoteSqlString(const QString& text);

} // namespace platform::db
