#include "kvtfill.h"

#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"

#include "database/csvrows.h"
#include "database/layout.h"
#include "database/schema.h"
#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/sqliteengine.h"
#include "shell/adsini.h"
#include "shell/windows1252.h"

#include <QBuffer>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>
#include <QTextStream>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace ossira5 {

namespace {
const QByteArray kUtf8Mark("\xEF\xBB\xBF");

QString lineFault(const QString& source, int line, const QString& what) {
    return QStringLiteral("data %1, line %2: %3").arg(source).arg(line).arg(what);
}

[[noreturn]] void refuseLine(const QString& source, int line, const QString& what) {
    throw std::runtime_error(lineFault(source, line, what).toStdString());
}

// True when every byte of `bytes` is part of a UTF-8 character.
bool isUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// One line of the file (without its line feed) in the file's encoding, or
// the fault that refuses it: bytes that are not UTF-8 in a UTF-8 file, or a
// control character other than a tab (and the CR of a CR LF).
QString decodeLine(const QByteArray& raw, bool utf8, QString* fault) {
    QString decoded;
    if (utf8) {
        if (!isUtf8(raw)) {
            *fault = QStringLiteral("the bytes are not UTF-8 (the file begins with the UTF-8 mark)");
            return {};
        }
        decoded = QString::fromUtf8(raw);
    } else {
        decoded = platform::shell::decodeWindows1252(raw);
    }
    for (const QChar c : decoded) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\r') || (u >= 0x7F && u <= 0x9F)) {
            *fault = QStringLiteral("the byte 0x%1 is not a character of the file's encoding (%2)")
                         .arg(utf8 ? QString::number(u, 16) : QString::number(u, 16).toUpper(),
                              utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252"));
            return {};
        }
    }
    return decoded;
}

// The encoding of an analyser's file, found by reading it once a line at a
// time: UTF-8 when it begins with the UTF-8 mark or every line is UTF-8,
// else Windows-1252. The device is left at its start.
bool fileIsUtf8(QIODevice& file) {
    const bool withMark = file.peek(kUtf8Mark.size()) == kUtf8Mark;
    bool utf8 = true;
    while (utf8 && !file.atEnd())
        utf8 = isUtf8(file.readLine());
    file.seek(0);
    return withMark || utf8;
}

// The analyser's file decoded a line at a time and given on as UTF-8, so that
// a file of any size is read in the memory of a line. A line that cannot be
// read ends the text; its fault is kept for the caller (no exception crosses
// the stream).
class DecodedLines final : public QIODevice {
public:
    DecodedLines(QIODevice& in, bool utf8, QString source) : m_in(in), m_utf8(utf8), m_source(std::move(source)) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    const std::optional<QString>& fault() const { return m_fault; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        while (m_buffer.size() - m_pos < maxSize && !m_fault && !m_in.atEnd()) {
            QByteArray raw = m_in.readLine();
            ++m_line;
            const bool feed = raw.endsWith('\n');
            if (feed)
                raw.chop(1);
            if (m_line == 1 && raw.startsWith(kUtf8Mark))
                raw.remove(0, kUtf8Mark.size());
            QString why;
            const QString decoded = decodeLine(raw, m_utf8, &why);
            if (!why.isEmpty()) {
                m_fault = lineFault(m_source, m_line, why);
                break;
            }
            if (m_pos > 0) {
                m_buffer.remove(0, m_pos);
                m_pos = 0;
            }
            m_buffer += decoded.toUtf8();
            if (feed)
                m_buffer += '\n';
        }
        const qint64 n = std::min<qint64>(maxSize, m_buffer.size() - m_pos);
        if (n <= 0)
            return -1;
        std::memcpy(data, m_buffer.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& m_in;
    const bool m_utf8;
    const QString m_source;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    int m_line = 0;
    std::optional<QString> m_fault;
};
} // namespace

QString DecodeAnalyserFile(const QByteArray& bytes, const QString& source) {
    const bool withMark = bytes.startsWith(kUtf8Mark);
    const QByteArray body = withMark ? bytes.mid(kUtf8Mark.size()) : bytes;
    const bool utf8 = withMark || isUtf8(body);
    QString text;
    int line = 1;
    qsizetype start = 0;
    while (start <= body.size()) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0)
            end = body.size();
        QString fault;
        const QString decoded = decodeLine(body.mid(start, end - start), utf8, &fault);
        if (!fault.isEmpty())
            refuseLine(source, line, fault);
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

int FillDownloadTable(platform::db::Connection& connection, QIODevice& file, const QString& source) {
    const QString table = QStringLiteral("KVT_REC4");
    DecodedLines lines(file, fileIsUtf8(file), source);
    QTextStream in(&lines);
    in.setEncoding(QStringConverter::Utf8);
    platform::db::Query q(&connection, QStringLiteral("fill KVT_REC4"));
    // The table's file is read under the main table password.
    SetStatementPasswords(q);
    if (!connection.tableExists(table))
        suite::database::createDefaultTable(connection, table);
    int count = 0;
    try {
        suite::database::CsvRowReader rows(in, suite::database::schemaTable(table), source);
        QStringList names, holders;
        for (int i = 0; i < rows.columns().size(); ++i) {
            names << QLatin1Char('"') + rows.columns()[i] + QLatin1Char('"');
            holders << QStringLiteral("?");
        }
        // One statement for every line, kept prepared by the engine; the
        // table's password was given above.
        const QString sql =
            QStringLiteral("INSERT INTO KVT_REC4 (%1) VALUES (%2)").arg(names.join(", "), holders.join(", "));
        platform::db::Engine& engine = connection.engine();
        connection.inTransaction([&] {
            QVariantList row;
            while (rows.next(row)) {
                try {
                    engine.execute(sql, row);
                } catch (const platform::db::DbError& e) {
                    if (e.code() != platform::db::ErrDuplicateKey)
                        platform::db::rethrowUnder(
                            lineFault(source, rows.line(), QStringLiteral("write the line into KVT_REC4")), e);
                    refuseLine(source, rows.line(),
                               QStringLiteral("the same result (name, date, time, analyte and value) is already in "
                                              "KVT_REC4 or given twice in the file; nothing was written"));
                }
                ++count;
            }
            // A line that could not be read ended the text: nothing is kept.
            if (lines.fault())
                throw std::runtime_error(lines.fault()->toStdString());
        });
    } catch (const std::runtime_error&) {
        // The reader may have met the cut text first; the unreadable line is the cause.
        if (lines.fault())
            throw std::runtime_error(lines.fault()->toStdString());
        throw;
    }
    return count;
}

int FillDownloadTable(platform::db::Connection& connection, const QString& csvText, const QString& source) {
    QByteArray bytes = csvText.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return FillDownloadTable(connection, buffer, source);
}

} // namespace ossira5
