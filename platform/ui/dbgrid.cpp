/*
 * Shows the rows of a dataset in a table and keeps the table's current line and the dataset's
 * cursor together. The model works in one of two ways: with seekable positions it has a line for
 * every row at once, otherwise it collects row keys batch by batch. Either way only one unbroken
 * stretch of lines, `m_kept` from row `m_keptFirst`, holds values, and others are read again on
 * demand. Reading moves the dataset's cursor, so it runs in walkQuietly with `m_reading` set,
 * which makes the model ignore the notices it causes. The grid uses `m_following` likewise against
 * its own signals.
 */
#include "ui/dbgrid.h"
#include "ui/guard.h"

#include "db/field.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QtGlobal>
#include <algorithm>

namespace platform::ui {

using db::Bookmark;
using db::Dataset;
using db::DataSetState;

namespace {

// Runs `work` over the dataset as no move of the user: the scroll events stay
// silent, the controls hear nothing and the cursor goes back where it was.
template <class Work>
void walkQuietly(Dataset& ds, Work work) {
    const Bookmark here = ds.bookmark();
    const auto before = std::exchange(ds.beforeScroll, nullptr);
    const auto after = std::exchange(ds.afterScroll, nullptr);
    ds.disableControls();
    auto restore = [&] {
        ds.beforeScroll = before;
        ds.afterScroll = after;
        ds.enableControls();
    };
    // The way back to the bookmark lies inside the try block and before restore, so it is as
    // silent as the walk, and a throw from it still gives the hooks and controls back.
    try {
        work();
        if (here.valid)
            ds.gotoBookmark(here);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Paints each cell in the colours the grid's drawing hook chooses.
class CellPainter final : public QStyledItemDelegate {
public:
    explicit CellPainter(DBGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // The hook gets the style's usual colours by reference and changes what it likes; without a
    // hook the standard painting is used. An exception is caught here because it must not pass
    // through Qt's painting, and the cell is then drawn with the colours as they stand.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!m_grid->onDrawColumnCell) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const bool selected = opt.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup group = opt.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                    : QPalette::Inactive;
        QColor background = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        QColor text = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        try {
            m_grid->onDrawColumnCell(index.row(), index.column(), selected, background, text);
        } catch (const std::exception& e) {
            qWarning("draw a cell of the grid: %s", e.what());
        }
        // The chosen colours stand in for the style's own selection colours.
        opt.state.setFlag(QStyle::State_Selected, false);
        opt.state.setFlag(QStyle::State_HasFocus, false);
        opt.backgroundBrush = background;
        // The style picks the text colour by the widget's state, so the colour is set in all three
        // groups.
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            opt.palette.setColor(g, QPalette::Text, text);
        painter->fillRect(opt.rect, background);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

private:
    DBGrid* m_grid;
};

} // namespace

// ---- model ---------------------------------------------------------------

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

DatasetModel::~DatasetModel() {
    // The listener's functions capture this model, so it has to be removed before the model goes.
    // After sourceGone both members are cleared and there is nothing to remove.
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
    // Kept lines hold one text per column, built when they were read, so a new column needs them
    // read again.
    reload();
}

// Drops the lines along with the columns and reads nothing; the next addColumn brings the rows
// back through reload. Setting `m_allRead` keeps the view from fetching rows in between.
void DatasetModel::clearColumns() {
    beginResetModel();
    m_columns.clear();
    m_keys.clear();
    m_kept.clear();
    m_keptFirst = 0;
    m_keysAscending = true;
    m_allRead = true;
    m_byPosition = false;
    m_positions = 0;
    m_current = -1;
    endResetModel();
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return m_byPosition ? m_positions : static_cast<int>(m_keys.size());
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Column& column = m_columns[static_cast<size_t>(index.column())];
    if (column.tickBox) {
        // A yes/no column shows a tick box, ticked for true (or a number not 0).
        if (role != Qt::CheckStateRole)
            return {};
        const QVariant v = fieldValueAt(index.row(), column.fieldName);
        if (v.isNull())
            return {};
        // For a column that is not boolean 0 is unticked, while 1 and also -1 are ticked. Null has
        // returned above and shows no box.
        const bool ticked = v.typeId() == QMetaType::Bool ? v.toBool() : v.toDouble() != 0;
        return ticked ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole)
        return {};
    const Line* line = lineAt(index.row());
    return line ? line->texts.value(index.column()) : QVariant();
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return m_columns[static_cast<size_t>(section)].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Bookmark DatasetModel::bookmarkAt(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    // With positions there is no list of keys: the key comes from the line itself, so this call
    // may read from the dataset. A line that cannot be read gives an invalid bookmark, which
    // callers have to test.
    if (m_byPosition) {
        const Line* line = lineAt(row);
        return line && line->key ? Bookmark{line->key, true} : Bookmark{};
    }
    return Bookmark{m_keys[static_cast<size_t>(row)], true};
}

QVariant DatasetModel::fieldValueAt(int row, const QString& fieldName) const {
    if (row < 0 || row >= rowCount())
        return {};
    // Looks the name up in lower case, as reload stored it. All fields of the row are kept, so a
    // field without a column can be asked for as well.
    const auto it = m_fieldIndex.constFind(fieldName.toLower());
    if (it == m_fieldIndex.constEnd())
        return {};
    const Line* line = lineAt(row);
    return line ? line->values.value(*it) : QVariant();
}

// Finds the row of a bookmark key. With positions only the kept lines are searched, so -1 means
// "not among them", not that the dataset lacks the row. With collected keys the search is binary
// while they ascend, else linear, and -1 means the row has not been collected.
int DatasetModel::rowOfKey(qint64 key) const {
    if (m_byPosition) {
        for (size_t i = 0; i < m_kept.size(); ++i)
            if (m_kept[i].key == key)
                return m_keptFirst + static_cast<int>(i);
        return -1;
    }
    if (m_keysAscending) {
        const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        return it != m_keys.end() && *it == key ? static_cast<int>(it - m_keys.begin()) : -1;
    }
    const auto it = std::find(m_keys.begin(), m_keys.end(), key);
    return it != m_keys.end() ? static_cast<int>(it - m_keys.begin()) : -1;
}

// Copies the values of all fields in dataset order, which `m_fieldIndex` relies on, and the
// display texts in column order. A column whose field does not exist gets an empty text, so that
// later columns keep their places.
DatasetModel::Line DatasetModel::lineOfCurrentRow(Dataset& ds) const {
    Line line;
    line.values.reserve(ds.fieldCount());
    for (const auto& f : ds.fields())
        line.values << f->value();
    for (const auto& c : m_columns) {
        const db::Field* f = ds.findField(c.fieldName);
        line.texts << (f ? f->displayText() : QString());
    }
    return line;
}

// Appends a row to the collected keys. One key not above its predecessor ends the binary search
// for good: 5, 8, 7 clears `m_keysAscending`. The values join the kept stretch only if it ends
// right before this row, otherwise a new stretch starts, because the stretch may have no gaps.
void DatasetModel::addLine(qint64 key, Line&& line) {
    const int row = static_cast<int>(m_keys.size());
    m_keysAscending = m_keysAscending && (m_keys.empty() || key > m_keys.back());
    m_keys.push_back(key);
    if (m_kept.empty() || m_keptFirst + static_cast<int>(m_kept.size()) != row) {
        m_kept.clear();
        m_keptFirst = row;
    }
    m_kept.push_back(std::move(line));
    if (static_cast<int>(m_kept.size()) > kKeptLines) {
        m_kept.pop_front();
        ++m_keptFirst;
    }
}

// Returns the values of a row, reading a batch around it if they are not kept. The result is null
// during another read, after a failed one, or when the row was not reached. The pointer holds only
// until the next read, which may drop the line.
const DatasetModel::Line* DatasetModel::lineAt(int row) const {
    const int kept = row - m_keptFirst;
    if (kept >= 0 && kept < static_cast<int>(m_kept.size()))
        return &m_kept[static_cast<size_t>(kept)];
    if (m_reading)
        return nullptr;
    // Reading a line again keeps the model's rows as they are: only the
    // stretch of kept values changes, which the view does not see.
    auto* self = const_cast<DatasetModel*>(this);
    try {
        self->readAgain(row);
    } catch (const std::exception& e) {
        // Asked while the view paints: the line shows empty.
        qWarning("read the rows of %s for the grid again: %s", qUtf8Printable(dataSet()->name()), e.what());
        return nullptr;
    }
    const int again = row - m_keptFirst;
    return again >= 0 && again < static_cast<int>(m_kept.size()) ? &m_kept[static_cast<size_t>(again)] : nullptr;
}

// Reads a batch of lines around `row` from their bookmarks: on from the end
// of the kept stretch when `row` follows it, back from its start when `row`
// precedes it, else a stretch of its own centred on `row`.
void DatasetModel::readAgain(int row) {
    Dataset* ds = dataSet();
    if (!ds || !ds->active() || ds->state() != DataSetState::Browse)
        return;
    // Were a batch 100 lines, row 499 before a stretch starting at 500 would give 400 to 499,
    // which joins it exactly. Row 1000 far from the stretch would give 950 to 1049. Close to the
    // top `from` stops at 0 and the batch may overlap the stretch, which is then replaced.
    const int keptEnd = m_keptFirst + static_cast<int>(m_kept.size());
    int from = 0;
    if (!m_kept.empty() && row == keptEnd)
        from = row;
    else if (!m_kept.empty() && row == m_keptFirst - 1)
        from = std::max(0, row - kBatch + 1);
    else
        from = std::max(0, row - kBatch / 2);
    const int to = std::min(rowCount(), std::max(from + kBatch, row + 1)); // lines from .. to - 1
    std::vector<Line> lines;
    m_reading = true;
    try {
        if (m_byPosition)
            lines = readLines(*ds, from, to);
        else
        walkQuietly(*ds, [&] {
            ds->gotoBookmark(bookmarkAt(from));
            // A row that is not the one the line was read from (rows came or
            // went since) ends the batch: the line is not shown from another row.
            for (int r = from; r < to && !ds->eof() && ds->bookmark().key == m_keys[static_cast<size_t>(r)];
                 ++r, ds->next())
                lines.push_back(lineOfCurrentRow(*ds));
        });
    } catch (...) {
        m_reading = false;
        throw;
    }
    m_reading = false;
    if (lines.empty())
        return;
    // Taken from the lines really read, as the batch may have ended early. A short batch then does
    // not meet the start of the kept stretch and replaces it instead of leaving a gap.
    const int end = from + static_cast<int>(lines.size());
    if (!m_kept.empty() && from == keptEnd) {
        for (auto& l : lines)
            m_kept.push_back(std::move(l));
    } else if (!m_kept.empty() && end == m_keptFirst) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            m_kept.push_front(std::move(*it));
        m_keptFirst = from;
    } else {
        m_kept.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        m_keptFirst = from;
    }
    keepNear(row);
}

// Trims the stretch at the end farther from `row`, so the line just asked for survives. With rows
// 100 to 299 kept and row 290 asked for, 190 lines lie before it and 9 after it, so the front
// goes.
void DatasetModel::keepNear(int row) {
    while (static_cast<int>(m_kept.size()) > kKeptLines) {
        if (row - m_keptFirst > m_keptFirst + static_cast<int>(m_kept.size()) - 1 - row) {
            m_kept.pop_front();
            ++m_keptFirst;
        } else {
            m_kept.pop_back();
        }
    }
}

// Reads the rows `from` to `to` - 1 for the mode with positions. A batch that adjoins the kept
// stretch is read by stepping on from the bookmark of the neighbouring line, so it fits that line
// even if rows came or went since; any other batch starts at a record number. The result may be
// shorter than asked.
std::vector<DatasetModel::Line> DatasetModel::readLines(Dataset& ds, int from, int to) {
    std::vector<Line> lines;
    const size_t wanted = static_cast<size_t>(std::max(0, to - from));
    const int keptEnd = m_keptFirst + static_cast<int>(m_kept.size());
    const auto take = [&] {
        Line l = lineOfCurrentRow(ds);
        l.key = ds.bookmark().key;
        lines.push_back(std::move(l));
    };
    walkQuietly(ds, [&] {
        if (!m_kept.empty() && from == keptEnd) {
            // On from the last kept line: the rows that follow it.
            ds.gotoBookmark(Bookmark{m_kept.back().key, true});
            for (ds.next(); lines.size() < wanted && !ds.eof(); ds.next())
                take();
            return;
        }
        if (!m_kept.empty() && to == m_keptFirst) {
            // Back from the first kept line: the rows before it.
            ds.gotoBookmark(Bookmark{m_kept.front().key, true});
            for (ds.prior(); lines.size() < wanted && !ds.bof(); ds.prior())
                take();
            // prior() delivers the rows from the bottom up, while the caller needs them in display
            // order.
            std::reverse(lines.begin(), lines.end());
            if (lines.size() == wanted)
                return;
            // The first row came before the line it was counted at: the
            // lines are read from their position instead.
            lines.clear();
        }
        // Record numbers count from 1, rows of the model from 0.
        ds.moveToRecNo(from + 1);
        if (ds.isEmpty())
            return;
        take();
        while (lines.size() < wanted) {
            ds.next();
            if (ds.eof())
                break;
            take();
        }
    });
    // The rows ended before the last line (positions without a row of their
    // own): the lines after them go once the view is done asking.
    if (lines.size() < wanted && to == m_positions && !lines.empty() && !m_countPending) {
        // If rows 900 to 999 were asked for and 60 came, `end` is 960 and rows 960 to 999 are
        // removed. The call is queued because this read may run inside data(), where the view does
        // not expect rows to vanish.
        const int end = to - static_cast<int>(wanted - lines.size());
        QMetaObject::invokeMethod(
            this,
            [this, end] {
                // By the time this runs the model may have been reset or shortened, so the numbers
                // are tested again. Kept lines past the new end go too, since the stretch must lie
                // within the rows.
                if (!m_byPosition || end >= m_positions || end < 1)
                    return;
                beginRemoveRows({}, end, m_positions - 1);
                m_positions = end;
                while (!m_kept.empty() && m_keptFirst + static_cast<int>(m_kept.size()) > end)
                    m_kept.pop_back();
                endRemoveRows();
            },
            Qt::QueuedConnection);
    }
    return lines;
}

// Qt asks this when the view nears its last row. With positions every line exists already, so only
// the mode with collected keys fetches, and only in Browse state, since moving the cursor would
// disturb an edit.
bool DatasetModel::canFetchMore(const QModelIndex& parent) const {
    const Dataset* ds = dataSet();
    return !parent.isValid() && !m_byPosition && !m_allRead && ds && ds->state() == DataSetState::Browse;
}

void DatasetModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent) || m_reading)
        return;
    try {
        readMore(kBatch, 0);
    } catch (const std::exception& e) {
        // The view asks from its event handlers, where nothing may be thrown;
        // the grid keeps the lines it has and stops asking.
        m_allRead = true;
        qWarning("read the rows of %s for the grid: %s", qUtf8Printable(dataSet()->name()), e.what());
    }
}

// Appends rows after the last collected one until at least `atLeast` were read and `untilKey` has
// been met; 0 stands for no key. A key that never turns up makes it read to the end. Returns the
// number of rows added.
int DatasetModel::readMore(int atLeast, qint64 untilKey) {
    Dataset* ds = dataSet();
    if (m_allRead || !ds || ds->state() != DataSetState::Browse)
        return 0;
    std::vector<std::pair<qint64, Line>> more;
    m_reading = true;
    try {
        walkQuietly(*ds, [&] {
            if (m_keys.empty())
                ds->first();
            else {
                ds->gotoBookmark(bookmarkAt(rowCount() - 1));
                ds->next();
            }
            bool found = untilKey == 0 || rowOfKey(untilKey) >= 0;
            while (!ds->eof() && (static_cast<int>(more.size()) < atLeast || !found)) {
                more.emplace_back(ds->bookmark().key, lineOfCurrentRow(*ds));
                found = found || more.back().first == untilKey;
                // Far beyond the lines kept: only the row's bookmark is needed.
                if (static_cast<int>(more.size()) > kKeptLines)
                    more[more.size() - 1 - kKeptLines].second = Line{};
                ds->next();
            }
            m_allRead = ds->eof();
        });
    } catch (...) {
        m_reading = false;
        throw;
    }
    m_reading = false;
    if (more.empty())
        return 0;
    // The rows are gathered first and added here because beginInsertRows needs their number in
    // advance. The lines emptied above are the ones addLine pushes out of the kept stretch again,
    // so no empty line stays.
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
    for (auto& [key, line] : more)
        addLine(key, std::move(line));
    endInsertRows();
    return static_cast<int>(more.size());
}

// Builds the rows anew within one model reset. A closed or empty dataset, or one not in Browse
// state, leaves the model without rows. Each way out after beginResetModel, a throw included, has
// to call endResetModel, or the view would stay in the middle of a reset.
void DatasetModel::reload() {
    if (m_reading)
        return;
    beginResetModel();
    m_keys.clear();
    m_kept.clear();
    m_keptFirst = 0;
    m_keysAscending = true;
    m_fieldIndex.clear();
    m_allRead = true;
    m_byPosition = false;
    m_positions = 0;
    m_countPending = false;
    m_countAtRead = -1;
    m_current = -1;
    Dataset* ds = dataSet();
    if (ds && ds->active() && !ds->isEmpty() && ds->state() == DataSetState::Browse) {
        for (int i = 0; i < ds->fieldCount(); ++i)
            m_fieldIndex.insert(ds->fields()[static_cast<size_t>(i)]->fieldName().toLower(), i);
        if (ds->positionsSeekable()) {
            // A line for every row; the first screen and the current row's are read.
            m_reading = true;
            try {
                // Set before the reads below, which depend on the mode. Counting is put off only
                // if the owner asked for it, the count is not known yet, the current row lies in
                // the first batch and more rows follow; the model then starts with just that
                // batch.
                m_byPosition = true;
                // The first batch alone until the rows are counted (see countPositions).
                m_countPending = m_countLater && !ds->positionCountKnown() && ds->recNo() <= kBatch &&
                                 ds->hasMoreThan(kBatch);
                m_positions = m_countPending ? kBatch : ds->positionCount();
                // The clamp covers a record number of 0 and an empty count. With a batch of 100,
                // current row 30 would read from 0 and row 250 from 200, so that it has lines on
                // both sides.
                const int here = std::clamp(ds->recNo() - 1, 0, std::max(0, m_positions - 1));
                const int from = here < kBatch ? 0 : here - kBatch / 2;
                std::vector<Line> lines = readLines(*ds, from, std::min(m_positions, from + kBatch));
                m_kept.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
                m_keptFirst = from;
                m_countAtRead = m_positions;
                m_current = rowOfKey(ds->bookmark().key);
                if (m_current < 0)
                    m_current = here;
            } catch (...) {
                // A failed read leaves an empty model in a consistent state before the error goes
                // on to the caller.
                m_kept.clear();
                m_keptFirst = 0;
                m_byPosition = false;
                m_positions = 0;
                m_countPending = false;
                m_reading = false;
                endResetModel();
                throw;
            }
            m_reading = false;
            m_lastState = ds->state();
            endResetModel();
            // Told only after the reset has ended, because the receiver selects the row in the
            // view and needs the new rows in place.
            if (onCurrentRowChanged)
                onCurrentRowChanged(m_current);
            return;
        }
        m_allRead = false;
        m_reading = true;
        const Bookmark here = ds->bookmark();
        try {
            // The first screen, and on to the current row.
            walkQuietly(*ds, [&] {
                // Without a valid bookmark there is no row to look for and the first batch is
                // enough. Otherwise reading goes on to the current row, however far down it is, so
                // that it can be shown.
                bool found = !here.valid;
                for (ds->first(); !ds->eof() && (rowCount() < kBatch || !found); ds->next()) {
                    addLine(ds->bookmark().key, lineOfCurrentRow(*ds));
                    found = found || m_keys.back() == here.key;
                }
                m_allRead = ds->eof();
            });
        } catch (...) {
            m_keys.clear();
            m_kept.clear();
            m_keptFirst = 0;
            m_allRead = true;
            m_reading = false;
            endResetModel();
            throw;
        }
        m_reading = false;
        if (ds->recordCountKnown())
            m_countAtRead = ds->recordCount();
        m_current = here.valid ? rowOfKey(here.key) : -1;
    }
    if (ds)
        m_lastState = ds->state();
    endResetModel();
    if (onCurrentRowChanged)
        onCurrentRowChanged(m_current);
}

// Replaces the provisional first batch by the full count. With 100 lines shown and 5000 counted,
// rows 100 to 4999 are inserted, empty until the view asks for them; an equal count changes
// nothing.
void DatasetModel::countPositions() {
    if (!m_countPending)
        return;
    m_countPending = false; // counted once: a failure is not asked again at every paint
    Dataset* ds = dataSet();
    if (!m_byPosition || !ds || !ds->active())
        return;
    const int count = ds->positionCount();
    if (count > m_positions) {
        beginInsertRows({}, m_positions, count - 1);
        m_positions = count;
        m_countAtRead = count;
        endInsertRows();
    } else if (count < m_positions) {
        reload(); // rows went since the first lines were read
    }
}

// Tells whether rows came or went since the lines were read. Once all keys are collected the count
// must equal the lines. Before that it is compared with the count seen last, where -1 means none
// was seen, and the new count is remembered, so calling this twice can give two answers.
bool DatasetModel::countChanged(Dataset& ds) {
    if (!m_byPosition && !ds.recordCountKnown())
        return false; // the rest is still unread: nothing read can have gone
    if (m_byPosition && m_countPending)
        return false; // counted once the first lines are shown
    if (m_byPosition)
        return ds.positionCount() != m_positions;
    const int now = ds.recordCount();
    if (m_allRead)
        return now != rowCount();
    const bool changed = m_countAtRead >= 0 && now != m_countAtRead;
    m_countAtRead = now;
    return changed;
}

void DatasetModel::readCurrentRow() {
    Dataset* ds = dataSet();
    if (m_current < 0 || !ds)
        return;
    const int kept = m_current - m_keptFirst;
    if (kept < 0 || kept >= static_cast<int>(m_kept.size()))
        return; // read from its row when it is shown
    m_kept[static_cast<size_t>(kept)] = lineOfCurrentRow(*ds);
    // One signal covers the whole line, since a stored edit may have changed several fields.
    emit QAbstractTableModel::dataChanged(index(m_current, 0), index(m_current, std::max(0, columnCount() - 1)));
}

// Follows the dataset after a move or a change of data: it finds the row of the cursor, reads on
// to it if need be, and reports it if it differs from the last one. When the row cannot be found
// or the count no longer fits, everything is reloaded, and reload reports the current row itself.
void DatasetModel::fieldDataChanged(db::Field*) {
    if (m_reading)
        return;
    Dataset* ds = dataSet();
    if (!ds || !ds->active() || ds->isEmpty()) {
        if (!m_keys.empty() || !ds || !ds->active())
            reload();
        return;
    }
    if (ds->state() != DataSetState::Browse)
        return; // the line shows the stored row until the edit ends
    if (m_countPending && ds->recNo() > m_positions)
        countPositions(); // moved beyond the first lines: they are all needed now
    const Bookmark here = ds->bookmark();
    int row = here.valid ? rowOfKey(here.key) : -1;
    if (row < 0 && here.valid && m_byPosition)
        row = std::min(ds->recNo(), m_positions) - 1; // read when it is shown
    if (row < 0 && here.valid && !m_allRead) {
        // No minimum number of rows, just on to the wanted key. If the rows end without it, the
        // row stays -1 and the reload below follows.
        readMore(0, here.key);
        row = rowOfKey(here.key);
    }
    if (row < 0 || countChanged(*ds)) {
        reload();
        return;
    }
    if (row != m_current) {
        m_current = row;
        if (onCurrentRowChanged)
            onCurrentRowChanged(m_current);
    }
}

// Compares the new state with the last one seen. Opening and closing reload everything. An ended
// insert does too, because the new row may stand anywhere or have been cancelled, while an ended
// edit needs just its own line.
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
    m_model.setCountLater(true);
    // setModel creates the selection model, so this has to come before the connection to
    // selectionModel() below.
    setModel(&m_model);
    setItemDelegate(new CellPainter(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_model.onCurrentRowChanged = [this](int row) { showCurrentRow(row); };
    // A reset of the model forgets the chosen lines and the widths of the columns.
    connect(&m_model, &QAbstractItemModel::modelAboutToBeReset, this, guarded([this] { m_chosenOrder.clear(); }));
    connect(&m_model, &QAbstractItemModel::modelReset, this, guarded([this] {
        const auto& columns = m_model.columns();
        for (size_t i = 0; i < columns.size(); ++i)
            setColumnWidth(static_cast<int>(i), columns[i].width);
    }));
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            guarded([this](const QModelIndex& current) { lineChosen(current); }));
}

void DBGrid::setDataSource(db::DataSource* source) { m_model.setDataSource(source); }

// A key that moves through the lines before the rows were counted (Ctrl+End
// before the first paint) goes by every line.
QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Counting here clears the pending mark, so a count already posted by paintEvent finds nothing
    // left to do.
    if (m_model.positionsPending())
        showErrorsOf([this] { m_model.countPositions(); }, db::LostOutcome::NothingChanged);
    return QTableView::moveCursor(action, modifiers);
}

