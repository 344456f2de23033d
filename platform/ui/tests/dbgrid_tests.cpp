// The grid over a dataset: lines, following the cursor, choosing lines.
#include "ui/dbgrid.h"
#include "ui/tests/dbfixture_ui.h"
#include "ui/tests/testinput.h"

#include <QHeaderView>
#include <QItemSelectionModel>

using namespace platform::ui;

namespace {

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
        ASSERT_TRUE(uitest::showActive(&grid));
    }
    QString cell(int row, int column) { return grid.model()->index(row, column).data().toString(); }
    int currentLine() { return grid.selectionModel()->currentIndex().row(); }
    DBGrid grid;
};

TEST_F(GridTest, ShowsTheRowsAndFollowsTheCursor) {
    ASSERT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "Last name");
    EXPECT_EQ(grid.columnWidth(0), 120);
    EXPECT_EQ(cell(0, 0), "Adler");
    EXPECT_EQ(cell(0, 1), "15.03.1990");
    EXPECT_EQ(cell(1, 1), "");
    EXPECT_EQ(currentLine(), 0);
    table.last();
    EXPECT_EQ(currentLine(), 2);
    // An edited row shows its new values once posted; a new row adds a line.
    table.edit();
    table["Name"].setValue("Cramer");
    EXPECT_EQ(cell(2, 0), "Claas");
    table.post();
    EXPECT_EQ(cell(2, 0), "Cramer");
    EXPECT_EQ(grid.columnWidth(0), 120);
    add("Dorn", {}, 50, 0, 0, {});
    EXPECT_EQ(grid.model()->rowCount(), 4);
    EXPECT_EQ(cell(currentLine(), 0), "Dorn");
    table.deleteRecord();
    EXPECT_EQ(grid.model()->rowCount(), 3);
    table.close();
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST_F(GridTest, ChoosingALineMovesTheCursorAndSeveralLinesCanBeChosen) {
    grid.selectionModel()->setCurrentIndex(grid.model()->index(1, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(table["Name"].asString(), "Brandt");
    grid.selectionModel()->select(grid.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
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
    grid.datasetModel().reload();
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(table["Name"].asString(), "Adler"); // the cursor stays where it was
    table.next();
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(table.afterScroll != nullptr);
    table.afterScroll = nullptr;
}

} // namespace
