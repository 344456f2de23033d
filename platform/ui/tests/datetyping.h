#pragma once
// How users type a date over the one a picker shows, as key and mouse
// events, and the locales a laboratory's workstation runs in: the table of
// cases that every kind of date field is tested with.
#include "ui/datetext.h"
#include "ui/tests/testinput.h"
#include "ui/typeddateedit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QString>
#include <array>

namespace uitest {

enum class TypeOver {
    Empty,          // the field is empty: the date typed into the blank box
    SelectAll,      // Ctrl+A, then the date typed
    Home,           // Home, then the date typed
    ClickMiddle,    // a click in the middle of the text, then the date typed
    DoubleClickDay, // a double click on the first part, then the date typed
    BackspaceAll,   // End and Backspace until nothing is left, then the date typed
    Paste,          // the whole text selected and the date pasted with Ctrl+V
};

struct TypeOverCase {
    TypeOver how;
    const char* name;
};

inline constexpr std::array<TypeOverCase, 7> kTypeOverCases{{
    {TypeOver::Empty, "typed into the empty field"},
    {TypeOver::SelectAll, "Ctrl+A then typed"},
    {TypeOver::Home, "Home then typed"},
    {TypeOver::ClickMiddle, "a click in the middle then typed"},
    {TypeOver::DoubleClickDay, "a double click on the first part then typed"},
    {TypeOver::BackspaceAll, "Backspace over all then typed"},
    {TypeOver::Paste, "pasted"},
}};

inline void mouseDoubleClick(QWidget* w, QPoint pos) {
    const QPointF local(pos);
    const QPointF global(w->mapToGlobal(pos));
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

// The line edit of a picker (the text the user sees and clicks).
inline QLineEdit* lineOf(QWidget* picker) { return picker->findChild<QLineEdit*>(); }

// Does `how` on the picker (which has the focus) and types or pastes `text`.
// The focus stays in the picker.
inline void typeOver(platform::ui::TypedDateEdit* picker, TypeOver how, const QString& text) {
    QLineEdit* line = lineOf(picker);
    switch (how) {
    case TypeOver::Empty: break;
    case TypeOver::SelectAll: keyClick(picker, Qt::Key_A, {}, Qt::ControlModifier); break;
    case TypeOver::Home: keyClick(picker, Qt::Key_Home); break;
    case TypeOver::ClickMiddle:
        picker->setFocus(Qt::MouseFocusReason); // as the click gives it
        mouseClick(line, QPoint(line->width() / 2, line->height() / 2));
        break;
    case TypeOver::DoubleClickDay:
        picker->setFocus(Qt::MouseFocusReason);
        mouseDoubleClick(line, QPoint(line->contentsRect().left() + 5, line->height() / 2));
        break;
    case TypeOver::BackspaceAll:
        keyClick(picker, Qt::Key_End);
        for (qsizetype i = line->text().size() + 2; i > 0; --i)
            keyClick(picker, Qt::Key_Backspace);
        break;
    case TypeOver::Paste:
        QApplication::clipboard()->setText(text);
        keyClick(picker, Qt::Key_A, {}, Qt::ControlModifier);
        keyClick(picker, Qt::Key_V, {}, Qt::ControlModifier);
        return;
    }
    keyClicks(picker, text);
}

// The locales of the table: the C locale the suite starts in, and a German
// and a US English workstation.
struct WorkstationLocale {
    const char* name;
    QLocale locale;
};
inline std::array<WorkstationLocale, 3> workstationLocales() {
    return {{{"C", QLocale::c()},
             {"de_DE", QLocale(QLocale::German, QLocale::Germany)},
             {"en_US", QLocale(QLocale::English, QLocale::UnitedStates)}}};
}

// The default locale of the program for a scope.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale m_saved;
};

// A date written in a format as a user types it.
inline QString typedAs(const QDate& date, const QString& format) { return QLocale::c().toString(date, format); }

// Day, month and year texts in the order and with the separators of a format
// (for dates that do not exist).
inline QString inOrder(const QString& format, const QString& day, const QString& month, const QString& year) {
    const platform::ui::DateFormatParts p = platform::ui::dateFormatParts(format);
    QString text;
    for (int k = 0; k < 3; ++k) {
        if (k > 0)
            text += p.separators[k - 1];
        text += p.order[k] == 'd' ? day : p.order[k] == 'M' ? month : year;
    }
    return text;
}

} // namespace uitest
