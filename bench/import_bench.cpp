// Analyser-import benchmark: the five steps, every answer scripted. Half the
// patients are stored already (one pregnancy; a tenth of them with a
// different AFP value that step 4 asks about, a twenty-fifth with a first
// name that step 3 asks about), half are new; each has four results (AFP,
// hCG, uE3, free beta-hCG), every twentieth an AFP replicate instead of the
// free beta-hCG. Each run is a process of its own, on a new installation or
// (--filled) on a copy of the filled installation of each size given
// (examinations; see benchinstall.h, OSSIRA_BENCH_INSTALLS), whose first
// patients are the stored half; the figures of the runs are printed beside
// each other: the time of each step (and the processor time, which the
// machine's other work does not lengthen), the cost per line, and the peak
// memory of the run. Goal: 10,000 lines under 1 s and 100,000 lines under
// 10 s through the five steps. Locally each run has a run of the same writes
// as plain SQL beside it ("plain SQL", on a copy of its own of the same
// installation and lines).
//
// With OSSIRA_BENCH_SERVER the installations work on that server: a new
// installation is laid out in the server database named there, which must
// be empty or laid out by this benchmark before (it is emptied first); a
// filled one is copied by the server into <database>_import_bench for the
// run (the login needs CREATEDB, as tools/pg-test-server.sh gives it).
//
//   import_bench [--one-day] [--form line-by-line] [--filled 10000,100000,1000000]
//                [--lines 10000[,100000]]   (or the lines alone, as before)
#include "benchinstall.h"

#include "core/dm.h"
#include "core/globals.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "import/importdatamodule.h"
#include "import/importsteps.h"
#include "import/kvtfill.h"
#include "import/tests/markerfixture.h"

#include "db/connection.h"
#include "db/pgengine.h"

#include <libpq-fe.h>
#include "db/query.h"
#include "ui/scripteddialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

using namespace ossira5;

class BenchAnswers : public TImportAnswers {
public:
    int asked[5] = {0, 0, 0, 0, 0};
    int ChooseReplicate(const TReplicateGroup& g, const std::vector<TKvtLine>&) override {
        ++asked[0];
        return g.lines.back();
    }
    bool ResolveInconsistency(TInconsistencyCase& c) override {
        ++asked[1];
        return c.UseNameForAll(c.group().front()) == 0;
    }
    TMismatchAnswer ShowMismatchDialog(const TWorkRow&, const TPatientInfo&, const QString&, int) override {
        ++asked[2];
        return {false, TMismatchOption::StoredData, {}};
    }
    std::optional<bool> ExistingValue(const TWorkRow&, double) override { return ++asked[3] % 2 == 0; }
    bool Validate(TValidation& v) override {
        ++asked[4];
        v.ValidateAll();
        return true;
    }
};

void run(TDM& dm, const QString& sql, const std::vector<std::pair<QString, QVariant>>& params) {
    platform::db::Query q(&dm.OssiraConnection, QStringLiteral("bench"));
    q.setSql(sql);
    for (const auto& [n, v] : params)
        q.setParam(n, v);
    ExecuteWithStatementPasswords(q);
}

bool g_oneDay = false;
QDate sampleOf(int patient) { return QDate(2026, 3, 1).addDays(g_oneDay ? 0 : patient % 25); }

// A stored patient the lines name: as the database holds it.
struct Stored {
    QString code, last, first;
    QDate dob, sample;
    double afp = 0, hcg = 0, ue3 = 0;
};

// The filled installations' patients are 10000000 + i with code "P" i; a new
// installation gets the stored half written the same way.
constexpr int kFirstPatient = benchsupport::kFilledKeys;

// The stored patients first..last of that form (none of them there yet).
void writeStoredPatients(TDM& dm, int first, int last) {
    dm.OssiraConnection.inTransaction([&] {
        for (int i = first; i <= last; ++i) {
            const int id = kFirstPatient + i;
            run(dm, "INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, PatientCode) VALUES (:p, :l, 'Anna', "
                    ":d, :c)",
                {{"p", id}, {"l", QStringLiteral("Stored%1").arg(i)}, {"d", QDate(1990, 1, 1).addDays(i % 3000)},
                 {"c", QStringLiteral("P%1").arg(i)}});
            run(dm, "INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, PregSerialNum, SampleDate) VALUES (:p, :p, 1, :s)",
                {{"p", id}, {"s", sampleOf(i)}});
            for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
                run(dm, QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :p)").arg(QLatin1String(t)),
                    {{"p", id}});
            run(dm, "UPDATE OsPatMark SET AFP = 20 WHERE PatPreg_ID = :g", {{"g", id}});
        }
    });
}

