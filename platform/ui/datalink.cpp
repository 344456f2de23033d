/*
 * Connects a control to one field of a dataset, from the first keystroke to the written value.
 * FieldDataLink listens to the data source and passes on the notices that concern its field;
 * DataControl answers them by reloading. A user change first goes through beginChange, which
 * starts the dataset's edit, and is later written by updateRecord, usually when the focus leaves.
 * The muted flag holds back notices that the control causes itself, since a reload at that moment
 * would drop what the user typed.
 */
#include "ui/datalink.h"
#include "ui/dialogs.h"

#include "db/dataset.h"
#include "db/dberror.h"
#include "ui/guard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace platform::ui {

using db::DataSetState;
using db::DbError;
using db::Field;

FieldDataLink::~FieldDataLink() { detach(); }

void FieldDataLink::setDataSource(db::DataSource* source) {
    if (source == m_source)
        return;
    detach();
    m_source = source;
    attach();
    // Also called when the new source is null, so that the control stops showing the old field's
    // value.
    if (onDataChange)
        onDataChange();
}

void FieldDataLink::setFieldName(const QString& name) {
    m_fieldName = name;
    if (onDataChange)
        onDataChange();
}

void FieldDataLink::attach() {
    if (!m_source)
        return;
    db::DataSource::Listener l;
    l.dataChanged = [this](Field* changed) {
        if (muted || !onDataChange)
            return;
        // A notice without a field concerns the whole row; a notice for another field is passed
        // over.
        if (!changed || changed == field())
            onDataChange();
    };
    l.stateChanged = [this] {
        if (!muted && onStateChange)
            onStateChange();
    };
    l.sourceGone = [this] {
        // The source is going away: with the pointer cleared, detach() will not call
        // removeListener on it.
        m_source = nullptr;
        m_listener = 0;
        if (onDataChange)
            onDataChange();
    };
    l.showsValues = true;
    m_listener = m_source->addListener(std::move(l));
}

void FieldDataLink::detach() {
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    m_listener = 0;
}

Field* FieldDataLink::field() const {
    if (!m_source || !m_source->dataSet() || m_fieldName.isEmpty() || !m_source->dataSet()->active())
        return nullptr;
    return m_source->dataSet()->findField(m_fieldName);
}

bool FieldDataLink::editing() const {
    const db::Dataset* ds = m_source ? m_source->dataSet() : nullptr;
    return ds && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert);
}

bool FieldDataLink::edit() {
    Field* f = field();
    // Fields of a kind other than Data are refused just like read-only ones.
    if (!f || f->readOnly || f->kind() != db::FieldKind::Data)
        return false;
    if (editing())
        return true;
    // The caller may have muted the link already, so the earlier state is put back, also when
    // edit() throws.
    const bool wasMuted = muted;
    muted = true;
    try {
        // Starting the edit may end the pending edits of detail rows, and
        // their rules may post this row again: then a second edit holds.
        for (int attempt = 0; attempt < 2 && !editing(); ++attempt)
            m_source->dataSet()->edit();
    } catch (...) {
        muted = wasMuted;
        throw;
    }
    muted = wasMuted;
    return editing();
}

DataControl::DataControl(QWidget* widget) : m_widget(widget) {
    m_link.onDataChange = [this] { reload(); };
}

void DataControl::setDataSource(db::DataSource* source) { m_link.setDataSource(source); }
void DataControl::setDataField(const QString& name) { m_link.setFieldName(name); }

// A cross cast: it finds the DataControl base of a widget class that derives from both, and gives
// null for other widgets or for no widget.
DataControl* DataControl::of(QWidget* widget) { return dynamic_cast<DataControl*>(widget); }

bool DataControl::commitFocused() {
    DataControl* c = of(QApplication::focusWidget());
    return !c || c->updateRecord();
}

void DataControl::reload() {
    m_modified = false;
    loadFromField();
}

bool DataControl::beginChange() {
    try {
        if (m_link.edit())
            return true;
    } catch (const DbError& e) {
        Dialogs::error(db::operationErrorText({}, e, db::LostOutcome::NothingChanged), {}, m_widget);
    }
    // Reached after a refusal as well as after an error, so that the control does not keep a
    // change that cannot be written.
    reload();
    return false;
}

bool DataControl::updateRecord() {
    if (!m_modified)
        return true;
    Field* f = field();
    // The edit has ended or the field is gone, so there is nothing to write into; the change is
    // dropped and the caller may go on.
    if (!f || !m_link.editing()) {
        reload();
        return true;
    }
    // Writing the field sends a change notice. Unmuted, it would reload the control and clear
    // m_modified in the middle of the write.
    m_link.muted = true;
    try {
        writeToField(*f);
    } catch (const ValueRefused&) {
        m_link.muted = false;
        reload();
        return false;
    } catch (const DbError& e) {
        m_link.muted = false;
        Dialogs::error(db::operationErrorText({}, e), {}, m_widget);
        QPointer<QWidget> w = m_widget;
        // Setting the focus has to wait until the focus change in progress is finished; the
        // guarded pointer covers a widget deleted before then.
        QTimer::singleShot(0, m_widget, [w] {
            if (w)
                w->setFocus();
        });
        return false;
    }
    m_link.muted = false;
    // The field may show the value in its own form (a display format).
    const bool modified = m_modified;
    loadFromField();
    // The flag survives the write so that onExit can still ask isDataModified(); controlExited
    // clears it afterwards.
    m_modified = modified;
    return true;
}

bool DataControl::filterKey(QKeyEvent* event) {
    if (!onKeyPress)
        return false;
    int key = event->key();
    // A key whose handler failed is taken: the failure is shown.
    bool failed = true;
    showErrorsOf([&] {
        onKeyPress(m_widget, key);
        failed = false;
    });
    return failed || key == 0;
}

void DataControl::focusLeft(const QFocusEvent* event) {
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    controlExited();
}

void DataControl::controlExited() {
    if (!updateRecord())
        return;
    if (onExit)
        showErrorsOf([this] { onExit(m_widget); });
    m_modified = false;
}

} // namespace platform::ui
