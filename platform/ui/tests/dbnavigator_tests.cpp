// The record navigator over a real table: which buttons are enabled where,
// the moves of its buttons, the hook that may refuse a move, and a move
// that fails.
#include "ui/dbnavigator.h"
#include "ui/scripteddialogs.h"
#include "ui/tests/dbfixture_ui.h"

#include "db/dberror.h"

#include <QApplication>
#include <QToolButton>
#include <vector>

using namespace platform::ui;
using Nav = DBNavigator::NavigateButton;

namespace {

class NavigatorTest : public uitest::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        if (HasFatalFailure())
            return;
        add("Claus", {}, 80.0, 0, {}, {});
        table.first();
        nav.setDataSource(&source);
        QApplication::processEvents();
    }
    // Enabled state of First, Prior, Next, Last as "1100" and so on.
    QString enabled() {
        QApplication::processEvents();
        QString s;
        for (Nav b : {Nav::First, Nav::Prior, Nav::Next, Nav::Last})
            s += nav.button(b)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    void click(Nav b) {
        nav.button(b)->click();
        QApplication::processEvents();
    }
    QString name() { return table["Name"].asString(); }

    ScriptedDialogs dialogs;
    DBNavigator nav;
};

TEST_F(NavigatorTest, ButtonsFollowThePositionOfTheDataset) {
    // Moves of the buttons and moves made elsewhere alike.
    const struct {
        const char* step;
        std::function<void()> move;
        const char* name;
        const char* enabled;
    } steps[] = {
        {"opened at the first row", [] {}, "Adler", "0011"},
        {"Next", [this] { click(Nav::Next); }, "Brandt", "1111"},
        {"Last", [this] { click(Nav::Last); }, "Claus", "1100"},
        {"Prior", [this] { click(Nav::Prior); }, "Brandt", "1111"},
        {"First", [this] { click(Nav::First); }, "Adler", "0011"},
        {"the dataset moves on its own", [this] { table.last(); }, "Claus", "1100"},
        {"located elsewhere", [this] { table.locate("Name", "Brandt"); }, "Brandt", "1111"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.move();
        EXPECT_EQ(name(), s.name);
        EXPECT_EQ(enabled(), s.enabled);
    }
    // Next on the last row reaches the end: nothing further to go to.
    table.last();
    table.prior();
    click(Nav::Next);
    EXPECT_EQ(name(), "Claus");
    click(Nav::Next);
    EXPECT_EQ(name(), "Claus");
    EXPECT_EQ(enabled(), "1100");
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(NavigatorTest, WithoutRowsOrDatasetNothingIsEnabled) {
    const struct {
        const char* state;
        std::function<void()> make;
    } cases[] = {
        {"closed dataset", [this] { table.close(); }},
        {"no data source", [this] { nav.setDataSource(nullptr); }},
        {"empty dataset",
         [this] {
             table.setFilter("Name = 'Nobody'");
             table.setFiltered(true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        c.make();
        EXPECT_EQ(enabled(), "0000");
        nav.btnClick(Nav::Next); // a click that gets through does nothing
        nav.setDataSource(&source);
        table.setFiltered(false);
        table.open();
        table.first();
        EXPECT_EQ(enabled(), "0011");
    }
    // A data source destroyed under the navigator leaves it unbound.
    {
        platform::db::DataSource temporary(&table, "SrcTemp");
        nav.setDataSource(&temporary);
        table.last();
        EXPECT_EQ(enabled(), "1100");
    }
    EXPECT_EQ(nav.dataSource(), nullptr);
    EXPECT_EQ(enabled(), "0000");
}

TEST_F(NavigatorTest, TheHookRunsBeforeEveryMoveAndMayRefuseIt) {
    std::vector<std::pair<Nav, QString>> seen; // the button and the row the hook saw
    bool allow = true;
    nav.beforeAction = [&](Nav b) {
        seen.emplace_back(b, name());
        return allow;
    };
    click(Nav::Last);
    click(Nav::Prior);
    allow = false;
    click(Nav::First);
    EXPECT_EQ(name(), "Brandt"); // refused: no move
    nav.btnClick(Nav::Next);
    EXPECT_EQ(name(), "Brandt");
    const std::vector<std::pair<Nav, QString>> expected{
        {Nav::Last, "Adler"}, {Nav::Prior, "Claus"}, {Nav::First, "Brandt"}, {Nav::Next, "Brandt"}};
    EXPECT_EQ(seen, expected);
    // The buttons are the navigator's own: they never take the focus.
    for (Nav b : {Nav::First, Nav::Prior, Nav::Next, Nav::Last})
        EXPECT_EQ(nav.button(b)->focusPolicy(), Qt::NoFocus);
}

TEST_F(NavigatorTest, AMoveThatFailsIsShownAndLeavesTheRowWhereItWas) {
    // A pending edit is posted before the move; a post refused by the
    // dataset's rule stops it.
    table.beforePost = [](platform::db::Dataset&) {
        throw platform::db::DbError("post TblPeople", platform::db::ErrRefused, "the weight is out of range");
    };
    table.edit();
    table["Weight"].setValue(500.0);
    click(Nav::Next);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.texts().front().contains("the weight is out of range")) << dialogs.texts().front().toStdString();
    EXPECT_EQ(name(), "Adler");
    EXPECT_EQ(table.state(), platform::db::DataSetState::Edit);
    table.beforePost = nullptr;
    table.cancel();
}

} // namespace
