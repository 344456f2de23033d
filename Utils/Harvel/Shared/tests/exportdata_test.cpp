// The data files and their reverse import: nulls, memos, blanks in column
// names, empty tables, the file list's order, and received names checked.
#include "exportcontainer.h"
#include "exportdata.h"

#include "modelxml.h"

#include "db/query.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace harvel;
namespace db = platform::db;

namespace {

// A temporary folder with an open database in its db subfolder. The folder is declared before the
// connection, so it is destroyed after it and is not removed while the database is still open.
struct Folder {
    Folder()
    {
        // The subfolder is made before the connection is pointed at it and opened.
        QDir(dir.path()).mkdir("db");
        c.setConnectPath(dir.filePath("db"));
        c.connect();
    }
    QTemporaryDir dir;
    db::Connection c{"data"};
};

// Follows two tables the whole way: database to XML files and metadata, then those files into a
// second database, whose rows are compared with what was first inserted. The second database is
// built from the files alone, so whatever the export leaves out is missing there.
TEST(ExportData, RowsGoOutAndComeBackWithNullsMemosAndBlanks)
{
    Folder f;
    f.c.createTable({"OsThing",
                     {{"Thing_ID", db::FieldType::AutoInc, 0}, {"Name", db::FieldType::FixedText, 30},
                      {"Note", db::FieldType::Memo, 0}, {"Odd Name", db::FieldType::Integer, 0},
                      {"Seen", db::FieldType::DateTime, 0}, {"Born", db::FieldType::Date, 0},
                      {"Flag", db::FieldType::Boolean, 0}, {"Ratio", db::FieldType::Double, 0},
                      {"Small", db::FieldType::SmallInt, 0}},
                     {}});
    f.c.createTable({"OsEmpty", {{"A", db::FieldType::Integer, 0}}, {}});
    db::Query q(&f.c);
    // The values are chosen for what text can spoil: markup characters and quotes, a line break in
    // the memo, a column name with a blank, and 0.1, which has no exact binary form and needs
    // enough digits to come back.
    q.setSql("insert into OsThing(Name, Note, \"Odd Name\", Seen, Born, Flag, Ratio, Small) "
             "values(:n, :m, 7, :s, :b, 1, 0.1, 3)");
    q.setParam("n", "a <b> & \"c\"");
    q.setParam("m", "line 1\r\nline 2");
    q.setParam("s", QDateTime(QDate(2026, 12, 15), QTime(10, 30)));
    q.setParam("b", QDate(1990, 1, 2));
    q.execSql();
    // A second row with nothing but its automatic Thing_ID of 2, to follow NULL through the other
    // column types.
    q.setSql("insert into OsThing(Name) values(NULL)");
    q.execSql();

    const QString out = f.dir.filePath("out");
    QDir().mkpath(out);
    TTableExport thing;
    thing.TableName = "OsThing";
    auto metadata = Owned<TTablesMetadata>::make();
    // release() ends the Owned holder's claim, so the Tables list holds the table's metadata from
    // here on. The list must have both tables before it is saved as Metadata.xml.
    metadata->Tables->Add(ExportTableData(f.c, thing, out, {}).release());
    TTableExport empty;
    empty.TableName = "OsEmpty";
    metadata->Tables->Add(ExportTableData(f.c, empty, out, {}).release());
    const QByteArray xml = ReadFileBytes(QDir(out).filePath("OsThing.xml"));
    // The hexadecimal form keeps the memo's line break (0D0A); a literal line break in an XML
    // attribute would be read back as blanks.
    EXPECT_TRUE(xml.contains("Note=\"6C696E6520310D0A6C696E652032\"")) << xml.constData(); // memo as hexadecimal
    // The blank stays in the attribute name, which a strict XML parser does not accept, so the
    // import's reader has to allow it.
    EXPECT_TRUE(xml.contains("Odd Name=\"7\""));
    EXPECT_TRUE(xml.contains("<Records Thing_ID=\"2\"/>")); // NULL columns give no attribute
    // A table without rows still gives a file, so the import finds one for every table the
    // metadata names.
    EXPECT_EQ(ReadFileBytes(QDir(out).filePath("OsEmpty.xml")),
              XmlHeaderLine() + QByteArray("<TableData/>\r\n"));
    SaveModelToXmlFile(QDir(out).filePath("Metadata.xml"), *metadata);

    FileContentList files;
    for (const char* name : {"Metadata.xml", "OsThing.xml", "OsEmpty.xml"})
        files.emplace_back(QDir(out).filePath(name), ReadFileBytes(QDir(out).filePath(name)));
    // The last argument is put in front of the table names: OsThing is rebuilt as X_OsThing.
    ImportExportFolder(files, f.dir.filePath("rebuilt"), true, "X_");
    db::Connection r("rebuilt");
    r.setConnectPath(f.dir.filePath("rebuilt"));
    r.connect();
    // The memo is rebuilt as a binary column, so its value is compared below as bytes and not as a
    // string.
    EXPECT_EQ(r.engine().tableDef("X_OsThing").column("Note")->type, db::FieldType::Binary);
    db::Query back(&r);
    back.setSql("select * from X_OsThing order by Thing_ID");
    back.open();
    EXPECT_EQ(back.field("Name").value().toString(), "a <b> & \"c\"");
    EXPECT_EQ(back.field("Note").value().toByteArray(), QByteArray("line 1\r\nline 2"));
    EXPECT_EQ(back.field("Odd Name").value().toInt(), 7);
    EXPECT_EQ(back.field("Seen").value().toDateTime(), QDateTime(QDate(2026, 12, 15), QTime(10, 30)));
    EXPECT_EQ(back.field("Born").value().toDate(), QDate(1990, 1, 2));
    EXPECT_TRUE(back.field("Flag").value().toBool());
    EXPECT_DOUBLE_EQ(back.field("Ratio").value().toDouble(), 0.1);
    back.next();
    EXPECT_TRUE(back.field("Name").value().isNull());
    EXPECT_TRUE(back.field("Born").value().isNull());
    back.close();
    back.setSql("select count(*) from X_OsEmpty");
    back.open();
    EXPECT_EQ(back.fields()[0]->value().toInt(), 0);
}

// Table and column names of a received export end up in SQL statements and file names. The three
// cases are a table name carrying a second statement, a column name that closes its quotes (&quot;
// becomes a quote once the XML is read), and a table name with a path.
TEST(ExportData, ReceivedNamesAreCheckedBeforeTheyBecomeSql)
{
    const char* metadataTemplate =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n<TablesMetadata>\r\n"
        "  <Tables Name=\"%1\">\r\n    <Fields Name=\"%2\" DataType=\"1\" FieldSize=\"0\" Decimals=\"0\"/>\r\n"
        "  </Tables>\r\n</TablesMetadata>\r\n";
    struct Case { const char* table; const char* column; };
    for (const Case& c : {Case{"T(a INTEGER); drop table x; --", "A"}, Case{"T", "A&quot;) --"}, Case{"../T", "A"}}) {
        QTemporaryDir dir;
        const QByteArray metadata = QString::fromLatin1(metadataTemplate).arg(c.table, c.column).toLatin1();
        // The table file is supplied under the same odd name, so the import has no missing file to
        // complain about instead.
        FileContentList files{{"Metadata.xml", metadata}, {QString(c.table) + ".xml", "<TableData/>"}};
        EXPECT_ANY_THROW(ImportExportFolder(files, dir.filePath("db"), true, {})) << c.table << " " << c.column;
    }
    EXPECT_TRUE(IsPlainColumnName("Odd Name"));
    // A blank is allowed inside a column name but not at its end; a table name may not hold one at
    // all.
    EXPECT_FALSE(IsPlainColumnName("Odd Name "));
    EXPECT_FALSE(IsPlainTableName("Os Patient"));
}

// A container's Metadata.xml larger than the bound is refused before a byte
// of it is read or a table made (a sparse file of 100 MB, one byte over the
// bound); one that a real export writes is read.
TEST(ExportData, AMetadataFileAboveItsBoundIsRefusedUnread)
{
    for (const qint64 size : {qint64(100) * 1024 * 1024, kMaxMetadataBytes + 1}) {
        QTemporaryDir dir;
        const QString metadata = dir.filePath("Metadata.xml");
        QFile file(metadata);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size)); // sparse: no block of it is written
        file.close();
        // The table file is small and well formed, so the metadata's size is the one reason left
        // to refuse the import.
        const QString table = dir.filePath("T.xml");
        QFile rows(table);
        ASSERT_TRUE(rows.open(QIODevice::WriteOnly));
        rows.write("<?xml version=\"1.0\"?>\r\n<TableData/>\r\n");
        rows.close();
        try {
            ImportExportFolder(OpenFromPaths({metadata, table}), dir.filePath("db"), true, {});
            ADD_FAILURE() << size << " bytes were read";
        } catch (const std::runtime_error& e) {
            // The message must name the actual size, which tells this refusal from other runtime
            // errors.
            EXPECT_TRUE(QString(e.what()).startsWith(QStringLiteral("The export's Metadata.xml holds %1 bytes").arg(size)))
                << e.what();
        }
        // Opens the target folder after the refusal to show that no table was made before the size
        // was checked.
        db::Connection c("rebuilt");
        c.setConnectPath(dir.filePath("db"));
        c.connect();
        EXPECT_TRUE(c.tableNames().isEmpty());
    }
}

