/*
 * Runs the main window for lots: a grid over the shared table DM->tbl_OsLots with filter lists, a
 * navigator, six marker buttons and the export, print and guide buttons. A cell edit travels from
 * EditCell through the cell editor to CommitCell, which changes the field, and commitPendingEdit
 * then posts the lot. Moves in the grid, filters, the new-lot wizard, marker views, printing and
 * closing call commitPendingEdit first and stop when it returns false. Closing passes through
 * closeEvent, FormCloseQuery and the close delay, whose timer calls close() again when it runs
 * out.
 */
#include "mainform.h"

#include "celleditor.h"
#include "lotguide.h"
#include "markerdataform.h"
#include "newlotwizard.h"

#include "exportentry.h"
#include "handoff.h"

#include "core/datamain.h"
#include "core/harvelglobals.h"
#include "core/gridfilter.h"
#include "core/lotprint.h"
#include "core/lotrules.h"
#include "core/newlot.h"
#include "core/setup.h"
#include "core/startup.h"

#include "core/programchannels.h"
#include "core/serverconfig.h"
#include "core/settingscatalog.h"
#include "core/translation.h"

#include "db/connectionlost.h"
#include "db/query.h"
#include "db/table.h"
#include "report/output.h"
#include "report/report.h"
#include "shell/closerequest.h"
#include "shell/paths.h"
#include "ui/activation.h"
#include "ui/datetext.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace harvel {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using namespace platform::db;
using platform::ui::Button;
using platform::ui::Dialogs;

// Set by the constructor once the session has started; the destructor clears it only if it still
// points to the window being destroyed.
TMainForm* MainForm = nullptr;

namespace {

// The grid's columns: the field shown, its title (the key of section Columns) and width.
// The instrument is the lot's own text: one typed in the new-lot wizard that
// the analyser list lacks is shown as stored and printed, not left blank.
struct GridColumn {
    const char* field;
    const char* title;
    int width;
};
// The position in this table is the column number used throughout: by m_titles, kFilterColumns,
// the switch in EditCell and the field list in CommitCell. Moving or inserting a column means
// changing all of them together.
const GridColumn kGridColumns[] = {{"Lookupmarker", "Marker", 120},   {"LookupUnits", "Unit", 90},
                                   {"StartDate", "StartDate", 100},  {"EndDate", "EndDate", 100},
                                   {"LOTNumber", "LOTNumber", 150},  {"Instrument", "Instrument", 180}};
// The grid columns (counted from 0) with a filter list, and their filter slots' grid numbers.
const int kFilterColumns[] = {0, 1, 4, 5};

// The four fixed entries are told from database values by their text alone, so filling the lists
// and reading a pick must use the same constants.
const QString kAll = QStringLiteral("(All)");
const QString kEmpty = QStringLiteral("(Empty)");
const QString kNotEmpty = QStringLiteral("(Not empty)");
const QString kClear = QStringLiteral("(Clear filter)");

// A date cell's text (the editor commits ISO dates; a typed text is read as
// every typed date is, in the workstation's order).
QDate dateOfText(const QString& text) {
    return platform::ui::dateFromTypedText(text, platform::ui::workstationDateFormat());
}

// Reads the first column of the query into a list, trimmed, without blanks and repeats. The first
// appearance counts, so the order is that of the SQL: rows "B ", "", "A", "B" give B, A.
QStringList distinctValues(const QString& sql) {
    auto q = DM->NewQuery();
    q->setSql(sql);
    TDM::AttachQueryHook(*q);
    q->open();
    QStringList values;
    for (q->first(); !q->eof(); q->next()) {
        const QString v = q->fields().front()->asString().trimmed();
        if (!v.isEmpty() && !values.contains(v))
            values << v;
    }
    return values;
}

} // namespace

