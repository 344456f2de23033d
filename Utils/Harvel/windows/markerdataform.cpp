/*
 * Shows the lots of one marker in a grid, where the user edits one cell at a time or deletes a
 * row. A double click notes the cell's field in m_field and opens the in-place editor. A commit of
 * that editor comes back through onCommit to saveText, which turns the text into a value, hands it
 * to SaveLotCell with the row's values and reads the list again. Cancel closes the editor without
 * writing, and so does each end of the dialog, through done.
 */
#include "markerdataform.h"
#include "lotguide.h"

#include "celleditor.h"

#include "core/datamain.h"
#include "core/markerhistory.h"

#include "db/datasource.h"
#include "db/connectionlost.h"
#include "db/query.h"
#include "ui/dbgrid.h"
#include "ui/dialogs.h"
#include "ui/guard.h"
#include "ui/menukeys.h"

#include <QCompleter>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace harvel {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using namespace platform::db;
using platform::ui::Button;
using platform::ui::Dialogs;

namespace {
// The grid's columns (the marker id is hidden): field, title.
const std::pair<const char*, const char*> kColumns[] = {{"Marker", "Marker"}, {"StartDate", "Start date"},
                                                       {"EndDate", "End date"}, {"LotNumber", "LOT"},
                                                       {"Instrument", "Instrument"}, {"Unit", "Unit"}};
// These are suggestions for the Unit editor: its completer offers them, but a unit that is not in
// the list can still be typed.
const QStringList kUnitPickList{"(unknown)", "IU/mL", "mIU/mL", "IU/L", "ng/mL", "nmol/L", "pg/ml", "ng/L"};
} // namespace

// m_source is built on the pointer held by m_list, so m_list must stay declared before it in the
// class. The list is opened as the last step, once grid, menus and editor stand.
TMarkerDataForm::TMarkerDataForm(TDM& dm, int markerId, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_markerId(markerId), m_list(MarkerHistoryQuery(dm, markerId)),
      m_source(std::make_unique<DataSource>(m_list.get(), QStringLiteral("SList"))) {
    setObjectName(QStringLiteral("MarkerDataForm"));
    OpenLotGuideOnF1(this);
    setWindowTitle(QStringLiteral("Marker Data"));
    resize(640, 400);
    auto* layout = new QVBoxLayout(this);
    Grid = new platform::ui::DBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setDataSource(m_source.get());
    // The columns are added in the order of kColumns, so a column's index in the grid is also its
    // index there. GridDblClick relies on this: column 3 is LotNumber in both.
    for (const auto& [field, title] : kColumns)
        Grid->addColumn(QLatin1String(field), QLatin1String(title), 100);
    layout->addWidget(Grid, 1);
    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Button1);
    layout->addLayout(bottom);
    // Enter in the in-place editor saves the edit and leaves the window open.
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    PopupMenu1 = new QMenu(this);
    // The menus' captions with their access keys, from section Menus.
    const auto menuText = [](const char* key, const char* english) {
        return Lang(QStringLiteral("Menus"), QLatin1String(key), QLatin1String(english));
    };
    PopupMenu1->addAction(menuText("Delete", "&Delete"), this, [this] { Delete1Click(); });
    // This entry has no handler; choosing it just closes the menu.
    PopupMenu1->addAction(menuText("Cancel", "&Cancel"));
    platform::ui::giveAccessKeys(PopupMenu1);
    // The in-place editor writes nothing by itself: leaving it keeps the
    // edit open, Escape or Cancel drops it, Save (or Enter) writes it.
    m_editor = new CellEditor(Grid);
    m_editor->commitOnFocusOut = false;
    m_editor->onCommit = [this](const QString& text) { saveText(text); };
    // The button is a child of the grid's viewport, so GridDblClick can place it in the same
    // coordinates as the editor.
    LMDButton1 = new QToolButton(Grid->viewport());
    LMDButton1->setObjectName(QStringLiteral("LMDButton1"));
    LMDButton1->setText(QStringLiteral("..."));
    LMDButton1->setFocusPolicy(Qt::StrongFocus);
    LMDButton1->hide();
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->addAction(menuText("Save", "&Save"), this, [this] { Save1Click(); });
    PopupMenu2->addAction(menuText("Cancel", "&Cancel"), this, [this] { Cancel2Click(); });
    platform::ui::giveAccessKeys(PopupMenu2);
    connect(LMDButton1, &QToolButton::clicked, this, guarded([this] { LMDButton1Click(); }));
    // Hiding the button here ties it to the editor however that is closed, by Save, Cancel or
    // Escape.
    m_editor->onClosed = [this] { LMDButton1->hide(); };
    connect(Grid, &QTableView::doubleClicked, this, guarded([this](const QModelIndex& i) { GridDblClick(i.column()); }));
    // Context menu events reach the viewport and not the grid itself, so the filter must sit
    // there.
    Grid->viewport()->installEventFilter(this);
    LoadList();
}

