/*
 * Provides the common part of a fit dialog: the scrolling selection column, the buttons below it,
 * and the link between the curve on screen and the inputs it was made of. displayShown stores a
 * snapshot of DisplayInputs. Changes of the exclusion boxes and of the watched data source then
 * lead to inputChanged, which compares the present inputs with the snapshot and withdraws the
 * display once they differ. While a BusyScope lives, m_busy suspends that comparison and keeps the
 * dialog open. addSelectionColumn has to run before addButtons, which measures the scroll area and
 * uses the side column made there.
 */
#include "fitwindow.h"

#include "core/tablepasswords.h"
#include "core/windows/righttoleft.h"

#include "db/connection.h"
#include "db/query.h"
#include "ui/tag.h"

#include "core/dm.h"
#include "core/translation.h"
#include "db/datasource.h"
#include "ui/datalink.h"
#include "ui/dialogs.h"
#include "ui/activation.h"
#include "ui/guard.h"
#include "ui/workprogress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QPushButton>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::showErrorsOf;

using medianwidgets::named;

TFitWindow::TFitWindow(TDM& dm, const char* name, int tagId, const char* title, const QString& markerSql,
                       QWidget* parent)
    : QDialog(parent), m_dm(dm) {
    setObjectName(QLatin1String(name));
    platform::ui::setTag(this, tagId);
    setWindowTitle(QLatin1String(title));
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    // The query gets its SQL here but is not opened. The encryption hook has to be set before the
    // first open.
    AdsQuery1 = std::make_unique<platform::db::Query>(&dm.OssiraConnection, QStringLiteral("AdsQuery1"));
    AdsQuery1->beforeOpen = EnableQueryEncryption;
    AdsQuery1->setSql(markerSql);
    // showEvent sets m_showFailed before it loads, so an activation that arrives during the show
    // does not run activated() a second time.
    new platform::ui::ActivationWatcher(this, [this] {
        if (!m_showFailed)
            showErrorsOf([this] { activated(); }, platform::db::LostOutcome::NothingChanged);
    });
}

// The listener's callbacks capture this window, so they must not outlive it. If the source went
// first, sourceGone has already cleared m_watched and there is nothing to remove.
TFitWindow::~TFitWindow() {
    if (m_watched && m_watchId)
        m_watched->removeListener(m_watchId);
}

int TFitWindow::ChosenMarker() const { return medianwidgets::chosenMarker(cbParameter); }

bool TFitWindow::DisplayMatchesInputs() const { return m_shownInputs && *m_shownInputs == DisplayInputs(); }

void TFitWindow::displayShown() { m_shownInputs = DisplayInputs(); }

// Changing a box and changing it back does not restore the display: the first change has already
// dropped the snapshot.
void TFitWindow::inputChanged() {
    if (m_busy || !m_shownInputs || *m_shownInputs == DisplayInputs())
        return;
    // Dropped before the virtual call, so that an input changed by displayWithdrawn itself returns
    // at once instead of withdrawing again.
    m_shownInputs.reset();
    displayWithdrawn();
}

void TFitWindow::refuseChangedInputs() {
    BtnUseNew->setEnabled(false);
    platform::ui::Dialogs::message(
        GetText(635429, QStringLiteral("The inputs were changed after the display: the curve shown is not the one "
                                       "they give. Press Display again and apply the curve it shows.")),
        this);
}

// Call it once the exclusion boxes exist. A null box is skipped, as the origin box may be where
// the window does not offer it.
void TFitWindow::watchInputs(platform::db::DataSource* list) {
    for (QCheckBox* b : {Exclusions.Mult, Exclusions.Diab, Exclusions.IVF, Exclusions.Smoker, Exclusions.LMP,
                         Exclusions.Own, Exclusions.Race})
        if (b)
            QObject::connect(b, &QCheckBox::toggled, this, platform::ui::guarded([this] { inputChanged(); }));
    // The old listener goes before the pointer to its source is overwritten. An id of 0 means that
    // no listener is registered.
    if (m_watched && m_watchId)
        m_watched->removeListener(m_watchId);
    m_watched = list;
    m_watchId = 0;
    if (!list)
        return;
    platform::db::DataSource::Listener l;
    // A value of the list's row written (a date, a level, a box), or the row moved.
    l.dataChanged = [this](platform::db::Field*) { showErrorsOf([this] { inputChanged(); }); };
    l.sourceGone = [this] { m_watched = nullptr, m_watchId = 0; };
    m_watchId = list->addListener(std::move(l));
}

bool TFitWindow::commitTypedChange() { return platform::ui::DataControl::commitFocused(); }

