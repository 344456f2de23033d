/*
 * Creates the parts of a data module and looks them up by name. Each kind has its own list of
 * owning pointers, so the references and pointers handed out stay good while the lists grow.
 * Datasets point to connections and sources point to datasets, which fixes the order of
 * destruction.
 */
#include "datamodule.h"

namespace platform::db {

DataModule::~DataModule() {
    // Sources and datasets go before the connections they use.
    m_sources.clear();
    // The last dataset made goes first, so one that was built on an earlier one never outlives it.
    // The order in which a vector destroys its elements is not relied on.
    for (auto it = m_datasets.rbegin(); it != m_datasets.rend(); ++it)
        it->reset();
    m_datasets.clear();
    m_connections.clear();
}

Connection& DataModule::addConnection(const QString& name) {
    m_connections.push_back(std::make_unique<Connection>(name));
    return *m_connections.back();
}

Table& DataModule::addTable(const QString& name, Connection* connection, const QString& tableName) {
    auto t = std::make_unique<Table>(connection, name, tableName);
    // Taken before the move, which leaves `t` empty; the list holds the base type, so back() would
    // not give a Table.
    Table& ref = *t;
    m_datasets.push_back(std::move(t));
    return ref;
}

Query& DataModule::addQuery(const QString& name, Connection* connection, const QString& sql) {
    auto q = std::make_unique<Query>(connection, name);
    q->setSql(sql);
    Query& ref = *q;
    m_datasets.push_back(std::move(q));
    return ref;
}

DataSource& DataModule::addDataSource(const QString& name, Dataset* dataSet) {
    m_sources.push_back(std::make_unique<DataSource>(dataSet, name));
    return *m_sources.back();
}

Connection* DataModule::findConnection(const QString& name) const {
    // Names are not checked for duplicates when added: the first one created wins.
    for (const auto& c : m_connections)
        if (c->name().compare(name, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

Dataset* DataModule::findDataset(const QString& name) const {
    for (const auto& d : m_datasets)
        if (d->name().compare(name, Qt::CaseInsensitive) == 0)
            return d.get();
    return nullptr;
}

// Null also when the name belongs to a query. The cast is made on the first dataset of that name,
// so a later table of the same name is not found.
Table* DataModule::findTable(const QString& name) const { return dynamic_cast<Table*>(findDataset(name)); }
Query* DataModule::findQuery(const QString& name) const { return dynamic_cast<Query*>(findDataset(name)); }

DataSource* DataModule::findDataSource(const QString& name) const {
    for (const auto& s : m_sources)
        if (s->name().compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

std::vector<Dataset*> DataModule::datasets() const {
    std::vector<Dataset*> out;
    for (const auto& d : m_datasets)
        out.push_back(d.get());
    return out;
}

std::vector<DataSource*> DataModule::dataSources() const {
    std::vector<DataSource*> out;
    for (const auto& s : m_sources)
        out.push_back(s.get());
    return out;
}

} // namespace platform::db