QString HarvelVersion() {
#ifdef OSSIRA5_VERSION
    return QStringLiteral(OSSIRA5_VERSION);
#else
    return QStringLiteral("Value Not Available");
#endif
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Harvel Version ") + HarvelVersion());
    buildWindow();
    BViewExportedData->setEnabled(false);
    if (!DM)
        throw StartError(QStringLiteral("Can't connect shared database.\r\nthe data module does not exist"));
    // Export was built disabled and is enabled only after the session has started. An exception
    // from the start leaves the constructor, so no window with a working Export button comes of
    // it.
    lbInfo1->setText(StartHarvelSession(*DM));
    bExport->setEnabled(true);
    BindLotRules(*DM);
    m_timer = NewEventLoopTimer();
    m_closeDelay = std::make_unique<CloseDelay>(*DM, *m_timer);
    // Label1 lies inside PanelMsg, so the panel's own text is cleared first; otherwise the two
    // texts would be drawn over each other.
    m_closeDelay->onWaiting = [this] {
        Label1->setText(Lang(QStringLiteral("TextMain"), QStringLiteral("ScrollText"),
                             QStringLiteral("The start of Ossira will be delayed until  a Shared Database export has been performed")));
        PanelMsg->clear();
        Label1->setVisible(true);
    };
    m_closeDelay->onElapsed = [this] { Timer1Timer(); };
    MainForm = this;
    FormCreate();
    // What a crashed run left in clear text (the viewer's copy, the hand-off's
    // files) goes before anything else.
    try {
        // Success and failure both end up in m_startNote, which FormShow adds below the panel's
        // text. A failed removal is logged and does not stop the start.
        const QStringList removed = RemoveClearTextLeftovers(ExportTempDir(platform::shell::programFolder()));
        if (!removed.isEmpty()) {
            m_startNote = LeftoversRemovedText(removed);
            qInfo("Harvel: %s", qPrintable(m_startNote));
        }
    } catch (const std::exception& e) {
        m_startNote = QString::fromLocal8Bit(e.what());
        qWarning("Harvel: %s", e.what());
    }
    try {
        // A request from the channel calls close() and so meets the same checks as the Close
        // button: a refused post or the close delay can still keep the window open. If the
        // listener cannot be set up, the program runs on without it.
        m_closeRequests = new platform::shell::CloseRequestListener(QString::fromLatin1(ossira5::kCompanionChannel),
                                                                    [this] { close(); }, this);
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
    new platform::ui::ActivationWatcher(this, [this] { FormActivate(); });
}

TMainForm::~TMainForm() {
    if (MainForm == this)
        MainForm = nullptr;
}

// The close delay is built around one timer, so another timer needs another CloseDelay. Both
// callbacks are carried over; without them the new one would neither show the waiting text nor
// close the window when the time is up.
void TMainForm::setDelayTimer(std::unique_ptr<DelayTimer> timer) {
    m_timer = std::move(timer);
    auto elapsed = m_closeDelay->onElapsed;
    auto waiting = m_closeDelay->onWaiting;
    m_closeDelay = std::make_unique<CloseDelay>(*DM, *m_timer);
    m_closeDelay->onElapsed = elapsed;
    m_closeDelay->onWaiting = waiting;
}

void TMainForm::buildWindow() {
    setFixedSize(794, 678);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    DBNavigator1 = new platform::ui::DBNavigator(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setDataSource(&DM->src_OsLots);
    top->addWidget(DBNavigator1);
    const auto navButton = [&](const char* name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
        // Without focus of their own, these buttons leave the keyboard in the grid when clicked.
        // The grid's FocusOut would otherwise set ScrollAllowed to true as a side effect of the
        // click.
        b->setFocusPolicy(Qt::NoFocus);
        top->addWidget(b);
        return b;
    };
    NavDelete = navButton("NavDelete", QStringLiteral("\u2212"), QStringLiteral("Delete record"));
    NavPost = navButton("NavPost", QStringLiteral("\u2713"), QStringLiteral("Post edit"));
    NavCancel = navButton("NavCancel", QStringLiteral("\u2717"), QStringLiteral("Cancel edit"));
    NavRefresh = navButton("NavRefresh", QStringLiteral("\u21BB"), QStringLiteral("Refresh data"));
    btn_New = new QPushButton(QStringLiteral("New"), this);
    btn_New->setObjectName(QStringLiteral("btn_New"));
    top->addWidget(btn_New);
    LMDSimpleLabel1 = new QLabel(this);
    LMDSimpleLabel1->setObjectName(QStringLiteral("LMDSimpleLabel1"));
    LMDSimpleLabel1->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    LMDSimpleLabel1->setWordWrap(true);
    top->addWidget(LMDSimpleLabel1, 1);
    layout->addLayout(top);

    // The open lot of each marker; a click shows the marker's lot history.
    auto* current = new QHBoxLayout;
    for (int n = 1; n <= 6; ++n) {
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("ViewMarker%1").arg(n));
        // The property marks the marker buttons for FormCreate, which leaves their texts
        // untranslated. Its value is the marker's number, 1 to 6, while the array counts from 0.
        b->setProperty("tag", n);
        connect(b, &QPushButton::clicked, this, guarded([this, n] { ViewMarkerClick(n); }));
        MarkerButtons[static_cast<size_t>(n - 1)] = b;
        current->addWidget(b);
    }
    layout->addLayout(current);

    DBGridEh1 = new platform::ui::DBGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataSource(&DM->src_OsLots);
    for (const GridColumn& c : kGridColumns)
        DBGridEh1->addColumn(QLatin1String(c.field), QLatin1String(c.title), c.width);
    DBGridEh1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The filter row, over the grid's columns.
    auto* filterRow = new QWidget(this);
    auto* filters = new QHBoxLayout(filterRow);
    m_filterRow = filters;
    filters->setSpacing(0);
    int slot = 0;
    // A slot is used up only when its column comes by, so kFilterColumns must be in ascending
    // order. Columns 0, 1, 4 and 5 take slots 0 to 3; columns 2 and 3 get an empty cell of the
    // same width, which keeps the later lists over their columns.
    for (int column = 0; column < 6; ++column) {
        QWidget* cell;
        if (slot < 4 && kFilterColumns[slot] == column) {
            auto* list = new QComboBox(filterRow);
            list->setObjectName(QStringLiteral("Filter%1").arg(column + 1));
            // The signal activated comes from the user's pick, also when the same entry is picked
            // again. Columns are handed on counted from 1, so the list over column 4 reports 5, as
            // its object name Filter5 does.
            connect(list, &QComboBox::activated, this, guarded([this, list, column](int) {
                if (!m_filling)
                    DBGridEh1ApplyFilter(column + 1, list->currentText());
            }));
            FilterLists[static_cast<size_t>(slot++)] = list;
            cell = list;
        } else {
            cell = new QWidget(filterRow);
        }
        cell->setFixedWidth(kGridColumns[column].width);
        filters->addWidget(cell);
    }
    filters->addStretch(1);
    layout->addWidget(filterRow);
    layout->addWidget(DBGridEh1, 1);
    m_cellEditor = new CellEditor(DBGridEh1);
    connect(DBGridEh1, &QTableView::doubleClicked, this, guarded([this](const QModelIndex& i) { EditCell(i.column()); }));
    // Mouse presses in a table view arrive at its viewport, keys and focus changes at the view
    // itself, so eventFilter has to watch both.
    DBGridEh1->viewport()->installEventFilter(this);
    DBGridEh1->installEventFilter(this);

    PanelMsg = new QLabel(this);
    PanelMsg->setObjectName(QStringLiteral("PanelMsg"));
    PanelMsg->setStyleSheet(QStringLiteral("color: green;"));
    PanelMsg->setMinimumHeight(52);
    PanelMsg->setAlignment(Qt::AlignCenter);
    auto* panel = new QVBoxLayout(PanelMsg);
    Label1 = new QLabel(PanelMsg);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->hide();
    lbInfo1 = new QLabel(PanelMsg);
    lbInfo1->setObjectName(QStringLiteral("lbInfo1"));
    lbInfo1->hide();
    panel->addWidget(Label1);
    panel->addWidget(lbInfo1);
    layout->addWidget(PanelMsg);

    auto* bottom = new QHBoxLayout;
    const auto button = [&](const char* name, const char* text) {
        // The English text is also the key that FormCreate looks up in section Buttons. Rewording
        // it here loses the translation unless the language data changes too.
        auto* b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        bottom->addWidget(b);
        return b;
    };
    bExport = button("bExport", "Export");
    bExport->setDefault(true);
    bExport->setEnabled(false);
    BViewExportedData = button("BViewExportedData", "View Exported Data");
    Button3 = button("Button3", "Historical Export");
    BitBtn1 = button("BitBtn1", "Print");
    BtnHowTo = button("BtnHowTo", "How To...");
    bottom->addStretch(1);
    CancelBtn = button("CancelBtn", "Close");
    layout->addLayout(bottom);

    connect(bExport, &QPushButton::clicked, this, guarded([this] { bExportClick(); }));
    connect(BViewExportedData, &QPushButton::clicked, this, guarded([this] { BViewExportedDataClick(); }));
    connect(Button3, &QPushButton::clicked, this, guarded([this] { Button3Click(); }));
    connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
    connect(BtnHowTo, &QPushButton::clicked, this, guarded([this] { BtnHowToClick(); }));
    OpenLotGuideOnF1(this);
    connect(CancelBtn, &QPushButton::clicked, this, guarded([this] { CancelBtnClick(); }));
    connect(btn_New, &QPushButton::clicked, this, guarded([this] { btn_NewClick(); }));

    // Returning false stops the navigator's action. The pending edit is posted first, as a move
    // would leave the lot being edited; only then does ScrollAllowed decide.
    DBNavigator1->beforeAction = [this](platform::ui::DBNavigator::NavigateButton) {
        if (!commitPendingEdit())
            return false;
        if (!ScrollAllowed) {
            // The first move after a refused lot is dropped.
            ScrollAllowed = true;
            return false;
        }
        return true;
    };
    connect(NavPost, &QToolButton::clicked, this, guarded([this] { commitPendingEdit(); }));
    // The editor is closed without a commit before the table cancels, so the typed text is dropped
    // as well. LotEditMarker goes back to 0 so that date changes noted for this edit are not
    // carried into the next one.
    connect(NavCancel, &QToolButton::clicked, this, guarded([this] {
        m_cellEditor->close();
        if (DM->tbl_OsLots.active())
            DM->tbl_OsLots.cancel();
        LotEditMarker = 0;
        ScrollAllowed = true;
    }));
    connect(NavRefresh, &QToolButton::clicked, this, guarded([this] {
        try {
            // The refresh waits for a successful post. If the post is refused, the table is left
            // alone and the lot keeps its entries.
            if (commitPendingEdit() && DM->tbl_OsLots.active())
                DM->tbl_OsLots.refresh();
        } catch (const std::exception& e) {
            showError(e);
        }
    }));
    connect(NavDelete, &QToolButton::clicked, this, guarded([this] {
        Table& lots = DM->tbl_OsLots;
        if (!lots.active() || lots.isEmpty())
            return;
        if (Dialogs::question(QStringLiteral("Delete record?"), {}, Button::Ok | Button::Cancel) != Button::Ok)
            return;
        try {
            lots.deleteRecord();
        } catch (const std::exception& e) {
            showError(e, LostOutcome::NothingDeleted);
        }
    }));

    // Centres the window in the screen area that the taskbar leaves free. The fixed size is
    // already in force here: with a free area of 1920 by 1040 from 0,0, the centre 959,519 less
    // 396,338 puts the window at 563,181.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Common way out for failed table work: the error goes to the log and to a dialog. The outcome and
// the kept text are passed into the message, so each caller can say what became of the user's
// data.
void TMainForm::showError(const std::exception& e, LostOutcome outcome, const QString& kept) {
    if (dynamic_cast<const PostRefused*>(&e))
        return; // the rule showed its reason
    qWarning("Harvel: %s", e.what());
    Dialogs::error(operationErrorText({}, e, outcome, kept), {}, this);
}

// One changed title rebuilds all six columns in their order from kGridColumns and m_titles. A
// column outside 0 to 5 is ignored, and an unchanged title leaves early, which spares the grid a
// needless rebuild.
void TMainForm::setColumnTitle(int column, const QString& title) {
    if (column < 0 || column >= 6 || m_titles[static_cast<size_t>(column)] == title)
        return;
    m_titles[static_cast<size_t>(column)] = title;
    DBGridEh1->clearColumns();
    for (int i = 0; i < 6; ++i)
        DBGridEh1->addColumn(QLatin1String(kGridColumns[i].field), m_titles[static_cast<size_t>(i)], kGridColumns[i].width);
}

// Translates the titles and buttons in place, using the text they show as the key. It therefore
// belongs to the constructor and runs once: after a translation the old key is gone and a second
// run would look up the translated text.
void TMainForm::FormCreate() {
    const QString columns = QStringLiteral("Columns"), buttons = QStringLiteral("Buttons");
    for (int i = 0; i < 6; ++i) {
        const QString title = m_titles[static_cast<size_t>(i)];
        if (DM->LangHasKey(columns, title))
            setColumnTitle(i, DM->LangText(columns, title, title));
    }
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b->property("tag").isValid())
            continue; // the marker buttons show their lots
        if (DM->LangHasKey(buttons, b->text()))
            b->setText(DM->LangText(buttons, b->text(), b->text()));
    }
    LMDSimpleLabel1->setText(Lang(QStringLiteral("TextMain"), QStringLiteral("Info1"), QString()));
    BitBtn1->setText(Lang(buttons, QStringLiteral("Print"), QStringLiteral("Print")));
}