// A table file read a record at a time gives the rows the records model
// gives for the same text: a column a record leaves out, or holds in a form
// that does not convert, is null (never the record before's value); names
// in any order and case, unknown ones skipped, the last of a name twice;
// Windows-1252 letters and references; more records than one statement of
// the rebuild takes, and a last short run.
TEST(ExportData, TableFilesReadARecordAtATimeGiveTheRowsOfTheRecordsModel)
{
    QTemporaryDir dir;
    const QByteArray metadataText =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n<TablesMetadata>\r\n"
        "  <Tables Name=\"OsRow\">\r\n"
        "    <Fields Name=\"Row_ID\" DataType=\"1\" FieldSize=\"0\" Decimals=\"0\"/>\r\n"
        "    <Fields Name=\"Name\" DataType=\"2\" FieldSize=\"40\" Decimals=\"0\"/>\r\n"
        "    <Fields Name=\"Flag\" DataType=\"3\" FieldSize=\"0\" Decimals=\"0\"/>\r\n"
        "    <Fields Name=\"Ratio\" DataType=\"4\" FieldSize=\"0\" Decimals=\"0\"/>\r\n"
        "    <Fields Name=\"Born\" DataType=\"5\" FieldSize=\"0\" Decimals=\"0\"/>\r\n"
        "    <Fields Name=\"Seen\" DataType=\"7\" FieldSize=\"0\" Decimals=\"0\"/>\r\n"
        "    <Fields Name=\"Note\" DataType=\"9\" FieldSize=\"0\" Decimals=\"0\"/>\r\n"
        "  </Tables>\r\n</TablesMetadata>\r\n";
    // Each record's attributes by the row's number: the patterns repeat
    // with different periods, so that every pair of neighbours differs.
    const auto record = [](int n) {
        QByteArray r = "  <Records";
        const QByteArray id = " Row_ID=\"" + QByteArray::number(n) + '"';
        // Byte 80 is the euro sign in Windows-1252 but a control character in the ISO-8859-1 the
        // header declares; the text must be read as Windows-1252. Every third record also spells
        // the attribute in lower case.
        const QByteArray name = n % 3 == 0 ? QByteArray(" name=\"Ren\xE9\x80 &#60;" + QByteArray::number(n) + "&#62;\"")
                                            : QByteArray(" Name=\"B\xF6hm " + QByteArray::number(n) + '"');
        r += n % 2 ? id + name : name + id; // in either order
        if (n % 4 != 1)
            r += n % 5 == 0 ? " Flag=\"yes\"" : " Flag=\"" + QByteArray::number(n % 2) + '"'; // "yes" does not convert
        if (n % 7 != 3)
            r += " Ratio=\"" + (n % 11 == 0 ? QByteArray("x") : QByteArray::number(n) + ".25") + '"';
        // Month first: the month runs from 01 to 09 and the day from 10 to 19, so the date is
        // always valid. Record 9 gives 01/19/1990.
        if (n % 6 != 2)
            r += " Born=\"0" + QByteArray::number(1 + n % 9) + "/1" + QByteArray::number(n % 10) + "/1990\"";
        if (n % 5 == 4)
            r += " Seen=\"12/15/2026 10:30:0" + QByteArray::number(n % 10) + '"';
        if (n % 8 == 0)
            r += " Note=\"6C696E65\" Unknown=\"1\"";
        if (n % 13 == 0)
            r += " Ratio=\"9.5\""; // twice: the last counts
        return r + "/>\r\n";
    };
    QByteArray rows = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n<TableData>\r\n";
    // 999 / 7 is 142 in integer division, 7 being the number of columns, so count is 289: two runs
    // of 142 and a last one of 5.
    const int count = 2 * (999 / 7) + 5;
    for (int n = 1; n <= count; ++n)
        rows += record(n);
    rows += "</TableData>\r\n";

    const FileContentList files{{"Metadata.xml", metadataText}, {"OsRow.xml", rows}};
    ImportExportFolder(files, dir.filePath("db"), true, {});
    db::Connection c("rows");
    c.setConnectPath(dir.filePath("db"));
    c.connect();
    // The same rows through the records model, into a second table.
    auto metadata = Owned<TTablesMetadata>::make();
    LoadModelFromXmlText(metadataText, *metadata, true);
    TTableMetadata& table = *metadata->Tables->Table(0);
    // The renamed metadata describes a second table with the same columns in the same database, so
    // both ways of reading can be compared there.
    table.Name = "OsModelRow";
    CreateTableFromMetadata(c, table);
    auto data = Owned<TTableData>::make();
    // The records are given their columns before the text is loaded into them.
    data->SetMetadata(table);
    LoadModelFromXmlText(rows, *data, true);
    ASSERT_EQ(data->Records->Count(), count);
    InsertXmlRecords(c, table, *data);

    // Reads a table into one list of values per row. Sorting by Row_ID keeps the order of
    // insertion out of the comparison.
    const auto all = [&](const QString& name) {
        db::Query q(&c);
        q.setSql("select * from " + name + " order by Row_ID");
        q.open();
        std::vector<QVariantList> result;
        for (; !q.eof(); q.next()) {
            QVariantList row;
            for (const auto& field : q.fields())
                row << field->value();
            result.push_back(row);
        }
        return result;
    };
    const std::vector<QVariantList> streamed = all("OsRow");
    // Stops here on a wrong count, since the lookups below index the rows without a check.
    ASSERT_EQ(int(streamed.size()), count);
    EXPECT_EQ(streamed, all("OsModelRow"));
    // A few rows spelled out.
    const auto value = [&](int n, int column) { return streamed[std::size_t(n - 1)][column]; };
    EXPECT_EQ(value(3, 1).toString(), QString::fromUtf8("René€ <3>"));
    EXPECT_EQ(value(4, 1).toString(), QString::fromUtf8("Böhm 4"));
    EXPECT_TRUE(value(19, 2).toBool());
    EXPECT_TRUE(value(20, 2).isNull()) << "a Flag that does not convert after one that did";
    EXPECT_TRUE(value(21, 3).toDouble() == 21.25);
    EXPECT_TRUE(value(22, 3).isNull()) << "a Ratio that does not convert after one that did";
    EXPECT_TRUE(value(10, 3).isNull()) << "no Ratio";
    EXPECT_TRUE(value(8, 4).isNull()) << "no Born";
    EXPECT_EQ(value(9, 4).toDate(), QDate(1990, 1, 19));
    EXPECT_TRUE(value(9, 2).isNull()) << "no Flag";
    // Record 26 is a multiple of 13: it holds 26.25 first and then 9.5.
    EXPECT_TRUE(value(26, 3).toDouble() == 9.5);
    // The seconds are n % 10, here 4.
    EXPECT_EQ(value(4, 5).toDateTime(), QDateTime(QDate(2026, 12, 15), QTime(10, 30, 4)));
    EXPECT_TRUE(value(5, 5).isNull());
    EXPECT_EQ(value(8, 6).toByteArray(), QByteArray("line"));
    EXPECT_TRUE(value(9, 6).isNull());
    // Row 289 belongs to the last short run, so that run was written too.
    EXPECT_EQ(value(count, 0).toInt(), count);
}

