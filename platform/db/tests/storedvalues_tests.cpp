// Values as the local engine stored them (also in forms the layer itself never
// writes) read back through a table in the form of their field types, and the
// stored date text read as dates.
#include "dbfixture.h"

#include "db/dberror.h"
#include "db/values.h"

using namespace dbtest;

namespace {

class StoredValuesTest : public LocalDbFixture {
protected:
    void SetUp() override {
        LocalDbFixture::SetUp();
        // Without this the lines below would go on to use the connection although the base set-up
        // had stopped.
        if (setUpStopped())
            return;
        TableDef d;
        // One column for each kind of stored form under test. Id numbers itself, so a row can be
        // inserted with a single column named and the others left NULL.
        d.name = "Stored";
        d.columns = {{"Id", FieldType::AutoInc, 0},   {"Txt", FieldType::FixedText, 10},
                     {"Memo", FieldType::Memo, 0},    {"Num", FieldType::Integer, 0},
                     {"Dbl", FieldType::Double, 0},   {"Flag", FieldType::Boolean, 0},
                     {"Day", FieldType::Date, 0},     {"Stamp", FieldType::DateTime, 0},
                     {"Bin", FieldType::Binary, 0}};
        conn->createTable(d);
    }

    // The value of `column` read through a table after `stored` was written to it as is.
    QVariant readBack(const QString& column, const QVariant& stored) {
        Engine& e = conn->engine();
        // Emptying the table first leaves exactly one row, the one the table stands on after
        // open().
        e.execute("DELETE FROM " + e.qualifiedTable("Stored"), {});
        // The value goes straight to the engine as a parameter and not through a Field, so no
        // conversion to the field type happens on the way in.
        e.execute("INSERT INTO " + e.qualifiedTable("Stored") + " (" + e.quoteIdentifier(column) + ") VALUES (?)",
                  {stored});
        Table t(conn.get(), "t", "Stored");
        t.open();
        return t[column].value();
    }

    // Each reader of the field gives the same before the row's value was
    // made (read straight from where the row waits) as after.
    void expectReadersAgree(const QString& column) {
        // Each reader gets a newly opened table, because value() changes the state under test.
        // With a shared table only the first reader would see a row whose value had not been made
        // yet.
        const auto agree = [&](const char* reader, auto read) {
            Table t(conn.get(), "t", "Stored");
            t.open();
            const auto before = read(t[column]);
            (void)t[column].value();
            // The second read comes after value() and must match the one before it. The reader's
            // name tells which of the five calls failed.
            EXPECT_EQ(before, read(t[column])) << reader;
        };
        agree("asString", [](Field& f) { return f.asString(); });
        agree("asInteger", [](Field& f) { return f.asInteger(); });
        agree("asFloat", [](Field& f) { return f.asFloat(); });
        agree("asDate", [](Field& f) { return f.asDate(); });
        agree("asDateTime", [](Field& f) { return f.asDateTime(); });
    }
};

} // namespace

TEST_F(StoredValuesTest, StoredFormsReadAsTheirFieldTypes) {
    // The same trailing blanks as in the text cases, but as bytes, which must come back with both
    // blanks.
    const QByteArray blobWithBlanks("AB  ");
    // A fixed text loses its blanks at the end only: "  in  ner " keeps those in front and inside,
    // and a memo keeps them all. Empty text stays a value and doesn't become null. Text that is no
    // valid date, and numbers or bytes in a date column, read as null and not as an error. A date
    // alone in a timestamp column means midnight.
    const struct {
        const char* column;
        QVariant stored;
        QVariant expected; // null: the field reads null
    } cases[] = {
        {"Txt", QString("Abc  "), QString("Abc")},
        {"Txt", QString("  in  ner "), QString("  in  ner")},
        {"Txt", QString(""), QString("")},
        {"Txt", QVariant(), QVariant()},
        {"Txt", 42, QString("42")},
        {"Txt", blobWithBlanks, QString("AB  ")}, // only a text loses its blanks
        {"Txt", QString("Grüße "), QString("Grüße")},
        {"Memo", QString("kept  "), QString("kept  ")},
        {"Num", 17, 17},
        {"Num", QString("18"), 18},
        {"Num", QVariant(), QVariant()},
        {"Dbl", 2.5, 2.5},
        {"Dbl", QString("3.25"), 3.25},
        {"Dbl", QString("none"), QVariant()},
        {"Flag", 1, true},
        {"Flag", 0, false},
        {"Day", QString("2000-02-29"), QDate(2000, 2, 29)},
        {"Day", QString("2001-02-29"), QVariant()},
        {"Day", QString("2000-13-01"), QVariant()},
        {"Day", QString("no date"), QVariant()},
        {"Day", 20000229, QVariant()},
        {"Day", QByteArray("2000-01-01"), QVariant()},
        {"Stamp", QString("2024-02-29 23:59:58.123"), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123))},
        {"Stamp", QString("2024-02-29"), QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"Stamp", 12, QVariant()},
        {"Bin", QByteArray("\x00\xff", 2), QByteArray("\x00\xff", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " stored as " + c.stored.toString().toStdString());
        const QVariant v = readBack(c.column, c.stored);
        // Needs the row that readBack() has just left in the table, so the order of these two
        // calls matters.
        expectReadersAgree(c.column);
        // Only nullness is compared here, because a null value with a type would not equal the
        // untyped QVariant() of the table.
        if (c.expected.isNull()) {
            EXPECT_TRUE(v.isNull()) << v.toString().toStdString();
        } else {
            // The type needs its own check: QVariant compares numbers by value, so an int 17
            // equals a qlonglong 17.
            EXPECT_EQ(v.metaType(), c.expected.metaType());
            EXPECT_EQ(v, c.expected);
        }
    }
}

