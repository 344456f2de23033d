/*
 * Runs the shared case tables on a fresh in-memory SQLite database that has the layer's functions
 * registered. An expression passes through scalar(), which makes it a SELECT, and rows(), which
 * prepares, binds, steps and turns each first column into tagged text to compare with the table.
 * SQL errors come back as such text too, so an expected error is an ordinary case. Dialect text
 * and filters are translated first and then run, which tests the translation by its effect and not
 * by its wording.
 */
#include "db/dberror.h"
#include "db/filter.h"
#include "db/sqlitefunctions.h"
#include "db/sqltext.h"

#include "sqlfunctioncases.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>

#include <string>
#include <vector>

using namespace platform::db;
using namespace dbtest;
using namespace Qt::StringLiterals;

namespace {

// An in-memory database with the layer's functions, and a few helpers to run SQL on it.
class SqliteFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed open ends SetUp here, before functions are registered on an unusable
        // connection.
        ASSERT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        registerSqliteFunctions(m_db);
    }
    // sqlite3_close refuses while statements are still open, so rows() has to finalize what it
    // prepares.
    void TearDown() override { sqlite3_close(m_db); }

    void exec(const char* sql)
    {
        char* error = nullptr;
        // The assertion leaves only this helper; the calling test goes on after a failure.
        ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    }

    // The rows of `sql` (first column only), each as "type:value"; an error as "error:message".
    std::vector<std::string> rows(const QString& sql, const QVariantList& params = {})
    {
        sqlite3_stmt* stmt = nullptr;
        // Syntax errors and unknown names end here. SQLite sets the statement to null in that
        // case, so there is nothing to finalize.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return {"error:" + std::string(sqlite3_errmsg(m_db))};
        // SQLite counts parameters from 1, the list from 0.
        for (int i = 0; i < params.size(); ++i)
            bind(stmt, i + 1, params[i]);
        std::vector<std::string> result;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            result.push_back(columnText(stmt));
        // An error while stepping becomes the last entry, after the rows already read. For a
        // single expression that fails it is the only entry, which scalar() passes on unchanged.
        if (rc != SQLITE_DONE)
            result.push_back("error:" + std::string(sqlite3_errmsg(m_db)));
        sqlite3_finalize(stmt);
        return result;
    }

    std::string scalar(const QString& expression)
    {
        const std::vector<std::string> result = rows(u"SELECT "_s + expression);
        // Any other number of rows gives a text such as "rows:0", which matches no expected value
        // and shows the count in the failure.
        return result.size() == 1 ? result.front() : "rows:" + std::to_string(result.size());
    }

    // Taking the array by reference keeps its length, so callers pass a table without a count.
    template <std::size_t N>
    void expectScalars(const FunctionCase (&cases)[N])
    {
        for (const FunctionCase& c : cases) {
            SCOPED_TRACE(c.expression);
            EXPECT_EQ(scalar(QString::fromUtf8(c.expression)), c.expected);
        }
    }

    sqlite3* m_db = nullptr;

private:
    static void bind(sqlite3_stmt* stmt, int index, const QVariant& value)
    {
        // Whole numbers have to come as qlonglong to be bound as integers; a plain int falls to
        // the default and is bound as text.
        switch (value.typeId()) {
        case QMetaType::LongLong:
            sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        default:
            // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the temporary
            // UTF-8 bytes are gone after this statement.
            sqlite3_bind_text(stmt, index, value.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
    }

    static std::string columnText(sqlite3_stmt* stmt)
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_NULL:
            // The text pointer is null for a NULL value, so this case must not build a string from
            // it.
            return "null";
        case SQLITE_INTEGER:
            return "int:" + std::string(text);
        case SQLITE_FLOAT:
            // QString::number writes up to six significant digits and no trailing zeros, hence
            // "real:3" for 3.0. Cases with more digits can't be told apart here.
            return "real:" + QString::number(sqlite3_column_double(stmt, 0)).toStdString();
        default:
            return "text:" + std::string(text);
        }
    }
};


TEST_F(SqliteFunctions, DateParts) { expectScalars(kDatePartCases); }

TEST_F(SqliteFunctions, DatePartsAreNullForNullAndInvalidInput)
{
    for (const char* function : kDatePartFunctions) {
        for (const char* argument : kInvalidDateArguments) {
            const std::string expression = std::string(function) + "(" + argument + ")";
            SCOPED_TRACE(expression);
            // Invalid input must give NULL and not an error, which would arrive as "error:...".
            EXPECT_EQ(scalar(QString::fromStdString(expression)), "null");
        }
    }
}

TEST_F(SqliteFunctions, WeekStartsOnSundayWithWeekOneHoldingFirstJanuary) { expectScalars(kWeekCases); }

TEST_F(SqliteFunctions, Convert) { expectScalars(kConvertCases); }

TEST_F(SqliteFunctions, UpperAndLowerMapAllOfUnicode) { expectScalars(kCaseMappingCases); }

TEST_F(SqliteFunctions, TranslatedDialectRuns)
{
    // Translation turns TRUE and false into 1 and 0 and quotes the type names. The parts are then
    // "2024", ".", "1" and "0", joined to 2024.10. An unquoted SQL_CHAR would be taken for a
    // column name.
    EXPECT_EQ(scalar(translateForSqlite(QString::fromUtf8(kDialectCase.expression))), kDialectCase.expected);
}

// Filters translated and run on a table prove that the generated SQL and its
// parameters do what the filter says, also when ANDed with another condition.
TEST_F(SqliteFunctions, TranslatedFilterSelectsTheRightRows)
{
    // The column order has to match the INSERT statements, which give values without column names.
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, ZProtocol INTEGER, Name TEXT, Available INTEGER, Value REAL)");
    for (const char* row : kFilterTableRows)
        exec(row);
    const FilterColumnResolver resolve = resolveFilterColumn;
    for (const FilterCase& c : kFilterCases) {
        SCOPED_TRACE(c.filter);
        // The condition and its parameters belong together: the values are bound in list order to
        // the placeholders in `where`. The prefix has none, so it doesn't shift them.
        const FilterSql filter = translateFilter(QString::fromUtf8(c.filter), resolve);
        QStringList ids;
        for (const std::string& row :
             rows(u"SELECT id FROM t WHERE "_s + QString::fromUtf8(c.prefix) + filter.where + u" ORDER BY id"_s,
                  filter.params))
            ids << QString::fromStdString(row).remove(u"int:"_s);
        EXPECT_EQ(ids.join(u',').toStdString(), c.ids);
    }
}

TEST(RegisterSqliteFunctions, RefusesAMissingConnection)
{
    // A null connection has to be reported as the layer's own exception, before SQLite is called
    // with it.
    EXPECT_THROW(registerSqliteFunctions(nullptr), DbError);
}

} // namespace