std::vector<Stored> readStoredPatients(TDM& dm, int count) {
    platform::db::Query q(&dm.OssiraConnection, QStringLiteral("bench"));
    q.setSql(QStringLiteral("SELECT p.PatientCode, p.LastName, p.FirstName, p.DOB, g.SampleDate, m.AFP, m.HCG, m.UE3 FROM OsPatient p "
                            "JOIN OsPatPreg g ON g.Pat_ID = p.Pat_ID LEFT JOIN OsPatMark m ON m.PatPreg_ID = "
                            "g.PatPreg_ID WHERE p.Pat_ID > :a AND p.Pat_ID <= :b ORDER BY p.Pat_ID"));
    q.setParam(QStringLiteral("a"), kFirstPatient);
    q.setParam(QStringLiteral("b"), kFirstPatient + count);
    EnableQueryEncryption(q);
    q.open();
    std::vector<Stored> out;
    for (; !q.eof(); q.next())
        out.push_back({q["PatientCode"].asString(), q["LastName"].asString(), q["FirstName"].asString(),
                       q["DOB"].value().toDate(), q["SampleDate"].value().toDate(), q["AFP"].asFloat(),
                       q["HCG"].asFloat(), q["UE3"].asFloat()});
    q.close();
    return out;
}

QString csvText(QString s) { return '"' + s.replace('"', "\"\"") + '"'; }

// The download lines of `patients` patients, the first half of them stored.
QString downloadLines(const std::vector<Stored>& stored, int patients) {
    QString csv = QStringLiteral("Lastname,Firstname,Date,Time,Analyt,Result,Birth,PatID,LabID\n");
    for (int i = 0; i < patients; ++i) {
        const bool isStored = static_cast<size_t>(i) < stored.size();
        Stored p;
        if (isStored) {
            p = stored[static_cast<size_t>(i)];
            if (i % 25 == 0)
                p.first = QStringLiteral("Other");
        } else {
            p = {QStringLiteral("N%1").arg(i), QStringLiteral("New%1").arg(i), QStringLiteral("Anna"),
                 QDate(1990, 1, 1).addDays(i % 3000), sampleOf(i)};
        }
        // The stored values come again, except the AFP of every tenth stored patient.
        const auto again = [](double stored, double otherwise) {
            return QString::number(stored > 0 ? stored : otherwise, 'g', 10);
        };
        const QString afp = again(isStored && i % 10 != 0 ? p.afp : 0, 31.5);
        const QString analytes[] = {"AFP", "HCG", "UE3", i % 20 == 0 ? "AFP" : "FB2"}; // the names of the default marker table
        const QString results[] = {afp, again(p.hcg, 25000), again(p.ue3, 1.2), i % 20 == 0 ? "32.5" : "<20"};
        const QDate sample = p.sample.isValid() ? p.sample : sampleOf(i);
        for (int k = 0; k < 4; ++k)
            csv += QStringLiteral("%1,%2,%3,%3 08:%4:00,%5,%6,%7,%8,\n")
                       .arg(csvText(p.last), csvText(p.first), sample.toString(Qt::ISODate))
                       .arg(k, 2, 10, QChar('0'))
                       .arg(analytes[k], results[k], p.dob.toString(Qt::ISODate), p.code);
    }
    return csv;
}

// The anchor on a server: the same writes as plain SQL, each step's in set
// statements, all in one transaction through libpq, on the download lines
// written again (not timed, as the program's fill is not): the work rows
// copied and their lines marked, the identifications assigned, the stored
// values compared, the ranges and validation, the new patients with their
// pregnancy and linked rows, the values, sample dates and export flags
// written, the lines and work rows deleted. The time of each step's part, in ms.
// The processor time of a server's backend, when the server runs on this
// machine: what the server itself spends on a step's statements.
bool serverOnThisMachine() {
    const QString host = benchsupport::BenchServer().host;
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1") ||
           host.startsWith(QLatin1Char('/'));
}

struct AnchorStep {
    double ms = 0;
    double serverMs = -1; // the backend's processor time, when it can be read
};

