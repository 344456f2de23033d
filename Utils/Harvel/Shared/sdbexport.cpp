/*
 * Writes the selected patients' tables as clear-text XML, zips and encrypts them, hands the
 * container off and only then updates the database. The patient ids read at the start limit the
 * rows written, and the ids gathered while patients and doctors are written decide whose flags are
 * reset. The file report built on the way supplies the rows of the export log. The order carries
 * the guarantees: the day is claimed before it is checked, and the hand-off comes before flags and
 * log, so a failed or cancelled run leaves its patients flagged for the next one.
 */
#include "sdbexport.h"
#include "handoff.h"

#include "exportcontainer.h"

#include "modelerrors.h"
#include "modelxml.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace harvel {

namespace db = platform::db;

namespace {

// Without a language function the default text is used, so messages still appear when the host
// supplies no translations.
QString langText(const TExportRun& run, const QString& key, const QString& defaultText)
{
    return run.Lang ? run.Lang(QStringLiteral("Messages"), key, defaultText) : defaultText;
}

// An empty preparer is allowed. The helpers call this once the SQL and parameters are set and
// before the query runs.
void prepared(db::Query& query, const QueryPreparer& prepare)
{
    if (prepare)
        prepare(query);
}

// Sets only those parameters that the statement names. ClearDates relies on this: it passes the
// date range with each statement, though the one for OsPatient does not mention it.
qint64 exec(db::Connection& connection, const QString& sql, const QVariantMap& params, const QueryPreparer& prepare)
{
    db::Query query(&connection);
    query.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        if (query.hasParam(it.key()))
            query.setParam(it.key(), it.value());
    prepared(query, prepare);
    return query.execSql();
}

// Unlike exec, this sets each given parameter without asking whether the SQL names it, so callers
// pass exactly the ones used in the statement.
bool hasRows(db::Connection& connection, const QString& sql, const QVariantMap& params, const QueryPreparer& prepare)
{
    db::Query query(&connection);
    query.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        query.setParam(it.key(), it.value());
    prepared(query, prepare);
    query.open();
    return !query.isEmpty();
}

// Reads the first column of the result, so the SQL must select the id first. Duplicate ids fall
// together in the set, and no rows give an empty set.
QSet<qint64> idsOf(db::Connection& connection, const QString& sql, const QVariantMap& params,
                   const QueryPreparer& prepare)
{
    db::Query query(&connection);
    query.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        query.setParam(it.key(), it.value());
    // The rows are read once from front to back, so the query need not keep those already passed.
    query.setForwardOnly(true);
    prepared(query, prepare);
    query.open();
    QSet<qint64> ids;
    for (; !query.eof(); query.next())
        ids.insert(query.fields().front()->value().toLongLong());
    return ids;
}

// Resets the flag of exactly these rows (those still flagged), a few hundred at a time.
void resetFlags(db::Connection& connection, const QString& table, const QString& idColumn, const QSet<qint64>& ids,
                const QueryPreparer& prepare)
{
    // A QSet has no fixed order; sorting makes the batches the same for the same ids.
    QList<qint64> list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    constexpr int kBatch = 500;
    // 1200 ids make three statements of 500, 500 and 200, which keeps the IN list short. An empty
    // set runs no statement at all, so there is never an empty IN ().
    for (int at = 0; at < list.size(); at += kBatch) {
        QStringList numbers;
        for (int i = at; i < std::min<int>(at + kBatch, int(list.size())); ++i)
            numbers << QString::number(list[i]);
        exec(connection,
             QStringLiteral("UPDATE %1 SET Exportflag=0 WHERE Exportflag=1 AND %2 IN (%3)")
                 .arg(table, idColumn, numbers.join(QLatin1Char(','))),
             {}, prepare);
    }
}

// Deletes the clear-text files of a run however it ends.
class TClearTextFiles {
public:
    // Runs on a normal return and when an exception unwinds the run. QFile::remove reports a
    // missing file only by its result, which is ignored here, so a path may be listed whose file
    // was not written or is already gone.
    ~TClearTextFiles()
    {
        for (const QString& path : m_paths)
            QFile::remove(path);
    }
    // Called before the file is written, so that a write failing halfway is covered as well.
    void Add(const QString& path) { m_paths << path; }

private:
    QStringList m_paths;
};

// Sets the name only; the query, the excluded columns and the row filter keep their defaults.
TTableExport wholeTable(const QString& name)
{
    TTableExport table;
    table.TableName = name;
    return table;
}

// The mode 2 text names RangeFrom and RangeTo, so whoever uses it must bind both. It also has to
// begin with a column of OsPatient, because RunSharedDbExport puts "p." in front of it for its
// joins. A mode other than 2 selects by flag.
QString patientCondition(int mode)
{
    return mode == 2 ? QStringLiteral("Pat_ID IN (SELECT Pat_ID FROM OsPatPreg WHERE SampleDate>=:RangeFrom AND "
                                      "SampleDate<=:RangeTo)")
                     : QStringLiteral("Exportflag=1");
}

// The day of a regular export is claimed across the workstations by one
// lock (the server's, or the database folder's lock file), taken without
// waiting: the run that holds it checks the day, hands its container off
// and logs it in its transaction before it lets go. It ends with the run,
// and with its process or its session on the server when they end first.
constexpr const char* kExportDayLock = "OsSDBExports_Day";

// The caller must keep the returned lock for as long as the claim shall last; letting it go frees
// the day for other workstations.
std::unique_ptr<db::TableLock> claimTheExportDay(db::Connection& connection, const LangText& lang)
{
    try {
        return connection.engine().lockTable(QLatin1String(kExportDayLock), true);
    } catch (const db::DbError& error) {
        // Only a failed lock is read as another run holding the day. Other database errors, a lost
        // connection for instance, pass on unchanged so that they are not reported as a busy day.
        if (error.code() != db::ErrLockFailed)
            throw;
    }
    const auto text = [&](const char* key, const char* defaultText) {
        return lang ? lang(QStringLiteral("Messages"), QLatin1String(key), QLatin1String(defaultText))
                    : QLatin1String(defaultText);
    };
    throw std::runtime_error((text("M32", "Export already was executed today") +
                              text("M32Busy", "\r\nAnother workstation is making today's export now. Should it be "
                                              "cancelled there, the export can be started again."))
                                 .toStdString());
}

} // namespace

