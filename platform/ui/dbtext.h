#pragma once
// Data-aware text: shows the field's display text (its OnGetText, else its
// display format) and cannot be edited.
#include "ui/datalink.h"

#include <QLabel>

namespace platform::ui {

class DBText : public QLabel, public DataControl {
public:
    explicit DBText(QWidget* parent = nullptr);

protected:
    void loadFromField() override;
    void writeToField(db::Field&) override {}
};

} // namespace platform::ui