// The first lines painted, the rows are counted in the next turn of the event
// loop and the scroll bar gets its range.
void DBGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (!m_model.positionsPending() || m_countPosted)
        return;
    // Several paints may come before the posted call runs; the flag keeps it to one. Rows are not
    // inserted during the paint itself, as that would change the view while it draws.
    m_countPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_countPosted = false;
            showErrorsOf([this] { m_model.countPositions(); }, db::LostOutcome::NothingChanged);
        },
        Qt::QueuedConnection);
}

int DBGrid::addColumn(const QString& fieldName, const QString& title, int width) {
    m_model.addColumn({fieldName, title, width});
    return m_model.columnCount() - 1;
}

int DBGrid::addTickBoxColumn(const QString& fieldName, const QString& title, int width) {
    m_model.addColumn({fieldName, title, width, true});
    return m_model.columnCount() - 1;
}

void DBGrid::clearColumns() { m_model.clearColumns(); }

// Keeps the chosen rows in the order they were chosen, which Qt's selection does not record. A
// deselected range may cover part of a row, so a row goes only if it is no longer selected as a
// whole. Choosing 5, then 2, then dropping 5 leaves 2.
void DBGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    QItemSelectionModel* sm = selectionModel();
    for (const QItemSelectionRange& range : deselected)
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (!sm->isRowSelected(row, {}))
                std::erase(m_chosenOrder, row);
    for (const QItemSelectionRange& range : selected)
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (std::find(m_chosenOrder.begin(), m_chosenOrder.end(), row) == m_chosenOrder.end())
                m_chosenOrder.push_back(row);
}

