// The grid over a dataset: lines, following the cursor, choosing lines.
#include "ui/dbgrid.h"
#include "ui/tests/dbfixture_ui.h"
#include "ui/tests/testinput.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QImage>
#include <QMouseEvent>
#include <algorithm>

using namespace platform::ui;

namespace {

// Adds a third row and shows a grid with columns for Name and Born alone. Weight and Note have no
// column, so a test that reads them through the model shows that its values do not depend on the
// columns.
class GridTest : public uitest::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        if (HasFatalFailure())
            return;
        add("Claas", QDate(2000, 1, 2), 80, 0, 1, {});
        table.first();
        grid.setDataSource(&source);
        grid.addColumn("Name", "Last name", 120);
        grid.addColumn("Born", "Born", 90);
        grid.resize(400, 300);
        // The grid has to be on screen before the tests ask for cell rectangles, send clicks or
        // grab its picture.
        ASSERT_TRUE(uitest::showActive(&grid));
    }
    QString cell(int row, int column) { return grid.model()->index(row, column).data().toString(); }
    // Taken from the grid's selection model and not from the table, so comparing it with the
    // table's position shows whether the grid followed.
    int currentLine() { return grid.selectionModel()->currentIndex().row(); }
    DBGrid grid;
};

TEST_F(GridTest, ShowsTheRowsAndFollowsTheCursor) {
    ASSERT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "Last name");
    EXPECT_EQ(grid.columnWidth(0), 120);
    EXPECT_EQ(cell(0, 0), "Adler");
    EXPECT_EQ(cell(0, 1), "15.03.1990");
    // Brandt was added with an invalid date, which the fixture stores as an empty value; the cell
    // shows no text for it.
    EXPECT_EQ(cell(1, 1), "");
    EXPECT_EQ(currentLine(), 0);
    table.last();
    EXPECT_EQ(currentLine(), 2);
    // An edited row shows its new values once posted; a new row adds a line.
    table.edit();
    table["Name"].setValue("Cramer");
    // The new name is still in the pending edit here. The grid keeps showing the posted value
    // until post().
    EXPECT_EQ(cell(2, 0), "Claas");
    table.post();
    EXPECT_EQ(cell(2, 0), "Cramer");
    EXPECT_EQ(grid.columnWidth(0), 120);
    // The cursor stands on the new record after the post, so the deleteRecord() below removes Dorn
    // and the count goes from 4 back to 3.
    add("Dorn", {}, 50, 0, 0, {});
    EXPECT_EQ(grid.model()->rowCount(), 4);
    EXPECT_EQ(cell(currentLine(), 0), "Dorn");
    table.deleteRecord();
    EXPECT_EQ(grid.model()->rowCount(), 3);
    table.close();
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST_F(GridTest, ChoosingALineMovesTheCursorAndSeveralLinesCanBeChosen) {
    // The opposite direction to the test above: the grid's current line is set and the table has
    // to move to that row.
    grid.selectionModel()->setCurrentIndex(grid.model()->index(1, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(table["Name"].asString(), "Brandt");
    grid.selectionModel()->select(grid.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Kept in a local because the gotoBookmark() calls below move the cursor, which the grid
    // follows; the bookmarks must not depend on the selection at that time.
    const auto chosen = grid.selectedBookmarks();
    ASSERT_EQ(chosen.size(), 2u);
    table.gotoBookmark(chosen[0]);
    EXPECT_EQ(table["Name"].asString(), "Brandt");
    table.gotoBookmark(chosen[1]);
    EXPECT_EQ(table["Name"].asString(), "Claas");
    EXPECT_EQ(grid.selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(GridTest, ReadingTheRowsRunsNoScrollEvents) {
    int scrolls = 0;
    table.afterScroll = [&](platform::db::Dataset&) { ++scrolls; };
    // Reading the lines again must neither run the table's hook nor leave the cursor elsewhere.
    // The next() below then counts exactly one scroll, which shows that the hook works again after
    // the reading.
    grid.datasetModel().reload();
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(table["Name"].asString(), "Adler"); // the cursor stays where it was
    table.next();
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(table.afterScroll != nullptr);
    // The hook refers to the local counter, and the table outlives this function, so it is removed
    // before the counter goes.
    table.afterScroll = nullptr;
}

// A click on a line with Ctrl held, as the window system delivers it.
void ctrlClickLine(DBGrid& grid, int row) {
    // Item views take mouse input on their viewport, and visualRect() gives viewport coordinates,
    // so the events are sent there and not to the grid itself.
    QWidget* port = grid.viewport();
    const QPointF pos(grid.visualRect(grid.model()->index(row, 0)).center());
    const QPointF global(port->mapToGlobal(pos.toPoint()));
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(port, &press);
    // The first button argument is the one that changed, the second the buttons still held: none
    // after a release, whereas the press names the left button in both.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(port, &release);
}

TEST_F(GridTest, ChosenLinesComeInTheOrderTheyWereChosen) {
    // Starts with nothing chosen, so that the line of the cursor does not count as an earlier
    // choice.
    grid.clearSelection();
    ASSERT_TRUE(grid.selectedBookmarks().empty());
    ctrlClickLine(grid, 2);
    ctrlClickLine(grid, 0);
    ctrlClickLine(grid, 1);
    ctrlClickLine(grid, 0); // unchosen again
    ctrlClickLine(grid, 0); // and chosen last
    QStringList names;
    for (const auto& b : grid.selectedBookmarks()) {
        table.gotoBookmark(b);
        names << table["Name"].asString();
    }
    // After the first three clicks the order is Claas, Adler, Brandt. The fourth takes Adler out
    // and the fifth puts it at the end. Order by row would give Adler, Brandt, Claas instead.
    EXPECT_EQ(names, QStringList({"Claas", "Brandt", "Adler"}));
    grid.clearSelection();
    EXPECT_TRUE(grid.selectedBookmarks().empty());
    ctrlClickLine(grid, 1);
    ASSERT_EQ(grid.selectedBookmarks().size(), 1u);
    table.gotoBookmark(grid.selectedBookmarks().front());
    EXPECT_EQ(table["Name"].asString(), "Brandt");
}

TEST_F(GridTest, AnyFieldOfALineCanBeRead) {
    const DatasetModel& model = grid.datasetModel();
    // Covers fields without a column, a field name in other case, an empty field, an unknown field
    // and rows outside the lines. With three rows, 3 and -1 are both out of range and give a null
    // value, as the unknown field does.
    const struct {
        int row;
        QString field;
        QVariant expected;
    } cases[] = {{0, "Weight", 61.5},        {1, "weight", 72.0},  {0, "Note", "first"}, {1, "Note", QVariant()},
                 {2, "Name", "Claas"},       {0, "Born", QDate(1990, 3, 15)},
                 {0, "NoSuchField", QVariant()}, {3, "Name", QVariant()}, {-1, "Name", QVariant()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.row).arg(c.field).toStdString());
        const QVariant v = model.fieldValueAt(c.row, c.field);
        // Compared apart from the text, because a null value and an empty string both turn into ""
        // and would look equal.
        EXPECT_EQ(v.isNull(), c.expected.isNull());
        if (!c.expected.isNull()) {
            EXPECT_EQ(v.toString(), c.expected.toString());
        }
    }
    // A posted change reaches the line's values.
    table.first();
    table.edit();
    table["Weight"].setValue(63.0);
    table.post();
    EXPECT_EQ(model.fieldValueAt(0, "Weight").toDouble(), 63.0);
}

TEST_F(GridTest, TheDrawingHookChoosesTheColoursOfEachCell) {
    std::vector<std::pair<int, bool>> drawn; // row, selected
    grid.onDrawColumnCell = [&](int row, int column, bool selected, QColor& background, QColor& text) {
        // Recording one column gives a single entry per line drawn, not one for each of its cells.
        if (column == 0)
            drawn.emplace_back(row, selected);
        if (selected) {
            background = QColor(0, 0, 128);
            text = Qt::white;
        } else if (grid.datasetModel().fieldValueAt(row, "Weight").toDouble() == 72.0) {
            background = QColor(255, 0, 0);
        }
    };
    table.first(); // line 0 is the current, selected one
    // Grabbing renders the viewport at once, so the hook has run and the list is filled before the
    // checks below.
    const QImage image = grid.viewport()->grab().toImage();
    auto colourOf = [&](int row, int column) {
        const QRect r = grid.visualRect(grid.model()->index(row, column));
        // Samples 4 pixels in from the right edge at mid height, since a pixel within the text or
        // on the border would not show the background colour.
        return image.pixelColor(r.right() - 4, r.center().y());
    };
    EXPECT_EQ(colourOf(0, 0), QColor(0, 0, 128));
    EXPECT_EQ(colourOf(1, 0), QColor(255, 0, 0));
    EXPECT_EQ(colourOf(1, 1), QColor(255, 0, 0));
    EXPECT_NE(colourOf(2, 0), QColor(255, 0, 0));
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(0, true)), drawn.end());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(1, false)), drawn.end());
    // The hook writes to a local vector, and a later paint of the grid would reach it after its
    // end.
    grid.onDrawColumnCell = nullptr;
}