// The id "AB1 " on 5 March 2024 gives INAB1_20240305.oxp; a blank id gives INParam_20240305.oxp.
QString ExportFileNameFor(const QString& sharedDbId, const QDate& day)
{
    const QString prefix = sharedDbId.trimmed().isEmpty() ? QStringLiteral("Param_") : sharedDbId.trimmed() + QLatin1Char('_');
    return QStringLiteral("IN") + prefix + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".oxp");
}

// Sorts the configured tables by how the run selects their rows: type 1 is written whole, type 2
// is joined to the chosen patients through PatPreg_ID. A bad entry fails the load instead of being
// skipped, so a table does not drop out of the export unnoticed.
TExportTableList LoadExportTableList(db::Connection& connection, const QueryPreparer& prepare, bool withParam)
{
    TExportTableList lists;
    // The run writes these tables by itself, so a configured entry for one of them would be a
    // second export. OsParam belongs here only when the run adds it; RunSharedDbExport therefore
    // passes the same NoSharedDbId setting that it tests later.
    QStringList writtenAnyway = lists.RecordTables + QStringList{"OsSDBExportTables", "OsSDBExports"};
    if (withParam)
        writtenAnyway << QStringLiteral("OsParam");
    db::Query query(&connection);
    query.setSql(QStringLiteral("select TableName, ExportType from OsSDBExportTables order by Table_ID"));
    prepared(query, prepare);
    query.open();
    QStringList seen;
    for (; !query.eof(); query.next()) {
        const QString name = query.field(QStringLiteral("TableName")).value().toString().trimmed();
        const int type = query.field(QStringLiteral("ExportType")).value().toInt();
        // The names of type 2 tables are put into the SQL as text, where a parameter cannot stand,
        // so the form of each name is checked first.
        Check(IsPlainTableName(name), QStringLiteral("OsSDBExportTables: \"%1\" is not a table name").arg(name));
        // Case is ignored: "ospatmark" after "OsPatMark" counts as the same table.
        Check(!writtenAnyway.contains(name, Qt::CaseInsensitive) && !seen.contains(name, Qt::CaseInsensitive),
              QStringLiteral("OsSDBExportTables: the table %1 would be exported twice").arg(name));
        seen << name;
        if (type == 1)
            lists.WholeTables << name;
        else if (type == 2)
            lists.PregnancyTables << name;
        else
            Check(false, QStringLiteral("OsSDBExportTables: the table %1 has the export type %2").arg(name).arg(type));
    }
    return lists;
}

