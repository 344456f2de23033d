#pragma once
// Data-aware date picker that can show no date: an empty field shows a
// blank box. The date is written into the field when the focus leaves the
// picker (not when its calendar pops up). Typing, blanking and the calendar
// are those of every date picker (typeddateedit.h); a refused typed date
// shows the field's date again.
#include "ui/datalink.h"
#include "ui/typeddateedit.h"

namespace platform::ui {

class DBDateEdit : public TypedDateEdit, public DataControl {
public:
    explicit DBDateEdit(QWidget* parent = nullptr);

protected:
    bool takeKeyFirst(QKeyEvent* event) override { return filterKey(event); }
    bool mayChange() override { return beginChange(); }
    void blankedByUser() override { setDataModified(true); }
    void showDateAgain() override { reload(); }
    void leftWithDate(QFocusEvent* event) override { focusLeft(event); }
    void loadFromField() override;
    void writeToField(db::Field& field) override;

private:
    void userChanged();
    bool m_loading = false;
};

} // namespace platform::ui
