// Each writer read back with a reader of its own: the .xlsx through its XML,
// the .sav through ReadStat's reader, the SQLite file through SQLite, the text
// byte by byte and the RTF as text; a name with umlauts, a date, a decimal and
// an empty value in each. And the failures: nothing is left under the target.
#include "export/tablewriter.h"
#include "export/writers.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <readstat.h>
#include <sqlcipher/sqlite3.h>
#include <zip.h>

using namespace platform::exportfile;

namespace {

// The tests address these columns by position: as B2 or F2 in the sheet, as index 2 in the .sav.
// The space in "AFP MoM" makes the .sav writer change the name and makes SQL need quotes around
// it.
const std::vector<ExportColumn> kColumns = {{"Name", ValueKind::Text},         {"Geburtsdatum", ValueKind::Date},
                                            {"AFP MoM", ValueKind::Float},     {"Fetuses", ValueKind::Integer},
                                            {"Validated", ValueKind::Boolean}, {"Bemerkung", ValueKind::Text}};
// Its letters exist in Windows-1252, so the default text encoding can hold it, and its quotation
// marks have to be doubled in the text file.
const QString kName = QString::fromUtf8("Müller \"Jörg\" Straße");

QVariantList firstRow() { return {kName, QDate(2024, 3, 5), 1.25, qint64(2), true, QVariant()}; }
// Five null values and, last, an empty string that is not null: the text file tells them apart,
// writing nothing for null and "" for the empty string.
QVariantList emptyRow() { return {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QString()}; }

// The path depends on the format alone, so a second call for the same format and folder replaces
// the first file. Read the first before writing again.
QString writeFile(FileFormat f, const QTemporaryDir& dir, const WriterOptions& o = {}) {
    const QString path = dir.filePath("export" + extensionOf(f));
    auto w = makeWriter(f, path, o);
    w->begin(kColumns);
    w->addRow(firstRow());
    w->addRow(emptyRow());
    w->finish();
    return path;
}

// EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A file that does
// not open is reported and read as empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Gives the unpacked content of one entry of the workbook, which is a zip archive. An archive that
// does not open or an entry that is not there gives an empty array, so callers check for that
// before they look for what must be absent.
QByteArray zipEntry(const QString& path, const char* name) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(z, name, 0);
        // st.size is the entry's unpacked size, so the buffer takes the whole entry in one read.
        out.resize(qsizetype(st.size));
        zip_fread(f, out.data(), st.size);
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

TEST(Writers, TextIsQuotedSemicolonSeparatedCrLfInWindows1252OrUtf8) {
    QTemporaryDir dir;
    const QByteArray ansi = readAll(writeFile(FileFormat::Text, dir));
    // Titles and texts are quoted, the other kinds are not. The first row ends in a bare semicolon
    // for its null, the second in "" for its empty string. The literal is split after \xDF because
    // the "e" that follows would otherwise count as part of the hex escape.
    const QByteArray want = "\"Name\";\"Geburtsdatum\";\"AFP MoM\";\"Fetuses\";\"Validated\";\"Bemerkung\"\r\n"
                            "\"M\xFCller \"\"J\xF6rg\"\" Stra\xDF"
                            "e\";05.03.2024;1,25;2;True;\r\n"
                            ";;;;;\"\"\r\n";
    EXPECT_EQ(ansi, want);

    WriterOptions utf8;
    utf8.textEncoding = TextEncoding::Utf8;
    // This replaces the Windows-1252 file at the same path, whose bytes are already in ansi.
    const QByteArray u = readAll(writeFile(FileFormat::Text, dir, utf8));
    EXPECT_TRUE(u.contains(QString::fromUtf8("\"Müller \"\"Jörg\"\" Straße\";05.03.2024;1,25;2;True;\r\n").toUtf8()));
}

TEST(Writers, TextRefusesWhatWindows1252CannotHoldAndLeavesNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("greek.txt");
    {
        // The writer lives in a block of its own, outside the try, so that it is destroyed, and
        // its temporary file with it, before the folder is listed.
        auto w = makeWriter(FileFormat::Text, path);
        w->begin({{"Name", ValueKind::Text}});
        try {
            w->addRow({QString::fromUtf8("Παπαδόπουλος")});
            // The refusal may come from addRow or from finish; the test accepts either, as long as
            // the message names the file and points to UTF-8.
            w->finish();
            FAIL() << "no error";
        } catch (const ExportError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("greek.txt")) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("UTF-8")) << e.what();
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST(Writers, RtfIsATableWithTheFixedTexts) {
    QTemporaryDir dir;
    const QByteArray rtf = readAll(writeFile(FileFormat::Rtf, dir));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.trimmed().endsWith("}"));
    // Counting is enough because none of the titles and values holds a brace: each one in the file
    // opens or closes a group.
    EXPECT_EQ(rtf.count('{'), rtf.count('}'));
    EXPECT_EQ(rtf.count("\\row\n"), 3); // the title row and two rows
    // Each row defines its six cells and holds six cells.
    const QList<QByteArray> rows = rtf.split('\n');
    int defined = 0;
    for (const QByteArray& line : rows) {
        // Only lines that start a row definition are counted; the document's head and end are
        // passed over.
        if (!line.startsWith("\\trowd"))
            continue;
        ++defined;
        EXPECT_EQ(line.count("\\cellx"), 6) << line.toStdString();
    }
    EXPECT_EQ(defined, 3);
    // "\cell" is also the start of "\cellx", so the first count includes the second. What is left
    // are the cell ends: 3 rows of 6 cells, 18.
    EXPECT_EQ(rtf.count("\\cell") - rtf.count("\\cellx"), 18);
    EXPECT_TRUE(rtf.contains("M\\u252?ller \"J\\u246?rg\" Stra\\u223?e\\cell")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains(" 05.03.2024\\cell"));
    EXPECT_TRUE(rtf.contains(" 1,25\\cell"));
    EXPECT_TRUE(rtf.contains(" True\\cell"));
    // Marks the title row as a heading that is repeated at the top of each page.
    EXPECT_TRUE(rtf.contains("\\trhdr"));
}

// Every row carries its definition: it stays short (a cell draws two of
// its borders and shares them with its neighbours), so that 100,000 rows
// of twenty columns make a file of about 140 MB rather than 260.
TEST(Writers, RtfRowsCostTheirTextAndAFewBytesACell) {
    QTemporaryDir dir;
    const QString path = dir.filePath("many.rtf");
    std::vector<ExportColumn> columns;
    // Even columns are texts and odd ones numbers, so the alignment changes at every cell: the
    // costliest case for a writer that writes it only where it changes.
    for (int c = 0; c < 20; ++c)
        columns.push_back({QStringLiteral("Column %1").arg(c), c % 2 ? ValueKind::Float : ValueKind::Text});
    auto w = makeWriter(FileFormat::Rtf, path, {});
    w->begin(columns);
    QVariantList row;
    for (int c = 0; c < 20; ++c)
        row << (c % 2 ? QVariant(12.5) : QVariant(QStringLiteral("Text")));
    for (int r = 0; r < 1000; ++r)
        w->addRow(row);
    w->finish();
    const QByteArray rtf = readAll(path);
    // The values ("Text" and "12,5": 4 bytes each) and their cell marks:
    // at most 75 bytes a cell with the row's definition, where four
    // borders written for each cell cost about 130.
    EXPECT_LT(rtf.size(), 1000 * 20 * 75) << rtf.size();
    EXPECT_EQ(rtf.count("\\row\n"), 1001);
    // Every cell draws its bottom and right line, the first column its left, the title row its top.
    EXPECT_EQ(rtf.count("\\clbrdrb"), 1001 * 20);
    EXPECT_EQ(rtf.count("\\clbrdrr"), 1001 * 20);
    EXPECT_EQ(rtf.count("\\clbrdrl"), 1001);
    EXPECT_EQ(rtf.count("\\clbrdrt"), 20);
    // Numbers right, texts left: an alignment written where it changes.
    EXPECT_TRUE(rtf.contains("\\pard\\intbl\\ql Text\\cell\\qr 12,5\\cell\\ql Text\\cell"));
}

TEST(Writers, XlsxHasATitleRowNumbersDatesAndBooleanTexts) {
    QTemporaryDir dir;
    const QString path = writeFile(FileFormat::Xlsx, dir);
    const QString sheet = QString::fromUtf8(zipEntry(path, "xl/worksheets/sheet1.xml"));
    // An empty sheet would let the checks for absent cells below pass without having tested
    // anything.
    ASSERT_FALSE(sheet.isEmpty());
    // The texts are looked for in the sheet itself, so they must be stored in their cells and not
    // in the workbook's table of shared strings.
    EXPECT_TRUE(sheet.contains("<t>Geburtsdatum</t>"));
    EXPECT_TRUE(sheet.contains(QString::fromUtf8("<t>Müller \"Jörg\" Straße</t>"))) << sheet.toStdString();
    // 2024-03-05 is day 45356 of the spreadsheet's calendar: a date cell with a style.
    EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"B2\" s=\"\\d+\"><v>45356</v></c>"))) << sheet.toStdString();
    // Row 1 holds the titles, so the first row of values is row 2. A plain number carries no
    // style, unlike the date in B2, whose style makes day 45356 appear as a date.
    EXPECT_TRUE(sheet.contains("<c r=\"C2\"><v>1.25</v></c>"));
    EXPECT_TRUE(sheet.contains("<c r=\"D2\"><v>2</v></c>"));
    EXPECT_TRUE(sheet.contains("<t>True</t>"));
    EXPECT_FALSE(sheet.contains("r=\"F2\"")); // empty values are empty cells
    EXPECT_FALSE(sheet.contains("r=\"A3\""));
    const QString styles = QString::fromUtf8(zipEntry(path, "xl/styles.xml"));
    EXPECT_TRUE(styles.contains("formatCode=\"dd.mm.yyyy\"")) << styles.toStdString();
}

