// The record navigator of the main window, its help and more-data buttons,
// the About box and the saving before the Service menu opens, driven headless.
#include "mainformfixture.h"

#include "core/dm.h"
#include "core/windows/helpviewer.h"
#include "core/windows/moredata.h"
#include "core/windows/splash.h"
#include "core/windows/tests/helpviewer_pdf.h"

#include "db/table.h"
#include "ui/dbedit.h"
#include "ui/dbnavigator.h"
#include "ui/tests/testinput.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace ossira5::test {
namespace {

using Nav = platform::ui::DBNavigator::NavigateButton;

// Each test calls build() itself, after SetUp has described one panel with a more button and, on
// it, one edit bound to LastName of SrcPat. The component names used below, such as DBEDTLastName
// and Panel1Btn, depend on that layout.
class NavigationTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // layout would be added to a fixture that failed to start.
        if (HasFatalFailure())
            return;
        panel(1, 2, {{"Width", 600}, {"Height", 200}, {"MoreButton", true}});
        field({{"ZType", 1}, {"ZPanel", 1}, {"TableName", "SrcPat"}, {"FieldName", "LastName"}, {"Left", 100},
               {"Top", 10}, {"Width", 120}, {"Height", 22}, {"TabOrder", 1}, {"Datenmodulname", "DM"}});
    }
    void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        b->click();
        QApplication::processEvents();
    }
    // Runs `check` on the modal window that `open` shows, then closes it.
    template <class Open, class Check>
    void onModal(Open open, Check check) {
        bool seen = false;
        // Queued before open() because a modal window blocks there: the timer fires inside the
        // window's own event loop, and closing the window lets open() return.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            seen = modal != nullptr;
            if (modal) {
                check(modal);
                modal->close();
            }
        });
        open();
        // Without a modal window `check` never runs, so this keeps its expectations from being
        // skipped unnoticed.
        EXPECT_TRUE(seen) << "no modal window was shown";
    }
};

TEST_F(NavigationTest, TheNavigatorMovesThePatientOnThePatientTabAndTheListAfterARefresh) {
    build();
    form->PageControl1->setCurrentIndex(1);
    auto* nav = form->DBNavigator1;
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->dataSource(), &dm->SrcPat);
    // Starts from a known record, so that one step of Next must land on Brandt.
    dm->TblPatient.first();
    click(nav->button(Nav::Next));
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), "Brandt");
    // A change leaves the list to be rebuilt: the navigator then moves the list.
    form->DataSaved = true;
    form->PageControl1->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_EQ(nav->dataSource(), &dm->SrcPatList);
    // Without a change the list stays and so does the navigator's binding.
    form->PageControl1->setCurrentIndex(1);
    EXPECT_EQ(nav->dataSource(), &dm->SrcPat);
    form->PageControl1->setCurrentIndex(2);
    // DataSaved is not set again before this second visit, so the same tab that bound SrcPatList
    // above now leaves SrcPat in place.
    EXPECT_EQ(nav->dataSource(), &dm->SrcPat);
    // Leaving the list takes its position over and moves the patient again.
    form->DataSaved = true;
    form->PageControl1->setCurrentIndex(0);
    form->PageControl1->setCurrentIndex(1);
    EXPECT_EQ(nav->dataSource(), &dm->SrcPat);
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(NavigationTest, WhatIsTypedIsWrittenIntoItsOwnRecordBeforeTheNavigatorMoves) {
    build();
    dm->TblPatient.locate("Pat_ID", 1);
    auto* name = component<platform::ui::DBEdit>("DBEDTLastName");
    ASSERT_NE(name, nullptr);
    enter(name);
    name->selectAll();
    uitest::keyClicks(name, "Adlerova");
    // Nothing leaves the edit or saves between typing and this click, and click() moves no focus,
    // so the move itself has to write the pending text.
    click(form->DBNavigator1->button(Nav::Last));
    EXPECT_EQ(dm->TblPatient["Pat_ID"].asInteger(), 2);
    EXPECT_EQ(name->text(), "Brandt");
    EXPECT_TRUE(name->hasFocus()); // the navigator takes no focus
    // Looked up by key while the cursor stands on record 2: the typed name must have gone to
    // record 1 and not to the one moved to.
    EXPECT_EQ(dm->TblPatient.lookup("Pat_ID", {1}, "LastName").toString(), "Adlerova");
}

