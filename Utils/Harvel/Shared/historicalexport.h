#pragma once
// The historical export: every patient with a sample in a date range,
// exported once more in mode 2. It selects the patients of its range
// directly and never writes the export flags.
#include "sdbexport.h"

#include <QDate>

namespace harvel {

enum class THistoricalCheck { Ok, ReversedDates, NoData };

// To must be later than the start of the day From; at least one pregnancy
// sampled in the range (both ends included: a To of today's date and the
// current time takes today's samples).
THistoricalCheck CheckHistoricalRange(platform::db::Connection& connection, const QDate& from, const QDateTime& to,
                                      const QueryPreparer& prepare);

// The run in mode 2 for the range (the checks above first).
Owned<TExportReport> RunHistoricalExport(TExportRun run, const QDate& from, const QDateTime& to);

} // namespace harvel
