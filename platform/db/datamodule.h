#pragma once
// A data module owns its connections, datasets and data sources for its whole
// life and finds them by name (without regard to case).
#include "connection.h"
#include "datasource.h"
#include "query.h"
#include "table.h"

#include <memory>
#include <vector>

namespace platform::db {

class DataModule {
public:
    DataModule() = default;
    virtual ~DataModule();
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;

    Connection& addConnection(const QString& name);
    Table& addTable(const QString& name, Connection* connection, const QString& tableName);
    Query& addQuery(const QString& name, Connection* connection, const QString& sql = {});
    DataSource& addDataSource(const QString& name, Dataset* dataSet);

    Connection* findConnection(const QString& name) const;
    Dataset* findDataset(const QString& name) const;
    Table* findTable(const QString& name) const;
    Query* findQuery(const QString& name) const;
    DataSource* findDataSource(const QString& name) const;

    // In creation order.
    std::vector<Dataset*> datasets() const;
    std::vector<DataSource*> dataSources() const;

private:
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<std::unique_ptr<Dataset>> m_datasets;
    std::vector<std::unique_ptr<DataSource>> m_sources;
};

} // namespace platform::db
