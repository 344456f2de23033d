/*
 * Builds a throwaway export environment in a temporary folder, or on a database of the test
 * server, and reads back what an export produced. The constructor opens the connection and creates
 * the tables; a test then adds rows with AddPatient and AddDoctor and hands the settings from Run
 * to the export. The hand-off callback in those settings keeps the container in HandedOff, and
 * OpenContainer decrypts it with the private half of the key pair whose public half Run supplied.
 * A run holds pointers into the fixture, so the fixture has to outlive it.
 */
#include "exportfixture.h"

#include "exportcontainer.h"
#include "exportdata.h"

#include "database/layout.h"
#include "db/query.h"
#include "dbfixture.h"
#include "db/tabledef.h"

#include <QDir>
#include <algorithm>
#include <QDirIterator>

namespace harvel::test {

namespace db = platform::db;

const platform::crypto::RsaKeyPair& ReceivingSideKeys()
{
    // A function-local static is built on the first call and shared from then on, so Run and
    // OpenContainer get matching halves. Two separate pairs would leave the containers unreadable.
    static const platform::crypto::RsaKeyPair pair = platform::crypto::generateRsaKeyPair(1024);
    return pair;
}

QByteArray KeyText(const QByteArray& bigEndian)
{
    // Reverses a copy, so the caller's number keeps its order: the bytes 01 02 C3 come out as the
    // text "c30201".
    QByteArray bytes = bigEndian;
    std::reverse(bytes.begin(), bytes.end());
    return bytes.toHex();
}

TExportFixture::TExportFixture(const std::optional<db::ServerSettings>& server)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("program"));
    QDir(m_dir.path()).mkpath(QStringLiteral("out"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("db")));
    // The server database has to exist before NewConnection runs, because that takes its settings
    // from m_serverDb. While the pointer is null, connections stay on the folder.
    if (server)
        m_serverDb = std::make_unique<dbtest::ServerDatabase>(*server);
    m_db = NewConnection(QStringLiteral("AdsConnection"));
    // Throwing here skips the destructor body, but the members already built are still destroyed
    // in reverse order: m_db, then m_serverDb, then the folder.
    if (server && !m_db->serverError().isEmpty())
        throw std::runtime_error(m_db->serverError().toStdString());
    for (const char* table : {"OsPatient", "OsPatPreg", "OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OsRefer",
                              "OsConfig", "OsSDBExports", "OsSDBExportTables", "OsMedlists", "OsMedPerc",
                              "OsWeightRegr", "OsNTMedians", "OsOrigin", "OsGamethod", "OsLOTs"})
        suite::database::createDefaultTable(*m_db, QLatin1String(table));
    // The companion's own tables, as its set-up makes them.
    db::TableDef hist{QStringLiteral("OsSDBExportsHist"),
                      {{"Id", db::FieldType::AutoInc, 0}, {"ExportDate", db::FieldType::DateTime, 0},
                       {"FileName", db::FieldType::FixedText, 50}, {"Checksum", db::FieldType::FixedText, 32}},
                      {}};
    m_db->createTable(hist);
    m_db->createTable({QStringLiteral("OsParam"),
                       {{"Param_ID", db::FieldType::Integer, 0}, {"K1", db::FieldType::Double, 0},
                        {"SharedDB_ID", db::FieldType::FixedText, 20}},
                       {}});
    Exec(QStringLiteral("insert into OsParam(Param_ID, K1) values(1, 2.5)"));
    m_db->createTable({QStringLiteral("SDBRemind"),
                       {{"Export_ID", db::FieldType::AutoInc, 0}, {"Ignored", db::FieldType::Integer, 0},
                        {"Stay", db::FieldType::Integer, 0}, {"Status", db::FieldType::Integer, 0}},
                       {}});
    // Ignored starts at 3 rather than 0, so that a reset of the reminder shows as a change.
    Exec(QStringLiteral("insert into SDBRemind(Ignored, Stay, Status) values(3, 4000, 0)"));
    // From here on the doctors are the ones a test adds with AddDoctor, whatever the table's
    // creation put in.
    Exec(QStringLiteral("delete from OsRefer"));
}

TExportFixture::~TExportFixture()
{
    // Closes the connection while its server database and folder still exist. Connections from
    // NewConnection belong to their callers, who should drop them before the fixture goes.
    m_db.reset();
}

std::unique_ptr<db::Connection> TExportFixture::NewConnection(const QString& name)
{
    auto connection = std::make_unique<db::Connection>(name);
    connection->setConnectPath(m_dir.filePath(QStringLiteral("db")));
    if (m_serverDb)
        connection->setServer(m_serverDb->settings());
    connection->connect();
    return connection;
}

QString TExportFixture::ServerDatabaseName() const
{
    return m_serverDb ? m_serverDb->settings().database : QString();
}

qint64 TExportFixture::Exec(const QString& sql)
{
    db::Query q(m_db.get());
    q.setSql(sql);
    return q.execSql();
}

