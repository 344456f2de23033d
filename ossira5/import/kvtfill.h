#pragma once
// Fills the download table KVT_REC4 from CSV text as an analyser interface
// would: a header line naming columns of KVT_REC4 (Lastname, Firstname, Date,
// Time, Analyt, Result, Birth, PatID, LabID, ...), one line per result; dates
// yyyy-MM-dd, times as date-times yyyy-MM-dd HH:mm:ss.
#include "db/connection.h"

#include <QString>

class QIODevice;

namespace ossira5 {

// Appends the lines in one transaction (the table is created when missing);
// returns how many. Throws std::runtime_error naming the line of a fault and
// DbError when the database refuses a line; nothing is appended then.
int FillDownloadTable(platform::db::Connection& connection, const QString& csvText, const QString& source);
// The same from a file (UTF-8), read a line at a time: the memory it takes
// does not grow with the file.
int FillDownloadTable(platform::db::Connection& connection, QIODevice& file, const QString& source);

} // namespace ossira5
