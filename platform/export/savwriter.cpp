// The statistics file (.sav) through ReadStat. A .sav file states its row
// count and its string widths before the first row, so the rows are spooled
// to a temporary file first (the memory stays that of one row) and written at
// finish. Variables: valid, unique names made from the titles, the titles as
// labels; numbers numeric, dates and date-times SPSS date variables, Booleans
// numeric 1/0 labelled "True"/"False", texts strings as wide as their longest
// value.
#include "stagedfile.h"
#include "tablewriter.h"
#include "textvalues.h"
#include "writers.h"

#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryFile>
#include <optional>
#include <readstat.h>

namespace platform::exportfile {

namespace {

constexpr int kMaxName = 64;
// SPSS counts dates as seconds from midnight of this day; insert turns a date into days from here
// times 86400.
const QDate kSpssEpoch(1582, 10, 14);

// Folds a title to ASCII: German umlauts by the table, other accented letters to their base
// letter, each run of anything else to one "_", none at the start or end. "Größe (m²)" becomes
// "Groesse_m". A title without a usable character gives an empty text.
QString asciiLetters(const QString& title) {
    static const QHash<QChar, QString> kFold = {
        {QChar(0xE4), "ae"}, {QChar(0xF6), "oe"}, {QChar(0xFC), "ue"}, {QChar(0xC4), "Ae"},
        {QChar(0xD6), "Oe"}, {QChar(0xDC), "Ue"}, {QChar(0xDF), "ss"},
    };
    QString out;
    for (QChar c : title) {
        if (kFold.contains(c)) {
            out += kFold.value(c);
            continue;
        }
        const QString base = QString(c).normalized(QString::NormalizationForm_D);
        const QChar b = base.isEmpty() ? c : base.front();
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))
            out += b;
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char('_')))
            out += QLatin1Char('_');
    }
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    return out;
}

} // namespace

// A valid variable name for each title: ASCII letters, digits and "_", a
// letter first, not a reserved word, at most 64 characters, unique.
QStringList spssNames(const QStringList& titles) {
    static const QSet<QString> kReserved = {"ALL", "AND", "BY", "EQ", "GE", "GT", "LE",
                                            "LT",  "NE",  "NOT", "OR", "TO", "WITH"};
    QStringList names;
    for (const QString& t : titles) {
        QString n = asciiLetters(t);
        if (n.isEmpty() || !n.front().isLetter())
            n.prepend(QStringLiteral("V"));
        if (kReserved.contains(n.toUpper()))
            n += QStringLiteral("_");
        names << n;
    }
    // Made unique last, because the steps above can bring different titles together: "Größe" and
    // "Groesse" both arrive as "Groesse".
    return uniqueNames(names, kMaxName);
}

namespace {

// ReadStat calls this for its output, with the QFile given to readstat_begin_writing_sav as ctx. A
// short write counts as a failure, and -1 makes the library return an error, which check reports.
ssize_t writeBytes(const void* data, size_t len, void* ctx) {
    auto* file = static_cast<QFile*>(ctx);
    return file->write(static_cast<const char*>(data), qint64(len)) == qint64(len) ? ssize_t(len) : -1;
}

// Takes begin once, then addRow for each row, then finish. addRow spools one QVariant per column,
// and finish reads them back in the same order, so the two loops over m_columns must stay alike.
class SavWriter : public TableWriter {
public:
    SavWriter(const QString& path, const WriterOptions&) : m_path(path) {}

    void begin(const std::vector<ExportColumn>& columns) override {
        m_staged.emplace(m_path);
        m_columns = columns;
        // Starts at 1, so a text column with only null or empty values still has a width.
        m_widths.assign(columns.size(), 1);
        // The rows wait in the work folder, private and removed with it.
        m_spool.setFileTemplate(m_staged->workFilePath(QStringLiteral("rows.XXXXXX")));
        if (!m_spool.open())
            fail(QStringLiteral("write"), m_path, QStringLiteral("no temporary file: ") + m_spool.errorString());
        m_stream.setDevice(&m_spool);
    }

    void addRow(const QVariantList& values) override {
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            // A short row is filled up with nulls and surplus values are left out, which keeps the
            // spool at exactly one value per column.
            QVariant v = qsizetype(c) < values.size() ? values[qsizetype(c)] : QVariant();
            if (m_columns[c].kind == ValueKind::Text && !v.isNull()) {
                // A string of the file is one line without control characters.
                v = withoutControls(v.toString(), false);
                // The width counts UTF-8 bytes, as finish inserts UTF-8: "Größe" has 5 characters
                // and needs 7. It is measured on the cleaned text, the same that is spooled.
                m_widths[c] = std::max<qsizetype>(m_widths[c], v.toString().toUtf8().size());
            }
            m_stream << v;
        }
        if (m_stream.status() != QDataStream::Ok)
            fail(QStringLiteral("write"), m_path, QStringLiteral("the temporary file is full: ") + m_spool.errorString());
        ++m_rows;
    }

