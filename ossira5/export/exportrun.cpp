#include "exportrun.h"

#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/query.h"
#include "export/stagedfile.h"

#include <QDir>
#include <QSaveFile>
#include <algorithm>

namespace ossira5 {

using namespace platform::db;
using platform::exportfile::ExportColumn;
using platform::exportfile::ValueKind;

namespace {

constexpr qint64 kProgressStep = 500;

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
    case FieldType::Binary: break;
    }
    return ValueKind::Text;
}

QVariant valueOf(const Field& f, ValueKind kind) {
    const QVariant v = f.value();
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
    return f.dataType() == FieldType::Binary ? QVariant() : QVariant(v.toString());
}

} // namespace

TExportResult RunExport(Connection& connection, const TExportJob& job, const TExportProgress& progress) {
    Query q(&connection, QStringLiteral("ExportRows"));
    q.beforeOpen = EnableQueryEncryption;
    q.setForwardOnly(true);
    q.setSql(job.Sql);
    for (auto it = job.Params.begin(); it != job.Params.end(); ++it)
        if (q.hasParam(it.key()))
            q.setParam(it.key(), it.value());
    q.open();

    std::vector<Field*> fields;
    std::vector<ExportColumn> columns;
    for (const auto& f : q.fields()) {
        if (f->kind() != FieldKind::Data)
            continue;
        const qsizetype i = qsizetype(fields.size());
        fields.push_back(f.get());
        columns.push_back({i < job.Titles.size() ? job.Titles[i] : f->fieldName(), kindOf(f->dataType())});
    }
    platform::exportfile::WriterOptions options;
    options.textEncoding = job.Encoding;
    options.tableName = QStringLiteral("Patientdata");
    auto writer = platform::exportfile::makeWriter(FileFormatOf(job.Format), job.FileName, options);
    writer->begin(columns);

    std::vector<qint64> wanted = job.RecNos;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    auto next = wanted.begin();
    qint64 position = 0, written = 0;
    QVariantList row;
    row.reserve(qsizetype(fields.size()));
    for (q.first(); !q.eof(); q.next()) {
        ++position;
        if (!job.AllRows) {
            if (next == wanted.end())
                break;
            if (*next != position)
                continue;
            ++next;
        }
        row.clear();
        for (std::size_t c = 0; c < fields.size(); ++c)
            row << valueOf(*fields[c], columns[c].kind);
        writer->addRow(row);
        ++written;
        if (progress && written % kProgressStep == 0 && !progress(written, job.Total))
            return TExportResult::Cancelled; // the writer removes its temporary file
    }
    q.close();
    writer->finish();
    if (progress)
        progress(written, job.Total);
    return TExportResult::Written;
}

int RemoveAbandonedExports(const QString& folder) {
    if (folder.isEmpty() || !QDir(folder).exists())
        return 0;
    return platform::exportfile::StagedFile::RemoveAbandonedWrites(folder);
}

QString ExportQueryPath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("ExportQuery.txt")); }

void WriteExportQuery(const QString& folder, const QString& sql) {
    QDir().mkpath(folder);
    QSaveFile f(ExportQueryPath(folder));
    if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        f.write(sql.toUtf8());
        f.commit();
    }
}

} // namespace ossira5
