#pragma once
// The date picker as the user types into it: a date edit that can show no
// date (a blank box). Delete or Backspace on the whole selected text makes
// it blank again.
//
// A date is typed as a whole, part by part in the order of the display
// format: the first digit starts the typing at the first part, wherever the
// cursor stands and whatever is selected (the whole text, nothing after
// Home or a click), unless exactly one part is selected (a double click on
// it), where the typing starts at that part. A full stop, slash or dash ends
// the part being typed and is passed over after a part that filled itself;
// parts not typed keep the date shown (today's in a blank box); Tab leaves
// the picker. Backspace
// takes back the last character typed. A pasted text is read as a whole
// date. What was typed is read when the picker is left (or Enter is
// pressed, or the calendar opened) by the reader of every typed date
// (datetext.h): a two-digit year goes into the two-digit-year window; a
// date that does not exist or a year of one or three digits is refused with
// a message naming the field and the text, and the picker shows its date
// from before the typing again. The calendar of a blank picker opens at
// today (or at the popup start year).
//
// The data-aware picker (dbdateedit.h) and the pickers of windows that keep
// their dates themselves are both made of this one.
#include <QDateEdit>
#include <QPointer>
#include <functional>

class QValidator;

namespace platform::ui {

struct TypedDate;

class TypedDateEdit : public QDateEdit {
public:
    explicit TypedDateEdit(QWidget* parent = nullptr);

    bool isBlank() const;
    // Blanks the picker as a change by the user would.
    void setBlank();
    // The date shown; invalid when blank.
    QDate shownDate() const;

    // Whether Delete or Backspace may leave the picker without a date (the
    // default); a picker that always holds a date keeps the one it shows.
    void setBlankAllowed(bool allowed);
    bool blankAllowed() const { return m_blankAllowed; }

    // The field's name in the messages (its caption in the window); the
    // object name while none is set.
    void setFieldCaption(const QString& caption) { m_caption = caption; }
    QString fieldCaption() const { return m_caption.isEmpty() ? defaultCaption() : m_caption; }

    // The year the calendar shows when it pops up over a blank date (0: the
    // current year).
    void setPopupStartYear(int year) { m_popupStartYear = year; }
    int popupStartYear() const { return m_popupStartYear; }

    // Whether a date is being typed (not yet read).
    bool isTyping() const { return m_typing.active; }
    // Reads the date being typed, as leaving the picker does: true when it
    // was taken (or nothing was being typed), false when it was refused
    // (the message was shown and the picker shows its date from before).
    bool finishTyping();

    // When the calendar drops down, and when the user clicks the picker.
    std::function<void(QWidget* sender)> onDropDown;
    std::function<void(QWidget* sender)> onClick;

protected:
    // The date that stands for "no date": below every date a record holds.
    static QDate blankDate();
    // The field's name in the messages while no caption is set.
    virtual QString defaultCaption() const { return objectName(); }

    // Whether the key is taken before the picker reads it (true: consumed).
    virtual bool takeKeyFirst(QKeyEvent*) { return false; }
    // Asked before the user's key changes the date; false: the key is ignored.
    virtual bool mayChange() { return true; }
    // The user blanked the picker with Delete or Backspace.
    virtual void blankedByUser() {}
    // A typed date was refused: the picker shows `before`, the date it
    // showed when the typing began (blankDate() for a blank picker).
    virtual void showDateAgain(const QDate& before);
    // The focus left, after the typed date was read (not after a refusal).
    virtual void leftWithDate(QFocusEvent*) {}
    // Drops a typing in progress without reading it (the program sets the date).
    void cancelTyping();

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Tab leaves the picker (rather than moving between its parts).
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

private:
    struct Typing {
        bool active = false;
        QString keys;      // the digits and separators typed
        int startPart = 0; // the part the typing began at
        QDate base;        // the date whose parts stand where nothing was typed
        QDate before;      // the date shown when the typing began
    };
    struct Composed {
        QString parts[3];         // what was typed into each part
        bool reached[3] = {};     // the typing got to the part
        int current = 0;          // the part the next digit goes into
        bool filledItself = false; // the last digit filled its part
    };
    Composed compose(const QString& keys) const;
    static bool sameComposition(const Composed& a, const Composed& b);
    // The text the typing shows, with the cursor after what was typed.
    void showTyping();
    // Shows the date's own text again (and gives the line edit its validator back).
    void showDate();
    // The text to read: the typed parts, and the base date's where none were typed.
    QString typedText(const Composed& c) const;
    void beginTyping(int startPart, const QString& keys);
    bool typeKey(QChar c);
    void takeBackKey();
    void paste(const QString& text);
    // The part whose digits are exactly the selection, or -1.
    int selectedPart() const;
    bool refuse(const QString& text, const TypedDate& reading, const QDate& before);
    // Marks a date read outside the picker's range (or the blank date) as refused, with the range.
    bool markOutside(TypedDate& reading) const;
    void openCalendarAtToday();
    bool eventFilter(QObject* watched, QEvent* event) override;

    int m_popupStartYear = 0;
    bool m_blankAllowed = true;
    bool m_settingDate = false; // the picker itself sets the date it read
    QString m_caption;
    Typing m_typing;
    QPointer<const QValidator> m_validator; // the line edit's, taken away while typing
    QObject* m_watchedCalendar = nullptr;
};

} // namespace platform::ui