std::vector<AnchorStep> plainSqlAnchor() {
    static const char* const steps[][12] = {
        {"INSERT INTO oskorval (lastname, firstname, birth, analytname, \"date\", analyt, validated, zpatient, patid, "
         "accepted, delrisk, kvtline) SELECT lastname, firstname, birth, analyt, \"date\", "
         "replace(ltrim(result, '<>'), ',', '.')::float8, 0, 0, patid, 0, 0, _rowkey FROM kvt_rec4 "
         "WHERE ltrim(result, '<>') ~ '^[0-9]+([.,][0-9]+)?$' ORDER BY _rowkey",
         "UPDATE kvt_rec4 SET done = 1 WHERE ltrim(result, '<>') ~ '^[0-9]+([.,][0-9]+)?$'"},
        {"SELECT patid FROM oskorval GROUP BY patid HAVING count(DISTINCT (lastname, firstname)) > 1 OR "
         "count(DISTINCT birth) > 1"},
        {"UPDATE oskorval k SET zpatient = p.pat_id, patid = p.patientcode, usedbname = 1 FROM ospatient p "
         "WHERE upper(p.patientcode) = upper(k.patid)",
         "UPDATE oskorval SET zpatient = -2, usedbname = 0 WHERE zpatient = 0"},
        {"SELECT k.zkorval, m.afp, k.analyt FROM oskorval k JOIN ospatpreg g ON g.pat_id = k.zpatient JOIN ospatmark "
         "m ON m.patpreg_id = g.patpreg_id WHERE k.zpatient > 0 AND k.analytname = 'AFP' AND abs(m.afp - k.analyt) > "
         "0.01"},
        {"UPDATE oskorval SET accepted = CASE WHEN analyt BETWEEN 0 AND 100000 THEN 1 ELSE 0 END",
         "UPDATE oskorval SET validated = 1 WHERE accepted = 1",
         "CREATE TEMP TABLE np ON COMMIT DROP AS SELECT upper(patid) AS code, min(patid) AS patid, min(lastname) AS "
         "lastname, min(firstname) AS firstname, min(birth) AS birth, min(\"date\") AS sample, "
         "nextval(pg_get_serial_sequence('ospatient', 'pat_id')) AS pat_id, "
         "nextval(pg_get_serial_sequence('ospatpreg', 'patpreg_id')) AS preg_id FROM oskorval WHERE zpatient = -2 "
         "GROUP BY upper(patid)",
         "INSERT INTO ospatient (pat_id, lastname, firstname, dob, patientcode, exportflag, lastsampledate) "
         "SELECT pat_id, lastname, firstname, birth, patid, 1, sample FROM np ORDER BY pat_id; "
         "INSERT INTO ospatpreg (patpreg_id, pat_id, pregserialnum, sampledate, userabbrev) "
         "SELECT preg_id, pat_id, 1, sample, 'bench' FROM np ORDER BY preg_id; "
         "INSERT INTO ospatscan (patpreg_id, pat_id) SELECT preg_id, pat_id FROM np ORDER BY preg_id; "
         "INSERT INTO ospatbirth (patpreg_id, pat_id) SELECT preg_id, pat_id FROM np ORDER BY preg_id; "
         "INSERT INTO ospatmark (patpreg_id, pat_id) SELECT preg_id, pat_id FROM np ORDER BY preg_id; "
         "INSERT INTO ospatrisks (patpreg_id, pat_id) SELECT preg_id, pat_id FROM np ORDER BY preg_id; "
         "INSERT INTO ospatmisc (patpreg_id, pat_id) SELECT preg_id, pat_id FROM np ORDER BY preg_id",
         "UPDATE oskorval k SET zpatient = np.pat_id FROM np WHERE upper(k.patid) = np.code AND k.zpatient = -2",
         "UPDATE ospatmark m SET afp = coalesce(v.afp, m.afp), hcg = coalesce(v.hcg, m.hcg), ue3 = coalesce(v.ue3, "
         "m.ue3), fb = coalesce(v.fb, m.fb) FROM (SELECT g.patpreg_id, max(analyt) FILTER (WHERE analytname = 'AFP') "
         "AS afp, max(analyt) FILTER (WHERE analytname = 'HCG') AS hcg, max(analyt) FILTER (WHERE analytname = "
         "'UE3') AS ue3, max(analyt) FILTER (WHERE analytname = 'FB2') AS fb FROM oskorval k JOIN ospatpreg g ON "
         "g.pat_id = k.zpatient WHERE k.validated = 1 GROUP BY g.patpreg_id) v WHERE m.patpreg_id = v.patpreg_id",
         "UPDATE ospatpreg g SET sampledate = v.d, userabbrev = 'bench' FROM (SELECT zpatient, max(\"date\") AS d "
         "FROM oskorval WHERE validated = 1 GROUP BY zpatient) v WHERE g.pat_id = v.zpatient",
         "UPDATE ospatient p SET exportflag = 1, lastsampledate = v.d FROM (SELECT zpatient, max(\"date\") AS d "
         "FROM oskorval WHERE validated = 1 GROUP BY zpatient) v WHERE p.pat_id = v.zpatient",
         "DELETE FROM kvt_rec4 WHERE done = 1; DELETE FROM oskorval"},
    };
    PGconn* c = PQconnectdb(qEnvironmentVariable("OSSIRA_BENCH_SERVER").toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string error = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("the anchor cannot connect: " + error);
    }
    const auto run = [&](const char* sql) {
        PGresult* r = PQexec(c, sql);
        const auto status = PQresultStatus(r);
        const std::string error = PQresultErrorMessage(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            PQfinish(c);
            throw std::runtime_error("the anchor's statement failed: " + error + " in " + sql);
        }
    };
    const qint64 backend = serverOnThisMachine() ? PQbackendPID(c) : 0;
    const auto serverMs = [&] { return backend ? benchsupport::ProcessorMsOf(backend) : -1.0; };
    std::vector<AnchorStep> out;
    QElapsedTimer t;
    double server = serverMs();
    t.start();
    run("BEGIN");
    for (const auto& step : steps) {
        for (const char* sql : step)
            if (sql)
                run(sql);
        if (&step == &steps[std::size(steps) - 1])
            run("COMMIT");
        const double now = serverMs();
        out.push_back({static_cast<double>(t.nsecsElapsed()) / 1e6, server >= 0 && now >= 0 ? now - server : -1});
        server = now;
        t.restart();
    }
    PQfinish(c);
    return out;
}

