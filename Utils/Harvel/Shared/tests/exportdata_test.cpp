// The data files and their reverse import: nulls, memos, blanks in column
// names, empty tables, the file list's order, and received names checked.
#include "exportcontainer.h"
#include "exportdata.h"

#include "modelxml.h"

#include "db/query.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace harvel;
namespace db = platform::db;

namespace {

struct Folder {
    Folder()
    {
        QDir(dir.path()).mkdir("db");
        c.setConnectPath(dir.filePath("db"));
        c.connect();
    }
    QTemporaryDir dir;
    db::Connection c{"data"};
};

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
    q.setSql("insert into OsThing(Name, Note, \"Odd Name\", Seen, Born, Flag, Ratio, Small) "
             "values(:n, :m, 7, :s, :b, 1, 0.1, 3)");
    q.setParam("n", "a <b> & \"c\"");
    q.setParam("m", "line 1\r\nline 2");
    q.setParam("s", QDateTime(QDate(2026, 12, 15), QTime(10, 30)));
    q.setParam("b", QDate(1990, 1, 2));
    q.execSql();
    q.setSql("insert into OsThing(Name) values(NULL)");
    q.execSql();

    const QString out = f.dir.filePath("out");
    QDir().mkpath(out);
    TTableExport thing;
    thing.TableName = "OsThing";
    auto metadata = Owned<TTablesMetadata>::make();
    metadata->Tables->Add(ExportTableData(f.c, thing, out, {}).release());
    TTableExport empty;
    empty.TableName = "OsEmpty";
    metadata->Tables->Add(ExportTableData(f.c, empty, out, {}).release());
    const QByteArray xml = ReadFileBytes(QDir(out).filePath("OsThing.xml"));
    EXPECT_TRUE(xml.contains("Note=\"6C696E6520310D0A6C696E652032\"")) << xml.constData(); // memo as hexadecimal
    EXPECT_TRUE(xml.contains("Odd Name=\"7\""));
    EXPECT_TRUE(xml.contains("<Records Thing_ID=\"2\"/>")); // NULL columns give no attribute
    EXPECT_EQ(ReadFileBytes(QDir(out).filePath("OsEmpty.xml")),
              XmlHeaderLine() + QByteArray("<TableData/>\r\n"));
    SaveModelToXmlFile(QDir(out).filePath("Metadata.xml"), *metadata);

    FileContentList files;
    for (const char* name : {"Metadata.xml", "OsThing.xml", "OsEmpty.xml"})
        files.emplace_back(QDir(out).filePath(name), ReadFileBytes(QDir(out).filePath(name)));
    ImportExportFolder(files, f.dir.filePath("rebuilt"), true, "X_");
    db::Connection r("rebuilt");
    r.setConnectPath(f.dir.filePath("rebuilt"));
    r.connect();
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
        FileContentList files{{"Metadata.xml", metadata}, {QString(c.table) + ".xml", "<TableData/>"}};
        EXPECT_ANY_THROW(ImportExportFolder(files, dir.filePath("db"), true, {})) << c.table << " " << c.column;
    }
    EXPECT_TRUE(IsPlainColumnName("Odd Name"));
    EXPECT_FALSE(IsPlainColumnName("Odd Name "));
    EXPECT_FALSE(IsPlainTableName("Os Patient"));
}

TEST(ExportData, TheFileListIsInOrdinalOrderWithUpperCaseHexChecksums)
{
    QTemporaryDir dir;
    for (const char* name : {"b.xml", "Metadata.xml", "OsPatient.xml"})
        WriteFileBytes(dir.filePath(name), name);
    Owned<TFileInfoList> list =
        BuildFileInfoList({dir.filePath("b.xml"), dir.filePath("OsPatient.xml"), dir.filePath("Metadata.xml")});
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->File(0)->FileName, "Metadata.xml");
    EXPECT_EQ(list->File(1)->FileName, "OsPatient.xml");
    EXPECT_EQ(list->File(2)->FileName, "b.xml");
    EXPECT_EQ(list->File(2)->CheckSum, QString::fromLatin1(platform::crypto::md5("b.xml").toHex().toUpper()));
    EXPECT_THROW(FindInFileList("none.xml", {}), std::runtime_error);
}

} // namespace
