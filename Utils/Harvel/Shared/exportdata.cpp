/*
 * Moves tables between a database and an export of one XML file per table. ExportTableData streams
 * a query's rows into such a file and returns the table's description, and the list, report, zip
 * and folder helpers handle the files around it. ImportExportFolder goes back: it reads
 * Metadata.xml and, table by table, creates the table and passes the matching XML to
 * InsertXmlRecords. There RecordAttributeProps maps attribute names to props and columns, and
 * RecordInsert gathers the values into multi-row inserts. Those two share one reused record, which
 * must be resolved before any attribute is looked up.
 */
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

// Day 0 of the day counts, so 1.0 is 1899-12-31 and 2.0 is 1900-01-01.
const QDate kDayZero(1899, 12, 30);

bool inList(const QString& name, const QStringList& list)
{
    return list.contains(name, Qt::CaseInsensitive);
}

// Stores a column's value into the record's prop of its type; texts in the
// letters Windows-1252 has. True when a text had to be changed for it.
bool storeValue(TProp* prop, const QVariant& value)
{
    // The prop is left alone, so it stays null only because the caller clears the record before
    // each row.
    if (value.isNull())
        return false;
    if (auto* p = dynamic_cast<TStringProp*>(prop)) {
        const QString text = value.toString();
        const QString stored = platform::shell::nearestWindows1252Text(text);
        p->SetValue(stored);
        return stored != text;
    }
    // Must come before the chain below, whose TBinaryProp branch takes the value as bytes; only
    // values that already are byte arrays get that far.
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
    // A table without columns gives an empty name, which ExportTableData treats as having no key
    // column.
    const db::TableDef def = connection.engine().tableDef(db::Connection::normalizeTableName(tableName));
    for (const db::ColumnDef& column : def.columns)
        if (column.type == db::FieldType::AutoInc)
            return column.name;
    return def.columns.empty() ? QString() : def.columns.front().name;
}

QVariant parameterValue(TDataProp* prop, TDataType type)
{
    // The invalid variant stands for null: RecordInsert leaves such a place of its value list
    // empty. The casts below are unchecked, so type must be the one the prop was created for.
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
        // An empty but non-null binary goes out as an empty text, which is still a valid variant
        // and so is not taken for null by insertColumns.
        return bytes.isEmpty() ? QVariant(QString()) : QVariant(bytes);
    }
    case TDataType::dtUnknown: break;
    }
    Check(false, QStringLiteral("empty datatype"));
    return {};
}

db::FieldType rebuiltType(TDataType type)
{
    // Times and timestamps both become DateTime columns, matching parameterValue, which delivers a
    // QDateTime for either.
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

// A quote inside the name is not escaped, so names have to pass IsPlainColumnName first, as they
// do in CreateTableFromMetadata and RecordInsert.
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

QString reasonOf(const std::exception& error)
{
    // An ArchiveError carries its message in text(); other exceptions go through ExceptionText.
    if (auto* archive = dynamic_cast<const platform::archive::ArchiveError*>(&error))
        return archive->text();
    return ExceptionText(error);
}

} // namespace

bool IsPlainTableName(const QString& name)
{
    // Table names are put unquoted into SQL and become file names such as Patient.xml, so the
    // pattern has no place for quotes, dots or path separators.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return re.match(name).hasMatch();
}

bool IsPlainColumnName(const QString& name)
{
    // Inner spaces are accepted because column names are quoted in the SQL, but a name may not end
    // in one: "Birth Date" matches, "Birth " does not. The optional group lets a single letter
    // pass and allows 1 + 62 + 1 = 64 characters.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_]([A-Za-z0-9_ ]{0,62}[A-Za-z0-9_])?$"));
    return re.match(name).hasMatch();
}

double DayCountOf(const QVariant& value)
{
    // The time of day becomes the fraction: 1900-01-01 06:00 is 2 + 21600000 / 86400000 = 2.25. A
    // value that is neither date nor timestamp is taken as a number that already is a day count.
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
    // The time of day is dropped: 2.75 gives 1900-01-01.
    return kDayZero.addDays(qint64(std::trunc(days)));
}

