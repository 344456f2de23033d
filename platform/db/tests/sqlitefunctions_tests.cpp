#include "db/dberror.h"
#include "db/filter.h"
#include "db/sqlitefunctions.h"
#include "db/sqltext.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>

#include <string>
#include <vector>

using namespace platform::db;
using namespace Qt::StringLiterals;

namespace {

struct Case {
    const char* expression;
    const char* expected; // "type:value", "null" or "error:message"
};

// An in-memory database with the layer's functions, and a few helpers to run SQL on it.
class SqliteFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        registerSqliteFunctions(m_db);
    }
    void TearDown() override { sqlite3_close(m_db); }

    void exec(const char* sql)
    {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    }

    // The rows of `sql` (first column only), each as "type:value"; an error as "error:message".
    std::vector<std::string> rows(const QString& sql, const QVariantList& params = {})
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return {"error:" + std::string(sqlite3_errmsg(m_db))};
        for (int i = 0; i < params.size(); ++i)
            bind(stmt, i + 1, params[i]);
        std::vector<std::string> result;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            result.push_back(columnText(stmt));
        if (rc != SQLITE_DONE)
            result.push_back("error:" + std::string(sqlite3_errmsg(m_db)));
        sqlite3_finalize(stmt);
        return result;
    }

    std::string scalar(const QString& expression)
    {
        const std::vector<std::string> result = rows(u"SELECT "_s + expression);
        return result.size() == 1 ? result.front() : "rows:" + std::to_string(result.size());
    }

    void expectScalars(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expression);
            EXPECT_EQ(scalar(QString::fromUtf8(c.expression)), c.expected);
        }
    }

    sqlite3* m_db = nullptr;

private:
    static void bind(sqlite3_stmt* stmt, int index, const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::LongLong:
            sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        default:
            sqlite3_bind_text(stmt, index, value.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
    }

    static std::string columnText(sqlite3_stmt* stmt)
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_NULL:
            return "null";
        case SQLITE_INTEGER:
            return "int:" + std::string(text);
        case SQLITE_FLOAT:
            return "real:" + QString::number(sqlite3_column_double(stmt, 0)).toStdString();
        default:
            return "text:" + std::string(text);
        }
    }
};


TEST_F(SqliteFunctions, DateParts)
{
    expectScalars({
        {"YEAR('2024-02-29')", "int:2024"},
        {"MONTH('2024-02-29')", "int:2"},
        {"DAYOFMONTH('2024-02-29')", "int:29"},
        {"MONTH('2024-02-29 13:45:10.123')", "int:2"},
        {"DAYOFMONTH('2024-02-29T23:59:59.999')", "int:29"},
        {"YEAR('2024-02-29 13:45')", "int:2024"},
        {"YEAR('2024-02-29 13:45:10')", "int:2024"},
        {"QUARTER('2024-01-01')", "int:1"},
        {"QUARTER('2024-03-31')", "int:1"},
        {"QUARTER('2024-04-01')", "int:2"},
        {"QUARTER('2024-09-30')", "int:3"},
        {"QUARTER('2024-10-01 00:00:00.000')", "int:4"},
        {"QUARTER('2024-12-31')", "int:4"},
    });
}

TEST_F(SqliteFunctions, DatePartsAreNullForNullAndInvalidInput)
{
    for (const char* function : {"YEAR", "MONTH", "DAYOFMONTH", "QUARTER", "WEEK"}) {
        for (const char* argument : {"NULL", "'2023-02-29'", "'2024-13-01'", "'2024-04-31'", "''", "'garbage'",
                                     "'2024-2-9'", "20240229", "'2024-02-29 25:00:00.000'", "'2024-02-29X10:00'",
                                     "'2024-02-29 10:00:00.1234'", "'2024-02-29 '"}) {
            const std::string expression = std::string(function) + "(" + argument + ")";
            SCOPED_TRACE(expression);
            EXPECT_EQ(scalar(QString::fromStdString(expression)), "null");
        }
    }
}

TEST_F(SqliteFunctions, WeekStartsOnSundayWithWeekOneHoldingFirstJanuary)
{
    expectScalars({
        {"WEEK('2023-01-01')", "int:1"},  // a Sunday
        {"WEEK('2023-01-07')", "int:1"},  // Saturday
        {"WEEK('2023-01-08')", "int:2"},  // Sunday
        {"WEEK('2022-01-01')", "int:1"},  // a Saturday: week 1 is one day long
        {"WEEK('2022-01-02')", "int:2"},
        {"WEEK('2022-12-31')", "int:53"},
        {"WEEK('2024-02-29 08:00:00.000')", "int:9"},
        {"WEEK('2024-12-31')", "int:53"},
        {"WEEK('2000-12-31')", "int:54"}, // leap year beginning on a Saturday
    });
}

