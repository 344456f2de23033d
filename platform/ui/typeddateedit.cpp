/*
 * Keeps what the user types into a date as a plain string of keys and replays it into three parts
 * whenever it is shown or read. While m_typing.active is set, date() still holds the old date, and
 * the line edit shows text that QDateEdit does not follow, with its validator taken away.
 * finishTyping ends that state: it reads the parts through readTypedDate and sets the date, or
 * puts the old one back with a message. The mouse, wheel and stepping-key handlers need the real
 * date, so they call it first and stop when it returns false.
 */
#include "ui/typeddateedit.h"
#include "ui/guard.h"
#include "ui/datetext.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QValidator>

namespace platform::ui {

namespace {

// ASCII digits only; QChar::isDigit would also accept the digits of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isSeparator(QChar c) { return c == u'.' || c == u'/' || c == u'-'; }
// Digits after which a part is full, whatever width the display format gives it.
int widthToType(char part) { return part == 'y' ? 4 : 2; }

// A part of `date` as the format writes it, or (for reading) with a
// four-digit year and two-digit day and month.
QString partText(const QDate& date, char part, int width) {
    const int v = part == 'd' ? date.day() : part == 'M' ? date.month() : date.year();
    // 2005 becomes "05" here; with another width the year is padded to four digits below.
    if (part == 'y' && width == 2)
        return QStringLiteral("%1").arg(v % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1").arg(v, part == 'y' ? 4 : width, 10, QLatin1Char('0'));
}

} // namespace

QDate TypedDateEdit::blankDate() { return QDate(kFirstTypedYear, 1, 1); }

TypedDateEdit::TypedDateEdit(QWidget* parent) : QDateEdit(parent) {
    // QDateEdit shows the special value text when the date equals the minimum, so the blank date
    // has to be the minimum.
    setMinimumDate(blankDate());
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDisplayFormat(workstationDateFormat());
    // calendarWidget() returns null unless the calendar popup is on and the format has date
    // sections, so both are set before this.
    m_watchedCalendar = calendarWidget();
    if (m_watchedCalendar)
        m_watchedCalendar->installEventFilter(this);
    lineEdit()->installEventFilter(this);
    // A date set by the program (or by the calendar) ends a typing.
    connect(this, &QDateEdit::dateChanged, this, guarded([this] {
        if (!m_settingDate)
            cancelTyping();
    }));
}

// With blanks not allowed, the same date counts as an ordinary one.
bool TypedDateEdit::isBlank() const { return m_blankAllowed && date() == blankDate(); }

void TypedDateEdit::setBlank() { setDate(blankDate()); }

QDate TypedDateEdit::shownDate() const { return isBlank() ? QDate() : date(); }

void TypedDateEdit::setBlankAllowed(bool allowed) {
    m_blankAllowed = allowed;
    // Without a special value text the minimum date is written out like other dates; showDate
    // makes the same distinction.
    setSpecialValueText(allowed ? QStringLiteral(" ") : QString());
}

void TypedDateEdit::showDateAgain(const QDate& before) {
    // Marks the change as the picker's own, so the dateChanged handler does not treat it as one
    // made by the program.
    m_settingDate = true;
    setDate(before);
    m_settingDate = false;
}

// ---- the typing -----------------------------------------------------------

TypedDateEdit::Composed TypedDateEdit::compose(const QString& keys) const {
    // Replays the keys from the start part, so taking a key back is just a shorter string. With
    // the order day, month, year, "15.3.2024" goes: "15" fills the day and moves on, the full stop
    // is passed over, "3" goes into the month, the next full stop moves to the year, "2024" fills
    // it. Parts before the start part stay empty and unreached.
    const DateFormatParts format = dateFormatParts(displayFormat());
    Composed c;
    int p = m_typing.startPart;
    c.reached[p] = true;
    for (const QChar k : keys) {
        if (isDigit(k)) {
            const int max = widthToType(format.order[p]);
            // Only the last part can be found full here, since the others move on as they fill: a
            // fifth digit of a year in that place is dropped.
            if (c.parts[p].size() >= max)
                continue; // the last part is full
            c.parts[p] += k;
            c.filledItself = false;
            if (c.parts[p].size() == max && p < 2) {
                c.reached[++p] = true;
                c.filledItself = true;
            }
        } else if (c.filledItself) {
            c.filledItself = false; // passed over after a part that filled itself
        } else if (p < 2) {
            // Moves on even from an empty part, so "5.." reaches the third part with the second
            // left to the base date. At the third part a separator does nothing.
            c.reached[++p] = true;
        }
    }
    c.current = p;
    return c;
}

QString TypedDateEdit::typedText(const Composed& c) const {
    const DateFormatParts format = dateFormatParts(displayFormat());
    QStringList parts;
    for (int k = 0; k < 3; ++k)
        parts << (c.parts[k].isEmpty() ? partText(m_typing.base, format.order[k], 2) : c.parts[k]);
    // Joined with full stops whatever separators the display format has; only the order of the
    // parts follows the format.
    return parts.join(u'.');
}

void TypedDateEdit::showTyping() {
    const DateFormatParts format = dateFormatParts(displayFormat());
    const Composed c = compose(m_typing.keys);
    QString text;
    int cursor = 0, selected = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0)
            text += format.separators[k - 1];
        const bool typed = !c.parts[k].isEmpty();
        const QString part = typed ? c.parts[k] : partText(m_typing.base, format.order[k], format.widths[k]);
        // For 8 March 2024 shown as 08.03.2024, typing "15" gives "15.03.2024" with the month
        // current: the cursor value is 3 and two characters are selected, so the month looks ready
        // to be replaced.
        if (k == c.current) {
            // After what was typed; a part not typed yet is shown selected.
            cursor = int(text.size()) + (typed ? int(part.size()) : 0);
            selected = typed ? 0 : int(part.size());
        }
        text += part;
    }
    QLineEdit* edit = lineEdit();
    // With its signals blocked, the line edit does not report the half-typed text to QDateEdit,
    // which would try to read it as a date.
    const QSignalBlocker quiet(edit);
    edit->setText(text);
    if (selected > 0)
        edit->setSelection(cursor, selected);
    else
        edit->setCursorPosition(cursor);
}