// On a German workstation (the C library's numeric locale de_DE, as a Qt
// program sets it from LANG) the workbook's XML still writes its numbers with
// a full stop: a cell, and the page margins the library writes itself.
TEST(Writers, XlsxWritesItsNumbersWithAFullStopUnderAGermanLocale) {
    // Copied into a string because the pointer setlocale returns may no longer be valid after the
    // next call.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // When the locale is missing, setlocale returns null and changes nothing, so the skip has
    // nothing to set back.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not made (tools/install-deps.sh makes it)";
    QTemporaryDir dir;
    const QString path = writeFile(FileFormat::Xlsx, dir);
    char written[16];
    // Formats a number while the locale should still be German, to prove that nothing had switched
    // it back for good during the export. The result is checked only after the old locale is set
    // again, so a failing ASSERT cannot leave de_DE to the tests that follow.
    std::snprintf(written, sizeof written, "%g", 0.7);
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_STREQ(written, "0,7") << "the C library wrote the German way in between";
    const QString sheet = QString::fromUtf8(zipEntry(path, "xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains("<c r=\"C2\"><v>1.25</v></c>")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("left=\"0.7\"")) << sheet.toStdString();
    // Searches all attributes for digits, a comma and digits, such as left="0,7", to catch numbers
    // the two checks above do not name.
    EXPECT_FALSE(sheet.contains(QRegularExpression("=\"\\d+,\\d+\""))) << sheet.toStdString();
}