// An integer given as a number of any width becomes its field's integer
// when its field's range holds it, and is refused otherwise, as the same
// number given as text.
TEST(IntegerFieldValues, NumbersOfAnyWidthKeepTheirFieldsRange) {
    // The limits are tested from both sides: 32767 fits a SmallInt and 32768 doesn't, 2147483647
    // fits an Integer and one more doesn't. -2147483649 is one below the lowest int, so cutting it
    // to 32 bits would give a plausible but wrong number instead of a refusal. Blanks around a
    // number given as text are accepted.
    const struct {
        QVariant given;
        FieldType type;
        std::optional<int> expected; // none: refused
    } cases[] = {
        {QVariant(qlonglong(-32768)), FieldType::SmallInt, -32768},
        {QVariant(qlonglong(32768)), FieldType::SmallInt, std::nullopt},
        {QVariant(int(32767)), FieldType::SmallInt, 32767},
        {QVariant(qlonglong(2147483647)), FieldType::Integer, 2147483647},
        {QVariant(qlonglong(2147483648LL)), FieldType::Integer, std::nullopt},
        {QVariant(qlonglong(-2147483649LL)), FieldType::AutoInc, std::nullopt},
        {QVariant(uint(7)), FieldType::Integer, 7},
        {QVariant(short(-5)), FieldType::SmallInt, -5},
        {QVariant(QStringLiteral(" 12 ")), FieldType::Integer, 12},
        {QVariant(QStringLiteral("40000")), FieldType::SmallInt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toString().toStdString() + " as " + fieldTypeName(c.type).toStdString());
        // A refused value throws and leaves no result to check, so the loop goes on to the next
        // case.
        if (!c.expected) {
            EXPECT_THROW(convertToFieldType(c.given, c.type, QStringLiteral("column")), DbError);
            continue;
        }
        const QVariant v = convertToFieldType(c.given, c.type, QStringLiteral("column"));
        // The result is an int for each of these field types, SmallInt included, whatever the
        // width of the number given.
        EXPECT_EQ(v.typeId(), QMetaType::Int);
        EXPECT_EQ(v.toInt(), *c.expected);
    }
}

TEST_F(StoredValuesTest, AnEmptyBlobReadsAsEmptyBytes) {
    const QVariant v = readBack("Bin", QByteArray(""));
    // The type is checked first because toByteArray() is also empty for an untyped null, which
    // would hide an empty blob read as NULL.
    EXPECT_EQ(v.metaType(), QMetaType::fromType<QByteArray>());
    EXPECT_TRUE(v.toByteArray().isEmpty());
}

// Integer columns are stricter than the double column above, where the text "none" reads as null:
// here the text makes open() itself throw.
TEST_F(StoredValuesTest, ATextThatIsNoNumberInAnIntegerColumnIsAConversionError) {
    Engine& e = conn->engine();
    e.execute("INSERT INTO " + e.qualifiedTable("Stored") + " (\"Num\") VALUES (?)", {QString("many")});
    // Declared outside the try block so that its state can still be asked for after the exception.
    Table t(conn.get(), "t", "Stored");
    try {
        t.open();
        // Reached only if open() didn't throw; FAIL leaves the test at once.
        FAIL() << "the open read the value";
    } catch (const DbError& err) {
        EXPECT_EQ(err.code(), ErrConversion);
    }
    // A failed open must not leave the table active on a row it couldn't read.
    EXPECT_FALSE(t.active());
}

// dateFromStorage() takes UTF-16 text or UTF-8 bytes, and both forms have to give the same date
// for the same text.
TEST(StoredDateText, ReadsTheDateOfTheCalendarInBothEncodings) {
    const struct {
        const char* text;
        // {} makes an invalid QDate. Two of them compare equal, so a refused text is checked in
        // the same way as a date.
        QDate date; // invalid: no date
    } cases[] = {
        {"2000-02-29", {2000, 2, 29}}, {"1900-02-29", {}},          {"1904-02-29", {1904, 2, 29}},
        {"2100-02-28", {2100, 2, 28}}, {"2100-02-29", {}},          {"0001-01-01", {1, 1, 1}},
        {"9999-12-31", {9999, 12, 31}}, {"0000-01-01", {}},         {"2024-04-31", {}},
        {"2024-06-30", {2024, 6, 30}}, {"2024-00-10", {}},          {"2024-01-00", {}},
        {"2024-1-01", {}},             {"2024-01-01 12:00", {2024, 1, 1}}, {"20240101", {}},
        {"2024/01/01", {}},            {"", {}},                    {"\xef\xbc\x92" "024-01-01", {}},
    };
    for (const auto& c : cases) {
        // A time after the date is ignored, as in "2024-01-01 12:00", but the date itself needs
        // ten characters with hyphens and leading zeros. The last case begins with a character
        // outside ASCII and must be refused in both encodings, although its length differs between
        // them.
        EXPECT_EQ(platform::db::dateFromStorage(QString::fromUtf8(c.text)), c.date) << c.text;
        EXPECT_EQ(platform::db::dateFromStorage(QByteArrayView(c.text)), c.date) << c.text;
    }
}
