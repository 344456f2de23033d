#include "sharedfiles.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/engine.h"
#include "database/schema.h"
#include "shell/privatefiles.h"
#include "translation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <stdexcept>

namespace ossira5 {

using namespace platform::db;

namespace {

const QString kArchiveTable = QStringLiteral("OsArchivedReports");
const QString kLogTable = QStringLiteral("OsChangesLog");

TableDef archiveTable() {
    return {kArchiveTable,
            {{QStringLiteral("ReportName"), FieldType::FixedText, 100},
             {QStringLiteral("Data"), FieldType::Binary, 0},
             {QStringLiteral("Stored"), FieldType::DateTime, 0}},
            {{QStringLiteral("ReportName"), {QStringLiteral("ReportName")}, true}}};
}

TableDef logTable() {
    return {kLogTable,
            {{QStringLiteral("ID"), FieldType::AutoInc, 0},
             {QStringLiteral("Line"), FieldType::Memo, 0},
             {QStringLiteral("Written"), FieldType::DateTime, 0}},
            {{QStringLiteral("ID"), {QStringLiteral("ID")}, true}}};
}

// The servers (and tables) known in this run to hold a table: it is looked
// for once a run, and made when a database does not have it yet.
QSet<QString>& knownTables() {
    static QSet<QString> known;
    return known;
}

void ensureTable(Connection& c, const TableDef& def) {
    const QString key = c.connectPath() + QLatin1Char('|') + def.name;
    if (knownTables().contains(key))
        return;
    bool made = false;
    if (!c.tableExists(def.name)) {
        try {
            c.createTable(def);
            made = true;
        } catch (const DbError&) {
            // Another workstation may have made it at the same time.
            if (c.inTransaction() || !c.tableExists(def.name))
                throw;
        }
    }
    // A table made inside a transaction is kept only by its commit; one that
    // was there already stays.
    if (!made || !c.inTransaction())
        knownTables().insert(key);
}

} // namespace

bool SharedFilesInDatabase(Connection& c) { return c.engine().kind() == QLatin1String("server"); }

QString ReportArchivePath(const QString& DataFolder, const QString& ReportName) {
    const QString name = ReportName.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) ||
        QFileInfo(name).isAbsolute())
        return {};
    return QDir(DataFolder).filePath(QStringLiteral("reports/") + name);
}

