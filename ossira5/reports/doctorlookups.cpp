#include "doctorlookups.h"

#include "core/dm.h"
#include "core/languagetables.h"
#include "core/tablepasswords.h"

#include "db/dberror.h"

#include <QDebug>

namespace ossira5 {

TDoctorLookupTables::TDoctorLookupTables() = default;
TDoctorLookupTables::~TDoctorLookupTables() = default;

void TDoctorLookupTables::Use(platform::report::Report& report, TDM& dm, const QString& language) {
    Restore(report);
    const QString dataFolder = dm.OssiraConnection.folder();
    if (dataFolder.isEmpty())
        return; // a server database has no language folders
    try {
        m_connection = OpenLanguageDatabase(dataFolder, language);
    } catch (const platform::db::DbError& e) {
        qWarning().noquote() << QStringLiteral("read the lookup texts of %1: %2; the report prints the data "
                                               "folder's")
                                    .arg(language, e.text());
        return;
    }
    if (!m_connection)
        return;
    // The report's lookup sources and the data module's tables they stand for.
    const struct {
        const char* pipeline;
        platform::db::Table* laboratoryTable;
    } sources[] = {{"DBPipeline1", &dm.TblYesNo}, {"ppOrigin", &dm.TblOrigin}};
    for (const auto& s : sources) {
        const QString tableName = s.laboratoryTable->tableName();
        try {
            if (!m_connection->tableExists(tableName))
                continue;
            auto table = std::make_unique<platform::db::Table>(m_connection.get(), tableName, tableName);
            table->setReadOnly(true);
            table->afterOpen = TableAfterOpenEncryption;
            table->open();
            const QString name = QLatin1String(s.pipeline);
            auto pipeline = std::make_unique<platform::report::DatasetPipeline>(*table);
            m_replaced.emplace_back(name, report.pipeline(name));
            report.setPipeline(name, pipeline.get());
            m_pipelines.push_back(std::move(pipeline));
            m_tables.push_back(std::move(table));
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("read the lookup table %1 of %2: %3; the report prints the "
                                                   "data folder's texts")
                                        .arg(tableName, language, QString::fromUtf8(e.what()));
        }
    }
}

void TDoctorLookupTables::Restore(platform::report::Report& report) {
    for (const auto& [name, pipeline] : m_replaced)
        report.setPipeline(name, pipeline);
    m_replaced.clear();
    m_pipelines.clear();
    m_tables.clear();
    m_connection.reset();
}

} // namespace ossira5
