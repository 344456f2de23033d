/*
 * Keeps four tool buttons in step with the dataset behind a data source and turns their clicks
 * into moves. Calls from the source's listener go to scheduleUpdate, which queues a single
 * updateButtons for the event loop; a click goes through btnClick, which refreshes the buttons at
 * once. The dataset is asked of the source at the moment of use and not stored, so a source that
 * changes its dataset needs no rebinding here. m_listener is 0 while no listener is registered.
 */
#include "ui/dbnavigator.h"
#include "ui/guard.h"

#include "ui/dialogs.h"

#include "db/dataset.h"
#include "db/connectionlost.h"
#include "db/dberror.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>

namespace platform::ui {

namespace {

struct ButtonInfo {
    const char* name;
    const char* glyph;
    const char* hint;
    const char* operation;
};

// Indexed by the value of NavigateButton, so the rows must keep the order of that enum: row 2 is
// Next.
constexpr ButtonInfo kButtons[] = {{"First", "|<", "First record", "move to the first row"},
                                   {"Prior", "<", "Prior record", "move to the prior row"},
                                   {"Next", ">", "Next record", "move to the next row"},
                                   {"Last", ">|", "Last record", "move to the last row"}};

int indexOf(DBNavigator::NavigateButton which) { return static_cast<int>(which); }

} // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(kButtons[i].name));
        b->setText(QLatin1String(kButtons[i].glyph));
        b->setToolTip(QLatin1String(kButtons[i].hint));
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        m_buttons[i] = b;
        // The loop index doubles as the enum value. The lambda keeps its own copy, since i is gone
        // when the click comes.
        const auto which = static_cast<NavigateButton>(i);
        connect(b, &QToolButton::clicked, this, guarded([this, which] { btnClick(which); }));
    }
    updateButtons();
}

// The listener's lambdas hold this, so they must be off the source before the navigator is gone.
DBNavigator::~DBNavigator() { detach(); }

QToolButton* DBNavigator::button(NavigateButton which) const { return m_buttons[indexOf(which)]; }

void DBNavigator::setDataSource(db::DataSource* source) {
    if (source == m_source)
        return;
    // detach works on m_source, so it has to run before the new source is stored; otherwise the
    // old source would keep calling this navigator.
    detach();
    m_source = source;
    attach();
    updateButtons();
}

void DBNavigator::attach() {
    if (!m_source)
        return;
    db::DataSource::Listener l;
    l.dataChanged = [this](db::Field*) { scheduleUpdate(); };
    l.stateChanged = [this] { scheduleUpdate(); };
    // The source is going away, so its pointer is dropped without a removeListener. updateButtons
    // then finds no dataset and disables all four.
    l.sourceGone = [this] {
        m_source = nullptr;
        m_listener = 0;
        updateButtons();
    };
    m_listener = m_source->addListener(std::move(l));
}

void DBNavigator::detach() {
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    m_listener = 0;
}

void DBNavigator::scheduleUpdate() {
    // The dataset tells its sources of a move before it has set its bof and
    // eof flags; the buttons are set once the move is complete.
    if (m_updatePending)
        return;
    m_updatePending = true;
    // A burst of changes ends in one update, because the flag stays set until updateButtons clears
    // it. With this as the timer's context, nothing fires after the navigator is destroyed.
    QTimer::singleShot(0, this, guarded([this] { updateButtons(); }));
}

void DBNavigator::updateButtons() {
    m_updatePending = false;
    const db::Dataset* ds = m_source ? m_source->dataSet() : nullptr;
    const bool open = ds && ds->active() && !ds->isEmpty();
    // bof and eof are asked only when open is true, so a null dataset is not touched here.
    const bool atStart = !open || ds->bof();
    const bool atEnd = !open || ds->eof();
    button(NavigateButton::First)->setEnabled(!atStart);
    button(NavigateButton::Prior)->setEnabled(!atStart);
    button(NavigateButton::Next)->setEnabled(!atEnd);
    button(NavigateButton::Last)->setEnabled(!atEnd);
}

void DBNavigator::btnClick(NavigateButton which) {
    db::Dataset* ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active())
        return;
    if (beforeAction && !beforeAction(which))
        return;
    // The hook may have closed or replaced the dataset.
    ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active())
        return;
    // Stays false when the move throws: onClick is then skipped, while the buttons are still
    // refreshed.
    bool moved = false;
    try {
        switch (which) {
        case NavigateButton::First: ds->first(); break;
        case NavigateButton::Prior: ds->prior(); break;
        case NavigateButton::Next: ds->next(); break;
        case NavigateButton::Last: ds->last(); break;
        }
        moved = true;
    } catch (const db::DbError& e) {
        Dialogs::error(db::lostConnectionOf(e) ? db::operationErrorText({}, e, db::LostOutcome::NothingChanged) : e.text(),
                       {}, this);
    } catch (const std::exception& e) {
        // Such an exception need not say what was being done, so the text is put together here, as
        // in "move to the next row of Orders: ..." for a dataset named Orders.
        Dialogs::error(QLatin1String(kButtons[indexOf(which)].operation) + QStringLiteral(" of ") + ds->name() +
                           QStringLiteral(": ") + QString::fromLocal8Bit(e.what()),
                       {}, this);
    }
    updateButtons();
    if (moved && onClick)
        onClick(which);
}

} // namespace platform::ui