void TMainForm::FormShow() {
    // Hidden from the first show on, whether or not the window is activated.
    HideMainProgramWindow(true);
    PanelMsg->setText(Lang(QStringLiteral("TextMain"), QStringLiteral("Info2"), QStringLiteral("Click \"Export\" to start")) +
                      (m_startNote.isEmpty() ? QString() : QLatin1Char('\n') + m_startNote));
    // Lets the window paint itself before the marker queries occupy the thread.
    QCoreApplication::processEvents();
    refreshMarkerButtons();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show sets the window up; later ones, such as after minimising, pass by. The
    // flag is set before FormShow because that handles waiting events, during which the window may
    // be shown or activated again. If an activation has come by then, m_activated is already true
    // and FormActivate is not repeated.
    if (!m_shown) {
        m_shown = true;
        showErrorsOf([this] {
            FormShow();
            // A window that is not activated (no window manager, another
            // program in front) still gets its set-up and its lots.
            if (!m_activated)
                FormActivate();
        });
    }
}

// Labels each button with the marker and its open lot, as in "X: L12". With no open lot it shows
// the marker's Parameter from tbl_OsMarkers, or the bare number when that table has no such row.
// An error ends the loop, and the remaining buttons keep their earlier text.
void TMainForm::refreshMarkerButtons() {
    try {
        for (int n = 1; n <= 6; ++n) {
            Query* q = DM->CurrentLotQuery(n);
            // Closing first makes open() run the query again, so lots added or ended since the
            // last call are seen.
            q->close();
            q->open();
            const QString marker = q->isEmpty() ? QString() : q->field(QStringLiteral("Marker")).asString();
            const QString lot = q->isEmpty() ? QString() : q->field(QStringLiteral("LOTNumber")).asString();
            QString name = marker;
            if (name.isEmpty() && DM->tbl_OsMarkers.active()) {
                const QVariant p = DM->tbl_OsMarkers.lookup(QStringLiteral("Marker_ID"), {n}, QStringLiteral("Parameter"));
                name = p.isNull() ? QString::number(n) : p.toString();
            }
            MarkerButtons[static_cast<size_t>(n - 1)]->setText(lot.isEmpty() ? name : name + QStringLiteral(": ") + lot);
        }
    } catch (const std::exception& e) {
        showError(e);
    }
}

