/*
 * Checks that models are written as the expected XML bytes and that XML texts load back into the
 * expected models. Most tests fill a model, pass it to ModelToXml and compare the result with the
 * golden file or a literal, or go the other way and look at the model's fields after a load.
 * Further down, the tests drive the element readers directly on a QBuffer and compare the streamed
 * reader with the tree reader. The last ones check the element tree, escaping and hex on their
 * own. Tests share only the two constants for the golden file's path and the header; each makes
 * its own models.
 */
#include "samplemodels.h"

#include "modelxml.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace modelstuff;
using namespace modelstuff::test;

namespace {

// The export's metadata, as the storage's example describes it.
class TTableField : public TModel {
    MODELSTUFF_MODEL(TTableField)
public:
    static const PropInfoList& DeclaredProps()
    {
        // Built on the first call and kept. TheMetadataExample expects the attributes in the order
        // of this list, so moving an entry changes the text that is compared.
        static const PropInfoList props = {
            declare::String("Name", &TTableField::Name),
            declare::Integer("DataType", &TTableField::DataType),
            declare::Integer("FieldSize", &TTableField::FieldSize),
            declare::Integer("Decimals", &TTableField::Decimals),
        };
        return props;
    }
    QString Name;
    std::int32_t DataType = 0;
    std::int32_t FieldSize = 0;
    // A number left at 0 is not taken for a missing one: TheMetadataExample never sets Decimals
    // and still expects it in the text as 0.
    std::int32_t Decimals = 0;
};

class TTableFieldList : public TArrayProp {
    MODELSTUFF_PROP_CLASS(TTableFieldList)
public:
    // The list learns its item class on construction, before an item can be added to it.
    TTableFieldList() { SetItemClass(PropClass::Of<TTableField>()); }
};

class TTableMetadata : public TModel {
    MODELSTUFF_MODEL(TTableMetadata)
public:
    static const PropInfoList& DeclaredProps()
    {
        static const PropInfoList props = {
            declare::String("Name", &TTableMetadata::Name),
            declare::Object("Fields", &TTableMetadata::Fields),
        };
        return props;
    }
    QString Name;
    // Nothing in this class assigns the list, yet the tests use it as soon as AddNew() has
    // returned the model. The same holds for the Tables and Records pointers below, which are used
    // right after make().
    TTableFieldList* Fields = nullptr;
};

class TTableMetadataList : public TArrayProp {
    MODELSTUFF_PROP_CLASS(TTableMetadataList)
public:
    TTableMetadataList() { SetItemClass(PropClass::Of<TTableMetadata>()); }
};

// The root of the metadata example. As the root it is written under its class name without the
// leading T, while the items below it take the name of the property that holds them.
class TTablesMetadata : public TModel {
    MODELSTUFF_MODEL(TTablesMetadata)
public:
    static const PropInfoList& DeclaredProps()
    {
        static const PropInfoList props = {declare::Object("Tables", &TTablesMetadata::Tables)};
        return props;
    }
    TTableMetadataList* Tables = nullptr;
};

// A table's rows, their columns added by name.
class TTableRow : public TModel {
    MODELSTUFF_MODEL(TTableRow)
public:
    // Adds no properties of its own to the base class's list. Each row gets its columns at run
    // time through AddProp, so two rows of one list need not have the same ones.
    static const PropInfoList& DeclaredProps() { return TModel::DeclaredProps(); }
};

class TTableRowList : public TArrayProp {
    MODELSTUFF_PROP_CLASS(TTableRowList)
public:
    TTableRowList() { SetItemClass(PropClass::Of<TTableRow>()); }
};

class TTableData : public TModel {
    MODELSTUFF_MODEL(TTableData)
public:
    static const PropInfoList& DeclaredProps()
    {
        static const PropInfoList props = {declare::Object("Records", &TTableData::Records)};
        return props;
    }
    TTableRowList* Records = nullptr;
};

class TConfig : public TModel {
    MODELSTUFF_MODEL(TConfig)
public:
    static const PropInfoList& DeclaredProps()
    {
        static const PropInfoList props = {declare::String("Mail", &TConfig::Mail)};
        return props;
    }
    QString Mail;
};

// A file that does not open is recorded as a failure with its path, and the comparison then runs
// against an empty text.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

const QString kGolden = QStringLiteral(MODELSTUFF_TEST_DATA "/everyprop.xml");
// The exact bytes the writer puts first, line end included, so it serves both as expected output
// and as the start of texts to read. The encoding named here is ISO-8859-1, but the tests hold the
// text to Windows-1252: ReadingTexts expects code 128 to become the euro sign.
const QByteArray kHeader = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n";

TEST(ModelXml, EveryPropTypeIsWrittenAsTheGoldenFile)
{
    auto model = Owned<TSampleModel>::make();
    model->Fill();
    // Compared byte for byte, so a change in attribute order, indentation, line ends or number
    // format shows up here.
    EXPECT_EQ(ModelToXml(*model), readFile(kGolden));
}

TEST(ModelXml, TheGoldenFileReadsBackIntoTheSameModel)
{
    auto model = Owned<TSampleModel>::make();
    QString error;
    // ASSERT, because the checks below would only repeat the failure on a model that was not
    // loaded.
    ASSERT_TRUE(TryLoadModelFromXmlFile(kGolden, *model, error)) << error.toStdString();
    EXPECT_EQ(error, QString());
    auto expected = Owned<TSampleModel>::make();
    expected->Fill();
    EXPECT_EQ(model->Title, expected->Title);
    // An exact comparison is meant: the text of a float has to give back the same double, not one
    // close to it.
    EXPECT_EQ(model->Ratio, 0.1);
    EXPECT_EQ(model->Count, -42);
    EXPECT_TRUE(model->Smoker);
    EXPECT_EQ(model->Color, TColor::Blue);
    EXPECT_EQ(model->Markers, 5u);
    EXPECT_EQ(model->Seen->GetValue(), 38000.5);
    EXPECT_EQ(model->Birth->GetValue(), 27460.0);
    EXPECT_EQ(model->Drawn->GetAsText(), QStringLiteral("06:30:15"));
    // The length is passed because the data ends in a zero byte, which the constructor without a
    // length would take for the end of the string.
    EXPECT_EQ(model->Scan->GetValue(), QByteArray("\x0A\xFF\x00", 3));
    EXPECT_TRUE(model->Remark->IsNull());
    EXPECT_EQ(model->Main->Caption, QStringLiteral("first"));
    ASSERT_EQ(model->Items->Count(), 2);
    EXPECT_EQ(model->Items->Items<TSampleItem>(1)->Rank, 3);
    EXPECT_EQ(model->Total, 0); // calculated: not stored
    // Writing the loaded model again also covers the properties that are not checked one by one
    // above.
    EXPECT_EQ(ModelToXml(*model), readFile(kGolden));
}

TEST(ModelXml, FileRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sample.xml"));
    auto model = Owned<TSampleModel>::make();
    model->Fill();
    SaveModelToXmlFile(path, *model);
    // The saved file must hold the same bytes as the golden file, so saving may not translate line
    // ends or add anything of its own.
    EXPECT_EQ(readFile(path), readFile(kGolden));
    auto loaded = Owned<TSampleModel>::make();
    LoadModelFromXmlFile(path, *loaded, true);
    EXPECT_EQ(ModelToXml(*loaded), readFile(kGolden));
}

TEST(ModelXml, TheMetadataExample)
{
    auto metadata = Owned<TTablesMetadata>::make();
    auto* table = metadata->Tables->AddNew<TTableMetadata>();
    table->Name = QStringLiteral("OsPatient");
    auto* field = table->Fields->AddNew<TTableField>();
    field->Name = QStringLiteral("Pat_ID");
    field->DataType = 1;
    field->FieldSize = 4;
    // Plain values become attributes, and each item of a list becomes an element named after the
    // list's property, here Tables and Fields, not after the item's class. Each level is indented
    // by two blanks, and an element without children closes itself.
    const QByteArray expected = kHeader
        + "<TablesMetadata>\r\n"
          "  <Tables Name=\"OsPatient\">\r\n"
          "    <Fields Name=\"Pat_ID\" DataType=\"1\" FieldSize=\"4\" Decimals=\"0\"/>\r\n"
          "  </Tables>\r\n"
          "</TablesMetadata>\r\n";
    EXPECT_EQ(ModelToXml(*metadata), expected);
}

TEST(ModelXml, TheTableDataExample)
{
    auto data = Owned<TTableData>::make();
    auto* row = data->Records->AddNew<TTableRow>();
    row->AddProp<TStringProp>(QStringLiteral("Name"))->SetValue(QStringLiteral("Sample \"Jr\""));
    row->AddProp<TFloatProp>(QStringLiteral("Weight"))->SetValue(65.5);
    row->AddProp<TDateProp>(QStringLiteral("Birth"))->SetValue(27460);
    row->AddProp<TDateTimeProp>(QStringLiteral("Seen"))->SetValue(38000.5);
    row->AddProp<TBooleanProp>(QStringLiteral("Smoker"))->SetValue(false);
    // Added but never given a value, so it stays null and has no attribute in the expected text.
    // Smoker is false, which is a value, and is written as 0.
    row->AddProp<TStringProp>(QStringLiteral("Remark"));
    row->AddProp<TBinaryProp>(QStringLiteral("Scan"))->SetValue(QByteArray("\x0A\xFF", 2));
    const QByteArray expected = kHeader
        + "<TableData>\r\n"
          "  <Records Name=\"Sample &#34;Jr&#34;\" Weight=\"65.5\" Birth=\"03/07/1975\" "
          "Seen=\"01/14/2004 12:00:00\" Smoker=\"0\" Scan=\"0AFF\"/>\r\n"
          "</TableData>\r\n";
    EXPECT_EQ(ModelToXml(*data), expected);
}

TEST(ModelXml, AModelOfNullPropsIsOneLine)
{
    auto data = Owned<TTableData>::make();
    // The empty Records list leaves no trace in the text, so the root has neither attributes nor
    // children and closes itself.
    EXPECT_EQ(ModelToXml(*data), kHeader + "<TableData/>\r\n");
    auto row = Owned<TTableRow>::make();
    row->AddProp<TStringProp>(QStringLiteral("Remark"));
    EXPECT_EQ(ModelToXml(*row), kHeader + "<TableRow/>\r\n");
}

TEST(ModelXml, TextOutsideWindows1252IsRefused)
{
    auto config = Owned<TConfig>::make();
    // A Chinese character, for which Windows-1252 has no byte. The write must fail instead of
    // putting a substitute, and the message must name the class and the property so that the value
    // can be found.
    config->Mail = QString::fromUtf8("\u4e2d");
    try {
        ModelToXml(*config);
        ADD_FAILURE();
    } catch (const ModelError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Cannot write [TConfig.Mail] as XML: the text holds a character "
                                                  "that Windows-1252 cannot store"));
    }
}

