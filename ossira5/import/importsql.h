#pragma once
// The import's statements, run straight on the connection's engine with "?"
// placeholders: the engine keeps each statement prepared under its text, so
// a statement run for every line is prepared once a run and nothing is
// parsed again at each line. The tables must be readable to the connection
// (the import gives the statement passwords when its run begins, and the
// main data module's tables are open).
#include "db/connection.h"
#include "db/engine.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace ossira5 {

// Rows of a select, each column in the form of its field type.
platform::db::RowSet SelectRows(platform::db::Connection& connection, const QString& operation, const QString& sql,
                                const QVariantList& params, const std::vector<platform::db::FieldType>& types);
// The rows of a select walked a page at a time, each in the engine's natural
// form (numbers, texts), so that a result of any length is read in the memory
// of a page.
void ForEachRow(platform::db::Connection& connection, const QString& operation, const QString& sql,
                const QVariantList& params, const std::function<void(const QVariantList&)>& visit);
platform::db::ExecResult RunStatement(platform::db::Connection& connection, const QString& operation,
                                      const QString& sql, const QVariantList& params = {});

// The keys a statement names at a time in its "IN (?, ...)" list: one text
// of the statement for every chunk, so that it stays prepared.
constexpr size_t kKeysAtATime = 500;
// "?, ?, ..." of kKeysAtATime placeholders.
const QString& KeyPlaceholders();
// The keys [from, from + kKeysAtATime) of `keys` as parameters, the list
// filled up with a key no row has.
QVariantList KeyChunk(const std::vector<qint64>& keys, size_t from);

// A value of a nullable column: an empty text or an invalid date is null.
QVariant NullableText(const QString& text);
QVariant NullableDate(const class QDate& date);
QString TextOf(const QVariant& value);

} // namespace ossira5
