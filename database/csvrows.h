#pragma once
// Default rows of a table as CSV: UTF-8, a header line of column names, fields
// separated by commas and quoted with '"' where needed ("" inside quotes is a
// quote). An empty unquoted field is null, a quoted empty field is empty text.
// Dates are yyyy-MM-dd, date-times yyyy-MM-dd HH:mm:ss, Booleans true/false.
// Lines beginning with '#' are comments (a source and its citation, say).
#include "db/tabledef.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class QTextStream;

namespace suite::database {

struct TableRows {
    QStringList columns;
    std::vector<QVariantList> rows; // values converted to the columns' types
    std::vector<int> lines;         // the line each row begins on
};

// Throws std::runtime_error naming the source and line of a fault (an unknown
// column, a value of the wrong type or too long, a wrong number of fields).
TableRows parseCsv(const QString& text, const platform::db::TableDef& def, const QString& source);

// The same rows read one at a time from a stream, so that a file of any size
// is read in memory of a record: the header is read on construction, each
// next() gives the following row. Faults as parseCsv.
class CsvRowReader {
public:
    CsvRowReader(QTextStream& in, const platform::db::TableDef& def, const QString& source);
    ~CsvRowReader();
    const QStringList& columns() const;
    // False at the end of the stream; `row` holds the next row otherwise.
    bool next(QVariantList& row);
    // The line on which the last row given began.
    int line() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace suite::database