// Puts the window back to its starting state: no filter, no open cell editor, both lot tables
// closed and set up afresh. An edit still open in the table is cancelled here, not posted. It is
// called by the activation watcher, and by showEvent when no activation has come by the first
// show.
void TMainForm::FormActivate() {
    m_activated = true;
    HideMainProgramWindow(true);
    // The title says when the window works on the local folder in place of the server.
    setWindowTitle(ossira5::DatabaseInUseTitle(
        Lang(QStringLiteral("WindowTitle"), QStringLiteral("TMain"), QStringLiteral("Harvel 2")), DM->AdsConnection));
    LotEditMarker = 0;
    for (QString& part : GridFilterParts)
        part.clear();
    ExportAttempted = false;
    m_cellEditor->close();
    try {
        Table& lots = DM->tbl_OsLots;
        if (lots.active() && lots.state() != DataSetState::Browse)
            lots.cancel();
        InstallReminderDatabase(*DM, [this](int column, const QString& title) { setColumnTitle(column, title); });
        // Index and filter are set while the tables are closed. Only the grid's table is opened
        // again here; the print table stays closed until BitBtn1Click needs it.
        for (Table* t : {&DM->tbl_OsLots, &DM->tbl_Print_Lots}) {
            t->close();
            t->setIndexName(QStringLiteral("MarkerID_StartDate"));
            // The cleared slots filter nothing.
            t->setFiltered(false);
            t->setFilter(QString());
        }
        lots.open();
        fillFilterLists();
        // Gives the grid the chance to lay itself out, so that the row header's width read next is
        // the current one.
        QCoreApplication::processEvents();
        // The lists stand over their columns, past the row indicator.
        m_filterRow->setContentsMargins(DBGridEh1->verticalHeader()->width() + DBGridEh1->frameWidth(), 0, 0, 0);
        // An activation ahead of the first show leaves the marker buttons to FormShow.
        if (m_shown)
            refreshMarkerButtons();
    } catch (const std::exception& e) {
        showError(e);
    }
    DelayElapsed = false;
}

