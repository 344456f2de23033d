#include "exportdata.h"

#include "exportcontainer.h"
#include "exporterror.h"

#include "modelerrors.h"
#include "modelutils.h"
#include "modelxml.h"

#include "archive/zipreader.h"
#include "archive/zipwriter.h"
#include "db/statements.h"
#include "db/tabledef.h"
#include "db/values.h"
#include "shell/windows1252.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace harvel {

namespace db = platform::db;

namespace {

const QDate kDayZero(1899, 12, 30);

bool inList(const QString& name, const QStringList& list)
{
    return list.contains(name, Qt::CaseInsensitive);
}

// Stores a column's value into the record's prop of its type; texts in the
// letters Windows-1252 has. True when a text had to be changed for it.
bool storeValue(TProp* prop, const QVariant& value)
{
    if (value.isNull())
        return false;
    if (auto* p = dynamic_cast<TStringProp*>(prop)) {
        const QString text = value.toString();
        const QString stored = platform::shell::nearestWindows1252Text(text);
        p->SetValue(stored);
        return stored != text;
    }
    if (auto* p = dynamic_cast<TBinaryProp*>(prop); p && value.typeId() != QMetaType::QByteArray) {
        // A memo's text, as the bytes of the other texts.
        const QString text = value.toString();
        const QString stored = platform::shell::nearestWindows1252Text(text);
        p->SetValue(platform::shell::encodeWindows1252(stored).value_or(QByteArray()));
        return stored != text;
    }
    if (auto* p = dynamic_cast<TIntegerProp*>(prop))
        p->SetValue(value.toInt());
    else if (auto* p = dynamic_cast<TBooleanProp*>(prop))
        p->SetValue(value.toBool());
    else if (auto* p = dynamic_cast<TFloatProp*>(prop))
        p->SetValue(value.toDouble());
    else if (auto* p = dynamic_cast<TAbstractDateTimeProp*>(prop))
        p->SetValue(DayCountOf(value));
    else if (auto* p = dynamic_cast<TBinaryProp*>(prop))
        p->SetValue(value.toByteArray());
    else
        Check(false, QStringLiteral("no value store for ") + prop->GetClassName());
    return false;
}

// The column that names a row of the table: its counter, else its first column.
QString keyColumnOf(db::Connection& connection, const QString& tableName)
{
    const db::TableDef def = connection.engine().tableDef(db::Connection::normalizeTableName(tableName));
    for (const db::ColumnDef& column : def.columns)
        if (column.type == db::FieldType::AutoInc)
            return column.name;
    return def.columns.empty() ? QString() : def.columns.front().name;
}

QVariant parameterValue(TDataProp* prop, TDataType type)
{
    if (prop->IsNull())
        return {};
    switch (type) {
    case TDataType::dtInteger:
    case TDataType::dtShortInt: return static_cast<TIntegerProp*>(prop)->GetValue();
    case TDataType::dtString: return static_cast<TStringProp*>(prop)->GetValue();
    case TDataType::dtBoolean: return static_cast<TBooleanProp*>(prop)->GetValue();
    case TDataType::dtFloat: return static_cast<TFloatProp*>(prop)->GetValue();
    case TDataType::dtDate: return DateOfDayCount(static_cast<TDateProp*>(prop)->GetValue());
    case TDataType::dtTime:
    case TDataType::dtDateTime: return DateTimeOfDayCount(static_cast<TAbstractDateTimeProp*>(prop)->GetValue());
    case TDataType::dtBinary: {
        const QByteArray bytes = static_cast<TBinaryProp*>(prop)->GetValue();
        return bytes.isEmpty() ? QVariant(QString()) : QVariant(bytes);
    }
    case TDataType::dtUnknown: break;
    }
    Check(false, QStringLiteral("empty datatype"));
    return {};
}

db::FieldType rebuiltType(TDataType type)
{
    switch (type) {
    case TDataType::dtInteger: return db::FieldType::Integer;
    case TDataType::dtString: return db::FieldType::FixedText;
    case TDataType::dtBoolean: return db::FieldType::Boolean;
    case TDataType::dtFloat: return db::FieldType::Double;
    case TDataType::dtDate: return db::FieldType::Date;
    case TDataType::dtTime:
    case TDataType::dtDateTime: return db::FieldType::DateTime;
    case TDataType::dtShortInt: return db::FieldType::SmallInt;
    case TDataType::dtBinary: return db::FieldType::Binary;
    case TDataType::dtUnknown: break;
    }
    Check(false, QStringLiteral("empty datatype"));
    return db::FieldType::Integer;
}

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

QString reasonOf(const std::exception& error)
{
    if (auto* archive = dynamic_cast<const platform::archive::ArchiveError*>(&error))
        return archive->text();
    return ExceptionText(error);
}

} // namespace

