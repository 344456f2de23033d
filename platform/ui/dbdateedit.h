#pragma once
// Data-aware date picker that can show no date: an empty field shows a
// blank box. The date is written into the field when the focus leaves the
// picker (not when its calendar pops up), or when the window writes the
// pending change of the focused control. Typing, blanking and the calendar
// are those of every date picker (typeddateedit.h); a refused typed date
// shows the field's date again. Its messages name the field by its caption
// in the window, or by the field's label or name.
#include "ui/datalink.h"
#include "ui/typeddateedit.h"

namespace platform::ui {

class DBDateEdit : public TypedDateEdit, public DataControl {
public:
    explicit DBDateEdit(QWidget* parent = nullptr);

    // A date being typed is read first (and a refused one is not written).
    bool updateRecord() override;

protected:
    QString defaultCaption() const override;
    bool takeKeyFirst(QKeyEvent* event) override { return filterKey(event); }
    bool mayChange() override { return beginChange(); }
    void blankedByUser() override { setDataModified(true); }
    void showDateAgain(const QDate& before) override;
    void leftWithDate(QFocusEvent* event) override { focusLeft(event); }
    void loadFromField() override;
    void writeToField(db::Field& field) override;

private:
    void userChanged();
    bool m_loading = false;
};

} // namespace platform::ui