TEST_F(SqliteFunctions, Convert)
{
    expectScalars({
        {"CONVERT(42, 'SQL_CHAR')", "text:42"},
        {"CONVERT(-7, 'SQL_VARCHAR')", "text:-7"},
        {"CONVERT(2.5, 'SQL_CHAR')", "text:2.5"},
        {"CONVERT(0.1 + 0.2, 'SQL_CHAR')", "text:0.30000000000000004"},
        {"CONVERT(1000000.0, 'SQL_CHAR')", "text:1000000"},
        {"CONVERT(0.0001, 'SQL_CHAR')", "text:0.0001"},
        {"CONVERT(1e-8, 'SQL_CHAR')", "text:1e-08"},
        {"CONVERT('abc', 'SQL_CHAR')", "text:abc"},
        {"CONVERT(NULL, 'SQL_CHAR')", "null"},
        {"CONVERT(42, 'sql_char')", "text:42"},
        {"CONVERT('12', 'SQL_INTEGER')", "int:12"},
        {"CONVERT(' 7 ', 'SQL_INTEGER')", "int:7"},
        {"CONVERT(2.9, 'SQL_INTEGER')", "int:2"},
        {"CONVERT(-2.9, 'SQL_INTEGER')", "int:-2"},
        {"CONVERT('3.7', 'SQL_INTEGER')", "int:3"},
        {"CONVERT('abc', 'SQL_INTEGER')", "null"},
        {"CONVERT(1e30, 'SQL_INTEGER')", "null"},
        {"CONVERT(NULL, 'SQL_INTEGER')", "null"},
        {"CONVERT(3, 'SQL_DOUBLE')", "real:3"},
        {"CONVERT('2.5', 'SQL_DOUBLE')", "real:2.5"},
        {"CONVERT('1.25', 'SQL_NUMERIC')", "real:1.25"},
        {"CONVERT('x', 'SQL_DOUBLE')", "null"},
        {"CONVERT('2024-02-29 10:11:12.000', 'SQL_DATE')", "text:2024-02-29"},
        {"CONVERT('2024-02-29', 'SQL_DATE')", "text:2024-02-29"},
        {"CONVERT('2023-02-29', 'SQL_DATE')", "null"},
        {"CONVERT('2024-02-29', 'SQL_TIMESTAMP')", "text:2024-02-29 00:00:00.000"},
        {"CONVERT('2024-02-29T10:11', 'SQL_TIMESTAMP')", "text:2024-02-29 10:11:00.000"},
        {"CONVERT('2024-02-29 10:11:12.5', 'SQL_TIMESTAMP')", "text:2024-02-29 10:11:12.500"},
        {"CONVERT(1, 'SQL_BLOB')", "error:CONVERT: unknown type 'SQL_BLOB'"},
        {"CONVERT(NULL, 'CHAR')", "error:CONVERT: unknown type 'CHAR'"},
    });
}

TEST_F(SqliteFunctions, UpperAndLowerMapAllOfUnicode)
{
    expectScalars({
        {"UPPER('straße äöü é')", "text:STRASSE ÄÖÜ É"},
        {"LOWER('ÄÖÜ ÉÈ Abc')", "text:äöü éè abc"},
        {"UPPER(NULL)", "null"},
        {"LOWER(NULL)", "null"},
        {"UPPER(12)", "text:12"},
    });
}

TEST_F(SqliteFunctions, TranslatedDialectRuns)
{
    const QString sql = translateForSqlite(
        u"LTRIM(RTRIM(CONVERT(YEAR('2024-02-29'), SQL_CHAR))) || '.' || CONVERT(TRUE, SQL_CHAR) || CONVERT(false, sql_char)"_s);
    EXPECT_EQ(scalar(sql), "text:2024.10");
}

// Filters translated and run on a table prove that the generated SQL and its
// parameters do what the filter says, also when ANDed with another condition.
TEST_F(SqliteFunctions, TranslatedFilterSelectsTheRightRows)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, ZProtocol INTEGER, Name TEXT, Available INTEGER, Value REAL);"
         "INSERT INTO t VALUES(1, NULL, 'Anna', 1, 1.5);"
         "INSERT INTO t VALUES(2, 40101, 'O''Brien', 0, 2.5);"
         "INSERT INTO t VALUES(3, 40102, NULL, 1, NULL);"
         "INSERT INTO t VALUES(4, 40101, 'anna', NULL, -1);");
    const FilterColumnResolver resolve = [](const QString& field) -> std::optional<QString> {
        for (const char* column : {"ZProtocol", "Name", "Available", "Value"}) {
            if (field.compare(QLatin1StringView(column), Qt::CaseInsensitive) == 0)
                return QLatin1StringView(column).toString();
        }
        return std::nullopt;
    };
    struct FilterCase {
        const char* filter;
        const char* ids; // comma-separated
        const char* prefix = "";
    };
    const FilterCase cases[] = {
        {"ZProtocol=NULL", "1"},
        {"ZProtocol<>NULL", "2,3,4"},
        {"ZProtocol=NULL OR ZProtocol=40101", "1,2,4"},
        {"ZProtocol=NULL OR ZProtocol=40101", "1,4", "id <> 2 AND "},
        {"ZProtocol<>40101", "3"},
        {"Available=true", "1,3"},
        {"Available=FALSE", "2"},
        {"Name='O''Brien'", "2"},
        {"Name<>'Anna'", "2,4"},
        {"Value>=1.5 AND NOT Name=NULL", "1,2"},
        {"Value<0", "4"},
        {"Value=-1", "4"},
        {"(ZProtocol=40101 OR ZProtocol=NULL) AND Available<>NULL", "1,2"},
        {"NOT (ZProtocol=40101 OR ZProtocol=NULL)", "3"},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.filter);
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
    EXPECT_THROW(registerSqliteFunctions(nullptr), DbError);
}

} // namespace