// This one list serves two places: the run gives a table's columns to its export as
// EmptyDateColumns, and ClearDates sets too-early dates in them to NULL in the database. A column
// added here takes effect in both, so it must exist in its table or the UPDATE fails.
const std::vector<TClearDateColumn>& ClearDateColumns()
{
    static const std::vector<TClearDateColumn> columns = {
        {"OsPatient", "DOB"}, {"OsPatient", "LastSampleDate"},
        {"OsPatPreg", "SampleDate"}, {"OsPatPreg", "LMP"}, {"OsPatPreg", "ConceptionDate"}, {"OsPatPreg", "EDD"},
        {"OsPatPreg", "ReportDate"}, {"OsPatPreg", "ReceivedDate"}, {"OsPatPreg", "CreatedDate"},
        {"OsPatPreg", "FertDate"}, {"OsPatPreg", "DonorDOB"}, {"OsPatPreg", "EggExtractionDate"},
        {"OsPatPreg", "MeasureDate"}, {"OsPatPreg", "PregStart"},
        {"OsPatMark", "SampleDate"}, {"OsPatMark", "ReceivedDate"}, {"OsPatMark", "MeasureDate"},
        {"OsPatMark", "AFPDate"}, {"OsPatMark", "HCGDate"}, {"OsPatMark", "FBDate"}, {"OsPatMark", "PAPPDate"},
        {"OsPatMark", "uE3Date"}, {"OsPatMark", "InhDate"},
        {"OsPatScan", "ScanDate"}, {"OsPatScan", "BPDDate"}, {"OsPatScan", "CRLDate"}, {"OsPatScan", "FemDate"},
        {"OsPatScan", "AbdDate"}, {"OsPatScan", "NTDate"},
        {"OsPatRisks", "ValidatedDate"}, {"OsPatRisks", "CalculationDate"},
        {"OsPatBirth", "DeliveryDate1"}, {"OsPatBirth", "DeliveryDate2"}, {"OsPatBirth", "CaryotypeDate"},
        {"OsPatBirth", "InterruptionDate"}, {"OsPatBirth", "UteroDeath"},
    };
    return columns;
}

QStringList ClearDateColumnsOf(const QString& table)
{
    // A table without an entry gives an empty list. Case is ignored because configured table names
    // come from the database in whatever spelling was entered.
    QStringList columns;
    for (const TClearDateColumn& c : ClearDateColumns())
        if (table.compare(QLatin1String(c.Table), Qt::CaseInsensitive) == 0)
            columns << QLatin1String(c.Column);
    return columns;
}

// Expects in patients a condition on OsPatient, with its parameters in params. Each column gets
// its own UPDATE, so one row can lose one bad date and keep the others.
void ClearDates(db::Connection& connection, const QString& patients, const QVariantMap& params,
                const QueryPreparer& prepare)
{
    // 31 December 1899 00:00, the day count 1.0: every date before it is empty.
    QVariantMap values = params;
    // The comparison is strict: 30 December 1899 becomes NULL, 31 December 1899 stays.
    values.insert(QStringLiteral("pLowestDate"), QDate(1899, 12, 31));
    for (const TClearDateColumn& c : ClearDateColumns()) {
        const QString table = QLatin1String(c.Table);
        QString sql = QStringLiteral("UPDATE %1 SET %2 =NULL WHERE %2<:pLowestDate").arg(table, QLatin1String(c.Column));
        // The other tables reach the patient condition through Pat_ID. The statement for OsPatient
        // goes without it and depends on the date alone.
        if (table != QLatin1String("OsPatient"))
            sql += QStringLiteral(" AND Pat_ID IN (SELECT Pat_ID FROM OsPatient WHERE %1)").arg(patients);
        exec(connection, sql, values, prepare);
    }
}

