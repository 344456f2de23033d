#pragma once
// The writer of each format (makeWriter chooses among them).
#include "tablewriter.h"

namespace platform::exportfile {

std::unique_ptr<TableWriter> makeXlsxWriter(const QString& path, const WriterOptions& options);
std::unique_ptr<TableWriter> makeSavWriter(const QString& path, const WriterOptions& options);
std::unique_ptr<TableWriter> makeRtfWriter(const QString& path, const WriterOptions& options);
std::unique_ptr<TableWriter> makeTextWriter(const QString& path, const WriterOptions& options);
std::unique_ptr<TableWriter> makeSqliteWriter(const QString& path, const WriterOptions& options);

// Names from titles, unique without regard to case: a name met before gets
// "_2", "_3", ... appended (cut to `maxLength` characters first).
QStringList uniqueNames(const QStringList& names, int maxLength);

// Valid, unique .sav variable names made from the titles.
QStringList spssNames(const QStringList& titles);

} // namespace platform::exportfile
