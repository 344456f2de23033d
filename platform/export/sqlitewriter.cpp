// A SQLite database file with one table: a column per title (names unique
// without regard to case), INTEGER, REAL and TEXT values, dates as
// yyyy-MM-dd and date-times as yyyy-MM-dd hh:mm:ss texts in DATE and
// DATETIME columns, Booleans 1/0 in BOOLEAN columns; all rows in one
// transaction. Written with the suite's SQLite library and no key, so
// the file is a plain SQLite database.
#include "stagedfile.h"
#include "tablewriter.h"
#include "textvalues.h"
#include "writers.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <optional>
#include <sqlcipher/sqlite3.h>

namespace platform::exportfile {

namespace {

QString quotedName(QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

const char* declaredType(ValueKind k) {
    switch (k) {
    case ValueKind::Integer: return "INTEGER";
    case ValueKind::Float: return "REAL";
    case ValueKind::Date: return "DATE";
    case ValueKind::DateTime: return "DATETIME";
    case ValueKind::Boolean: return "BOOLEAN";
    case ValueKind::Text: break;
    }
    return "TEXT";
}

class SqliteWriter : public TableWriter {
public:
    SqliteWriter(const QString& path, const WriterOptions& o) : m_path(path), m_options(o) {}
    ~SqliteWriter() override { close(); }

    void begin(const std::vector<ExportColumn>& columns) override {
        m_staged.emplace(m_path);
        m_columns = columns;
        // The staged file is there, empty and private: SQLite takes it as a
        // new database (it would make a file of its own with the umask's mode).
        if (sqlite3_open_v2(QFile::encodeName(m_staged->tempPath()).constData(), &m_db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            failDb();
        // A new file nobody else opens, put in place only when whole: no
        // journal, no waits for the disk, no locks taken again per statement.
        exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
             "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-16384;");
        QStringList titles;
        for (const ExportColumn& c : columns)
            titles << c.title;
        const QStringList names = uniqueNames(titles, 255);
        QStringList defs, marks;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            defs << quotedName(names[qsizetype(c)]) + QLatin1Char(' ') + QLatin1String(declaredType(columns[c].kind));
            marks << QStringLiteral("?");
        }
        exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quotedName(m_options.tableName), defs.join(QStringLiteral(", "))).toUtf8());
        exec("BEGIN");
        const QByteArray insert =
            QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(quotedName(m_options.tableName), marks.join(QLatin1Char(','))).toUtf8();
        if (sqlite3_prepare_v2(m_db, insert.constData(), -1, &m_insert, nullptr) != SQLITE_OK)
            failDb();
    }

    void addRow(const QVariantList& values) override {
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            const int i = int(c) + 1;
            const QVariant v = qsizetype(c) < values.size() ? values[qsizetype(c)] : QVariant();
            if (v.isNull()) {
                sqlite3_bind_null(m_insert, i);
                continue;
            }
            switch (m_columns[c].kind) {
            case ValueKind::Integer: sqlite3_bind_int64(m_insert, i, v.toLongLong()); break;
            case ValueKind::Float: sqlite3_bind_double(m_insert, i, v.toDouble()); break;
            case ValueKind::Boolean: sqlite3_bind_int(m_insert, i, v.toBool() ? 1 : 0); break;
            case ValueKind::Date: bindDate(i, v.toDate()); break;
            case ValueKind::DateTime: bindText(i, v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))); break;
            case ValueKind::Text: bindText(i, withoutControls(v.toString(), true)); break;
            }
        }
        if (sqlite3_step(m_insert) != SQLITE_DONE)
            failDb();
        sqlite3_reset(m_insert);
    }

    void finish() override {
        sqlite3_finalize(m_insert);
        m_insert = nullptr;
        exec("COMMIT");
        if (sqlite3_close(m_db) != SQLITE_OK)
            failDb();
        m_db = nullptr;
        m_staged->commit();
    }

private:
    // yyyy-MM-dd written straight into the statement's value.
    void bindDate(int i, const QDate& d) {
        if (d.year() < 1 || d.year() > 9999) {
            bindText(i, d.toString(Qt::ISODate));
            return;
        }
        char text[10];
        const auto digits = [&](int at, int value, int count) {
            for (int k = count - 1; k >= 0; --k, value /= 10)
                text[at + k] = char('0' + value % 10);
        };
        digits(0, d.year(), 4);
        text[4] = '-';
        digits(5, d.month(), 2);
        text[7] = '-';
        digits(8, d.day(), 2);
        sqlite3_bind_text(m_insert, i, text, int(sizeof text), SQLITE_TRANSIENT);
    }
    void bindText(int i, const QString& s) {
        const QByteArray b = s.toUtf8();
        sqlite3_bind_text(m_insert, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    void exec(const QByteArray& sql) {
        if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            failDb();
    }
    [[noreturn]] void failDb() {
        const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        close();
        fail(QStringLiteral("write"), m_path, why);
    }
    void close() {
        if (m_insert)
            sqlite3_finalize(m_insert);
        m_insert = nullptr;
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
    }

    QString m_path;
    WriterOptions m_options;
    std::optional<StagedFile> m_staged;
    std::vector<ExportColumn> m_columns;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

} // namespace

std::unique_ptr<TableWriter> makeSqliteWriter(const QString& path, const WriterOptions& options) {
    return std::make_unique<SqliteWriter>(path, options);
}

} // namespace platform::exportfile
