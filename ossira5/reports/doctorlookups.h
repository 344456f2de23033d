#pragma once
// The report's lookup texts in the referring doctor's language. The lookup
// tables of the data folder are shared by every workstation and stay in the
// laboratory's language; while a report is printed in the doctor's language,
// its lookup sources (yes/no, ethnic origin) read the same tables of the
// doctor's language folder instead, and the report's own sources are set
// back afterwards. A language without a folder, or a folder without one of
// the tables, leaves that source as it was.
#include "db/connection.h"
#include "db/table.h"
#include "report/report.h"

#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace ossira5 {

class TDM;

class TDoctorLookupTables {
public:
    TDoctorLookupTables();
    ~TDoctorLookupTables();
    TDoctorLookupTables(const TDoctorLookupTables&) = delete;
    TDoctorLookupTables& operator=(const TDoctorLookupTables&) = delete;

    // Points the report's lookup sources at the tables of `language`'s folder
    // in the data folder of `dm` (after setting back an earlier use). A table
    // that cannot be read is reported in the log and keeps the data folder's.
    void Use(platform::report::Report& report, TDM& dm, const QString& language);
    // Sets the report's own sources back and closes the language's tables.
    void Restore(platform::report::Report& report);
    // How many sources read the doctor's language now.
    int Active() const { return static_cast<int>(m_replaced.size()); }

private:
    // Destroyed in reverse: the pipelines, the tables, then the connection.
    std::unique_ptr<platform::db::Connection> m_connection;
    std::vector<std::unique_ptr<platform::db::Table>> m_tables;
    std::vector<std::unique_ptr<platform::report::DatasetPipeline>> m_pipelines;
    std::vector<std::pair<QString, const platform::report::DataPipeline*>> m_replaced;
};

} // namespace ossira5