// A table of more rows than the grid reads at once.
class LongGridTest : public uitest::TableFixture {
protected:
    // Two full batches and a part of a third, so that one further read after the first does not
    // reach the end.
    static constexpr int kRows = DatasetModel::kBatch * 2 + 50;
    void SetUp() override {
        TableFixture::SetUp();
        if (HasFatalFailure())
            return;
        platform::db::Query fill(&conn, QStringLiteral("QryFill"));
        fill.setSql(QStringLiteral("INSERT INTO People (Name, Weight) VALUES (:n, :w)"));
        conn.inTransaction([&] {
            // Starts at 3 because the base fixture has already added two rows, so the table ends
            // with kRows rows. The padded number makes the names P0003, P0004 and so on.
            for (int i = 3; i <= kRows; ++i) {
                fill.setParam("n", QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')));
                fill.setParam("w", i);
                fill.execSql();
            }
        });
        // The rows came in through a separate query, so the table is opened anew before the grid
        // reads it; it then stands on Adler again.
        table.close();
        table.open();
        grid.setDataSource(&source);
        grid.addColumn("Name", "Last name", 120);
        grid.resize(400, 300);
        ASSERT_TRUE(uitest::showActive(&grid));
    }
    // Names the last line read so far, which is the table's last row just when allRowsRead()
    // holds.
    QString lastLineName() {
        const int n = grid.model()->rowCount();
        return grid.model()->index(n - 1, 0).data().toString();
    }
    DBGrid grid;
};

TEST_F(LongGridTest, ReadsAScreenAtATimeAndMoreWhenNeeded) {
    DatasetModel& model = grid.datasetModel();
    EXPECT_EQ(model.rowCount(), DatasetModel::kBatch);
    EXPECT_FALSE(model.allRowsRead());
    EXPECT_EQ(table["Name"].asString(), "Adler"); // reading left the cursor alone
    // Scrolling to the end of the lines asks for more.
    grid.scrollToBottom();
    QApplication::processEvents();
    // A lower bound, as the number of batches that scrolling brings in is not laid down here.
    EXPECT_GT(model.rowCount(), DatasetModel::kBatch);
    // A cursor move beyond the lines read reads up to its row.
    table.last();
    EXPECT_TRUE(model.allRowsRead());
    EXPECT_EQ(model.rowCount(), kRows);
    EXPECT_EQ(grid.selectionModel()->currentIndex().row(), kRows - 1);
    EXPECT_EQ(lastLineName(), QStringLiteral("P%1").arg(kRows, 4, 10, QLatin1Char('0')));
    // Rows 0 and 1 are the fixture's, with 61.5 and 72.0. From there on row r holds r + 1, so row
    // 2 holds 3.0. A row read twice or skipped where two batches meet would shift the weights
    // after it.
    for (int row = 0; row < kRows; ++row) // each row once, in order
        ASSERT_EQ(model.fieldValueAt(row, "Weight").toDouble(), row < 2 ? (row == 0 ? 61.5 : 72.0) : row + 1.0) << row;
}

TEST_F(LongGridTest, ARowRemovedWhileOnlyPartReadLeavesTheGrid) {
    DatasetModel& model = grid.datasetModel();
    ASSERT_FALSE(model.allRowsRead());
    table.next();
    ASSERT_EQ(table["Name"].asString(), "Brandt");
    table.deleteRecord();
    EXPECT_EQ(model.fieldValueAt(1, "Name").toString(), "P0003");
    EXPECT_EQ(model.fieldValueAt(0, "Name").toString(), "Adler");
    EXPECT_EQ(grid.selectionModel()->currentIndex().row(), 1);
}

// A query of many more rows than the grid keeps the values of.
class QueryGridTest : public uitest::TableFixture {
protected:
    // More than three times the lines whose values are kept, so a walk through the rows has to
    // drop values and read them again.
    static constexpr int kRows = DatasetModel::kKeptLines * 3 + 37;
    void SetUp() override {
        TableFixture::SetUp();
        if (HasFatalFailure())
            return;
        platform::db::Query fill(&conn, QStringLiteral("QryFill"));
        fill.setSql(QStringLiteral("INSERT INTO People (Name, Weight) VALUES (:n, :w)"));
        conn.inTransaction([&] {
            for (int i = 3; i <= kRows; ++i) {
                fill.setParam("n", QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')));
                fill.setParam("w", i);
                fill.execSql();
            }
        });
        // Descending order puts the highest Id on row 0 and Adler, with Id 1, on the last row.
        query.setSql(QStringLiteral("SELECT Id, Name, Weight FROM People ORDER BY Id DESC"));
        query.open();
        grid.setDataSource(&querySource);
        grid.addColumn("Name", "Last name", 120);
        grid.resize(400, 300);
        ASSERT_TRUE(uitest::showActive(&grid));
    }
    platform::db::Query query{&conn, QStringLiteral("QryPeople")};
    platform::db::DataSource querySource{&query, QStringLiteral("SrcQryPeople")};
    DBGrid grid;
};

TEST_F(QueryGridTest, LinesLetGoAreReadAgainWhenShown) {
    DatasetModel& model = grid.datasetModel();
    // An empty index stands for the root of the model. The loop reads on until no rows are left,
    // so that rowCount() is the full number and any row may be asked for below.
    while (model.canFetchMore({}))
        model.fetchMore({});
    ASSERT_EQ(model.rowCount(), kRows);
    EXPECT_EQ(query["Id"].asInteger(), kRows); // reading left the cursor on the first row
    // Every line, from the last back to the first and then at random places,
    // shows its own row (row r holds the id kRows - r).
    for (int row = kRows - 1; row >= 0; --row)
        ASSERT_EQ(model.fieldValueAt(row, "Id").toInt(), kRows - row) << row;
    for (int row : {17, kRows - 2, DatasetModel::kKeptLines + 5, 0, kRows / 2})
        ASSERT_EQ(model.fieldValueAt(row, "Id").toInt(), kRows - row) << row;
    EXPECT_EQ(grid.model()->index(kRows - 1, 0).data().toString(), "Adler");
    // Reading lines far apart must leave the query where it was, on row 0 with Id kRows.
    EXPECT_EQ(query["Id"].asInteger(), kRows);
    // Choosing a line far from those kept moves the query there.
    grid.selectionModel()->setCurrentIndex(grid.model()->index(kRows - 3, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Row kRows - 3 holds Id kRows - (kRows - 3) = 3, the first row the fill loop added.
    EXPECT_EQ(query["Id"].asInteger(), 3);
    query.first();
    EXPECT_EQ(grid.selectionModel()->currentIndex().row(), 0);
    // The line can still be read after the cursor has gone back to the first row. Names have five
    // digits here, hence P00003.
    EXPECT_EQ(model.fieldValueAt(kRows - 3, "Name").toString(), "P00003");
}

} // namespace
