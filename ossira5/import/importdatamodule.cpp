#include "importdatamodule.h"

#include "core/tablepasswords.h"

#include "database/layout.h"
#include "db/dberror.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace ossira5 {

using namespace platform::db;

namespace {

// The markers of each map entry as OsMarkers names them (its column
// Parameter): the names of the default database; for free beta-hCG also the
// companion's spelling of them (its set-up renames the two rows) and the
// single name of older databases.
const std::array<QStringList, 6>& markerParameters() {
    static const QString beta(QChar(0x00DF));
    static const std::array<QStringList, 6> names{
        QStringList{QStringLiteral("AFP")},
        {QStringLiteral("HCG")},
        {QStringLiteral("uE3")},
        {QStringLiteral("fbHCG 1st"), QStringLiteral("fbHCG 2nd"), "f" + beta + "hCG 1st", "f" + beta + "hCG 2nd",
         "free " + beta + "HCG"},
        {QStringLiteral("PAPP-A")},
        {QStringLiteral("Inh")}};
    return names;
}

QString text(Field& f) { return f.isNull() ? QString() : f.asString().trimmed(); }
QDate date(Field& f) { return f.isNull() ? QDate() : f.value().toDate(); }
QVariant dateValue(const QDate& d) { return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate)); }
QVariant textValue(const QString& s) { return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s); }

// "a, b, c" of integer keys for an IN list (the program's own numbers, no outside text).
QString keyList(const std::vector<qint64>& keys, size_t from, size_t count) {
    QStringList parts;
    for (size_t i = from; i < from + count && i < keys.size(); ++i)
        parts << QString::number(keys[i]);
    return parts.join(QLatin1String(", "));
}

} // namespace

TImportBusy::TImportBusy(const QString& holder)
    : std::runtime_error(("the analyser import is running at another workstation: " + holder).toStdString()),
      holder(holder) {}

TdmKORDL::TdmKORDL(TDM& dm)
    : Main(dm),
      KorValTable(addTable("KorValTable", &dm.OssiraConnection, "OsKORVal.ADT")),
      KorValSource(addDataSource("KorValSource", &KorValTable)),
      tblMarkers(addTable("tblMarkers", &dm.OssiraConnection, "OsMarkers.ADT")),
      AdsQuery1(addQuery("AdsQuery1", &dm.OssiraConnection, "UPDATE KVT_REC4 SET Replicant = NULL")),
      qryPatValues(addQuery("qryPatValues", &dm.OssiraConnection,
                            "SELECT g.PatPreg_ID, g.SampleDate, m.AFP, m.HCG, m.UE3, m.FB, m.PAPP, m.Inh, m.PatMark_ID "
                            "FROM OsPatPreg g LEFT JOIN OsPatMark m ON m.PatPreg_ID = g.PatPreg_ID "
                            "WHERE g.Pat_ID = :pat ORDER BY g.PatPreg_ID, m.PatMark_ID")),
      qryImport(addQuery("qryImport", &dm.OssiraConnection)) {
    KorValTable.setIndexName(QStringLiteral("PRIMARY"));
    AttachPasswordHandlers(*this);
    qryPatValues.setForwardOnly(true);
    qryImport.setForwardOnly(true);
}

TdmKORDL::~TdmKORDL() {
    try {
        EndRun();
    } catch (...) {
        // The lock ends with the table; the holder row only names it.
    }
    CloseImportDataSets();
}

void TdmKORDL::prepareTables() {
    Connection& c = Main.OssiraConnection;
    for (const char* t : {"KVT_REC4", "OsKORVal", "OsKORRun"})
        if (!c.tableExists(QLatin1String(t)))
            suite::database::createDefaultTable(c, QLatin1String(t));
}

qint64 TdmKORDL::exec(const QString& sql, const std::vector<std::pair<QString, QVariant>>& params) {
    Query& q = qryImport;
    q.close();
    if (q.sql() != sql)
        q.setSql(sql);
    for (const auto& [name, value] : params)
        q.setParam(name, value);
    // The statement passwords are given once a run (BeginRun): the tables stay open to the connection.
    return m_passwordsGiven ? q.execSql() : ExecuteWithStatementPasswords(q);
}