QDateTime DateTimeOfDayCount(double days)
{
    // Floor keeps the fraction from 0 up to 1 for negative counts too, as DayCountOf makes them:
    // -1.25 is day -2 plus 0.75, 1899-12-28 18:00. A fraction that rounds up to a full day rolls
    // into the next date through addMSecs, where a QTime could not hold it.
    const double whole = std::floor(days);
    const qint64 msecs = qint64(std::llround((days - whole) * 86400000.0));
    return QDateTime(kDayZero.addDays(qint64(whole)), QTime(0, 0)).addMSecs(msecs);
}

Owned<TTableMetadata> TableMetadataOf(db::Connection& connection, const QString& tableName)
{
    const db::TableDef def = connection.engine().tableDef(db::Connection::normalizeTableName(tableName));
    auto metadata = Owned<TTableMetadata>::make();
    // The name is kept as the caller wrote it; only the lookup uses the normalized form.
    metadata->Name = tableName;
    for (const db::ColumnDef& column : def.columns) {
        auto* field = metadata->Fields->AddNew<TTableField>();
        field->Name = column.name;
        field->DataType = FieldDataType(column.type);
        // Only fixed texts carry a width; CreateTableFromMetadata later demands one above 0 for
        // them.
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
        // The name goes into the default select and the file name, so it is checked before the
        // query is built and before the file is opened.
        Check(IsPlainTableName(table.TableName), QStringLiteral("not a table name: \"%1\"").arg(table.TableName));
        db::Query query(&connection);
        query.setSql(table.SelectText.isEmpty() ? QStringLiteral("select * from ") + table.TableName : table.SelectText);
        // The parameters may include names this query does not use; those are skipped.
        for (auto it = table.Params.begin(); it != table.Params.end(); ++it)
            if (query.hasParam(it.key()))
                query.setParam(it.key(), it.value());
        query.setForwardOnly(true);
        // The passwords first: the table's columns are read from its file.
        if (prepare)
            prepare(query);
        Owned<TTableMetadata> metadata = TableMetadataOf(connection, table.TableName);
        // One record serves all rows; its props follow the table's description, so the columns of
        // a custom select must be found among them.
        auto record = Owned<TTableRecord>::make();
        AddColumnProps(*record, *metadata);
        query.open();

        // The query's columns as props of the record; excluded and selection
        // columns get none.
        struct Column { int index; TProp* prop; bool emptyDate; };
        std::vector<Column> columns;
        int idIndex = -1;
        // The key column matters only for naming the rows reported in Replaced, so it is not
        // looked up when no such list was given.
        const QString keyColumn = table.Replaced ? keyColumnOf(connection, table.TableName) : QString();
        int keyIndex = -1;
        const auto& fields = query.fields();
        for (int i = 0; i < int(fields.size()); ++i) {
            const QString& name = fields[size_t(i)]->fieldName();
            // The key and selection columns are located before the exclusion test, so an excluded
            // column can still identify or filter rows.
            if (keyIndex < 0 && !keyColumn.isEmpty() && name.compare(keyColumn, Qt::CaseInsensitive) == 0)
                keyIndex = i;
            if (idIndex < 0 && !table.Selection.IdColumn.isEmpty() &&
                name.compare(table.Selection.IdColumn, Qt::CaseInsensitive) == 0)
                idIndex = i;
            if (inList(name, table.ExcludedColumns))
                continue;
            TProp* prop = record->FindProp(name);
            // A selection column that the table itself does not have, for instance one joined in
            // by the select, only filters and is not written.
            if (!prop && idIndex == i)
                continue;
            Check(prop != nullptr, QStringLiteral("the metadata of %1 has no column %2").arg(table.TableName, name));
            columns.push_back({i, prop, inList(name, table.EmptyDateColumns)});
        }
        Check(table.Selection.IdColumn.isEmpty() || idIndex >= 0,
              QStringLiteral("the query of %1 has no column %2").arg(table.TableName, table.Selection.IdColumn));

        // The rows go to a temporary file that replaces the target at commit(), so a failure
        // halfway leaves no partial XML under the final name.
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
                // Filtering comes before collecting, so Collected receives the ids of exported
                // rows and not those of skipped ones.
                if (table.Selection.Allowed && !table.Selection.Allowed->contains(id))
                    continue;
                if (table.Selection.Collected)
                    table.Selection.Collected->insert(id);
            }
            // Opened at the first exported row, because a table without any is written as the
            // single element <TableData/>.
            if (!anyRow)
                out.append("<TableData>\r\n");
            anyRow = true;
            // Without this, a column that is null in this row would keep the value of the row
            // before.
            record->Clear();
            for (const Column& column : columns) {
                const QVariant value = fields[size_t(column.index)]->value();
                // In these columns a day count below 1 means no date: 1899-12-30 at 06:00 counts
                // 0.25 and stays null, while 1899-12-31 counts 1.0 and is written.
                if (column.emptyDate && !value.isNull() && DayCountOf(value) < 1.0)
                    continue;
                // storeValue stands first in the condition because it has to run for each value,
                // whether or not replacements are being collected.
                if (storeValue(column.prop, value) && table.Replaced)
                    table.Replaced->push_back({table.TableName, keyColumn,
                                               keyIndex >= 0 ? fields[size_t(keyIndex)]->value() : QVariant(),
                                               fields[size_t(column.index)]->fieldName()});
            }
            AppendModelElement(out, *record, QByteArrayLiteral("Records"), 1);
            // Written out about every megabyte, so the buffer does not grow with the table.
            if (out.size() > (1 << 20))
                flush();
        }
        out.append(anyRow ? QByteArrayLiteral("</TableData>\r\n") : QByteArrayLiteral("<TableData/>\r\n"));
        flush();
        if (!file.commit())
            throw std::runtime_error(QStringLiteral("Write file %1: %2").arg(path, file.errorString()).toStdString());
        return metadata;
    } catch (const EExportException&) {
        // An export error already has its final text; other exceptions get the table's name below.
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
        // FileMd5 throws for a missing file, so one bad path fails the whole list.
        info->CheckSum = BinStrToHex(FileMd5(path));
    }
    TModelCompareFunc byName;
    byName.Func = [](TProp* a, TProp* b, int) {
        return static_cast<TFileInfo*>(a)->FileName.compare(static_cast<TFileInfo*>(b)->FileName, Qt::CaseSensitive);
    };
    // Sorted by name with case counting, so the order of distinct names does not depend on the
    // order of the paths.
    list->Sort(byName);
    return list;
}

