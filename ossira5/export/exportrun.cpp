/*
 * Runs the export statement and writes its rows to a file, page by page. RunExport binds the
 * parameters, reads a first page to settle the column types, starts the writer with those columns
 * and then passes each wanted row through valueOf. The file is completed by finish(), which
 * neither a cancel nor an exception reaches. The functions at the end remove what earlier exports
 * left in a folder and keep the text of the last statement.
 */
#include "exportrun.h"

#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/connectionlost.h"
#include "db/query.h"
#include "db/rowstream.h"
#include "db/sqltext.h"
#include "db/values.h"
#include "export/stagedfile.h"

#include <QDir>
#include <QSaveFile>
#include <algorithm>

namespace ossira5 {

using namespace platform::db;
using platform::exportfile::ExportColumn;
using platform::exportfile::ValueKind;

namespace {

// Counted in written rows, not in rows read: an export of 1200 rows reports at 500 and 1000, and
// once more at the end.
constexpr qint64 kProgressStep = 500;
constexpr int kReadAtATime = 1000; // rows taken from the engine at a time

ValueKind kindOf(FieldType t) {
    switch (t) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: return ValueKind::Integer;
    case FieldType::Double: return ValueKind::Float;
    case FieldType::Boolean: return ValueKind::Boolean;
    case FieldType::Date: return ValueKind::Date;
    case FieldType::DateTime: return ValueKind::DateTime;
    case FieldType::FixedText:
    case FieldType::Memo:
    // Binary columns are declared as text, but valueOf leaves their cells empty.
    case FieldType::Binary: break;
    }
    return ValueKind::Text;
}

// The first value that is not null among the rows read first tells the
// type of a result column the engine declares none for, as a query's field
// gets it.
constexpr int kTypedByRows = 256;

// A value as the engine delivers it, in the form the writers take for its
// column: converted once, from the engine's form to the column's kind.
QVariant valueOf(const QVariant& natural, FieldType type, ValueKind kind, const QString& column) {
    if (natural.isNull())
        return {};
    switch (kind) {
    case ValueKind::Integer:
        // The quick way for integers that already have the writer's form. A value such as
        // 3000000000 lies above INT32_MAX and goes on to the conversion, and so does every
        // SmallInt.
        if (natural.metaType().id() == QMetaType::LongLong && type != FieldType::SmallInt) {
            const qint64 n = natural.toLongLong();
            if (n >= INT32_MIN && n <= INT32_MAX) // else refused by the conversion below
                return natural;
        }
        break;
    case ValueKind::Float:
        if (natural.metaType().id() == QMetaType::Double)
            return natural;
        break;
    case ValueKind::Text:
        if (type == FieldType::Binary)
            return {};
        // Memo texts pass unchanged, while FixedText values go through the conversion below.
        if (type == FieldType::Memo && natural.metaType().id() == QMetaType::QString)
            return natural;
        break;
    default: break;
    }
    // The column's name is passed as a function, so the text is put together only if the
    // conversion asks for it.
    const QVariant v = convertToFieldType(natural, type, [&] { return QStringLiteral("ExportRows.") + column; });
    if (v.isNull())
        return {};
    switch (kind) {
    case ValueKind::Integer: return qint64(v.toLongLong());
    case ValueKind::Float: return v.toDouble();
    case ValueKind::Boolean: return v.toBool();
    case ValueKind::Date: return v.toDate();
    case ValueKind::DateTime: return v.toDateTime();
    case ValueKind::Text: break;
    }
    return type == FieldType::Binary ? QVariant() : QVariant(v.toString());
}

} // namespace