void TdmKORDL::givePasswordsForRun(bool given) {
    if (given) {
        SetStatementPasswords(qryImport);
        for (Query* q : {&qryImport, &qryPatValues})
            q->beforeOpen = nullptr;
    } else {
        for (Query* q : {&qryImport, &qryPatValues})
            q->beforeOpen = EnableQueryEncryption;
    }
    m_passwordsGiven = given;
}

void TdmKORDL::LoadAnalyteNameMap() {
    if (!Main.OssiraConnection.tableExists(QStringLiteral("OsMarkers")))
        throw DbError(QStringLiteral("load the analyser's marker names"), ErrTableNotFound,
                      QStringLiteral("the marker table OsMarkers is missing from the database"));
    if (!tblMarkers.active())
        tblMarkers.open();
    const auto& parameters = markerParameters();
    for (size_t i = 0; i < parameters.size(); ++i) {
        QStringList names;
        bool found = false;
        for (const QString& parameter : parameters[i]) {
            if (!tblMarkers.locate(QStringLiteral("Parameter"), parameter, LocateOptions{true, false}))
                continue;
            found = true;
            const QString name = text(tblMarkers[QStringLiteral("KORVENTAName")]);
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
        if (found)
            AnalyteNameMap[i] = names;
    }
}

void TdmKORDL::CloseImportDataSets() {
    for (Dataset* d : datasets())
        if (d->active())
            d->close();
    m_runHeld = false;
    givePasswordsForRun(false);
}

bool TdmKORDL::RunHeld() const { return m_runHeld && KorValTable.active(); }

void TdmKORDL::BeginRun(const QString& holder) {
    prepareTables();
    CloseImportDataSets();
    KorValTable.setExclusive(true);
    try {
        KorValTable.open();
    } catch (const DbError& e) {
        if (e.code() != ErrLockFailed)
            throw;
        QString who;
        Query& q = qryImport;
        q.close();
        q.setSql(QStringLiteral("SELECT Holder, Started FROM OsKORRun"));
        q.open();
        if (!q.eof())
            who = text(q[QStringLiteral("Holder")]) + QStringLiteral(" since ") +
                  q[QStringLiteral("Started")].value().toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
        q.close();
        throw TImportBusy(who.isEmpty() ? QStringLiteral("(workstation not known)") : who);
    }
    m_runHeld = true;
    givePasswordsForRun(true);
    Main.OssiraConnection.inTransaction([&] {
        exec(QStringLiteral("DELETE FROM OsKORRun"));
        exec(QStringLiteral("INSERT INTO OsKORRun (Holder, Started) VALUES (:h, :s)"),
             {{"h", holder.left(60)}, {"s", QDateTime::currentDateTime()}});
    });
}

void TdmKORDL::EndRun() {
    if (!RunHeld())
        return;
    if (!Main.OssiraConnection.inTransaction())
        exec(QStringLiteral("DELETE FROM OsKORRun"));
    KorValTable.close();
    m_runHeld = false;
    givePasswordsForRun(false);
}

void TdmKORDL::ResetReplicants() {
    AdsQuery1.close();
    ExecuteWithStatementPasswords(AdsQuery1);
}

bool TdmKORDL::RunPreDownloadScript() {
    const QString path = Main.OssiraConnection.folder() + QStringLiteral("/PreDownload.sql");
    if (!QFileInfo::exists(path))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("read ") + path, ErrIo, f.errorString());
    Query& q = qryImport;
    q.close();
    q.setSql(QString::fromUtf8(f.readAll()));
    SetStatementPasswords(q);
    q.execScript();
    q.close();
    q.clearSql();
    return true;
}

std::vector<qint64> TdmKORDL::DownloadLineKeys() {
    Query& q = qryImport;
    q.close();
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    q.setSql(QStringLiteral("SELECT %1 AS LineKey FROM KVT_REC4 ORDER BY Lastname, Firstname, \"Date\", \"Time\", "
                            "Analyt, \"Result\", %1")
                 .arg(key));
    q.open();
    std::vector<qint64> keys;
    Field& fKey = q[QStringLiteral("LineKey")];
    for (; !q.eof(); q.next())
        keys.push_back(fKey.value().toLongLong());
    q.close();
    return keys;
}

