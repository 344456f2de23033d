#pragma once
// Writing the prepared rows to the export file: the statement is run again
// and walked forward once, so the memory stays that of one row and the
// writer's; every row, or the chosen rows by their position in the
// statement's order.
#include "exportcolumns.h"

#include <QVariantMap>
#include <functional>
#include <vector>

namespace platform::db {
class Connection;
}

namespace ossira5 {

struct TExportJob {
    QString Sql;
    QVariantMap Params;
    QStringList Titles;          // column titles; a column without one keeps its field name
    TExportFormat Format = TExportFormat::Excel;
    bool AllRows = true;         // every row of the statement
    std::vector<qint64> RecNos;  // else these rows (positions from 1), in any order
    qint64 Total = 0;            // the rows to write, for the progress
    QString FileName;
    platform::exportfile::TextEncoding Encoding = platform::exportfile::TextEncoding::Windows1252;
};

enum class TExportResult { Written, Cancelled };

// Called after every few rows with the rows written so far and the job's
// total; returning false cancels the export.
using TExportProgress = std::function<bool(qint64 done, qint64 total)>;

// Writes the file. A cancelled or failed export leaves no file under the
// name (an older one stays as it was). Failures throw: ExportError naming the
// file, or the database error of the statement.
TExportResult RunExport(platform::db::Connection& connection, const TExportJob& job,
                        const TExportProgress& progress = {});

// Removes what exports killed while they wrote into `folder` left there
// (their private work folders); returns how many. Errors are dropped: what
// cannot be removed now goes at the next export into the folder.
int RemoveAbandonedExports(const QString& folder);

// The file that keeps the last export statement, in `folder` (the user's
// settings folder); written with WriteExportQuery, errors dropped.
QString ExportQueryPath(const QString& folder);
void WriteExportQuery(const QString& folder, const QString& sql);

} // namespace ossira5
