/*
 * Checks, by exact comparison of text, how SQL written for the program is turned into SQL for
 * PostgreSQL, and what is learned about a statement on the way. Most tests pass tables of input
 * and expected output through one helper, so spaces, comments and letter case outside the
 * rewritten parts must come through unchanged. The others look at the facts returned beside the
 * text, at which updates can be joined, and at how names are folded. No database is opened: every
 * call works on strings alone.
 */
#include "db/pgsqltext.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform::db;

namespace {

struct Case {
    const char* sql;
    const char* expected;
};

// Runs each pair with the default arguments, so placeholders are numbered here. The check does not
// stop at a failure, and the later pairs still run.
void expectTranslations(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        // A failure is reported at the shared check below, so the trace is what tells which
        // statement it was.
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(translateForPostgres(QString::fromUtf8(c.sql)).sql.toStdString(), c.expected);
    }
}

// Numbers run from 1, left to right, and a question mark inside a string, a dollar-quoted text or
// a comment uses none up. In the third case the backslash in the E string escapes the quote after
// it, so the string runs on past its question mark and only the last one becomes $1. Block
// comments nest, so the first closing mark does not end the outer one.
TEST(TranslateForPostgres, NumbersPlaceholdersOutsideQuotesAndComments)
{
    expectTranslations({
        {"WHERE a = ? AND b IN (?, ?)", "WHERE a = $1 AND b IN ($2, $3)"},
        {"WHERE s = '?' AND t = ? -- ?\n/* ? */", "WHERE s = '?' AND t = $1 -- ?\n/* ? */"},
        {"SELECT $$ ? $$, $q$ it's ? $q$, E'\\' ?', ?", "SELECT $$ ? $$, $q$ it's ? $q$, E'\\' ?', $1"},
        {"SELECT /* outer /* inner ? */ still ? */ ?", "SELECT /* outer /* inner ? */ still ? */ $1"},
    });
    EXPECT_EQ(translateForPostgres("SELECT ?, ?").parameterCount, 2);
    EXPECT_EQ(translateForPostgres("SELECT ?", false).sql.toStdString(), "SELECT ?"); // a script has no parameters
}

// A word is rewritten only where it stands as a keyword or a name of its own: True after a dot,
// :false and 'TRUE' stay. CONVERT changes only when its second argument is nothing but a known
// type, quoted or not, so SQL_CHAR || 'a' leaves the call as it was. Several types share a
// function: SQL_NUMERIC and SQL_DOUBLE both give convert_sql_double.
TEST(TranslateForPostgres, RewritesBooleansConvertLikeAndQuotedNames)
{
    expectTranslations({
        {"WHERE a = TRUE AND b = false", "WHERE a = 1 AND b = 0"},
        {"SELECT 'TRUE', t.True, :false, x::boolean", "SELECT 'TRUE', t.True, :false, x::boolean"},
        {"CONVERT(x, SQL_CHAR)", "convert_sql_char(x)"},
        {"convert( f(a, b) , sql_integer )", "convert_sql_integer( f(a, b) )"},
        {"CONVERT(CONVERT(x, SQL_DOUBLE), SQL_VARCHAR)", "convert_sql_char(convert_sql_double(x))"},
        {"CONVERT (d, 'SQL_DATE') || CONVERT(t,SQL_TIMESTAMP) || CONVERT(n, SQL_NUMERIC)",
         "convert_sql_date (d) || convert_sql_timestamp(t) || convert_sql_double(n)"},
        {"CONVERT(x, 'SQL_BLOB'), CONVERT(x, y), f(a, SQL_CHAR)", "CONVERT(x, 'SQL_BLOB'), CONVERT(x, y), f(a, SQL_CHAR)"},
        {"CONVERT(x, SQL_CHAR || 'a')", "CONVERT(x, SQL_CHAR || 'a')"},
        {"INSERT INTO t (\"Entry\", [Last Name], \"a\"\"B\") VALUES (1, 2, 3)",
         "INSERT INTO t (\"entry\", \"last name\", \"a\"\"b\") VALUES (1, 2, 3)"},
        {"WHERE Name LIKE 'a%' AND Name NOT LIKE ?", "WHERE Name ILIKE 'a%' AND Name NOT ILIKE $1"},
        {"SELECT 'LIKE', \"like\"", "SELECT 'LIKE', \"like\""},
        {"SELECT XMin, t.ctid, \"TableOid\", xmins, :xmax FROM t", "SELECT \"xmin$\", t.\"ctid$\", \"tableoid$\", xmins, :xmax FROM t"},
    });
}