TExportResult RunExport(Connection& connection, const TExportJob& job, const TExportProgress& progress) {
    const QString operation = QStringLiteral("open ExportRows");
    // The statement is stepped by the engine itself, its values taken as the
    // engine delivers them: the rows are read once, each value converted
    // once, with no dataset kept in between.
    {
        // This query gets no SQL and is never opened. It only hands the connection to
        // EnableQueryEncryption, which has to happen before selectStream runs the statement.
        Query passwords(&connection, QStringLiteral("ExportRows"));
        EnableQueryEncryption(passwords); // the statement's encrypted tables readable
    }
    const ParsedSql parsed = parseNamedParams(job.Sql);
    QVariantList params;
    // The engine takes the values by position, so they are appended in the order of paramNames. A
    // name that job.Params does not hold is passed as an empty value.
    for (const QString& name : parsed.paramNames) {
        QVariant value;
        for (auto it = job.Params.begin(); it != job.Params.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                value = it.value();
        requireFinite(value, [&] { return QStringLiteral("parameter %1 of ExportRows").arg(name); });
        params << value;
    }
    std::unique_ptr<RowStream> stream;
    std::vector<QVariantList> page;
    bool more = false;
    try {
        stream = connection.engine().selectStream(parsed.sql, params);
        // The first page is read before the writer starts, because begin() needs the kind of each
        // column and that may depend on these rows.
        more = stream->fetch(kTypedByRows, page);
    } catch (const DbError& error) {
        rethrowUnder(operation, error);
    }

    struct Column {
        FieldType type;
        ValueKind kind;
        QString name;
    };
    std::vector<Column> read;
    std::vector<ExportColumn> columns;
    const QStringList& names = stream->columns();
    for (int c = 0; c < names.size(); ++c) {
        const std::optional<FieldType> declared =
            c < int(stream->columnTypes().size()) ? stream->columnTypes()[std::size_t(c)] : std::nullopt;
        const FieldType type = platform::db::ResultColumnType(declared, page, c);
        read.push_back({type, kindOf(type), names[c]});
        columns.push_back({c < job.Titles.size() ? job.Titles[c] : names[c], read.back().kind});
    }
    platform::exportfile::WriterOptions options;
    options.textEncoding = job.Encoding;
    options.tableName = QStringLiteral("Patientdata");
    auto writer = platform::exportfile::makeWriter(FileFormatOf(job.Format), job.FileName, options);
    writer->begin(columns);

    // Sorted and without duplicates, the chosen positions can be matched in one forward walk: 5,
    // 2, 5 becomes 2, 5, so row 1 is skipped, 2 written, 3 and 4 skipped and 5 written. Positions
    // have to start at 1, since next moves on only when it meets its row.
    std::vector<qint64> wanted = job.RecNos;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    auto next = wanted.begin();
    // position runs on across the pages, as the chosen positions count from the start of the
    // result.
    qint64 position = 0, written = 0;
    QVariantList row;
    row.resize(qsizetype(read.size()));
    for (;;) {
        for (const QVariantList& values : page) {
            ++position;
            if (!job.AllRows) {
                if (next == wanted.end())
                    break;
                if (*next != position)
                    continue;
                ++next;
            }
            // The row list is used again for each record. data() detaches it from any copy still
            // held elsewhere, so such a copy keeps its values.
            QVariant* out = row.data();
            for (std::size_t c = 0; c < read.size(); ++c)
                out[c] = valueOf(values[qsizetype(c)], read[c].type, read[c].kind, read[c].name);
            writer->addRow(row);
            ++written;
            if (progress && written % kProgressStep == 0 && !progress(written, job.Total))
                return TExportResult::Cancelled; // the writer removes its temporary file
        }
        // Once the last chosen row is written the rest of the result is not fetched.
        if (!more || (!job.AllRows && next == wanted.end()))
            break;
        page.clear();
        try {
            more = stream->fetch(kReadAtATime, page);
        } catch (const DbError& error) {
            rethrowUnder(QStringLiteral("read the rows of ExportRows"), error);
        }
    }
    stream.reset();
    writer->finish();
    // The file is already complete here, so the answer to this last report is ignored.
    if (progress)
        progress(written, job.Total);
    return TExportResult::Written;
}

int RemoveAbandonedExports(const QString& folder) {
    // An empty path would mean the current directory to QDir, so it is turned away before any
    // removal.
    if (folder.isEmpty() || !QDir(folder).exists())
        return 0;
    return platform::exportfile::StagedFile::RemoveAbandonedWrites(folder);
}

QString ExportQueryPath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("ExportQuery.txt")); }

void WriteExportQuery(const QString& folder, const QString& sql) {
    QDir().mkpath(folder);
    // QSaveFile replaces the old file only at commit(), so a write that fails leaves the previous
    // statement in place. In text mode the line feeds of the statement become the platform's line
    // ends.
    QSaveFile f(ExportQueryPath(folder));
    if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        f.write(sql.toUtf8());
        f.commit();
    }
}

} // namespace ossira5
