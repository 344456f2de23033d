#include "kvtfill.h"

#include "core/tablepasswords.h"

#include "database/csvrows.h"
#include "database/layout.h"
#include "database/schema.h"
#include "db/query.h"

#include <QIODevice>
#include <QTextStream>

namespace ossira5 {

namespace {

int fill(platform::db::Connection& connection, suite::database::CsvRowReader& rows) {
    const QString table = QStringLiteral("KVT_REC4");
    if (!connection.tableExists(table))
        suite::database::createDefaultTable(connection, table);
    QStringList names, holders;
    for (int i = 0; i < rows.columns().size(); ++i) {
        names << QLatin1Char('"') + rows.columns()[i] + QLatin1Char('"');
        holders << QStringLiteral(":v%1").arg(i);
    }
    platform::db::Query q(&connection, QStringLiteral("fill KVT_REC4"));
    q.setSql(QStringLiteral("INSERT INTO KVT_REC4 (%1) VALUES (%2)").arg(names.join(", "), holders.join(", ")));
    int count = 0;
    connection.inTransaction([&] {
        QVariantList row;
        while (rows.next(row)) {
            for (int i = 0; i < row.size(); ++i)
                q.setParam(QStringLiteral("v%1").arg(i), row[i]);
            ExecuteWithStatementPasswords(q);
            ++count;
        }
    });
    return count;
}

} // namespace

int FillDownloadTable(platform::db::Connection& connection, const QString& csvText, const QString& source) {
    QString text = csvText;
    QTextStream in(&text, QIODevice::ReadOnly);
    suite::database::CsvRowReader rows(in, suite::database::schemaTable(QStringLiteral("KVT_REC4")), source);
    return fill(connection, rows);
}

int FillDownloadTable(platform::db::Connection& connection, QIODevice& file, const QString& source) {
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    suite::database::CsvRowReader rows(in, suite::database::schemaTable(QStringLiteral("KVT_REC4")), source);
    return fill(connection, rows);
}

} // namespace ossira5
