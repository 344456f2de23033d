// Texts that a spreadsheet would run as formulas and texts with control
// characters, written by each writer and read back by readers of their own
// (Python's csv module for the text file, openpyxl for the spreadsheet);
// the files are their owner's only; a full disk is named as the cause.
#include "export/tablewriter.h"
#include "export/textvalues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <readstat.h>
#include <sqlcipher/sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace platform::exportfile;

namespace {

// The system's Python, where the readers are installed as Debian packages.
const char* const kPython = "/usr/bin/python3";

// One text put into the first column, with what the text file and the spreadsheet must give back
// for it. The strings are read as Latin-1.
struct CellCase {
    const char* text;
    const char* asText;        // in a text file: as a spreadsheet must read it
    const char* inSpreadsheet; // in the .xlsx: the string cell's value
};

// The tests below pick cases 0, 5, 8 and 9 by index, so a new case belongs at the end. The space
// after \x1b matters: without it the "e" of "escape" would be read as a further hex digit.
const CellCase kCells[] = {
    {"=1+1", "'=1+1", "=1+1"},
    {"+41 79 000", "'+41 79 000", "+41 79 000"},
    {"-2", "'-2", "-2"},
    {"@SUM(A1:A9)", "'@SUM(A1:A9)", "@SUM(A1:A9)"},
    {"=HYPERLINK(\"http://x\";\"y\")", "'=HYPERLINK(\"http://x\";\"y\")", "=HYPERLINK(\"http://x\";\"y\")"},
    {"\t=1", "' =1", "\t=1"},
    {"\r=1", "' =1", "_x000D_=1"}, // the format's own escape of a CR, as openpyxl reads it
    {"a=b-c", "a=b-c", "a=b-c"},
    {"bell\x07 and\x1b escape", "bell and escape", "bell and escape"},
    {"two\nlines", "two lines", "two\nlines"},
};

// The first title starts with "=" so that the title row meets the same formula check as the
// values.
const std::vector<ExportColumn> kColumns = {
    {"=Name", ValueKind::Text}, {"AFP MoM", ValueKind::Float}, {"Fetuses", ValueKind::Integer}};

// Writes one row for each case, in the order of kCells, so that row i of the table is case i. Both
// numbers are negative on purpose: their minus sign must not be taken for the start of a formula.
QString write(FileFormat format, const QTemporaryDir& dir, const WriterOptions& options = {}) {
    const QString path = dir.filePath("hostile" + extensionOf(format));
    auto w = makeWriter(format, path, options);
    w->begin(kColumns);
    for (const CellCase& c : kCells)
        w->addRow({QString::fromLatin1(c.text), -2.5, qint64(-3)});
    w->finish();
    return path;
}

// The rows a Python script prints as JSON for the file; skipped (empty) with
// a message when the reader is missing.
std::optional<QJsonArray> readWithPython(const char* module, const QString& script, const QString& path) {
    // The import is tried alone first. A missing interpreter or module thus ends in nullopt, which
    // the tests turn into a skip, while an error of the script itself, run afterwards, fails the
    // test.
    QProcess check;
    check.start(kPython, {"-c", QStringLiteral("import %1").arg(QLatin1String(module))});
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        return std::nullopt;
    QProcess p;
    p.start(kPython, {"-c", script, path});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Output that is not JSON gives an empty array here; the callers' check of the row count then
    // reports it.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

TEST(HostileCells, TheTextFileHoldsFormulasAsTextAndNoControlCharacters) {
    QTemporaryDir dir;
    WriterOptions utf8;
    utf8.textEncoding = TextEncoding::Utf8;
    const QString path = write(FileFormat::Text, dir, utf8);
    const auto rows = readWithPython(
        "csv",
        "import csv, json, sys\n"
        "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n",
        path);
    if (!rows)
        GTEST_SKIP() << "no " << kPython << " to read the file with";
    // One row more than there are cases, for the titles; case i is therefore row i + 1.
    ASSERT_EQ(rows->size(), qsizetype(std::size(kCells)) + 1);
    EXPECT_EQ((*rows)[0].toArray()[0].toString(), "'=Name"); // the titles too
    for (qsizetype i = 0; i < qsizetype(std::size(kCells)); ++i) {
        const QJsonArray row = (*rows)[i + 1].toArray();
        ASSERT_EQ(row.size(), 3) << kCells[i].text;
        EXPECT_EQ(row[0].toString(), QString::fromLatin1(kCells[i].asText)) << i;
        EXPECT_EQ(row[1].toString(), "-2,5") << i; // numbers as they are
        EXPECT_EQ(row[2].toString(), "-3") << i;
    }
}

// Here the cell's type does the work of the apostrophe: "=1+1" is kept unchanged and must come
// back with type "s". The script gives each cell as a pair of value and type, hence the double
// indexing below.
TEST(HostileCells, TheSpreadsheetHoldsFormulasAsStringCellsAndNumbersAsNumbers) {
    QTemporaryDir dir;
    const QString path = write(FileFormat::Xlsx, dir);
    const auto rows = readWithPython(
        "openpyxl",
        "import json, sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "print(json.dumps([[[c.value, c.data_type] for c in r] for r in ws.iter_rows()]))\n",
        path);
    if (!rows)
        GTEST_SKIP() << "openpyxl is not installed for " << kPython << " (Debian package python3-openpyxl)";
    ASSERT_EQ(rows->size(), qsizetype(std::size(kCells)) + 1);
    EXPECT_EQ((*rows)[0].toArray()[0].toArray()[0].toString(), "=Name");
    EXPECT_EQ((*rows)[0].toArray()[0].toArray()[1].toString(), "s");
    for (qsizetype i = 0; i < qsizetype(std::size(kCells)); ++i) {
        const QJsonArray row = (*rows)[i + 1].toArray();
        EXPECT_EQ(row[0].toArray()[0].toString(), QString::fromLatin1(kCells[i].inSpreadsheet)) << i;
        EXPECT_EQ(row[0].toArray()[1].toString(), "s") << i; // a string, not a formula ("f")
        EXPECT_EQ(row[1].toArray()[0].toDouble(), -2.5) << i;
        EXPECT_EQ(row[1].toArray()[1].toString(), "n") << i;
        EXPECT_EQ(row[2].toArray()[0].toInt(), -3) << i;
    }
}

TEST(HostileCells, RtfSavAndSqliteHoldNoControlCharacters) {
    QTemporaryDir dir;
    QFile rtf(write(FileFormat::Rtf, dir));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    const QByteArray text = rtf.readAll();
    // The line feed is left out because the writer ends its own lines with it. A tab or a carriage
    // return anywhere in the file fails the check.
    for (char c = 1; c < 0x20; ++c)
        if (c != '\n') {
            EXPECT_FALSE(text.contains(c)) << int(c);
        }
    EXPECT_TRUE(text.contains("bell and escape")) << text.toStdString();
    // A line break within a value becomes the control word \line; the space after it ends the word
    // and is not part of the text.
    EXPECT_TRUE(text.contains("two\\line lines"));

    // The statistics file, through ReadStat's reader.
    const QString sav = write(FileFormat::Sav, dir);
    QStringList values;
    readstat_parser_t* parser = readstat_parser_init();
    readstat_set_metadata_handler(parser, [](readstat_metadata_t*, void*) { return int(READSTAT_HANDLER_OK); });
    readstat_set_variable_handler(parser,
                                  [](int, readstat_variable_t*, const char*, void*) { return int(READSTAT_HANDLER_OK); });
    // Collects the strings of the first column only, one for each row. The lambdas capture
    // nothing, since ReadStat takes plain function pointers, so the list reaches them as the
    // context pointer given to readstat_parse_sav.
    readstat_set_value_handler(parser, [](int, readstat_variable_t* var, readstat_value_t value, void* ctx) -> int {
        if (readstat_variable_get_index(var) == 0 && readstat_value_type(value) == READSTAT_TYPE_STRING) {
            const char* text = readstat_string_value(value);
            static_cast<QStringList*>(ctx)->append(QString::fromUtf8(text ? text : ""));
        }
        return READSTAT_HANDLER_OK;
    });
    ASSERT_EQ(readstat_parse_sav(parser, QFile::encodeName(sav).constData(), &values), READSTAT_OK);
    readstat_parser_free(parser);
    ASSERT_EQ(values.size(), qsizetype(std::size(kCells)));
    // A line break is a space in the .sav, whereas the database below keeps it.
    EXPECT_EQ(values[8], "bell and escape");
    EXPECT_EQ(values[9], "two lines");
    EXPECT_EQ(values[0], "=1+1"); // a typed string: no apostrophe

    // The database file keeps line breaks and tabs of a text, nothing else.
    const QString db = write(FileFormat::Sqlite, dir);
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Table1 is the default of WriterOptions::tableName, which this call to write() leaves as it
    // is.
    ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT * FROM Table1", -1, &st, nullptr), SQLITE_OK);
    QStringList names;
    while (sqlite3_step(st) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(h);
    ASSERT_EQ(names.size(), qsizetype(std::size(kCells)));
    EXPECT_EQ(names[5], "\t=1");
    EXPECT_EQ(names[8], "bell and escape");
    EXPECT_EQ(names[9], "two\nlines");
}

TEST(ExportFiles, EveryFormatIsReadableByItsOwnerOnly) {
    // The umask belongs to the whole process, so the old one is kept and set again after the loop.
    // With 0 it hides no bits, and the modes seen are those the writers gave.
    const mode_t before = ::umask(0); // even where every new file would be everyone's
    for (const FileFormat f : {FileFormat::Xlsx, FileFormat::Sav, FileFormat::Rtf, FileFormat::Text,
                               FileFormat::Sqlite}) {
        QTemporaryDir dir;
        const QString path = write(f, dir);
        // Qt reports the rights of the owner and those of the current user separately; for a 0600
        // file of this process both pairs are set. Comparing for equality also rules out any right
        // of the group or of others.
        EXPECT_EQ(QFileInfo(path).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadUser | QFileDevice::WriteUser)
            << path.toStdString();
    }
    ::umask(before);
}

// A disk that fills up: the writers of the text formats name the cause.
TEST(ExportFiles, AFullDiskIsNamedAsTheCause) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small disk of its own (a tmpfs mount) needs root";
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    // Declared after dir and so run before its destructor: the disk is unmounted first, then the
    // folder under it can be removed.
    const auto unmount = qScopeGuard([&] { ::umount(mountPoint.constData()); });
    for (const FileFormat f : {FileFormat::Rtf, FileFormat::Text}) {
        const QString path = dir.filePath("full" + extensionOf(f));
        try {
            auto w = makeWriter(f, path);
            w->begin(kColumns);
            // The fixed part of the name alone is 30 characters, so 20000 rows need over 600,000
            // bytes where the disk holds 65,536. The error may come from addRow or only from
            // finish, when buffered data is written; both are inside the try.
            for (int i = 0; i < 20000; ++i)
                w->addRow({QStringLiteral("a patient name of some length %1").arg(i), 1.5, qint64(i)});
            w->finish();
            ADD_FAILURE() << "the full disk was not noticed";
        } catch (const ExportError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("No space left on device")) << e.what();
        }
        // The writer was destroyed when the exception left the try block, so its clean-up has
        // already happened here.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()); // no temporary file left
    }
}

TEST(ExportText, ControlsAndFormulaStarts) {
    // Without keepLayout the tab, the carriage return and the line feed each become a space, so
    // "\r\n" gives two. Other controls, \x7f among them, are dropped in either mode.
    const struct {
        const char* in;
        bool keepLayout;
        const char* out;
    } controls[] = {{"plain", false, "plain"},   {"a\tb\r\nc", false, "a b  c"}, {"a\tb\r\nc", true, "a\tb\r\nc"},
                    {"x\x01y\x7fz", true, "xyz"}, {"", false, ""}};
    for (const auto& c : controls)
        EXPECT_EQ(withoutControls(QString::fromLatin1(c.in), c.keepLayout), QString::fromLatin1(c.out)) << c.in;
    // A leading tab or carriage return counts as a formula start, but a leading space does not.
    // The text file's "' =1" for "\t=1" therefore needs the apostrophe decided before controls are
    // replaced: the other way round, the tab would already be a space and " =1" would stay without
    // one.
    for (const char* formula : {"=", "+1", "-", "@a", "\tx", "\rx"})
        EXPECT_EQ(asSpreadsheetText(formula), "'" + QString::fromLatin1(formula));
    for (const char* plain : {"", "a-b", " =1", "'=1", "1"})
        EXPECT_EQ(asSpreadsheetText(plain), QString::fromLatin1(plain));
}

} // namespace