bool IsPlainTableName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return re.match(name).hasMatch();
}

bool IsPlainColumnName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_]([A-Za-z0-9_ ]{0,62}[A-Za-z0-9_])?$"));
    return re.match(name).hasMatch();
}

double DayCountOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return double(kDayZero.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
    if (value.typeId() == QMetaType::QDate)
        return double(kDayZero.daysTo(value.toDate()));
    return value.toDouble();
}

QDate DateOfDayCount(double days)
{
    return kDayZero.addDays(qint64(std::trunc(days)));
}

QDateTime DateTimeOfDayCount(double days)
{
    const double whole = std::floor(days);
    const qint64 msecs = qint64(std::llround((days - whole) * 86400000.0));
    return QDateTime(kDayZero.addDays(qint64(whole)), QTime(0, 0)).addMSecs(msecs);
}

Owned<TTableMetadata> TableMetadataOf(db::Connection& connection, const QString& tableName)
{
    const db::TableDef def = connection.engine().tableDef(db::Connection::normalizeTableName(tableName));
    auto metadata = Owned<TTableMetadata>::make();
    metadata->Name = tableName;
    for (const db::ColumnDef& column : def.columns) {
        auto* field = metadata->Fields->AddNew<TTableField>();
        field->Name = column.name;
        field->DataType = FieldDataType(column.type);
        field->FieldSize = column.type == db::FieldType::FixedText ? column.size : 0;
        field->Decimals = 0; // the engine keeps doubles without a declared precision
    }
    return metadata;
}

Owned<TTableMetadata> ExportTableData(db::Connection& connection, const TTableExport& table, const QString& folder,
                                      const QueryPreparer& prepare)
{
    const QString path = QDir(folder).filePath(table.TableName + QStringLiteral(".xml"));
    try {
        Check(IsPlainTableName(table.TableName), QStringLiteral("not a table name: \"%1\"").arg(table.TableName));
        db::Query query(&connection);
        query.setSql(table.SelectText.isEmpty() ? QStringLiteral("select * from ") + table.TableName : table.SelectText);
        for (auto it = table.Params.begin(); it != table.Params.end(); ++it)
            if (query.hasParam(it.key()))
                query.setParam(it.key(), it.value());
        query.setForwardOnly(true);
        // The passwords first: the table's columns are read from its file.
        if (prepare)
            prepare(query);
        Owned<TTableMetadata> metadata = TableMetadataOf(connection, table.TableName);
        auto record = Owned<TTableRecord>::make();
        AddColumnProps(*record, *metadata);
        query.open();

        // The query's columns as props of the record; excluded and selection
        // columns get none.
        struct Column { int index; TProp* prop; bool emptyDate; };
        std::vector<Column> columns;
        int idIndex = -1;
        const QString keyColumn = table.Replaced ? keyColumnOf(connection, table.TableName) : QString();
        int keyIndex = -1;
        const auto& fields = query.fields();
        for (int i = 0; i < int(fields.size()); ++i) {
            const QString& name = fields[size_t(i)]->fieldName();
            if (keyIndex < 0 && !keyColumn.isEmpty() && name.compare(keyColumn, Qt::CaseInsensitive) == 0)
                keyIndex = i;
            if (idIndex < 0 && !table.Selection.IdColumn.isEmpty() &&
                name.compare(table.Selection.IdColumn, Qt::CaseInsensitive) == 0)
                idIndex = i;
            if (inList(name, table.ExcludedColumns))
                continue;
            TProp* prop = record->FindProp(name);
            if (!prop && idIndex == i)
                continue;
            Check(prop != nullptr, QStringLiteral("the metadata of %1 has no column %2").arg(table.TableName, name));
            columns.push_back({i, prop, inList(name, table.EmptyDateColumns)});
        }
        Check(table.Selection.IdColumn.isEmpty() || idIndex >= 0,
              QStringLiteral("the query of %1 has no column %2").arg(table.TableName, table.Selection.IdColumn));

        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw std::runtime_error(QStringLiteral("Write file %1: %2").arg(path, file.errorString()).toStdString());
        QByteArray out = XmlHeaderLine();
        bool anyRow = false;
        const auto flush = [&] {
            if (file.write(out) != out.size())
                throw std::runtime_error(QStringLiteral("Write file %1: %2").arg(path, file.errorString()).toStdString());
            out.clear();
        };
        for (; !query.eof(); query.next()) {
            if (idIndex >= 0) {
                const qint64 id = fields[size_t(idIndex)]->value().toLongLong();
                if (table.Selection.Allowed && !table.Selection.Allowed->contains(id))
                    continue;
                if (table.Selection.Collected)
                    table.Selection.Collected->insert(id);
            }
            if (!anyRow)
                out.append("<TableData>\r\n");
            anyRow = true;
            record->Clear();
            for (const Column& column : columns) {
                const QVariant value = fields[size_t(column.index)]->value();
                if (column.emptyDate && !value.isNull() && DayCountOf(value) < 1.0)
                    continue;
                if (storeValue(column.prop, value) && table.Replaced)
                    table.Replaced->push_back({table.TableName, keyColumn,
                                               keyIndex >= 0 ? fields[size_t(keyIndex)]->value() : QVariant(),
                                               fields[size_t(column.index)]->fieldName()});
            }
            AppendModelElement(out, *record, QByteArrayLiteral("Records"), 1);
            if (out.size() > (1 << 20))
                flush();
        }
        out.append(anyRow ? QByteArrayLiteral("</TableData>\r\n") : QByteArrayLiteral("<TableData/>\r\n"));
        flush();
        if (!file.commit())
            throw std::runtime_error(QStringLiteral("Write file %1: %2").arg(path, file.errorString()).toStdString());
        return metadata;
    } catch (const EExportException&) {
        throw;
    } catch (const std::exception& error) {
        RaiseExportError(QStringLiteral("Problem with ") + table.TableName, error);
    }
}