// The anchor on the local engine: the same writes as plain SQL in set
// statements, in one transaction on the program's own connection (the same
// enciphered files, page cache and engine), on a process of its own with the
// same installation and download lines as the import's run, so that it
// writes the same new patients. The engine of these files is SQLite 3.15:
// no UPDATE ... FROM, no FILTER, no window functions, so the matches are
// correlated subqueries on the same indexes (the work rows joined first, as the
// planner would otherwise walk every pregnancy). The time of each step's part, in ms.
std::vector<AnchorStep> localPlainSqlAnchor(platform::db::Engine& e) {
    static const char* const numeric =
        "ltrim(\"Result\", '<>') <> '' AND ltrim(\"Result\", '<>') NOT GLOB '*[^0-9.,]*'";
    const QString steps[] = {
        QStringLiteral("INSERT INTO OsKORVal (Lastname, Firstname, Birth, AnalytName, \"Date\", Analyt, Validated, "
                       "ZPatient, PatID, Accepted, DelRisk, KVTLine) SELECT Lastname, Firstname, Birth, Analyt, "
                       "\"Date\", CAST(replace(ltrim(\"Result\", '<>'), ',', '.') AS REAL), 0, 0, PatID, 0, 0, rowid "
                       "FROM KVT_REC4 WHERE %1 ORDER BY rowid; UPDATE KVT_REC4 SET Done = 1 WHERE %1")
            .arg(QLatin1String(numeric)),
        QStringLiteral("CREATE TEMP TABLE inconsistent AS SELECT PatID FROM OsKORVal GROUP BY PatID HAVING "
                       "count(DISTINCT Lastname || '|' || Firstname) > 1 OR count(DISTINCT Birth) > 1"),
        QStringLiteral("UPDATE OsKORVal SET ZPatient = coalesce((SELECT p.Pat_ID FROM OsPatient p WHERE "
                       "upper(p.PatientCode) = upper(OsKORVal.PatID) LIMIT 1), -2); "
                       "UPDATE OsKORVal SET PatID = (SELECT p.PatientCode FROM OsPatient p WHERE p.Pat_ID = "
                       "OsKORVal.ZPatient), UseDBName = 1 WHERE ZPatient > 0; "
                       "UPDATE OsKORVal SET UseDBName = 0 WHERE ZPatient = -2"),
        QStringLiteral("CREATE TEMP TABLE differing AS SELECT k.ZKorVal, m.AFP, k.Analyt FROM OsKORVal k JOIN "
                       "OsPatPreg g ON g.Pat_ID = k.ZPatient JOIN OsPatMark m ON m.PatPreg_ID = g.PatPreg_ID WHERE "
                       "k.ZPatient > 0 AND k.AnalytName = 'AFP' AND abs(m.AFP - k.Analyt) > 0.01"),
        QStringLiteral(
            "UPDATE OsKORVal SET Accepted = CASE WHEN Analyt BETWEEN 0 AND 100000 THEN 1 ELSE 0 END; "
            "UPDATE OsKORVal SET Validated = 1 WHERE Accepted = 1; "
            "CREATE TEMP TABLE np (code TEXT PRIMARY KEY, patid, lastname, firstname, birth, sample, pat_id INTEGER, "
            "preg_id INTEGER); "
            "INSERT INTO np (code, patid, lastname, firstname, birth, sample) SELECT upper(PatID), min(PatID), "
            "min(Lastname), min(Firstname), min(Birth), min(\"Date\") FROM OsKORVal WHERE ZPatient = -2 GROUP BY "
            "upper(PatID) ORDER BY upper(PatID); "
            "UPDATE np SET pat_id = rowid + (SELECT coalesce(max(Pat_ID), 0) FROM OsPatient), preg_id = rowid + "
            "(SELECT coalesce(max(PatPreg_ID), 0) FROM OsPatPreg); "
            "INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, PatientCode, Exportflag, LastSampleDate) "
            "SELECT pat_id, lastname, firstname, birth, patid, 1, sample FROM np ORDER BY pat_id; "
            "INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, PregSerialNum, SampleDate, UserAbbrev) "
            "SELECT preg_id, pat_id, 1, sample, 'bench' FROM np ORDER BY preg_id; "
            "INSERT INTO OsPatScan (PatPreg_ID, Pat_ID) SELECT preg_id, pat_id FROM np ORDER BY preg_id; "
            "INSERT INTO OsPatBirth (PatPreg_ID, Pat_ID) SELECT preg_id, pat_id FROM np ORDER BY preg_id; "
            "INSERT INTO OsPatMark (PatPreg_ID, Pat_ID) SELECT preg_id, pat_id FROM np ORDER BY preg_id; "
            "INSERT INTO OsPatRisks (PatPreg_ID, Pat_ID) SELECT preg_id, pat_id FROM np ORDER BY preg_id; "
            "INSERT INTO OspatMisc (PatPreg_ID, Pat_ID) SELECT preg_id, pat_id FROM np ORDER BY preg_id; "
            "UPDATE OsKORVal SET ZPatient = (SELECT np.pat_id FROM np WHERE np.code = upper(OsKORVal.PatID)) "
            "WHERE ZPatient = -2; "
            "CREATE TEMP TABLE v AS SELECT g.PatPreg_ID AS preg, "
            "max(CASE WHEN k.AnalytName = 'AFP' THEN k.Analyt END) AS afp, "
            "max(CASE WHEN k.AnalytName = 'HCG' THEN k.Analyt END) AS hcg, "
            "max(CASE WHEN k.AnalytName = 'UE3' THEN k.Analyt END) AS ue3, "
            "max(CASE WHEN k.AnalytName = 'FB2' THEN k.Analyt END) AS fb FROM OsKORVal k CROSS JOIN OsPatPreg g ON "
            "g.Pat_ID = k.ZPatient WHERE k.Validated = 1 GROUP BY g.PatPreg_ID ORDER BY g.PatPreg_ID; "
            "CREATE INDEX temp.v_preg ON v (preg); "
            "UPDATE OsPatMark SET AFP = coalesce((SELECT afp FROM v WHERE preg = OsPatMark.PatPreg_ID), AFP), "
            "HCG = coalesce((SELECT hcg FROM v WHERE preg = OsPatMark.PatPreg_ID), HCG), "
            "UE3 = coalesce((SELECT ue3 FROM v WHERE preg = OsPatMark.PatPreg_ID), UE3), "
            "FB = coalesce((SELECT fb FROM v WHERE preg = OsPatMark.PatPreg_ID), FB) "
            "WHERE PatPreg_ID IN (SELECT preg FROM v); "
            "CREATE TEMP TABLE d AS SELECT ZPatient AS pat, max(\"Date\") AS d FROM OsKORVal WHERE Validated = 1 "
            "GROUP BY ZPatient ORDER BY ZPatient; "
            "CREATE INDEX temp.d_pat ON d (pat); "
            "UPDATE OsPatPreg SET SampleDate = (SELECT d FROM d WHERE pat = OsPatPreg.Pat_ID), UserAbbrev = 'bench' "
            "WHERE Pat_ID IN (SELECT pat FROM d); "
            "UPDATE OsPatient SET Exportflag = 1, LastSampleDate = (SELECT d FROM d WHERE pat = OsPatient.Pat_ID) "
            "WHERE Pat_ID IN (SELECT pat FROM d); "
            "DELETE FROM KVT_REC4 WHERE Done = 1; DELETE FROM OsKORVal"),
    };
    std::vector<AnchorStep> out;
    // The page cache the import's saving takes for its run.
    e.setPageCacheKib(128 * 1024);
    QElapsedTimer t;
    t.start();
    e.begin();
    try {
        for (const QString& sql : steps) {
            e.executeScript(sql);
            if (&sql == &steps[std::size(steps) - 1])
                e.commit();
            out.push_back({static_cast<double>(t.nsecsElapsed()) / 1e6, -1});
            t.restart();
        }
    } catch (...) {
        if (e.inTransaction())
            e.rollback();
        throw;
    }
    return out;
}

