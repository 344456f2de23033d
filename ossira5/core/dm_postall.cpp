// Ending the pending edits of the examination record in one transaction.
#include "dm.h"

#include "db/connectionlost.h"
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

// The message of a save that failed because the connection to the database
// server was lost: whether the record was saved (not known when the
// connection went at the commit), whether the entries are kept, what to do,
// and the engine's `detail` last.
QString ServerLostMessage(bool atCommit, bool entriesKept, const QString& detail) {
    QString text;
    if (atCommit)
        text = QStringLiteral("It is not known whether the record was saved: the connection to the database server "
                              "was lost while it was being stored.");
    else
        text = QStringLiteral("The record was not saved: the connection to the database server was lost, or the "
                              "server cannot be reached.");
    if (!entriesKept)
        text += QStringLiteral(" The entries could not be kept: enter them again once the server is back.");
    else if (atCommit)
        text += QStringLiteral(" The entries are still shown. Once the server is back, look the record up before "
                               "you press Save again, so that it is not stored twice.");
    else
        text += QStringLiteral(" The entries are kept: press Save again once the server is back.");
    return text + QStringLiteral("\n\nDetails: ") + detail;
}

} // namespace

// A save that met a lost server connection says whether the record was saved;
// one refused before its transaction began leaves the buffers untouched, and
// the next save connects again.
bool TDM::PostAll() {
    const std::vector<Table*> record{&TblPatient, &TblPatPreg, &TblPatMark, &TblPatScan, &TblPatRisk, &TblPatBirth};
    // The posts of the record reach the miscellaneous row too (a posted
    // patient row ends the edit of its details).
    const std::vector<Table*> linkOrder = recordTablesInLinkOrder();
    const std::vector<PendingEdit> pending = pendingEdits(linkOrder);
    if (pending.empty()) {
        endClaimWhenFilled();
        return true;
    }
    if (OssiraConnection.inTransaction())
        throw DbError("save the record", ErrBadState,
                      QStringLiteral("a transaction is already open, so a refused save could not be undone"));
    bool started = false; // false: the transaction never began, the buffers are as they were
    try {
        OssiraConnection.inTransaction([&] {
            started = true;
            for (Table* t : record)
                if (t->active() && t->state() != DataSetState::Browse)
                    t->checkBrowseMode();
        });
        endClaimWhenFilled();
        return true;
    } catch (const std::exception& e) {
        QString restoreError;
        if (started) {
            try {
                restorePendingEdits(linkOrder, {&SrcPat, &srcPatMisc, &SrcPatPreg, &SrcPatMark, &SrcPatScan,
                                                &SrcPatRisk, &SrcPatBirth},
                                    pending);
            } catch (const std::exception& again) {
                restoreError = messageOf(again);
            }
        }
        if (const auto* lost = dynamic_cast<const ConnectionLostError*>(&e))
            platform::ui::Dialogs::message(ServerLostMessage(lost->operation() == QLatin1String("commit"),
                                                             restoreError.isEmpty(), lost->message()));
        else if (const auto* full = dynamic_cast<const DiskFullError*>(&e))
            // The refused save stored nothing of the record.
            platform::ui::Dialogs::message(
                diskFullText(LostOutcome::NothingSaved, *full,
                             restoreError.isEmpty()
                                 ? entriesKeptText(QStringLiteral("Save"))
                                 : QStringLiteral("The entries could not be kept (%1): enter them again once there "
                                                  "is space on the disk.")
                                       .arg(restoreError)));
        else if (restoreError.isEmpty())
            platform::ui::Dialogs::message(messageOf(e));
        else
            platform::ui::Dialogs::message(messageOf(e) + "\n" +
                                           QStringLiteral("The entered values could not be restored: ") + restoreError);
        return false;
    }
}

} // namespace ossira5