std::vector<TKvtLine> TdmKORDL::ReadDownloadLines(const std::vector<qint64>& keys, size_t from, size_t count) {
    Query& q = qryImport;
    q.close();
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    q.setSql(QStringLiteral("SELECT %1 AS LineKey, Lastname, Firstname, \"Date\", Analyt, \"Result\", Birth, PatID, "
                            "LabID FROM KVT_REC4 WHERE %1 IN (%2)")
                 .arg(key, keyList(keys, from, count)));
    q.open();
    QHash<qint64, TKvtLine> read;
    Field& fKey = q[QStringLiteral("LineKey")];
    Field& fLast = q[QStringLiteral("Lastname")];
    Field& fFirst = q[QStringLiteral("Firstname")];
    Field& fDate = q[QStringLiteral("Date")];
    Field& fAnalyt = q[QStringLiteral("Analyt")];
    Field& fResult = q[QStringLiteral("Result")];
    Field& fBirth = q[QStringLiteral("Birth")];
    Field& fPat = q[QStringLiteral("PatID")];
    Field& fLab = q[QStringLiteral("LabID")];
    for (; !q.eof(); q.next()) {
        const qint64 k = fKey.value().toLongLong();
        read.insert(k, {k, text(fLast), text(fFirst), date(fDate), text(fAnalyt), text(fResult), date(fBirth),
                        text(fPat), text(fLab)});
    }
    q.close();
    // A line deleted since the keys were read is gone from the page.
    std::vector<TKvtLine> lines;
    for (size_t i = from; i < from + count && i < keys.size(); ++i)
        if (const auto it = read.constFind(keys[i]); it != read.constEnd())
            lines.push_back(*it);
    return lines;
}

void TdmKORDL::WriteReplicants(const std::vector<TKvtLine>& lines, const std::vector<TReplicateGroup>& groups,
                               const std::vector<int>& chosen) {
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    const QString sql = QStringLiteral("UPDATE KVT_REC4 SET Replicant = :r WHERE %1 = :k").arg(key);
    Main.OssiraConnection.inTransaction([&] {
        for (size_t g = 0; g < groups.size(); ++g)
            for (int i : groups[g].lines) {
                const bool isChosen = g < chosen.size() && chosen[g] == i;
                exec(sql, {{"r", isChosen ? QVariant(QMetaType(QMetaType::Int)) : QVariant(groups[g].number)},
                           {"k", lines[static_cast<size_t>(i)].key}});
            }
    });
}

void TdmKORDL::EmptyWorkTable() {
    if (!KorValTable.active())
        throw DbError(QStringLiteral("empty the work table OsKORVal"), ErrBadState,
                      QStringLiteral("the import does not hold the work table"));
    KorValTable.emptyTable();
}

void TdmKORDL::CopyToWorkTable(const std::vector<TWorkRow>& rows, const std::vector<qint64>& lineKeys) {
    if (!Main.OssiraConnection.inTransaction())
        throw DbError(QStringLiteral("fill the work table OsKORVal"), ErrBadState,
                      QStringLiteral("the rows are written inside the step's transaction"));
    const QString sql = QStringLiteral(
        "INSERT INTO OsKORVal (Lastname, Firstname, Birth, AnalytName, \"Date\", Analyt, Validated, ZPatient, "
        "UseDBName, PatID, Accepted, DelRisk, KVTLine) VALUES (:l, :f, :b, :a, :d, :v, FALSE, :z, NULL, :p, 0, 0, :k)");
    for (const TWorkRow& r : rows)
        exec(sql, {{"l", textValue(r.lastname)},
                   {"f", textValue(r.firstname)},
                   {"b", dateValue(r.birth)},
                   {"a", textValue(r.analytName)},
                   {"d", dateValue(r.date)},
                   {"v", r.analyt},
                   {"z", r.zPatient},
                   {"p", textValue(r.patId)},
                   {"k", r.kvtLine}});
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    for (size_t i = 0; i < lineKeys.size(); i += 500)
        exec(QStringLiteral("UPDATE KVT_REC4 SET Done = TRUE WHERE %1 IN (%2)").arg(key, keyList(lineKeys, i, 500)));
}