void TypedDateEdit::showDate() {
    QLineEdit* edit = lineEdit();
    // Set only while a typing has the validator taken away, so calling showDate at other times
    // leaves the validator alone.
    if (m_validator) {
        edit->setValidator(m_validator);
        m_validator = nullptr;
    }
    const QString text = !specialValueText().isEmpty() && date() == minimumDate() ? specialValueText()
                                                                                   : textFromDateTime(dateTime());
    const QSignalBlocker quiet(edit);
    // setText would drop the selection and move the cursor, so a text that is already right is
    // left untouched.
    if (edit->text() != text)
        edit->setText(text);
}

// Call only while no typing is active: a second call would store the null validator over the saved
// one. The line edit is not refreshed here; the caller goes on to typeKey, takeBackKey or
// showTyping.
void TypedDateEdit::beginTyping(int startPart, const QString& keys) {
    m_typing.active = true;
    m_typing.startPart = startPart;
    m_typing.keys = keys;
    m_typing.before = date();
    // Differs from the date before only for a blank picker: untyped parts come from today, while a
    // refusal still goes back to blank.
    m_typing.base = isBlank() ? QDate::currentDate() : date();
    // The line edit shows what is typed; the date edit's own reading stays out of it.
    m_validator = lineEdit()->validator();
    lineEdit()->setValidator(nullptr);
}

void TypedDateEdit::cancelTyping() {
    if (!m_typing.active)
        return;
    // Reset before showDate, so the picker is already out of the typing state when its own text
    // returns.
    m_typing = Typing{};
    showDate();
}

// Compares filledItself too: "15" and "15." have the same parts and current part, yet the full
// stop counts as a key because a second one would then move on.
bool TypedDateEdit::sameComposition(const Composed& a, const Composed& b) {
    for (int k = 0; k < 3; ++k)
        if (a.parts[k] != b.parts[k] || a.reached[k] != b.reached[k])
            return false;
    return a.current == b.current && a.filledItself == b.filledItself;
}