void TMainForm::fillFilterLists() {
    m_filling = true;
    // The four lists stand in slot order, matching kFilterColumns: marker, unit, lot number,
    // instrument. The loop below pairs them by index alone, so a swapped query would offer values
    // of the wrong field.
    const QStringList values[] = {
        distinctValues(QStringLiteral("SELECT Parameter FROM OsMarkers WHERE SDBList = TRUE ORDER BY Marker_ID")),
        distinctValues(QStringLiteral("SELECT Unit FROM SDBUnits ORDER BY ID_Unit")),
        distinctValues(QStringLiteral("SELECT LOTNumber FROM OsLots ORDER BY LOTNumber")),
        distinctValues(QStringLiteral("SELECT Name FROM Analyzer ORDER BY Analyzer_ID")),
    };
    for (size_t i = 0; i < FilterLists.size(); ++i) {
        QComboBox* list = FilterLists[i];
        list->clear();
        list->addItems({kAll, kEmpty, kNotEmpty});
        list->addItems(values[i]);
        list->addItem(kClear);
        // The first entry is "(All)", which agrees with the unfiltered table FormActivate has just
        // opened.
        list->setCurrentIndex(0);
    }
    m_filling = false;
}

void TMainForm::DBGridEh1ApplyFilter(int column, const QString& entry) {
    QString field;
    int slot = -1;
    // Field and slot are filled in by this call; a column without a filter slot is ignored. Any
    // entry that is not one of the fixed four counts as a value and is passed on as its own text.
    if (FilterSlotOfColumn(column, field, slot)) {
        FilterPick pick = FilterPick::Value;
        if (entry == kAll)
            pick = FilterPick::All;
        else if (entry == kClear)
            pick = FilterPick::Clear;
        else if (entry == kEmpty)
            pick = FilterPick::Empty;
        else if (entry == kNotEmpty)
            pick = FilterPick::NotEmpty;
        try {
            // A new filter can take the lot being edited out of view, so its edit is posted first.
            // If that fails, the filter stays as it was.
            if (!commitPendingEdit())
                return;
            BuildGridFilter(*DM, field, slot, pick, entry);
        } catch (const std::exception& e) {
            showError(e);
        }
    }
}