std::vector<TWorkRow> TdmKORDL::ReadWorkRows() {
    Query& q = qryImport;
    q.close();
    q.setSql(QStringLiteral("SELECT ZKorVal, Lastname, Firstname, Birth, AnalytName, \"Date\", Analyt, Validated, "
                            "ZPatient, UseDBName, PatID, Accepted, DelRisk, KVTLine FROM OsKORVal ORDER BY ZKorVal"));
    q.open();
    std::vector<TWorkRow> rows;
    for (; !q.eof(); q.next()) {
        TWorkRow r;
        r.id = q[QStringLiteral("ZKorVal")].value().toLongLong();
        r.lastname = text(q[QStringLiteral("Lastname")]);
        r.firstname = text(q[QStringLiteral("Firstname")]);
        r.birth = date(q[QStringLiteral("Birth")]);
        r.analytName = text(q[QStringLiteral("AnalytName")]);
        r.date = date(q[QStringLiteral("Date")]);
        r.analyt = q[QStringLiteral("Analyt")].asFloat();
        r.validated = q[QStringLiteral("Validated")].asBoolean();
        r.zPatient = q[QStringLiteral("ZPatient")].asInteger();
        if (!q[QStringLiteral("UseDBName")].isNull())
            r.useDBName = q[QStringLiteral("UseDBName")].asBoolean();
        r.patId = text(q[QStringLiteral("PatID")]);
        r.accepted = q[QStringLiteral("Accepted")].asInteger();
        r.delRisk = q[QStringLiteral("DelRisk")].asInteger();
        r.kvtLine = q[QStringLiteral("KVTLine")].value().toLongLong();
        rows.push_back(std::move(r));
    }
    q.close();
    return rows;
}

void TdmKORDL::UpdateWorkRows(const std::vector<TWorkRow>& rows, const std::vector<TWorkRow>* asRead) {
    if (asRead && rows.size() != asRead->size())
        throw DbError(QStringLiteral("write the work table OsKORVal"), ErrBadState,
                      QStringLiteral("%1 rows to write against %2 read").arg(rows.size()).arg(asRead->size()));
    const QString sql = QStringLiteral(
        "UPDATE OsKORVal SET Lastname = :l, Firstname = :f, Birth = :b, Analyt = :v, Validated = :val, "
        "ZPatient = :z, UseDBName = :u, PatID = :p, Accepted = :acc, DelRisk = :dr WHERE ZKorVal = :id");
    Main.OssiraConnection.inTransaction([&] {
        for (size_t i = 0; i < rows.size(); ++i) {
            const TWorkRow& r = rows[i];
            if (asRead && r == (*asRead)[i])
                continue;
            exec(sql, {{"l", textValue(r.lastname)},
                       {"f", textValue(r.firstname)},
                       {"b", dateValue(r.birth)},
                       {"v", r.analyt},
                       {"val", r.validated},
                       {"z", r.zPatient},
                       {"u", r.useDBName ? QVariant(*r.useDBName) : QVariant(QMetaType(QMetaType::Bool))},
                       {"p", textValue(r.patId)},
                       {"acc", r.accepted},
                       {"dr", r.delRisk},
                       {"id", r.id}});
        }
    });
}

namespace {

TPatientInfo patientOf(Query& q) {
    return TPatientInfo{q[QStringLiteral("Pat_ID")].value().toLongLong(), text(q[QStringLiteral("PatientCode")]),
                        text(q[QStringLiteral("LastName")]), text(q[QStringLiteral("FirstName")]),
                        date(q[QStringLiteral("DOB")])};
}

// The samples of the query's rows (a patient's pregnancies in key order,
// each with its marker rows in key order) added to `out`: each pregnancy
// once, with its first marker row's values.
void addSamples(Query& q, std::vector<TStoredSample>& out) {
    const qint64 preg = q[QStringLiteral("PatPreg_ID")].value().toLongLong();
    if (!out.empty() && out.back().pregId == preg)
        return; // the pregnancy's first marker row counts
    TStoredSample s;
    s.pregId = preg;
    s.sampleDate = date(q[QStringLiteral("SampleDate")]);
    for (size_t i = 0; i < kAnalyteColumns.size(); ++i)
        s.values[i] = q[QLatin1String(kAnalyteColumns[i])].asFloat();
    out.push_back(s);
}

} // namespace

