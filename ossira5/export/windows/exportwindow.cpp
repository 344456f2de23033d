/*
 * Runs the export dialog: the user picks columns, format and dates, prepares a statement, sees its
 * rows in a grid and writes all or some of them to a file. PrepareExport builds the statement from
 * the ticks, adds the conditions and opens AdsQuery1, which feeds the grid. Button2Click then
 * hands the same text, parameters and titles to RunExport, together with row numbers from the
 * grid, so statement and grid must not drift apart. m_allSelected and the Select All box together
 * decide whether the whole result is meant. The window object outlives its closing and is set up
 * again at each showing.
 */
#include "exportwindow.h"

#include "export/exportdates.h"
#include "export/exportrun.h"

#include "core/calendar.h"
#include "core/config.h"
#include "core/settingscatalog.h"
#include "core/dm.h"
#include "core/tablepasswords.h"
#include "core/translation.h"
#include "core/windows/helpviewer.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"

#include "db/datasource.h"
#include "db/query.h"
#include "db/table.h"
#include "shell/paths.h"
#include "ui/helprequest.h"
#include "ui/dbgrid.h"
#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"
#include "db/connectionlost.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using namespace platform::db;
using platform::ui::Dialogs;
using platform::ui::setTag;

// The one window that ShowExportDialog creates at its first call and uses again later; the
// destructor sets it back to null.
Tf_export* f_export = nullptr;

// A replaceable function, so a caller can supply the folder without a dialog on the screen. An
// empty answer means that the user backed out, and Button2Click then ends without exporting.
std::function<QString(QWidget*, const QString&)> Tf_export::ChooseFolder = [](QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QString(), start);
};
// Replaceable like ChooseFolder, so that a finished export need not start another program.
std::function<void(const QString&)> Tf_export::OpenFile = [](const QString& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
};