// The members m_source and m_list are destroyed before the QDialog base deletes its child widgets.
// The grid must let go of the source first, or it would outlive what it points to.
TMarkerDataForm::~TMarkerDataForm() {
    Grid->setDataSource(nullptr);
}

// Closing and opening runs the query again, which brings in rows changed or deleted since the last
// read.
void TMarkerDataForm::LoadList() {
    m_list->close();
    m_list->open();
}

// The constructor calls LoadList directly, so a failure there leaves the constructor and no window
// opens. Here the window is already in use, so the error is shown and the window stays.
void TMarkerDataForm::ReloadList() {
    try {
        LoadList();
    } catch (const std::exception& e) {
        Dialogs::error(operationErrorText(QStringLiteral("read the lots again"), e, LostOutcome::NothingChanged), {},
                       this);
    }
}

// Columns 1 (StartDate) to 5 (Unit) can be edited. The test also drops -1, the column of an
// invalid index, and a double click in an empty list.
void TMarkerDataForm::GridDblClick(int column) {
    // The marker stays as it is.
    if (column <= 0 || column >= static_cast<int>(std::size(kColumns)) || m_list->isEmpty())
        return;
    // The editor hands back nothing but its text, so the field it belongs to is kept here for
    // saveText.
    m_field = QLatin1String(kColumns[column].first);
    const Field& f = m_list->field(m_field);
    const int row = Grid->datasetModel().currentRow();
    if (f.dataType() == FieldType::Date)
        m_editor->openDate(row, column, f.asDate(), f.displayLabel.isEmpty() ? m_field : f.displayLabel);
    else
        m_editor->open(row, column, f.isNull() ? QString() : f.asString(), {});
    if (m_field == QLatin1String("Unit"))
        if (auto* line = qobject_cast<QLineEdit*>(m_editor->editor()))
            line->setCompleter(new QCompleter(kUnitPickList, line));
    // The menu button right of the editor, of its height.
    const QRect cell = m_editor->editor()->geometry();
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: an editor at x 300 of
    // width 100 has right() 399, and the button starts at 400. The height serves twice, which
    // makes the button square.
    LMDButton1->setGeometry(cell.right() + 1, cell.top(), cell.height(), cell.height());
    LMDButton1->show();
    LMDButton1->raise();
}

void TMarkerDataForm::LMDButton1Click() {
    if (m_editor->isOpen())
        PopupMenu2->popup(LMDButton1->mapToGlobal(QPoint(0, LMDButton1->height())));
}

void TMarkerDataForm::Save1Click() {
    // The editor hands its text to saveText.
    m_editor->commit();
}

void TMarkerDataForm::saveText(const QString& text) {
    if (m_field.isEmpty())
        return;
    QVariant value;
    // A text that cannot be converted ends the edit: the message is shown, nothing is written, and
    // the list need not be read again.
    if (!ValueOfEditText(m_field, text, value)) {
        Dialogs::message(Lang(QStringLiteral("Messages"), QStringLiteral("M34"), QStringLiteral("Please enter a valid date")), this);
        m_field.clear();
        return;
    }
    try {
        // A refusal of the lot rules was shown by them.
        SaveLotCell(m_dm, RowValues(*m_list), m_field, value);
    } catch (const std::exception& e) {
        Dialogs::error(operationErrorText({}, e, LostOutcome::NothingSaved), {}, this);
    }
    // A save, a refusal by the rules and an exception all arrive here, so the grid goes back to
    // what is stored in each case.
    m_field.clear();
    ReloadList();
}

void TMarkerDataForm::Cancel2Click() {
    m_editor->close();
    m_field.clear();
}

void TMarkerDataForm::Delete1Click() {
    if (m_list->isEmpty())
        return;
    // No and Cancel both keep the row; just Yes goes on to the delete.
    if (Dialogs::question(QStringLiteral("Do you want to delete?"), {}, Button::Yes | Button::No | Button::Cancel) != Button::Yes)
        return;
    try {
        DeleteLotRows(m_dm, RowValues(*m_list));
    } catch (const std::exception& e) {
        // One statement: nothing was deleted, the list shows what is stored.
        Dialogs::error(operationErrorText({}, e, LostOutcome::NothingDeleted), {}, this);
        return;
    }
    ReloadList();
}

bool TMarkerDataForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid->viewport() && event->type() == QEvent::ContextMenu) {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        // The row under the mouse becomes the current one before the menu opens, because
        // Delete1Click works on the current row. A click beside the rows leaves the current row as
        // it was.
        const QModelIndex at = Grid->indexAt(menu->pos());
        if (at.isValid())
            Grid->setCurrentIndex(at);
        PopupMenu1->popup(menu->globalPos());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// accept, reject and the window's close button all end in done, so the pending edit is dropped
// here for each of them. Cancel2Click therefore also runs when no edit is open.
void TMarkerDataForm::done(int result) {
    showErrorsOf([this] { Cancel2Click(); });
    QDialog::done(result);
}

void ShowMarkerData(TDM& dm, int markerId, QWidget* parent) {
    TMarkerDataForm form(dm, markerId, parent);
    form.exec();
}

} // namespace harvel
