// Ending the pending edits of the examination record in one transaction.
#include "dm.h"

#include "db/dberror.h"
#include "ui/dialogs.h"

#include <functional>

namespace ossira5 {

using namespace platform::db;

namespace {

// The state and typed values of a dataset that was being edited.
struct PendingEdit {
    Table* table;
    DataSetState state;
    Bookmark row; // Edit: the row being edited
    std::vector<std::pair<Field*, QVariant>> values; // Edit: the changed fields; Insert: every data field
};

bool differs(const QVariant& a, const QVariant& b) { return a.isNull() != b.isNull() || a != b; }

std::vector<PendingEdit> pendingEdits(const std::vector<Table*>& tables) {
    std::vector<PendingEdit> out;
    for (Table* t : tables) {
        if (!t->active() || t->state() == DataSetState::Browse)
            continue;
        PendingEdit p{t, t->state(), t->bookmark(), {}};
        for (const auto& f : t->fields()) {
            if (f->kind() != FieldKind::Data || f->dataType() == FieldType::AutoInc)
                continue;
            if (p.state == DataSetState::Insert || differs(f->value(), f->oldValue()))
                p.values.emplace_back(f.get(), f->value());
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Holds back the events of the record's datasets, fields and data sources
// while their buffers are put back: restoring a buffer is no edit of the
// user's, so no rule may run on it.
class EventsHeld {
public:
    EventsHeld(const std::vector<Table*>& tables, const std::vector<DataSource*>& sources) {
        for (Table* t : tables) {
            for (Dataset::Event* e : {&t->beforeInsert, &t->afterInsert, &t->onNewRecord, &t->beforeEdit,
                                      &t->afterEdit, &t->beforeCancel, &t->afterCancel, &t->beforeScroll,
                                      &t->afterScroll})
                hold(*e);
            for (const auto& f : t->fields()) {
                hold(f->onChange);
                hold(f->onValidate);
            }
        }
        for (DataSource* s : sources) {
            hold(s->onDataChange);
            hold(s->onStateChange);
        }
    }
    ~EventsHeld() {
        for (auto& restore : m_restore)
            restore();
    }
    EventsHeld(const EventsHeld&) = delete;
    EventsHeld& operator=(const EventsHeld&) = delete;

private:
    template <class F>
    void hold(F& event) {
        m_restore.push_back([&event, saved = event] { event = saved; });
        event = nullptr;
    }
    std::vector<std::function<void()>> m_restore;
};

// After a rollback: every dataset back to its stored row, then the pending
// edits back with their typed values. Edits are ended details first and begun
// masters first, so that no master's change makes a detail post its buffer.
void restorePendingEdits(const std::vector<Table*>& linkOrder, const std::vector<DataSource*>& sources,
                         const std::vector<PendingEdit>& pending) {
    EventsHeld held(linkOrder, sources);
    for (auto it = linkOrder.rbegin(); it != linkOrder.rend(); ++it)
        if ((*it)->active() && (*it)->state() != DataSetState::Browse)
            (*it)->cancel();
    for (Table* t : linkOrder)
        if (t->active())
            t->refresh();
    for (Table* t : linkOrder) {
        for (const auto& p : pending) {
            if (p.table != t)
                continue;
            if (p.state == DataSetState::Insert)
                t->append();
            else {
                t->gotoBookmark(p.row);
                t->edit();
            }
            for (const auto& [field, value] : p.values)
                field->setValue(value);
        }
    }
}

QString messageOf(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DbError*>(&e))
        return db->code() == ErrRefused ? db->message() : db->text();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

bool TDM::PostAll() {
    const std::vector<Table*> record{&TblPatient, &TblPatPreg, &TblPatMark, &TblPatScan, &TblPatRisk, &TblPatBirth};
    // The posts of the record reach the miscellaneous row too (a posted
    // patient row ends the edit of its details).
    const std::vector<Table*> linkOrder = recordTablesInLinkOrder();
    const std::vector<PendingEdit> pending = pendingEdits(linkOrder);
    if (pending.empty())
        return true;
    if (OssiraConnection.inTransaction())
        throw DbError("save the record", ErrBadState,
                      QStringLiteral("a transaction is already open, so a refused save could not be undone"));
    try {
        OssiraConnection.inTransaction([&] {
            for (Table* t : record)
                if (t->active() && t->state() != DataSetState::Browse)
                    t->checkBrowseMode();
        });
        return true;
    } catch (const std::exception& e) {
        QString text = messageOf(e);
        try {
            restorePendingEdits(linkOrder, {&SrcPat, &srcPatMisc, &SrcPatPreg, &SrcPatMark, &SrcPatScan, &SrcPatRisk,
                                            &SrcPatBirth},
                                pending);
        } catch (const std::exception& again) {
            text += "\n" + QStringLiteral("The entered values could not be restored: ") + messageOf(again);
        }
        platform::ui::Dialogs::message(text);
        return false;
    }
}

} // namespace ossira5
