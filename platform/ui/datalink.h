#pragma once
// The link of a data-aware control to one field of a data source: it follows
// the source's dataset (row moves, value changes, state changes) and lets
// the control put the dataset into edit mode and write the field.
//
// DataControl is the common part of the data-aware controls: the link, the
// Modified flag (the user changed the shown value since it was loaded), the
// writing of that change into the field, and the events the windows bind
// (OnExit after a change was written or refused, OnKeyPress before a key).
#include "db/datasource.h"

#include <QString>
#include <functional>
#include <stdexcept>

class QFocusEvent;
class QKeyEvent;
class QWidget;

namespace platform::db {
class Field;
}

namespace platform::ui {

// Thrown by a field's validation handler that refused a value and has told
// the user why: the dataset keeps the field's previous value and the control
// shows it again without a further message.
class ValueRefused : public std::runtime_error {
public:
    explicit ValueRefused(const QString& why) : std::runtime_error(why.toStdString()) {}
};

class FieldDataLink {
public:
    FieldDataLink() = default;
    ~FieldDataLink();
    FieldDataLink(const FieldDataLink&) = delete;
    FieldDataLink& operator=(const FieldDataLink&) = delete;

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return m_source; }
    void setFieldName(const QString& name);
    const QString& fieldName() const { return m_fieldName; }

    // The field in the open dataset (found without regard to case); null when
    // there is no source, the dataset is closed or it has no such field.
    db::Field* field() const;
    bool editing() const; // the dataset is in edit or insert mode
    // Puts the dataset into edit mode unless it is already editing; false
    // when the field cannot be changed (no field, read-only field). The
    // change notices of this call do not reach the control.
    bool edit();

    // Called when the field's value or the row changed (and when the link is set).
    std::function<void()> onDataChange;
    std::function<void()> onStateChange;

    // While true, the notices of the dataset do not reach the control.
    bool muted = false;

private:
    void attach();
    void detach();
    db::DataSource* m_source = nullptr;
    QString m_fieldName;
    int m_listener = 0;
};

class DataControl {
public:
    explicit DataControl(QWidget* widget);
    virtual ~DataControl() = default;
    DataControl(const DataControl&) = delete;
    DataControl& operator=(const DataControl&) = delete;

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString& name);
    const QString& dataField() const { return m_link.fieldName(); }
    db::Field* field() const { return m_link.field(); }

    // The user changed the shown value since it was loaded from the field.
    bool isDataModified() const { return m_modified; }

    // Writes a pending change into the field. False when the field refused
    // the value (the control shows the field's value again) or the value
    // does not convert (the error is shown and the control keeps the text
    // and the focus); true otherwise.
    virtual bool updateRecord();

    // After the control lost the focus and its change was written.
    std::function<void(QWidget* sender)> onExit;
    // Before a key is handled: set `key` to 0 to swallow it.
    std::function<void(QWidget* sender, int& key)> onKeyPress;

    // The data control of a widget, or null.
    static DataControl* of(QWidget* widget);
    // Writes the pending change of the data control that has the focus (a
    // button that takes no focus calls this before it saves).
    static bool commitFocused();

protected:
    // Shows the field's value (or nothing when there is no field).
    virtual void loadFromField() = 0;
    // Writes the shown value into `field`; throws what the field throws.
    virtual void writeToField(db::Field& field) = 0;

    // Before a user change: puts the dataset into edit mode; false when the
    // field cannot be changed (the control shows the field's value again).
    bool beginChange();
    void setDataModified(bool m) { m_modified = m; }
    // Runs onKeyPress; true when the key was swallowed.
    bool filterKey(QKeyEvent* event);
    // The focus left the control: write the change, then run onExit.
    void controlExited();
    // From the control's focus-out event: the focus went to another control
    // of the window. A pop-up of the control, or the window losing the
    // focus to another window or program, leaves the change pending.
    void focusLeft(const QFocusEvent* event);
    void reload();

    QWidget* m_widget;

private:
    FieldDataLink m_link;
    bool m_modified = false;
};

} // namespace platform::ui
