#pragma once
// The report's lookup texts in the referring doctor's language. The lookup
// tables of the data folder are shared by every workstation and stay in the
// laboratory's language; while a report is printed in the doctor's language,
// every text the report looks up in one of the language tables (its lookup
// sources such as yes/no and the ethnic origin, and the lookup fields of the
// record tables such as the dating method) is read from the same table of the
// doctor's language folder instead (on a server, of the language's schema in
// the server database), and the report's own sources are set back
// afterwards. A language without a folder, or a folder without one of the
// tables, leaves those texts as they were.
#include "db/connection.h"
#include "db/table.h"
#include "report/report.h"

#include <QString>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ossira5 {

// A data source of the report: its name in the templates and its dataset.
struct TReportSource {
    QString name;
    platform::db::Dataset* dataset = nullptr;
};

class TDoctorLookupTables {
public:
    TDoctorLookupTables();
    ~TDoctorLookupTables();
    TDoctorLookupTables(const TDoctorLookupTables&) = delete;
    TDoctorLookupTables& operator=(const TDoctorLookupTables&) = delete;

    // Points the report's sources at the language tables of `language` for
    // the database of `data` (after setting back an earlier use). A table that
    // cannot be read is reported in the log and keeps the data folder's.
    void Use(platform::report::Report& report, const std::vector<TReportSource>& sources,
             platform::db::Connection& data, const QString& language);
    // Sets the report's own sources back and closes the language's tables.
    void Restore(platform::report::Report& report);
    // How many of the report's sources read the doctor's language now.
    int Active() const { return static_cast<int>(m_replaced.size()); }

private:
    // The table of the language folder standing for `laboratoryTable` of the
    // data folder; null when it is no language table or the folder lacks it.
    platform::db::Table* doctorTable(const platform::db::Dataset* laboratoryTable, const QString& language);

    // Destroyed in reverse: the pipelines, the tables, then the connection.
    std::unique_ptr<platform::db::Connection> m_connection;
    std::map<const platform::db::Dataset*, std::unique_ptr<platform::db::Table>> m_tables;
    std::vector<std::unique_ptr<platform::report::DataPipeline>> m_pipelines;
    std::vector<std::pair<QString, const platform::report::DataPipeline*>> m_replaced;
};

} // namespace ossira5
