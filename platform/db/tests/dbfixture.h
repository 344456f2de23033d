#pragma once
// A database for each test with a patient-like table: a folder on a temporary
// directory (the local engine), or a database of its own on the test server
// (the server engine) named by OSSIRA_TEST_PG, a libpq connection string
// (tools/pg-test-server.sh starts such a server). Without OSSIRA_TEST_PG the
// server variants are skipped.
#include "db/connection.h"
#include "db/table.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace dbtest {

using namespace platform::db;

enum class EngineKind { Local, Server };

std::string engineName(const ::testing::TestParamInfo<EngineKind>& info);
inline void PrintTo(EngineKind kind, std::ostream* os) { *os << (kind == EngineKind::Local ? "local" : "server"); }

// Runs the suite of a DbFixture (TEST_P) on the local engine and on the server.
#define INSTANTIATE_ON_BOTH_ENGINES(Suite)                                                                           \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                                         \
                             ::testing::Values(::dbtest::EngineKind::Local, ::dbtest::EngineKind::Server),           \
                             ::dbtest::engineName)

// The test server from OSSIRA_TEST_PG, or nothing when it is not set.
std::optional<ServerSettings> testServer();

// Why the server tests are skipped.
inline constexpr const char* kNoServer =
    "OSSIRA_TEST_PG is not set: the server-engine variant needs a test server "
    "(tools/pg-test-server.sh start DIR prints its connection string)";

// A database of its own on the test server, dropped again with the object.
class ServerDatabase {
public:
    explicit ServerDatabase(const ServerSettings& server); // throws std::runtime_error
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;
    const ServerSettings& settings() const { return m_settings; }

private:
    ServerSettings m_admin;
    ServerSettings m_settings;
};

// A PostgreSQL server of the test's own (tools/pg-test-server.sh), which the
// test stops and starts again: for what happens when the server goes away.
class OwnTestServer {
public:
    // Whether the server programs are installed (the Debian package postgresql).
    static bool available();
    // Starts the server; a failure is a test failure (check HasFatalFailure()).
    void start();
    ~OwnTestServer(); // stops the server and removes its folder
    // The administrator's settings of the server, for ServerDatabase.
    const ServerSettings& settings() const { return m_settings; }
    // Its libpq connection string (as OSSIRA_TEST_PG holds one).
    const QString& connectionString() const { return m_conninfo; }
    void halt();   // stops the server, keeping its data
    void resume(); // starts it again on the same port

private:
    QString m_folder;
    QString m_conninfo;
    ServerSettings m_settings;
    bool m_started = false;
};

TableDef patientTableDef(const QString& name = QStringLiteral("OsPatient"));

class DbFixture : public ::testing::TestWithParam<EngineKind> {
protected:
    void SetUp() override;
    void TearDown() override;

    virtual EngineKind engineKind() const { return GetParam(); }
    // On a server of the test's own rather than the shared test server, for
    // what the commits of other tests there would change (the server's
    // change stamp moves with every commit on it).
    virtual bool ownServer() const { return false; }
    bool onServer() const { return engineKind() == EngineKind::Server; }
    // A SetUp that calls DbFixture::SetUp() returns when this is true.
    bool setUpStopped() const { return IsSkipped() || HasFatalFailure(); }

    // A connection on the fixture's database (a new one each call).
    std::unique_ptr<Connection> newConnection(const QStringList& privateTables = {});
    // Appends one patient row through a table dataset.
    void addPatient(Table& t, const QString& last, const QString& first, const QDate& dob, const QVariant& code = {});
    int countRows(const QString& table);
    // Runs a statement that returns no rows on the fixture's connection.
    void exec(const QString& sql);

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<OwnTestServer> own; // goes after the database on it
    std::unique_ptr<ServerDatabase> serverDb;
    std::unique_ptr<Connection> conn;
};

// The fixture on the local engine only, for what only a folder has (files,
// encryption).
class LocalDbFixture : public DbFixture {
protected:
    EngineKind engineKind() const override { return EngineKind::Local; }
};

} // namespace dbtest