// Every row of the record tables, the work table and the download table
// after a run, in key order, one line a row, into `path`: what a change of
// the import's code must leave exactly as it was (compare two runs' files;
// only the stamps of the current time differ between runs).
void dumpStoredRows(platform::db::Engine& e, const QString& path) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    for (const char* table : {"OsPatient", "OsPatPreg", "OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth",
                              "OspatMisc", "OsKORVal", "KVT_REC4"}) {
        const QString key = e.rowKeyColumn();
        const platform::db::RowSet rs =
            e.select(QStringLiteral("SELECT %1, * FROM %2 ORDER BY %1").arg(key, QLatin1String(table)), {});
        out.write(QByteArray("# ") + table + "\t" + rs.columns.join(QLatin1Char('\t')).toUtf8() + "\n");
        for (const QVariantList& row : rs.rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << (v.isNull() ? QStringLiteral("<null>")
                                     : v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17)
                                                                       : v.toString());
            out.write(cells.join(QLatin1Char('\t')).toUtf8() + "\n");
        }
    }
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The figures of a run, printed as "@figure <name>\t<value>" for the parent.
void figure(const QString& name, double value) { benchsupport::PrintFigure(name, value); }

TImportForm g_form = TImportForm::Set;
bool g_plainSql = false; // the local anchor's run in place of the import's