// Gives the selected lines in the order of choice. With row 7 chosen before row 3, `rows` is 3, 7
// but the result starts with row 7. `taken` keeps a row from appearing twice when both loops meet
// it. A line that cannot be read yields an invalid bookmark.
std::vector<Bookmark> DBGrid::selectedBookmarks() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    std::vector<Bookmark> result;
    std::vector<bool> taken(rows.size(), false);
    auto take = [&](int row) {
        const auto it = std::lower_bound(rows.begin(), rows.end(), row);
        if (it == rows.end() || *it != row || taken[static_cast<size_t>(it - rows.begin())])
            return;
        taken[static_cast<size_t>(it - rows.begin())] = true;
        result.push_back(m_model.bookmarkAt(row));
    };
    for (int row : m_chosenOrder)
        take(row);
    for (int row : rows) // lines chosen before the order was known, if any
        take(row);
    return result;
}

void DBGrid::clearSelection() {
    QTableView::clearSelection();
    m_chosenOrder.clear();
}

// Moves the dataset to the line the user went to. The move comes back through the model as a new
// current row; `m_following` makes showCurrentRow ignore it, which would otherwise reduce a
// selection of several lines to one. It is cleared after a throw as well, or the grid would stop
// following the dataset.
void DBGrid::lineChosen(const QModelIndex& current) {
    if (m_following || !current.isValid() || !dataSource() || !dataSource()->dataSet())
        return;
    if (current.row() == m_model.currentRow())
        return;
    const Bookmark b = m_model.bookmarkAt(current.row());
    if (!b.valid)
        return;
    // The line is current already; the lines chosen with it stay chosen.
    m_following = true;
    try {
        dataSource()->dataSet()->gotoBookmark(b);
    } catch (...) {
        m_following = false;
        throw;
    }
    m_following = false;
}

// The opposite direction: the dataset moved and the view follows. Setting the current index raises
// currentRowChanged, and `m_following` stops lineChosen from moving the dataset again. Row -1
// stands for no current row and clears the selection.
void DBGrid::showCurrentRow(int row) {
    if (m_following)
        return;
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