// What the handlers of readSav collect. names, labels, formats and types run in parallel, one
// entry for each variable; cells is indexed by row, then by variable. rows stays -1 if the
// metadata handler is not reached.
struct SavRead {
    std::vector<std::string> names, labels, formats;
    std::vector<readstat_type_t> types;
    std::vector<std::vector<std::string>> cells; // the text of each value, "" when missing
    int rows = -1;
};

// ReadStat calls the handlers in the order metadata, variables, values, each with the address of
// got as its context. They return READSTAT_HANDLER_OK because another result would stop the
// parsing.
SavRead readSav(const QString& path) {
    SavRead got;
    readstat_parser_t* p = readstat_parser_init();
    readstat_set_metadata_handler(p, [](readstat_metadata_t* m, void* ctx) {
        static_cast<SavRead*>(ctx)->rows = readstat_get_row_count(m);
        return int(READSTAT_HANDLER_OK);
    });
    readstat_set_variable_handler(p, [](int, readstat_variable_t* v, const char*, void* ctx) {
        auto* g = static_cast<SavRead*>(ctx);
        g->names.push_back(readstat_variable_get_name(v));
        const char* l = readstat_variable_get_label(v);
        g->labels.push_back(l ? l : "");
        const char* f = readstat_variable_get_format(v);
        g->formats.push_back(f ? f : "");
        g->types.push_back(readstat_variable_get_type(v));
        return int(READSTAT_HANDLER_OK);
    });
    readstat_set_value_handler(p, [](int obs, readstat_variable_t*, readstat_value_t value, void* ctx) {
        auto* g = static_cast<SavRead*>(ctx);
        // obs is the row, counted from 0. The first value of a row makes room for it, and the
        // later ones are appended in the order of the variables.
        if (int(g->cells.size()) <= obs)
            g->cells.resize(obs + 1);
        std::string text;
        if (!readstat_value_is_system_missing(value)) {
            if (readstat_value_type(value) == READSTAT_TYPE_STRING) {
                const char* s = readstat_string_value(value);
                text = s ? s : "";
            } else {
                // Twelve digits are enough to write the seconds of a date, an eleven-digit number,
                // in full and without an exponent, while 1.25 stays "1.25".
                text = QString::number(readstat_double_value(value), 'g', 12).toStdString();
            }
        }
        g->cells[obs].push_back(text);
        return int(READSTAT_HANDLER_OK);
    });
    EXPECT_EQ(readstat_parse_sav(p, QFile::encodeName(path).constData(), &got), READSTAT_OK);
    readstat_parser_free(p);
    return got;
}

