/*
 * Checks how translateFilter turns a filter text into an SQL condition with separate parameters.
 * The valid cases go through expectTranslations, which gives the translator resolve as its field
 * lookup and compares both the condition text and the parameters as describe prints them. Invalid
 * filters must throw a DbError, and those tests catch it themselves to look at its code and
 * message. No database is opened, since the field names come from a fixed map.
 */
#include "db/dberror.h"
#include "db/filter.h"

#include <gtest/gtest.h>

#include <QMap>

#include <string>

using namespace platform::db;
using namespace Qt::StringLiterals;

namespace {

// Fields a, b, c, Name, ZProtocol and "Field Name"; columns are the quoted names.
std::optional<QString> resolve(const QString& field)
{
    // Keys must be lower case, because the lookup folds the requested name first: NAME becomes
    // name and finds "Name" in its quoted spelling.
    static const QMap<QString, QString> columns = {
        {u"a"_s, u"\"a\""_s},
        {u"b"_s, u"\"b\""_s},
        {u"c"_s, u"\"c\""_s},
        {u"name"_s, u"\"Name\""_s},
        {u"zprotocol"_s, u"\"ZProtocol\""_s},
        {u"field name"_s, u"\"Field Name\""_s},
    };
    const auto it = columns.find(field.toLower());
    // An empty result marks the field as unknown, which UnknownFieldIsNamed expects to surface as
    // ErrFieldNotFound.
    if (it == columns.end())
        return std::nullopt;
    return *it;
}

// The parameters as "type:value" items, so that the test also checks their types.
std::string describe(const QVariantList& params)
{
    QStringList items;
    for (const QVariant& p : params) {
        // The stored type decides the prefix, as the text alone would not tell the number 1 from
        // the string '1'. No parameters give an empty string, while one empty text gives "text:".
        switch (p.typeId()) {
        case QMetaType::LongLong:
            items << u"int:"_s + p.toString();
            break;
        case QMetaType::Double:
            items << u"double:"_s + p.toString();
            break;
        case QMetaType::QString:
            items << u"text:"_s + p.toString();
            break;
        default:
            // A plain 32-bit int lands here as "other:int", so integer parameters pass only as
            // 64-bit values.
            items << u"other:"_s + QString::fromUtf8(p.typeName());
        }
    }
    return items.join(u',').toStdString();
}

struct Case {
    const char* filter;
    const char* where;
    const char* params;
};

void expectTranslations(const std::initializer_list<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        try {
            const FilterSql sql = translateFilter(QString::fromUtf8(c.filter), resolve);
            EXPECT_EQ(sql.where.toStdString(), c.where);
            EXPECT_EQ(describe(sql.params), c.params);
        } catch (const DbError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Values travel as parameters, while a field on either side becomes a column, so a = b has none.
// The twenty-digit number exceeds the 64-bit range and is expected as a double, 1e+20. TRUE and
// FALSE become the integers 1 and 0.
TEST(TranslateFilter, Comparisons)
{
    expectTranslations({
        {"a=1", "(\"a\" = ?)", "int:1"},
        {"a <> 2", "(\"a\" <> ?)", "int:2"},
        {"a!=2", "(\"a\" <> ?)", "int:2"},
        {"a>3", "(\"a\" > ?)", "int:3"},
        {"a<3", "(\"a\" < ?)", "int:3"},
        {"a>=3", "(\"a\" >= ?)", "int:3"},
        {"a<=3", "(\"a\" <= ?)", "int:3"},
        {"a<>-1", "(\"a\" <> ?)", "int:-1"},
        {"a > 2.5", "(\"a\" > ?)", "double:2.5"},
        {"a < -.5", "(\"a\" < ?)", "double:-0.5"},
        {"a = 99999999999999999999", "(\"a\" = ?)", "double:1e+20"},
        {"a = b", "(\"a\" = \"b\")", ""},
        {"5 < a", "(? < \"a\")", "int:5"},
        {"A=TRUE", "(\"a\" = ?)", "int:1"},
        {"a = false", "(\"a\" = ?)", "int:0"},
    });
}

// A doubled quote inside a string stands for one, and keywords within quotes stay text. Brackets
// allow a name with a space.
TEST(TranslateFilter, StringsAndFieldNames)
{
    expectTranslations({
        {"Name = 'O''Brien'", "(\"Name\" = ?)", "text:O'Brien"},
        {"Name = \"say \"\"hi\"\"\"", "(\"Name\" = ?)", "text:say \"hi\""},
        {"Name = 'a AND b = NULL'", "(\"Name\" = ?)", "text:a AND b = NULL"},
        {"Name = ''", "(\"Name\" = ?)", "text:"},
        {"NAME='x'", "(\"Name\" = ?)", "text:x"},
        {"[Field Name] = 'x'", "(\"Field Name\" = ?)", "text:x"},
        {"[Name]=1", "(\"Name\" = ?)", "int:1"},
    });
}

// In SQL a comparison with NULL using = or <> is never true, hence IS NULL and IS NOT NULL, with
// the column first even when NULL was written on the left. Other operators keep a literal NULL,
// and no parameter is added.
TEST(TranslateFilter, NullComparisons)
{
    expectTranslations({
        {"ZProtocol=NULL", "(\"ZProtocol\" IS NULL)", ""},
        {"ZProtocol = null", "(\"ZProtocol\" IS NULL)", ""},
        {"ZProtocol<>NULL", "(\"ZProtocol\" IS NOT NULL)", ""},
        {"ZProtocol != Null", "(\"ZProtocol\" IS NOT NULL)", ""},
        {"NULL = ZProtocol", "(\"ZProtocol\" IS NULL)", ""},
        {"ZProtocol > NULL", "(\"ZProtocol\" > NULL)", ""},
    });
}

// NOT binds tighter than AND, and AND tighter than OR. A chain of one operator shares a single
// pair of parentheses, and redundant ones in the filter disappear.
TEST(TranslateFilter, LogicPrecedenceAndParentheses)
{
    expectTranslations({
        {"ZProtocol=NULL OR ZProtocol=40101", "((\"ZProtocol\" IS NULL) OR (\"ZProtocol\" = ?))", "int:40101"},
        {"a=1 OR b=2 AND c=3", "((\"a\" = ?) OR ((\"b\" = ?) AND (\"c\" = ?)))", "int:1,int:2,int:3"},
        {"a=1 and b=2 Or c=3", "(((\"a\" = ?) AND (\"b\" = ?)) OR (\"c\" = ?))", "int:1,int:2,int:3"},
        {"(a=1 OR b=2) AND c=3", "(((\"a\" = ?) OR (\"b\" = ?)) AND (\"c\" = ?))", "int:1,int:2,int:3"},
        {"a=1 AND b=2 AND c=3", "((\"a\" = ?) AND (\"b\" = ?) AND (\"c\" = ?))", "int:1,int:2,int:3"},
        {"((a=1))", "(\"a\" = ?)", "int:1"},
        {"NOT a=1", "(NOT (\"a\" = ?))", "int:1"},
        {"not (a=1 or b=2) and c=3", "((NOT ((\"a\" = ?) OR (\"b\" = ?))) AND (\"c\" = ?))", "int:1,int:2,int:3"},
        {"NOT NOT a=NULL", "(NOT (NOT (\"a\" IS NULL)))", ""},
        {"(Name = 'x') AND (ZProtocol= NULL)", "((\"Name\" = ?) AND (\"ZProtocol\" IS NULL))", "text:x"},
    });
}

TEST(TranslateFilter, BlankFilterGivesNoCondition)
{
    for (const char* filter : {"", "   ", "\t\n"}) {
        const FilterSql sql = translateFilter(QString::fromUtf8(filter), resolve);
        EXPECT_TRUE(sql.where.isEmpty());
        EXPECT_TRUE(sql.params.isEmpty());
    }
}

TEST(TranslateFilter, SyntaxErrorsNamePositionAndFilter)
{
    struct ErrorCase {
        const char* filter;
        // Where the offending token starts, or one past the end when something is missing:
        // "ZProtocol=" has 10 characters, so 11. An unclosed string or bracket is reported at its
        // opening character.
        int position; // 1-based
    };
    const ErrorCase cases[] = {
        {"ZProtocol=", 11},
        {"a 1", 3},
        {"a", 2},
        {"(a=1", 5},
        {"a=1)", 4},
        {"a=1 b=2", 5},
        {"a=1 AND", 8},
        {"a=1 OR OR b=2", 8},
        {"a == 1", 4},
        {"a = 'open", 5},
        {"a # 1", 3},
        {"[Field Name = 1", 1},
        {"[] = 1", 1},
        {"a = 12abc", 5},
        {"a = 1.2.3", 5},
        {"AND = 1", 1},
        {"a = - 1", 5},
        {"NOT", 4},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.filter);
        try {
            translateFilter(QString::fromUtf8(c.filter), resolve);
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.operation().toStdString(), "filter");
            EXPECT_EQ(e.code(), ErrFilterSyntax);
            // The space after the number matters: without it, an expected position 1 would also
            // match 11.
            EXPECT_TRUE(e.message().contains(QStringLiteral("position %1 ").arg(c.position))) << e.what();
            EXPECT_TRUE(e.message().contains(u'"' + QString::fromUtf8(c.filter) + u'"')) << e.what();
        }
    }
}

TEST(TranslateFilter, UnknownFieldIsNamed)
{
    // The second filter starts with a valid comparison, so the unknown name must be caught later
    // in the text, even when compared with NULL.
    for (const char* filter : {"Missing = 1", "a=1 OR [No Such]=NULL"}) {
        SCOPED_TRACE(filter);
        try {
            translateFilter(QString::fromUtf8(filter), resolve);
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrFieldNotFound);
            EXPECT_TRUE(e.message().contains(u"Missing"_s) || e.message().contains(u"No Such"_s)) << e.what();
        }
    }
}

} // namespace
