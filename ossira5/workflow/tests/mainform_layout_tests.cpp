// The main window built from design tables: panels, tab sheets, list
// columns, search column choice and menus.
#include "ui/menukeys.h"
#include "mainformfixture.h"

#include "core/translation.h"

#include "database/layout.h"
#include "db/query.h"

#include "ui/align.h"
#include "ui/datetext.h"
#include "ui/dbgrid.h"
#include "ui/tag.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>

using namespace ossira5;
using namespace ossira5::test;
using platform::ui::Align;

namespace {

// Writes one design that holds a row for each special case, builds the window once and then checks
// part by part. A row added here can shift the counts and indexes expected further down.
TEST_F(MainFormTest, BuildsPanelsTabSheetsListColumnsSearchComboAndMenusFromTheDesign) {
    panel(1, 2, {{"Left", 8}, {"Top", 16}, {"Width", 300}, {"Height", 120}});
    panel(2, 3, {{"Align", 5}, {"Height", 40}});
    panel(3, 2, {{"Visible", false}, {"MoreButton", true}, {"Width", 100}, {"Height", 50}});
    panel(4, 2, {{"DelphiPanelName", "PANEL9"}}); // no row names Panel4
    panel(5, 7);                                   // a tab the window does not have
    panel(1, 2, {{"ZProtocol", 40201}});           // another protocol's panel
    // Written before TabFirst although its TabOrder is higher, so the order of the tabs checked
    // below cannot come from the order of the rows.
    field({{"ZType", 12}, {"ControlName", "TabExtra"}, {"Description", "Extra data"}, {"TabOrder", 2}});
    field({{"ZType", 12}, {"ControlName", "TabFirst"}, {"Description", "First extra"}, {"TabOrder", 1}});
    field({{"ZType", 12}, {"ControlName", "TabOther"}, {"Description", "Other"}, {"ZProtocol", 40201}});
    listColumn({{"ZPatList", 0}, {"TableName", "OsPatient"}, {"FieldName", "LastName"}, {"Description", "Name"},
                {"Visible", true}, {"SearchField", false}, {"Width", 120}, {"Description_ID", 0}});
    listColumn({{"ZPatList", 1}, {"TableName", "OsPatPreg"}, {"FieldName", "SampleCode"}, {"Description", "Code"},
                {"Visible", true}, {"SearchField", true}, {"Width", 90}, {"Description_ID", 400131}});
    // An invisible row between two visible ones. It makes the position in the list differ from
    // ZPatList: FirstName has ZPatList 3 but becomes column 2.
    listColumn({{"ZPatList", 2}, {"TableName", "OsPatPreg"}, {"FieldName", "PatPreg_ID"}, {"Description", "Id"},
                {"Visible", false}, {"SearchField", false}, {"Width", 10}, {"Description_ID", 0}});
    listColumn({{"ZPatList", 3}, {"TableName", "OsPatient"}, {"FieldName", "FirstName"}, {"Description", "First"},
                {"Visible", true}, {"SearchField", true}, {"Width", 70}, {"Description_ID", 400132}});
    menuItem({{"Caption", "Backup"}, {"Caption_ID", 400200}, {"CallIndex", 1}, {"CallFunction", "Backup"}});
    menuItem({{"Caption", "Users"}, {"Caption_ID", 0}, {"CallIndex", 2}, {"CallFunction", "Users"}});
    menuItem({{"SpecialID", 1}, {"Caption", "Archive"}, {"Caption_ID", 400201}, {"CallFunction", "Archive"}});
    config("StartPage", "ScreenWidth", {{"IntValue", 900}});
    std::vector<std::pair<QString, int>> resolved;
    // Stands in for the real menu functions: each resolved entry only records its key and index
    // when it is triggered. "Users" gets an empty function, to show that such an entry does
    // nothing.
    SetMenuFunctionResolver([&](const QString& key, int index) -> TMenuFunction {
        if (key == "Users")
            return {};
        // Key and index are copied because the function runs long after the resolver has returned.
        // The list is held by reference and has to outlive the menu entries' use.
        return [&resolved, key, index] { resolved.emplace_back(key, index); };
    });
    build();
    // The resolver is set outside the window and refers to a local variable of this test, so it
    // must not stay behind. The entries triggered later still work, since they received their
    // functions during build().
    SetMenuFunctionResolver({});

    // 900 comes from the ScreenWidth entry. Without that entry the width is 720, as the test of
    // the empty design shows.
    EXPECT_EQ(form->width(), 900);
    EXPECT_EQ(form->height(), 514);

    auto* p1 = component<QWidget>("panel1");
    EXPECT_EQ(p1->parentWidget(), form->TabSheet2);
    EXPECT_EQ(p1->geometry(), QRect(8, 16, 300, 120));
    EXPECT_FALSE(p1->isHidden());
    auto* p2 = component<QWidget>("Panel2");
    EXPECT_EQ(p2->parentWidget(), form->TabSheet3);
    EXPECT_EQ(platform::ui::alignOf(p2), Align::Top);
    form->PageControl1->setCurrentIndex(2); // a tab is laid out when it is shown
    QApplication::processEvents();
    EXPECT_EQ(p2->width(), form->TabSheet3->width());
    // Aligned to the top below the name strip, which is aligned to the top first.
    EXPECT_EQ(p2->y(), form->panel_PatName->height());
    // An invisible panel still gets its More button, outside every tab.
    auto* p3 = component<QWidget>("Panel3");
    EXPECT_FALSE(form->TabSheet2->isAncestorOf(p3));
    auto* more = component<QPushButton>("Panel3Btn");
    EXPECT_EQ(more->parentWidget(), p3);
    EXPECT_EQ(more->text(), "...");
    // The tag carries the number of the panel the button belongs to.
    EXPECT_EQ(platform::ui::tag(more), 3);
    // Its panel keeps its own size: the row's size is taken only by a visible panel.
    EXPECT_EQ(more->geometry(), QRect(p3->width() - 19, p3->height() - 19, 18, 18));
    EXPECT_EQ(more->focusPolicy(), Qt::NoFocus);
    // No row for Panel4; Panel5 names a tab that does not exist; no Panel6 (5 rows of the protocol).
    for (const char* name : {"Panel4", "Panel5"}) {
        auto* p = component<QWidget>(name);
        EXPECT_FALSE(form->PageControl1->isAncestorOf(p)) << name;
    }
    EXPECT_EQ(form->FindComponent("Panel6"), nullptr);

    // Tab sheets after the three fixed ones, in TabOrder order, untranslated.
    ASSERT_EQ(form->PageControl1->count(), 5);
    auto* firstExtra = qobject_cast<QScrollArea*>(form->PageControl1->widget(3));
    ASSERT_NE(firstExtra, nullptr) << "a design's tab sheet scrolls";
    // The page in the tab control is the scroll area. The design's own tab sheet, with its name,
    // is the widget inside it.
    EXPECT_EQ(firstExtra->widget()->objectName(), "TabFirst");
    EXPECT_EQ(form->PageControl1->tabText(3), "First extra");
    EXPECT_EQ(form->PageControl1->tabText(4), "Extra data");

    // List columns: the visible rows; a caption id 0 shows the description.
    auto& columns = form->DBGrid1->datasetModel().columns();
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].fieldName, "LastName");
    EXPECT_EQ(columns[0].title, "Name");
    EXPECT_EQ(columns[1].title, GetText(400131, "Code"));
    EXPECT_EQ(columns[2].fieldName, "FirstName");
    EXPECT_EQ(form->DBGrid1->columnWidth(1), 90);
    EXPECT_EQ(form->DBGrid1->datasetModel().rowCount(), 2);

    // Search combo: the translated captions of the visible rows (id 0 gives an
    // empty item); the first search row found sets the index to its ZPatList.
    ASSERT_EQ(form->ComboBox1->count(), 3);
    EXPECT_EQ(form->ComboBox1->itemText(0), "");
    EXPECT_EQ(form->ComboBox1->itemText(1), GetText(400131, "Code"));
    // SampleCode, with ZPatList 1, is found before FirstName, with ZPatList 3. An index of 3 would
    // not even exist in this list of three items.
    EXPECT_EQ(form->ComboBox1->currentIndex(), 1);

    // Service entries in reverse table order, translated; Special untranslated;
    // a caption the design gives without an access key gets its first letter.
    EXPECT_TRUE(form->Service1->menuAction()->isVisible());
    ASSERT_EQ(form->Service1->actions().size(), 2);
    EXPECT_EQ(form->Service1->actions()[0]->text(), ""); // Caption_ID 0
    // The access key mark is removed before comparing, because its place in the caption depends on
    // the translated text. The key itself is checked on the next line.
    EXPECT_EQ(QString(form->Service1->actions()[1]->text()).remove('&'), GetText(400200, "Backup"));
    EXPECT_EQ(platform::ui::accessKey(form->Service1->actions()[1]->text()), QChar('B'));
    EXPECT_TRUE(form->Special1->menuAction()->isVisible());
    ASSERT_EQ(form->Special1->actions().size(), 1);
    // The row has the Caption_ID 400201, but this menu shows the Caption as written.
    EXPECT_EQ(form->Special1->actions()[0]->text(), "&Archive");
    form->Service1->actions()[1]->trigger();
    form->Service1->actions()[0]->trigger(); // no function for its key: nothing
    form->Special1->actions()[0]->trigger();
    // The pairs stand in the order of triggering. Archive has index 0 because its row gives no
    // CallIndex, and the entry for "Users" has left no trace.
    EXPECT_EQ(resolved, (std::vector<std::pair<QString, int>>{{"Backup", 1}, {"Archive", 0}}));
    // The design tables are needed only while the window is built and have to be closed again
    // afterwards.
    EXPECT_FALSE(dm->TblMenuItems.active());
    EXPECT_FALSE(dm->TblPanels.active());
}

