/*
 * Turns CSV text into rows of typed values checked against a table definition. readRecord splits
 * the text into fields; RecordConverter matches the first record to the table's columns and
 * converts the later ones. Two paths share them: parseCsv walks a whole string, while CsvRowReader
 * gathers one record's lines from a stream and hands that text to the same splitter. The header
 * must be read before a row can be converted, since rows take their types from its columns.
 */
#include "csvrows.h"

#include "db/dberror.h"
#include "db/values.h"

#include <QTextStream>

#include <optional>
#include <stdexcept>

namespace suite::database {

using platform::db::FieldType;

namespace {

// Being noreturn, it lets callers carry on without an else: readHeader dereferences its column
// pointer straight after the null check.
[[noreturn]] void fault(const QString& source, int line, const QString& what) {
    throw std::runtime_error(QStringLiteral("data %1, line %2: %3").arg(source).arg(line).arg(what).toStdString());
}

// One record's fields; nullopt marks an empty unquoted field. Advances `pos`
// past the record and its line end; `line` counts the lines read.
std::vector<std::optional<QString>> readRecord(const QString& text, qsizetype& pos, int& line, const QString& source) {
    // As an example, a,"",,"x""y" gives four fields: a, empty text, nullopt and x"y.
    std::vector<std::optional<QString>> fields;
    QString cur;
    bool quoted = false, wasQuoted = false, inQuotes = false;
    const int startLine = line;
    while (pos <= text.size()) {
        // The position just past the text counts as a line end, so a last record without a newline
        // is still finished. `pos` can then come back as text.size() + 1, so callers must compare
        // it with < or >=, not ==.
        const QChar c = pos < text.size() ? text[pos] : QChar('\n');
        ++pos;
        if (inQuotes) {
            if (c == '"') {
                if (pos < text.size() && text[pos] == '"') {
                    cur += '"';
                    ++pos;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == '\n')
                    ++line;
                // Only the newline supplied at the end of the text puts `pos` beyond the size,
                // which tells a real line break inside the field from text that ran out. The
                // starting line is reported because `line` may have moved far on by now.
                if (pos > text.size())
                    fault(source, startLine, "a quoted field is not closed");
                cur += c;
            }
            continue;
        }
        // A quote opens a quoted field only as the field's first character; in ab"c it is kept as
        // ordinary text.
        if (c == '"' && cur.isEmpty() && !wasQuoted) {
            inQuotes = quoted = wasQuoted = true;
        } else if (c == ',' || c == '\n') {
            if (quoted || !cur.isEmpty())
                fields.emplace_back(cur);
            else
                fields.emplace_back(std::nullopt);
            cur.clear();
            quoted = wasQuoted = false;
            if (c == '\n') {
                ++line;
                break;
            }
        } else if (c != '\r') {
            // A carriage return outside quotes never gets here, so CRLF and LF files split alike;
            // inside quotes it stays in the value.
            if (wasQuoted)
                fault(source, line, "text after a closing quote");
            cur += c;
        }
    }
    return fields;
}

// The header and the conversion of the records that follow it, whichever way
// the records are read.
class RecordConverter {
public:
    RecordConverter(const platform::db::TableDef& def, const QString& source) : m_def(def), m_source(source) {}
    bool hasHeader() const { return !m_cols.empty(); }
    const QStringList& columns() const { return m_columns; }

    void readHeader(const std::vector<std::optional<QString>>& fields, int recordLine) {
        for (const auto& f : fields) {
            const QString name = f.value_or(QString()).trimmed();
            const auto* c = m_def.column(name);
            if (!c)
                fault(m_source, recordLine, "table " + m_def.name + " has no column " + name);
            m_cols.push_back(c);
            m_columns << c->name;
        }
    }

