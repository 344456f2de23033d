#pragma once
// Data-aware combo boxes. DBComboBox offers a list of texts and writes the
// chosen text. DBLookupCombo shows the display column of a lookup dataset
// and writes the key column of the chosen row into the field; Delete clears
// the field. Both write the field as soon as an entry is chosen.
#include "ui/datalink.h"

#include <QComboBox>

namespace platform::db {
class Dataset;
}

namespace platform::ui {

class DBComboBox : public QComboBox, public DataControl {
public:
    explicit DBComboBox(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void loadFromField() override;
    void writeToField(db::Field& field) override;
};

class DBLookupCombo : public QComboBox, public DataControl {
public:
    explicit DBLookupCombo(QWidget* parent = nullptr);

    // Fills the list from the open `lookup` dataset: one entry per row, the
    // text of `displayField`, the value of `keyField`. The dataset's
    // position is kept.
    void setLookup(db::Dataset* lookup, const QString& keyField, const QString& displayField);
    db::Dataset* lookupDataSet() const { return m_lookup; }
    const QString& lookupField() const { return m_keyField; }
    const QString& displayField() const { return m_displayField; }
    // Reads the lookup rows again.
    void refreshLookup();

    // Before the list drops down, and after the user chose an entry.
    std::function<void(QWidget* sender)> onBeforeDropDown;
    std::function<void(QWidget* sender)> onChange;

    void showPopup() override;

    // A read-only combo shows its value but takes no key, wheel or list
    // choice that would change it (Tab, Enter and Escape still pass).
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void loadFromField() override;
    void writeToField(db::Field& field) override;

private:
    void chosen(int index);
    bool m_readOnly = false;
    db::Dataset* m_lookup = nullptr;
    QString m_keyField;
    QString m_displayField;
    bool m_loading = false;
};

} // namespace platform::ui
