// Doubles through the data layer on both engines: every finite value stored
// and read back bit for bit by a table and a query, values that are not finite
// refused where they are set, and the ones already stored (written by another
// program or by hand) read as what they are.
#include "dbfixture.h"

#include "db/dberror.h"
#include "db/query.h"
#include "db/values.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace dbtest;

namespace {

// Each test starts from an empty table Numbers with an auto-increment key and one double column,
// made by SetUp on the engine under test. Values go in through a table dataset, a query parameter
// or SQL handed to the engine, and readBoth fetches the single stored row back by two separate
// paths, so a fault in one path cannot hide behind the other. The loops therefore clear the table
// before each new value. The last test needs no database: it checks the text conversion alone.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN never equals itself and may come back with another bit pattern, so two NaNs count as the
// same here. Other values are compared by their bytes, which also tells -0.0 from 0.0, where ==
// would not.
bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class DoublesTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        // A skip or fatal failure inside DbFixture::SetUp() only ends that call, so without this
        // test the code below would go on to use a connection that may not exist.
        if (setUpStopped())
            return;
        TableDef d;
        d.name = "Numbers";
        d.columns = {{"Id", FieldType::AutoInc, 0}, {"Dbl", FieldType::Double, 0}};
        conn->createTable(d);
    }
    QString table() { return conn->engine().qualifiedTable("Numbers"); }
    // The value of the one row as a table and as a query read it.
    std::pair<QVariant, QVariant> readBoth() {
        // A table opened only now has to fetch the row, so the value cannot come from the edit
        // buffer of the dataset that posted it.
        Table t(conn.get(), "t", "Numbers");
        t.open();
        const QVariant byTable = t["Dbl"].value();
        Query q(conn.get(), "q");
        q.setSql("SELECT Dbl FROM Numbers");
        q.open();
        return {byTable, q.field("Dbl").value()};
    }
};

TEST_P(DoublesTest, FiniteValuesComeBackBitForBitThroughATableAndAQuery) {
    // The extremes cover the largest magnitudes, the smallest normal and the smallest subnormal
    // number. 1.0 / 3.0 shows lost digits: written with 15 digits as 0.333333333333333 it would
    // read back as a different double.
    const double cases[] = {0.1,
                            1.0 / 3.0,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::lowest(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            123456789.123456789,
                            -2.5e-300};
    for (const double v : cases) {
        // readBoth looks at the first row only, so the row of the previous case has to go first.
        conn->engine().execute("DELETE FROM " + table(), {});
        Table t(conn.get(), "t", "Numbers");
        t.open();
        t.append();
        t["Dbl"].setValue(v);
        t.post();
        const auto [byTable, byQuery] = readBoth();
        EXPECT_TRUE(sameDouble(byTable.toDouble(), v)) << v << " table " << byTable.toDouble();
        EXPECT_TRUE(sameDouble(byQuery.toDouble(), v)) << v << " query " << byQuery.toDouble();
    }
}

TEST_P(DoublesTest, ValuesThatAreNotFiniteAreRefusedWhereTheyAreSet) {
    const struct {
        const char* what;
        QVariant value;
    } cases[] = {{"+inf", kInf}, {"-inf", -kInf}, {"NaN", kNaN}, {"text inf", QString("inf")},
                 {"text Infinity", QString("-Infinity")}, {"text NaN", QString("NaN")}};
    for (const auto& c : cases) {
        Table t(conn.get(), "t", "Numbers");
        t.open();
        t.append();
        try {
            // The refusal must come from setValue itself, before any post. The line after it runs
            // only when nothing was thrown.
            t["Dbl"].setValue(c.value);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrConversion) << c.what;
            EXPECT_TRUE(QString::fromStdString(e.what()).contains("t.Dbl")) << c.what << ": " << e.what();
            EXPECT_TRUE(QString::fromStdString(e.what()).contains("not a finite number")) << c.what << ": " << e.what();
        }
        // The appended row is still being edited after the refusal; cancelling drops it, which the
        // row count at the end relies on.
        t.cancel();

        // The text cases are turned into the double they stand for, so that the parameter and the
        // statement below are tested with a number: "-Infinity" becomes -kInf.
        const double asDouble = c.value.metaType().id() == QMetaType::QString
                                    ? doubleFromText(c.value.toString()).value()
                                    : c.value.toDouble();
        Query q(conn.get(), "q");
        q.setSql("INSERT INTO Numbers (Dbl) VALUES (:v)");
        try {
            q.setParam("v", asDouble);
            ADD_FAILURE() << c.what << ": parameter accepted";
        } catch (const DbError& e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).contains("parameter v of q")) << c.what << ": " << e.what();
        }
        // Nor does a statement run with one.
        EXPECT_THROW(conn->engine().execute("INSERT INTO " + table() + " (Dbl) VALUES (?)", {asDouble}),
                     DbError)
            << c.what;
    }
    // None of the three ways tried for each value, field, parameter or direct statement, may have
    // left a row behind.
    EXPECT_EQ(countRows("Numbers"), 0);
}