    QVariantList row(const std::vector<std::optional<QString>>& fields, int recordLine) const {
        // Fields and columns are paired by position below, so the counts must agree before m_cols
        // is indexed.
        if (fields.size() != m_cols.size())
            fault(m_source, recordLine,
                  QStringLiteral("%1 fields, the header has %2").arg(fields.size()).arg(m_cols.size()));
        QVariantList row;
        row.reserve(static_cast<qsizetype>(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto* c = m_cols[i];
            if (!fields[i]) {
                row << QVariant();
                continue;
            }
            try {
                QVariant v = platform::db::convertToFieldType(*fields[i], c->type, m_def.name + "." + c->name);
                if ((c->type == FieldType::FixedText || c->type == FieldType::Memo) && v.isNull())
                    v = QString(""); // a quoted empty field is empty text
                // Length is counted in UTF-16 units: with size 3, "abcd" is refused. The
                // std::runtime_error from this fault is not caught by the DbError handler below,
                // so the message is not wrapped twice.
                if (c->type == FieldType::FixedText && v.toString().size() > c->size)
                    fault(m_source, recordLine,
                          QStringLiteral("%1 is longer than %2 characters").arg(c->name).arg(c->size));
                row << v;
            } catch (const platform::db::DbError& e) {
                fault(m_source, recordLine, e.message());
            }
        }
        return row;
    }

private:
    platform::db::TableDef m_def; // a copy: the reader may outlive the definition it was given
    QString m_source;
    // A copied converter would still point into the m_def of the one it was copied from, so build
    // it in place.
    std::vector<const platform::db::ColumnDef*> m_cols; // into m_def
    QStringList m_columns;
};

// Asked only where a record may begin, so a '#' line within a quoted field is kept. A row whose
// first value starts with '#' must quote it.
bool skippedLine(const QString& text, qsizetype pos) {
    return pos >= text.size() || text[pos] == '#' || text[pos] == '\n' || text[pos] == '\r';
}

} // namespace

TableRows parseCsv(const QString& text, const platform::db::TableDef& def, const QString& source) {
    TableRows out;
    RecordConverter converter(def, source);
    qsizetype pos = 0;
    int line = 1;
    while (pos < text.size()) {
        const int recordLine = line;
        if (skippedLine(text, pos)) {
            const qsizetype nl = text.indexOf('\n', pos);
            pos = nl < 0 ? text.size() : nl + 1;
            ++line;
            continue;
        }
        const auto fields = readRecord(text, pos, line, source);
        if (!converter.hasHeader())
            converter.readHeader(fields, recordLine);
        else {
            out.rows.push_back(converter.row(fields, recordLine));
            out.lines.push_back(recordLine);
        }
    }
    out.columns = converter.columns();
    return out;
}

struct CsvRowReader::State {
    State(QTextStream& in, const platform::db::TableDef& def, const QString& source)
        : in(in), converter(def, source), source(source) {}
    // Held by reference, so the stream must outlive the reader.
    QTextStream& in;
    RecordConverter converter;
    QString source;
    int nextLine = 1;   // the line the stream is at
    int recordLine = 0; // the line the last record began on

    // The next record's text (its physical lines, joined where a quoted
    // field spans them), skipping comments and blank lines; false at the end.
    bool readRecordText(QString& record) {
        QString physical;
        while (in.readLineInto(&physical)) {
            const int first = nextLine++;
            if (skippedLine(physical, 0))
                continue;
            recordLine = first;
            record = physical;
            // An odd number of quotes so far: a quoted field goes on on the next line.
            qsizetype quotes = record.count(QLatin1Char('"'));
            // A doubled quote adds two and leaves the parity alone: 1,"a counts 1, then b ""c"" d"
            // brings it to 6 and the record is whole. If the stream ends first, readRecord reports
            // the unclosed field.
            while (quotes % 2 != 0 && in.readLineInto(&physical)) {
                ++nextLine;
                record += QLatin1Char('\n') + physical;
                quotes += physical.count(QLatin1Char('"'));
            }
            return true;
        }
        return false;
    }
    std::optional<std::vector<std::optional<QString>>> readFields() {
        QString record;
        if (!readRecordText(record))
            return std::nullopt;
        qsizetype pos = 0;
        int line = recordLine;
        return readRecord(record, pos, line, source);
    }
};

CsvRowReader::CsvRowReader(QTextStream& in, const platform::db::TableDef& def, const QString& source)
    : m(std::make_unique<State>(in, def, source)) {
    // A stream with no records leaves the columns empty, and next() then returns false.
    if (auto header = m->readFields())
        m->converter.readHeader(*header, m->recordLine);
}

// Defined here because unique_ptr needs the complete State to destroy it.
CsvRowReader::~CsvRowReader() = default;

const QStringList& CsvRowReader::columns() const { return m->converter.columns(); }

// Until next() has read a row this is the header's line, or 0 if there was none; reaching the end
// leaves it unchanged.
int CsvRowReader::line() const { return m->recordLine; }

bool CsvRowReader::next(QVariantList& row) {
    const auto fields = m->readFields();
    if (!fields)
        return false;
    // Assigned only once the whole record has converted, so a fault leaves the caller's `row` as
    // it was.
    row = m->converter.row(*fields, m->recordLine);
    return true;
}

} // namespace suite::database
