#pragma once
// The date picker: a month calendar with month steps, OK and Cancel. The
// caller shows it modally and reads Accepted and the calendar's date.
#include <QDialog>

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace ossira5 {

class TCalendarForm : public QDialog {
public:
    explicit TCalendarForm(QWidget* parent = nullptr);
    ~TCalendarForm() override;

    QCalendarWidget* Calendar1; // weeks start on Sunday
    QLabel* Label1;             // the calendar's date as short date text
    QPushButton* PrevMonthBtn;
    QPushButton* NextMonthBtn;
    QPushButton* OkBtn;
    QPushButton* CancelBtn; // also Escape
    // True only when the last display was closed with OK; any other way of
    // closing (Cancel, Escape, the window's close box) leaves it false.
    bool Accepted = false;

    void PrevMonthBtnClick();
    void NextMonthBtnClick();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void showDate();
    void moveMonths(int months);
    bool m_mirrored = false;
};

// The program's date picker, created at start (null until then).
extern TCalendarForm* CalendarForm;

} // namespace ossira5