Owned<TFileInfoList> BuildFileInfoList(const QStringList& paths)
{
    auto list = Owned<TFileInfoList>::make();
    for (const QString& path : paths) {
        auto* info = list->AddNew<TFileInfo>();
        info->FileName = QFileInfo(path).fileName();
        info->CheckSum = BinStrToHex(FileMd5(path));
    }
    TModelCompareFunc byName;
    byName.Func = [](TProp* a, TProp* b, int) {
        return static_cast<TFileInfo*>(a)->FileName.compare(static_cast<TFileInfo*>(b)->FileName, Qt::CaseSensitive);
    };
    list->Sort(byName);
    return list;
}

Owned<TExportReport> BuildExportReport(const QStringList& paths, const QString& containerPath)
{
    auto report = Owned<TExportReport>::make();
    Owned<TFileInfoList> files = BuildFileInfoList(paths);
    TransferProp(files.release(), report->Files);
    report->PrepareDate->SetValue(DayCountOf(QDateTime::currentDateTime()));
    report->FileName = QFileInfo(containerPath).fileName();
    return report;
}

void ZipFiles(const QStringList& paths, const QString& archivePath)
{
    try {
        QFile::remove(archivePath);
        platform::archive::ZipWriter writer(archivePath);
        writer.setCompression(platform::archive::Compression::Deflate);
        for (const QString& path : paths)
            writer.addFile(path, QFileInfo(path).fileName());
        writer.write();
    } catch (const std::exception& error) {
        QFile::remove(archivePath);
        throw std::runtime_error(("Zipper Error:\r\n" + reasonOf(error)).toStdString());
    }
}

QStringList UnzipToFolder(const QString& archivePath, const QString& folder)
{
    try {
        return platform::archive::extractZipToFolder(archivePath, folder);
    } catch (const std::exception& error) {
        throw std::runtime_error(("UnZipper Error:\r\n" + reasonOf(error)).toStdString());
    }
}

QStringList ListFiles(const QString& folder)
{
    QStringList paths;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries)
        paths << entry.filePath();
    return paths;
}

void DeleteFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw std::runtime_error(
                QStringLiteral("Can't delete file:\r\n%1\r\nError:\r\n%2").arg(path, file.errorString()).toStdString());
    }
}