namespace {


// The hourglass while an operation runs.
struct WaitCursor {
    // Qt stacks override cursors, so each one set needs one restore. Doing it in the destructor
    // covers early returns and exceptions as well.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The English text stands in the label at once and the text number goes into its tag; both are in
// place before FormCreate translates the form.
QLabel* captionFor(QWidget* parent, const char* name, int textId, const char* text) {
    auto* l = new QLabel(QLatin1String(text), parent);
    l->setObjectName(QLatin1String(name));
    setTag(l, textId);
    return l;
}

// The path is put in after the text is looked up, so a translation has to keep its %s. On Windows
// C:/data/a.txt is shown as C:\data\a.txt.
QString withFile(int id, const char* text, const QString& file) {
    return GetText(id, QLatin1String(text)).replace(QStringLiteral("%s"), QDir::toNativeSeparators(file));
}

} // namespace

// AdsQuery1 is a reference to a query made here with new, so the destructor has to delete it. The
// widgets created without a parent get one when a layout or tab widget takes them in.
Tf_export::Tf_export(TDM& dm, QWidget* parent)
    : QDialog(parent), PageControl1(new QTabWidget(this)), TabSheet2(new QWidget), TabSheet3(new QWidget),
      TabSheet9(new QWidget), Edit3(new QLineEdit), ComboBox1(new QComboBox), DateCombo(new QComboBox),
      Edit1(new QLineEdit), Edit2(new QLineEdit), PageControl2(new QTabWidget), DBGrid1(new platform::ui::DBGrid),
      Button1(new QPushButton(QStringLiteral("Prepare"))), Button2(new QPushButton(QStringLiteral("Export"))),
      CheckBox1(new QCheckBox(QStringLiteral("Select All"))), BitBtn1(new QPushButton(QStringLiteral("Close"))),
      BitBtn3(new QPushButton(QStringLiteral("&Help"))), AdsQuery1(*new Query(&dm.OssiraConnection, QStringLiteral("AdsQuery1"))),
      m_dm(dm), m_source(std::make_unique<DataSource>(&AdsQuery1, QStringLiteral("DataSource1"))),
      m_tblStatParams(std::make_unique<Table>(&dm.OssiraConnection, QStringLiteral("tblStatParams"),
                                              QStringLiteral("OsStatParams"))) {
    setObjectName(QStringLiteral("f_export"));
    setTag(this, 5147);
    setWindowTitle(QStringLiteral("Export"));
    resize(720, 520);

    struct Named {
        QObject* object;
        const char* name;
        int textId;
    };
    // A text number of 0 marks a control without a caption of its own, such as an edit field; it
    // gets a name but no tag.
    for (const Named& n : {Named{PageControl1, "PageControl1", 0}, Named{TabSheet2, "TabSheet2", 4132},
                           Named{TabSheet3, "TabSheet3", 5158}, Named{TabSheet9, "TabSheet9", 400319},
                           Named{Edit3, "Edit3", 0}, Named{ComboBox1, "ComboBox1", 0}, Named{DateCombo, "DateCombo", 0},
                           Named{Edit1, "Edit1", 0}, Named{Edit2, "Edit2", 0}, Named{PageControl2, "PageControl2", 0},
                           Named{DBGrid1, "DBGrid1", 0}, Named{Button1, "Button1", 400320},
                           Named{Button2, "Button2", 5147}, Named{CheckBox1, "CheckBox1", 400321},
                           Named{BitBtn1, "BitBtn1", 41505}, Named{BitBtn3, "BitBtn3", 4138}}) {
        n.object->setObjectName(QLatin1String(n.name));
        if (n.textId)
            setTag(n.object, n.textId);
    }

    // Settings.
    auto* settings = new QFormLayout(TabSheet2);
    settings->addRow(captionFor(TabSheet2, "Label3", 400322, "File name"), Edit3);
    // The chosen format is found again from the item's text by ExportFormatOfText, so the items
    // have to be exactly these names.
    ComboBox1->addItems(ExportFormatNames());
    settings->addRow(captionFor(TabSheet2, "Label5", 5157, "Export format"), ComboBox1);
    settings->addRow(captionFor(TabSheet2, "Label6", 5040, "Date"), DateCombo);
    settings->addRow(captionFor(TabSheet2, "Label1", 400332, "From"), Edit1);
    settings->addRow(captionFor(TabSheet2, "Label2", 350025, "To"), Edit2);
    // Leaving either date field reaches eventFilter, which has the date checked by dateExit.
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);