// Ends the edit in two steps: the open editor's text goes through CommitCell into the field, then
// the lot is posted. The order matters, because the first step may be what puts the table into
// edit state. True means that nothing is left to post; on false the lot is still in its edit, and
// the caller must not move, refresh or close.
bool TMainForm::commitPendingEdit() {
    m_cellEditor->commit(); // the text typed in a cell is kept
    Table& lots = DM->tbl_OsLots;
    if (!lots.active() || lots.state() == DataSetState::Browse)
        return true;
    try {
        lots.post();
        return true;
    } catch (const std::exception& e) {
        // A post refused or lost keeps the lot in its edit.
        showError(e, LostOutcome::NothingSaved,
                  QStringLiteral("The lot's entries are kept: post them again once the server is back."));
        return false;
    }
}

void TMainForm::EditCell(int column) {
    Table& lots = DM->tbl_OsLots;
    // Column 0 shows the marker and cannot be edited. The others need an open table with at least
    // one lot.
    if (column <= 0 || column >= 6 || !lots.active() || lots.isEmpty())
        return;
    const int row = DBGridEh1->datasetModel().currentRow();
    if (row < 0)
        return;
    QStringList choices;
    QString text;
    switch (column) {
    case 1:
        text = lots.field(QStringLiteral("Unit")).asString();
        // The units on offer are those of this lot's own marker; a marker without units opens no
        // editor.
        for (const MarkerUnit& u : UnitsOfMarker(*DM, lots.field(QStringLiteral("Marker_ID")).asInteger()))
            choices << u.unit;
        if (choices.isEmpty())
            return;
        break;
    case 2:
    case 3: {
        const QDate d = lots.field(QLatin1String(column == 2 ? "StartDate" : "EndDate")).asDate();
        // The callback is bound anew for each cell, so the text goes to the column the edit began
        // in, even if the grid's current column has changed since.
        m_cellEditor->onCommit = [this, column](const QString& t) { CommitCell(column, t); };
        m_cellEditor->openDate(row, column, d, DBGridEh1->model()->headerData(column, Qt::Horizontal).toString());
        return;
    }
    case 4: text = lots.field(QStringLiteral("LOTNumber")).asString(); break;
    case 5:
        text = lots.field(QStringLiteral("Instrument")).asString();
        choices = InstrumentNames(*DM);
        break;
    }
    m_cellEditor->onCommit = [this, column](const QString& t) { CommitCell(column, t); };
    m_cellEditor->open(row, column, text, choices);
}

