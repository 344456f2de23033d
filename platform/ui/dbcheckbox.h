#pragma once
// Data-aware check box over a logical column or a yes/no column (1 yes,
// 0 no). Any other value (empty, -1 for unknown) shows the box greyed; a
// click sets yes or no and writes the field at once.
#include "ui/datalink.h"

#include <QCheckBox>

namespace platform::ui {

class DBCheckBox : public QCheckBox, public DataControl {
public:
    explicit DBCheckBox(QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void loadFromField() override;
    void writeToField(db::Field& field) override;
};

} // namespace platform::ui