// PostgreSQL sorts nulls as the largest values and SQLite as the smallest, so an ascending key
// gets NULLS FIRST and a descending one NULLS LAST. The words go at the end of each key, before a
// comma, LIMIT, closing bracket, semicolon or comment. A key that states its own null order keeps
// it.
TEST(TranslateForPostgres, NullsSortFirstAsInSqlite)
{
    expectTranslations({
        {"SELECT a FROM t ORDER BY a", "SELECT a FROM t ORDER BY a NULLS FIRST"},
        {"SELECT a FROM t ORDER BY a DESC, b ASC, _rowkey LIMIT 5",
         "SELECT a FROM t ORDER BY a DESC NULLS LAST, b ASC NULLS FIRST, _rowkey LIMIT 5"},
        {"ORDER BY \"lastname\" COLLATE nocase DESC, _rowkey DESC", "ORDER BY \"lastname\" COLLATE nocase DESC NULLS LAST, _rowkey DESC"},
        {"ORDER BY a NULLS LAST, f(b, c) ;", "ORDER BY a NULLS LAST, f(b, c) NULLS FIRST ;"},
        {"SELECT * FROM (SELECT a FROM t ORDER BY a) s ORDER BY 1 DESC",
         "SELECT * FROM (SELECT a FROM t ORDER BY a NULLS FIRST) s ORDER BY 1 DESC NULLS LAST"},
        {"ORDER BY a -- last\n", "ORDER BY a NULLS FIRST -- last\n"},
        {"SELECT string_agg(a, ',' ORDER BY a) FROM t GROUP BY b", "SELECT string_agg(a, ',' ORDER BY a NULLS FIRST) FROM t GROUP BY b"},
        // The row key named with its table is the row key too: its index serves the order.
        {"ORDER BY t.a DESC, t._rowkey DESC", "ORDER BY t.a DESC NULLS LAST, t._rowkey DESC"},
        {"ORDER BY \"T\".\"_RowKey\", s.b", "ORDER BY \"t\".\"_rowkey\", s.b NULLS FIRST"},
        {"ORDER BY t._rowkey + 1, t._rowkeys, _rowkey.a", "ORDER BY t._rowkey + 1 NULLS FIRST, t._rowkeys NULLS FIRST, _rowkey.a NULLS FIRST"},
    });
}

// The insert target comes back folded, without quotes or schema. Spellings are looked up by the
// folded name and give the name as written, for aliases too: "n" gives "N".
TEST(TranslateForPostgres, TellsTheInsertTargetAndTheSpellingOfNames)
{
    const PgSql insert = translateForPostgres("INSERT INTO \"OsPatient\" (LastName) VALUES (?)");
    EXPECT_EQ(insert.insertTable.toStdString(), "ospatient");
    EXPECT_FALSE(insert.hasReturning);
    EXPECT_EQ(translateForPostgres("insert into public.OsPatient DEFAULT VALUES").insertTable.toStdString(), "ospatient");
    EXPECT_TRUE(translateForPostgres("INSERT INTO t (a) VALUES (1) RETURNING a").hasReturning);
    EXPECT_TRUE(translateForPostgres("SELECT 1 FROM t WHERE a IN (SELECT a FROM u)").insertTable.isEmpty());

    const PgSql select = translateForPostgres("SELECT LastName, COUNT(*) AS N, \"Sum Of\" FROM OsPatient");
    EXPECT_EQ(select.spellings.value("lastname").toStdString(), "LastName");
    EXPECT_EQ(select.spellings.value("n").toStdString(), "N");
    EXPECT_EQ(select.spellings.value("sum of").toStdString(), "Sum Of");
    EXPECT_FALSE(select.mentionsRowKey);
    EXPECT_TRUE(translateForPostgres("SELECT _rowkey FROM t").mentionsRowKey);
}

// Only an update of one row by its key whose every column takes a parameter
// of its own, in order, goes with others as one statement of several rows.
TEST(TranslateForPostgres, TellsTheUpdatesOfOneRowThatGoTogether)
{
    const struct {
        const char* sql;
        int parameters;
        // The names keep their quotes, and the key column is not among them: three parameters give
        // two columns.
        const char* columns; // joined by "|"; empty: not joined
    } cases[] = {
        {R"(UPDATE "ospatmark" SET "afp" = $1, "hcg" = $2 WHERE _rowkey = $3)", 3, R"("afp"|"hcg")"},
        {R"(UPDATE "ospatmark" SET "afp" = $1 WHERE _rowkey = $2)", 2, R"("afp")"},
        {R"(UPDATE "ospatmark" SET "afp" = "afp" + $1 WHERE _rowkey = $2)", 2, ""},
        {R"(UPDATE "ospatmark" SET "afp" = $2, "hcg" = $1 WHERE _rowkey = $3)", 3, ""},
        {R"(UPDATE "ospatmark" SET "afp" = 1, "hcg" = $1 WHERE _rowkey = $2)", 2, ""},
        {R"(UPDATE "ospatmark" SET "afp" = $1 WHERE "patpreg_id" = $2)", 2, ""},
        {R"(UPDATE "ospatmark" SET "afp" = $1 WHERE _rowkey = $2 AND "hcg" IS NULL)", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Joining an empty list gives an empty string, which is how a refused update matches its
        // case.
        EXPECT_EQ(byKeyUpdateColumns(QString::fromUtf8(c.sql), c.parameters).join(u'|').toStdString(), c.columns);
    }
}

// Both functions fold A to Z, and serverIdentifier also adds a dollar sign when the whole name is
// that of a system column, so XMinimum is only folded.
TEST(FoldIdentifier, FoldsAsciiLettersOnly)
{
    EXPECT_EQ(serverIdentifier(QStringLiteral("XMin")).toStdString(), "xmin$"); // a system column's name
    EXPECT_EQ(serverIdentifier(QStringLiteral("XMinimum")).toStdString(), "xminimum");
    EXPECT_EQ(foldIdentifier(QStringLiteral("OsPatient")).toStdString(), "ospatient");
    EXPECT_EQ(foldIdentifier(QStringLiteral("ÄRZTE_1")), QStringLiteral("Ärzte_1")); // as the server folds
}

} // namespace
