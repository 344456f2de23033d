/*
 * Tests whether a date range holds samples, then runs the shared export over it in mode 2; the run
 * does not repeat the check, so callers check first.
 */
#include "historicalexport.h"

namespace harvel {

THistoricalCheck CheckHistoricalRange(platform::db::Connection& connection, const QDate& from, const QDateTime& to,
                                      const QueryPreparer& prepare)
{
    // Equal moments are refused too: From 5 May with To 5 May 00:00 is ReversedDates, To 00:01
    // passes.
    if (!(from.startOfDay() < to))
        return THistoricalCheck::ReversedDates;
    platform::db::Query query(&connection);
    query.setSql(QStringLiteral("Select Pat_ID, Exportflag from OsPatient where Pat_ID IN (Select Pat_ID from OsPatPreg "
                                "where (Sampledate>=:RangeFrom) AND (SampleDate<=:RangeTo))"));
    query.setParam(QStringLiteral("RangeFrom"), from);
    query.setParam(QStringLiteral("RangeTo"), to);
    if (prepare)
        prepare(query);
    query.open();
    return query.isEmpty() ? THistoricalCheck::NoData : THistoricalCheck::Ok;
}

Owned<TExportReport> RunHistoricalExport(TExportRun run, const QDate& from, const QDateTime& to)
{
    run.Mode = 2;
    run.RangeFrom = from;
    run.RangeTo = to;
    return RunSharedDbExport(run);
}

} // namespace harvel