TEST(Writers, SavHasValidNamesLabelsTypesAndWidths) {
    QTemporaryDir dir;
    const SavRead got = readSav(writeFile(FileFormat::Sav, dir));
    EXPECT_EQ(got.rows, 2);
    // A .sav variable name cannot hold a space, so "AFP MoM" becomes AFP_MoM; the label keeps the
    // title as it was given.
    EXPECT_EQ(got.names,
              (std::vector<std::string>{"Name", "Geburtsdatum", "AFP_MoM", "Fetuses", "Validated", "Bemerkung"}));
    ASSERT_EQ(got.labels.size(), 6u);
    EXPECT_EQ(got.labels[2], "AFP MoM");
    EXPECT_EQ(got.types[0], READSTAT_TYPE_STRING);
    EXPECT_EQ(got.types[1], READSTAT_TYPE_DOUBLE);
    // rfind with position 0 tests for a prefix, so a width may follow the format's name.
    EXPECT_EQ(got.formats[1].rfind("EDATE", 0), 0u) << got.formats[1];
    ASSERT_EQ(got.cells.size(), 2u);
    // The name comes back in UTF-8, with its umlauts and quotation marks intact.
    EXPECT_EQ(got.cells[0][0], kName.toStdString());
    // 2024-03-05 in seconds since 14 October 1582.
    EXPECT_EQ(got.cells[0][1],
              QString::number(double(QDate(1582, 10, 14).daysTo(QDate(2024, 3, 5))) * 86400, 'g', 12).toStdString());
    EXPECT_EQ(got.cells[0][2], "1.25");
    EXPECT_EQ(got.cells[0][3], "2");
    // A Boolean is stored as a number here, where the text formats and the spreadsheet write
    // "True".
    EXPECT_EQ(got.cells[0][4], "1");
    EXPECT_EQ(got.cells[1][1], "");
    EXPECT_EQ(got.cells[1][2], "");
}

// One rule for each title: umlauts and ß are spelled out and the run " (" becomes a single
// underscore, with none left at the end; a repeated name gets _2; a leading digit gets a V in
// front; the reserved word AND gets an underscore after it; a point becomes an underscore.
TEST(Writers, SpssNamesAreValidAndUnique) {
    EXPECT_EQ(spssNames({QString::fromUtf8("Größe (cm)"), "Age risk", "Age risk", "1st trimester", "AND", "Gest.age"}),
              (QStringList{"Groesse_cm", "Age_risk", "Age_risk_2", "V1st_trimester", "AND_", "Gest_age"}));
}

