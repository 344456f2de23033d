// The handlers the control builders bind to the record's controls: the
// calculator buttons, the keys of the GA weeks and days edits, the date
// shortcuts and the completion of typed days in the date edits, and the edit
// lock at the drop-down of lookup combos and date pickers.
#include "mainform.h"

#include "core/calendar.h"
#include "core/windows/calendarwindow.h"
#include "core/dm.h"
#include "rules/editlock.h"

#include "db/dataset.h"
#include "db/dberror.h"
#include "db/field.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dialogs.h"
#include "ui/fieldtext.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QPointer>
#include <cstdlib>

namespace ossira5 {

using namespace platform::db;
using platform::ui::DataControl;
using platform::ui::Dialogs;

namespace {

// Key presses of a control, seen before the control handles them; the
// handler returns true for a key it has dealt with.
class KeyDownFilter : public QObject {
public:
    KeyDownFilter(QObject* control, std::function<bool(QKeyEvent*)> handler)
        : QObject(control), m_handler(std::move(handler)) {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            // A key whose handler failed is taken: the failure is shown.
            bool taken = true;
            platform::ui::showErrorsOf([&] { taken = m_handler(static_cast<QKeyEvent*>(e)); });
            return taken;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<bool(QKeyEvent*)> m_handler;
};

// A date as the field shows it and reads it back from typed text.
QString fieldDateText(const Field& field, const QDate& date) {
    return date.toString(platform::ui::qtDateFormat(field.displayFormat));
}

bool isDateField(const Field* field) { return field && field->dataType() == FieldType::Date; }

// A key that types a printable character.
bool isCharacterKey(int key) { return key >= Qt::Key_Space && key < Qt::Key_Escape; }

// A dataset error of a handler: shown with its operation; a rule's refusal
// has been shown by the rule.
template <class F>
void reportingErrors(F work) {
    try {
        work();
    } catch (const RuleAbort&) {
    } catch (const DbError& e) {
        Dialogs::error(e.text());
    } catch (const std::exception& e) {
        Dialogs::error(QString::fromLocal8Bit(e.what()));
    }
}

// Key Space stands for the first change the user makes.
constexpr int kFirstChange = Qt::Key_Space;

} // namespace

void TMainForm::BindEditDateAndGAHandlers(platform::ui::DBEdit* Edit) {
    const QString field = Edit->dataField();
    const auto is = [&](const char* name) { return field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("DOB") || is("SampleDate")) {
        Edit->onChange = [this](QWidget* s) { AutoDate(s); };
        new KeyDownFilter(Edit, [this, Edit](QKeyEvent* e) { return DateShortcutKey(Edit, e->key(), e->modifiers()); });
    }
    if (is("GADIWSample") || is("GAWSample"))
        Edit->onKeyPress = [this](QWidget* s, int& k) { GAEditKeyPress(s, k); };
}

void TMainForm::CalcButtonClick(QWidget* Sender) {
    switch (std::abs(platform::ui::tag(Sender))) {
    case 1: {
        if (!CalendarForm)
            CalendarForm = new TCalendarForm(this); // the start-up makes it; a window on its own makes its own
        CalendarForm->exec();
        if (!CalendarForm->Accepted)
            return;
        const QDate chosen = CalendarForm->Calendar1->selectedDate();
        reportingErrors([&] {
            const QString operation = QStringLiteral("write the chosen date into the sampling date");
            auto* edit = dynamic_cast<platform::ui::DBEdit*>(FindComponent(QStringLiteral("DBEdtSampleDate")));
            Field* field = edit ? edit->field() : nullptr;
            if (!field)
                throw DbError(operation, ErrFieldNotFound,
                              QStringLiteral("the window has no edit DBEdtSampleDate bound to an open dataset"));
            Dataset& row = *field->dataSet();
            if (row.state() == DataSetState::Browse)
                row.edit();
            platform::ui::setFieldFromText(*field, fieldDateText(*field, chosen));
            row.post();
        });
        return;
    }
    case 2:
        reportingErrors([this] { OpenGATool(); });
        return;
    default:
        return;
    }
}

void TMainForm::GAEditKeyPress(QWidget* Sender, int& Key) {
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        EnterKeyPress(Sender, Key);
        return;
    }
    EditLockKeyPress(Sender, Key);
    if (isCharacterKey(Key) && !(Key >= Qt::Key_0 && Key <= Qt::Key_9)) {
        // Anything but a digit asks for the GA tool; the weeks and days take
        // digits only, so the character itself is not typed.
        Key = 0;
        reportingErrors([this] { OpenGATool(); });
    }
}

void TMainForm::AutoDate(QWidget* Sender) {
    auto* edit = dynamic_cast<platform::ui::DBEdit*>(Sender);
    const Field* field = edit ? edit->field() : nullptr;
    if (!isDateField(field))
        return;
    // A day typed alone is completed in the form the field reads back.
    const QString pattern = platform::ui::qtDateFormat(field->displayFormat);
    const ShortDateFormat format{pattern, DateSeparatorOf(pattern)};
    const QString text = edit->text();
    const QString completed = CompleteDayEntry(text, format, QDate::currentDate());
    if (completed == text)
        return;
    const QStringList parts = completed.split(format.separator);
    if (parts.size() != 3)
        return;
    const QDate date(parts[2].toInt(), parts[1].toInt(), parts[0].toInt());
    if (date.isValid())
        edit->setText(fieldDateText(*field, date));
}

void TMainForm::BindDateShortcuts(platform::ui::DBDateEdit* Picker) {
    const QString field = Picker->dataField();
    if (field.compare(QLatin1String("DOB"), Qt::CaseInsensitive) == 0 ||
        field.compare(QLatin1String("SampleDate"), Qt::CaseInsensitive) == 0)
        new KeyDownFilter(Picker,
                          [this, Picker](QKeyEvent* e) { return DateShortcutKey(Picker, e->key(), e->modifiers()); });
}

bool TMainForm::DateShortcutKey(QWidget* Sender, int Key, Qt::KeyboardModifiers Shift) {
    if (!(Shift & Qt::ControlModifier) || Key < Qt::Key_0 || Key > Qt::Key_5)
        return false;
    const QDate shortcut = QDate::currentDate().addDays(-(Key - Qt::Key_0));
    if (auto* picker = dynamic_cast<platform::ui::DBDateEdit*>(Sender)) {
        // A picker takes the date as if it had been typed: the edit lock
        // applies, and leaving the picker writes it and runs its field exit.
        int lockKey = kFirstChange;
        EditLockKeyPress(Sender, lockKey);
        if (!picker->isReadOnly())
            picker->setDate(shortcut);
        return true;
    }
    auto* edit = dynamic_cast<platform::ui::DBEdit*>(Sender);
    Field* field = edit ? edit->field() : nullptr;
    if (!isDateField(field))
        return false;
    // The shortcut changes the date as typing would: the edit lock applies.
    int lockKey = kFirstChange;
    EditLockKeyPress(Sender, lockKey);
    if (edit->isReadOnly())
        return true;
    bool editing = false;
    reportingErrors([&] {
        Dataset& row = *field->dataSet();
        if (row.state() == DataSetState::Browse)
            row.edit();
        editing = true;
    });
    if (!editing)
        return true;
    // Typed into the edit, so that leaving it writes the date and runs its field exit.
    edit->selectAll();
    edit->insert(fieldDateText(*field, shortcut));
    return true;
}

void TMainForm::MyBeforeDropdown(QWidget* Sender) {
    auto* combo = dynamic_cast<platform::ui::DBLookupCombo*>(Sender);
    if (!combo)
        return;
    if (DM->MediansCurrent && DM->ProtocolMatch) {
        SetEditLockReadOnly(combo, false);
        return;
    }
    const QString sourceName = combo->dataSource() ? combo->dataSource()->name() : QString();
    const QString message = CheckFieldLock(*DM, sourceName, combo->dataField());
    if (message.isEmpty())
        return;
    // Read-only, so that no key changes the value either.
    SetEditLockReadOnly(combo, true);
    // A locked record offers no choice: the list closes again as it opens.
    QMetaObject::invokeMethod(
        combo, [c = QPointer<platform::ui::DBLookupCombo>(combo)] {
            if (c)
                c->hidePopup();
        },
        Qt::QueuedConnection);
    Dialogs::message(message, this);
}

void TMainForm::MyClick(QWidget* Sender) {
    int key = kFirstChange;
    EditLockKeyPress(Sender, key);
}

void TMainForm::MyDropdown(QWidget* Sender) {
    // The click on the picker that drops the calendar down has already
    // locked it (and said why) when the record is locked.
    auto* picker = dynamic_cast<platform::ui::DBDateEdit*>(Sender);
    if (picker && picker->isReadOnly() && !(DM->MediansCurrent && DM->ProtocolMatch))
        return;
    int key = kFirstChange;
    EditLockKeyPress(Sender, key);
}

} // namespace ossira5