    // Columns.
    static const std::array<std::pair<int, const char*>, kExportLists> pages = {{{330080, "Patient data"},
                                                                                  {400297, "Pregnancy data"},
                                                                                  {400306, "Scan data"},
                                                                                  {400080, "Marker data"},
                                                                                  {400278, "Risk data"},
                                                                                  {400666, "Pregnancy Outcome"}}};
    (new QVBoxLayout(TabSheet3))->addWidget(PageControl2);
    // One index ties a page, its CheckListBox[n] and m_lists[n] together; FormActivate and
    // PrepareExport rely on it, so the order of the pages is the order of the loaded lists.
    for (int n = 0; n < kExportLists; ++n) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("TabSheet%1").arg(n + 4));
        setTag(page, pages[n].first);
        CheckListBox[n] = new QListWidget(page);
        CheckListBox[n]->setObjectName(QStringLiteral("CheckListBox%1").arg(n + 1));
        (new QVBoxLayout(page))->addWidget(CheckListBox[n]);
        PageControl2->addTab(page, QLatin1String(pages[n].second));
    }

    // Grid.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Whole rows can be picked singly or in groups with Ctrl and Shift; Button2Click reads them
    // back as bookmarks.
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid1->setDataSource(m_source.get());
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, CheckBox1})
        buttons->addWidget(w);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn3);
    buttons->addWidget(BitBtn1);
    auto* grid = new QVBoxLayout(TabSheet9);
    grid->addWidget(DBGrid1, 1);
    grid->addLayout(buttons);

    PageControl1->addTab(TabSheet2, QStringLiteral("Settings"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Columns"));
    PageControl1->addTab(TabSheet9, QStringLiteral("Grid"));
    (new QVBoxLayout(this))->addWidget(PageControl1);

    // Neither button has anything to work on until PrepareExport has opened a statement, which
    // enables them.
    Button2->setEnabled(false);
    CheckBox1->setEnabled(false);
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
    connect(CheckBox1, &QCheckBox::clicked, this, guarded([this] { CheckBox1Click(); }));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, guarded([this] { BitBtn3Click(); }));
    platform::ui::onHelpRequest(this, guarded([this] { BitBtn3Click(); }));
    // Connected only after the pages were added: Qt reports a current page as soon as the first
    // tab goes in, which would mark the settings as visited during construction.
    connect(PageControl1, &QTabWidget::currentChanged, this, guarded([this](int i) { PageControl1Change(i); }));
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, guarded([this](int c) { DBGrid1TitleClick(c); }));
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, guarded([this](const QModelIndex& i) { DBGrid1DblClick(i.row()); }));
    // Lines read after Select All are chosen as they come.
    connect(&DBGrid1->datasetModel(), &QAbstractItemModel::rowsInserted, this, guarded([this](const QModelIndex&, int first, int last) {
        // The grid's model grows while the user scrolls, and a selection covers only the lines
        // that exist when it is made.
        if (m_allSelected)
            selectLines(first, last);
    }));
    // A selection changed by the user ends "all rows", even while the box is still ticked. Changes
    // made by selectLines itself are masked by m_selecting, or choosing everything would cancel
    // itself.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this, guarded([this] {
        if (!m_selecting)
            m_allSelected = false;
    }));
    // Last, since translating needs the controls with their tags, and the hooks must be set before
    // anything is opened.
    FormCreate();
}

Tf_export::~Tf_export() {
    // Taken apart from the user to the used: the grid lets go of the source, the source goes
    // before the query it points to, and the query last. The grid is a child widget and is
    // destroyed only after this body, so it must not keep the source.
    DBGrid1->setDataSource(nullptr);
    m_source.reset();
    AdsQuery1.close();
    delete &AdsQuery1;
    // Another instance, not created by ShowExportDialog, leaves the shared pointer alone.
    if (f_export == this)
        f_export = nullptr;
}

void Tf_export::FormCreate() {
    m_mirrored = false;
    // Both hooks are set once here and then take part in each later opening of the table and the
    // query.
    m_tblStatParams->afterOpen = TableAfterOpenEncryption;
    AdsQuery1.beforeOpen = EnableQueryEncryption;
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    TranslateForm(this);
}

// Sets the window up for a showing: the lists, the format and the file name are loaded afresh,
// while the dates typed earlier stay in Edit1 and Edit2.
void Tf_export::FormActivate() {
    const QString hint = CurrentShortDateFormat().pattern;
    Edit1->setToolTip(hint);
    Edit2->setToolTip(hint);
    DateCombo->clear();
    // The entries keep the table's order, because PrepareExport passes only the chosen index on to
    // BuildDateCondition.
    for (const TExportDateKind& k : kExportDateKinds)
        DateCombo->addItem(GetText(k.TextId, QLatin1String(k.Caption)));
    DateCombo->setCurrentIndex(0);
    ComboBox1->setCurrentIndex(0);
    {
        // Without the blocker this switch would run PageControl1Change. If the window was last
        // closed on the settings page, that could prepare an export before the lists are loaded.
        const QSignalBlocker detached(PageControl1);
        PageControl1->setCurrentWidget(TabSheet9);
    }
    m_settingsVisited = false;
    Edit3->setText(ReadSettingText(m_dm.TblConfig, cfg::ExportFile));
    // From here on only a name typed by the user counts as modified, and FormClose writes just
    // such a name to the settings.
    Edit3->setModified(false);
    try {
        m_lists = LoadExportColumns(m_dm.OssiraConnection);
    } catch (const std::exception& e) {
        // The window still opens after a failed read, with empty lists instead of the ones from an
        // earlier showing.
        m_lists = {};
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("read the export columns of OsStatParams"), e,
                                                       platform::db::LostOutcome::NothingChanged),
                       {}, this);
    }
    for (int n = 0; n < kExportLists; ++n) {
        CheckListBox[n]->clear();
        for (const TExportItem& item : m_lists[n]) {
            // Items are appended in list order, so item j of the box is m_lists[n][j].
            // PrepareExport reads the ticks back by that position; sorting the box would assign
            // them to other columns.
            auto* li = new QListWidgetItem(item.Caption, CheckListBox[n]);
            li->setFlags(li->flags() | Qt::ItemIsUserCheckable);
            li->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
        }
    }
}