Owned<TExportReport> BuildExportReport(const QStringList& paths, const QString& containerPath)
{
    auto report = Owned<TExportReport>::make();
    Owned<TFileInfoList> files = BuildFileInfoList(paths);
    // release() gives up ownership, and TransferProp passes the list to the report's Files. The
    // container itself is not opened here, as only its name is used.
    TransferProp(files.release(), report->Files);
    report->PrepareDate->SetValue(DayCountOf(QDateTime::currentDateTime()));
    report->FileName = QFileInfo(containerPath).fileName();
    return report;
}

void ZipFiles(const QStringList& paths, const QString& archivePath)
{
    try {
        // An archive left from an earlier run is removed before the writer starts, and the handler
        // below removes the file again, so a failed run leaves no partial archive to be taken for
        // a whole one.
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
    // Hidden and system files are included, because ImportExportFolder uses this list to empty a
    // folder. Subfolders are neither listed nor entered.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries)
        paths << entry.filePath();
    return paths;
}

void DeleteFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        QFile file(path);
        // A file that is already gone counts as deleted. The first one that cannot be removed ends
        // the loop, and the paths after it are not tried.
        if (file.exists() && !file.remove())
            throw std::runtime_error(
                QStringLiteral("Can't delete file:\r\n%1\r\nError:\r\n%2").arg(path, file.errorString()).toStdString());
    }
}