// Drops keys such as a separator at the last part, so that a later Backspace does not seem to do
// nothing. The caller must have begun a typing.
bool TypedDateEdit::typeKey(QChar c) {
    if (sameComposition(compose(m_typing.keys), compose(m_typing.keys + c)))
        return false; // a key that changes nothing is not kept
    m_typing.keys += c;
    showTyping();
    return true;
}

void TypedDateEdit::takeBackKey() {
    const Composed now = compose(m_typing.keys);
    // Chops until the composition differs, since keys passed to beginTyping have not been through
    // typeKey's check and may include some without effect.
    while (!m_typing.keys.isEmpty()) {
        m_typing.keys.chop(1);
        if (!sameComposition(now, compose(m_typing.keys)))
            break;
    }
    // The typing is ended and the validator given back before the date is blanked, and
    // blankedByUser comes last, when the picker is already blank.
    if (m_typing.keys.isEmpty() && m_blankAllowed) {
        // Everything typed taken back: the box is empty, as a text box would be.
        m_typing = Typing{};
        showDate();
        setBlank();
        blankedByUser();
        return;
    }
    // With no keys left and blanks not allowed, the typing stays active and shows the base date
    // with its start part selected.
    showTyping();
}

int TypedDateEdit::selectedPart() const {
    const QLineEdit* edit = lineEdit();
    if (!edit->hasSelectedText())
        return -1;
    const QString text = edit->text();
    const int start = edit->selectionStart();
    const int length = int(edit->selectedText().size());
    int part = 0;
    // Walks the runs of digits and counts them as parts. In "08.03.2024" a selection at 3 of
    // length 2 matches the second run and gives 1; the whole text matches no single run and gives
    // -1.
    for (int i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        int j = i;
        while (j < text.size() && isDigit(text[j]))
            ++j;
        if (start == i && length == j - i)
            return part < 3 ? part : -1;
        ++part;
        i = j;
    }
    return -1;
}

bool TypedDateEdit::refuse(const QString& text, const TypedDate& reading, const QDate& before) {
    // The old date is back in the picker before the message appears. The result is false in each
    // case, so finishTyping can return it directly.
    showDateAgain(before);
    const QDate kept = m_blankAllowed && before == blankDate() ? QDate() : before;
    Dialogs::warning(notADateMessage(fieldCaption(), text, reading, displayFormat(), kept), {}, this);
    return false;
}

bool TypedDateEdit::finishTyping() {
    // True when idle, so event handlers can call this without asking whether a typing is going on.
    if (!m_typing.active)
        return true;
    const Composed c = compose(m_typing.keys);
    // Taken before showDate overwrites the line edit: a refusal quotes the text as the user saw
    // it, not the joined text that was read.
    const QString shown = lineEdit()->text();
    TypedDate reading = readTypedDate(typedText(c), displayFormat());
    const QDate before = m_typing.before;
    // Cleared before a message can appear: should that take the focus, focusOutEvent calls this
    // again and finds nothing to read.
    m_typing = Typing{};
    showDate();
    // markOutside goes first because it fills in the fault and the range for refuse. A date the
    // reader could not make is left unmarked and keeps the reader's own fault.
    if (!markOutside(reading) && reading.date.isValid()) {
        m_settingDate = true;
        setDate(reading.date);
        m_settingDate = false;
        return true;
    }
    return refuse(shown, reading, before);
}

bool TypedDateEdit::markOutside(TypedDate& reading) const {
    const QDate d = reading.date;
    if (!d.isValid() || (d >= minimumDate() && d <= maximumDate() && !(m_blankAllowed && d == blankDate())))
        return false;
    reading.fault = TypedDateFault::Outside;
    // When blanks are allowed the minimum stands for no date, so the first date offered is the day
    // after it.
    reading.first = m_blankAllowed ? minimumDate().addDays(1) : minimumDate();
    reading.last = maximumDate();
    return true;
}

