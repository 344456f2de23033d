#pragma once
// The export's column lists: one list per record table, filled from the
// catalogue OsStatParams (the rows with ExportEnabled true), and the query
// that joins the record tables with the ticked columns.
#include "export/tablewriter.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>
#include <vector>

namespace platform::db {
class Connection;
class Table;
} // namespace platform::db

namespace ossira5 {

// The record tables of the six lists, in list order.
inline constexpr int kExportLists = 6;
const std::array<QString, kExportLists>& ExportTables();

// One item of a column list: a catalogue row.
struct TExportItem {
    int StatParam_ID = 0;
    QString Caption;     // the translated description
    QString Description; // as stored
    int Description_ID = 0;
    QString ParameterField;
    QString ExportLookupTable, ExportLookupField, ExportLookupKeyField;
    bool Checked = false; // the tick mark
};
using TExportLists = std::array<std::vector<TExportItem>, kExportLists>;

// The items of the six lists in catalogue order (qryExportColumns of each table).
TExportLists LoadExportColumns(platform::db::Connection& connection);

// The export formats in the order of the format list.
enum class TExportFormat { Excel, Access, Word, SPSS, ASCII };
const QStringList& ExportFormatNames(); // "MS Excel", "MS Access", "MS Word", "SPSS", "ASCII"
// The format of a list text: an empty text is "MS Excel"; a text that names no format gives none.
std::optional<TExportFormat> ExportFormatOfText(const QString& text);
platform::exportfile::FileFormat FileFormatOf(TExportFormat format);
// Access and Word write every prepared row; the others the chosen rows.
bool ExportsAllRows(TExportFormat format);

struct TExportSQL {
    QString Sql;          // lines joined by '\n'
    QStringList Titles;   // one per ticked column, in column order
    QString UnknownName;  // a catalogue name the database does not have; then nothing is to be exported
};

// The options BuildExportSQL reads from the configuration ("ImportExport").
struct TExportCheckOptions {
    bool SaveExportSettings = false; // every stored tick mark is cleared first
    bool ExactCheck = false;         // every item's mark is written, not only up to the last ticked one
};

// Builds the export statement from the ticked items and stores the tick marks
// in the catalogue (`tblStatParams`, open) as it goes. Table, column and
// lookup names are checked against the database and quoted; the first that
// the database does not have is named in UnknownName. A lookup is an outer
// join: a code without its lookup row gives an empty text. Each column is named
// <table>_<column> (a lookup L<n>_<column>), so that no two share a name.
TExportSQL BuildExportSQL(platform::db::Connection& connection, platform::db::Table& tblStatParams,
                          const TExportLists& lists, TExportFormat format, const TExportCheckOptions& options);

// Stores one tick mark: edits the catalogue row of `id` (when found) and
// posts. A failing write is dropped: the mark is a convenience.
void StoreTickMark(platform::db::Table& tblStatParams, int id, bool value);

} // namespace ossira5