QVariant TExportFixture::Value(const QString& sql)
{
    db::Query q(m_db.get());
    q.setSql(sql);
    q.open();
    // Takes the first field of the first row. Without a row the result is an invalid QVariant,
    // whose toInt() is also 0, so check isValid() where the difference matters.
    return q.isEmpty() ? QVariant() : q.fields().front()->value();
}

void TExportFixture::AddPatient(const TPatientRow& row)
{
    db::Query q(m_db.get());
    q.setSql(QStringLiteral("insert into OsPatient(Pat_ID, LastName, FirstName, PatientCode, DOB, Exportflag, Phone, SocialSecurity) "
                            "values(:id, :name, 'Jane', :code, :dob, :flag, '555-' || :id, 'SSN')"));
    q.setParam("id", row.PatId);
    q.setParam("name", row.LastName);
    q.setParam("code", row.PatientCode);
    q.setParam("dob", row.Dob);
    q.setParam("flag", row.Flag);
    q.execSql();
    // Each patient gets one pregnancy, numbered apart from the patient so that a mix-up of the two
    // keys shows: PatId 7 gives PatPreg_ID 70, Phone "555-7" and SampleCode "S-7". Use a different
    // PatId per call to keep these numbers distinct.
    const int preg = row.PatId * 10;
    q.setSql(QStringLiteral("insert into OsPatPreg(PatPreg_ID, Pat_ID, SampleDate, EDD, SampleCode, Refer1, Refer1_ID) "
                            "values(:preg, :id, :sample, :edd, 'S-' || :id, 'Dr Who', :refer)"));
    q.setParam("preg", preg);
    q.setParam("id", row.PatId);
    q.setParam("sample", row.SampleDate);
    q.setParam("edd", row.Edd);
    q.setParam("refer", row.Refer);
    q.execSql();
    for (const char* table : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth"}) {
        q.setSql(QStringLiteral("insert into %1(PatPreg_ID, Pat_ID) values(:preg, :id)").arg(QLatin1String(table)));
        q.setParam("preg", preg);
        q.setParam("id", row.PatId);
        q.execSql();
    }
    Exec(QStringLiteral("update OsPatMark set AFP = 31.5, AFPDate = '1899-12-30' where Pat_ID = %1").arg(row.PatId));
    Exec(QStringLiteral("update OsPatScan set Ultrasoner = 'Sono Graph', NTDate = '2026-11-01' where Pat_ID = %1").arg(row.PatId));
}

void TExportFixture::AddDoctor(int referId, int flag, const QString& lastName)
{
    db::Query q(m_db.get());
    // A patient row refers to doctor 1 by default, so pass referId 1 to give it a match. The name
    // "Dr Who" in the pregnancy row is plain text and independent of lastName.
    q.setSql(QStringLiteral("insert into OsRefer(Refer_ID, LastName, City, Exportflag, Language_ID) "
                            "values(:id, :name, 'Town', :flag, 1)"));
    q.setParam("id", referId);
    q.setParam("name", lastName);
    q.setParam("flag", flag);
    q.execSql();
}

TExportRun TExportFixture::Run(bool abort)
{
    TExportRun run;
    run.Connection = m_db.get();
    run.Settings.ExportFileName = ExportFileNameFor(QStringLiteral("4711"), QDate::currentDate());
    run.Settings.ExportTempFolder = ExportTemp();
    run.Settings.SharedDbPublicKey = ReceivingSideKeys().publicKey;
    run.LastExport = &Last;
    run.FileActions = [this, abort](const QByteArray& container, const QString& fileName) -> THandOffResult {
        // Stored before the abort check, so a test can inspect the container of an aborted run
        // too. DuringHandOff is looked up at the time of the hand-off and may therefore be set
        // after Run returned.
        HandedOff = container;
        if (DuringHandOff)
            DuringHandOff();
        if (abort)
            return {};
        const QString path = QDir(OutFolder()).filePath(fileName);
        WriteFileBytes(path, container);
        return {TFileAction::faSave, path};
    };
    return run;
}

std::map<QString, QByteArray> OpenContainer(const QByteArray& container)
{
    QTemporaryDir dir;
    DecryptExportFile(container, dir.filePath("a.zip"), ReceivingSideKeys().privateKey, std::nullopt);
    QDir(dir.path()).mkdir("x");
    // The contents are read into memory because the temporary folder disappears on return. Keys
    // are bare file names without their folder, so equal names in different folders would share
    // one entry.
    std::map<QString, QByteArray> files;
    for (const QString& path : UnzipToFolder(dir.filePath("a.zip"), dir.filePath("x")))
        files[QFileInfo(path).fileName()] = ReadFileBytes(path);
    return files;
}

int CountRecords(const QByteArray& xml)
{
    // Closing tags start with "</" and are not counted, so an element with content counts once,
    // like an empty one.
    return int(xml.count("<Records"));
}

QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    // Hidden has to be asked for, or dot files would be missed. The iterator promises no order, so
    // sort the list before comparing it.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace harvel::test
