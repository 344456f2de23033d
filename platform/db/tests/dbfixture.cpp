/*
 * Gives database tests a ready connection to a fresh store, either a temporary folder or a
 * database created for that one test on a PostgreSQL server. `SetUp` picks the store, opens `conn`
 * and creates the patient table. Server tests layer their resources: an optional server run by a
 * script, then a database on it, then the connection. `TearDown` releases them in the reverse
 * order.
 */
#include "dbfixture.h"

#include "db/engine.h"
#include "db/query.h"

#include <QFileInfo>
#include <QProcess>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <stdexcept>
#include <unistd.h>

namespace dbtest {

namespace {

// Runs one statement on `server` through a connection of its own.
void runOnServer(const ServerSettings& server, const QString& sql) {
    const QByteArray host = server.host.toUtf8(), port = QByteArray::number(server.port),
                     db = server.database.toUtf8(), user = server.user.toUtf8(), password = server.password.toUtf8();
    // libpq gets raw pointers, so the byte arrays above must stay named locals until the connect
    // call returns.
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    // libpq ignores a null value, so an empty password leaves it to its own sources, such as
    // PGPASSWORD or the password file.
    const char* values[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                            password.isEmpty() ? nullptr : password.constData(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    std::string error;
    if (PQstatus(c) != CONNECTION_OK) {
        error = PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        // Only statements that return no rows count as success; a SELECT would end as
        // PGRES_TUPLES_OK and be reported as an error.
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            error = PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(c);
    // Thrown only after PQfinish, so a failed statement does not leak the connection. The message
    // was copied into `error` because libpq's text dies with its result or connection.
    if (!error.empty())
        throw std::runtime_error(sql.toStdString() + ": " + error);
}

} // namespace

std::string engineName(const ::testing::TestParamInfo<EngineKind>& info) {
    return info.param == EngineKind::Local ? "Local" : "Server";
}

// Unset or blank gives nullopt, which makes `SetUp` skip; a malformed value throws instead, so a
// typing error cannot pass as a skipped test.
std::optional<ServerSettings> testServer() {
    const QByteArray conninfo = qgetenv("OSSIRA_TEST_PG");
    if (conninfo.trimmed().isEmpty())
        return std::nullopt;
    try {
        return ServerSettings::fromConnectionString(conninfo);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("OSSIRA_TEST_PG: ") + e.what());
    }
}

// `m_admin` keeps the database it was given, since PostgreSQL cannot drop the database a session
// is connected to. `m_settings` differs only in the new name: process 4321 gets ossira_t_4321_1,
// then ossira_t_4321_2, so parallel test processes on one machine do not collide.
ServerDatabase::ServerDatabase(const ServerSettings& server) : m_admin(server), m_settings(server) {
    static std::atomic<int> counter{0};
    m_settings.database = QStringLiteral("ossira_t_%1_%2").arg(getpid()).arg(++counter);
    runOnServer(m_admin, QStringLiteral("CREATE DATABASE %1").arg(m_settings.database));
}

ServerDatabase::~ServerDatabase() {
    // A server process of another role (a background worker) may still be on
    // the database for a moment: it cannot be ended, only waited for.
    for (int attempt = 1;; ++attempt) {
        try {
            runOnServer(m_admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_settings.database));
            return;
        } catch (const std::exception& e) {
            // The pauses are 200, 400, 600 and 800 ms, two seconds in all; the fifth failure is
            // recorded as a test failure, because an exception leaving a destructor would end the
            // process.
            if (attempt == 5) {
                ADD_FAILURE() << "the test database stays on the server: " << e.what();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        }
    }
}

namespace {
// Runs the test-server script; its standard output, or the failure in `error`.
QString serverScript(const QString& command, const QString& folder, QString* error) {
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral(SUITE_SOURCE_DIR "/tools/pg-test-server.sh"), command, folder});
    // waitForFinished is also false when bash cannot start or two minutes pass. The message is
    // never empty, even without error output, so callers can test `error` alone; it is left
    // untouched on success.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("pg-test-server.sh %1: %2").arg(command, QString::fromLocal8Bit(p.readAllStandardError()));
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}
} // namespace

bool OwnTestServer::available() {
    return QFileInfo(QStringLiteral("/usr/lib/postgresql/15/bin/initdb")).isExecutable();
}

// The assertion returns from this method only, so callers must check HasFatalFailure() before
// using the settings.
void OwnTestServer::start() {
    static std::atomic<int> counter{0};
    m_folder = QStringLiteral("/tmp/ossira-own-server-%1-%2").arg(getpid()).arg(++counter);
    QString error;
    m_conninfo = serverScript(QStringLiteral("start"), m_folder, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Set before the connection string is parsed, so the destructor still stops the server if
    // parsing throws.
    m_started = true;
    m_settings = ServerSettings::fromConnectionString(m_conninfo.toUtf8());
}

OwnTestServer::~OwnTestServer() {
    if (!m_started)
        return;
    QString error;
    serverScript(QStringLiteral("stop"), m_folder, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

// `m_started` stays true, so the destructor runs the stop command even if the server was never
// resumed.
void OwnTestServer::halt() {
    QString error;
    serverScript(QStringLiteral("halt"), m_folder, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

void OwnTestServer::resume() {
    QString error;
    serverScript(QStringLiteral("resume"), m_folder, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

TableDef patientTableDef(const QString& name) {
    TableDef d;
    d.name = name;
    // The number is the width of a FixedText column; the other types pass 0.
    d.columns = {
        {"Pat_ID", FieldType::AutoInc, 0},      {"LastName", FieldType::FixedText, 20},
        {"FirstName", FieldType::FixedText, 20}, {"DOB", FieldType::Date, 0},
        {"PatCode", FieldType::FixedText, 10},  {"Weight", FieldType::Double, 0},
        {"Smoker", FieldType::Boolean, 0},      {"Fetuses", FieldType::SmallInt, 0},
        {"LastSampleDate", FieldType::Date, 0}, {"Created", FieldType::DateTime, 0},
        {"Remark", FieldType::Memo, 0},
    };
    d.indexes = {
        {"PRIMARY", {"Pat_ID"}, true, false, false},
        {"IXLASTNAME", {"LastName", "FirstName"}, false, true, false},
        {"IXCODE", {"PatCode"}, true, false, false},
        {"IXLASTSAMPLEDATE", {"LastSampleDate"}, false, false, false},
    };
    return d;
}

void DbFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    folder = dir.path();
    if (onServer()) {
        // Needed even by tests that run their own server: without it they are skipped too.
        const auto server = testServer();
        if (!server)
            GTEST_SKIP() << kNoServer;
        if (ownServer()) {
            own = std::make_unique<OwnTestServer>();
            own->start();
            if (HasFatalFailure())
                return;
            serverDb = std::make_unique<ServerDatabase>(own->settings());
        } else {
            serverDb = std::make_unique<ServerDatabase>(*server);
        }
    }
    conn = newConnection();
    conn->connect();
    // Confirms that connect() ended on the intended engine, so a server test cannot pass against
    // local files.
    ASSERT_EQ(conn->engine().kind(), onServer() ? "server" : "local") << conn->serverError().toStdString();
    conn->createTable(patientTableDef());
}

// The order matters: the connection closes before its database is dropped, and the drop needs the
// server still running. After a skip or an early return the unset pointers reset harmlessly.
void DbFixture::TearDown() {
    conn.reset();
    serverDb.reset();
    own.reset();
}

// The connection comes back unopened; the caller calls connect(). Further ones share the store of
// `conn`.
std::unique_ptr<Connection> DbFixture::newConnection(const QStringList& privateTables) {
    auto c = std::make_unique<Connection>(QStringLiteral("test"));
    // A server test has no folder to fall back to: a server fault fails the test.
    if (serverDb)
        c->setServer(serverDb->settings());
    else
        c->setConnectPath(folder);
    c->setPrivateTables(privateTables);
    return c;
}

void DbFixture::addPatient(Table& t, const QString& last, const QString& first, const QDate& dob,
                           const QVariant& code) {
    // Pat_ID is left to the AutoInc column, and the row is written by post().
    t.append();
    t["LastName"].setValue(last);
    t["FirstName"].setValue(first);
    t["DOB"].setValue(dob);
    t["PatCode"].setValue(code);
    t.post();
}

int DbFixture::countRows(const QString& table) {
    // The table name goes into the SQL as it stands, so quote it if it needs quoting. COUNT(*)
    // yields one row even for an empty table.
    return conn->engine().select("SELECT COUNT(*) FROM " + table, {}).rows[0][0].toInt();
}

void DbFixture::exec(const QString& sql) {
    Query q(conn.get(), "QryExec");
    q.setSql(sql);
    q.execSql();
}

} // namespace dbtest
