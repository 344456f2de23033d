#pragma once
// Data-aware text: shows the field's display text (its OnGetText, else its
// display format), or the text of `shownText`, and cannot be edited.
#include "ui/datalink.h"

#include <QLabel>
#include <functional>

namespace platform::ui {

class DBText : public QLabel, public DataControl {
public:
    explicit DBText(QWidget* parent = nullptr);

    // The text the control shows of its field's value (for example a number
    // in the workstation's notation); none: the field's display text. Not
    // asked for an empty field. Set it before the control is bound.
    std::function<QString(const db::Field& field)> shownText;

protected:
    void loadFromField() override;
    void writeToField(db::Field&) override {}
};

} // namespace platform::ui