// One run of `lines` download lines on the installation made the program's
// folder; prints the figures of each step.
bool measure(int lines) {
    const int patients = std::max(1, lines / 4);
    platform::ui::ScriptedDialogs dialogs;
    bool ok = true;
    TDM dm;
    CurrentUserName = QStringLiteral("bench");
    test::CreateFixtureMarkers(dm.OssiraConnection);
    test::LeaveOutDerivedValueRanges(dm);
    std::vector<Stored> stored = readStoredPatients(dm, patients / 2);
    if (static_cast<int>(stored.size()) < patients / 2) {
        // A filled installation smaller than the stored half (or a new one):
        // the patients after its own are added, its examinations stay.
        writeStoredPatients(dm, static_cast<int>(stored.size()) + 1, patients / 2);
        stored = readStoredPatients(dm, patients / 2);
        if (static_cast<int>(stored.size()) != patients / 2)
            throw std::runtime_error("the stored half of the patients could not be written");
    }
    const QString csv = downloadLines(stored, patients);
    QElapsedTimer t;
    t.start();
    const int filled = FillDownloadTable(dm.OssiraConnection, csv, QStringLiteral("bench"));
    figure(QStringLiteral("lines"), filled);
    figure(QStringLiteral("filling KVT_REC4 (ms)"), static_cast<double>(t.elapsed()));
    // The server plans by its statistics, which a laboratory's database has
    // long had (the download table filled over the day); gathered at once here.
    if (dm.OssiraConnection.engine().kind() == QLatin1String("server"))
        dm.OssiraConnection.engine().executeScript(QStringLiteral("ANALYZE"));
    if (g_plainSql) {
        // The local anchor in place of the steps, on the same installation and lines.
        if (dm.OssiraConnection.engine().kind() == QLatin1String("server"))
            throw std::runtime_error("--plain-sql is the local engine's anchor; on a server the anchor follows each run");
        platform::db::Engine& e = dm.OssiraConnection.engine();
        const auto patients = [&] {
            return e.select(QStringLiteral("SELECT COUNT(*) FROM OsPatient"), {}).rows.front().value(0).toDouble();
        };
        const double before = patients();
        const std::vector<AnchorStep> anchor = localPlainSqlAnchor(e);
        double sum = 0;
        for (size_t s = 0; s < anchor.size(); ++s) {
            figure(QStringLiteral("anchor: step %1 as plain SQL on the engine (ms)").arg(s + 1), anchor[s].ms);
            sum += anchor[s].ms;
        }
        figure(QStringLiteral("anchor: five steps as plain SQL, one transaction (ms)"), sum);
        figure(QStringLiteral("patients created"), patients() - before);
        return true;
    }

    TdmKORDL dl(dm);
    BenchAnswers answers;
    dl.BeginRun(QStringLiteral("bench"));
    TImportRun importRun(dl, answers, nullptr);
    importRun.form = g_form;
    importRun.settings = ReadImportSettings(dm.TblConfig);
    const char* names[] = {"replicates", "inconsistencies", "assignment", "existing values", "validation+saving"};
    bool (TImportRun::*steps[])() = {&TImportRun::RunReplicatesStep, &TImportRun::RunInconsistencyStep,
                                      &TImportRun::RunAssignmentStep, &TImportRun::RunExistingValuesStep,
                                      &TImportRun::RunValidationStep};
    double total = 0, totalCpu = 0;
    const long long startKb = benchsupport::StartMemoryPhase();
    // On a server: the exchanges each step has with it.
    auto* server = dynamic_cast<platform::db::PgEngine*>(&dm.OssiraConnection.engine());
    // The backend of the connection, read between the steps.
    const auto serverMs = [&] {
        if (!server || !serverOnThisMachine())
            return -1.0;
        const platform::db::RowSet rs = server->select(QStringLiteral("SELECT pg_backend_pid()"), {});
        return rs.rows.empty() ? -1.0 : benchsupport::ProcessorMsOf(rs.rows.front().value(0).toLongLong());
    };
    double totalServer = 0;
    for (int s = 0; s < 5; ++s) {
        const double serverBefore = serverMs();
        const quint64 trips = server ? server->roundTrips() : 0;
        const double cpu = benchsupport::ProcessorMs();
        t.restart();
        const bool goOn = (importRun.*steps[s])();
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const double cpuMs = benchsupport::ProcessorMs() - cpu;
        total += ms;
        totalCpu += cpuMs;
        const QString step = QStringLiteral("step %1 %2").arg(s + 1).arg(QLatin1String(names[s]));
        figure(step + QStringLiteral(" (ms)"), ms);
        figure(step + QStringLiteral(" (processor ms)"), cpuMs);
        figure(step + QStringLiteral(" (us a line)"), 1000.0 * ms / filled);
        figure(step + QStringLiteral(" (questions)"), answers.asked[s]);
        if (server)
            figure(step + QStringLiteral(" (exchanges with the server)"),
                   static_cast<double>(server->roundTrips() - trips));
        if (const double after = serverMs(); serverBefore >= 0 && after >= 0) {
            figure(step + QStringLiteral(" (server processor ms)"), after - serverBefore);
            totalServer += after - serverBefore;
        }
        if (!goOn) {
            std::fprintf(stderr, "import_bench: step %d ended the import\n", s + 1);
            ok = false;
            break;
        }
    }
    const double peakMb = static_cast<double>(benchsupport::StatusKb("VmHWM") - startKb) / 1024.0;
    if (const QString dump = qEnvironmentVariable("OSSIRA_IMPORT_DUMP"); ok && !dump.isEmpty())
        dumpStoredRows(dm.OssiraConnection.engine(), dump);
    dl.EndRun();
    dl.CloseImportDataSets();
    if (server && ok) {
        FillDownloadTable(dm.OssiraConnection, csv, QStringLiteral("bench"));
        const std::vector<AnchorStep> anchor = plainSqlAnchor();
        double sum = 0, serverSum = 0;
        for (size_t s = 0; s < anchor.size(); ++s) {
            figure(QStringLiteral("anchor: step %1 as plain SQL through libpq (ms)").arg(s + 1), anchor[s].ms);
            sum += anchor[s].ms;
            if (anchor[s].serverMs >= 0) {
                figure(QStringLiteral("anchor: step %1, server processor ms").arg(s + 1), anchor[s].serverMs);
                serverSum += anchor[s].serverMs;
            }
        }
        figure(QStringLiteral("anchor: five steps as plain SQL, one transaction (ms)"), sum);
        if (serverOnThisMachine())
            figure(QStringLiteral("anchor: five steps, server processor ms"), serverSum);
        figure(QStringLiteral("five steps / anchor"), sum > 0 ? total / sum : 0);
    }
    if (server && serverOnThisMachine())
        figure(QStringLiteral("five steps (server processor ms)"), totalServer);
    figure(QStringLiteral("five steps (ms)"), total);
    figure(QStringLiteral("five steps (processor ms)"), totalCpu);
    figure(QStringLiteral("saved"), importRun.saved.saved);
    figure(QStringLiteral("skipped"), importRun.saved.skipped);
    figure(QStringLiteral("patients created"), importRun.saved.patientsCreated);
    figure(QStringLiteral("pregnancies created"), importRun.saved.pregnanciesCreated);
    figure(QStringLiteral("patients through the record tables"), importRun.saved.patientsThroughRecordTables);
    figure(QStringLiteral("peak memory of the steps (MB above their start)"), peakMb);
    figure(QStringLiteral("peak memory of the process (MB)"), benchsupport::PeakMemoryMB());
    return ok;
}