bool Tf_export::eventFilter(QObject* watched, QEvent* e) {
    // The event is only watched, not consumed: it goes on to the base class, so the field still
    // handles losing the focus.
    if (e->type() == QEvent::FocusOut && (watched == Edit1 || watched == Edit2))
        dateExit(static_cast<QLineEdit*>(watched));
    return QDialog::eventFilter(watched, e);
}

void Tf_export::Edit1Exit() { dateExit(Edit1); }
void Tf_export::Edit2Exit() { dateExit(Edit2); }

// Checks a date field when it is left. An empty field is fine, since either end of the range may
// stay open.
void Tf_export::dateExit(QLineEdit* edit) {
    if (m_inDateExit || edit->text().isEmpty())
        return;
    // The message below takes the focus itself, which can send a date field another focus-out; the
    // flag keeps that from opening a second message.
    m_inDateExit = true;
    if (!IsExportDate(edit->text())) {
        Dialogs::message(GetText(400037, QStringLiteral("Please enter a valid date")), this);
        edit->clear();
        edit->setFocus();
    } else if (!Edit1->text().isEmpty() && !Edit2->text().isEmpty() && ExportDateOf(Edit1->text()).isValid() &&
               ExportDateOf(Edit2->text()).isValid() && ExportDateOf(Edit1->text()) > ExportDateOf(Edit2->text())) {
        // Whichever field was left, it is the To date that is cleared: From 5 March with To 1
        // March keeps the 5th. Equal dates pass and mean a single day.
        Dialogs::message(GetText(330094, QStringLiteral("To-Date must not be lower than From-Date!")), this);
        Edit2->clear();
        Edit2->setFocus();
    }
    m_inDateExit = false;
}

// Remembers the dates as they were on entering the page, for PageControl1Change to compare with on
// the way back to the grid.
void Tf_export::TabSheet2Enter() {
    m_fromText = Edit1->text();
    m_toText = Edit2->text();
}

// Returning from the settings to the grid prepares anew only if a date text has changed. The flag
// survives a detour, so Settings, Columns, Grid is still compared.
void Tf_export::PageControl1Change(int index) {
    QWidget* page = PageControl1->widget(index);
    if (page == TabSheet2) {
        m_settingsVisited = true;
        TabSheet2Enter();
    } else if (page == TabSheet9 && m_settingsVisited) {
        m_settingsVisited = false;
        if (Edit1->text() != m_fromText || Edit2->text() != m_toText)
            PrepareExport();
    }
}

void Tf_export::Button1Click() {
    WaitCursor wait;
    PrepareExport();
}

