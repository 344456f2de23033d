/*
 * Runs selects and statements on the connection's engine and passes a DbError on through
 * rethrowUnder with the caller's operation name; ForEachRow reads through a stream instead of one
 * whole result.
 */
#include "statements.h"

#include "connectionlost.h"
#include "dberror.h"
#include "rowstream.h"

namespace platform::db {

RowSet SelectRows(Connection& connection, const QString& operation, const QString& sql, const QVariantList& params,
                  const std::vector<FieldType>& types) {
    try {
        return connection.engine().select(sql, params, &types);
    } catch (const DbError& e) {
        rethrowUnder(operation, e);
    }
}

void ForEachRow(Connection& connection, const QString& operation, const QString& sql, const QVariantList& params,
                const std::function<void(const QVariantList&)>& visit, int rowsAtATime) {
    std::unique_ptr<RowStream> stream;
    std::vector<QVariantList> page;
    try {
        stream = connection.engine().selectStream(sql, params);
        // The rows of a page are visited even when fetch reports the end with it. The page is
        // cleared and reused, so a visitor must copy what it keeps.
        for (bool more = true; more;) {
            page.clear();
            more = stream->fetch(rowsAtATime, page);
            for (const QVariantList& row : page)
                visit(row);
        }
    } catch (const DbError& e) {
        rethrowUnder(operation, e);
    }
}

ExecResult RunStatement(Connection& connection, const QString& operation, const QString& sql,
                        const QVariantList& params) {
    try {
        return connection.engine().execute(sql, params);
    } catch (const DbError& e) {
        rethrowUnder(operation, e);
    }
}

} // namespace platform::db