void TypedDateEdit::paste(const QString& pasted) {
    const QString text = pasted.trimmed();
    if (isReadOnly() || text.isEmpty())
        return;
    // A typing in progress is dropped even if mayChange then says no, but an empty clipboard has
    // already returned and leaves it alone.
    cancelTyping();
    if (!mayChange())
        return;
    TypedDate reading = readTypedDate(text, displayFormat());
    if (!markOutside(reading) && reading.date.isValid()) {
        setDate(reading.date);
        return;
    }
    refuse(text, reading, date());
}

// ---- events -----------------------------------------------------------------

void TypedDateEdit::keyPressEvent(QKeyEvent* event) {
    if (takeKeyFirst(event))
        return;
    // Formats not marked numeric are left to QDateEdit's own editing, as is a read-only picker.
    if (isReadOnly() || !dateFormatParts(displayFormat()).numeric) {
        QDateEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste(QApplication::clipboard()->text());
        return;
    }
    const QString t = event->text();
    // A key without exactly one character gives a null QChar, which is neither digit nor
    // separator.
    const QChar c = t.size() == 1 ? t[0] : QChar();
    // Shift is not tested, as some keyboard layouts need it for digits.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (isDigit(c) || isSeparator(c))) {
        if (!m_typing.active) {
            if (!isDigit(c))
                return; // a separator alone changes nothing
            // Asked once, when the typing begins; the digits that follow go straight to typeKey.
            if (!mayChange())
                return;
            const int part = selectedPart();
            beginTyping(part < 0 ? 0 : part, {});
        }
        typeKey(c);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        if (m_typing.active) {
            takeBackKey();
            return;
        }
        // Read before mayChange, whose override could touch the text or the selection.
        const bool all = lineEdit()->hasSelectedText() && lineEdit()->selectedText() == lineEdit()->text();
        if (!mayChange())
            return;
        // On a picker already blank the date does not change, but blankedByUser is still called.
        if ((all || isBlank()) && m_blankAllowed) {
            setBlank();
            blankedByUser();
            return;
        }
        if (all) {
            beginTyping(0, {}); // a picker that keeps a date: the typing starts afresh
            showTyping();
            return;
        }
        // Taken back from the end of the date shown, written in full.
        const DateFormatParts format = dateFormatParts(displayFormat());
        QString keys;
        for (int k = 0; k < 3; ++k)
            keys += partText(date(), format.order[k], 2);
        beginTyping(0, keys);
        takeBackKey();
        return;
    }
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // A refused date swallows the key; an accepted one lets Enter go on to QDateEdit.
        if (!finishTyping())
            return;
        break;
    case Qt::Key_Escape: cancelTyping(); break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // These keys work on the date QDateEdit holds. With "15" typed over 8 March, Up would
        // otherwise step from the 8th.
        if (!finishTyping())
            return;
        break;
    default:
        if (m_typing.active) {
            if (event->matches(QKeySequence::SelectAll)) {
                // Ends the typing so that QDateEdit selects the text of the real date, not the
                // half-typed one.
                cancelTyping();
                break;
            }
            if (!t.isEmpty() && t[0].isPrint())
                return; // letters do not go into a date
        }
    }
    QDateEdit::keyPressEvent(event);
}

void TypedDateEdit::openCalendarAtToday() {
    if (!isBlank() || !calendarWidget())
        return;
    const QDate today = QDate::currentDate();
    // The start year replaces only the year: with 1980 set, a blank picker opened in May shows May
    // 1980.
    calendarWidget()->setCurrentPage(m_popupStartYear > 0 ? m_popupStartYear : today.year(), today.month());
}

// Returning true keeps a click from the line edit when its typing was refused. finishTyping stands
// last in the condition, so it runs only for a click during a typing.
bool TypedDateEdit::eventFilter(QObject* watched, QEvent* event) {
    // However the calendar is opened, over a blank date it shows today's month.
    if (watched == m_watchedCalendar && event->type() == QEvent::Show)
        openCalendarAtToday();
    // A click in the text ends a typing: the next digit begins a new date.
    if (watched == lineEdit() && m_typing.active &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        !finishTyping())
        return true;
    return QDateEdit::eventFilter(watched, event);
}

