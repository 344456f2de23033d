#pragma once
// The maintenance run of Ravelin, in its order: the caption, the installation
// folder, Ravelin.INI and the database folder, the batch (Run.sh, waited for),
// the [SQL] script on the database, the [SQL2] script on the second database,
// the final message. A step that fails ends the run; nothing after it runs.
#include "db/datamodule.h"
#include "shell/externalprogram.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace ravelin {

// The first parameter (the program's name not counted) is "FIRSTSTART" in any case.
bool IsFirstStart(const QStringList& parameters);

// The main program of the installation, started in the installation folder.
platform::shell::ProgramStarter MainProgramStarter(const QString& installationFolder);

// The connections and queries of the run; the queries carry the table-password hook.
class RavelinData : public platform::db::DataModule {
public:
    RavelinData();
    platform::db::Connection& AdsConnection1; // the database folder
    platform::db::Query& AdsQuery1;
    platform::db::Connection& AdsConnection2; // the second database
    platform::db::Query& AdsQuery2;
};

struct RunEvents {
    std::function<void(const QString&)> caption; // the window caption, read first
    std::function<void(const QString&)> log;     // a line of the run's log
    std::function<void(const QString&)> output;  // the batch's output as it comes
    std::function<void(const QString&)> warning; // a message to show; the run goes on
};

struct RunOutcome {
    bool completed = false;
    QString failure;            // what failed, when not completed
    QString installationFolder; // empty when it was not found
    QString databaseFolder;     // with a trailing separator; empty when not known
    QStringList finalMessage;
};

class MaintenanceRun {
public:
    // `workingFolder` holds the Ravelin.INI of the caption and receives Rebuild.sql.
    MaintenanceRun(QString programFolder, QString workingFolder, RunEvents events = {});
    RunOutcome run();

    RavelinData& data() { return m_data; }

private:
    void steps(RunOutcome& outcome);
    void log(const QString& text) const;
    void runBatch(const QStringList& entries, const QString& installationFolder, const QString& databaseFolder,
                  int timeoutSeconds);

    QString m_programFolder;
    QString m_workingFolder;
    RunEvents m_events;
    RavelinData m_data;
};

} // namespace ravelin