// Turns ticks, format and dates into an open query. The old result is dropped first, so any early
// return leaves an empty grid rather than rows that no longer fit the settings.
void Tf_export::PrepareExport() {
    // Set but empty: DBGrid1TitleClick does nothing until the new statement is stored at the end.
    m_sqlCopy.emplace();
    AdsQuery1.close();
    AdsQuery1.clearSql();
    m_params.clear();
    // The anchor is a row number of the old result and has no meaning in the next one.
    m_anchor = -1;
    m_allSelected = false;
    TDateCondition date;
    // With both fields empty the condition stays empty and no date limit is added; one filled
    // field is enough to check and build one.
    if (!Edit1->text().isEmpty() || !Edit2->text().isEmpty()) {
        switch (CheckDateRange(Edit1->text(), Edit2->text())) {
        case 0: date = BuildDateCondition(DateCombo->currentIndex(), Edit1->text(), Edit2->text()); break;
        case 1: Dialogs::message(GetText(330092, QStringLiteral("Sample Date From has no valid date")), this); return;
        case 2: Dialogs::message(GetText(330093, QStringLiteral("Sample Date To has no valid date")), this); return;
        case 3: Dialogs::message(GetText(400030, QStringLiteral("Both fields contain a non-valid date")), this); return;
        default: Dialogs::message(GetText(330094, QStringLiteral("From-Date must be smaller than To-Date")), this); return;
        }
    }
    // The ticks of the lists as the user left them.
    for (int n = 0; n < kExportLists; ++n)
        for (int j = 0; j < CheckListBox[n]->count() && j < int(m_lists[n].size()); ++j)
            m_lists[n][std::size_t(j)].Checked = CheckListBox[n]->item(j)->checkState() == Qt::Checked;
    // An unknown text yields no format. The statement is then built as for Excel, whereas
    // Button2Click refuses to write a file without a format.
    const std::optional<TExportFormat> format = ExportFormatOfText(ComboBox1->currentText());
    TExportSQL built;
    QString leftOut;
    try {
        // An examination that holds nothing (New leaves one until something
        // is typed into it) is no row of the export.
        leftOut = LeaveOutPatientsCondition(QStringLiteral("OsPatient.Pat_ID"), m_dm.EmptyExaminationPatients());
        m_tblStatParams->open();
        const TExportCheckOptions options{
            ReadSettingBool(m_dm.TblConfig, cfg::SaveExportSettings),
            ReadSettingBool(m_dm.TblConfig, cfg::ExactCheck)};
        built = BuildExportSQL(m_dm.OssiraConnection, *m_tblStatParams, m_lists, format.value_or(TExportFormat::Excel),
                               options);
        m_tblStatParams->close();
    } catch (const std::exception& e) {
        // The error may come after the table was opened, so it is closed on this path too. The
        // query is still closed from the start of the method.
        m_tblStatParams->close();
        Button2->setEnabled(false);
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("prepare the export"), e,
                                                       platform::db::LostOutcome::NothingChanged),
                       {}, this);
        return;
    }
    // A catalogue row naming a column that the database lacks stops everything here, before a
    // statement is written out or opened.
    if (!built.UnknownName.isEmpty()) {
        Button2->setEnabled(false);
        Dialogs::message(GetText(632000, QStringLiteral("The export column %s is not in the database: nothing is "
                                                        "exported. Please correct the catalogue OsStatParams."))
                             .replace(QStringLiteral("%s"), built.UnknownName),
                         this);
        return;
    }
    // What is passed on is the bare statement; the date and empty-examination conditions are added
    // below, for the query only.
    WriteExportQuery(m_dm.patListSqlFolder, built.Sql);
    m_titles = built.Titles;
    QString sql = built.Sql;
    if (!date.Line.isEmpty())
        sql += QLatin1Char('\n') + date.Line;
    // The date line brings its own WHERE, so the second condition joins it with AND; without a
    // date it has to open the clause itself. The built statement must therefore end where a WHERE
    // may follow.
    if (!leftOut.isEmpty())
        sql += QLatin1Char('\n') + (date.Line.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + leftOut;
    m_params = date.Params;
    AdsQuery1.setSql(sql);
    try {
        // A statement without a column is refused (some engines would open it).
        if (m_titles.isEmpty())
            throw std::runtime_error("no column is ticked");
        // The grid columns can be made only after opening, because they are taken from the query's
        // fields.
        openQuery();
        Button2->setEnabled(true);
        resetGridColumns();
    } catch (const std::exception&) {
        Dialogs::message(GetText(400031, QStringLiteral("Could not open Exportquery, please quit the program")), this);
        Button2->setEnabled(false);
        AdsQuery1.close();
    }
    // A box still ticked from an earlier result applies to the new one as well; the selection has
    // to be made again because m_allSelected was cleared above.
    if (CheckBox1->isChecked() && AdsQuery1.active())
        SelectAllRows();
    // Kept without any sorting, so each click on a title adds one "order by" to this text instead
    // of a second one to the last.
    m_sqlCopy = AdsQuery1.sql();
    CheckBox1->setEnabled(true);
}