void LogExport(db::Connection& connection, const TFileInfoList& files, int mode, double exportDate,
               const QueryPreparer& prepare)
{
    // Historical runs are logged in a table of their own. The day check reads OsSDBExports only,
    // so a historical export does not use up the day's regular one.
    const QString table = mode == 2 ? QStringLiteral("OsSDBExportsHist") : QStringLiteral("OsSDBExports");
    db::Query query(&connection);
    query.setSql(QStringLiteral("insert into %1(ExportDate, FileName, Checksum) values(:ExportDate, :FileName, :Checksum)")
                     .arg(table));
    for (int i = 0; i < files.Count(); ++i) {
        const TFileInfo& file = *files.File(i);
        // The file of the log table itself gets no row: in mode 1, OsSDBExports.xml is passed
        // over.
        if (QFileInfo(file.FileName).completeBaseName().compare(table, Qt::CaseInsensitive) == 0)
            continue;
        // The rows of one run share the same moment, converted from the day count the caller
        // passes.
        query.setParam(QStringLiteral("ExportDate"), DateTimeOfDayCount(exportDate));
        query.setParam(QStringLiteral("FileName"), file.FileName);
        query.setParam(QStringLiteral("Checksum"), file.CheckSum);
        prepared(query, prepare);
        query.execSql();
    }
}

// Turns the list of single replacements into a text with one line per row. An empty list gives an
// empty string, which the run takes as nothing to tell.
QString ReplacedTextsNotice(const std::vector<TReplacedText>& replaced, const LangText& lang)
{
    if (replaced.empty())
        return {};
    // Each row once, in the order met, with its columns.
    QStringList rows;
    // Maps a row's label to its index in rows and columns, two lists that grow together. LastName
    // and then MaidenName replaced for Pat_ID 7 give one line, "OsPatient Pat_ID 7: LastName,
    // MaidenName".
    QHash<QString, int> at;
    QList<QStringList> columns;
    for (const TReplacedText& r : replaced) {
        const QString row = r.KeyColumn.isEmpty() ? r.TableName
                                                  : QStringLiteral("%1 %2 %3").arg(r.TableName, r.KeyColumn, r.Key.toString());
        auto it = at.find(row);
        if (it == at.end()) {
            it = at.insert(row, int(rows.size()));
            rows << row;
            columns.append(QStringList());
        }
        if (!columns[*it].contains(r.Column))
            columns[*it] << r.Column;
    }
    // Limits the length of the message: 34 rows give 30 lines and "... (4 rows more)".
    constexpr int kShown = 30;
    QStringList lines;
    for (int i = 0; i < std::min<int>(int(rows.size()), kShown); ++i)
        lines << rows[i] + QStringLiteral(": ") + columns[i].join(QStringLiteral(", "));
    if (rows.size() > kShown)
        lines << QStringLiteral("... (%1 rows more)").arg(rows.size() - kShown);
    const QString heading = QStringLiteral(
        "Texts of these rows hold letters that the shared database cannot store (it reads Windows-1252). They were "
        "exported with the nearest letters, \"?\" where there is none; the database keeps them as they are:");
    return (lang ? lang(QStringLiteral("Messages"), QStringLiteral("M40"), heading) : heading) + QStringLiteral("\n") +
           lines.join(QLatin1Char('\n'));
}