void TypedDateEdit::mousePressEvent(QMouseEvent* event) {
    // Read before QDateEdit opens the calendar, so the calendar starts from the typed date; after
    // a refusal it stays closed.
    if (!finishTyping())
        return;
    if (onClick)
        onClick(this);
    if (calendarPopup() && calendarWidget()) {
        if (onDropDown)
            onDropDown(this);
        // The calendar may have been replaced, for instance by onDropDown, and the new one needs
        // the filter to open at the right month.
        if (calendarWidget() != m_watchedCalendar) {
            m_watchedCalendar = calendarWidget();
            m_watchedCalendar->installEventFilter(this);
        }
    }
    QDateEdit::mousePressEvent(event);
    // Repeated after QDateEdit has handled the press, in case that turned the page; a picker with
    // a date is left as it is.
    openCalendarAtToday();
}

void TypedDateEdit::wheelEvent(QWheelEvent* event) {
    // The wheel steps from the date held, so the typed one has to be set first.
    if (!finishTyping())
        return;
    QDateEdit::wheelEvent(event);
}

void TypedDateEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (!finishTyping())
        return;
    // The line edit's copy and select-all; a paste is read as a typed date.
    QMenu* menu = lineEdit()->createStandardContextMenu();
    // popup() returns at once and the caller owns this menu, so it deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* a : menu->actions()) {
        // Actions are told apart by object name because their captions are translated.
        const QString name = a->objectName();
        if (name == QLatin1String("edit-paste")) {
            // Removes the line edit's own paste, which would insert the raw text past the date
            // reader.
            a->disconnect();
            a->setEnabled(!isReadOnly() && !QApplication::clipboard()->text().trimmed().isEmpty());
            connect(a, &QAction::triggered, this, guarded([this] { paste(QApplication::clipboard()->text()); }));
        } else if (name != QLatin1String("edit-copy") && name != QLatin1String("select-all") && !a->isSeparator()) {
            menu->removeAction(a);
        }
    }
    menu->popup(event->globalPos());
}

void TypedDateEdit::focusInEvent(QFocusEvent* event) {
    // QDateEdit goes first, since its handling may set a selection of its own that selectAll then
    // replaces. A mouse click is left out below, so it can place the cursor.
    QDateEdit::focusInEvent(event);
    // Reached by the keyboard or by the program: the whole date is selected,
    // so that typing replaces it.
    const Qt::FocusReason why = event->reason();
    if (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::ShortcutFocusReason ||
        why == Qt::OtherFocusReason)
        lineEdit()->selectAll();
}

void TypedDateEdit::focusOutEvent(QFocusEvent* event) {
    const Qt::FocusReason why = event->reason();
    if (why == Qt::PopupFocusReason || why == Qt::ActiveWindowFocusReason) {
        // The focus comes back: the typing goes on.
        if (m_typing.active) {
            // QDateEdit may read the line edit when the focus goes, so it is given the date's own
            // text meanwhile. beginTyping then takes the validator away again, and the saved copy
            // restores the original base and before dates.
            const Typing typing = m_typing;
            m_typing = Typing{};
            showDate();
            QDateEdit::focusOutEvent(event);
            beginTyping(typing.startPart, typing.keys);
            m_typing = typing;
            showTyping();
        } else {
            QDateEdit::focusOutEvent(event);
        }
        leftWithDate(event);
        return;
    }
    // After a refusal leftWithDate is not called, though QDateEdit still gets the event.
    const bool taken = finishTyping();
    QDateEdit::focusOutEvent(event);
    if (taken)
        leftWithDate(event);
}

void TypedDateEdit::hideEvent(QHideEvent* event) {
    // Hidden while typed into (its page of a tab left): read as when left.
    finishTyping();
    QDateEdit::hideEvent(event);
}

} // namespace platform::ui