TEST_F(MainFormTest, PanelAlignCodes) {
    // Case i is written as Panel i + 1, so the order of this table matters. Code 3 is the fourth
    // case, which is why Panel4 is the one checked for its place at the end. The codes 6 and -1
    // lie outside the known ones and give no alignment.
    const struct {
        int code;
        Align align;
    } cases[] = {{0, Align::Bottom}, {1, Align::Client}, {2, Align::Left}, {3, Align::None},
                 {4, Align::Right},  {5, Align::Top},    {6, Align::None}, {-1, Align::None}};
    int n = 0;
    for (const auto& c : cases)
        panel(++n, 2, {{"Align", c.code}, {"Left", 5}, {"Top", 7}, {"Width", 50}, {"Height", 30}});
    build();
    n = 0;
    for (const auto& c : cases) {
        auto* p = component<QWidget>(QStringLiteral("Panel%1").arg(++n));
        EXPECT_EQ(platform::ui::alignOf(p), c.align) << "code " << c.code;
    }
    // The unaligned ones keep their place.
    EXPECT_EQ(component<QWidget>("Panel4")->geometry(), QRect(5, 7, 50, 30));
}

// The tables are not empty here: their rows belong to another protocol, so this also shows that
// panels and fields are filtered by protocol.
TEST_F(MainFormTest, AnEmptyDesignGivesTheFixedFrameOnly) {
    panel(1, 2, {{"ZProtocol", 40201}});
    field({{"ZType", 1}, {"ZPanel", 1}, {"ZProtocol", 40201}, {"TableName", "SrcPat"}, {"FieldName", "LastName"}});
    build();
    EXPECT_EQ(form->width(), 720);
    EXPECT_EQ(form->height(), 514);
    ASSERT_EQ(form->PageControl1->count(), 3);
    EXPECT_EQ(form->PageControl1->widget(0), form->TabSheet1);
    EXPECT_EQ(platform::ui::tag(form->TabSheet1), 330026);
    EXPECT_EQ(platform::ui::tag(form->TabSheet2), 5035);
    EXPECT_TRUE(form->TabSheet2->findChildren<QWidget*>().isEmpty());
    // The details tab holds its name and modifier strips only.
    QStringList onDetails;
    // children() gives direct children only, and objects that are not widgets are skipped. The
    // list therefore names exactly what sits on the tab itself.
    for (QObject* o : form->TabSheet3->children())
        if (auto* w = qobject_cast<QWidget*>(o))
            onDetails << w->objectName();
    EXPECT_EQ(onDetails, (QStringList{"panel_PatName", "Panel_Modifier"}));
    // This is the name the edit would have received from its field name, had its row been used.
    EXPECT_EQ(form->FindComponent("DBEDTLastName"), nullptr);
    EXPECT_FALSE(form->Service1->menuAction()->isVisible());
    EXPECT_FALSE(form->Special1->menuAction()->isVisible());
    EXPECT_TRUE(form->RecalcRequests.empty());
}