// Takes the text from the cell editor, turns it into the field's value and stores it in the
// record, without posting. The lot stays in edit state until commitPendingEdit posts it or Cancel
// drops it.
void TMainForm::CommitCell(int column, const QString& text) {
    Table& lots = DM->tbl_OsLots;
    if (!lots.active() || lots.isEmpty())
        return;
    try {
        QVariant value = text.trimmed();
        if (column == 2 || column == 3) {
            // An emptied date cell stores null and so clears the date; it does not count as an
            // invalid date.
            if (text.trimmed().isEmpty()) {
                value = QVariant();
            } else {
                const QDate d = dateOfText(text);
                if (!d.isValid()) {
                    Dialogs::message(Lang(QStringLiteral("Messages"), QStringLiteral("M34"), QStringLiteral("Please enter a valid date")));
                    return;
                }
                value = d;
            }
        }
        // The column number is the index, with an unused entry for column 0. The names differ from
        // kGridColumns where a column shows a lookup: column 1 displays LookupUnits but is written
        // to Unit.
        const char* const fields[] = {"", "Unit", "StartDate", "EndDate", "LOTNumber", "Instrument"};
        Field& field = lots.field(QLatin1String(fields[column]));
        // An unchanged value returns before edit(), so opening a cell and leaving it as it was
        // does not begin an edit that would have to be posted.
        if (field.value() == value)
            return;
        // A table already being edited or inserted into stays in that state, so changes to several
        // cells of one lot are gathered into a single post.
        if (lots.state() == DataSetState::Browse)
            lots.edit();
        field.setValue(value);
        if (column == 2)
            LotEditMarker += 1; // DBGridEh1Columns2UpdateData
        else if (column == 3)
            LotEditMarker += 2; // DBGridEh1Columns3UpdateData
    } catch (const std::exception& e) {
        showError(e);
    }
}

// Watches the grid so that a lot is not left with an edit that could not be posted. Returning true
// swallows the event: the grid does not see it and its cursor stays where it is.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DBGridEh1->viewport() && event->type() == QEvent::MouseButtonPress) {
        m_cellEditor->commit();
        // A click on another line first ends the edit of this one.
        const QModelIndex at = DBGridEh1->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // With row 2 current, a click on another cell of row 2 only stores the typed text and the
        // lot stays in edit. A click on row 5 posts the lot first, and a failed post drops the
        // click.
        const bool otherLine = at.isValid() && at.row() != DBGridEh1->datasetModel().currentRow();
        if (otherLine && !commitPendingEdit())
            return true;
        if (!ScrollAllowed) {
            ScrollAllowed = true; // DBGridEh1CellClick: the next move passes
            return true;
        }
    } else if (watched == DBGridEh1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                           key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
        // A key only reads ScrollAllowed and does not set it. While it is false the moving keys
        // have no effect; a click, Cancel or the grid's loss of focus lifts the block.
        if (moves && (!commitPendingEdit() || !ScrollAllowed))
            return true;
        // Return is used up here to open the cell. Passed on, it could reach keyPressEvent and
        // press Export.
        if (key == Qt::Key_F2 || key == Qt::Key_Return) {
            EditCell(DBGridEh1->currentIndex().column());
            return true;
        }
    } else if (watched == DBGridEh1 && event->type() == QEvent::FocusOut) {
        ScrollAllowed = true; // DBGridEh1Exit
    }
    return QWidget::eventFilter(watched, event);
}

// The request object is held for as long as the main program's window is to stay hidden, and
// dropping it ends the request. Show and activation both call this, so an active request is kept
// and one that is no longer active is replaced.
void TMainForm::HideMainProgramWindow(bool hide) {
    if (hide) {
        if (!m_hideMain || !m_hideMain->active())
            m_hideMain = std::make_unique<platform::shell::HideRequest>(QString::fromLatin1(ossira5::kMainProgramChannel));
    } else {
        m_hideMain.reset();
    }
}

// Says whether the window may close. A lot that cannot be posted keeps it open; after that the
// close delay decides, and its false means waiting for the timer.
bool TMainForm::FormCloseQuery() {
    if (!commitPendingEdit())
        return false;
    try {
        return m_closeDelay->CloseQuery();
    } catch (const std::exception& e) {
        // The reminder could not be read or counted: the program still closes.
        showError(e);
        return true;
    }
}

