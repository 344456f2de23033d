#pragma once
// A default installation of the main program (its database encrypted as at
// the first start) with the companion's data module on it.
#include "core/tests/installeddatabase.h"

#include "core/datamain.h"
#include "core/harvelglobals.h"
#include "core/setup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace harvel::test {

// A runtime folder of the test's own (XDG_RUNTIME_DIR) while the object
// lives: the hide requests of the test's windows reach no other test's.
class OwnRuntimeFolder {
public:
    OwnRuntimeFolder() : m_previous(qgetenv("XDG_RUNTIME_DIR")) {
        if (m_folder.isValid())
            qputenv("XDG_RUNTIME_DIR", m_folder.path().toUtf8());
    }
    ~OwnRuntimeFolder() {
        if (m_previous.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_previous);
    }
    OwnRuntimeFolder(const OwnRuntimeFolder&) = delete;
    OwnRuntimeFolder& operator=(const OwnRuntimeFolder&) = delete;
    bool isValid() const { return m_folder.isValid(); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
};

class HarvelDatabase : public ::testing::Test {
protected:
    // A server of the test's own to install on (which the test halts and
    // resumes), or none.
    virtual dbtest::OwnTestServer* ownServer() { return nullptr; }
    void SetUp() override {
        // HARVEL_TEST_SERVER=1 runs the suite on the test server (OSSIRA_TEST_PG).
        if (dbtest::OwnTestServer* server = ownServer())
            installed.installOnOwnServer(*server);
        else
            installed.install(qEnvironmentVariableIsSet("HARVEL_TEST_SERVER") ? dbtest::EngineKind::Server
                                                                               : dbtest::EngineKind::Local);
        if (IsSkipped())
            return;
        if (HasFatalFailure())
            return;
        resetGlobals();
        dm = std::make_unique<TDM>();
        ASSERT_EQ(dm->ConnectError(), QString());
        ASSERT_EQ(DbAlias, QStringLiteral("Ossira5"));
    }
    void TearDown() override {
        SetupStepHook = nullptr;
        dm.reset();
        installed.uninstall();
    }
    static void resetGlobals() {
        ExportAttempted = DelayElapsed = false;
        LotEditMarker = 0;
        ScrollAllowed = true;
        for (QString& p : GridFilterParts)
            p.clear();
    }
    // The language files of an installation beside the program: the main
    // program's and the companion's own.
    void installLanguageFiles() {
        const QDir source(QStringLiteral(SUITE_SOURCE_DIR));
        QDir(installed.program.path()).mkpath("lang");
        for (const char* file : {"textids.txt", "eng.txt"})
            ASSERT_TRUE(QFile::copy(source.filePath(QStringLiteral("ossira5/lang/") + QLatin1String(file)),
                                    installed.program.filePath(QStringLiteral("lang/") + QLatin1String(file))));
        ASSERT_TRUE(QFile::copy(source.filePath("Utils/Harvel/lang/Lang_ENG.ini"),
                                installed.program.filePath("Lang_ENG.ini")));
    }
    // The set-up and the opened lot tables, as the first activation leaves them.
    void setUpDatabase() { InstallReminderDatabase(*dm, {}); }

    void exec(const QString& sql, const ossira5::test::Params& params = {}) { installed.exec(sql, params); }
    QVariant value(const QString& sql, const ossira5::test::Params& params = {}) { return installed.value(sql, params); }
    int count(const QString& sql, const ossira5::test::Params& params = {}) { return installed.count(sql, params); }
    void addLot(int markerId, const QString& marker, const QVariant& start, const QVariant& end, const QString& lot,
                const QString& instrument = QStringLiteral("KORVENTA 1000"), const QVariant& unit = QStringLiteral("ng/ml")) {
        exec("INSERT INTO OsLots (Marker_ID, Marker, StartDate, EndDate, LOTNumber, Instrument, Unit) "
             "VALUES (:m, :mk, :s, :e, :l, :i, :u)",
             {{"m", markerId}, {"mk", marker}, {"s", start}, {"e", end}, {"l", lot}, {"i", instrument}, {"u", unit}});
    }

public:
    ossira5::test::InstalledDatabase installed;
    std::unique_ptr<TDM> dm;
};

} // namespace harvel::test
