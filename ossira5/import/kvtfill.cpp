#include "kvtfill.h"

#include "core/tablepasswords.h"

#include "database/csvrows.h"
#include "database/layout.h"
#include "database/schema.h"
#include "db/query.h"

namespace ossira5 {

int FillDownloadTable(platform::db::Connection& connection, const QString& csvText, const QString& source) {
    const QString table = QStringLiteral("KVT_REC4");
    const suite::database::TableRows rows =
        suite::database::parseCsv(csvText, suite::database::schemaTable(table), source);
    if (!connection.tableExists(table))
        suite::database::createDefaultTable(connection, table);
    QStringList names, holders;
    for (int i = 0; i < rows.columns.size(); ++i) {
        names << QLatin1Char('"') + rows.columns[i] + QLatin1Char('"');
        holders << QStringLiteral(":v%1").arg(i);
    }
    platform::db::Query q(&connection, QStringLiteral("fill KVT_REC4"));
    q.setSql(QStringLiteral("INSERT INTO KVT_REC4 (%1) VALUES (%2)").arg(names.join(", "), holders.join(", ")));
    connection.inTransaction([&] {
        for (const QVariantList& row : rows.rows) {
            for (int i = 0; i < row.size(); ++i)
                q.setParam(QStringLiteral("v%1").arg(i), row[i]);
            ExecuteWithStatementPasswords(q);
        }
    });
    return static_cast<int>(rows.rows.size());
}

} // namespace ossira5
