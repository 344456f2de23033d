#pragma once
// The import's statements, run straight on the connection's engine
// (db/statements.h): a statement run for every line is prepared once a run.
// The tables must be readable to the connection (the import gives the
// statement passwords when its run begins, and the main data module's tables
// are open).
#include "db/statements.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace ossira5 {

using platform::db::ForEachRow;
using platform::db::RunStatement;
using platform::db::SelectRows;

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
