#pragma once
// A default installation in a temporary program folder, its database
// encrypted as at the first start, with a connection on it beside the data
// module, and the user's data folder (PatListSQL.txt) inside the program
// folder. On the server variant the installation's settings name a database
// of its own on the test server (OSSIRA_TEST_PG), which the installation lays
// out; without a test server that variant is skipped.
#include "core/dm.h"
#include "core/dminit.h"
#include "core/installation.h"
#include "core/serverconfig.h"
#include "core/settings.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/connection.h"
#include "db/connectionlost.h"
#include "db/query.h"
#include "dbfixture.h"
#include "shell/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace ossira5::test {

using Params = std::vector<std::pair<QString, QVariant>>;

class InstalledDatabase {
public:
    // Call from SetUp; a fatal failure or a skip (no test server) returns
    // early: the caller's SetUp checks IsSkipped() || HasFatalFailure().
    void install(dbtest::EngineKind kind = dbtest::EngineKind::Local) {
        ASSERT_TRUE(program.isValid());
        platform::shell::setProgramFolderForTesting(program.path());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", program.filePath("home").toUtf8());
        Settings = TConfig{};
        if (kind == dbtest::EngineKind::Server) {
            const auto server = dbtest::testServer();
            if (!server)
                GTEST_SKIP() << dbtest::kNoServer;
            serverDb = std::make_unique<dbtest::ServerDatabase>(*server);
            SaveTablePasswordConfig(NewTablePasswordConfig(), DefaultTablePasswordConfigPath());
            WriteServerSettings(serverDb->settings(), DefaultTablePasswordConfigPath());
        }
        EnsureInstallation();
        ASSERT_EQ(CurrentServerSettings().isSet(), kind == dbtest::EngineKind::Server);
        {
            TdmInit init; // the first start encrypts the tables
            CheckDatabaseVersion(init, QStringLiteral(OSSIRA5_VERSION));
        }
        QFile::remove(FirstStartMarkerPath());
        db = std::make_unique<platform::db::Connection>("test");
        db->setAliasName("Ossira5");
        db->setPrivateTables({"OsParam", "Users41"});
        UseInstallationServer(*db);
        db->connect();
        ASSERT_EQ(db->serverError(), QString());
    }

    // install() on a server of the test's own, started here, which the test
    // halts and resumes (what happens when the server goes away); skipped
    // without the server programs. The server must outlive the installation:
    // declare it before the objects on it.
    void installOnOwnServer(dbtest::OwnTestServer& server) {
        if (!dbtest::OwnTestServer::available())
            GTEST_SKIP() << "no PostgreSQL server programs (the Debian package postgresql) to start a server of the test";
        server.start();
        if (::testing::Test::HasFatalFailure())
            return;
        const QByteArray previous = qgetenv("OSSIRA_TEST_PG");
        qputenv("OSSIRA_TEST_PG", server.connectionString().toUtf8());
        install(dbtest::EngineKind::Server);
        if (previous.isNull())
            qunsetenv("OSSIRA_TEST_PG");
        else
            qputenv("OSSIRA_TEST_PG", previous);
    }

    // The test's own connection, idle while its server was away, meets the
    // outage at its next operation; this takes that one, so the next connects again.
    void reconnectAfterOutage() {
        try {
            value(QStringLiteral("SELECT 1"));
        } catch (const platform::db::ConnectionLostError&) {
        }
    }

    // Call from TearDown after the data module and the windows on it are gone.
    void uninstall() {
        db.reset();
        serverDb.reset();
        SetServerSettings({});
        Settings = TConfig{};
        platform::shell::setProgramFolderForTesting({});
        if (previousDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // The shipped English language files of the source folder beside the
    // program, loaded as the start-up loads them (texts as a laboratory sees them).
    void loadEnglishTexts(const QString& sourceFolder) {
        const QDir lang(sourceFolder + QStringLiteral("/ossira5/lang"));
        ASSERT_TRUE(QDir(program.path()).mkpath("lang"));
        for (const char* f : {"textids.txt", "eng.txt"})
            ASSERT_TRUE(QFile::copy(lang.filePath(f), QDir(program.path()).filePath(QStringLiteral("lang/") + f)));
        TdmInit init;
        ASSERT_EQ(InitLanguage(init).language, "eng");
    }

    // Statements on the database beside the data module.
    void exec(const QString& sql, const Params& params = {}) {
        platform::db::Query q(db.get(), "exec");
        q.setSql(sql);
        for (const auto& [name, value] : params)
            q.setParam(name, value);
        ExecuteWithStatementPasswords(q);
    }
    QVariant value(const QString& sql, const Params& params = {}) {
        platform::db::Query q(db.get(), "read");
        q.beforeOpen = EnableQueryEncryption;
        q.setSql(sql);
        for (const auto& [name, v] : params)
            q.setParam(name, v);
        q.open();
        return q.isEmpty() ? QVariant() : q.fields().front()->value();
    }
    int count(const QString& sql, const Params& params = {}) { return value(sql, params).toInt(); }

    // One examination: the patient, the pregnancy with the given columns, and
    // its marker, scan, risk, birth and miscellaneous rows (pregnancy id
    // patId + 1000 unless given).
    void addExamination(int patId, const Params& patientColumns, const Params& pregColumns, int pregId = 0) {
        const int preg = pregId ? pregId : patId + 1000;
        insertRow("OsPatient", Params{{"Pat_ID", patId}} , patientColumns);
        insertRow("OsPatPreg", Params{{"Pat_ID", patId}, {"PatPreg_ID", preg}}, pregColumns);
        for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            insertRow(QLatin1String(child), Params{{"Pat_ID", patId}, {"PatPreg_ID", preg}}, {});
    }

    QTemporaryDir program;
    std::unique_ptr<dbtest::ServerDatabase> serverDb;
    std::unique_ptr<platform::db::Connection> db;

private:
    void insertRow(const QString& table, Params keys, const Params& columns) {
        for (const auto& c : columns)
            keys.push_back(c);
        QStringList names, holders;
        Params bound;
        for (const auto& [column, v] : keys) {
            names << column;
            holders << ":v" + QString::number(bound.size());
            bound.push_back({"v" + QString::number(bound.size()), v});
        }
        exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(", "), holders.join(", ")), bound);
    }

    QByteArray previousDataHome;
};

// A test on a default installation with the main data module made on it.
class InstalledDataModuleTest : public ::testing::Test, protected InstalledDatabase {
protected:
    virtual dbtest::EngineKind engineKind() const { return dbtest::EngineKind::Local; }
    void SetUp() override {
        install(engineKind());
        if (IsSkipped() || HasFatalFailure())
            return;
        dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        dm.reset();
        uninstall();
    }
    std::unique_ptr<TDM> dm;
};

} // namespace ossira5::test