    void finish() override {
        QFile out(m_staged->tempPath());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("write"), m_path, out.errorString());
        readstat_writer_t* w = readstat_writer_init();
        // Frees the writer on every way out, a failed check included. `out` is declared earlier
        // and so outlives it.
        const auto cleanup = qScopeGuard([w] { readstat_writer_free(w); });
        readstat_set_data_writer(w, &writeBytes);
        readstat_label_set_t* booleans = nullptr;
        QStringList titles;
        for (const ExportColumn& c : m_columns)
            titles << c.title;
        const QStringList names = spssNames(titles);
        std::vector<readstat_variable_t*> vars;
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            const ValueKind kind = m_columns[c].kind;
            const bool text = kind == ValueKind::Text;
            readstat_variable_t* v = readstat_add_variable(w, names[qsizetype(c)].toUtf8().constData(),
                                                           text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
                                                           text ? size_t(m_widths[c]) : 0);
            readstat_variable_set_label(v, withoutControls(m_columns[c].title, false).toUtf8().constData());
            switch (kind) {
            // The formats set how values are shown, not what is stored: dates remain numbers of
            // seconds. F11.0 has room for -2147483648.
            case ValueKind::Integer: readstat_variable_set_format(v, "F11.0"); break;
            case ValueKind::Float: readstat_variable_set_format(v, "F12.4"); break;
            case ValueKind::Date: readstat_variable_set_format(v, "EDATE10"); break;
            case ValueKind::DateTime: readstat_variable_set_format(v, "DATETIME20"); break;
            case ValueKind::Boolean:
                if (!booleans) {
                    booleans = readstat_add_label_set(w, READSTAT_TYPE_DOUBLE, "boolean");
                    readstat_label_double_value(booleans, 1, "True");
                    readstat_label_double_value(booleans, 0, "False");
                }
                readstat_variable_set_format(v, "F1.0");
                readstat_variable_set_label_set(v, booleans);
                break;
            case ValueKind::Text: break;
            }
            vars.push_back(v);
        }
        // The variables and labels must be complete here, and m_rows must equal the rows written
        // below.
        check(readstat_begin_writing_sav(w, &out, long(m_rows)));
        m_spool.seek(0);
        m_stream.resetStatus();
        for (qint64 r = 0; r < m_rows; ++r) {
            check(readstat_begin_row(w));
            for (std::size_t c = 0; c < m_columns.size(); ++c) {
                QVariant v;
                m_stream >> v;
                check(insert(w, vars[c], m_columns[c].kind, v));
            }
            check(readstat_end_row(w));
        }
        // Must come before the commit: a failed read leaves empty values, which would otherwise be
        // put in place as missing ones.
        if (m_stream.status() != QDataStream::Ok)
            fail(QStringLiteral("write"), m_path, QStringLiteral("the temporary file could not be read back"));
        check(readstat_end_writing(w));
        // Closing writes out what QFile still buffers, so a full disk may show only here; the
        // error is tested before the staged file is put in place.
        out.close();
        if (out.error() != QFileDevice::NoError)
            fail(QStringLiteral("write"), m_path, out.errorString());
        m_staged->commit();
    }

private:
    static readstat_error_t insert(readstat_writer_t* w, readstat_variable_t* var, ValueKind kind, const QVariant& v) {
        if (v.isNull())
            return readstat_insert_missing_value(w, var);
        switch (kind) {
        case ValueKind::Text: return readstat_insert_string_value(w, var, v.toString().toUtf8().constData());
        // Days times seconds per day: 1970-01-01 is 141428 days after the epoch and gives
        // 12219379200.
        case ValueKind::Date: return readstat_insert_double_value(w, var, double(kSpssEpoch.daysTo(v.toDate())) * 86400.0);
        case ValueKind::DateTime: {
            const QDateTime t = v.toDateTime();
            // The time of day is added in seconds with its milliseconds as a fraction:
            // 13:45:30.500 adds 49530.5. Date and time are taken as they stand, without a change
            // of time zone.
            return readstat_insert_double_value(
                w, var, double(kSpssEpoch.daysTo(t.date())) * 86400.0 + t.time().msecsSinceStartOfDay() / 1000.0);
        }
        case ValueKind::Boolean: return readstat_insert_double_value(w, var, v.toBool() ? 1 : 0);
        case ValueKind::Integer:
        case ValueKind::Float: break;
        }
        return readstat_insert_double_value(w, var, v.toDouble());
    }

    void check(readstat_error_t e) {
        if (e != READSTAT_OK)
            fail(QStringLiteral("write"), m_path, QString::fromUtf8(readstat_error_message(e)));
    }

    QString m_path;
    std::optional<StagedFile> m_staged;
    std::vector<ExportColumn> m_columns;
    std::vector<qsizetype> m_widths;
    // Declared after m_staged and before m_stream: members are destroyed in reverse, so the stream
    // goes before its device, and the spool before the work folder that holds it.
    QTemporaryFile m_spool;
    QDataStream m_stream;
    qint64 m_rows = 0;
};

} // namespace

std::unique_ptr<TableWriter> makeSavWriter(const QString& path, const WriterOptions& options) {
    return std::make_unique<SavWriter>(path, options);
}

} // namespace platform::exportfile