// The server database of a new installation: emptied when this benchmark
// laid it out before (its marker table), refused when it holds anything else.
constexpr const char* kServerMarker = "ImportBenchLayout";

void emptyServerDatabase() {
    platform::db::Connection c(QStringLiteral("import_bench"));
    c.setServer(benchsupport::BenchServer());
    c.connect();
    const QStringList tables = c.tableNames();
    if (tables.isEmpty())
        return;
    if (!tables.contains(QLatin1String(kServerMarker), Qt::CaseInsensitive))
        throw std::runtime_error("the server database of OSSIRA_BENCH_SERVER holds tables this benchmark did not lay "
                                 "out; give it an empty database of its own");
    c.engine().executeScript(QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"));
}

void markServerDatabase() {
    platform::db::Connection c(QStringLiteral("import_bench"));
    c.setServer(benchsupport::BenchServer());
    c.connect();
    c.engine().executeScript(QStringLiteral("CREATE TABLE %1 (Laid INTEGER)").arg(QLatin1String(kServerMarker)));
}

bool onNewInstallation(int lines) {
    QTemporaryDir program;
    if (benchsupport::BenchServer().isSet()) {
        // The installation's settings name the server; its first start there lays out the database.
        emptyServerDatabase();
        benchsupport::InstallDefaultDatabase(program.path(), false);
        WriteServerSettings(benchsupport::BenchServer(), DefaultTablePasswordConfigPath());
        benchsupport::InstallDefaultDatabase(program.path(), false);
        markServerDatabase();
    } else {
        benchsupport::InstallDefaultDatabase(program.path(), false);
    }
    const bool ok = measure(lines);
    benchsupport::UninstallDefaultDatabase();
    return ok;
}

// A statement on the server outside a transaction (CREATE and DROP DATABASE
// refuse to run in one), through libpq with the connection string `conninfo`.
void runOnServer(const QByteArray& conninfo, const QString& sql, const char* what) {
    PGconn* c = PQconnectdb(conninfo.constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string error = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error(std::string(what) + ": cannot connect: " + error);
    }
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string error = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + error);
}

// `conninfo` with its database replaced by `database`.
QByteArray withDatabase(const QByteArray& conninfo, const QString& database) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &error);
    if (!options) {
        const std::string message = error ? error : "out of memory";
        PQfreemem(error);
        throw std::runtime_error("read OSSIRA_BENCH_SERVER: " + message);
    }
    const auto quoted = [](QByteArray v) { return "'" + v.replace('\\', "\\\\").replace('\'', "\\'") + "'"; };
    QByteArray out;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        const bool isDb = qstrcmp(o->keyword, "dbname") == 0;
        if (!isDb && !o->val)
            continue;
        out += QByteArray(o->keyword) + "=" + quoted(isDb ? database.toUtf8() : QByteArray(o->val)) + " ";
    }
    PQconninfoFree(options);
    return out.trimmed();
}

// On a server the filled database is shared by the benchmarks that read it:
// one that writes works on a copy of it made by the server
// (CREATE DATABASE ... TEMPLATE, a copy of its files), named for this process
// in OSSIRA_BENCH_SERVER while the object lives and dropped after.
class ServerCopyOfFilledDatabase {
public:
    explicit ServerCopyOfFilledDatabase(int examinations) : m_conninfo(qgetenv("OSSIRA_BENCH_SERVER")) {
        const QString original = benchsupport::BenchServer().database;
        m_copy = original + QStringLiteral("_import_bench");
        // The original filled first, while the environment still names it;
        // no connection of this process to it may stay open for the copy.
        if (!QFileInfo::exists(QDir(benchsupport::FilledInstallationFolder(examinations)).filePath("bench-filled"))) {
            benchsupport::InstallFilledDatabase(examinations);
            benchsupport::UninstallDefaultDatabase();
        }
        const QByteArray maintenance = withDatabase(m_conninfo, QStringLiteral("postgres"));
        runOnServer(maintenance, QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(m_copy),
                    "drop an earlier copy of the filled database");
        runOnServer(maintenance, QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE \"%2\"").arg(m_copy, original),
                    "copy the filled database on the server");
        qputenv("OSSIRA_BENCH_SERVER", withDatabase(m_conninfo, m_copy));
    }
    ~ServerCopyOfFilledDatabase() {
        qputenv("OSSIRA_BENCH_SERVER", m_conninfo);
        try {
            runOnServer(withDatabase(m_conninfo, QStringLiteral("postgres")),
                        QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_copy),
                        "drop the copy of the filled database");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "import_bench: %s\n", e.what());
        }
    }
    ServerCopyOfFilledDatabase(const ServerCopyOfFilledDatabase&) = delete;
    ServerCopyOfFilledDatabase& operator=(const ServerCopyOfFilledDatabase&) = delete;