void TMainForm::FormClose() {
    HideMainProgramWindow(false);
    // The parameter table was never decrypted: nothing to encrypt again.
    ossira5::FreeLanguageIds();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Once closing has been granted, a further close event is accepted at once, so the questions
    // and the cleanup in FormClose do not run twice.
    if (m_closed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    m_closed = true;
    // An error in the cleanup is shown but no longer holds the window open.
    showErrorsOf([this] { FormClose(); });
    event->accept();
}

// Ends the waiting period by closing again. That close() runs the whole of closeEvent, so a lot
// edited during the wait is still posted, and a refused post still keeps the window open.
// DelayElapsed is set beforehand so that it already holds during that second round.
void TMainForm::Timer1Timer() {
    Label1->hide();
    DelayElapsed = true;
    QCoreApplication::processEvents();
    close();
}

// Put together anew for each export action, with the export folder looked up at that moment.
SharedDbExportControls TMainForm::exportControls() {
    return {this, bExport, BViewExportedData, lbInfo1, PanelMsg, GetExportFolder()};
}

void TMainForm::bExportClick() {
    ExportMode = 1;
    // Set before the run, so an export that fails also counts as attempted. FormActivate sets it
    // back to false.
    ExportAttempted = true;
    // The disabled window takes no clicks or keys while the export runs, so no second export or
    // edit can begin in between. The catch below lets an error pass on to the line that enables it
    // again.
    setEnabled(false);
    try {
        RunSharedDbExportFromMenu(SharedDbExportAction::Export, *DM, exportControls());
    } catch (const std::exception& e) {
        Dialogs::message(Lang(QStringLiteral("Messages"), QStringLiteral("M1"), QStringLiteral("Export Error:")) +
                         QStringLiteral(" \r\n") + QString::fromLocal8Bit(e.what()));
    }
    setEnabled(true);
}

void TMainForm::BViewExportedDataClick() {
    try {
        RunSharedDbExportFromMenu(SharedDbExportAction::ViewLastExport, *DM, exportControls());
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TMainForm::Button3Click() {
    // Mode 2 stands for the historical export and 1 for the ordinary one; viewing the last export
    // leaves the mode untouched.
    ExportMode = 2;
    try {
        RunSharedDbExportFromMenu(SharedDbExportAction::HistoricalExport, *DM, exportControls());
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TMainForm::btn_NewClick() {
    if (!commitPendingEdit())
        return;
    try {
        // The wizard is created at the first use, belongs to this window and is used again for
        // later lots.
        if (!m_wizard)
            m_wizard = new Tf_NewRecrd(*DM, this);
        m_wizard->exec();
        // The table and the buttons are read again however the wizard was left, since its result
        // is not looked at here.
        if (DM->tbl_OsLots.active())
            DM->tbl_OsLots.refresh();
        refreshMarkerButtons();
    } catch (const std::exception& e) {
        showError(e);
    }
}

// The pending edit is posted first because the marker's view works on the same data module, and
// the refresh afterwards would meet a lot still being edited.
void TMainForm::ViewMarkerClick(int markerId) {
    if (!commitPendingEdit())
        return;
    try {
        ShowMarkerData(*DM, markerId, this);
        if (DM->tbl_OsLots.active())
            DM->tbl_OsLots.refresh();
        refreshMarkerButtons();
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TMainForm::BitBtn1Click() {
    if (!commitPendingEdit())
        return;
    // Printing reads its own table, so building the report does not move the grid's cursor.
    Table& print = DM->tbl_Print_Lots;
    try {
        print.open();
        platform::report::Report report;
        BuildLotReport(report, print, LotPrintTextsFromLanguage());
        // The report is complete at this point and the table can be closed before the output
        // appears on screen. The catch closes it too if building fails.
        print.close();
        platform::report::ReportPrinter printer;
        printer.device = platform::report::Device::Screen;
        printer.print(report);
    } catch (const std::exception& e) {
        if (print.active())
            print.close();
        showError(e);
    }
}

void TMainForm::BtnHowToClick() { ShowLotGuide(this); }

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Escape, which no control of the window took, closes it as Close does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        CancelBtnClick();
        return;
    }
    // Enter, which no control of the window took, presses the button that has
    // the focus, and else Export, the window's default button. (A button is
    // pressed by Enter on its own only inside a dialog.)
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad modifier, which is masked out so that both Enter
    // keys act alike. With Shift, Ctrl or Alt held, the key goes on to the base class.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        // A focused button that is disabled is passed over in favour of Export. If Export is
        // disabled as well, as it is before the session starts, nothing is pressed.
        QPushButton* target = focused && focused->isEnabled() ? focused : bExport;
        if (target->isEnabled() && target->isVisible()) {
            event->accept();
            target->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

QString TMainForm::GetExportFolder() {
    return ConfigText(*DM, ossira5::cfg::ExportFolder);
}

} // namespace harvel
