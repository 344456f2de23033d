/*
 * Lets the user pick one date in a month calendar and tells the caller whether it was confirmed.
 * The selected date lives in the calendar widget; a click there or a month step changes it, and
 * the label below is rewritten from it. Every way of closing ends in done, which turns the
 * dialog's result into Accepted.
 */
#include "calendarwindow.h"
#include "core/calendar.h"
#include "righttoleft.h"
#include "translateform.h"

#include "ui/tag.h"
#include "ui/guard.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace ossira5 {

using platform::ui::guarded;

using platform::ui::setTag;

TCalendarForm* CalendarForm = nullptr;

TCalendarForm::TCalendarForm(QWidget* parent)
    : QDialog(parent), Calendar1(new QCalendarWidget(this)), Label1(new QLabel(this)),
      PrevMonthBtn(new QPushButton(QStringLiteral("Back"), this)),
      NextMonthBtn(new QPushButton(QStringLiteral("Next"), this)), OkBtn(new QPushButton(QStringLiteral("OK"), this)),
      CancelBtn(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("CalendarForm"));
    setTag(this, 400251);
    setWindowTitle(QStringLiteral("Calendar"));
    resize(300, 300);

    Calendar1->setObjectName(QStringLiteral("Calendar1"));
    Calendar1->setGeometry(10, 10, 280, 190);
    Calendar1->setFirstDayOfWeek(Qt::Sunday);
    // With the calendar's own bar hidden, the two month buttons take over its month steps.
    Calendar1->setNavigationBarVisible(false);
    Calendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(10, 206, 280, 22);
    Label1->setAlignment(Qt::AlignCenter);

    const struct {
        QPushButton* button;
        const char* name;
        int tag;
        int x, y;
    } buttons[] = {{PrevMonthBtn, "PrevMonthBtn", 330081, 10, 232},
                   {NextMonthBtn, "NextMonthBtn", 5194, 200, 232},
                   {OkBtn, "OkBtn", 41500, 10, 264},
                   {CancelBtn, "CancelBtn", 41501, 200, 264}};
    for (const auto& b : buttons) {
        b.button->setObjectName(QString::fromLatin1(b.name));
        b.button->setGeometry(b.x, b.y, 90, 28);
        b.button->setAutoDefault(false);
        setTag(b.button, b.tag);
    }
    // With auto-default off above, a focused button does not become the default, so Enter means
    // OK.
    OkBtn->setDefault(true);

    connect(Calendar1, &QCalendarWidget::selectionChanged, this, guarded([this] { showDate(); }));
    connect(PrevMonthBtn, &QPushButton::clicked, this, guarded([this] { PrevMonthBtnClick(); }));
    connect(NextMonthBtn, &QPushButton::clicked, this, guarded([this] { NextMonthBtnClick(); }));
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    // QDialog sends Escape to reject, as the Cancel button does.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    FixDialogBorder(this);
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    m_mirrored = false;
    TranslateForm(this);
    showDate();
}

// The comparison keeps a second picker from clearing the pointer to the shared one.
TCalendarForm::~TCalendarForm() {
    if (CalendarForm == this)
        CalendarForm = nullptr;
}

void TCalendarForm::showDate() {
    Label1->setText(QLocale().toString(Calendar1->selectedDate(), CurrentShortDateFormat().pattern));
}

// A step can lose the day: from 31 March, -1 gives 28 or 29 February, and +1 then gives 28 or 29
// March, not the 31st.
void TCalendarForm::moveMonths(int months) {
    // The day stays, or becomes the last day of a shorter month.
    const QDate date = Calendar1->selectedDate().addMonths(months);
    Calendar1->setSelectedDate(date);
    Calendar1->setCurrentPage(date.year(), date.month());
    showDate();
}

void TCalendarForm::PrevMonthBtnClick() { moveMonths(-1); }
void TCalendarForm::NextMonthBtnClick() { moveMonths(1); }

bool TCalendarForm::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

// An OK from an earlier display must not count for this one. The label is rewritten too, since the
// selection signal does not report a changed date pattern.
void TCalendarForm::showEvent(QShowEvent* e) {
    Accepted = false;
    showDate();
    QDialog::showEvent(e);
}

// Accepted is set before the base call, which hides the dialog and emits its signals, so their
// receivers already read the right value.
void TCalendarForm::done(int r) {
    Accepted = r == QDialog::Accepted;
    QDialog::done(r);
}

} // namespace ossira5