// Texts read into a TSampleModel: what loads, and what the load reports.
TEST(ModelXml, ReadingTexts)
{
    struct Case {
        const char* name;
        QByteArray text;
        QString error; // empty: the load succeeds
        std::function<void(const TSampleModel&)> check;
    };
    // Makes a check for the number of items loaded. The count is captured by value, as the lambda
    // runs long after this call has returned.
    const auto items = [](int n) { return [n](const TSampleModel& m) { EXPECT_EQ(m.Items->Count(), n); }; };
    // Each case loads through a file. Some results depend on where the reader stops: with Count in
    // quotes, Title without and Weight in quotes again, Count becomes 4, the scan ends at Title,
    // and Weight stays 0. In the case of the skipped elements the Items inside Other is passed
    // over with its parent, so one item is counted and not two.
    const Case cases[] = {
        {"attributes in any order, case and with unknown names",
         kHeader + "<SampleModel count=\"3\" Unknown=\"1\" TITLE=\"t\" Total=\"5\"/>", {},
         [](const TSampleModel& m) { EXPECT_EQ(m.Count, 3); EXPECT_EQ(m.Title, QStringLiteral("t")); EXPECT_EQ(m.Total, 0); }},
        {"a value that does not convert is left cleared", kHeader + "<SampleModel Count=\"x\" Weight=\"2.5\"/>", {},
         [](const TSampleModel& m) { EXPECT_EQ(m.Count, 0); EXPECT_EQ(m.Weight, 2.5); }},
        {"&amp; is a conversion error", kHeader + "<SampleModel Title=\"a &amp; b\"/>",
         "'&amp;' is not a valid character reference", {}},
        {"a code beyond a byte", kHeader + "<SampleModel Title=\"&#256;\"/>", "'&#256;' is not a valid character reference", {}},
        {"entities", kHeader + "<SampleModel Title=\"&lt;&gt;&#65;&#233;&#128;\"/>", {},
         [](const TSampleModel& m) { EXPECT_EQ(m.Title, QString::fromUtf8("<>A\u00e9\u20ac")); }},
        {"an entity without ;", kHeader + "<SampleModel Title=\"a &#65 b\"/>", "Invalid file format", {}},
        {"three items", kHeader + "<SampleModel>\r\n<Items/><items Rank=\"2\"/><ITEMS></ITEMS></SampleModel>", {}, items(3)},
        {"unknown elements are skipped with their content",
         kHeader + "<SampleModel><Other><Items/></Other><Title>x</Title><Items/></SampleModel>", {}, items(1)},
        {"no header", "<SampleModel/>", "Invalid file format", {}},
        {"header of another case", "<?XML version=\"1.0\"?><SampleModel/>", "Invalid file format", {}},
        {"a comment before the header", "<!-- made by hand -- > -->" + kHeader + "<SampleModel Count=\"1\"/>", {},
         [](const TSampleModel& m) { EXPECT_EQ(m.Count, 1); }},
        {"comments between elements", kHeader + "<SampleModel><!-- <Items/> --><Items/><!----></SampleModel>", {}, items(1)},
        {"closed in other letter case", kHeader + "<SampleModel><Items/></SAMPLEMODEL>", {}, items(1)},
        {"closed by another name", kHeader + "<SampleModel><Items/></Config>", "Invalid file format", {}},
        {"cut off after the last child", kHeader + "<SampleModel>\r\n  <Items/>\r\n  <Items/>\r\n", {}, items(2)},
        {"cut off inside a tag", kHeader + "<SampleModel>\r\n  <Items Rank=\"2", "Invalid file format", {}},
        {"a < inside a tag", kHeader + "<SampleModel <Items/>", "Invalid file format", {}},
        {"anything after the root is ignored", kHeader + "<SampleModel/><Items/>junk<", {}, items(0)},
        {"attributes stop at the first pair without quotes", kHeader + "<SampleModel Count=\"4\" Title=x Weight=\"1\"/>", {},
         [](const TSampleModel& m) { EXPECT_EQ(m.Count, 4); EXPECT_EQ(m.Weight, 0.0); }},
        {"a blank before = is part of the name", kHeader + "<SampleModel Count =\"4\"/>", {},
         [](const TSampleModel& m) { EXPECT_EQ(m.Count, 0); }},
        {"binary as hex", kHeader + "<SampleModel Scan=\"0aff\"/>", {},
         [](const TSampleModel& m) { EXPECT_EQ(m.Scan->GetValue(), QByteArray("\x0A\xFF", 2)); }},
        {"a data prop named by an element is ignored", kHeader + "<SampleModel><Count/><Main Rank=\"5\"/></SampleModel>", {},
         [](const TSampleModel& m) { EXPECT_EQ(m.Count, 0); EXPECT_EQ(m.Main->Rank, 5); }},
        {"the root's name is not compared", kHeader + "<Whatever Count=\"6\"/>", {},
         [](const TSampleModel& m) { EXPECT_EQ(m.Count, 6); }},
        {"empty after the header", kHeader, {}, items(0)},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("case.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closed before the load, so that buffered bytes are in the file when it is opened again
        // under the same path.
        file.close();
        auto model = Owned<TSampleModel>::make();
        // A value that no case expects. Where Count is missing or does not convert, the 0 found
        // afterwards shows that the load clears the model first.
        model->Count = 99;
        // A successful load must empty the error text too, not just leave it alone.
        QString error = QStringLiteral("untouched");
        const bool loaded = TryLoadModelFromXmlFile(path, *model, error);
        EXPECT_EQ(loaded, c.error.isEmpty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // Failing cases have no check, and calling an empty std::function would throw.
        if (loaded && c.check)
            c.check(*model);
        if (!loaded) { // cleared again
            EXPECT_EQ(model->Count, 0) << c.name;
        }
    }
}

TEST(ModelXml, LoadingAMissingFile)
{
    auto model = Owned<TConfig>::make();
    // Set beforehand to show that a file that cannot be opened still leaves the model cleared.
    model->Mail = QStringLiteral("x");
    QString error;
    EXPECT_FALSE(TryLoadModelFromXmlFile(QStringLiteral("/nonexistent/harvel.config"), *model, error));
    // Only the start is compared; what follows the colon is left open.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open file [/nonexistent/harvel.config]: "))) << error.toStdString();
    EXPECT_EQ(model->Mail, QString());
    LoadModelFromXmlFile(QStringLiteral("/nonexistent/harvel.config"), *model, false); // silent
    EXPECT_THROW(LoadModelFromXmlFile(QStringLiteral("/nonexistent/harvel.config"), *model, true), ModelError);
}

TEST(ModelXml, SavingIntoAMissingFolderFails)
{
    auto model = Owned<TConfig>::make();
    // Saving does not create the folders of the path; the failure reaches the caller as an
    // exception.
    EXPECT_THROW(SaveModelToXmlFile(QStringLiteral("/nonexistent/folder/harvel.config"), *model), ModelError);
}

TEST(ModelXml, LoadingTextAppliesWhatWasReadUnlessAskedToRaise)
{
    // Cut off in the middle of the third item, after two whole ones.
    const QByteArray text = kHeader + "<SampleModel Count=\"2\"><Items/><Items Rank=\"1\"/><Items Rank=";
    auto model = Owned<TSampleModel>::make();
    // Without the flag the fault is passed over: the third item is dropped, and Count and the two
    // whole items stay. TryLoadModelFromXmlFile differs here, as it leaves a cleared model after a
    // fault.
    LoadModelFromXmlText(text, *model, false);
    EXPECT_EQ(model->Count, 2);
    EXPECT_EQ(model->Items->Count(), 2);
    EXPECT_THROW(LoadModelFromXmlText(text, *model, true), InvalidFileFormat);
    // Errors while applying reach the caller whatever the flag says.
    EXPECT_THROW(LoadModelFromXmlText(kHeader + "<SampleModel Title=\"&quot;\"/>", *model, false), ConversionError);
}

TEST(ModelXml, ReaderLeavesTheStreamAfterTheRoot)
{
    // The buffer works on this array without copying it, so the array has to outlive the buffer.
    QByteArray text = kHeader + "<Config Mail=\"m\"/>rest";
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    TNativeXmlDocument document;
    document.LoadFromStream(buffer);
    EXPECT_EQ(document.Root().Name, QStringLiteral("Config"));
    EXPECT_EQ(document.Root().Attributes, QByteArray("Mail=\"m\""));
    // The reader may not read ahead: the stream's position has to be right behind the root's
    // closing bracket, so that a caller can go on from there.
    EXPECT_EQ(buffer.readAll(), QByteArray("rest"));
}

// The streamed reader sees the elements the tree reader builds, the root's
// children one at a time, and fails where it fails (after the children read
// before the fault).
TEST(ModelXml, TheStreamedReaderGivesTheTreeOneChildAtATime)
{
    // Turns an element tree into one line that can be compared: name, attributes in square
    // brackets, then each child in round ones. The second text below gives
    // SampleModel[Count="2"](Items[Rank="1"])(Main[](Sub[A="1"])). It is a std::function because a
    // lambda cannot call itself by name.
    std::function<QString(const TNativeXmlItem&)> describe = [&](const TNativeXmlItem& item) {
        QString text = item.Name + QLatin1Char('[') + QString::fromLatin1(item.Attributes) + QLatin1Char(']');
        for (int i = 0; i < item.Count(); ++i)
            text += QLatin1Char('(') + describe(*item.Items(i)) + QLatin1Char(')');
        return text;
    };
    const QByteArray texts[] = {
        kHeader + "<SampleModel Count=\"3\"/>",
        kHeader + "<SampleModel Count=\"2\">\r\n  <Items Rank=\"1\"/>\r\n  <Main><Sub A=\"1\"/></Main>\r\n</SampleModel>",
        kHeader + "<SampleModel><!-- <Items/> --><Items/><!----></SampleModel>",
        kHeader + "<SampleModel><Items/></SAMPLEMODEL>",
        kHeader + "<SampleModel><Items/></Config>",
        kHeader + "<SampleModel>\r\n  <Items/>\r\n  <Items/>\r\n",
        kHeader + "<SampleModel>\r\n  <Items/>\r\n  <Items Rank=\"2",
        kHeader + "<SampleModel/><Items/>junk<",
        kHeader,
        "<SampleModel/>",
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // QBuffer wants an array it may change. Both buffers read this one copy, each from its own
        // position, so the readers get the same bytes.
        QByteArray copy = text;
        QBuffer tree(&copy);
        tree.open(QIODevice::ReadOnly);
        TNativeXmlDocument document;
        bool treeFailed = false;
        try {
            document.LoadFromStream(tree);
        } catch (const InvalidFileFormat&) {
            treeFailed = true;
        }
        QBuffer stream(&copy);
        stream.open(QIODevice::ReadOnly);
        TNativeXmlItem streamed; // the root with copies of its children, as they come
        bool streamFailed = false;
        try {
            ReadXmlChildren(
                stream,
                [&](const TNativeXmlItem& root) {
                    streamed.Name = root.Name;
                    streamed.Attributes = root.Attributes;
                    // The root is handed over before its children are read, with only its name and
                    // attributes filled in.
                    EXPECT_EQ(root.Count(), 0);
                },
                [&](const TNativeXmlItem& child) {
                    // Rebuilt from the description's parts: a child is gone after the call.
                    auto* copyOf = new TNativeXmlItem;
                    // Copies the whole subtree, as a child can have children of its own. Each copy
                    // is handed to its new parent by Add, and nothing here deletes it.
                    std::function<void(const TNativeXmlItem&, TNativeXmlItem&)> clone = [&](const TNativeXmlItem& from,
                                                                                             TNativeXmlItem& to) {
                        to.Name = from.Name;
                        to.Attributes = from.Attributes;
                        for (int i = 0; i < from.Count(); ++i) {
                            auto* sub = new TNativeXmlItem;
                            clone(*from.Items(i), *sub);
                            to.Add(sub);
                        }
                    };
                    clone(child, *copyOf);
                    streamed.Add(copyOf);
                });
        } catch (const InvalidFileFormat&) {
            streamFailed = true;
        }
        EXPECT_EQ(streamFailed, treeFailed);
        // Compared after a fault as well. For the text cut off inside its second item, both sides
        // must hold the root with the first item only.
        EXPECT_EQ(describe(streamed), describe(document.Root()));
    }
}

TEST(ModelXml, DeepNestingIsRefused)
{
    // A hundred thousand elements, each inside the one before and none closed. A reader that went
    // down without a limit could use up the stack and end the process, so the refusal has to
    // arrive as an exception.
    QByteArray text = kHeader;
    for (int i = 0; i < 100000; ++i)
        text += "<Main>";
    auto model = Owned<TSampleModel>::make();
    EXPECT_THROW(LoadModelFromXmlText(text, *model, true), InvalidFileFormat);
}

TEST(ModelXml, ElementTreeMovesChildren)
{
    TNativeXmlItem first;
    TNativeXmlItem second;
    auto* child = new TNativeXmlItem;
    first.Add(child);
    // Adding an element to a second parent takes it out of the first, so it never has two.
    second.Add(child);
    EXPECT_EQ(first.Count(), 0);
    EXPECT_EQ(second.Count(), 1);
    EXPECT_EQ(child->Parent(), &second);
    // A deleted element removes itself from its parent. Otherwise second would keep a pointer to
    // freed memory.
    delete child;
    EXPECT_EQ(second.Count(), 0);
}

TEST(ModelXml, EscapesAndHex)
{
    // Markup characters and line ends become decimal references. The apostrophe, the tab and the
    // byte above 127 stay as they are.
    EXPECT_EQ(XmlEscape("a&b\"c<d>e\r\nf'\t\xe9"), QByteArray("a&#38;b&#34;c&#60;d&#62;e&#13;&#10;f'\t\xe9"));
    EXPECT_EQ(XmlEscape("&&"), QByteArray("&#38;&#38;"));
    // Reading accepts the named forms of the two angle brackets besides the decimal codes. The
    // named ampersand and quote are conversion errors, as other tests here show, so the writer's
    // decimal form is the one that reads back.
    EXPECT_EQ(XmlUnescape("&#38;&#34;&lt;&gt;&#13;&#10;"), QByteArray("&\"<>\r\n"));
    EXPECT_EQ(BinStrToHex(QByteArray("\x0A\xFF", 2)), QStringLiteral("0AFF"));
    EXPECT_EQ(HexToBinStr(QStringLiteral("0aff")), QByteArray("\x0A\xFF", 2));
    EXPECT_EQ(HexToBinStr(QStringLiteral("0AF")), QByteArray("\x0A", 1)); // an odd last digit is ignored
    // Six digits make room for three bytes. The first pair gives 0A, the second is bad and ends
    // the conversion, and the rest stays zero, so the valid 41 behind it is not converted.
    EXPECT_EQ(HexToBinStr(QStringLiteral("0Axy41")), QByteArray("\x0A\x00\x00", 3)); // stops at the first bad pair
}

} // namespace
