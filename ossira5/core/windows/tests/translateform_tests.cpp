/*
 * Runs TranslateForm over a small widget tree whose components carry text ids as tags. The fixture
 * writes the id list and the German texts into a program folder, loads the ids and builds the tree
 * with English captions; each test of the fixture then tries to load a language itself and
 * compares the captions afterwards. The window class records the language-changed event, which
 * shows that it comes once and after the texts. The last test needs no fixture and calls the
 * property helpers directly.
 */
#include "core/tests/languagetestfiles.h"
#include "core/translation.h"
#include "core/windows/translateform.h"

#include "ui/tag.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ossira5;
using platform::ui::setTag;

namespace {

// A window that records the language-changed event and what its texts were then.
class Window : public QWidget {
public:
    int changed = 0;
    QString labelTextWhenChanged;
    QLabel* label = nullptr;

protected:
    // Copies the label's text at the moment the event arrives, because a look at the label after
    // TranslateForm has returned could not tell whether the event came before or after the
    // translation.
    bool event(QEvent* e) override {
        if (e->type() == LanguageChangedEvent::type()) {
            ++changed;
            labelTextWhenChanged = label ? label->text() : QString();
            return true;
        }
        return QWidget::event(e);
    }
};

class TranslateFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.writeLangFile("textids.txt", "100\n101\n102\n103\n104\n105\n106\n107\n108\n109\n110\n111\n");
        folder.writeLangFile("deu.txt", "100=Fenster\n101=Bezeichnung\n102=Knopf\n103=Gruppe\n104=Ankreuzen\n"
                                        "105=Eingabe\n106=Seite\n107=Aktion\n108=Dialog\n109=Im Dialog\n"
                                        "110=Men\xc3\xbc\n");
        LoadLanguageIds();

        window.setWindowTitle("Window");
        setTag(&window, 100);
        auto* layout = new QVBoxLayout(&window);
        label = new QLabel("Label", &window);
        window.label = label;
        setTag(label, 101);
        button = new QPushButton("Button", &window);
        setTag(button, 102);
        group = new QGroupBox("Group", &window);
        setTag(group, 103);
        check = new QCheckBox("Check", group); // a component inside a container
        setTag(check, 104);
        edit = new QLineEdit("typed value", &window);
        setTag(edit, 105); // has no caption: left alone
        tabs = new QTabWidget(&window);
        page = new QWidget;
        // The page shows no caption of its own; its tag stands for the text of the tab, which is
        // reached through the tab widget.
        tabs->addTab(page, "Page");
        setTag(page, 106);
        menu = new QMenu("Menu", &window);
        setTag(menu, 110);
        // The menu becomes the parent of the action, so the action is translated only if the walk
        // goes into the menu, although a menu is a window of its own.
        action = menu->addAction("Action");
        setTag(action, 107);
        untranslated = new QLabel("Run-time caption", &window);
        // Among the components only ids above 0 are looked up, so -1 leaves the caption as it is.
        setTag(untranslated, -1);
        plain = new QLabel("No tag", &window);
        missing = new QLabel("Missing", &window);
        setTag(missing, 111); // listed, no text
        dialog = new QDialog(&window);
        dialog->setWindowTitle("Dialog");
        setTag(dialog, 108);
        inDialog = new QLabel("In dialog", dialog);
        setTag(inDialog, 109);
        for (QWidget* w : std::initializer_list<QWidget*>{label, button, group, edit, tabs, untranslated, plain, missing})
            layout->addWidget(w);
    }

    languagetest::ProgramFolder folder;
    // Owns the widgets below through Qt's parent links, so the plain pointers are not deleted
    // here; SetUp sets them before each test.
    Window window;
    QLabel* label;
    QPushButton* button;
    QGroupBox* group;
    QCheckBox* check;
    QLineEdit* edit;
    QTabWidget* tabs;
    QWidget* page;
    QMenu* menu;
    QAction* action;
    QLabel* untranslated;
    QLabel* plain;
    QLabel* missing;
    QDialog* dialog;
    QLabel* inDialog;
};

