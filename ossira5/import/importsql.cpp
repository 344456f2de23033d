#include "importsql.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/rowstream.h"

#include <QDate>
#include <QStringList>

namespace ossira5 {

using namespace platform::db;

RowSet SelectRows(Connection& connection, const QString& operation, const QString& sql, const QVariantList& params,
                  const std::vector<FieldType>& types) {
    try {
        return connection.engine().select(sql, params, &types);
    } catch (const DbError& e) {
        rethrowUnder(operation, e);
    }
}

void ForEachRow(Connection& connection, const QString& operation, const QString& sql, const QVariantList& params,
                const std::function<void(const QVariantList&)>& visit) {
    std::unique_ptr<RowStream> stream;
    std::vector<QVariantList> page;
    try {
        stream = connection.engine().selectStream(sql, params);
        for (bool more = true; more;) {
            page.clear();
            more = stream->fetch(1000, page);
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

const QString& KeyPlaceholders() {
    static const QString text = [] {
        QStringList marks;
        for (size_t i = 0; i < kKeysAtATime; ++i)
            marks << QStringLiteral("?");
        return marks.join(QLatin1String(", "));
    }();
    return text;
}

QVariantList KeyChunk(const std::vector<qint64>& keys, size_t from) {
    QVariantList out;
    out.reserve(static_cast<qsizetype>(kKeysAtATime));
    for (size_t i = from; i < from + kKeysAtATime; ++i)
        out << (i < keys.size() ? keys[i] : qint64(-1));
    return out;
}

QVariant NullableText(const QString& text) { return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text); }
QVariant NullableDate(const QDate& date) { return date.isValid() ? QVariant(date) : QVariant(QMetaType(QMetaType::QDate)); }
QString TextOf(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }

} // namespace ossira5