QString ArchivedReportCaption(const QString& ReportName) {
    static const QRegularExpression numbered(QStringLiteral("^\\d+_(\\d+)\\.raf$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString name = ReportName.trimmed();
    if (const auto m = numbered.match(name); m.hasMatch())
        return GetText(330040, QStringLiteral("Report")) + QLatin1Char(' ') + QString::number(m.captured(1).toInt());
    return name.endsWith(QLatin1String(".raf"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

QString PrintingName(const QStringList& Parts) {
    QStringList kept;
    for (const QString& part : Parts)
        if (!part.trimmed().isEmpty())
            kept << part.trimmed();
    QString text = kept.join(QLatin1Char(' '));
    static const QString notInFileNames = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : text)
        if (notInFileNames.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    return text.simplified();
}

bool StoreArchivedReport(Connection& c, const QString& name, const QByteArray& pdf) {
    const QString op = QStringLiteral("archive the report %1").arg(name);
    const QString path = ReportArchivePath(c.folder(), name);
    if (path.isEmpty())
        throw DbError(op, ErrBadState, QStringLiteral("the name is not a plain file name"));
    if (SharedFilesInDatabase(c)) {
        ensureTable(c, archiveTable());
        // A name there already (the table's unique index) keeps its report:
        // nothing is written, in the same exchange.
        return c.engine()
                   .execute(QStringLiteral("INSERT INTO OsArchivedReports (ReportName, Data, Stored) VALUES (?, ?, ?) "
                                           "ON CONFLICT (ReportName) DO NOTHING"),
                            {name, pdf, QDateTime::currentDateTime()})
                   .rowsAffected > 0;
    }
    // A new database folder gets its reports folder with the first archived
    // report; the reports are patient data, for the owner's eyes only.
    try {
        platform::shell::MakePrivateFolder(QFileInfo(path).absolutePath());
        return platform::shell::WritePrivateFile(path, pdf, false);
    } catch (const std::runtime_error& e) {
        throw DbError(op, ErrIo, QString::fromLocal8Bit(e.what()));
    }
}

void DiscardArchivedReport(Connection& c, const QString& name) {
    if (SharedFilesInDatabase(c))
        return;
    const QString path = ReportArchivePath(c.folder(), name);
    if (!path.isEmpty())
        QFile::remove(path);
}

int RestrictReportArchive(Connection& c) {
    if (SharedFilesInDatabase(c))
        return 0;
    const QString folder = QDir(c.folder()).filePath(QStringLiteral("reports"));
    try {
        return platform::shell::RestrictFolderToOwner(folder);
    } catch (const std::runtime_error& e) {
        throw DbError(QStringLiteral("make the archived reports private"), ErrIo, QString::fromLocal8Bit(e.what()));
    }
}

void EnsureReportHistoryColumns(Connection& c) {
    const QString table = QStringLiteral("OsPatHistReports");
    Engine& engine = c.engine();
    if (!engine.tableExists(table))
        return;
    const TableDef schema = suite::database::schemaTable(table);
    for (const char* name : {"Printed", "Design"}) {
        if (engine.tableDef(table).column(QLatin1String(name)))
            continue;
        try {
            engine.addColumn(table, *schema.column(QLatin1String(name)));
        } catch (const DbError&) {
            // Another workstation may have added it at the same time.
            if (!engine.tableDef(table).column(QLatin1String(name)))
                throw;
        }
    }
}

QByteArray ReadArchivedReport(Connection& c, const QString& name) {
    const QString op = QStringLiteral("read the archived report %1").arg(name);
    const QString path = ReportArchivePath(c.folder(), name);
    if (path.isEmpty())
        throw DbError(op, ErrBadState, QStringLiteral("the name is not a plain file name of the reports folder"));
    if (SharedFilesInDatabase(c)) {
        ensureTable(c, archiveTable());
        const RowSet rows =
            c.engine().select(QStringLiteral("SELECT Data FROM OsArchivedReports WHERE ReportName = ?"), {name});
        if (rows.rows.empty())
            throw DbError(op, ErrTableNotFound,
                          QStringLiteral("the database %1 holds no archived report of that name").arg(c.connectPath()));
        return rows.rows.front().value(0).toByteArray();
    }
    QFile file(path);
    if (!file.exists())
        throw DbError(op, ErrTableNotFound, QStringLiteral("the file %1 was not found").arg(QDir::toNativeSeparators(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(op, ErrIo,
                      QStringLiteral("the file %1 cannot be read: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return file.readAll();
}

void AppendChangeLogRows(Connection& c, const QStringList& lines) {
    if (lines.isEmpty())
        return;
    ensureTable(c, logTable());
    // One row an append: its lines stay together and whole, whatever the
    // other workstations append at the same time.
    try {
        c.engine().execute(QStringLiteral("INSERT INTO OsChangesLog (Line, Written) VALUES (?, ?)"),
                           {lines.join(u'\n'), QDateTime::currentDateTime()});
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("write the change log of the database %1").arg(c.connectPath()), e.code(),
                      e.message());
    }
}

QStringList ReadChangeLogRows(Connection& c) {
    ensureTable(c, logTable());
    QStringList lines;
    for (const QVariantList& row :
         c.engine().select(QStringLiteral("SELECT Line FROM OsChangesLog ORDER BY ID"), {}).rows)
        lines << row.value(0).toString().split(u'\n');
    return lines;
}

} // namespace ossira5
