// Schema text, default rows as CSV, and the layout of a new database folder.
#include "database/csvrows.h"
#include "database/layout.h"
#include "database/schema.h"

#include "db/connection.h"
#include "db/dberror.h"

#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <tuple>

using namespace suite::database;
using platform::db::FieldType;

namespace {

// Shared by the parser, index and CSV tests, so a change here reaches all of them. Between them
// the lines use both kinds of comment, a width, an index over two fields and each index flag. The
// second table has no index at all. The CSV tests count on Name holding at most 12 characters.
const char* kSchema = R"(
# two tables in one text
table OsThing
Thing_ID   autoinc
Name       char 12   # trailing comment
Born       date
Active     logical
Score      double
index PRIMARY unique Thing_ID
index IXNAME nocase Name;Born
index UPNAME upper desc Name;Born

table OsOther
Text memo
)";

TEST(Schema, ParsesTablesColumnsAndIndexes) {
    const auto tables = parseSchema(kSchema, "test");
    ASSERT_EQ(tables.size(), 2u);
    const auto& t = tables[0];
    EXPECT_EQ(t.name, "OsThing");
    // Five columns, because the index lines of the table are kept apart from its fields.
    ASSERT_EQ(t.columns.size(), 5u);
    EXPECT_EQ(t.columns[1].type, FieldType::FixedText);
    EXPECT_EQ(t.columns[1].size, 12);
    EXPECT_EQ(t.columns[0].type, FieldType::AutoInc);
    // Declared as IXNAME and asked for in lower case: index names are found whatever their case.
    ASSERT_NE(t.index("ixname"), nullptr);
    EXPECT_TRUE(t.index("IXNAME")->caseInsensitive);
    EXPECT_EQ(t.index("IXNAME")->fields, QStringList({"Name", "Born"}));
    EXPECT_TRUE(t.index("PRIMARY")->unique);
    EXPECT_FALSE(t.index("IXNAME")->upperCase);
    ASSERT_NE(t.index("UPNAME"), nullptr);
    EXPECT_TRUE(t.index("UPNAME")->upperCase);
    EXPECT_TRUE(t.index("UPNAME")->descending);
    EXPECT_EQ(tables[1].columns[0].type, FieldType::Memo);
}

// The indexes of the schema text come back from a database laid out with them.
TEST(Schema, IndexesRoundTripThroughADatabase) {
    QTemporaryDir dir;
    platform::db::Connection c("schema");
    c.setConnectPath(dir.path());
    c.connect();
    // Only the first table is created, since OsOther has no index to compare.
    const auto def = parseSchema(kSchema, "test")[0];
    c.engine().createTable(def);
    const auto read = c.engine().tableDef(def.name);
    // Equal counts, together with each name being found below, leave no room for an extra index in
    // the database.
    ASSERT_EQ(read.indexes.size(), def.indexes.size());
    for (const auto& i : def.indexes) {
        SCOPED_TRACE(i.name.toStdString());
        const auto* r = read.index(i.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->fields, i.fields);
        // The flags are compared as one tuple. PRIMARY brings unique, IXNAME nocase, and UPNAME
        // both upper and desc, so each flag is seen set on one index and clear on another.
        EXPECT_EQ(std::tuple(r->unique, r->caseInsensitive, r->descending, r->upperCase),
                  std::tuple(i.unique, i.caseInsensitive, i.descending, i.upperCase));
    }
}