void MakePrivateFolder(const QString& folder, const QString& failureText)
{
    QDir dir;
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // mkpath also succeeds for an existing folder, which then gets the same owner-only rights. The
    // execute right is needed to enter it. Parent folders created on the way are not changed.
    if (!dir.mkpath(folder) || !QFile::setPermissions(folder, own))
        throw std::runtime_error(QStringLiteral("%1%2\r\nError:\r\n%3")
                                     .arg(failureText, folder, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
}

namespace {

std::runtime_error notInFileList(const QString& fileName)
{
    // Shared by FindInFileList and OpenFromPaths, so both sources report a missing file with the
    // same text.
    return std::runtime_error(QStringLiteral("file %1 not found in file list").arg(fileName).toStdString());
}

} // namespace

const QByteArray& FindInFileList(const QString& fileName, const FileContentList& files)
{
    // Folders and case are ignored, and the first match wins. The result refers into files, so it
    // is valid only while that list lives unchanged.
    for (const auto& [path, contents] : files)
        if (QFileInfo(path).fileName().compare(fileName, Qt::CaseInsensitive) == 0)
            return contents;
    throw notInFileList(fileName);
}

QString SqlColumnDefinition(const TTableField& field)
{
    // Indexed by the numeric value of TDataType, so the order must follow that enum. Index 0 is a
    // placeholder that the check below refuses. A text column Name of width 40 becomes "Name"
    // CHAR(40).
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
    // These texts serve only the error message; the table is created from def. The list lives
    // outside the try block so that the handler can show the columns reached before the failure.
    QStringList columns;
    db::TableDef def;
    def.name = metadata.Name;
    try {
        Check(IsPlainTableName(metadata.Name), QStringLiteral("not a table name: \"%1\"").arg(metadata.Name));
        for (int i = 0; i < metadata.Fields->Count(); ++i) {
            const TTableField& field = *metadata.Fields->Field(i);
            Check(IsPlainColumnName(field.Name), QStringLiteral("not a column name: \"%1\"").arg(field.Name));
            columns << SqlColumnDefinition(field);
            // The width is tested after the column's text was added, so a refused column still
            // appears in the message.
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

// The inserts of the table's records, a placeholder a column: their texts
// are made once, so that the engine prepares them once for all the records.
// Records are written a run at a time, several to a statement, the run's
// values in one list kept for the next run.
class RecordInsert {
public:
    // Keeps references and pointers into metadata and connection, so both must outlive this object
    // and the field list must not change meanwhile.
    RecordInsert(db::Connection& connection, const TTableMetadata& metadata) : m_metadata(metadata), m_connection(connection)
    {
        QStringList names;
        for (int i = 0; i < metadata.Fields->Count(); ++i) {
            const TTableField& field = *metadata.Fields->Field(i);
            Check(IsPlainColumnName(field.Name), QStringLiteral("not a column name: \"%1\"").arg(field.Name));
            names << quoted(field.Name);
            m_fields.push_back(&field);
        }
        m_head = QStringLiteral("insert into %1(%2) values").arg(metadata.Name, names.join(QLatin1Char(',')));
        // With 12 columns a statement takes 999 / 12 = 83 rows, 996 placeholders. The lower limit
        // of 1 lets a table with more than 999 columns be written row by row.
        m_rowsAStatement = m_fields.empty() ? 1 : std::max(1, kMaxParameters / int(m_fields.size()));
        // Starts with all places null; each run fills some of them, and flush() restores this
        // state.
        m_values.resize(qsizetype(m_rowsAStatement) * qsizetype(m_fields.size()));
        m_operation = QStringLiteral("insert a record into %1").arg(metadata.Name);
    }
    // Must be asked before inserting: statementFor writes at least one placeholder a row, which
    // would not fit a table without columns.
    bool hasColumns() const { return !m_fields.empty(); }
    void insert(TTableRecord& record)
    {
        // Looks the props up again for each call, since the records here are separate objects with
        // props of their own.
        resolve(record);
        insertResolved();
    }
    // The props of `record` in column order, found once for a record that
    // is read again and again.
    void resolve(TTableRecord& record)
    {
        // Stores pointers into the record, which must stay alive until its values are taken.
        m_props.clear();
        for (const TTableField* field : m_fields) {
            TDataProp* prop = record.FindDataProp(field->Name);
            Check(prop != nullptr, QStringLiteral("the record has no column %1").arg(field->Name));
            m_props.push_back(prop);
        }
    }
    // The column of a resolved prop; -1 for none.
    int columnOf(const TDataProp* prop) const
    {
        const auto it = std::find(m_props.begin(), m_props.end(), prop);
        return it == m_props.end() ? -1 : int(it - m_props.begin());
    }
    // Takes the values the resolved props hold now; they are written with
    // the run they belong to (at the latest by finish()).
    void insertResolved()
    {
        m_all.resize(m_fields.size());
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            m_all[i] = int(i);
        insertColumns(m_all);
    }
    // The same for a record whose other columns are null.
    void insertColumns(const std::vector<int>& columns)
    {
        // Rows lie one after another in the list: with 12 columns, column 5 of the third pending
        // row goes to place 2 x 12 + 5 = 29.
        const qsizetype row = qsizetype(m_pending) * qsizetype(m_fields.size());
        QVariant* values = m_values.data();
        for (const int column : columns) {
            const TTableField& field = *m_fields[std::size_t(column)];
            QVariant& slot = values[row + column];
            slot = parameterValue(m_props[std::size_t(column)], field.DataType);
            // A null needs no entry in m_taken, because the place already was null and is so
            // again.
            if (!slot.isValid())
                continue;
            // A column listed twice is only noted twice: its place receives the same prop's value
            // again and is reset twice.
            m_taken.push_back(row + column);
            db::requireFinite(slot, [&] { return QStringLiteral("column %1 of %2").arg(field.Name, m_metadata.Name); });
        }
        // Counts the row even when no column had a value, so a record of nulls is still inserted.
        if (++m_pending == m_rowsAStatement)
            flush();
    }
    // Writes the records taken and not yet written.
    void finish()
    {
        // Needed after the last record, since a run that is not full is written nowhere else.
        if (m_pending > 0)
            flush();
    }

private:
    // Far below the number of placeholders any build of the engine allows.
    static constexpr int kMaxParameters = 999;

    const QString& statementFor(int rows)
    {
        // Two texts are kept, one for full runs and one for the latest short run; the short one is
        // rebuilt only when its number of rows changes.
        QString& sql = rows == m_rowsAStatement ? m_fullRun : m_shortRun;
        if (!sql.isEmpty() && (rows == m_rowsAStatement || m_shortRows == rows))
            return sql;
        QString marks = QStringLiteral("(?");
        for (std::size_t i = 1; i < m_fields.size(); ++i)
            marks += QStringLiteral(",?");
        marks += QLatin1Char(')');
        sql = m_head;
        // For two rows of three columns the text ends in values(?,?,?),(?,?,?), in the same order
        // as the places in m_values.
        for (int r = 0; r < rows; ++r)
            sql += (r == 0 ? QString() : QStringLiteral(",")) + marks;
        if (rows != m_rowsAStatement)
            m_shortRows = rows;
        return sql;
    }
    void flush()
    {
        const qsizetype full = m_values.size();
        // The list must hold just as many values as the statement has placeholders: 2 pending rows
        // of 12 columns use 24 of the 996 places. It gets its full size back after the run.
        if (m_pending < m_rowsAStatement)
            m_values.resize(qsizetype(m_pending) * qsizetype(m_fields.size()));
        db::RunStatement(m_connection, m_operation, statementFor(m_pending), m_values);
        m_values.resize(full);
        // Every value back to null for the next run.
        QVariant* values = m_values.data();
        // Only the places noted in m_taken are reset, so the cost follows the values written and
        // not the size of the list.
        for (const qsizetype taken : m_taken)
            values[taken] = QVariant();
        m_taken.clear();
        m_pending = 0;
    }

    const TTableMetadata& m_metadata;
    db::Connection& m_connection;
    std::vector<const TTableField*> m_fields;
    QString m_head;
    QString m_fullRun;
    // The text for m_shortRows rows; valid only together with that number.
    QString m_shortRun;
    int m_shortRows = 0;
    int m_rowsAStatement = 1;
    int m_pending = 0;
    QString m_operation;
    QVariantList m_values;
    std::vector<qsizetype> m_taken; // the places of m_values holding a value
    // The column numbers 0 to n - 1, for insertResolved, which writes each column.
    std::vector<int> m_all;
    std::vector<TDataProp*> m_props;
};

// The prop of each attribute of a table's records by the attribute's name
// as written: the records of a file name their columns alike and in the
// same order, so that a name is found by comparing its bytes with the one
// the last record had in that place, and decoded and looked up only the
// first time it appears.
class RecordAttributeProps {
public:
    // The insert must already be resolved on this same record, because columnOf compares prop
    // pointers.
    RecordAttributeProps(TTableRecord& record, const RecordInsert& insert) : m_record(record), m_insert(insert) {}
    // A new record: the columns its attributes reach are listed again.
    void startRecord()
    {
        // The next record is expected to start with the first known name again; the names learned
        // so far stay.
        m_next = 0;
        m_touchedProps.clear();
        m_touchedColumns.clear();
    }
    TDataProp* find(QByteArrayView name)
    {
        const std::size_t count = m_known.size();
        // The search starts behind the last hit and wraps around. With Id, Name and Born known, a
        // record that leaves out Name finds Id at once and Born at the second comparison.
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = (m_next + k) % count;
            if (QByteArrayView(m_known[i].name) == name) {
                m_next = i + 1;
                return touched(m_known[i]);
            }
        }
        // A name without a prop is remembered too, with a null prop, so an unknown attribute is
        // also looked up only once.
        Known known{name.toByteArray(), m_record.FindDataProp(platform::shell::decodeWindows1252(name)), -1};
        known.column = known.prop ? m_insert.columnOf(known.prop) : -1;
        m_known.push_back(known);
        m_next = m_known.size();
        return touched(known);
    }
    // The props and columns the last record's attributes reached (the
    // others are null).
    const std::vector<TDataProp*>& touchedProps() const { return m_touchedProps; }
    const std::vector<int>& touchedColumns() const { return m_touchedColumns; }

private:
    struct Known {
        QByteArray name;
        TDataProp* prop;
        int column;
    };
    TDataProp* touched(const Known& known)
    {
        // Only real props and columns are listed, so callers can use both lists without testing
        // for null or -1.
        if (known.prop)
            m_touchedProps.push_back(known.prop);
        if (known.column >= 0)
            m_touchedColumns.push_back(known.column);
        return known.prop;
    }
    TTableRecord& m_record;
    const RecordInsert& m_insert;
    std::vector<Known> m_known;
    std::size_t m_next = 0;
    std::vector<TDataProp*> m_touchedProps;
    std::vector<int> m_touchedColumns;
};

} // namespace

void InsertXmlRecords(db::Connection& connection, const TTableMetadata& metadata, const TTableData& data)
{
    RecordInsert insert(connection, metadata);
    if (!insert.hasColumns())
        return;
    // One transaction spans all the records, and finish() is inside it so that the last short run
    // belongs to it as well.
    connection.inTransaction([&] {
        for (int r = 0; r < data.Records->Count(); ++r)
            insert.insert(*data.Records->Items<TTableRecord>(r));
        insert.finish();
    });
}

void InsertXmlRecords(db::Connection& connection, const TTableMetadata& metadata, const QByteArray& xml)
{
    QByteArray text = xml; // shared, not copied
    // QBuffer wants a non-const array, hence the local one; it is declared first so that it
    // outlives the buffer.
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
    // for each of its columns. A record's element is read as
    // ReadModelFromXmlItem reads it (its children name no column).
    const QString records = QStringLiteral("Records");
    auto record = Owned<TTableRecord>::make();
    AddColumnProps(*record, metadata);
    record->Clear();
    // Has to come before the first attribute is read: RecordAttributeProps asks the insert for
    // column numbers, which exist only once the record is resolved.
    insert.resolve(*record);
    RecordAttributeProps props(*record, insert);
    const auto find = [&](QByteArrayView name) { return props.find(name); };
    connection.inTransaction([&] {
        ReadXmlChildren(
            xml, [](const TNativeXmlItem&) {},
            [&](const TNativeXmlItem& child) {
                if (child.Name.compare(records, Qt::CaseInsensitive) != 0)
                    return;
                // A column the item leaves out is null: only the columns
                // the record before set are cleared.
                for (TDataProp* prop : props.touchedProps())
                    prop->Clear();
                // Empties the lists that the loop above walks, so the clearing has to come first.
                props.startRecord();
                ReadXmlAttributes(child.Attributes, find);
                // Passes only the columns this record named; the others stay null in the run. An
                // element without attributes still makes a row.
                insert.insertColumns(props.touchedColumns());
            });
        insert.finish();
    });
}

namespace {

constexpr int kRebuildCacheKib = 1024;

// The contents of Metadata.xml, refused unread when larger than the bound.
QByteArray readMetadataText(QIODevice& file)
{
    const auto refuse = [](qint64 size) {
        return std::runtime_error(
            QStringLiteral("The export's Metadata.xml holds %1 bytes, more than the description of an export's tables "
                           "can hold (%2 bytes): the export is damaged or not one of Harvel's, and is not read.")
                .arg(size < 0 ? QStringLiteral("more than %1").arg(kMaxMetadataBytes) : QString::number(size))
                .arg(kMaxMetadataBytes)
                .toStdString());
    };
    // Only a device with random access knows its size in advance; a sequential one, such as a
    // stream out of an archive, is caught by the read below.
    if (!file.isSequential() && file.size() > kMaxMetadataBytes)
        throw refuse(file.size());
    // Asks for one byte more than allowed: receiving it shows that the content is too large
    // without reading the rest.
    QByteArray text = file.read(kMaxMetadataBytes + 1);
    if (text.size() > kMaxMetadataBytes)
        throw refuse(file.isSequential() ? -1 : file.size());
    return text;
}

} // namespace

void ImportExportFolder(const ExportFileOpener& open, const QString& folder, bool clearFirst, const QString& prefix,
                        const std::function<void()>& tableDone)
{
    MakePrivateFolder(folder, QStringLiteral("Can't create directory:\r\n"));
    // Done before the connection opens, as the database is built in this same folder.
    if (clearFirst)
        DeleteFiles(ListFiles(folder));
    db::Connection connection(QStringLiteral("ExpConn"));
    connection.setConnectPath(folder);
    connection.connect();
    // The rebuild appends rows a table at a time: a small page cache serves
    // it (appends touch the last pages of a tree), and keeps the memory of
    // a large export to about a megabyte.
    connection.engine().setPageCacheKib(kRebuildCacheKib);
    // The description is read a table at a time, each table rebuilt before
    // the next is read: the memory of one table's description, however many
    // the file holds. Its elements are read as ReadModelFromXmlItem reads a
    // TTablesMetadata (each Tables element an item of its Tables).
    QByteArray text = readMetadataText(*open(QStringLiteral("Metadata.xml")));
    // The buffer reads from text, which therefore has to live until the last table is done.
    QBuffer description(&text);
    description.open(QIODevice::ReadOnly);
    const QString tables = QStringLiteral("Tables");
    ReadXmlChildren(
        description, [](const TNativeXmlItem&) {},
        [&](const TNativeXmlItem& child) {
            if (child.Name.compare(tables, Qt::CaseInsensitive) != 0)
                return;
            auto table = Owned<TTableMetadata>::make();
            ReadModelFromXmlItem(*table, child);
            // The prefix changes only the table's name, while the data file keeps the exported
            // one: with the prefix "tmp_", Patient.xml fills the table tmp_Patient.
            const QString exportedName = table->Name;
            // Checked before the name is used to ask for a file. CreateTableFromMetadata checks
            // the prefixed name again, so the prefix counts towards the permitted length.
            Check(IsPlainTableName(exportedName), QStringLiteral("not a table name: \"%1\"").arg(exportedName));
            table->Name = prefix + exportedName;
            CreateTableFromMetadata(connection, *table);
            // The opener must return an open device or throw, since the result is dereferenced
            // untested; the device lives until this call ends. Each table has its own transaction,
            // so a later failure does not roll back the tables before it.
            InsertXmlRecords(connection, *table, *open(exportedName + QStringLiteral(".xml")));
            if (tableDone)
                tableDone();
        });
    connection.disconnect();
}

void ImportExportFolder(const FileContentList& files, const QString& folder, bool clearFirst, const QString& prefix)
{
    ImportExportFolder(
        [&](const QString& fileName) -> std::unique_ptr<QIODevice> {
            auto buffer = std::make_unique<QBuffer>();
            // Each request gets a new buffer that starts at the beginning. The lambda holds files
            // by reference, which is enough because it is used only during this call.
            buffer->setData(FindInFileList(fileName, files));
            buffer->open(QIODevice::ReadOnly);
            return buffer;
        },
        folder, clearFirst, prefix);
}

ExportFileOpener OpenFromPaths(const QStringList& paths)
{
    // The paths are captured by value, so the opener can be kept after the caller's list is gone.
    return [paths](const QString& fileName) -> std::unique_ptr<QIODevice> {
        for (const QString& path : paths) {
            if (QFileInfo(path).fileName().compare(fileName, Qt::CaseInsensitive) != 0)
                continue;
            auto file = std::make_unique<QFile>(path);
            // The first path with a matching name decides: if it cannot be opened this throws, and
            // later paths of the same name are not tried.
            if (!file->open(QIODevice::ReadOnly))
                throw std::runtime_error(
                    QStringLiteral("Read file %1: %2").arg(path, file->errorString()).toStdString());
            return file;
        }
        throw notInFileList(fileName);
    };
}

} // namespace harvel
