/*
 * Relays data and state notices to registered listeners, then to the source's own event. A notice
 * that the whole row changed first gathers the reads its listeners plan, so each engine can make
 * them together. While a hold is alive, sources with value-showing listeners queue in a list
 * shared by all sources, and the end of the last hold empties it. The hold count and that list are
 * plain globals without a lock.
 */
#include "datasource.h"
#include "dataset.h"

#include <QScopeGuard>
#include <algorithm>
#include <vector>

namespace platform::db {

namespace {
int g_valueHolds = 0;
std::vector<DataSource*> g_valuesWaiting; // sources whose controls missed a data notice
} // namespace

DataSource::DataSource(Dataset* dataSet, QString name) : m_name(std::move(name)) { setDataSet(dataSet); }

DataSource::~DataSource() {
    // The waiting list holds raw pointers, so a source left in it would be called after its
    // destruction.
    if (m_valuesWaiting)
        std::erase(g_valuesWaiting, this);
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = nullptr;
    // Listeners drop their hold on the source; none is told of a row change.
    auto listeners = std::move(m_listeners);
    // Leaves the map empty for certain after the move, so a listener that calls removeListener
    // from sourceGone finds nothing to erase.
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
    // Ids count upwards from 1, so the map's order is the order in which listeners were added.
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
    // A new row: the reads of the details, asked for together.
    std::vector<std::pair<Engine*, quint64>> readsAhead;
    // Runs on every way out, also when a listener throws, so no read-ahead outlives this notice.
    const auto forget = qScopeGuard([&] {
        for (const auto& [engine, id] : readsAhead)
            engine->forgetReadsAhead(id);
    });
    if (!f) {
        std::vector<std::pair<Engine*, std::vector<Engine::PlannedRead>>> planned;
        for (const auto& [id, l] : m_listeners) {
            if (!l.plannedRead)
                continue;
            auto read = l.plannedRead();
            if (!read)
                continue;
            auto same = std::find_if(planned.begin(), planned.end(), [&](const auto& p) { return p.first == read->first; });
            if (same == planned.end())
                same = planned.insert(planned.end(), {read->first, {}});
            same->second.push_back(std::move(read->second));
        }
        // Only an engine with two or more reads is asked: with three for one engine and one for
        // another, the single read is left to its listener. An id of 0 leaves nothing to forget.
        for (auto& [engine, reads] : planned)
            if (reads.size() > 1)
                if (const quint64 id = engine->readAhead(reads))
                    readsAhead.emplace_back(engine, id);
    }
    for (int id : ids) {
        auto it = m_listeners.find(id);
        if (it == m_listeners.end() || !it->second.dataChanged)
            continue;
        // The changed field is not kept; the later notice passes null, which covers any number of
        // missed changes.
        if (it->second.showsValues && g_valueHolds > 0) {
            if (!m_valuesWaiting) {
                m_valuesWaiting = true;
                g_valuesWaiting.push_back(this);
            }
            continue;
        }
        it->second.dataChanged(f);
    }
    if (onDataChange)
        onDataChange(*this, f);
}

void DataSource::tellValuesChanged() {
    std::vector<int> ids;
    for (const auto& [id, l] : m_listeners)
        if (l.showsValues)
            ids.push_back(id);
    for (int id : ids) {
        auto it = m_listeners.find(id);
        if (it != m_listeners.end() && it->second.dataChanged)
            it->second.dataChanged(nullptr);
    }
}

void DataSource::showWaitingValues() {
    // A control refreshed here may change a value again: it waits anew.
    while (!g_valuesWaiting.empty()) {
        DataSource* s = g_valuesWaiting.front();
        // Unqueued and unflagged before the call, so a change made by a listener can queue the
        // source again.
        g_valuesWaiting.erase(g_valuesWaiting.begin());
        s->m_valuesWaiting = false;
        s->tellValuesChanged();
    }
}

ValuesHeld::ValuesHeld() { ++g_valueHolds; }

ValuesHeld::~ValuesHeld() {
    // With two nested holds, ending the inner one leaves the count at 1 and shows nothing.
    if (--g_valueHolds == 0)
        DataSource::showWaitingValues();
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
