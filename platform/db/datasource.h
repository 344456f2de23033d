#pragma once
// A data source connects a dataset to the controls and detail datasets that
// follow it; it passes on data and state changes.
#include <QString>
#include <functional>
#include <map>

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
    };
    int addListener(Listener l);
    void removeListener(int id);

private:
    friend class Dataset;
    void notifyDataChange(Field* f);
    void notifyStateChange();

    Dataset* m_dataSet = nullptr;
    QString m_name;
    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
};

} // namespace platform::db
