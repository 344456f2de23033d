#include "ui/dbgrid.h"

#include "db/field.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

namespace platform::ui {

using db::Bookmark;
using db::Dataset;
using db::DataSetState;

// ---- model ---------------------------------------------------------------

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

DatasetModel::~DatasetModel() {
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
}

Dataset* DatasetModel::dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

void DatasetModel::setDataSource(db::DataSource* source) {
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    m_source = source;
    m_listener = 0;
    if (m_source) {
        db::DataSource::Listener l;
        l.dataChanged = [this](db::Field* f) { fieldDataChanged(f); };
        l.stateChanged = [this] { stateChanged(); };
        l.sourceGone = [this] {
            m_source = nullptr;
            m_listener = 0;
            reload();
        };
        m_listener = m_source->addListener(std::move(l));
    }
    reload();
}

void DatasetModel::addColumn(const Column& column) {
    beginResetModel();
    m_columns.push_back(column);
    endResetModel();
    reload();
}

void DatasetModel::clearColumns() {
    beginResetModel();
    m_columns.clear();
    m_texts.clear();
    m_bookmarks.clear();
    m_current = -1;
    endResetModel();
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_texts.size());
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    return m_texts[static_cast<size_t>(index.row())][index.column()];
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return m_columns[static_cast<size_t>(section)].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Bookmark DatasetModel::bookmarkAt(int row) const {
    return row >= 0 && row < rowCount() ? m_bookmarks[static_cast<size_t>(row)] : Bookmark{};
}

int DatasetModel::rowOfKey(qint64 key) const {
    for (size_t i = 0; i < m_bookmarks.size(); ++i)
        if (m_bookmarks[i].key == key)
            return static_cast<int>(i);
    return -1;
}

void DatasetModel::reload() {
    if (m_reading)
        return;
    beginResetModel();
    m_texts.clear();
    m_bookmarks.clear();
    m_current = -1;
    Dataset* ds = dataSet();
    if (ds && ds->active() && !ds->isEmpty() && ds->state() == DataSetState::Browse) {
        m_reading = true;
        const Bookmark here = ds->bookmark();
        // The walk is no move of the user: the scroll events stay silent.
        const auto before = std::exchange(ds->beforeScroll, nullptr);
        const auto after = std::exchange(ds->afterScroll, nullptr);
        ds->disableControls();
        try {
            for (ds->first(); !ds->eof(); ds->next()) {
                QStringList line;
                for (const auto& c : m_columns) {
                    const db::Field* f = ds->findField(c.fieldName);
                    line << (f ? f->displayText() : QString());
                }
                m_texts.push_back(line);
                m_bookmarks.push_back(ds->bookmark());
            }
            if (here.valid)
                ds->gotoBookmark(here);
        } catch (...) {
            ds->beforeScroll = before;
            ds->afterScroll = after;
            ds->enableControls();
            m_reading = false;
            endResetModel();
            throw;
        }
        ds->beforeScroll = before;
        ds->afterScroll = after;
        ds->enableControls();
        m_reading = false;
        m_current = here.valid ? rowOfKey(here.key) : -1;
    }
    if (ds)
        m_lastState = ds->state();
    endResetModel();
    if (onCurrentRowChanged)
        onCurrentRowChanged(m_current);
}

void DatasetModel::readCurrentRow() {
    Dataset* ds = dataSet();
    if (m_current < 0 || !ds)
        return;
    QStringList line;
    for (const auto& c : m_columns) {
        const db::Field* f = ds->findField(c.fieldName);
        line << (f ? f->displayText() : QString());
    }
    m_texts[static_cast<size_t>(m_current)] = line;
    emit QAbstractTableModel::dataChanged(index(m_current, 0), index(m_current, std::max(0, columnCount() - 1)));
}

void DatasetModel::fieldDataChanged(db::Field*) {
    if (m_reading)
        return;
    Dataset* ds = dataSet();
    if (!ds || !ds->active() || ds->isEmpty()) {
        if (!m_texts.empty() || !ds || !ds->active())
            reload();
        return;
    }
    if (ds->state() != DataSetState::Browse)
        return; // the line shows the stored row until the edit ends
    const Bookmark here = ds->bookmark();
    const int row = here.valid ? rowOfKey(here.key) : -1;
    if (row < 0 || static_cast<int>(m_texts.size()) != ds->recordCount()) {
        reload();
        return;
    }
    if (row != m_current) {
        m_current = row;
        if (onCurrentRowChanged)
            onCurrentRowChanged(m_current);
    }
}

void DatasetModel::stateChanged() {
    if (m_reading)
        return;
    Dataset* ds = dataSet();
    const DataSetState now = ds ? ds->state() : DataSetState::Inactive;
    const DataSetState was = std::exchange(m_lastState, now);
    if (now == DataSetState::Inactive || was == DataSetState::Inactive) {
        reload();
    } else if (now == DataSetState::Browse && (was == DataSetState::Insert || was == DataSetState::Edit)) {
        if (was == DataSetState::Insert)
            reload();
        else
            readCurrentRow();
    }
}

// ---- grid ----------------------------------------------------------------

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_model(this) {
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_model.onCurrentRowChanged = [this](int row) { showCurrentRow(row); };
    // A reset of the model forgets the widths of the columns.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        const auto& columns = m_model.columns();
        for (size_t i = 0; i < columns.size(); ++i)
            setColumnWidth(static_cast<int>(i), columns[i].width);
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { lineChosen(current); });
}

void DBGrid::setDataSource(db::DataSource* source) { m_model.setDataSource(source); }

int DBGrid::addColumn(const QString& fieldName, const QString& title, int width) {
    m_model.addColumn({fieldName, title, width});
    return m_model.columnCount() - 1;
}

void DBGrid::clearColumns() { m_model.clearColumns(); }

std::vector<Bookmark> DBGrid::selectedBookmarks() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    std::vector<Bookmark> result;
    for (int r : rows)
        result.push_back(m_model.bookmarkAt(r));
    return result;
}

void DBGrid::lineChosen(const QModelIndex& current) {
    if (m_following || !current.isValid() || !dataSource() || !dataSource()->dataSet())
        return;
    if (current.row() == m_model.currentRow())
        return;
    const Bookmark b = m_model.bookmarkAt(current.row());
    if (b.valid)
        dataSource()->dataSet()->gotoBookmark(b);
}

void DBGrid::showCurrentRow(int row) {
    m_following = true;
    if (row >= 0) {
        const QModelIndex i = m_model.index(row, 0);
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(i);
    } else {
        selectionModel()->clearSelection();
    }
    m_following = false;
}

} // namespace platform::ui
