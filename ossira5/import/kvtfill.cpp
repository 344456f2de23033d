#include "kvtfill.h"

#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"

#include "database/csvrows.h"
#include "database/layout.h"
#include "database/schema.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/sqliteengine.h"
#include "shell/adsini.h"
#include "shell/windows1252.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>

namespace ossira5 {

namespace {
[[noreturn]] void refuseLine(const QString& source, int line, const QString& what) {
    throw std::runtime_error(QStringLiteral("data %1, line %2: %3").arg(source).arg(line).arg(what).toStdString());
}

// True when every byte of `bytes` is part of a UTF-8 character.
bool isUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace

QString DecodeAnalyserFile(const QByteArray& bytes, const QString& source) {
    static const QByteArray bom("\xEF\xBB\xBF");
    const bool withBom = bytes.startsWith(bom);
    const QByteArray body = withBom ? bytes.mid(bom.size()) : bytes;
    const bool utf8 = withBom || isUtf8(body);
    QString text;
    int line = 1;
    qsizetype start = 0;
    while (start <= body.size()) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0)
            end = body.size();
        const QByteArray raw = body.mid(start, end - start);
        QString decoded;
        if (utf8) {
            if (!isUtf8(raw))
                refuseLine(source, line, QStringLiteral("the bytes are not UTF-8 (the file begins with the UTF-8 mark)"));
            decoded = QString::fromUtf8(raw);
        } else {
            decoded = platform::shell::decodeWindows1252(raw);
        }
        for (const QChar c : decoded) {
            const char16_t u = c.unicode();
            if ((u < 0x20 && u != u'\t' && u != u'\r') || (u >= 0x7F && u <= 0x9F))
                refuseLine(source, line,
                           QStringLiteral("the byte 0x%1 is not a character of the file's encoding (%2)")
                               .arg(utf8 ? QString::number(u, 16) : QString::number(u, 16).toUpper(),
                                    utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252")));
        }
        text += decoded;
        if (end < body.size())
            text += u'\n';
        start = end + 1;
        ++line;
    }
    return text;
}

void OpenInstallationDatabase(platform::db::Connection& connection) {
    const QString settings = DefaultTablePasswordConfigPath();
    if (!QFileInfo::exists(settings))
        throw std::runtime_error(("there is no installation beside this program (no " + settings +
                                  "); start the program once first")
                                     .toStdString());
    SetTablePasswordConfig(LoadTablePasswordConfig(settings));
    SetServerSettings(ReadServerSettings(settings));
    // The folder must hold the database: an empty one is never made here.
    const auto alias = platform::shell::resolveAlias(QStringLiteral("Ossira5"), platform::shell::defaultAdsIniPath());
    if (!CurrentServerSettings().isSet() &&
        (!alias || !QFileInfo::exists(alias->folder + "/" + platform::db::SqliteEngine::kMainFile)))
        throw std::runtime_error(("there is no database beside this program (the alias Ossira5 of " +
                                  platform::shell::defaultAdsIniPath() +
                                  " names no folder holding one); start the program once first")
                                     .toStdString());
    connection.setAliasName(QStringLiteral("Ossira5"));
    connection.setPrivateTables(suite::database::privateTables());
    UseInstallationServer(connection);
    connection.connect();
}

int FillDownloadTable(platform::db::Connection& connection, const QString& csvText, const QString& source) {
    const QString table = QStringLiteral("KVT_REC4");
    const suite::database::TableRows rows =
        suite::database::parseCsv(csvText, suite::database::schemaTable(table), source);
    platform::db::Query q(&connection, QStringLiteral("fill KVT_REC4"));
    // The table's file is read under the main table password.
    SetStatementPasswords(q);
    if (!connection.tableExists(table))
        suite::database::createDefaultTable(connection, table);
    QStringList names, holders;
    for (int i = 0; i < rows.columns.size(); ++i) {
        names << QLatin1Char('"') + rows.columns[i] + QLatin1Char('"');
        holders << QStringLiteral(":v%1").arg(i);
    }
    q.setSql(QStringLiteral("INSERT INTO KVT_REC4 (%1) VALUES (%2)").arg(names.join(", "), holders.join(", ")));
    connection.inTransaction([&] {
        for (size_t r = 0; r < rows.rows.size(); ++r) {
            const QVariantList& row = rows.rows[r];
            for (int i = 0; i < row.size(); ++i)
                q.setParam(QStringLiteral("v%1").arg(i), row[i]);
            try {
                ExecuteWithStatementPasswords(q);
            } catch (const platform::db::DbError& e) {
                if (e.code() != platform::db::ErrDuplicateKey)
                    throw;
                refuseLine(source, rows.lines[r],
                           QStringLiteral("the same result (name, date, time, analyte and value) is already in "
                                          "KVT_REC4 or given twice in the file; nothing was written"));
            }
        }
    });
    return static_cast<int>(rows.rows.size());
}

} // namespace ossira5