void MakePrivateFolder(const QString& folder, const QString& failureText)
{
    QDir dir;
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!dir.mkpath(folder) || !QFile::setPermissions(folder, own))
        throw std::runtime_error(QStringLiteral("%1%2\r\nError:\r\n%3")
                                     .arg(failureText, folder, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
}

namespace {

std::runtime_error notInFileList(const QString& fileName)
{
    return std::runtime_error(QStringLiteral("file %1 not found in file list").arg(fileName).toStdString());
}

} // namespace

const QByteArray& FindInFileList(const QString& fileName, const FileContentList& files)
{
    for (const auto& [path, contents] : files)
        if (QFileInfo(path).fileName().compare(fileName, Qt::CaseInsensitive) == 0)
            return contents;
    throw notInFileList(fileName);
}

QString SqlColumnDefinition(const TTableField& field)
{
    static const char* const types[] = {"", "INTEGER", "CHAR", "LOGICAL", "DOUBLE", "DATE", "TIME", "TIMESTAMP", "SHORT", "BLOB"};
    const int type = int(field.DataType);
    Check(type > 0 && type <= 9, QStringLiteral("empty datatype"));
    QString text = quoted(field.Name) + QLatin1Char(' ') + QLatin1String(types[type]);
    if (field.DataType == TDataType::dtString)
        text += QStringLiteral("(%1)").arg(field.FieldSize);
    return text;
}

void CreateTableFromMetadata(db::Connection& connection, const TTableMetadata& metadata)
{
    QStringList columns;
    db::TableDef def;
    def.name = metadata.Name;
    try {
        Check(IsPlainTableName(metadata.Name), QStringLiteral("not a table name: \"%1\"").arg(metadata.Name));
        for (int i = 0; i < metadata.Fields->Count(); ++i) {
            const TTableField& field = *metadata.Fields->Field(i);
            Check(IsPlainColumnName(field.Name), QStringLiteral("not a column name: \"%1\"").arg(field.Name));
            columns << SqlColumnDefinition(field);
            Check(field.DataType != TDataType::dtString || (field.FieldSize > 0 && field.FieldSize <= 65535),
                  QStringLiteral("column %1: a text width of %2").arg(field.Name).arg(field.FieldSize));
            def.columns.push_back({field.Name, rebuiltType(field.DataType),
                                   field.DataType == TDataType::dtString ? int(field.FieldSize) : 0});
        }
        connection.createTable(def);
    } catch (const std::exception& error) {
        throw std::runtime_error((ExceptionText(error) + QStringLiteral("\r\ncreate table %1(%2)")
                                                             .arg(metadata.Name, columns.join(QStringLiteral(","))))
                                     .toStdString());
    }
}

namespace {

// The insert of one record of the table, a placeholder a column: its text
// is made once, so that the engine prepares it once for all the records.
class RecordInsert {
public:
    RecordInsert(db::Connection& connection, const TTableMetadata& metadata) : m_metadata(metadata), m_connection(connection)
    {
        QStringList names, marks;
        for (int i = 0; i < metadata.Fields->Count(); ++i) {
            const QString& name = metadata.Fields->Field(i)->Name;
            Check(IsPlainColumnName(name), QStringLiteral("not a column name: \"%1\"").arg(name));
            names << quoted(name);
            marks << QStringLiteral("?");
        }
        if (!names.isEmpty())
            m_sql = QStringLiteral("insert into %1(%2) values(%3)")
                        .arg(metadata.Name, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        m_operation = QStringLiteral("insert a record into %1").arg(metadata.Name);
    }
    bool hasColumns() const { return !m_sql.isEmpty(); }
    void insert(TTableRecord& record)
    {
        resolve(record);
        insertResolved();
    }
    // The props of `record` in column order, found once for a record that
    // is read again and again.
    void resolve(TTableRecord& record)
    {
        m_props.clear();
        for (int i = 0; i < m_metadata.Fields->Count(); ++i) {
            const TTableField& field = *m_metadata.Fields->Field(i);
            TDataProp* prop = record.FindDataProp(field.Name);
            Check(prop != nullptr, QStringLiteral("the record has no column %1").arg(field.Name));
            m_props.push_back(prop);
        }
    }
    // Inserts the values the resolved props hold now.
    void insertResolved()
    {
        m_values.clear();
        for (int i = 0; i < m_metadata.Fields->Count(); ++i) {
            const TTableField& field = *m_metadata.Fields->Field(i);
            m_values << parameterValue(m_props[size_t(i)], field.DataType);
            db::requireFinite(m_values.back(), [&] { return QStringLiteral("column %1 of %2").arg(field.Name, m_metadata.Name); });
        }
        db::RunStatement(m_connection, m_operation, m_sql, m_values);
    }

private:
    const TTableMetadata& m_metadata;
    db::Connection& m_connection;
    QString m_sql;
    QString m_operation;
    QVariantList m_values;
    std::vector<TDataProp*> m_props;
};

} // namespace

void InsertXmlRecords(db::Connection& connection, const TTableMetadata& metadata, const TTableData& data)
{
    RecordInsert insert(connection, metadata);
    if (!insert.hasColumns())
        return;
    connection.inTransaction([&] {
        for (int r = 0; r < data.Records->Count(); ++r)
            insert.insert(*data.Records->Items<TTableRecord>(r));
    });
}

void InsertXmlRecords(db::Connection& connection, const TTableMetadata& metadata, const QByteArray& xml)
{
    QByteArray text = xml; // shared, not copied
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    InsertXmlRecords(connection, metadata, buffer);
}

void InsertXmlRecords(db::Connection& connection, const TTableMetadata& metadata, QIODevice& xml)
{
    RecordInsert insert(connection, metadata);
    if (!insert.hasColumns())
        return;
    // The records are read and inserted one at a time into one record made
    // once and cleared for the next: a table of millions of rows takes the
    // memory of one, and a row costs its values, not a prop made and freed
    // for each of its columns.
    const QString records = QStringLiteral("Records");
    auto record = Owned<TTableRecord>::make();
    AddColumnProps(*record, metadata);
    insert.resolve(*record);
    connection.inTransaction([&] {
        ReadXmlChildren(
            xml, [](const TNativeXmlItem&) {},
            [&](const TNativeXmlItem& child) {
                if (child.Name.compare(records, Qt::CaseInsensitive) != 0)
                    return;
                record->Clear(); // a column the item leaves out is null
                ReadModelFromXmlItem(*record, child);
                insert.insertResolved();
            });
    });
}

namespace {

constexpr int kRebuildCacheKib = 4096;

} // namespace

void ImportExportFolder(const ExportFileOpener& open, const QString& folder, bool clearFirst, const QString& prefix,
                        const std::function<void()>& tableDone)
{
    MakePrivateFolder(folder, QStringLiteral("Can't create directory:\r\n"));
    if (clearFirst)
        DeleteFiles(ListFiles(folder));
    db::Connection connection(QStringLiteral("ExpConn"));
    connection.setConnectPath(folder);
    connection.connect();
    // The rebuild appends rows a table at a time: a small page cache serves
    // it, and keeps the memory of a large export to a few megabytes.
    connection.engine().setPageCacheKib(kRebuildCacheKib);
    auto metadata = Owned<TTablesMetadata>::make();
    LoadModelFromXmlText(open(QStringLiteral("Metadata.xml"))->readAll(), *metadata, true);
    for (int t = 0; t < metadata->Tables->Count(); ++t) {
        TTableMetadata& table = *metadata->Tables->Table(t);
        const QString exportedName = table.Name;
        Check(IsPlainTableName(exportedName), QStringLiteral("not a table name: \"%1\"").arg(exportedName));
        table.Name = prefix + exportedName;
        CreateTableFromMetadata(connection, table);
        InsertXmlRecords(connection, table, *open(exportedName + QStringLiteral(".xml")));
        if (tableDone)
            tableDone();
    }
    connection.disconnect();
}

void ImportExportFolder(const FileContentList& files, const QString& folder, bool clearFirst, const QString& prefix)
{
    ImportExportFolder(
        [&](const QString& fileName) -> std::unique_ptr<QIODevice> {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(FindInFileList(fileName, files));
            buffer->open(QIODevice::ReadOnly);
            return buffer;
        },
        folder, clearFirst, prefix);
}

ExportFileOpener OpenFromPaths(const QStringList& paths)
{
    return [paths](const QString& fileName) -> std::unique_ptr<QIODevice> {
        for (const QString& path : paths) {
            if (QFileInfo(path).fileName().compare(fileName, Qt::CaseInsensitive) != 0)
                continue;
            auto file = std::make_unique<QFile>(path);
            if (!file->open(QIODevice::ReadOnly))
                throw std::runtime_error(
                    QStringLiteral("Read file %1: %2").arg(path, file->errorString()).toStdString());
            return file;
        }
        throw notInFileList(fileName);
    };
}

} // namespace harvel
