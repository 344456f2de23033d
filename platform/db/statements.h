#pragma once
// Statements run straight on a connection's engine with "?" placeholders:
// the engine keeps each statement prepared under its text, so a statement
// run again and again is prepared once and not parsed at each run. Errors
// are named by the operation given, a lost connection kept as such.
#include "connection.h"
#include "engine.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace platform::db {

// Rows of a select, each column in the form of its field type.
RowSet SelectRows(Connection& connection, const QString& operation, const QString& sql, const QVariantList& params,
                  const std::vector<FieldType>& types);
// The rows of a select walked `rowsAtATime` at a time, each in the engine's
// natural form (numbers, texts), so that a result of any length is read in
// the memory of those rows.
void ForEachRow(Connection& connection, const QString& operation, const QString& sql, const QVariantList& params,
                const std::function<void(const QVariantList&)>& visit, int rowsAtATime = 1000);
ExecResult RunStatement(Connection& connection, const QString& operation, const QString& sql,
                        const QVariantList& params = {});

} // namespace platform::db