// Opens the current text with the values in m_params. The export job gets the same m_params, so
// grid and file are limited by the same dates.
void Tf_export::openQuery() {
    AdsQuery1.close();
    for (auto it = m_params.begin(); it != m_params.end(); ++it)
        if (AdsQuery1.hasParam(it.key()))
            AdsQuery1.setParam(it.key(), it.value());
    AdsQuery1.open();
}

// Title i belongs to field i, so the titles must be in the order of the selected columns; a field
// beyond the last title shows its own name. A title 100 pixels wide gives a column of 124, one of
// 40 gives the minimum of 80.
void Tf_export::resetGridColumns() {
    DBGrid1->clearColumns();
    int i = 0;
    for (const auto& f : AdsQuery1.fields()) {
        const QString title = i < m_titles.size() ? m_titles[i] : f->fieldName();
        DBGrid1->addColumn(f->fieldName(), title, std::max(80, DBGrid1->fontMetrics().horizontalAdvance(title) + 24));
        ++i;
    }
}

// Adds the lines to the selection without dropping others. An empty grid asks for 0 to -1 and is
// turned away here.
void Tf_export::selectLines(int first, int last) {
    if (last < first)
        return;
    const QItemSelection range(DBGrid1->model()->index(first, 0),
                               DBGrid1->model()->index(last, DBGrid1->model()->columnCount() - 1));
    m_selecting = true;
    DBGrid1->selectionModel()->select(range, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_selecting = false;
}

// Reaches only the lines read so far; the rowsInserted handler chooses the later ones as long as
// m_allSelected holds.
void Tf_export::SelectAllRows() {
    setEnabled(false);
    DBGrid1->clearSelection();
    // Set after clearing, because clearSelection counts as a change by the user and would reset
    // the flag.
    m_allSelected = true;
    selectLines(0, DBGrid1->model()->rowCount() - 1);
    m_allSelected = true;
    setEnabled(true);
}

// Both are needed: when the user picks other lines the box stays ticked but the flag falls, and
// only the picked lines are exported.
bool Tf_export::allRowsSelected() const { return m_allSelected && CheckBox1->isChecked(); }

void Tf_export::CheckBox1Click() {
    if (!AdsQuery1.active()) {
        Dialogs::message(GetText(400035, QStringLiteral("Please click first on prepare!")), this);
        return;
    }
    if (CheckBox1->isChecked()) {
        SelectAllRows();
    } else {
        // Reset here as well, since clearing an already empty selection sends no signal.
        m_allSelected = false;
        DBGrid1->clearSelection();
    }
}

// Chooses a block with two double clicks: one on row 3 sets the anchor, the next on row 8 selects
// rows 3 to 8 and clears the anchor for a new block.
void Tf_export::DBGrid1DblClick(int row) {
    if (row < 0)
        return;
    if (m_anchor < 0) {
        m_anchor = row;
        return;
    }
    // A second row that is not selected, for instance because Ctrl took it out, becomes the new
    // anchor instead of the end of a block.
    if (!DBGrid1->selectionModel()->isRowSelected(row, QModelIndex())) {
        m_anchor = row;
        return;
    }
    m_allSelected = false;
    DBGrid1->clearSelection();
    selectLines(m_anchor, row); // a row above the anchor selects nothing
    m_anchor = -1;
}

// Reopens the stored statement sorted by the clicked column. As the export takes its text from
// AdsQuery1, the file follows this order too.
void Tf_export::DBGrid1TitleClick(int column) {
    if (!m_sqlCopy || m_sqlCopy->isEmpty())
        return;
    const auto& cols = DBGrid1->datasetModel().columns();
    if (column < 0 || column >= int(cols.size()))
        return;
    const QString field = cols[std::size_t(column)].fieldName;
    AdsQuery1.close();
    AdsQuery1.setSql(*m_sqlCopy);
    AdsQuery1.addSql(QStringLiteral(" order by ") + field);
    // After sorting, the same row numbers stand for other records, so the anchor and "all rows"
    // are given up. The columns stay as they are, since the fields do not change.
    m_anchor = -1;
    m_allSelected = false;
    try {
        openQuery();
    } catch (const std::exception&) {
        AdsQuery1.close();
        Dialogs::message(GetText(400036, QStringLiteral("Could not open ADSQuery1 in export module")), this);
    }
}

void Tf_export::Button2Click() {
    const std::vector<Bookmark> chosen = DBGrid1->selectedBookmarks();
    // With Select All an empty list of lines is accepted, so a result without rows can be exported
    // as well.
    if (chosen.empty() && !allRowsSelected()) {
        Dialogs::message(GetText(400032, QStringLiteral("Export not possible, because you did not select records to export")),
                         this);
        return;
    }
    if (!AdsQuery1.active()) {
        Dialogs::message(GetText(400033, QStringLiteral("Please prepare the export!")), this);
        return;
    }
    const QString start = ReadSettingText(m_dm.TblConfig, cfg::ExportFolder);
    // A remembered folder that no longer exists is not passed on; the dialog then starts without
    // one.
    const QString folderChosen = ChooseFolder(this, QDir(start).exists() ? start : QString());
    if (folderChosen.isEmpty())
        return;
    const std::optional<TExportFormat> format = ExportFormatOfText(ComboBox1->currentText());
    const QString name = Edit3->text().trimmed();
    if (!format)
        return;
    // "." and ".." name folders, not files (and would give a hidden file).
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        Dialogs::message(GetText(632003, QStringLiteral("Please enter the name of the export file (a name without a folder).")),
                         this);
        return;
    }
    // Remembering the folder is a convenience: if that fails, the error is shown and the export
    // goes on.
    try {
        WriteConfigString(m_dm.TblConfig, SettingSection(cfg::ExportFolder), SettingEntry(cfg::ExportFolder), folderChosen);
    } catch (const std::exception& e) {
        Dialogs::error(QString::fromLocal8Bit(e.what()), {}, this);
    }
    const QString folder = folderChosen.isEmpty() ? platform::shell::programFolder() : folderChosen;
    TExportJob job;
    job.Sql = AdsQuery1.sql();
    job.Params = m_params;
    job.Titles = m_titles;
    job.Format = *format;
    // For some formats ExportsAllRows decides alone: the whole result is written whatever is
    // selected in the grid.
    job.AllRows = ExportsAllRows(*format) || allRowsSelected();
    // The bookmark keys serve as row numbers in the statement's order. They fit only because
    // job.Sql is the text the grid was opened with, sorting included.
    for (const Bookmark& b : chosen)
        job.RecNos.push_back(b.key);
    job.Total = job.AllRows ? AdsQuery1.recordCount() : qint64(job.RecNos.size());
    job.FileName = QDir(folder).filePath(name + platform::exportfile::extensionOf(FileFormatOf(*format)));
    job.Encoding = ReadSettingBool(m_dm.TblConfig, cfg::ExportUTF8)
                       ? platform::exportfile::TextEncoding::Utf8
                       : platform::exportfile::TextEncoding::Windows1252;

    // At least 1 as the maximum, because Qt shows a range of 0 to 0 as an endless busy bar, which
    // is what an empty result would give.
    QProgressDialog progress(GetText(632004, QStringLiteral("Exporting the records ...")),
                             GetText(41501, QStringLiteral("Cancel")), 0, int(std::max<qint64>(job.Total, 1)), this);
    progress.setObjectName(QStringLiteral("ExportProgress"));
    // The export handles events while it runs; being modal, the progress box keeps the user from
    // sorting or preparing again in the window behind it.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    TExportResult result = TExportResult::Cancelled;
    try {
        WaitCursor wait;
        // The export runs in this thread, so without processEvents a click on Cancel would never
        // arrive. Returning false makes RunExport stop and report Cancelled. More rows than
        // expected are held at the maximum.
        result = RunExport(m_dm.OssiraConnection, job, [&](qint64 done, qint64) {
            progress.setValue(int(std::min<qint64>(done, progress.maximum())));
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
    } catch (const std::exception& e) {
        // The progress box goes first, so that it does not stay open behind the error message.
        progress.reset();
        Dialogs::error(withFile(632001, "The export file %s could not be written: nothing was saved.", job.FileName) +
                           QLatin1Char('\n') + QString::fromLocal8Bit(e.what()),
                       {}, this);
        return;
    }
    progress.reset();
    if (result == TExportResult::Cancelled) {
        Dialogs::message(withFile(632002, "The export was cancelled; %s was not written.", job.FileName), this);
        return;
    }
    Dialogs::message(withFile(400034, "Your file has been saved to %s", job.FileName), this);
    OpenFile(job.FileName);
    BitBtn1->setFocus();
}

void Tf_export::BitBtn3Click() { ShowHelp(QStringLiteral("Export")); }

bool Tf_export::event(QEvent* e) {
    // Runs before the base class sees the event; m_mirrored records across calls whether the
    // window has been mirrored.
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

// A spontaneous show comes from the window system, such as restoring a minimised window, and must
// not reset what the user has set.
void Tf_export::showEvent(QShowEvent* e) {
    // At each showing, not at every activation: coming back from a message
    // keeps the ticks and the grid.
    if (!e->spontaneous())
        showErrorsOf([this] { FormActivate(); });
    QDialog::showEvent(e);
}

// Qt leads the Close button, Escape and the title bar's close all through here, so FormClose runs
// on each of these ways out.
void Tf_export::done(int r) {
    showErrorsOf([this] { FormClose(); });
    QDialog::done(r);
}

// The window object lives on, so the result is closed here instead of staying open until the
// program ends.
void Tf_export::FormClose() {
    if (Edit3->isModified()) {
        try {
            WriteConfigString(m_dm.TblConfig, SettingSection(cfg::ExportFile), SettingEntry(cfg::ExportFile), Edit3->text());
        } catch (const std::exception& e) {
            Dialogs::error(QString::fromLocal8Bit(e.what()), {}, this);
        }
        // Cleared after a failed write too, so the same name is not tried again at the next
        // closing.
        Edit3->setModified(false);
    }
    AdsQuery1.close();
    // Without a stored statement, a click on a grid title does nothing until the next Prepare.
    m_sqlCopy.reset();
    CheckBox1->setEnabled(false);
}

// The data module is needed only for the first call, which builds the window on its connection;
// that module has to outlive the window. Without it the answer is Rejected, the same as for a
// window that was closed.
int ShowExportDialog() {
    if (!f_export) {
        if (!DM) {
            Dialogs::error(QStringLiteral("open the export window: the data module was not created at start-up"));
            return QDialog::Rejected;
        }
        f_export = new Tf_export(*DM);
    }
    return f_export->exec();
}

} // namespace ossira5