private:
    QByteArray m_conninfo;
    QString m_copy;
};

// On a copy of the filled installation of `examinations`: the benchmark writes.
bool onFilledInstallation(int examinations, int lines) {
    std::unique_ptr<ServerCopyOfFilledDatabase> serverCopy;
    if (benchsupport::BenchServer().isSet())
        serverCopy = std::make_unique<ServerCopyOfFilledDatabase>(examinations);
    QTemporaryDir copies;
    benchsupport::InstallCopyOfFilledDatabase(examinations, copies.path());
    const bool ok = measure(lines);
    benchsupport::UninstallDefaultDatabase();
    return ok;
}

std::vector<int> numbers(const QString& text) {
    std::vector<int> out;
    for (const QString& n : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(n.toInt());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList passed; // what every child is given
    g_oneDay = args.removeAll(QStringLiteral("--one-day")) > 0;
    if (g_oneDay)
        passed << QStringLiteral("--one-day");
    // A child of the local anchor (the parent adds one beside each local run).
    g_plainSql = args.removeAll(QStringLiteral("--plain-sql")) > 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--form")); at >= 0 && at + 1 < args.size()) {
        g_form = args[at + 1] == QLatin1String("line-by-line") ? TImportForm::LineByLine : TImportForm::Set;
        passed << args[at] << args[at + 1];
        args.remove(at, 2);
    }
    const auto option = [&](const char* name) {
        QString value;
        if (const qsizetype at = args.indexOf(QLatin1String(name)); at >= 0 && at + 1 < args.size()) {
            value = args[at + 1];
            args.remove(at, 2);
        }
        return value;
    };
    const QString child = option("--run");   // a child: "new:<lines>" or "<examinations>:<lines>"
    const std::vector<int> sizes = numbers(option("--filled"));
    QString linesText = option("--lines");
    if (linesText.isEmpty())
        linesText = args.isEmpty() ? QStringLiteral("10000") : args.front();
    const std::vector<int> lines = numbers(linesText);
    if (lines.empty() || std::any_of(lines.begin(), lines.end(), [](int n) { return n < 16; }) ||
        std::find(sizes.begin(), sizes.end(), 0) != sizes.end()) {
        std::fprintf(stderr, "usage: import_bench [--one-day] [--form line-by-line] [--filled examinations,...] "
                             "[--lines lines,...]\n");
        return 2;
    }
    try {
        if (!child.isEmpty()) {
            const QStringList parts = child.split(QLatin1Char(':'));
            const int n = parts.value(1).toInt();
            return (parts.value(0) == QLatin1String("new") ? onNewInstallation(n)
                                                            : onFilledInstallation(parts.value(0).toInt(), n))
                       ? 0
                       : 1;
        }
        const bool server = benchsupport::BenchServer().isSet();
        std::printf("import_bench: the %s form on the %s engine, %s, load average %.1f\n",
                    g_form == TImportForm::Set ? "set" : "line-by-line", server ? "server" : "local",
                    g_oneDay ? "all samples of one day" : "samples of 25 days", benchsupport::LoadAverage());
        std::vector<benchsupport::FigureRun> runs;
        if (sizes.empty())
            for (int n : lines)
                runs.push_back({QStringLiteral("new, %1 lines").arg(n),
                                passed + QStringList{QStringLiteral("--run"), QStringLiteral("new:%1").arg(n)},
                                {}});
        for (int examinations : sizes)
            for (int n : lines) {
                runs.push_back({QStringLiteral("%1 ex., %2 lines").arg(examinations).arg(n),
                                passed + QStringList{QStringLiteral("--run"),
                                                     QStringLiteral("%1:%2").arg(examinations).arg(n)},
                                {}});
                // Locally the anchor runs on a copy of its own (on a server it follows the run).
                if (!server)
                    runs.push_back({QStringLiteral("plain SQL %1 / %2").arg(examinations).arg(n),
                                    passed + QStringList{QStringLiteral("--plain-sql"), QStringLiteral("--run"),
                                                         QStringLiteral("%1:%2").arg(examinations).arg(n)},
                                    {}});
            }
        const int rc = benchsupport::PrintRunsSideBySide(runs, "", 18);
        std::printf("load average at the end %.1f\n", benchsupport::LoadAverage());
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 1;
    }
}