TEST_F(NavigationTest, HelpOpensThePlaceOfTheTabAndTheMenuTheWholeHelp) {
    build();
    // The help file of the data folder, its places on their own pages.
    ASSERT_TRUE(HelpFile.startsWith(dm->OssiraConnection.folder()));
    // The places take pages 1 to 3 and leave page 0 free, so each page number tells which place
    // was opened.
    ASSERT_TRUE(helptest::PdfBuilder::write(HelpFile, 4, {{"List", 1, {}}, {"Main", 2, {}}, {"Details", 3, {}}}));
    const struct {
        int tab;
        int page;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        form->PageControl1->setCurrentIndex(c.tab);
        click(form->BitBtn16);
        ASSERT_NE(f_Help, nullptr);
        EXPECT_TRUE(f_Help->isVisible());
        // For example, tab 1 must open Main, which was written to page 2.
        EXPECT_EQ(f_Help->CurrentPage(), c.page);
    }
    // The loop ends on page 3, so page 0 shows that the menu really moved the window.
    form->Help1->trigger();
    EXPECT_EQ(f_Help->CurrentPage(), 0);
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join("\n").toStdString();
    // The help window is not modal and outlives the clicks, so the test has to release it.
    delete f_Help;
}

TEST_F(NavigationTest, MoreShowsThePageOfItsButtonAndReleasesTheWindow) {
    build();
    // A hidden button still reacts to click() as long as it is enabled, which the first case below
    // uses.
    EXPECT_FALSE(form->BitBtn10->isVisible());
    auto* panelMore = component<QPushButton>("Panel1Btn");
    const struct {
        std::function<void()> click;
        int pageIndex;
    } cases[] = {{[&] { form->BitBtn10->click(); }, 0}, {[&] { panelMore->click(); }, 0}};
    for (const auto& c : cases) {
        onModal(c.click, [&](QWidget*) {
            // A failure here leaves only the lambda, so onModal still closes the window.
            ASSERT_NE(f_MoreData, nullptr);
            EXPECT_EQ(f_MoreData->PageControl1->currentIndex(), c.pageIndex);
        });
        EXPECT_EQ(f_MoreData, nullptr);
    }
}

TEST_F(NavigationTest, AboutShowsTheSplashWithItsOkButtonOnly) {
    build();
    for (int round = 0; round < 2; ++round) { // without and with the start-up's splash
        SCOPED_TRACE(round);
        std::unique_ptr<Tf_Splash> startup;
        if (round == 1) {
            startup = std::make_unique<Tf_Splash>();
            startup->BecomeAboutBox();
        }
        onModal([&] { form->About->trigger(); },
                [&](QWidget* modal) {
                    auto* splash = dynamic_cast<Tf_Splash*>(modal);
                    ASSERT_NE(splash, nullptr);
                    if (startup) {
                        // With a start-up splash alive, About must show that same object, not a
                        // second one.
                        EXPECT_EQ(splash, startup.get());
                    }
                    EXPECT_TRUE(splash->btnOk->isVisible());
                    // findChild also finds hidden children, so the bar must be gone and not just
                    // invisible.
                    EXPECT_EQ(splash->findChild<QProgressBar*>(), nullptr);
                    EXPECT_FALSE(splash->lb_VersionNr->text().isEmpty());
                });
    }
}

TEST_F(NavigationTest, TheServiceAndSpecialMenusSaveTheRecordBeforeTheyOpen) {
    build();
    for (QMenu* menu : {form->Service1, form->Special1}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        dm->TblPatient.locate("Pat_ID", 2);
        auto* name = component<platform::ui::DBEdit>("DBEDTLastName");
        enter(name);
        name->selectAll();
        // Each round types its own menu's name, so the second cannot pass on what the first saved.
        uitest::keyClicks(name, menu->objectName());
        // Emitting the signal runs the connected handlers without opening the menu on the screen.
        emit menu->aboutToShow();
        EXPECT_EQ(dm->TblPatient.state(), platform::db::DataSetState::Browse);
        dm->TblPatient.refresh();
        EXPECT_EQ(dm->TblPatient.lookup("Pat_ID", {2}, "LastName").toString(), menu->objectName());
    }
}

} // namespace
} // namespace ossira5::test