TEST(Writers, SqliteDatesAreIsoTextsAtEveryYear) {
    QTemporaryDir dir;
    const QString path = dir.filePath("dates.sqlite");
    auto w = makeWriter(FileFormat::Sqlite, path, WriterOptions{});
    w->begin({{"Day", ValueKind::Date}});
    // The years are chosen for the padding to four digits (99 is the year 99, not 1999), for days
    // before 1900 and for both ends of the range; 2000-02-29 is a leap day.
    const std::vector<std::pair<QDate, std::string>> cases{
        {QDate(2024, 3, 5), "2024-03-05"}, {QDate(1899, 12, 30), "1899-12-30"}, {QDate(99, 1, 2), "0099-01-02"},
        {QDate(1, 1, 1), "0001-01-01"},    {QDate(9999, 12, 31), "9999-12-31"}, {QDate(2000, 2, 29), "2000-02-29"}};
    for (const auto& c : cases)
        w->addRow({c.first});
    w->finish();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Ordered by rowid, which grows as the rows are added, so the results line up with cases.
    ASSERT_EQ(sqlite3_prepare_v2(db, "select Day from Table1 order by rowid", -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    for (const auto& c : cases) {
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // Copied into a string at once, because the pointer is only valid until the next step.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), c.second);
        // Checks the table of cases itself: the expected text must be the ISO form that Qt gives
        // for the same date.
        EXPECT_EQ(c.first.toString(Qt::ISODate).toStdString(), c.second);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(Writers, SqliteHasTheTableWithTypedValues) {
    QTemporaryDir dir;
    WriterOptions o;
    o.tableName = "Patientdata";
    const QString path = writeFile(FileFormat::Sqlite, dir, o);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // The typeof columns show how a value is stored, which reading it as a number would hide,
    // since SQLite converts on reading. They also guard the quoted name: SQLite can take an
    // unknown name in double quotes as a string, and its type would then be "text".
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "select Name, Geburtsdatum, \"AFP MoM\", typeof(\"AFP MoM\"), Fetuses, typeof(Fetuses), "
                                 "Validated, Bemerkung is null from Patientdata order by rowid",
                                 -1, &st, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    // sqlite3_column_text gives a null pointer for NULL, which must not reach the string's
    // constructor.
    auto text = [&](int i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(text(0), kName.toStdString());
    EXPECT_EQ(text(1), "2024-03-05");
    EXPECT_DOUBLE_EQ(sqlite3_column_double(st, 2), 1.25);
    EXPECT_EQ(text(3), "real");
    EXPECT_EQ(sqlite3_column_int(st, 4), 2);
    EXPECT_EQ(text(5), "integer");
    EXPECT_EQ(sqlite3_column_int(st, 6), 1);
    // Column 7 is the result of "Bemerkung is null", so 1 means that the null value was stored as
    // NULL and not as an empty text.
    EXPECT_EQ(sqlite3_column_int(st, 7), 1);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(st, 0), SQLITE_NULL);
    // Exactly two rows: the titles are the table's column names and not a row, although titleRow
    // is on by default.
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(Writers, AFailedOrAbandonedWriteLeavesTheTargetAsItWas) {
    for (FileFormat f : {FileFormat::Xlsx, FileFormat::Sav, FileFormat::Rtf, FileFormat::Text, FileFormat::Sqlite}) {
        SCOPED_TRACE(extensionOf(f).toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath("old" + extensionOf(f));
        {
            // The block closes the old file, so its content is on disk before the export starts
            // beside it.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        {
            // The block ends without finish(), so the writer's destructor has to clear away the
            // unfinished file.
            auto w = makeWriter(f, path);
            w->begin(kColumns);
            w->addRow(firstRow());
        } // abandoned
        EXPECT_EQ(readAll(path), QByteArray("old"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // A folder that does not exist: the error names the file.
        const QString missing = dir.filePath("no/such/folder/x" + extensionOf(f));
        // The error may come from creating the writer or from either call after it; all three are
        // inside the try. The path is compared with native separators because the message is
        // written with them.
        try {
            auto w = makeWriter(f, missing);
            w->begin(kColumns);
            w->finish();
            ADD_FAILURE() << "no error";
        } catch (const ExportError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(missing))) << e.what();
        }
    }
}

} // namespace
