// Menus from the keyboard: access keys given where a caption has none or
// shares its letter, and Alt+letter and F10 opening the menus of a window.
#include "ui/menukeys.h"
#include "testinput.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

// Keys already in the captions are reserved first, even those of later captions: "Save && close"
// before "&Save" gets the A. A caption without a key, or whose key an earlier one holds, takes its
// first free letter or digit: after "&Medians" and "M&edian export", M and E are gone and "Mean"
// becomes "Me&an". With none free it stays as it is.
TEST(MenuKeys, EveryCaptionGetsALetterOfItsOwnAndTheTranslationsKeysStay) {
    const struct {
        const char* what;
        QStringList captions;
        QStringList expected;
    } cases[] = {
        {"no keys", {"Settings", "Statistics", "Export"}, {"&Settings", "S&tatistics", "&Export"}},
        {"keys kept", {"E&xport", "&Settings", "Statistics"}, {"E&xport", "&Settings", "S&tatistics"}},
        {"a key used twice: the second moves",
         {"&Medians", "&Median export", "Mean"},
         {"&Medians", "M&edian export", "Me&an"}},
        {"ampersand of the text", {"Save && close", "&Save"}, {"S&ave && close", "&Save"}},
        {"letters outside ASCII", {"Übersicht", "Ärzte", "Überweisung"}, {"&Übersicht", "&Ärzte", "Ü&berweisung"}},
        {"no free letter, an empty caption, a sign", {"Ab", "Ba", "AB", "", "?"}, {"&Ab", "&Ba", "AB", "", "?"}},
        {"digits", {"1 year", "1 month"}, {"&1 year", "1 &month"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QMenu menu;
        for (const QString& caption : c.captions)
            menu.addAction(caption);
        // A separator is an action of the menu too, so it must neither use up a letter nor upset
        // the captions around it.
        menu.insertSeparator(menu.actions().value(1));
        giveAccessKeys(&menu);
        QStringList shown;
        for (QAction* a : menu.actions())
            if (!a->isSeparator())
                shown << a->text();
        EXPECT_EQ(shown, c.expected);
    }
    EXPECT_EQ(accessKey("Ne&xt"), QChar('X'));
    EXPECT_EQ(accessKey("Save && close"), QChar());
    // The first two ampersands stand for one sign in the text; the third marks the S.
    EXPECT_EQ(accessKey("&&&Save"), QChar('S'));
}

TEST(MenuKeys, AltWithTheLetterAndF10OpenTheMenus) {
    QMainWindow window;
    QMenu* hidden = window.menuBar()->addMenu("Hidden");
    hidden->addAction("Nothing");
    // Hidden but first in the bar, so F10 has to pass over it to reach File.
    hidden->menuAction()->setVisible(false);
    QMenu* file = window.menuBar()->addMenu("File");
    QAction* open = file->addAction("Open");
    QMenu* service = window.menuBar()->addMenu("Service");
    service->addAction("Settings");
    QMenu* special = window.menuBar()->addMenu("Special");
    special->addAction("Archive");
    giveAccessKeys(window.menuBar());
    giveAccessKeys(window.menuBar()); // a second call changes nothing
    EXPECT_EQ(special->title(), "S&pecial");
    // Only the menu bar was handed over, so this shows that the items inside its menus get keys as
    // well.
    EXPECT_EQ(open->text(), "&Open");
    // Two calls leave one shortcut; Qt treats two with the same key as ambiguous and activates
    // neither.
    EXPECT_EQ(window.findChildren<QShortcut*>().size(), 1);
    ASSERT_TRUE(uitest::showActive(&window));

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QMenu* opens;
    } cases[] = {{Qt::Key_S, Qt::AltModifier, service},
                 {Qt::Key_P, Qt::AltModifier, special},
                 {Qt::Key_F, Qt::AltModifier, file},
                 {Qt::Key_F10, Qt::NoModifier, file}}; // the first menu shown
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
        QTest::keyClick(&window, c.key, c.mods);
        QApplication::processEvents();
        EXPECT_EQ(window.menuBar()->activeAction(), c.opens->menuAction());
        // Escape goes to the open menu if there is one, then to the window, so that the next case
        // starts with no menu open or active in the bar.
        QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : &window,
                        Qt::Key_Escape);
        QTest::keyClick(&window, Qt::Key_Escape);
        QApplication::processEvents();
    }
    // In the open menu the item's letter chooses it.
    int opened = 0;
    // Connected after the loop, so only the choice made below is counted.
    QObject::connect(open, &QAction::triggered, [&] { ++opened; });
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QApplication::processEvents();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_O);
    QApplication::processEvents();
    EXPECT_EQ(opened, 1);
}