TEST_F(MainFormTest, ControlsMoveToTheirDesignParentByKind) {
    panel(1, 2);
    field({{"ZType", 11}, {"ZPanel", 1}, {"ControlName", "GrpHistory"}, {"Left", 300}, {"Top", 10}, {"Width", 200},
           {"Height", 150}, {"Description", "History"}, {"Description_ID", 0}, {"TabOrder", 0}});
    // The three rows differ only in name and ParentType. The group is of ZType 11, so only the
    // edit with ParentType 11 moves into it; 5 and 14 leave their edits on the panel. The parent's
    // name is written in lower case and is found all the same.
    for (const auto& [name, type] : {std::pair{"DBEdtMoved", 11}, std::pair{"DBEdtStays", 5}, std::pair{"DBEdtBig", 14}})
        field({{"ZType", 1}, {"ZPanel", 1}, {"ControlName", name}, {"TableName", "SrcPat"}, {"FieldName", "LastName"},
               {"Left", 10}, {"Top", 20}, {"Width", 80}, {"Height", 21}, {"Parentname", "grphistory"},
               {"ParentType", type}, {"DescriptionLeft", 5}, {"DescriptionTop", 3}, {"Description", "Name"},
               {"DontTranslate", true}, {"TabOrder", 1}});
    // A parent that does not exist is no error: the control simply stays on its panel.
    field({{"ZType", 1}, {"ZPanel", 1}, {"ControlName", "Nowhere"}, {"Parentname", "NoSuchParent"}, {"ParentType", 1},
           {"TabOrder", 2}});
    build();
    auto* group = component<QWidget>("GrpHistory");
    EXPECT_EQ(component<QWidget>("DBEdtMoved")->parentWidget(), group);
    EXPECT_EQ(component<QWidget>("lbl_DBEdtMoved")->parentWidget(), group);
    // The coordinates are taken over unchanged and now count from the group's corner, so the edit
    // appears elsewhere in the window than it would on the panel.
    EXPECT_EQ(component<QWidget>("DBEdtMoved")->geometry(), QRect(10, 20, 80, 21));
    // Qt hides a widget when it gets a new parent, so a moved control has to be shown again.
    EXPECT_FALSE(component<QWidget>("DBEdtMoved")->isHidden());
    EXPECT_EQ(component<QWidget>("DBEdtStays")->parentWidget(), component<QWidget>("Panel1"));
    EXPECT_EQ(component<QWidget>("DBEdtBig")->parentWidget(), component<QWidget>("Panel1"));
    EXPECT_EQ(component<QWidget>("Nowhere")->parentWidget(), component<QWidget>("Panel1"));
}

