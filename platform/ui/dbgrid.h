#pragma once
// A grid over the rows of a dataset: one line per row (in the dataset's
// order, under its filter), the columns added by field name. The grid
// follows the dataset (opening, closing, moves, posts) and moves the
// dataset's cursor to the line the user clicks. Several lines can be chosen
// at once (Ctrl and Shift); selectedBookmarks gives their rows.
//
// The grid reads all rows of the dataset when it opens or a row is added or
// removed; reading passes over the dataset's scroll events.
#include "db/dataset.h"
#include "db/datasource.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <vector>

namespace platform::ui {

class DatasetModel : public QAbstractTableModel {
public:
    struct Column {
        QString fieldName;
        QString title;
        int width = 64;
    };

    explicit DatasetModel(QObject* parent = nullptr);
    ~DatasetModel() override;

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return m_source; }
    void addColumn(const Column& column);
    void clearColumns();
    const std::vector<Column>& columns() const { return m_columns; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    db::Bookmark bookmarkAt(int row) const;
    // The line of the dataset's current row; -1 when it has none.
    int currentRow() const { return m_current; }
    // Reads the rows again.
    void reload();

    // After the dataset's current row moved to another line.
    std::function<void(int row)> onCurrentRowChanged;

private:
    void fieldDataChanged(db::Field* field);
    void stateChanged();
    void readCurrentRow();
    int rowOfKey(qint64 key) const;
    db::Dataset* dataSet() const;

    db::DataSource* m_source = nullptr;
    int m_listener = 0;
    std::vector<Column> m_columns;
    std::vector<db::Bookmark> m_bookmarks;
    std::vector<QStringList> m_texts;
    int m_current = -1;
    bool m_reading = false;
    db::DataSetState m_lastState = db::DataSetState::Inactive;
};

class DBGrid : public QTableView {
public:
    explicit DBGrid(QWidget* parent = nullptr);

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return m_model.dataSource(); }
    // Adds a column and returns its position.
    int addColumn(const QString& fieldName, const QString& title, int width);
    void clearColumns();
    DatasetModel& datasetModel() { return m_model; }

    // The rows of the chosen lines, in line order.
    std::vector<db::Bookmark> selectedBookmarks() const;

private:
    void lineChosen(const QModelIndex& current);
    void showCurrentRow(int row);

    DatasetModel m_model;
    bool m_following = false;
};

} // namespace platform::ui