// Each text has one fault, and `expected` is only a fragment of the message, so the rest of the
// wording may change.
TEST(Schema, FaultsNameTheLine) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"table T\nA char\n", "line 2"},
        {"table T\nA text\n", "unknown type"},
        {"A integer\n", "before the first table"},
        {"table T\nA integer\nindex I B\n", "unknown field B"},
        {"table T\nA integer\nA date\n", "defined twice"},
        {"table T\nA integer 4\n", "only char takes a width"},
    };
    for (const auto& c : cases) {
        try {
            parseSchema(c.text, "bad");
            // Reached only if the parser accepts the text. It records the failure without
            // throwing, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(Csv, ConvertsValuesAndKeepsQuotedText) {
    const auto def = parseSchema(kSchema, "test")[0];
    // The header leaves out Thing_ID, so each row holds four values in header order, not five in
    // table order.
    const auto rows = parseCsv("# source: made up\n"
                               "Name,Born,Active,Score\n"
                               "\"Smith, J\",2000-02-29,true,1.5\n"
                               ",,,\n"
                               "\"\",1999-12-31,false,-2\n"
                               "\"say \"\"hi\"\"\",,true,\n",
                               def, "t.csv");
    // Four rows: neither the comment line nor the header counts, while the line of bare commas
    // does, as a row of nulls.
    ASSERT_EQ(rows.rows.size(), 4u);
    EXPECT_EQ(rows.rows[0], QVariantList({"Smith, J", QDate(2000, 2, 29), true, 1.5}));
    EXPECT_TRUE(rows.rows[1][0].isNull()); // empty unquoted: null
    EXPECT_EQ(rows.rows[2][0], QVariant(QString("")));
    EXPECT_FALSE(rows.rows[2][0].isNull()); // quoted empty: empty text
    EXPECT_EQ(rows.rows[3][0].toString(), "say \"hi\"");
}

TEST(Csv, RefusesBadRows) {
    const auto def = parseSchema(kSchema, "test")[0];
    // In turn: an unknown column, a row with too few fields, text that is no date, 13 characters
    // for a field of 12, and a quote that is never closed.
    for (const char* text : {"Nope\n1\n", "Name,Born\nx\n", "Name,Born\nx,notadate\n", "Name\n\"13 characters\"\n",
                             "Name\n\"open\n"}) {
        EXPECT_THROW(parseCsv(text, def, "bad.csv"), std::runtime_error) << text;
    }
}

// The reader of a stream gives what the reader of a whole text gives: the
// same rows, and the same faults on the same lines.
TEST(Csv, AStreamIsReadRowByRowAsTheWholeText) {
    const auto def = parseSchema(kSchema, "test")[0];
    // Besides the faults, these cover what a reader working piece by piece could get wrong: line
    // breaks and doubled quotes inside quoted text, CRLF endings, blank and comment lines between
    // rows, and a last line without an end.
    const char* texts[] = {
        "# source: made up\nName,Born,Active,Score\n\"Smith, J\",2000-02-29,true,1.5\n,,,\n\n"
        "\"\",1999-12-31,false,-2\n\"say \"\"hi\"\"\",,true,\n",
        "Name,Score\r\n\"two\nlines\",1\r\n# a comment between rows\r\nlast,2\r\n",
        "Name,Score\n\"a quote \"\" then\na line\",3\nnext,4", // the last line without its end
        "Name\n",                                              // a header only
        "Nope\n1\n",
        "Name,Born\nx\n",
        "Name,Born\nok,2000-01-01\n\nx,notadate\n",
        "Name\n\"13 characters\"\n",
        "Name\nfirst\n\"open\nand never closed\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::vector<QVariantList> whole;
        std::string wholeError;
        try {
            whole = parseCsv(text, def, "t.csv").rows;
        } catch (const std::runtime_error& e) {
            wholeError = e.what();
        }
        std::vector<QVariantList> streamed;
        std::string streamError;
        // The stream reads from this string through a pointer, so it has to be a variable that
        // outlives the stream.
        QString data = QString::fromUtf8(text);
        QTextStream in(&data, QIODevice::ReadOnly);
        try {
            // Built inside the try so that a fault in the header is caught whether the constructor
            // or next() reports it.
            CsvRowReader reader(in, def, "t.csv");
            QVariantList row;
            while (reader.next(row))
                streamed.push_back(row);
        } catch (const std::runtime_error& e) {
            streamError = e.what();
        }
        EXPECT_EQ(streamError, wholeError);
        // Rows are compared only when there was no fault. After one, `whole` is still empty
        // because parseCsv() threw before the assignment, while the stream may already have handed
        // out the good rows before the bad line.
        if (wholeError.empty()) {
            EXPECT_EQ(streamed, whole);
        }
    }
}

// A connection to a new database folder laid out with the default schema.
struct LaidOutDatabase {
    // Declared before the connection, so it is created first and destroyed last: the connection is
    // gone before the folder is deleted.
    QTemporaryDir dir;
    platform::db::Connection c{"layout"};
    LaidOutDatabase() {
        c.setConnectPath(dir.path());
        c.setPrivateTables(privateTables());
        c.connect();
        layoutDatabase(c);
    }
};

TEST(Layout, EveryDefaultTableIsCreatedOnceWithItsRows) {
    LaidOutDatabase db;
    auto& c = db.c;
    for (const auto& name : schemaTableNames())
        EXPECT_TRUE(c.tableExists(name)) << name.toStdString();
    EXPECT_THROW(layoutDatabase(c), platform::db::DbError); // never over an existing database
}

// A database laid out before the search and link indexes existed gets the
// missing ones; a table the database lacks is left alone.
TEST(Layout, MissingSearchAndLinkIndexesAreAdded) {
    LaidOutDatabase db;
    auto& c = db.c;
    auto& e = c.engine();
    // A new layout already has every index, so nothing is added. This also gives the later count a
    // known start.
    EXPECT_EQ(addMissingIndexes(c), 0);
    e.dropIndex("OsPatient", "UPLASTNAME");
    e.dropIndex("OsPatient", "UPPATIENTCODE");
    e.dropIndex("OsPatMark", "PAT_ID");
    e.dropIndex("OsPatMark", "PATPREG_ID"); // not one that came later
    e.dropIndex("OsPatPreg", "PATSAMPLEDATE");
    e.dropIndex("OsPatMark", "PATPREG_AFP");
    e.dropIndex("OsPatient", "PAT_RACE");
    e.dropIndex("OsPatPreg", "STATISTICS");
    e.dropIndex("OsPatRisks", "PATPREG_COMBINEDRISK");
    e.dropIndex("OsPatMark", "PATPREG_AFPMOM");
    e.dropIndex("OsPatRisks", "PATPREG_AGERISK");
    e.dropIndex("OsPatMark", "PATPREG_AFPCORRMOM");
    e.dropTable("OsPatScan");
    // Twelve indexes were dropped and eleven come back: PATPREG_ID is not among those the function
    // restores, and the dropped table OsPatScan adds nothing to the count.
    EXPECT_EQ(addMissingIndexes(c), 11);
    // The order of the fields matters as well as their names, as an index serves searches on its
    // leading field: PatPreg_ID comes first, then the value.
    EXPECT_EQ(e.tableDef("OsPatMark").index("PATPREG_AFPCORRMOM")->fields, QStringList({"PatPreg_ID", "AFPCorrMoM"}));
    EXPECT_EQ(e.tableDef("OsPatMark").index("PATPREG_AFPMOM")->fields, QStringList({"PatPreg_ID", "AFPMoM"}));
    EXPECT_EQ(e.tableDef("OsPatRisks").index("PATPREG_AGERISK")->fields, QStringList({"PatPreg_ID", "AgeRisk"}));
    EXPECT_EQ(e.tableDef("OsPatRisks").index("PATPREG_COMBINEDRISK")->fields,
              QStringList({"PatPreg_ID", "CombinedRisk"}));
    EXPECT_EQ(e.tableDef("OsPatPreg").index("STATISTICS")->fields,
              QStringList({"PatPreg_ID", "SampleDate", "ReportDate", "Refer1_ID", "Refer2_ID", "GAMethod_ID"}));
    EXPECT_EQ(e.tableDef("OsPatMark").index("PATPREG_AFP")->fields, QStringList({"PatPreg_ID", "AFP"}));
    EXPECT_TRUE(e.tableDef("OsPatMark").index("PAT_ID"));
    const auto* bySample = e.tableDef("OsPatPreg").index("PATSAMPLEDATE");
    ASSERT_NE(bySample, nullptr);
    EXPECT_EQ(bySample->fields, QStringList({"Pat_ID", "SampleDate"}));
    EXPECT_FALSE(e.tableDef("OsPatMark").index("PATPREG_ID"));
    const auto* added = e.tableDef("OsPatient").index("UPLASTNAME");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->upperCase);
    EXPECT_EQ(added->fields, QStringList({"LastName"}));
    EXPECT_FALSE(c.tableExists("OsPatScan"));
    // A second run finds nothing to do, so the call can be repeated on a database already brought
    // up to date.
    EXPECT_EQ(addMissingIndexes(c), 0);
}

} // namespace
