#pragma once
// The export's data files: a table's structure and rows as XML through the
// export models, the checksummed file list, the ZIP archive, and the reverse
// import that rebuilds exported tables in a folder database.
#include "exportmodels.h"

#include "db/connection.h"
#include "db/query.h"

#include <QByteArray>
#include <QIODevice>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace harvel {

// Gives a query the passwords of the encrypted tables before it runs.
using QueryPreparer = std::function<void(platform::db::Query&)>;

// Whether a table name may become SQL text or a file name: a letter or "_",
// then letters, digits and "_" (at most 64). Column names may also hold
// blanks inside (quoted where they are used).
bool IsPlainTableName(const QString& name);
bool IsPlainColumnName(const QString& name);

// The structure of a table of the connection: one field per column in
// column order. std::runtime_error for a table the database does not hold.
Owned<TTableMetadata> TableMetadataOf(platform::db::Connection& connection, const QString& tableName);

// Which rows of a query belong to the export, by one id column of the query
// (read, not written): a row is written only when its id is in `allowed`
// (when set), and the ids of the rows written are added to `collected`
// (when set).
struct TRowSelection {
    QString IdColumn;
    const QSet<qint64>* Allowed = nullptr;
    QSet<qint64>* Collected = nullptr;
};

// A text of an exported row that held characters Windows-1252 cannot store
// and was written with their nearest letters: the table, the row (by the
// table's counter column, else its first column) and the column.
struct TReplacedText {
    QString TableName;
    QString KeyColumn;
    QVariant Key;
    QString Column;
};

struct TTableExport {
    QString TableName;
    QString SelectText;            // empty: the whole table
    QStringList ExcludedColumns;   // left out of the rows, kept in the metadata
    QStringList EmptyDateColumns;  // dates before 31 December 1899 are written as empty
    TRowSelection Selection;
    QVariantMap Params;            // values of the select text's parameters
    std::vector<TReplacedText>* Replaced = nullptr; // when set, receives the texts replaced
};

// Writes the table's rows as table name + ".xml" into `folder` (TableData,
// one Records element a row, written a row at a time) and returns the
// table's metadata. Every text leaves in Windows-1252, the text of a memo
// as the hexadecimal of its Windows-1252 bytes (bytes of a binary column as
// they are); a character Windows-1252 cannot store is written as its nearest
// letter (nearestWindows1252Text), the row and column named in
// table.Replaced. Any failure becomes "Problem with " + the table name.
Owned<TTableMetadata> ExportTableData(platform::db::Connection& connection, const TTableExport& table,
                                      const QString& folder, const QueryPreparer& prepare);

// The day count of a date or date-time (days since 30 December 1899, the
// time of day as the fraction), and back.
double DayCountOf(const QVariant& value);
QDate DateOfDayCount(double days);
QDateTime DateTimeOfDayCount(double days);

// Per path the bare file name and the MD5 of the file (32 upper-case
// hexadecimal digits), sorted by name, ordinal and case-sensitive.
Owned<TFileInfoList> BuildFileInfoList(const QStringList& paths);
Owned<TExportReport> BuildExportReport(const QStringList& paths, const QString& containerPath);

// The archive of the files, each under its bare file name; an existing
// archive of that name is replaced. "Zipper Error:\r\n" + the reason.
void ZipFiles(const QStringList& paths, const QString& archivePath);
// Every entry into the folder; "UnZipper Error:\r\n" + the reason (an entry
// that is not a bare file name included).
QStringList UnzipToFolder(const QString& archivePath, const QString& folder);

// The files (not folders) of a folder; deleting them ("Can't delete
// file:\r\n" + path + "\r\nError:\r\n" + the reason).
QStringList ListFiles(const QString& folder);
void DeleteFiles(const QStringList& paths);
// Makes the folder (and its parents) readable by its owner only; raises
// `failureText` + folder + "\r\nError:\r\n" + the reason.
void MakePrivateFolder(const QString& folder, const QString& failureText);

// The pairs (file path, the file's contents) handed to the reverse import.
using FileContentList = std::vector<std::pair<QString, QByteArray>>;
// The contents of the entry with that file name (without case);
// "file " + name + " not found in file list".
const QByteArray& FindInFileList(const QString& fileName, const FileContentList& files);

// The largest Metadata.xml the rebuild reads: the description of an
// export's tables takes a few kilobytes a table, a megabyte or two for the
// longest export list; a larger one is damaged or none of Harvel's.
inline constexpr qint64 kMaxMetadataBytes = 16 * 1024 * 1024;

// Rebuilds the exported tables of the list (Metadata.xml and one file a
// table) in a folder database, under prefix + the exported name. The folder
// is made when missing and emptied first when asked. A Metadata.xml larger
// than kMaxMetadataBytes is refused before it is read; it is read a table at
// a time, each table rebuilt before the next.
void ImportExportFolder(const FileContentList& files, const QString& folder, bool clearFirst, const QString& prefix);
// The contents of one file of the export by its file name (without case),
// open for reading; raises when the export holds no such file.
using ExportFileOpener = std::function<std::unique_ptr<QIODevice>(const QString& fileName)>;
// The same from files opened one at a time, each table's file read a record
// at a time; tableDone (when set) after each table.
void ImportExportFolder(const ExportFileOpener& open, const QString& folder, bool clearFirst, const QString& prefix,
                        const std::function<void()>& tableDone = {});
// The opener of files on disk, found among the paths by their bare names.
ExportFileOpener OpenFromPaths(const QStringList& paths);
void CreateTableFromMetadata(platform::db::Connection& connection, const TTableMetadata& metadata);
QString SqlColumnDefinition(const TTableField& field);
void InsertXmlRecords(platform::db::Connection& connection, const TTableMetadata& metadata, const TTableData& data);
// The same from the table's XML text, read and inserted a record at a time
// (the memory of one record, however many the text holds); all or nothing.
void InsertXmlRecords(platform::db::Connection& connection, const TTableMetadata& metadata, const QByteArray& xml);
void InsertXmlRecords(platform::db::Connection& connection, const TTableMetadata& metadata, QIODevice& xml);

} // namespace harvel