TEST(ExportData, TheFileListIsInOrdinalOrderWithUpperCaseHexChecksums)
{
    QTemporaryDir dir;
    // Each file holds its own name as content, which gives the three files different checksums.
    for (const char* name : {"b.xml", "Metadata.xml", "OsPatient.xml"})
        WriteFileBytes(dir.filePath(name), name);
    Owned<TFileInfoList> list =
        BuildFileInfoList({dir.filePath("b.xml"), dir.filePath("OsPatient.xml"), dir.filePath("Metadata.xml")});
    ASSERT_EQ(list->Count(), 3);
    // Ordinal order compares character codes, so the capitals M and O come before the small b; an
    // alphabetical sort would put b.xml first. The names are listed without their folder.
    EXPECT_EQ(list->File(0)->FileName, "Metadata.xml");
    EXPECT_EQ(list->File(1)->FileName, "OsPatient.xml");
    EXPECT_EQ(list->File(2)->FileName, "b.xml");
    EXPECT_EQ(list->File(2)->CheckSum, QString::fromLatin1(platform::crypto::md5("b.xml").toHex().toUpper()));
    // Looking up a name that is not in the list raises an error instead of returning an empty
    // result.
    EXPECT_THROW(FindInFileList("none.xml", {}), std::runtime_error);
}

} // namespace