TEST_F(MainFormTest, AMenuTableThatCannotBeReadEndsTheMenusWithAMessageAndTheWindowIsBuilt) {
    panel(1, 2);
    exec("DROP TABLE MenuItems");
    build();
    // One message is expected in all, although the table feeds both the Service and the Special
    // menu. Reading stops at the first failure.
    EXPECT_EQ(dialogs->texts(), QStringList{GetText(400010, "Error opening special menues")});
    EXPECT_FALSE(form->Service1->menuAction()->isVisible());
    EXPECT_NE(form->FindComponent("Panel1"), nullptr);
}

TEST_F(MainFormTest, TheDefaultDesignBuildsEveryNamedControlOfTheProtocol) {
    // Replaces the fixture's small design tables with the program's default ones, so that this
    // test covers the full design. This has to be done before build().
    for (const char* t : {"Fields", "Panels", "PatList", "MenuItems", "Buttons"}) {
        exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(t)));
        suite::database::createDefaultTable(*db, QLatin1String(t));
    }
    listGiven = true;
    build();
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(" | ").toStdString();
    platform::db::Query rows(db.get(), "rows");
    // Picks the same rows the window should have used: visible ones of the fixture's protocol.
    // Rows without a control name are skipped below, as there is no name to look for.
    rows.setSql("SELECT ControlName, ZType FROM Fields WHERE visible = TRUE AND ZProtocol = :p");
    rows.setParam("p", kProtocol);
    rows.open();
    int named = 0;
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString name = rows["ControlName"].asString().trimmed();
        if (name.isEmpty())
            continue;
        ++named;
        EXPECT_NE(form->FindComponent(name), nullptr) << name.toStdString();
    }
    // Guards against an empty result, with which the loop would check nothing and the test would
    // still pass.
    EXPECT_GT(named, 0);
    EXPECT_FALSE(form->TabSheet2->findChildren<QWidget*>().isEmpty());
}

TEST_F(MainFormTest, IsDateTextFollowsTheWorkstationsDateFormat) {
    build();
    // The text is made with the workstation's own format, so the test holds whatever date format
    // the machine uses.
    const QString today = QLocale::c().toString(QDate(2024, 3, 1), platform::ui::workstationDateFormat());
    EXPECT_TRUE(TMainForm::IsDateText(today));
    EXPECT_FALSE(TMainForm::IsDateText("Adler"));
    EXPECT_FALSE(TMainForm::IsDateText(""));
}

} // namespace
