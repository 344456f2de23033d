#pragma once
// Fills the download table KVT_REC4 from CSV text as an analyser interface
// would: a header line naming columns of KVT_REC4 (Lastname, Firstname, Date,
// Time, Analyt, Result, Birth, PatID, LabID, ...), one line per result; dates
// yyyy-MM-dd, times as date-times yyyy-MM-dd HH:mm:ss.
#include "db/connection.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace ossira5 {

// Appends the lines in one transaction (the table is created when missing);
// returns how many. Throws std::runtime_error naming the line of a fault (a
// line the table already holds or that the file gives twice included) and
// DbError when the database refuses a line otherwise; nothing is appended then.
int FillDownloadTable(platform::db::Connection& connection, const QString& csvText, const QString& source);
// The same from an analyser's file in its encoding (as DecodeAnalyserFile
// reads it), read a line at a time: the memory it takes does not grow with
// the file. A line that cannot be read is refused with its number.
int FillDownloadTable(platform::db::Connection& connection, QIODevice& file, const QString& source);

// The text of an analyser's file: UTF-8, with or without byte-order mark, or
// Windows-1252 as the analyser writes it when the file is not UTF-8. Throws
// std::runtime_error naming the line of a byte that neither reads (a broken
// UTF-8 sequence after a byte-order mark, a byte Windows-1252 leaves
// unassigned, a control character other than a tab).
QString DecodeAnalyserFile(const QByteArray& bytes, const QString& source);

// Opens the installation beside the program as its programs do: its
// table-password settings (and server), the database of the alias "Ossira5".
// Throws std::runtime_error when the program folder has no installation.
void OpenInstallationDatabase(platform::db::Connection& connection);

} // namespace ossira5
