#pragma once
// Writers of a table of typed values to a file, one a file format: the
// spreadsheet (.xlsx), the statistics file (.sav), a word-processor table
// (.rtf), delimited text and a SQLite database file. A writer is given the
// columns, then the rows one by one, then finishes: the file is written
// under a temporary name beside the target and renamed to the target only
// when it is complete, so a failed or abandoned write leaves nothing under
// the target's name (and an older file there as it was).
//
// Values: a null QVariant is an empty value; otherwise the column's kind
// decides: Text a QString, Integer a qint64, Float a double, Date a QDate,
// DateTime a QDateTime, Boolean a bool. The text formats (.rtf and text)
// write dates day.month.year with four-digit years, times with ":", a
// decimal comma and "True"/"False"; the typed formats keep the types.
#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <vector>

namespace platform::exportfile {

enum class ValueKind { Text, Integer, Float, Date, DateTime, Boolean };

struct ExportColumn {
    QString title;
    ValueKind kind = ValueKind::Text;
};

// A failure of a writer; the text names the file and what failed.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TableWriter {
public:
    virtual ~TableWriter() = default; // removes the temporary file of an unfinished write
    // Starts the file (under its temporary name). Throws ExportError.
    virtual void begin(const std::vector<ExportColumn>& columns) = 0;
    // One row, a value per column. Throws ExportError.
    virtual void addRow(const QVariantList& values) = 0;
    // Completes the file and puts it under the target's name. Throws ExportError.
    virtual void finish() = 0;
};

enum class FileFormat { Xlsx, Sav, Rtf, Text, Sqlite };

enum class TextEncoding { Windows1252, Utf8 };

struct WriterOptions {
    bool titleRow = true;                                  // the titles as the first row (.xlsx, .rtf, text)
    TextEncoding textEncoding = TextEncoding::Windows1252; // text files only
    QString tableName = QStringLiteral("Table1");          // SQLite only
};

std::unique_ptr<TableWriter> makeWriter(FileFormat format, const QString& path, const WriterOptions& options = {});

// The file name extension of a format, with its point (".xlsx").
QString extensionOf(FileFormat format);

} // namespace platform::exportfile