TEST_P(DoublesTest, StoredValuesThatAreNotFiniteReadAsWhatTheyAre) {
    // What another writer may have left: the server's words, or the local
    // engine's overflowing literal (it cannot hold NaN at all).
    const struct {
        const char* serverLiteral;
        const char* localLiteral; // nullptr: the local engine cannot store it
        double expected;
    } cases[] = {{"'Infinity'::float8", "9e999", kInf},
                 {"'-Infinity'::float8", "-9e999", -kInf},
                 {"'NaN'::float8", nullptr, kNaN}};
    for (const auto& c : cases) {
        // The same expected value is written in the words of the engine under test; for NaN the
        // local literal is null and the case is passed over.
        const char* literal = onServer() ? c.serverLiteral : c.localLiteral;
        if (!literal)
            continue;
        conn->engine().execute("DELETE FROM " + table(), {});
        conn->engine().execute("INSERT INTO " + table() + " (Dbl) VALUES (" + literal + ")", {});
        const auto [byTable, byQuery] = readBoth();
        EXPECT_FALSE(byTable.isNull()) << literal;
        EXPECT_TRUE(sameDouble(byTable.toDouble(), c.expected)) << literal << " table " << byTable.toDouble();
        EXPECT_TRUE(sameDouble(byQuery.toDouble(), c.expected)) << literal << " query " << byQuery.toDouble();
    }
    if (onServer()) {
        // Also as a numeric expression of a query.
        Query q(conn.get(), "q");
        q.setSql("SELECT CAST('NaN' AS numeric) AS n, CAST('Infinity' AS numeric) AS i");
        q.open();
        EXPECT_TRUE(std::isnan(q.field("n").value().toDouble()));
        EXPECT_EQ(q.field("i").value().toDouble(), kInf);
    }
}

INSTANTIATE_ON_BOTH_ENGINES(DoublesTest);

TEST(DoubleFromText, ReadsTheFormsOfBothEngines) {
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {{"2.5", 2.5},          {" -1e-3 ", -1e-3},   {"Infinity", kInf}, {"+Infinity", kInf},
                 {"-Infinity", -kInf},  {"inf", kInf},        {"NaN", kNaN},      {"nan", kNaN},
                 {"", std::nullopt},    {"none", std::nullopt}, {"1,5", std::nullopt}};
    for (const auto& c : cases) {
        const std::optional<double> d = doubleFromText(QString::fromLatin1(c.text));
        // Ends the test on a mismatch, so below this line a parsed value implies an expected one
        // to dereference. The text "1,5" must give nothing rather than 1 or 15.
        ASSERT_EQ(d.has_value(), c.expected.has_value()) << c.text;
        if (d) {
            EXPECT_TRUE(sameDouble(*d, *c.expected)) << c.text << " " << *d;
        }
    }
}

} // namespace