std::optional<TPatientInfo> TdmKORDL::FindPatientByCode(const QString& code) {
    if (code.trimmed().isEmpty())
        return std::nullopt;
    Query& q = qryImport;
    q.close();
    q.setSql(QStringLiteral("SELECT Pat_ID, PatientCode, LastName, FirstName, DOB FROM OsPatient "
                            "WHERE UPPER(PatientCode) = UPPER(:c) ORDER BY Pat_ID"));
    q.setParam(QStringLiteral("c"), code.trimmed());
    q.open();
    std::optional<TPatientInfo> found;
    if (!q.eof())
        found = patientOf(q);
    q.close();
    return found;
}

QHash<QString, TPatientInfo> TdmKORDL::PatientsOfWorkRows() {
    Query& q = qryImport;
    q.close();
    q.setSql(QStringLiteral("SELECT k.Code AS RowCode, p.Pat_ID, p.PatientCode, p.LastName, p.FirstName, p.DOB "
                            "FROM (SELECT DISTINCT TRIM(PatID) AS Code FROM OsKORVal WHERE TRIM(PatID) <> '') k "
                            "JOIN OsPatient p ON UPPER(p.PatientCode) = UPPER(k.Code) ORDER BY p.Pat_ID"));
    q.open();
    QHash<QString, TPatientInfo> found;
    for (; !q.eof(); q.next()) {
        const QString code = text(q[QStringLiteral("RowCode")]);
        if (!found.contains(code))
            found.insert(code, patientOf(q)); // the first patient of the code by Pat_ID
    }
    q.close();
    return found;
}

std::vector<TStoredSample> TdmKORDL::StoredSamples(qint64 patId) {
    Query& q = qryPatValues;
    q.close();
    q.setParam(QStringLiteral("pat"), patId);
    q.open();
    std::vector<TStoredSample> out;
    for (; !q.eof(); q.next())
        addSamples(q, out);
    q.close();
    return out;
}

QHash<qint64, std::vector<TStoredSample>> TdmKORDL::StoredSamplesOfWorkRows() {
    Query& q = qryImport;
    q.close();
    q.setSql(QStringLiteral("SELECT g.Pat_ID, g.PatPreg_ID, g.SampleDate, m.AFP, m.HCG, m.UE3, m.FB, m.PAPP, m.Inh, "
                            "m.PatMark_ID FROM OsPatPreg g LEFT JOIN OsPatMark m ON m.PatPreg_ID = g.PatPreg_ID "
                            "WHERE g.Pat_ID IN (SELECT ZPatient FROM OsKORVal WHERE ZPatient > 0) "
                            "ORDER BY g.Pat_ID, g.PatPreg_ID, m.PatMark_ID"));
    q.open();
    QHash<qint64, std::vector<TStoredSample>> out;
    for (; !q.eof(); q.next())
        addSamples(q, out[q[QStringLiteral("Pat_ID")].value().toLongLong()]);
    q.close();
    return out;
}

void TdmKORDL::DeleteDownloadLines(const std::vector<qint64>& lineKeys) {
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    for (size_t i = 0; i < lineKeys.size(); i += 500)
        exec(QStringLiteral("DELETE FROM KVT_REC4 WHERE %1 IN (%2)").arg(key, keyList(lineKeys, i, 500)));
}

void TdmKORDL::DeleteWorkRows(const std::vector<qint64>& ids) {
    for (size_t i = 0; i < ids.size(); i += 500)
        exec(QStringLiteral("DELETE FROM OsKORVal WHERE ZKorVal IN (%1)").arg(keyList(ids, i, 500)));
}

} // namespace ossira5