// Needs Connection, LastExport and FileActions to be set, while the window's callbacks and the
// progress bar may be missing. Returns the report on success. Failures, a cancelled hand-off among
// them, leave as exceptions, and LastExport is marked done only near the end.
Owned<TExportReport> RunSharedDbExport(const TExportRun& run)
{
    db::Connection& connection = *run.Connection;
    const TExportControls& ui = run.Controls;
    const TExportSettings& settings = run.Settings;
    const auto text = [&](const char* key, const char* defaultText) {
        return langText(run, QLatin1String(key), QLatin1String(defaultText));
    };
    const auto step = [&](const char* key, const char* defaultText) {
        return NewProgressNotifier(ui.ProgressBar, text(key, defaultText), ui.MessagePanel, ui.ProcessEvents);
    };
    const auto setView = [&](bool on) { if (ui.SetViewEnabled) ui.SetViewEnabled(on); };

    // 1-2. The last export is no longer viewable; one regular export a day,
    // across the workstations: the run claims the day before it checks it and
    // keeps the claim until it ends.
    run.LastExport->Done = false;
    setView(false);
    // Taken once, so that both queries of the day check, and its repetition in the closing
    // transaction, compare against the same moment even if the run passes midnight.
    const QDateTime started = QDateTime::currentDateTime();
    // The first query finds rows from today's midnight on, later dates included; the second tells
    // the two cases apart. For a start on 10 May at 14:00, a row of 9 May lets the run go on, one
    // of 10 May 09:00 gives M32, and one of 11 May gives M31.
    const auto checkTheDay = [&] {
        if (!hasRows(connection, QStringLiteral("select ExportDate from OsSDBExports where ExportDate >= :ExportDate"),
                     {{QStringLiteral("ExportDate"), QDateTime(started.date(), QTime(0, 0))}}, run.PrepareQuery))
            return;
        if (hasRows(connection, QStringLiteral("select ExportDate from OsSDBExports where ExportDate > :ExportDate"),
                    {{QStringLiteral("ExportDate"), started}}, run.PrepareQuery))
            throw std::runtime_error(
                (text("M31", "Export already was executed in future !!!") +
                 text("M31Hint", "\r\nThe export log holds an export dated later than now. Check the date and "
                                 "time of this computer; when they are right, the log row of the future date "
                                 "(table OsSDBExports) must be corrected before the next export."))
                    .toStdString());
        throw std::runtime_error(text("M32", "Export already was executed today").toStdString());
    };
    // Declared at function level so that it outlasts the whole run. It also stands before
    // clearText: locals are destroyed in reverse order, so the clear-text files are removed while
    // the day is still claimed.
    std::unique_ptr<db::TableLock> dayClaim;
    // A historical run takes no claim and checks no day, so it can be repeated on the same day.
    if (run.Mode == 1) {
        dayClaim = claimTheExportDay(connection, run.Lang);
        checkTheDay();
    }

    // Tested here, before patient data is written, since a key that does not fit would otherwise
    // show only at the encryption, after all tables were exported.
    try {
        CheckKeyFitsContainer(settings.SharedDbPublicKey);
    } catch (const std::invalid_argument& e) {
        throw EExportException(QStringLiteral("Export Error:\r\nthe shared database's public key %1: see the README")
                                   .arg(QString::fromUtf8(e.what())));
    }

    TClearTextFiles clearText;
    const QString temp = settings.ExportTempFolder;
    const auto tempPath = [&](const QString& name) { return QDir(temp).filePath(name); };
    try {
        // 3. The work folder, private and empty.
        MakePrivateFolder(temp, QStringLiteral("Can't create temp directory:\r\n"));
        // Whatever an earlier run left in clear text goes, the viewer's copy too.
        if (const QStringList removed = RemoveClearTextLeftovers(temp); !removed.isEmpty()) {
            qInfo("Harvel: %s", qPrintable(LeftoversRemovedText(removed)));
            ShowText(LeftoversRemovedText(removed), ui.MessagePanel, ui.ProcessEvents);
        }

        // The patients of the export, fixed now: a patient flagged meanwhile
        // on another workstation is not exported and keeps its flag.
        QVariantMap range;
        if (run.Mode == 2)
            range = {{QStringLiteral("RangeFrom"), run.RangeFrom}, {QStringLiteral("RangeTo"), run.RangeTo}};
        // Used again by ClearDates after the hand-off, where it is evaluated anew against the
        // database, whereas the set of ids read next stays as it is.
        const QString patients = patientCondition(run.Mode);
        const QSet<qint64> selected = idsOf(
            connection, QStringLiteral("SELECT Pat_ID FROM OsPatient WHERE ") + patients, range, run.PrepareQuery);
        // These two sets are handed to the exports of OsPatient and OsRefer to collect ids, and
        // resetFlags later works from them. A doctor flagged after the table was written is
        // therefore not in the set and keeps the flag.
        QSet<qint64> exportedPatients;
        QSet<qint64> exportedDoctors;

        // 5-6. The tables.
        const TExportTableList lists = LoadExportTableList(connection, run.PrepareQuery, settings.NoSharedDbId);
        auto notifier = step("M24", "getting export data...");
        notifier->SetStepCount(int(lists.WholeTables.size() + lists.PregnancyTables.size()) + 3);
        auto metadata = Owned<TTablesMetadata>::make();
        QStringList files;
        std::vector<TReplacedText> replaced;
        // Writes one table and keeps the run's records in step: the file for removal, the
        // metadata, the list of files to pack and the progress. A table exported past this
        // function would be missing from the archive and its report. Without a preparer of its
        // own, a table uses the run's.
        const auto exportTable = [&](TTableExport table, const QueryPreparer& prepare = {}) {
            table.Replaced = &replaced;
            // The file is named after the table, so a second export would overwrite the first.
            Check(!metadata->Tables->Contains(table.TableName),
                  QStringLiteral("the table %1 is exported twice").arg(table.TableName));
            notifier->ShowItem(table.TableName, ui.MessagePanel);
            table.EmptyDateColumns = ClearDateColumnsOf(table.TableName);
            clearText.Add(tempPath(table.TableName + QStringLiteral(".xml")));
            Owned<TTableMetadata> tableMetadata = ExportTableData(connection, table, temp, prepare ? prepare : run.PrepareQuery);
            // The list takes over the object given up by release(), so it must not be used through
            // tableMetadata afterwards.
            metadata->Tables->Add(tableMetadata.release());
            files << tempPath(table.TableName + QStringLiteral(".xml"));
            notifier->Step();
        };
        // The joins add the patient's id under this alias, by which the rows are matched with the
        // selected set. A plain Pat_ID would clash with the one already in t.* of OsPatPreg.
        const QString selectedColumn = QStringLiteral("SDBExport_Pat_ID");
        for (const QString& name : lists.WholeTables)
            exportTable(wholeTable(name));
        // The prefix is needed because OsPatPreg has a Pat_ID too, and an unqualified name would
        // be ambiguous in the join.
        const QString onPatients = run.Mode == 2 ? QStringLiteral("p.") + patients : QStringLiteral("p.Exportflag=1");
        // These tables are reached through their pregnancy. The condition applies to the patient,
        // so in mode 2 one sample inside the range brings along the patient's other pregnancies as
        // well, those outside the range included.
        for (const QString& name : lists.PregnancyTables) {
            TTableExport table{name,
                               QStringLiteral("SELECT t.*, p.Pat_ID AS %1 FROM OsPatpreg r, OsPatient p, %2 t WHERE "
                                              "t.PatPreg_ID = r.PatPreg_ID AND r.Pat_ID=p.Pat_ID AND %3")
                                   .arg(selectedColumn, name, onPatients),
                               name.compare(QLatin1String("OsPatScan"), Qt::CaseInsensitive) == 0
                                   ? QStringList{QStringLiteral("Ultrasoner")}
                                   : QStringList{},
                               {},
                               {selectedColumn, &selected, nullptr},
                               range};
            exportTable(table);
        }
        // The references to doctors are left out whatever the settings say; the codes only when
        // ExportCodesFlag is off.
        QStringList pregnancyExcluded{QStringLiteral("Refer1"), QStringLiteral("Refer2")};
        if (!settings.ExportCodesFlag)
            pregnancyExcluded << QStringLiteral("SampleCode") << QStringLiteral("PatientCode");
        exportTable({QStringLiteral("OsPatPreg"),
                     QStringLiteral("SELECT t.*, p.Pat_ID AS %1 FROM OsPatpreg t, OsPatient p WHERE t.Pat_ID=p.Pat_ID AND %2")
                         .arg(selectedColumn, onPatients),
                     pregnancyExcluded, {}, {selectedColumn, &selected, nullptr}, range});
        // The names and what identifies a patient as a name does (address,
        // phone, social security number) only when the settings allow names;
        // the codes only when they allow codes.
        QStringList patientExcluded;
        if (!settings.ExportCodesFlag)
            patientExcluded << QStringLiteral("PatientCode") << QStringLiteral("LastSampleCode");
        if (!settings.ExportAllFlag)
            patientExcluded << QStringLiteral("LastName") << QStringLiteral("FirstName") << QStringLiteral("MaidenName")
                            << QStringLiteral("MiddleInitial") << QStringLiteral("Address1") << QStringLiteral("Address2")
                            << QStringLiteral("Address3") << QStringLiteral("Phone") << QStringLiteral("SocialSecurity")
                            << QStringLiteral("ZIPCode");
        exportTable({QStringLiteral("OsPatient"), QStringLiteral("SELECT * FROM OsPatient WHERE ") + patients,
                     patientExcluded, {}, {QStringLiteral("Pat_ID"), &selected, &exportedPatients}, range});
        // Mode 1 sends the flagged doctors, mode 2 all of them, with no set of ids to limit the
        // rows. The columns that name a doctor or give an address are left out under all settings.
        exportTable({QStringLiteral("OsRefer"),
                     run.Mode == 2 ? QStringLiteral("SELECT * FROM OsRefer") : QStringLiteral("SELECT * FROM OsRefer WHERE Exportflag=1"),
                     {"DoctorCode", "LastName", "Residence", "Street", "ZIPCode", "City", "Tel", "Fax", "FirstName",
                      "EMail", "DoctorAbbrev", "Title", "adress1", "adress2", "adress3", "adress4"},
                     {}, {QStringLiteral("Refer_ID"), nullptr, &exportedDoctors}, {}});
        exportTable(wholeTable(QStringLiteral("OsSDBExportTables")));
        // Written before this run is logged, so the receiving side gets the log as it stood after
        // the previous export.
        exportTable(wholeTable(QStringLiteral("OsSDBExports")));
        // The parameter table is under its own password; a database that
        // keeps no parameter table has none to send.
        const QueryPreparer prepareParam = [&run](db::Query& query) {
            // The general preparer comes first and the parameter table's is added to it; either
            // may be empty.
            prepared(query, run.PrepareQuery);
            prepared(query, run.PrepareParamQuery);
        };
        if (settings.NoSharedDbId) {
            // This query gets no SQL and is not opened. It exists so that both preparers have run
            // before the table is looked up.
            db::Query keys(&connection);
            prepareParam(keys);
            if (connection.tableExists(QStringLiteral("OsParam")))
                exportTable(wholeTable(QStringLiteral("OsParam")), prepareParam);
        }

        // 7-10. Metadata, the file list and its report.
        notifier = step("M25", "Make export report file...");
        const QString metadataPath = tempPath(QStringLiteral("Metadata.xml"));
        clearText.Add(metadataPath);
        // Saved before the report is built, so that Metadata.xml is among the files the report is
        // made from.
        SaveModelToXmlFile(metadataPath, *metadata);
        files << metadataPath;
        Owned<TExportReport> report = BuildExportReport(files, tempPath(settings.ExportFileName));
        const QString fileListPath = tempPath(QStringLiteral("FileList.xml"));
        clearText.Add(fileListPath);
        // The list is the saved report itself and so cannot contain its own entry. It joins the
        // files only for the archive, and LogExport, which works from the report, writes no row
        // for it.
        SaveModelToXmlFile(fileListPath, *report);
        files << fileListPath;

        // 11-12. The archive and the container.
        notifier = step("M26", "Creating zip file...");
        // Takes the export's name with another ending: INAB1_20240305.oxp is packed as
        // INAB1_20240305.zip.
        const QString archivePath = tempPath(QFileInfo(settings.ExportFileName).completeBaseName() + QStringLiteral(".zip"));
        clearText.Add(archivePath);
        ZipFiles(files, archivePath);
        notifier->Complete();
        notifier = step("M27", "Crypt file...");
        const TEncryptedExport encrypted = EncryptExportFile(archivePath, settings.SharedDbPublicKey);
        notifier->Complete();
        // Removed as soon as the container is in memory, because the hand-off may wait for the
        // user and the archive is clear text. The removal at the end of the run then finds
        // nothing, which does no harm.
        QFile::remove(archivePath);

        // 14-15. The hand-off, with no transaction open; first what was
        // exported other than it is stored.
        if (const QString notice = ReplacedTextsNotice(replaced, run.Lang); !notice.isEmpty()) {
            qInfo("Harvel: %s", qPrintable(notice));
            if (ui.Notice)
                ui.Notice(notice);
        }
        ShowText(text("M22", "Processing actions with exported data..."), ui.MessagePanel, ui.ProcessEvents);
        const THandOffResult handedOff = run.FileActions(encrypted.Container, report->FileName);
        // Cancelling leaves before the transaction: the flags stay and nothing is logged, so the
        // export can be started again the same day.
        if (handedOff.Action == TFileAction::faNone)
            throw EExportException(QStringLiteral("Export aborted by user"));

        // 13, 16. One short transaction: the clean-ups, the flags of the rows
        // exported, the log and the date.
        notifier = step("M28", "Finalizing...");
        notifier->SetStepCount(4);
        try {
            // The statements belong together: flags reset without a log row would let the day's
            // export run again without these patients. An exception inside carries on to the
            // handler below.
            connection.inTransaction([&] {
                // Under the claim no other regular export of the day can
                // have been logged; the transaction that logs this one
                // makes sure.
                if (run.Mode == 1)
                    checkTheDay();
                ShowText(text("M23", "Cleaning up database..."), ui.MessagePanel, ui.ProcessEvents);
                // Must come before the flags are reset. In mode 1 the condition is Exportflag=1,
                // and after the reset it would no longer find the patients just exported.
                ClearDates(connection, patients, range, run.PrepareQuery);
                notifier->Step();
                // A historical run leaves the flags alone, so patients waiting for the regular
                // export remain due for it.
                if (run.Mode == 1) {
                    resetFlags(connection, QStringLiteral("OsPatient"), QStringLiteral("Pat_ID"), exportedPatients,
                               run.PrepareQuery);
                    notifier->Step();
                    resetFlags(connection, QStringLiteral("OsRefer"), QStringLiteral("Refer_ID"), exportedDoctors,
                               run.PrepareQuery);
                }
                notifier->Step();
                // The log takes its date from the report, so it agrees with the file list inside
                // the container.
                LogExport(connection, *report->Files, run.Mode, report->PrepareDate->GetValue(), run.PrepareQuery);
                // Stored as a day count with the time as its fraction: 1 January 1900 at noon is
                // 2.5.
                exec(connection,
                     QStringLiteral("UPDATE OsConfig SET FloatValue =:ActDate\r\nWHERE Section = 'Startup' AND "
                                    "\"Entry\"='LastExportDate'"),
                     {{QStringLiteral("ActDate"), DayCountOf(QDateTime::currentDateTime())}}, run.PrepareQuery);
                notifier->Step();
            });
        } catch (const std::exception& error) {
            // The container is already out and cannot be called back, so the message names where
            // it went and says that the next export will send the same patients again.
            RaiseExportError(QStringLiteral("The export file was handed off (%1), but the database could not be "
                                            "updated; its patients stay flagged for the next export")
                                 .arg(handedOff.Path),
                             error);
        }
        // Reached only after the transaction went through; after a failure the control is left as
        // it was, and the user can try again.
        if (ui.SetExportEnabled)
            ui.SetExportEnabled(false);
        notifier->Complete();

        // Success only once the container is delivered and logged.
        if (ui.InfoLabel)
            ui.InfoLabel(run.Trans ? run.Trans(217, QStringLiteral("Export successfully finished."))
                                   : QStringLiteral("Export successfully finished."));
        // Key and container are stored before Done is set and the view enabled, so whoever finds
        // Done true finds both in place.
        run.LastExport->Key = encrypted.ContentKey;
        run.LastExport->Container = encrypted.Container;
        run.LastExport->Done = true;
        setView(true);

        // 17. Where the file is, always: a mail program may drop the attachment.
        ShowText(text("M16", "Exported to file:") + QLatin1Char(' ') + QDir::toNativeSeparators(handedOff.Path) +
                     QStringLiteral(" - ") + text("M17", "Export Finished"),
                 ui.MessagePanel, ui.ProcessEvents);
        return report;
    } catch (const std::exception&) {
        // Neither the panel nor the information line says more than the error.
        ShowText(QString(), ui.MessagePanel, ui.ProcessEvents);
        if (ui.InfoLabel)
            ui.InfoLabel(QString());
        // Passed on as it came, so the caller can still tell an EExportException, such as the
        // user's cancelling, from other errors.
        throw;
    }
}

} // namespace harvel
