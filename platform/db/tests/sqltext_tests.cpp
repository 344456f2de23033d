/*
 * Tests the functions that work on SQL as text, with no database involved: finding named
 * parameters, splitting scripts, translating the dialect for SQLite and quoting strings. The first
 * three must tell code from quoted text, bracketed names and comments, so their tables repeat the
 * same traps with different characters. Each test compares the full output text, which also shows
 * that everything outside the replaced parts keeps its blanks, line breaks and case.
 */
#include "db/sqltext.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform::db;

namespace {

// One statement, its text with placeholders, and the names found in it.
struct ParamCase {
    const char* sql;
    const char* expectedSql;
    // One name for each placeholder, in the order of the placeholders; empty when there is none.
    const char* expectedNames; // comma-separated
};

// Placeholders are bound by position, so a name used twice is listed twice: two :id become two ?
// and "id,id". Merging them would leave the second ? without a value.
TEST(ParseNamedParams, ReplacesNamesOutsideQuotesAndComments)
{
    // A colon starts a parameter only when a letter or underscore follows, so 10:30 and ": name"
    // stay. In x::text neither colon counts. A doubled quote doesn't end a string, a quote inside
    // a comment doesn't begin one, and a string left open runs to the end of the text.
    const ParamCase cases[] = {
        {"SELECT * FROM t WHERE a = :a AND b=:b_2", "SELECT * FROM t WHERE a = ? AND b=?", "a,b_2"},
        {"WHERE x = :id OR y = :id", "WHERE x = ? OR y = ?", "id,id"},
        {"VALUES(:_first,:Second)", "VALUES(?,?)", "_first,Second"},
        {"WHERE s = ':notParam' AND t = :p", "WHERE s = ':notParam' AND t = ?", "p"},
        {"WHERE s = 'it''s :no' AND t = :yes", "WHERE s = 'it''s :no' AND t = ?", "yes"},
        {"SELECT \"a:b\", [c:d] FROM t WHERE e = :e", "SELECT \"a:b\", [c:d] FROM t WHERE e = ?", "e"},
        {"SELECT 1 -- :comment\nWHERE a = :a", "SELECT 1 -- :comment\nWHERE a = ?", "a"},
        {"SELECT /* :x ' */ :y", "SELECT /* :x ' */ ?", "y"},
        {"SELECT x::text, CAST(:v AS INTEGER)", "SELECT x::text, CAST(? AS INTEGER)", "v"},
        {"SELECT '10:30', 10:30", "SELECT '10:30', 10:30", ""},
        {"SELECT : name", "SELECT : name", ""},
        {"SELECT 'open :x", "SELECT 'open :x", ""},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.sql);
        const ParsedSql parsed = parseNamedParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(parsed.sql.toStdString(), c.expectedSql);
        EXPECT_EQ(parsed.paramNames.join(u',').toStdString(), c.expectedNames);
    }
}

// Statements come back trimmed and without their semicolon, and empty ones are dropped.
TEST(SplitStatements, SplitsOnSemicolonsOutsideQuotesAndComments)
{
    struct Case {
        const char* script;
        const char* expected; // statements joined with " | "
    };
    // A comment stays with the statement it precedes, but a comment alone after the last semicolon
    // is no statement. "SELECT 1; -- the end" therefore gives one entry and not a second one with
    // nothing to run.
    const Case cases[] = {
        {"CREATE TABLE a(x); INSERT INTO a VALUES(1);", "CREATE TABLE a(x) | INSERT INTO a VALUES(1)"},
        {"  a ;;\n ; b  ", "a | b"},
        {"INSERT INTO t VALUES('x;y'); SELECT \"c;d\", [e;f]", "INSERT INTO t VALUES('x;y') | SELECT \"c;d\", [e;f]"},
        {"-- first; part\nSELECT 1; /* ; */ SELECT 2", "-- first; part\nSELECT 1 | /* ; */ SELECT 2"},
        {"SELECT 1; -- the end", "SELECT 1"},
        {"SELECT 'it''s; fine'", "SELECT 'it''s; fine'"},
        {" ; \n ; ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // An empty list joins to an empty text, which is what the scripts without statements
        // expect.
        EXPECT_EQ(splitStatements(QString::fromUtf8(c.script)).join(u" | ").toStdString(), c.expected);
    }
}

// Words are replaced by where they stand and not only by spelling, since the same word may be a
// column, a parameter or part of a longer name.
TEST(TranslateForSqlite, RewritesBooleansAndConvertTypesOnly)
{
    struct Case {
        const char* sql;
        const char* expected;
    };
    // t.True is a column because of the dot, and :false is a parameter. A type name is quoted only
    // as the second argument of CONVERT itself: in convert( f(a, b) , sql_integer ) the comma
    // inside f doesn't count, while f(a, SQL_CHAR) stays as it is. The quoted name is written in
    // capitals, and the state ends with the closing bracket, so a later SQL_DATE is left alone.
    const Case cases[] = {
        {"WHERE a = TRUE AND b = false OR c = True", "WHERE a = 1 AND b = 0 OR c = 1"},
        {"SELECT 'TRUE', \"false\", [True] -- TRUE\n/* FALSE */", "SELECT 'TRUE', \"false\", [True] -- TRUE\n/* FALSE */"},
        {"SELECT TrueValue, IsFalse, t.True, :false", "SELECT TrueValue, IsFalse, t.True, :false"},
        {"CONVERT(x, SQL_CHAR)", "CONVERT(x, 'SQL_CHAR')"},
        {"convert( f(a, b) , sql_integer )", "convert( f(a, b) , 'SQL_INTEGER' )"},
        {"CONVERT(CONVERT(x, SQL_DOUBLE), SQL_VARCHAR)", "CONVERT(CONVERT(x, 'SQL_DOUBLE'), 'SQL_VARCHAR')"},
        {"LTRIM(RTRIM(CONVERT(fYear, SQL_CHAR)))+'.'", "LTRIM(RTRIM(CONVERT(fYear, 'SQL_CHAR')))+'.'"},
        {"CONVERT (d, SQL_DATE), CONVERT(t,SQL_TIMESTAMP), CONVERT(n, SQL_NUMERIC)",
         "CONVERT (d, 'SQL_DATE'), CONVERT(t,'SQL_TIMESTAMP'), CONVERT(n, 'SQL_NUMERIC')"},
        {"CONVERT('SQL_CHAR' /* SQL_CHAR */, SQL_CHAR)", "CONVERT('SQL_CHAR' /* SQL_CHAR */, 'SQL_CHAR')"},
        {"SELECT SQL_CHAR, f(a, SQL_CHAR), CONVERT(x, y), SQL_DATE", "SELECT SQL_CHAR, f(a, SQL_CHAR), CONVERT(x, y), SQL_DATE"},
        {"CONVERT(a, SQL_DATE), SQL_DATE", "CONVERT(a, 'SQL_DATE'), SQL_DATE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(translateForSqlite(QString::fromUtf8(c.sql)).toStdString(), c.expected);
    }
}

TEST(QuoteSqlString, DoublesQuotes)
{
    EXPECT_EQ(quoteSqlString(QStringLiteral("O'Brien's")).toStdString(), "'O''Brien''s'");
    // A null string gives an empty SQL string, not the word NULL.
    EXPECT_EQ(quoteSqlString(QString()).toStdString(), "''");
}

} // namespace
