#pragma once
// The main window built from the design a new installation ships (the
// default rows of Fields, Panels, PatList, MenuItems and Buttons), on the
// two examinations of MainFormTest, with input helpers that type into its
// controls as a user would: the control is entered, typed into and left by
// Tab for the next control on the same tab, so its field exit runs.
#include "mainformfixture.h"

#include <QDate>
#include <QStringList>
#include <functional>

class QPushButton;

namespace ossira5::test {

class DefaultDesignTest : public MainFormTest {
protected:
    void SetUp() override;

    // Replaces the text of the data-aware edit of that name by `text`.
    void typeText(const QString& control, const QString& text);
    // Chooses the entry `text` of the lookup list of that name from the keyboard.
    void choose(const QString& control, const QString& text);
    // Types `date` section by section into the date picker of that name.
    void typeDate(const QString& control, QDate date);
    // Presses Tab in `w`: the focus goes on to the next control.
    void leaveByTab(QWidget* w);
    void click(QPushButton* button);
    // Double-clicks the list row shown on line `line` of the grid.
    void doubleClickListLine(int line);
    // Clicks the title of the list column bound to `fieldName`.
    void clickListTitle(const QString& fieldName);
    // The search column of the list at that position of the search combo, and the text typed into the search edit.
    void searchList(int position, const QString& text);
    // The last names of the list rows, in the list's order.
    QStringList listNames();
    QString shownText(const QString& control);
    QDate shownDate(const QString& control);
    // The message texts shown since the last call.
    QStringList takeMessages();
    // Runs `handle` on the modal window of class T once the event loop shows
    // one (a window of another class is left alone); a window that does not
    // come within seconds is reported. For the windows a click opens modally.
    template <class T>
    void whenModal(std::function<void(T*)> handle) {
        whenModalWindow([handle](QWidget* w) {
            auto* t = dynamic_cast<T*>(w);
            if (t)
                handle(t);
            return t != nullptr;
        });
    }

private:
    void whenModalWindow(std::function<bool(QWidget*)> handle);
    size_t m_messagesSeen = 0;
};

} // namespace ossira5::test
