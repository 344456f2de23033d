/*
 * Lays the shipped design rows into a fresh set of tables, then works the main window through key
 * and mouse events and reads back what its controls show. Helpers that type look a control up by
 * name, enter it, send the keys and leave by Tab, then run the pending events so that a test reads
 * settled state. A handler for a modal window has to be registered before the click that opens it,
 * because that click does not return until the window closes. An ASSERT in a helper ends only that
 * helper, not the test that called it.
 */
#include "defaultdesign.h"

#include "database/layout.h"
#include "db/query.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/tests/datetyping.h"
#include "ui/tests/testinput.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>

namespace ossira5::test {

using platform::ui::DBDateEdit;
using platform::ui::DBEdit;

void DefaultDesignTest::SetUp() {
    MainFormTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is asked
    // for here before the database is used.
    if (IsSkipped() || HasFatalFailure())
        return;
    // MainFormTest empties the design tables; lay them out again as the
    // installation does, from the rows the database ships.
    for (const char* t : {"Fields", "Panels", "PatList", "MenuItems", "Buttons"}) {
        // Dropped first, so that nothing the base fixture left in the table mixes with the default
        // rows.
        db->engine().dropTable(QLatin1String(t));
        suite::database::createDefaultTable(*db, QLatin1String(t));
    }
    listGiven = true;
}

void DefaultDesignTest::typeText(const QString& control, const QString& text) {
    auto* edit = component<DBEdit>(control);
    ASSERT_NE(edit, nullptr);
    enter(edit);
    // With everything selected the first key replaces the old text; otherwise the keys would be
    // inserted into it.
    edit->selectAll();
    uitest::keyClicks(edit, text);
    leaveByTab(edit);
}

void DefaultDesignTest::choose(const QString& control, const QString& text) {
    auto* list = component<platform::ui::DBLookupCombo>(control);
    ASSERT_NE(list, nullptr);
    enter(list);
    // No key is sent when the entry is already current. The bound makes an absent entry end in the
    // assertion below instead of an endless loop: a list of 3 gets at most 4 presses.
    for (int i = 0; i <= list->count() && list->currentText() != text; ++i)
        uitest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentText(), text) << control.toStdString();
    leaveByTab(list);
}

void DefaultDesignTest::typeDate(const QString& control, QDate date) {
    auto* picker = component<DBDateEdit>(control);
    ASSERT_NE(picker, nullptr);
    enter(picker);
    ASSERT_TRUE(picker->displayFormat().contains(QLatin1String("yyyy")))
        << "a two-digit year cannot be typed unambiguously: " << picker->displayFormat().toStdString();
    // The whole date as the picker shows it, over what it shows.
    uitest::keyClicks(picker, uitest::typedAs(date, picker->displayFormat()));
    leaveByTab(picker);
    // Compared after Tab, so a date changed by the field exit is caught as well as a mistyped one.
    ASSERT_EQ(picker->shownDate(), date) << control.toStdString() << " shows " << picker->text().toStdString();
}

void DefaultDesignTest::leaveByTab(QWidget* w) {
    uitest::keyClick(w, Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_FALSE(w->hasFocus()) << w->objectName().toStdString() << " kept the focus after Tab";
}

void DefaultDesignTest::click(QPushButton* button) {
    ASSERT_NE(button, nullptr);
    button->click();
    QApplication::processEvents();
}

void DefaultDesignTest::doubleClickListLine(int line) {
    auto* grid = form->DBGrid1;
    // visualRect() answers in viewport coordinates, which is why the events below go to the
    // viewport and not to the grid. A line that does not exist gives an invalid rectangle.
    const QRect cell = grid->visualRect(grid->model()->index(line, 0));
    ASSERT_TRUE(cell.isValid()) << "no list line " << line;
    QWidget* viewport = grid->viewport();
    const QPointF at(cell.center());
    const QPointF global(viewport->mapToGlobal(cell.center()));
    uitest::mouseClick(viewport, cell.center());
    // A double click arrives as press, release, double click, release. The plain click above
    // supplies the first pair, these two events the second.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dbl);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    QApplication::processEvents();
}

void DefaultDesignTest::clickListTitle(const QString& fieldName) {
    const auto& columns = form->DBGrid1->datasetModel().columns();
    int section = -1;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            section = static_cast<int>(i);
    ASSERT_GE(section, 0) << "no list column " << fieldName.toStdString();
    QHeaderView* header = form->DBGrid1->horizontalHeader();
    // The section position already allows for scrolling and moved columns; 5 pixels further in
    // lies inside the title.
    uitest::mouseClick(header->viewport(), QPoint(header->sectionViewportPosition(section) + 5, 5));
    QApplication::processEvents();
}

void DefaultDesignTest::searchList(int position, const QString& text) {
    // The column is set before the text, so that the keys typed below search in it.
    form->ComboBox1->setCurrentIndex(position);
    form->Edit1->setFocus();
    form->Edit1->clear();
    uitest::keyClicks(form->Edit1, text);
    QApplication::processEvents();
}

QStringList DefaultDesignTest::listNames() { return listLastNames(); }

QString DefaultDesignTest::shownText(const QString& control) {
    auto* edit = component<DBEdit>(control);
    return edit ? edit->text() : QString();
}

QDate DefaultDesignTest::shownDate(const QString& control) {
    auto* picker = component<DBDateEdit>(control);
    return picker ? picker->shownDate() : QDate();
}

void DefaultDesignTest::whenModalWindow(std::function<bool(QWidget*)> handle) {
    // Owned by the form, so polling cannot outlive the window. The counter is shared because the
    // lambda runs after this function has returned.
    auto* poll = new QTimer(form.get());
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, handle] {
        QWidget* modal = QApplication::activeModalWidget();
        // A window fills its controls when it becomes active: act after that.
        if (modal && modal->isActiveWindow() && handle(modal)) {
            poll->deleteLater();
            return;
        }
        // A window shown again just after another closed can lose its
        // activation to the window below on a busy machine; a window manager
        // gives it back, as this does.
        if (modal && !modal->isActiveWindow() && *tries % 20 == 19)
            modal->activateWindow();
        if (++*tries > 400) { // 20 s
            // Closing the window afterwards lets the click that opened it return, so the test
            // fails instead of hanging.
            ADD_FAILURE() << "the expected modal window did not open";
            poll->deleteLater();
            if (modal)
                modal->close();
        }
    });
    // At 50 ms a tick, `% 20 == 19` holds on ticks 20, 40 and so on: an inactive window is
    // activated about once a second.
    poll->start(50);
}

QStringList DefaultDesignTest::takeMessages() {
    QStringList out;
    const auto& shown = dialogs->shown();
    // Relies on shown() only growing: with 2 messages seen and 3 shown, just the third is
    // returned.
    for (size_t i = m_messagesSeen; i < shown.size(); ++i)
        out << shown[i].text;
    m_messagesSeen = shown.size();
    return out;
}

} // namespace ossira5::test
