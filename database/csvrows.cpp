#include "csvrows.h"

#include "db/dberror.h"
#include "db/values.h"

#include <optional>
#include <stdexcept>

namespace suite::database {

using platform::db::FieldType;

namespace {

[[noreturn]] void fault(const QString& source, int line, const QString& what) {
    throw std::runtime_error(QStringLiteral("data %1, line %2: %3").arg(source).arg(line).arg(what).toStdString());
}

// One record's fields; nullopt marks an empty unquoted field. Advances `pos`
// past the record and its line end; `line` counts the lines read.
std::vector<std::optional<QString>> readRecord(const QString& text, qsizetype& pos, int& line, const QString& source) {
    std::vector<std::optional<QString>> fields;
    QString cur;
    bool quoted = false, wasQuoted = false, inQuotes = false;
    const int startLine = line;
    while (pos <= text.size()) {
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
                if (pos > text.size())
                    fault(source, startLine, "a quoted field is not closed");
                cur += c;
            }
            continue;
        }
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
            if (wasQuoted)
                fault(source, line, "text after a closing quote");
            cur += c;
        }
    }
    return fields;
}

} // namespace

TableRows parseCsv(const QString& text, const platform::db::TableDef& def, const QString& source) {
    TableRows out;
    qsizetype pos = 0;
    int line = 1;
    std::vector<const platform::db::ColumnDef*> cols;
    while (pos < text.size()) {
        const int recordLine = line;
        if (text[pos] == '#' || text[pos] == '\n' || text[pos] == '\r') {
            const qsizetype nl = text.indexOf('\n', pos);
            pos = nl < 0 ? text.size() : nl + 1;
            ++line;
            continue;
        }
        const auto fields = readRecord(text, pos, line, source);
        if (cols.empty()) {
            for (const auto& f : fields) {
                const QString name = f.value_or(QString()).trimmed();
                const auto* c = def.column(name);
                if (!c)
                    fault(source, recordLine, "table " + def.name + " has no column " + name);
                cols.push_back(c);
                out.columns << c->name;
            }
            continue;
        }
        if (fields.size() != cols.size())
            fault(source, recordLine,
                  QStringLiteral("%1 fields, the header has %2").arg(fields.size()).arg(cols.size()));
        QVariantList row;
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto* c = cols[i];
            if (!fields[i]) {
                row << QVariant();
                continue;
            }
            try {
                QVariant v = platform::db::convertToFieldType(*fields[i], c->type, def.name + "." + c->name);
                if ((c->type == FieldType::FixedText || c->type == FieldType::Memo) && v.isNull())
                    v = QString(""); // a quoted empty field is empty text
                if (c->type == FieldType::FixedText && v.toString().size() > c->size)
                    fault(source, recordLine, QStringLiteral("%1 is longer than %2 characters").arg(c->name).arg(c->size));
                row << v;
            } catch (const platform::db::DbError& e) {
                fault(source, recordLine, e.message());
            }
        }
        out.rows.push_back(std::move(row));
        out.lines.push_back(recordLine);
    }
    return out;
}

} // namespace suite::database
