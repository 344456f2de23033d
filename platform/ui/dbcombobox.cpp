/*
 * Binds two combo boxes to a dataset field, one by text and one by key. A user's choice arrives
 * through Qt's `activated` signal, asks beginChange for permission, marks the control modified and
 * calls updateRecord, which ends in writeToField. Values travel the other way through
 * loadFromField, which only selects an entry. The lookup box also keeps each row's key as item
 * data, so showing a value is a search over those keys.
 */
#include "ui/dbcombobox.h"
#include "ui/guard.h"

#include <QWheelEvent>

#include "db/dataset.h"
#include "db/field.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace platform::ui {

// ---- list of texts -------------------------------------------------------

DBComboBox::DBComboBox(QWidget* parent) : QComboBox(parent), DataControl(this) {
    // `activated` reports choices of the user only; the setCurrentIndex in loadFromField does not
    // raise it, so showing a record is not taken for a change.
    connect(this, &QComboBox::activated, this, guarded([this](int) {
        if (!beginChange())
            return;
        setDataModified(true);
        updateRecord();
    }));
    loadFromField();
}

void DBComboBox::keyPressEvent(QKeyEvent* event) {
    if (filterKey(event))
        return;
    QComboBox::keyPressEvent(event);
}

void DBComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    focusLeft(event);
}

void DBComboBox::loadFromField() {
    const db::Field* f = field();
    // A text that is not in the list gives -1 and shows a blank box; the field itself is
    // untouched.
    setCurrentIndex(f ? findText(f->asString()) : -1);
}

void DBComboBox::writeToField(db::Field& f) {
    currentIndex() < 0 ? f.clear() : f.setValue(currentText());
}

// ---- lookup --------------------------------------------------------------

DBLookupCombo::DBLookupCombo(QWidget* parent) : QComboBox(parent), DataControl(this) {
    connect(this, &QComboBox::activated, this, guarded([this](int index) { chosen(index); }));
    loadFromField();
}

void DBLookupCombo::setLookup(db::Dataset* lookup, const QString& keyField, const QString& displayField) {
    m_lookup = lookup;
    m_keyField = keyField;
    m_displayField = displayField;
    refreshLookup();
}

void DBLookupCombo::refreshLookup() {
    // While this flag is set loadFromField returns at once, so a refresh during the walk does not
    // search a half-filled list. Qt selects the first entry added to an empty box, hence the
    // loadFromField call at the end.
    m_loading = true;
    clear();
    if (m_lookup && m_lookup->active()) {
        const db::Bookmark here = m_lookup->bookmark();
        m_lookup->disableControls();
        for (m_lookup->first(); !m_lookup->eof(); m_lookup->next())
            addItem(m_lookup->field(m_displayField).displayText(), m_lookup->field(m_keyField).value());
        if (here.valid)
            m_lookup->gotoBookmark(here);
        m_lookup->enableControls();
    }
    m_loading = false;
    loadFromField();
}

void DBLookupCombo::showPopup() {
    // The hook runs before the read-only test, so it is called even when no list opens.
    if (onBeforeDropDown)
        onBeforeDropDown(this);
    if (m_readOnly)
        return;
    QComboBox::showPopup();
}

void DBLookupCombo::wheelEvent(QWheelEvent* event) {
    if (m_readOnly) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void DBLookupCombo::chosen(int) {
    if (m_readOnly) {
        reload();
        return;
    }
    if (!beginChange())
        return;
    setDataModified(true);
    // The hook runs only after the value was written, so it does not hear of a failed update.
    if (updateRecord() && onChange)
        onChange(this);
}

void DBLookupCombo::keyPressEvent(QKeyEvent* event) {
    if (filterKey(event))
        return;
    if (m_readOnly) {
        switch (event->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            break;
        default:
            event->ignore(); // arrows, letters, Delete: the value stays
            return;
        }
    }
    if (event->key() == Qt::Key_Delete) {
        if (beginChange()) {
            // Setting the index in code raises no `activated`, so the clearing is marked and
            // written here; `onChange` does not run for it.
            setCurrentIndex(-1);
            setDataModified(true);
            updateRecord();
        }
        return;
    }
    QComboBox::keyPressEvent(event);
}

void DBLookupCombo::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    focusLeft(event);
}

void DBLookupCombo::loadFromField() {
    if (m_loading)
        return;
    const db::Field* f = field();
    int index = -1;
    // The first entry with an equal key wins if the lookup has duplicates. A null field or an
    // unknown key leaves the box blank.
    if (f && !f->isNull())
        for (int i = 0; i < count() && index < 0; ++i)
            if (itemData(i) == f->value())
                index = i;
    setCurrentIndex(index);
}

void DBLookupCombo::writeToField(db::Field& f) {
    const int i = currentIndex();
    i < 0 ? f.clear() : f.setValue(itemData(i));
}

} // namespace platform::ui
