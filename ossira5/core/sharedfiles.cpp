/*
 * Stores, reads and repairs archived reports, as rows of a server database or as files in the
 * database folder, and keeps the change log as rows. For files an archive runs in steps:
 * LockArchivingPregnancy, then StoreArchivedReport writes a temporary file, the caller commits the
 * history row, and PlaceArchivedReport gives the file its name, or DiscardArchivedReport removes
 * it when the commit failed. CompleteArchivedReports later settles what an interrupted run left,
 * judging by the history row. The server tables are made at first use and remembered for the rest
 * of the run.
 */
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

// The unique index on ReportName is what keeps a report from being stored twice: both INSERT forms
// of StoreArchivedReport depend on it, one by failing and one by its ON CONFLICT clause.
TableDef archiveTable() {
    return {kArchiveTable,
            {{QStringLiteral("ReportName"), FieldType::FixedText, 100},
             {QStringLiteral("Data"), FieldType::Binary, 0},
             {QStringLiteral("Stored"), FieldType::DateTime, 0}},
            {{QStringLiteral("ReportName"), {QStringLiteral("ReportName")}, true}}};
}

// The automatic ID gives the order in which ReadChangeLogRows returns the appends. Line is a memo
// because one row can hold many lines.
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

// Remembers a table under the connection's path and the table's name, so one run can work with
// several databases without mixing them up.
void ensureTable(Connection& c, const TableDef& def) {
    const QString key = c.connectPath() + QLatin1Char('|') + def.name;
    if (knownTables().contains(key))
        return;
    // Stays false when the table was there or another workstation made it first; such a table can
    // be remembered even inside a transaction. One made here in an open transaction is looked for
    // again next time, since a rollback would take it away.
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

// Chooses between rows and files for the report functions below; an engine of any other kind than
// "server" uses the folder.
bool SharedFilesInDatabase(Connection& c) { return c.engine().kind() == QLatin1String("server"); }

QString ReportArchivePath(const QString& DataFolder, const QString& ReportName) {
    const QString name = ReportName.trimmed();
    // Both slashes and the colon are refused on every platform, so "..\x" or "C:x" gives an empty
    // path even where the system would take it as a plain name. "12_3.raf" gives reports/12_3.raf
    // under the data folder.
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
    // The number passes through toInt(), which drops leading zeros: "1234_02.raf" also gives
    // "Report 2".
    if (const auto m = numbered.match(name); m.hasMatch())
        return GetText(330040, QStringLiteral("Report")) + QLatin1Char(' ') + QString::number(m.captured(1).toInt());
    return name.endsWith(QLatin1String(".raf"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

// The parts "Smith ", "" and "CT 3/4" give "Smith CT 3-4".
QString PrintingName(const QStringList& Parts) {
    QStringList kept;
    for (const QString& part : Parts)
        if (!part.trimmed().isEmpty())
            kept << part.trimmed();
    QString text = kept.join(QLatin1Char(' '));
    static const QString notInFileNames = QStringLiteral("/\\:*?\"<>|");
    // Runs before simplified(), so a tab or line break inside a part becomes a dash and not a
    // blank.
    for (QChar& c : text)
        if (notInFileNames.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    return text.simplified();
}

ArchivedReportWrite StoreArchivedReport(Connection& c, const QString& name, const QByteArray& pdf, bool withTheCommit) {
    const QString op = QStringLiteral("archive the report %1").arg(name);
    const QString path = ReportArchivePath(c.folder(), name);
    // Checked before the engine is chosen, so a server refuses the same names as the folder does,
    // although it never uses the path.
    if (path.isEmpty())
        throw DbError(op, ErrBadState, QStringLiteral("the name is not a plain file name"));
    ArchivedReportWrite out;
    out.name = name;
    if (SharedFilesInDatabase(c)) {
        ensureTable(c, archiveTable());
        if (withTheCommit && c.engine().defersWrites()) {
            // The table's unique index refuses a name there already.
            out.refused = std::make_shared<bool>(false);
            // The callback holds its own reference to the flag, so it can still set it after the
            // returned struct is gone. Until the transaction has ended, `stored` is only an
            // expectation and `refused` has the last word.
            c.engine().executeLater(
                QStringLiteral("INSERT INTO OsArchivedReports (ReportName, Data, Stored) VALUES (?, ?, ?)"),
                {name, pdf, QDateTime::currentDateTime()}, op, [refused = out.refused] { *refused = true; });
            out.stored = true;
            return out;
        }
        // A name there already (the table's unique index) keeps its report:
        // nothing is written, in the same exchange.
        out.stored = c.engine()
                         .execute(QStringLiteral("INSERT INTO OsArchivedReports (ReportName, Data, Stored) VALUES (?, ?, ?) "
                                                 "ON CONFLICT (ReportName) DO NOTHING"),
                                  {name, pdf, QDateTime::currentDateTime()})
                         .rowsAffected > 0;
        // `stored` comes from the affected rows: 1 for a new name, 0 when the conflict clause
        // skipped the insert.
        return out;
    }
    // A new database folder gets its reports folder with the first archived
    // report; the reports are patient data, for the owner's eyes only.
    try {
        platform::shell::MakePrivateFolder(QFileInfo(path).absolutePath());
        // exists() follows a link and is false for one whose target is missing, so isSymLink() is
        // asked too; a dangling link also counts as a name taken.
        const QFileInfo there(path);
        if (there.exists() || there.isSymLink())
            return out;
        out.pending = platform::shell::WritePrivateTemporary(path, pdf);
    } catch (const std::runtime_error& e) {
        throw DbError(op, ErrIo, QString::fromLocal8Bit(e.what()));
    }
    // Here `stored` means that the temporary file is written; the report has its final name only
    // after PlaceArchivedReport.
    out.stored = true;
    return out;
}

// An empty `pending` covers both a report kept as a row and one that was not stored because its
// name was taken.
void PlaceArchivedReport(Connection& c, const ArchivedReportWrite& report) {
    if (report.pending.isEmpty())
        return;
    const QString op = QStringLiteral("archive the report %1").arg(report.name);
    const QString path = ReportArchivePath(c.folder(), report.name);
    bool placed = false;
    try {
        placed = platform::shell::PlacePrivateTemporary(report.pending, path, false);
    } catch (const std::runtime_error& e) {
        throw DbError(op, ErrIo, QString::fromLocal8Bit(e.what()));
    }
    // The name was free when StoreArchivedReport looked, but the caller's transaction ran in
    // between. Since the history row is committed by now, a name taken meanwhile must be reported
    // and not passed over.
    if (!placed)
        throw DbError(op, ErrIo,
                      QStringLiteral("the file %1 appeared while the report was archived and was kept; the report "
                                     "printed now is not archived")
                          .arg(QDir::toNativeSeparators(path)));
}

void DiscardArchivedReport(Connection&, const ArchivedReportWrite& report) {
    // The result of the removal is not looked at: a temporary that stays behind has no committed
    // history row, so CompleteArchivedReports removes it later.
    if (!report.pending.isEmpty())
        QFile::remove(report.pending);
}

// Works in two steps because lockRow takes the engine's own row key, not PatPreg_ID: the select
// translates one into the other.
std::unique_ptr<TableLock> LockArchivingPregnancy(Connection& c, qint64 pregId) {
    Engine& engine = c.engine();
    const QString table = QStringLiteral("OsPatPreg");
    const RowSet rows = engine.select(QStringLiteral("SELECT %1 FROM %2 WHERE PatPreg_ID = ?")
                                          .arg(engine.rowKeyColumn(), engine.qualifiedTable(table)),
                                      {pregId});
    if (rows.rows.empty())
        return nullptr;
    return engine.lockRow(table, rows.rows.front().value(0).toLongLong());
}

// For each temporary the lock is taken first, then the history is asked. A report that is listed
// and whose name is free gets placed; one without a pregnancy row, without a history row or with
// its name taken is removed.
ArchiveCompletion CompleteArchivedReports(Connection& c) {
    ArchiveCompletion done;
    if (SharedFilesInDatabase(c))
        return done;
    const QDir folder(QDir(c.folder()).filePath(QStringLiteral("reports")));
    if (!folder.exists())
        return done;
    // The first number is the pregnancy: "1234_2.raf" belongs to pregnancy 1234, whose row is
    // locked and whose history is searched.
    static const QRegularExpression reportName(QStringLiteral("^(\\d+)_\\d+\\.raf$"), QRegularExpression::CaseInsensitiveOption);
    Engine& engine = c.engine();
    const QString history = QStringLiteral("OsPatHistReports");
    const bool hasHistory = engine.tableExists(history);
    // The temporaries begin with a dot, so they are listed only with QDir::Hidden. Links are left
    // out and never placed or removed.
    for (const QString& entry : folder.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QString name = platform::shell::PrivateTemporaryTarget(entry);
        const QRegularExpressionMatch m = reportName.match(name);
        // Hidden files that do not lead to a report name stay untouched.
        if (!m.hasMatch())
            continue;
        const QString op = QStringLiteral("complete the archived report %1").arg(name);
        const QString temporary = folder.filePath(entry);
        // Lives to the end of this pass of the loop, so the lock covers the history query as well
        // as the placing or removal that follows from it.
        std::unique_ptr<TableLock> held;
        try {
            held = LockArchivingPregnancy(c, m.captured(1).toLongLong());
        } catch (const DbError& e) {
            if (e.code() == ErrLockFailed)
                continue; // being archived or edited now: the next start looks again
            throw DbError(op, e.code(), e.text());
        }
        const QString path = folder.filePath(name);
        const QFileInfo there(path);
        bool listed = false;
        if (held && hasHistory && !there.exists() && !there.isSymLink())
            listed = !engine
                          .select(QStringLiteral("SELECT 1 FROM %1 WHERE PatPreg_ID = ? AND ReportName = ?")
                                      .arg(engine.qualifiedTable(history)),
                                  {m.captured(1).toLongLong(), name})
                          .rows.empty();
        if (listed) {
            // Its history row was committed: the report takes its name.
            try {
                // If the name was taken since the check above, the file counts in neither total.
                if (platform::shell::PlacePrivateTemporary(temporary, path, false))
                    ++done.placed;
            } catch (const std::runtime_error& e) {
                throw DbError(op, ErrIo, QString::fromLocal8Bit(e.what()));
            }
            continue;
        }
        // Never counted, or its name is taken: nothing lists it.
        if (!QFile::remove(temporary) && QFileInfo::exists(temporary))
            throw DbError(op, ErrIo, QStringLiteral("the file %1 cannot be removed").arg(QDir::toNativeSeparators(temporary)));
        // Also reached when the removal failed because the file had already gone.
        ++done.removed;
    }
    return done;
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

// Does nothing when the history table is missing. The column definitions come from the schema,
// which must hold both names since the result of column() is dereferenced.
void EnsureReportHistoryColumns(Connection& c) {
    const QString table = QStringLiteral("OsPatHistReports");
    Engine& engine = c.engine();
    if (!engine.tableExists(table))
        return;
    const TableDef schema = suite::database::schemaTable(table);
    for (const char* name : {"Printed", "Design"}) {
        // The table is read anew for each column, so a column added by another workstation in the
        // meantime is seen.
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
    // A missing report gives ErrTableNotFound from the row as from the file, so callers need not
    // know which engine is in use.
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
    // Returns before ensureTable, so an empty append neither creates the table nor writes a blank
    // row.
    if (lines.isEmpty())
        return;
    ensureTable(c, logTable());
    // One row an append: its lines stay together and whole, whatever the
    // other workstations append at the same time.
    try {
        // The lines "a" and "b" become one text "a\nb", which ReadChangeLogRows splits again; a
        // line with a break of its own would come back as two.
        c.engine().execute(QStringLiteral("INSERT INTO OsChangesLog (Line, Written) VALUES (?, ?)"),
                           {lines.join(u'\n'), QDateTime::currentDateTime()});
    } catch (const DbError& e) {
        // The engine's code is kept, so a caller can still tell the kinds of failure apart.
        throw DbError(QStringLiteral("write the change log of the database %1").arg(c.connectPath()), e.code(),
                      e.message());
    }
}

QStringList ReadChangeLogRows(Connection& c) {
    ensureTable(c, logTable());
    QStringList lines;
    // Rows are flattened into one list: "a\nb" followed by "c" gives three lines. Empty lines are
    // kept, as split() keeps empty parts.
    for (const QVariantList& row :
         c.engine().select(QStringLiteral("SELECT Line FROM OsChangesLog ORDER BY ID"), {}).rows)
        lines << row.value(0).toString().split(u'\n');
    return lines;
}

} // namespace ossira5