// m_was keeps the state found, so scopes can nest: an inner one puts back true, and only the
// outermost, which found false, compares the inputs at its end.
TFitWindow::BusyScope::BusyScope(TFitWindow& w)
    : m_window(w), m_was(w.m_busy),
      m_progress(std::make_unique<platform::ui::WorkProgress>(&w, w.windowTitle(),
                                                              GetText(41501, QStringLiteral("Cancel")))) {
    // Set last: if building the progress window throws, no destructor runs, and the flag would
    // otherwise stay on and the dialog could not be closed.
    w.m_busy = true;
}

TFitWindow::BusyScope::~BusyScope() {
    // The progress window goes while m_busy is still set, so whatever its closing sets off can
    // neither close the dialog nor withdraw the display.
    m_progress.reset();
    m_window.m_busy = m_was;
    // What the step left may differ from the display's inputs (a list the
    // step changed): the display is withdrawn then.
    if (!m_was)
        showErrorsOf([this] { m_window.inputChanged(); });
}

QString TFitWindow::measurementsReadText(qint64 read) {
    return GetText(635710, QStringLiteral("%1 measurements read")).arg(QLocale().toString(read));
}

// The nesting is root, m_side, the scroll area, the selection widget and the returned column. What
// the caller adds to the column scrolls; what goes into m_side stays in view. gbParameter is
// created but not placed, so the caller has to add it to a layout.
QVBoxLayout* TFitWindow::addSelectionColumn(QHBoxLayout*& root, QGridLayout*& parameterGrid) {
    root = new QHBoxLayout(this);
    m_side = new QVBoxLayout;
    root->addLayout(m_side, 0);
    m_selectionScroll = new QScrollArea(this);
    m_selectionScroll->setObjectName(QStringLiteral("SelectionScroll"));
    m_selectionScroll->setFrameShape(QFrame::NoFrame);
    m_selectionScroll->setWidgetResizable(true);
    m_selectionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* selection = new QWidget;
    selection->setObjectName(QStringLiteral("Selection"));
    auto* column = new QVBoxLayout(selection);
    column->setContentsMargins(0, 0, 0, 0);
    m_selectionScroll->setWidget(selection);
    m_side->addWidget(m_selectionScroll, 1);
    cbParameter = named(new QComboBox(this), "cbParameter");
    column->addWidget(cbParameter);
    gbParameter = named(new QGroupBox(QStringLiteral("Parameter"), this), "gbParameter", 400458);
    parameterGrid = new QGridLayout(gbParameter);
    return column;
}

void TFitWindow::addExclusions(bool withOrigin) { Exclusions = medianwidgets::addExclusionGroups(this, withOrigin); }

QVBoxLayout* TFitWindow::addButtons(QVBoxLayout* column) {
    // Brings the column's layout up to date now, so that the width measured next includes the
    // controls just added.
    column->activate();
    fitSelectionWidth();
    QVBoxLayout* below = m_side ? m_side : column;
    const medianwidgets::FitButtons b = medianwidgets::addFitButtons(this, below);
    BitBtn1 = b.Display;
    BtnPrint = b.Print;
    BtnUseNew = b.UseNew;
    BitBtn4 = b.Help;
    BitBtn3 = b.Close;
    return below;
}

// Room for the vertical scroll bar is added whether it shows or not: a selection 300 pixels wide
// with a bar of 16 gets at least 316.
void TFitWindow::fitSelectionWidth() {
    // The selection is as wide as its controls (their translated captions
    // too): it scrolls down, never sideways.
    if (QWidget* selection = m_selectionScroll ? m_selectionScroll->widget() : nullptr)
        m_selectionScroll->setMinimumWidth(selection->minimumSizeHint().width() +
                                           m_selectionScroll->verticalScrollBar()->sizeHint().width());
}

void TFitWindow::showEvent(QShowEvent* e) {
    fitSelectionWidth();
    QDialog::showEvent(e);
    // One message when the window cannot read what it shows: its activation
    // does not try again until it is shown again.
    if (!e->spontaneous()) {
        // Stays true if FormShow or activated throws, since the line that clears it is reached
        // only after both succeed.
        m_showFailed = true;
        showErrorsOf([this] {
            FormShow();
            activated();
            m_showFailed = false;
        });
    }
}

// QDialog's accept, reject and close all end here, so this one test covers the buttons, Escape and
// the title bar.
void TFitWindow::done(int r) {
    if (m_busy)
        return;
    QDialog::done(r);
}

bool TFitWindow::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

} // namespace ossira5