TEST_F(TranslateFormTest, TranslatesEveryTaggedComponentAndThenTellsTheWindow) {
    ASSERT_TRUE(LoadLanguageLibrary("deu"));
    TranslateForm(&window);

    EXPECT_EQ(window.windowTitle(), "Fenster");
    EXPECT_EQ(label->text(), "Bezeichnung");
    EXPECT_EQ(button->text(), "Knopf");
    EXPECT_EQ(group->title(), "Gruppe");
    EXPECT_EQ(check->text(), "Ankreuzen");
    EXPECT_EQ(edit->text(), "typed value");
    EXPECT_EQ(tabs->tabText(0), "Seite");
    EXPECT_EQ(menu->title(), QString::fromUtf8("Men\xc3\xbc"));
    EXPECT_EQ(action->text(), "Aktion");
    EXPECT_EQ(untranslated->text(), "Run-time caption");
    EXPECT_EQ(plain->text(), "No tag");
    // 111 has no line in deu.txt, so the old caption comes back marked with ##.
    EXPECT_EQ(missing->text(), "##Missing");
    // A dialog owned by the window is a component (its caption), its own
    // components are translated when the dialog translates itself.
    EXPECT_EQ(dialog->windowTitle(), "Dialog");
    // 109 does have a German text, so the unchanged caption shows that the walk stopped at the
    // dialog.
    EXPECT_EQ(inDialog->text(), "In dialog");

    EXPECT_EQ(window.changed, 1);
    EXPECT_EQ(window.labelTextWhenChanged, "Bezeichnung");
}

TEST_F(TranslateFormTest, AWindowWithoutTagKeepsItsCaptionButItsComponentsAreTranslated) {
    ASSERT_TRUE(LoadLanguageLibrary("deu"));
    // Tag 0 skips only the window title; the walk over the components and the event do not depend
    // on it.
    setTag(&window, 0);
    TranslateForm(&window);
    EXPECT_EQ(window.windowTitle(), "Window");
    EXPECT_EQ(label->text(), "Bezeichnung");
    EXPECT_EQ(window.changed, 1);
}

TEST_F(TranslateFormTest, WithoutLanguageTextsNothingHappens) {
    // The fixture writes no fra.txt, so the load fails and TranslateForm returns before it changes
    // a caption or sends the event.
    ASSERT_FALSE(LoadLanguageLibrary("fra"));
    TranslateForm(&window);
    EXPECT_EQ(window.windowTitle(), "Window");
    EXPECT_EQ(label->text(), "Label");
    EXPECT_EQ(missing->text(), "Missing");
    EXPECT_EQ(window.changed, 0);
}

TEST_F(TranslateFormTest, ADialogTranslatesItsOwnComponents) {
    ASSERT_TRUE(LoadLanguageLibrary("deu"));
    // Here the dialog is the root, so its children are walked; the walk only goes downwards, which
    // leaves the label of the parent window in English.
    TranslateForm(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Dialog");
    EXPECT_EQ(inDialog->text(), "Im Dialog");
    EXPECT_EQ(label->text(), "Label");
}

TEST(SetStringProperty, WritesOnlyWritableStringProperties) {
    QLabel label("old");
    EXPECT_TRUE(SetStringProperty(&label, "text", "new"));
    EXPECT_EQ(label.text(), "new");
    EXPECT_FALSE(SetStringProperty(&label, "Caption", "x")); // no such property
    EXPECT_FALSE(SetStringProperty(&label, "wordWrap", "x")); // not a text
    EXPECT_FALSE(SetStringProperty(&label, "hasSelectedText", "x")); // read-only
    EXPECT_FALSE(SetStringProperty(nullptr, "text", "x"));
    QString caption;
    QObject noCaption;
    EXPECT_FALSE(CaptionOf(&noCaption, caption));
    EXPECT_FALSE(SetCaption(&noCaption, "x"));
}

} // namespace
