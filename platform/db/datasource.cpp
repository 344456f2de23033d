#include "datasource.h"
#include "dataset.h"

#include <vector>

namespace platform::db {

DataSource::DataSource(Dataset* dataSet, QString name) : m_name(std::move(name)) { setDataSet(dataSet); }

DataSource::~DataSource() {
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = nullptr;
    // Listeners drop their hold on the source; none is told of a row change.
    auto listeners = std::move(m_listeners);
    m_listeners.clear();
    for (auto& [id, l] : listeners)
        if (l.sourceGone)
            l.sourceGone();
}

void DataSource::setDataSet(Dataset* ds) {
    if (ds == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = ds;
    if (m_dataSet)
        m_dataSet->addDataSource(this);
    notifyDataChange(nullptr);
}

int DataSource::addListener(Listener l) {
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(l));
    return id;
}

void DataSource::removeListener(int id) { m_listeners.erase(id); }

void DataSource::notifyDataChange(Field* f) {
    // A listener may add or remove listeners while it runs: walk the ids.
    std::vector<int> ids;
    for (const auto& [id, l] : m_listeners)
        ids.push_back(id);
    for (int id : ids) {
        auto it = m_listeners.find(id);
        if (it != m_listeners.end() && it->second.dataChanged)
            it->second.dataChanged(f);
    }
    if (onDataChange)
        onDataChange(*this, f);
}

void DataSource::notifyStateChange() {
    std::vector<int> ids;
    for (const auto& [id, l] : m_listeners)
        ids.push_back(id);
    for (int id : ids) {
        auto it = m_listeners.find(id);
        if (it != m_listeners.end() && it->second.stateChanged)
            it->second.stateChanged();
    }
    if (onStateChange)
        onStateChange(*this);
}

} // namespace platform::db
