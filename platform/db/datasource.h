#pragma once
// A data source connects a dataset to the controls and detail datasets that
// follow it; it passes on data and state changes.
#include "engine.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace platform::db {

class Dataset;
class Field;

class DataSource {
public:
    explicit DataSource(Dataset* dataSet = nullptr, QString name = {});
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    void setDataSet(Dataset* ds);
    Dataset* dataSet() const { return m_dataSet; }
    const QString& name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }

    // The events of the source (nullptr to detach).
    std::function<void(DataSource&, Field* changed)> onDataChange; // changed == nullptr: the row changed
    std::function<void(DataSource&)> onStateChange;

    // Listeners of controls and detail links; the returned id removes them.
    struct Listener {
        std::function<void(Field*)> dataChanged;
        std::function<void()> stateChanged;
        std::function<void()> sourceGone; // the source is being destroyed
        // A control that shows values of the row: while values are held
        // (ValuesHeld), its data notices wait (see ValuesHeld).
        bool showsValues = false;
        // A detail link: the read it makes when the master's row changes
        // (none when it makes none), asked of every listener first so that
        // the engine can make the reads together (Engine::readAhead).
        std::function<std::optional<std::pair<Engine*, Engine::PlannedRead>>()> plannedRead{};
    };
    int addListener(Listener l);
    void removeListener(int id);

    // The controls whose data notices wait while values are held hear now,
    // once each, that the row changed (a message about to be shown shows
    // them with the values as they are); the hold goes on.
    static void showWaitingValues();

private:
    friend class Dataset;
    friend class ValuesHeld;
    void notifyDataChange(Field* f);
    void notifyStateChange();
    void tellValuesChanged();

    Dataset* m_dataSet = nullptr;
    QString m_name;
    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
    bool m_valuesWaiting = false; // a control missed a data notice while values were held
};

// While one lives, the data notices to the controls that show values
// (Listener::showsValues) wait: a piece of work that sets many fields of
// many rows one after another refreshes each control once, when the last
// hold ends, with the values it leaves (each control of a source that had a
// notice hears that the row changed). The other listeners (detail links,
// the source's own events) hear every notice at once, as without a hold.
class ValuesHeld {
public:
    ValuesHeld();
    ~ValuesHeld();
    ValuesHeld(const ValuesHeld&) = delete;
    ValuesHeld& operator=(const ValuesHeld&) = delete;
};

} // namespace platform::db
