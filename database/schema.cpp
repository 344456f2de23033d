/*
 * Turns the text form of table definitions into TableDef values and hands out those that are
 * compiled into the program as resources. The parser works line by line: a table line opens a
 * definition, and the column and index lines after it go to the one opened last, so the order of
 * the text matters. The resource files are parsed once, at the first request, into one list that
 * both lookup functions read. A fault in the text throws, so no partly read schema is returned.
 */
#include "schema.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <map>
#include <stdexcept>

namespace suite::database {

using platform::db::ColumnDef;
using platform::db::FieldType;
using platform::db::IndexDef;
using platform::db::TableDef;

namespace {

[[noreturn]] void fault(const QString& source, int line, const QString& what) {
    throw std::runtime_error(QStringLiteral("schema %1, line %2: %3").arg(source).arg(line).arg(what).toStdString());
}

// Type words match in any case, whereas table, index and the index options must be in lower case:
// "Table Foo" is read as a column named Table of the unknown type Foo.
std::optional<FieldType> typeWord(const QString& w) {
    static const std::map<QString, FieldType> types{
        {"char", FieldType::FixedText}, {"memo", FieldType::Memo},         {"short", FieldType::SmallInt},
        {"integer", FieldType::Integer}, {"autoinc", FieldType::AutoInc},  {"double", FieldType::Double},
        {"logical", FieldType::Boolean}, {"date", FieldType::Date},        {"timestamp", FieldType::DateTime},
        {"binary", FieldType::Binary},
    };
    auto it = types.find(w.toLower());
    if (it == types.end())
        return std::nullopt;
    return it->second;
}

} // namespace

std::vector<TableDef> parseSchema(const QString& text, const QString& source) {
    std::vector<TableDef> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line = line.left(hash);
        // Trimming also takes the carriage return of a CRLF file and keeps the split below from
        // giving an empty first word.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList w = line.split(ws);
        const int lineNo = n + 1;
        if (w[0] == QLatin1String("table")) {
            if (w.size() != 2)
                fault(source, lineNo, "expected: table <name>");
            out.push_back(TableDef{w[1], {}, {}});
            continue;
        }
        if (out.empty())
            fault(source, lineNo, "a column or index before the first table line");
        // Valid for this line only, since the next table line may move the vector's elements.
        TableDef& t = out.back();
        if (w[0] == QLatin1String("index")) {
            if (w.size() < 3)
                fault(source, lineNo, "expected: index <name> [unique] [nocase] [desc] [upper] <field;field>");
            IndexDef idx;
            idx.name = w[1];
            // Options stand between the name and the last word. With "index IXNAME nocase
            // LastName;FirstName" only nocase is looked at; a blank inside the field list would
            // make its first part an unknown option.
            for (int i = 2; i < w.size() - 1; ++i) {
                if (w[i] == QLatin1String("unique"))
                    idx.unique = true;
                else if (w[i] == QLatin1String("nocase"))
                    idx.caseInsensitive = true;
                else if (w[i] == QLatin1String("desc"))
                    idx.descending = true;
                else if (w[i] == QLatin1String("upper"))
                    idx.upperCase = true;
                else
                    fault(source, lineNo, "unknown index option " + w[i]);
            }
            idx.fields = w.last().split(QLatin1Char(';'), Qt::SkipEmptyParts);
            // Fields are looked up among the columns read so far, so an index line must follow the
            // columns it names.
            for (const auto& f : idx.fields)
                if (!t.column(f))
                    fault(source, lineNo, "index " + idx.name + " names the unknown field " + f);
            if (t.index(idx.name))
                fault(source, lineNo, "index " + idx.name + " is defined twice");
            t.indexes.push_back(idx);
            continue;
        }
        if (w.size() < 2)
            fault(source, lineNo, "expected: <column> <type> [width]");
        const auto type = typeWord(w[1]);
        if (!type)
            fault(source, lineNo, "unknown type " + w[1]);
        ColumnDef c{w[0], *type, 0};
        if (*type == FieldType::FixedText) {
            bool ok = false;
            // Without exactly three words `ok` stays false, so a missing width, an extra word and
            // a width that is no number end in the same fault.
            c.size = w.size() == 3 ? w[2].toInt(&ok) : 0;
            if (!ok || c.size <= 0)
                fault(source, lineNo, "char needs a positive width");
        } else if (w.size() != 2) {
            fault(source, lineNo, "only char takes a width");
        }
        if (t.column(c.name))
            fault(source, lineNo, "column " + c.name + " is defined twice");
        t.columns.push_back(c);
    }
    return out;
}

namespace {
const std::vector<TableDef>& defaultSchema() {
    // A static initialised by a call runs once, even with several threads; if it throws, the next
    // call tries again.
    static const std::vector<TableDef> all = [] {
        std::vector<TableDef> tables;
        const QDir dir(QStringLiteral(":/database/schema"));
        for (const auto& name : dir.entryList({QStringLiteral("*.tbl")}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error(("cannot read schema " + name).toStdString());
            for (auto& t : parseSchema(QString::fromUtf8(f.readAll()), name))
                tables.push_back(std::move(t));
        }
        return tables;
    }();
    return all;
}
} // namespace

QStringList schemaTableNames() {
    QStringList names;
    for (const auto& t : defaultSchema())
        names << t.name;
    return names;
}

// Returns a copy, so a caller may change the definition without touching the shared list.
TableDef schemaTable(const QString& name) {
    for (const auto& t : defaultSchema())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    throw std::runtime_error(("the default database has no table " + name).toStdString());
}

} // namespace suite::database
