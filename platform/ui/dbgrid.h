#pragma once
// A grid over the rows of a dataset: one line per row (in the dataset's
// order, under its filter), the columns added by field name. The grid
// follows the dataset (opening, closing, moves, posts) and moves the
// dataset's cursor to the line the user clicks. Several lines can be chosen
// at once (Ctrl and Shift); selectedBookmarks gives their rows in the order
// they were chosen.
//
// The grid reads the rows a screen at a time: a first batch when the dataset
// opens (and at least up to its current row), more as the view scrolls down
// or the cursor moves beyond the lines read. Reading passes over the
// dataset's scroll events and leaves its cursor where it was. Of the lines
// read the grid keeps each row's bookmark, and the values of a bounded
// stretch of lines around where it was last read or shown; a line outside it
// is read again (from its bookmark) when it is shown, so the memory of a
// grid scrolled through a million rows does not grow with them.
//
// Over a dataset that reaches any position without the rows before it
// (Dataset::positionsSeekable) the grid has a line for every counted row
// from the start and reads only the lines it shows, wherever they are: the
// end, or any line the scroll bar is dragged to, comes without the rows
// before it; it keeps no bookmark beyond the stretch of kept lines. A long
// list's rows are counted just after its first lines are painted.
#include "db/dataset.h"
#include "db/datasource.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QTableView>
#include <deque>
#include <functional>
#include <vector>

namespace platform::ui {

class DatasetModel : public QAbstractTableModel {
public:
    struct Column {
        QString fieldName;
        QString title;
        int width = 64;
        bool tickBox = false; // a yes/no value shown as a tick box (not editable in the grid)
    };

    // Rows read at a time.
    static constexpr int kBatch = 100;
    // Lines whose values are kept at most (the stretch around the lines last shown).
    static constexpr int kKeptLines = 10 * kBatch;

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
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    db::Bookmark bookmarkAt(int row) const;
    // The value of any field of the dataset (shown or not) in the row of
    // `row`, as it was when the line was read; null for an unknown row or field
    // (or a row that can no longer be read).
    QVariant fieldValueAt(int row, const QString& fieldName) const;
    // The line of the dataset's current row; -1 when it has none.
    int currentRow() const { return m_current; }
    // True when every row of the dataset has a line.
    bool allRowsRead() const { return m_allRead; }
    // Reads the rows again.
    void reload();

    // By positions over a dataset whose rows are not counted yet: with
    // countLater, the first batch of lines stands alone until
    // countPositions() counts the rows and adds the lines after it (the grid
    // does once it has painted the first ones), so that a long list shows
    // its first lines without waiting for its count. Only lines of rows
    // that are there are ever shown; a move of the dataset beyond the first
    // batch counts at once.
    void setCountLater(bool later) { m_countLater = later; }
    bool positionsPending() const { return m_countPending; }
    void countPositions();

    // After the dataset's current row moved to another line.
    std::function<void(int row)> onCurrentRowChanged;

private:
    struct Line {
        QVariantList values; // every field of the dataset, in field order
        QStringList texts;   // the shown columns
        qint64 key = 0;      // its row's bookmark (by positions only)
    };

    void fieldDataChanged(db::Field* field);
    void stateChanged();
    void readCurrentRow();
    Line lineOfCurrentRow(db::Dataset& ds) const;
    int rowOfKey(qint64 key) const;
    // Reads lines after the last one: at least `atLeast`, and on until the
    // row `untilKey` has its line (0: no such row). Returns the lines read.
    int readMore(int atLeast, qint64 untilKey);
    void addLine(qint64 key, Line&& line); // a line read after the last one
    // The values of line `row`, read again from its bookmark when they are
    // no longer kept; null when the row cannot be read.
    const Line* lineAt(int row) const;
    void readAgain(int row);
    void keepNear(int row); // lets go of the kept lines farthest from `row`
    bool countChanged(db::Dataset& ds);
    // By positions: the lines from .. to - 1 read from the row at `from`, or
    // on from the line before or back from the line after, when kept.
    std::vector<Line> readLines(db::Dataset& ds, int from, int to);
    bool m_byPosition = false; // every counted row has a line; m_keys stays empty
    int m_positions = 0;       // the lines by positions
    bool m_countLater = false;
    bool m_countPending = false; // m_positions is the first batch; the rows are not counted yet
    db::Dataset* dataSet() const;

    db::DataSource* m_source = nullptr;
    int m_listener = 0;
    std::vector<Column> m_columns;
    std::vector<qint64> m_keys; // every line read: its row's bookmark
    bool m_keysAscending = true;
    std::deque<Line> m_kept;    // the values of lines m_keptFirst .. m_keptFirst + size - 1
    int m_keptFirst = 0;
    QHash<QString, int> m_fieldIndex; // lower-case field name -> position in Line::values
    bool m_allRead = true;
    int m_countAtRead = -1; // the dataset's row count when it was last known, -1 unknown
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
    // Adds a column of a yes/no value (a Boolean, or a number: 0 no), shown
    // as a tick box, and returns its position.
    int addTickBoxColumn(const QString& fieldName, const QString& title, int width);
    void clearColumns();
    DatasetModel& datasetModel() { return m_model; }

    // The rows of the chosen lines, in the order the lines were chosen.
    std::vector<db::Bookmark> selectedBookmarks() const;
    // Unchooses every line.
    void clearSelection();

    // Called for every cell before it is drawn, with the colours it would be
    // drawn in; the handler may change them. `row` is the model's line (see
    // DatasetModel::fieldValueAt). The handler must not throw.
    std::function<void(int row, int column, bool selected, QColor& background, QColor& text)> onDrawColumnCell;

private:
    void lineChosen(const QModelIndex& current);
    void showCurrentRow(int row);
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void paintEvent(QPaintEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

    DatasetModel m_model;
    std::vector<int> m_chosenOrder; // chosen lines, first chosen first
    bool m_following = false;
    bool m_countPosted = false;
};

} // namespace platform::ui
