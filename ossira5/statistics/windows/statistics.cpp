/*
 * Lets the user define, save, reload and run a statistic. The list page shows the saved records;
 * the definition page holds the controls, and loading a record copies it into them. A run collects
 * the controls into a StatDefinition, checks or selects the measurements and then builds the
 * chart. The parameter read last is shared state: the methods on offer, the cut-off and the
 * definition depend on it. One flag silences handlers while lists are refilled, and a set of
 * modified flags decides whether a run first offers to save. Filling the controls needs a fixed
 * order, because some of them reset or limit others.
 */
#include "statistics.h"
#include "recordidcombobox.h"
#include "statisticresultwindow.h"
#include "statrunprogress.h"

#include "statistics/statisticworktable.h"
#include "statistics/statmeasurements.h"
#include "statistics/statstore.h"

#include "core/dm.h"
#include "core/windows/helpviewer.h"
#include "core/question.h"
#include "core/tablepasswords.h"
#include "core/translation.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"

#include "db/datasource.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/table.h"
#include "ui/helprequest.h"
#include "ui/dbgrid.h"
#include "ui/datetext.h"
#include "ui/dbnavigator.h"
#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/typeddateedit.h"
#include "ui/guard.h"
#include "db/connectionlost.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using namespace platform::db;
using platform::ui::Button;
using platform::ui::DialogType;
using platform::ui::Dialogs;
using platform::ui::setTag;

// The constructor stores itself here, and the destructor takes it out again.
Tf_Statistics* f_Statistics = nullptr;

namespace {

QString caption(const StatCaption& c) { return GetText(c.textId, QLatin1String(c.text)); }

// A Windows colour value (red in the low byte) and back.
int windowsColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
// Each channel is masked out of its own byte, so bits above the lowest 24 are ignored. The start
// colour red is stored as 255 and comes back as (255, 0, 0); pure blue is stored as 16711680,
// which is 255 << 16.
QColor fromWindowsColor(int v) { return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff); }

} // namespace

// The controls come first, since everything after them fills or reads them, and their signals are
// already connected while the lists are filled. A DbError from reading the parameter list is not
// caught here; it leaves the constructor and is reported by Statistics1Click.
Tf_Statistics::Tf_Statistics(TDM& dm, QWidget* parent) : QDialog(parent), m_dm(dm) {
    setObjectName(QStringLiteral("f_Statistics"));
    setWindowTitle(QStringLiteral("Statistic module"));
    setTag(this, 400368);
    f_Statistics = this;
    buildControls();
    fRes = &StatisticResultWindow();
    // The parameter list.
    StatQuery = std::make_unique<Query>(&m_dm.OssiraConnection, QStringLiteral("StatQuery"));
    // The hook has to be in place before open() below, which is when it is called.
    StatQuery->beforeOpen = EnableQueryEncryption;
    DescripCombo->Query = StatQuery.get();
    DescripCombo->FieldName = QStringLiteral("Description");
    StatQuery->setSql(QLatin1String(kStatParameterListSql));
    StatQuery->open();
    // The combo is filled from the query, so this has to stand between open() and close().
    DescripCombo->Fill(true);
    StatQuery->close();
    if (DescripCombo->count() > 0)
        DescripCombo->setCurrentIndex(0);
    // Called directly because selecting entry 0 sends no signal if it is the current entry
    // already; without the call no parameter might be read and the run button would stay disabled.
    DescripComboChange();
    // The entries have to exist before fillRangeAndGraphLists(), which only rewrites the texts of
    // existing date kinds and adds none.
    for (const StatDateKind& k : kStatDateKinds)
        DateCombo->addItem(caption(k.caption));
    DateCombo->setCurrentIndex(0);
    SeriesClassNames = {QStringLiteral("TPointSeries"), QStringLiteral("TLineSeries"), QStringLiteral("TBarSeries"),
                        QStringLiteral("THorizBarSeries")};
    Color = QColor(255, 0, 0);
    paintSwatch();
    edName->setText(QStringLiteral("NewStat"));
    fillRangeAndGraphLists();
    RangeDate->setChecked(true);
    GraphCombo->setCurrentIndex(0);
    // setChecked() does not send clicked(), so the grouping list is filled by calling the handler.
    RangeGroupClick();
    m_mirrored = false;
    TranslateForm(this); // ends with WMLangChanged
    m_graphModified = m_dateKindModified = m_methodModified = false;
}

// The pointer is cleared only while it still points to this window, so a window created later
// keeps its entry.
Tf_Statistics::~Tf_Statistics() {
    if (f_Statistics == this)
        f_Statistics = nullptr;
}

// Creates both pages, lays them out and connects the signals. Widgets belong to their Qt parents,
// while the table and its data source are held by the window's own smart pointers. Nothing is
// opened here: the table waits for FormShow().
void Tf_Statistics::buildControls() {
    setFixedSize(490, 342);
    Notebook1 = new QStackedWidget(this);
    GridPage = new QWidget;
    GridPage->setObjectName(QStringLiteral("GridPage"));
    ControlsPage = new QWidget;
    ControlsPage->setObjectName(QStringLiteral("ControlsPage"));
    Notebook1->addWidget(GridPage);
    Notebook1->addWidget(ControlsPage);
    // The list page.
    TblStats = std::make_unique<Table>(&m_dm.OssiraConnection, QStringLiteral("TblStats"), QStringLiteral("OsStats"));
    TblStats->afterOpen = TableAfterOpenEncryption;
    // The list starts in order of creation; a click on a column header picks another index in
    // DBGrid1TitleClick().
    TblStats->setIndexName(QStringLiteral("CREATED"));
    SrcStats = std::make_unique<DataSource>(TblStats.get(), QStringLiteral("SrcStats"));
    DBGrid1 = new platform::ui::DBGrid(GridPage);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The order of these four columns is repeated in the index table of DBGrid1TitleClick().
    // Adding or moving a column means changing that table too.
    DBGrid1->addColumn(QStringLiteral("Name"), QStringLiteral("Name"), 190);
    DBGrid1->addColumn(QStringLiteral("FromDate"), QStringLiteral("From"), 80);
    DBGrid1->addColumn(QStringLiteral("ToDate"), QStringLiteral("To"), 80);
    DBGrid1->addColumn(QStringLiteral("Created"), QStringLiteral("Created"), 120);
    DBGrid1->setDataSource(SrcStats.get());
    DBNavigator1 = new platform::ui::DBNavigator(GridPage);
    DBNavigator1->setDataSource(SrcStats.get());
    btnDelete = new QPushButton(QStringLiteral("Delete"), GridPage);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    setTag(btnDelete, 4148);
    btnLoadNew = new QPushButton(QStringLiteral("Load new"), GridPage);
    btnLoadOld = new QPushButton(QStringLiteral("Load old"), GridPage);
    NewButton = new QPushButton(QStringLiteral("New"), GridPage);
    setTag(btnLoadNew, 400375);
    setTag(btnLoadOld, 400376);
    setTag(NewButton, 4147);
    auto* gridLayout = new QVBoxLayout(GridPage);
    gridLayout->addWidget(DBGrid1, 1);
    auto* navRow = new QHBoxLayout;
    navRow->addWidget(DBNavigator1);
    navRow->addWidget(btnDelete);
    navRow->addStretch();
    navRow->addWidget(btnLoadNew);
    navRow->addWidget(btnLoadOld);
    navRow->addWidget(NewButton);
    gridLayout->addLayout(navRow);
    // The definition page.
    auto* page = new QGridLayout(ControlsPage);
    auto addLabel = [this](int id, const char* text) {
        auto* l = new QLabel(QLatin1String(text), ControlsPage);
        setTag(l, id);
        return l;
    };
    edName = new QLineEdit(ControlsPage);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMaxLength(60);
    DescripCombo = new TComBox(ControlsPage);
    DescripCombo->setObjectName(QStringLiteral("DescripCombo"));
    GraphCombo = new QComboBox(ControlsPage);
    GraphCombo->setObjectName(QStringLiteral("GraphCombo"));
    btnColor = new QPushButton(QStringLiteral("Color"), ControlsPage);
    setTag(btnColor, 5107);
    Shape1 = new QLabel(ControlsPage);
    Shape1->setFixedSize(25, 25);
    page->addWidget(addLabel(400370, "Name of the statistical report"), 0, 0, 1, 2);
    page->addWidget(edName, 0, 2, 1, 2);
    page->addWidget(addLabel(400458, "Parameter"), 1, 0);
    page->addWidget(DescripCombo, 1, 1, 1, 3);
    page->addWidget(addLabel(400369, "Graph type"), 2, 0);
    page->addWidget(GraphCombo, 2, 1);
    page->addWidget(btnColor, 2, 2);
    page->addWidget(Shape1, 2, 3);
    RangeGroup = new QGroupBox(QStringLiteral(" Date range"), ControlsPage);
    setTag(RangeGroup, 400459);
    RangeDate = new QRadioButton(RangeGroup);
    RangeLast = new QRadioButton(RangeGroup);
    DateCombo = new QComboBox(RangeGroup);
    DateCombo->setObjectName(QStringLiteral("DateCombo"));
    FromCheck = new QCheckBox(RangeGroup);
    FromDate = new platform::ui::TypedDateEdit(RangeGroup);
    FromDate->setObjectName(QStringLiteral("FromDate"));
    FromDate->setFieldCaption(QStringLiteral("From"));
    ToCheck = new QCheckBox(RangeGroup);
    ToDate = new platform::ui::TypedDateEdit(RangeGroup);
    ToDate->setObjectName(QStringLiteral("ToDate"));
    ToDate->setFieldCaption(QStringLiteral("To"));
    for (platform::ui::TypedDateEdit* e : {FromDate, ToDate}) {
        // Dates in the workstation's order, always one: the check box leaves a bound out.
        e->setBlankAllowed(false);
        // The zero date stands for a missing bound in saved records. As it is also the lowest date
        // the editors accept, btnLoadNewClick() can put it into them and recognise it afterwards.
        e->setMinimumDate(StatZeroDate());
        e->setDisplayFormat(platform::ui::workstationDateFormat());
        e->setDate(QDate::currentDate());
    }
    edMes = new QSpinBox(RangeGroup);
    edMes->setObjectName(QStringLiteral("edMes"));
    edMes->setRange(1, kStatMaxMeasurements);
    auto* range = new QGridLayout(RangeGroup);
    range->addWidget(RangeDate, 0, 0);
    range->addWidget(DateCombo, 0, 1, 1, 2);
    range->addWidget(FromCheck, 1, 1);
    range->addWidget(FromDate, 1, 2);
    range->addWidget(ToCheck, 2, 1);
    range->addWidget(ToDate, 2, 2);
    range->addWidget(RangeLast, 3, 0);
    range->addWidget(edMes, 3, 1);
    range->addWidget(addLabel(350052, "measurements"), 3, 2);
    page->addWidget(RangeGroup, 3, 0, 1, 2);
    auto* groupBox = new QGroupBox(ControlsPage);
    GroupCombo = new QComboBox(groupBox);
    GroupCombo->setObjectName(QStringLiteral("GroupCombo"));
    edEach = new QSpinBox(groupBox);
    edEach->setObjectName(QStringLiteral("edEach"));
    // The group size starts with 1 as its only value; edMesChange() raises the maximum along with
    // the number of measurements.
    edEach->setRange(1, 1);
    lblEach = new QLabel(QStringLiteral("measurements"), groupBox);
    setTag(lblEach, 350052);
    lblMethod = new QLabel(QStringLiteral("Calculation method"), groupBox);
    setTag(lblMethod, 340052);
    MethodCombo = new QComboBox(groupBox);
    MethodCombo->setObjectName(QStringLiteral("MethodCombo"));
    auto* group = new QGridLayout(groupBox);
    auto* groupLabel = new QLabel(QStringLiteral("Group by"), groupBox);
    setTag(groupLabel, 400372);
    group->addWidget(groupLabel, 0, 0);
    group->addWidget(GroupCombo, 1, 0);
    group->addWidget(edEach, 2, 0);
    group->addWidget(lblEach, 2, 1);
    group->addWidget(lblMethod, 3, 0);
    group->addWidget(MethodCombo, 4, 0);
    page->addWidget(groupBox, 3, 2, 1, 2);
    Button1 = new QPushButton(QStringLiteral("Back"), ControlsPage);
    btnSave = new QPushButton(QStringLiteral("Save Statistic"), ControlsPage);
    btnRun = new QPushButton(QStringLiteral("Run Statistic"), ControlsPage);
    btnRun->setObjectName(QStringLiteral("btnRun"));
    setTag(Button1, 330081);
    setTag(btnSave, 400374);
    setTag(btnRun, 400373);
    // Stays disabled until DescripComboChange() has read a parameter, because without one there is
    // no definition to run.
    btnRun->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnRun);
    page->addLayout(buttons, 4, 0, 1, 4);
    BitBtn2 = new QPushButton(QStringLiteral("Close"), this);
    BitBtn3 = new QPushButton(QStringLiteral("Help"), this);
    setTag(BitBtn2, 41505);
    setTag(BitBtn3, 4138);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Notebook1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BitBtn3);
    bottom->addWidget(BitBtn2);
    main->addLayout(bottom);

    // currentIndexChanged also fires when code changes the selection, so a handler that selects an
    // entry and then calls DescripComboChange() itself may read the parameter twice.
    connect(DescripCombo, &QComboBox::currentIndexChanged, this, guarded([this] {
        if (!m_filling)
            DescripComboChange();
    }));
    connect(RangeDate, &QRadioButton::clicked, this, guarded([this] { RangeGroupClick(); }));
    connect(RangeLast, &QRadioButton::clicked, this, guarded([this] { RangeGroupClick(); }));
    // Clearing and refilling the list changes its index too. The flag keeps GroupComboChange()
    // from running on a half-filled list; RangeGroupClick() calls it once when the list is
    // complete.
    connect(GroupCombo, &QComboBox::currentIndexChanged, this, guarded([this] {
        if (!m_filling)
            GroupComboChange();
    }));
    connect(edMes, &QSpinBox::valueChanged, this, guarded([this] { edMesChange(); }));
    // activated() is sent only for a choice by the user, so selections made by code do not mark
    // the graph type as modified. The same holds for the date kind and the method below.
    connect(GraphCombo, &QComboBox::activated, this, guarded([this] { m_graphModified = true; }));
    connect(DateCombo, &QComboBox::activated, this, guarded([this] { m_dateKindModified = true; }));
    // Unlike activated(), dateChanged also fires when code sets a date. Loading a record therefore
    // has to reset these two flags afterwards.
    connect(FromDate, &QDateEdit::dateChanged, this, guarded([this] { m_fromModified = true; }));
    connect(ToDate, &QDateEdit::dateChanged, this, guarded([this] { m_toModified = true; }));
    connect(FromCheck, &QCheckBox::clicked, this, guarded([this] { m_fromModified = true; }));
    connect(ToCheck, &QCheckBox::clicked, this, guarded([this] { m_toModified = true; }));
    connect(MethodCombo, &QComboBox::activated, this, guarded([this] { m_methodModified = true; }));
    connect(btnColor, &QPushButton::clicked, this, guarded([this] { btnColorClick(); }));
    connect(btnSave, &QPushButton::clicked, this, guarded([this] { btnSaveClick(); }));
    connect(btnRun, &QPushButton::clicked, this, guarded([this] { btnRunClick(); }));
    connect(btnLoadNew, &QPushButton::clicked, this, guarded([this] { btnLoadNewClick(true); }));
    connect(btnLoadOld, &QPushButton::clicked, this, guarded([this] { btnLoadNewClick(false); }));
    connect(btnDelete, &QPushButton::clicked, this, guarded([this] { btnDeleteClick(); }));
    connect(NewButton, &QPushButton::clicked, this, guarded([this] { NewButtonClick(); }));
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::close);
    connect(BitBtn3, &QPushButton::clicked, this, guarded([this] { BitBtn3Click(); }));
    platform::ui::onHelpRequest(this, guarded([this] { BitBtn3Click(); }));
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            guarded([this](int column) { DBGrid1TitleClick(column); }));
}

// Has to follow every change of Color, as the swatch is a plain label that knows the colour only
// through its style sheet. Red gives "background-color: #ff0000".
void Tf_Statistics::paintSwatch() {
    Shape1->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;").arg(Color.name()));
}

// Writes the captions again in the current language while keeping the selections. The graph list
// is cleared and rebuilt, so its index is remembered first; the date kinds are renamed in place.
// An index of -1, as on the first call when the graph list is still empty, becomes 0.
void Tf_Statistics::fillRangeAndGraphLists() {
    RangeDate->setText(caption(kStatRanges[0]));
    RangeLast->setText(caption(kStatRanges[1]));
    m_filling = true;
    const int graph = GraphCombo->currentIndex(), date = DateCombo->currentIndex();
    GraphCombo->clear();
    for (const StatCaption& g : kStatGraphs)
        GraphCombo->addItem(caption(g));
    for (int i = 0; i < kStatDateKindCount; ++i)
        DateCombo->setItemText(i, caption(kStatDateKinds[i].caption));
    GraphCombo->setCurrentIndex(qMax(0, graph));
    DateCombo->setCurrentIndex(qMax(0, date));
    m_filling = false;
}

void Tf_Statistics::WMLangChanged() { fillRangeAndGraphLists(); }

// Returns to the list page and reopens the table so that records saved in the meantime appear. It
// runs when the window is shown and when the user goes back from the definition page. If opening
// fails the error is shown, and loading and deleting do nothing while the table is not active.
void Tf_Statistics::FormShow() {
    setPage(GridPage);
    try {
        TblStats->close();
        TblStats->open();
    } catch (const DbError& e) {
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("open the saved statistics"), e,
                                                        platform::db::LostOutcome::NothingChanged),
                       {}, this);
    }
}

// Offers the first four methods, or all eight if the parameter has a positive comparison. The
// position in the list is cast to StatMethod in Definition(), so the entries must keep the order
// of that enumeration. The selection goes back to the first method each time.
void Tf_Statistics::fillMethods() {
    m_filling = true;
    MethodCombo->clear();
    const int n = PositiveCompare.isEmpty() ? 4 : 8;
    for (int i = 0; i < n; ++i)
        MethodCombo->addItem(caption(kStatMethods[i]));
    MethodCombo->setCurrentIndex(0);
    m_filling = false;
}

// Reads the selected parameter and everything derived from it: table, field, comparison, methods
// and cut-off. With no entry selected the previous values stay. If the database has no such
// parameter, m_parameter becomes empty, Definition() then returns nothing and a run does not
// start.
void Tf_Statistics::DescripComboChange() {
    m_paramModified = true;
    const int id = DescripCombo->SelectedId();
    if (id < 0)
        return;
    try {
        m_parameter = ReadStatParameter(m_dm.OssiraConnection, id);
        if (!m_parameter)
            return;
        ParamTable = m_parameter->table;
        ParamField = m_parameter->field;
        PositiveCompare = m_parameter->positiveCompare;
        // Depends on PositiveCompare, which therefore has to be assigned first.
        fillMethods();
        const CutOffKey key = SplitPositiveCompare(PositiveCompare);
        CutOffSection = key.section;
        CutOffEntry = key.entry;
        CutOff = ReadCutOff(m_dm.OssiraConnection, PositiveCompare);
        btnRun->setEnabled(true);
    } catch (const DbError& e) {
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("read the statistic parameter"), e,
                                                        platform::db::LostOutcome::NothingChanged),
                       {}, this);
    }
}

// Rebuilds the grouping list for the chosen kind of range: the eleventh grouping is offered only
// for the last measurements, not for a date range. The selection falls back to the first entry, so
// callers restoring a grouping must select it after this call. Positions are cast to StatGrouping
// in Definition().
void Tf_Statistics::RangeGroupClick() {
    m_filling = true;
    GroupCombo->clear();
    const int n = RangeLast->isChecked() ? 11 : 10;
    for (int i = 0; i < n; ++i) {
        QString text = caption(kStatGroupings[i]);
        // Entries 6 and 7 get a number after their caption: position 6 ends in " 1" and position 7
        // in " 2".
        if (i == 6 || i == 7)
            text += i == 6 ? QStringLiteral(" 1") : QStringLiteral(" 2");
        GroupCombo->addItem(text);
    }
    GroupCombo->setCurrentIndex(0);
    m_filling = false;
    GroupComboChange();
}

// Without a grouping there is nothing to calculate per group, so the method goes back to the first
// entry and is disabled; an index of -1 counts as no grouping. The group size shows only for the
// grouping Each.
void Tf_Statistics::GroupComboChange() {
    m_groupModified = true;
    const bool none = GroupCombo->currentIndex() <= 0;
    if (none)
        MethodCombo->setCurrentIndex(0);
    MethodCombo->setEnabled(!none);
    lblMethod->setEnabled(!none);
    const bool each = GroupCombo->currentIndex() == static_cast<int>(StatGrouping::Each);
    edEach->setVisible(each);
    lblEach->setVisible(each);
}

// A group cannot hold more measurements than are selected. The spin box lowers its value to a
// smaller maximum by itself: with a group size of 6, reducing the count from 10 to 4 leaves a
// group size of 4.
void Tf_Statistics::edMesChange() {
    m_countModified = true;
    edEach->setMaximum(edMes->value());
}

void Tf_Statistics::btnColorClick() {
    const QColor c = QColorDialog::getColor(Color, this);
    // Cancelling the colour dialog returns an invalid colour, and the old one stays.
    if (!c.isValid())
        return;
    Color = c;
    paintSwatch();
}

// The name needs no flag of its own: the line edit marks itself modified when the user types and
// drops the mark when code calls setText().
bool Tf_Statistics::IsStatModified() const {
    return edName->isModified() || m_paramModified || m_graphModified || m_dateKindModified || m_groupModified ||
           m_fromModified || m_toModified || m_countModified || m_methodModified;
}

// Stores the state of the controls as a record and returns false if the database refused it, after
// showing the error. btnRunClick() relies on that result to hold back the run.
bool Tf_Statistics::btnSaveClick() {
    StatRecord r;
    r.created = QDateTime::currentDateTime();
    // The position in the list is stored, not the parameter's id. That is why btnLoadNewClick()
    // checks it against the length of the current list.
    r.param = DescripCombo->currentIndex();
    r.type = GraphCombo->currentIndex();
    r.range = RangeLast->isChecked() ? 1 : 0;
    // A bound whose box is not checked is stored as the zero date, which loading turns back into
    // an unchecked box.
    r.fromDate = FromCheck->isChecked() ? FromDate->date() : StatZeroDate();
    r.toDate = ToCheck->isChecked() ? ToDate->date() : StatZeroDate();
    r.last = edMes->value();
    r.groupField = GroupCombo->currentIndex();
    r.each = edEach->value();
    r.method = MethodCombo->currentIndex();
    r.color = windowsColor(Color);
    r.name = edName->text();
    try {
        SaveStatRecord(m_dm.OssiraConnection, r);
    } catch (const DbError& e) {
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("save the statistic"), e), {}, this);
        return false;
    }
    return true;
}

// Collects the controls into the definition for a run, or returns nothing if no parameter has been
// read or selected. Bounds with unchecked boxes are left as StatDefinition initialises them. The
// combo indexes are raised to at least 0, because an empty combo reports -1, which must not be
// cast to an enumeration.
std::optional<StatDefinition> Tf_Statistics::Definition() const {
    if (!m_parameter || DescripCombo->currentIndex() < 0)
        return std::nullopt;
    StatDefinition d;
    d.parameter = *m_parameter;
    d.cutOff = CutOff;
    d.dateKind = qMax(0, DateCombo->currentIndex());
    d.range = RangeLast->isChecked() ? StatRange::LastN : StatRange::DateRange;
    if (FromCheck->isChecked())
        d.from = FromDate->date();
    if (ToCheck->isChecked())
        d.to = ToDate->date();
    d.last = edMes->value();
    d.each = qMax(1, edEach->value());
    d.grouping = static_cast<StatGrouping>(qMax(0, GroupCombo->currentIndex()));
    // Without a grouping the method is None whatever the combo shows, matching the disabled combo
    // in GroupComboChange().
    d.method = d.grouping == StatGrouping::None ? StatMethod::None
                                                : static_cast<StatMethod>(qMax(0, MethodCombo->currentIndex()));
    d.graph = static_cast<StatGraph>(qMax(0, GraphCombo->currentIndex()));
    return d;
}

StatCaptions Tf_Statistics::Captions() const {
    // The values are assigned by position, so their order has to follow the fields of
    // StatCaptions. Both dates are passed even if their boxes are not checked.
    return {DescripCombo->currentText(), MethodCombo->currentText(), GroupCombo->currentText(),
            DateCombo->currentText(), FromDate->date(), ToDate->date()};
}

// Offers to save changes, prepares the measurements and builds the chart. Answering no runs the
// statistic unsaved; answering yes runs it only if the save succeeds. It returns false whenever
// the run stopped before the chart.
bool Tf_Statistics::btnRunClick() {
    if (IsStatModified() &&
        ShowQuestion(GetText(5182, QStringLiteral("Do you want to save the changes?")), QStringLiteral("question"),
                     DialogType::Confirmation,
                     {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no"))},
                     Button::Yes | Button::No) == Button::Yes &&
        !btnSaveClick())
        return false; // the failed save was shown; the run waits for the statistic to be saved
    const auto d = Definition();
    if (!d)
        return false;
    // A run over a second shows its progress until the result window opens.
    m_progress = std::make_unique<StatRunProgress>(this);
    // Ends the progress display on every way out of the function, including the early returns and
    // an exception. It holds a reference to the member, so resetting a pointer that is already
    // empty does no harm.
    struct EndProgress {
        std::unique_ptr<StatRunProgress>& p;
        ~EndProgress() { p.reset(); }
    } endProgress{m_progress};
    // A StatError carries its own text and is shown as a warning; a DbError is shown as a failed
    // database operation. Either way no chart is built from an incomplete selection.
    try {
        // On the local engine the evaluation reads the record tables itself.
        if (ReadsRecordsStraight(m_dm.OssiraConnection, *d))
            CheckParameterColumn(m_dm.OssiraConnection, d->parameter);
        else
            FillTemp(m_dm.OssiraConnection, *d);
    } catch (const StatError& e) {
        Dialogs::warning(e.message(), {}, this);
        return false;
    } catch (const DbError& e) {
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("select the measurements of the statistic"), e,
                                                        platform::db::LostOutcome::NothingChanged),
                       {}, this);
        return false;
    }
    // Stands outside the try block, so an exception from building the chart goes on to the caller,
    // with the progress display ended on the way.
    BuildStatisticChart();
    return true;
}

// The qualified name is needed: inside the class the plain name would find this method instead of
// the free function. Without a complete definition nothing is filled.
void Tf_Statistics::FillTempLastMeasurements() {
    if (const auto d = Definition())
        ossira5::FillTempLastMeasurements(m_dm.OssiraConnection, *d, CheckParameterColumn(m_dm.OssiraConnection, d->parameter));
}

// Copies the current record into the controls, either with its own dates or, for loadNew, with the
// period that follows it. The order matters: the parameter refills the methods, the range refills
// the groupings, the count limits the group size, and choosing no grouping resets the method. Each
// of these has to be set before the value that depends on it.
void Tf_Statistics::btnLoadNewClick(bool loadNew) {
    if (!TblStats->active() || TblStats->isEmpty())
        return;
    const StatRecord r = StatRecordOf(*TblStats);
    // The list may have become shorter since the record was saved. A position outside it is
    // refused before any control is changed.
    if (r.param < 0 || r.param >= DescripCombo->count()) {
        Dialogs::warning(QStringLiteral("The statistic \"%1\" names a parameter that is no longer in the list of "
                                        "parameters. It was not loaded.")
                             .arg(r.name),
                         {}, this);
        return;
    }
    edName->setText(r.name);
    Color = fromWindowsColor(r.color);
    paintSwatch();
    DescripCombo->setCurrentIndex(r.param);
    DescripComboChange();
    GraphCombo->setCurrentIndex(qBound(0, r.type, 3));
    (r.range == 1 ? RangeLast : RangeDate)->setChecked(true);
    RangeGroupClick();
    // A record that ends on 31 March gives a range from 1 April to today. The date flags stay set
    // in this case, as the page change does not clear them, so a run offers to save the new
    // period.
    if (loadNew) {
        FromDate->setDate(r.toDate.addDays(1));
        ToDate->setDate(QDate::currentDate());
        m_fromModified = m_toModified = true;
    } else {
        FromDate->setDate(r.fromDate);
        ToDate->setDate(r.toDate);
        m_fromModified = m_toModified = false;
    }
    // The zero date in an editor means that the record had no such bound, so its box is left
    // unchecked.
    FromCheck->setChecked(FromDate->date() != StatZeroDate());
    ToCheck->setChecked(ToDate->date() != StatZeroDate());
    edMes->setValue(qBound(1, r.last, kStatMaxMeasurements));
    // Raises the maximum of the group size before that value is set below. With 20 measurements
    // and a group size of 5, a maximum still at 1 would cut the 5 down to 1.
    edMesChange();
    // The list now has 10 or 11 entries depending on the range; a stored position beyond its end
    // selects the last entry.
    GroupCombo->setCurrentIndex(qBound(0, r.groupField, GroupCombo->count() - 1));
    GroupComboChange();
    edEach->setValue(qMax(1, r.each));
    // GroupComboChange() has just reset the method if there is no grouping, so a stored method is
    // restored only together with one.
    if (GroupCombo->currentIndex() > 0)
        MethodCombo->setCurrentIndex(qBound(0, r.method, MethodCombo->count() - 1));
    if (!loadNew)
        m_fromModified = m_toModified = false;
    // Comes last because changing the page clears the flags that filling the controls has set; a
    // record just loaded counts as unmodified.
    setPage(ControlsPage);
}

// Deletes the record the grid stands on after a confirmation. A closed or empty table has no such
// record, so nothing is asked.
void Tf_Statistics::btnDeleteClick() {
    if (!TblStats->active() || TblStats->isEmpty())
        return;
    if (Dialogs::question(QStringLiteral("Delete record?"), {}, Button::Ok | Button::Cancel, {}, this) != Button::Ok)
        return;
    try {
        TblStats->deleteRecord();
    } catch (const DbError& e) {
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("delete the saved statistic"), e,
                                                        platform::db::LostOutcome::NothingDeleted),
                       {}, this);
    }
}

// Puts the definition page back to its defaults. Here the page is changed first, so the flags set
// by the handlers afterwards remain, and a new statistic counts as modified even before the user
// touches it. Both dates show today but are unchecked, so they set no bound.
void Tf_Statistics::NewButtonClick() {
    setPage(ControlsPage);
    if (DescripCombo->count() > 0)
        DescripCombo->setCurrentIndex(0);
    DescripComboChange();
    GraphCombo->setCurrentIndex(0);
    RangeDate->setChecked(true);
    RangeGroupClick();
    FromDate->setDate(QDate::currentDate());
    ToDate->setDate(QDate::currentDate());
    FromCheck->setChecked(false);
    ToCheck->setChecked(false);
    edMes->setValue(1);
    edEach->setValue(1);
    GroupCombo->setCurrentIndex(0);
    GroupComboChange();
    MethodCombo->setCurrentIndex(0);
    edName->setText(QStringLiteral("NewStat"));
}

void Tf_Statistics::Button1Click() {
    FormShow();
}

// Orders the list by the clicked column. The entries follow the grid's columns: column 2 selects
// TODATE, while column 1, the start date, has no index and ignores the click.
void Tf_Statistics::DBGrid1TitleClick(int column) {
    static const char* indexes[] = {"NAME", nullptr, "TODATE", "CREATED"};
    if (column < 0 || column > 3 || !indexes[column])
        return;
    try {
        TblStats->setIndexName(QLatin1String(indexes[column]));
    } catch (const DbError& e) {
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("order the saved statistics"), e,
                                                        platform::db::LostOutcome::NothingChanged),
                       {}, this);
    }
}

// Does nothing if the page is already showing, so the modified flags are cleared only by a real
// change of page.
void Tf_Statistics::setPage(QWidget* page) {
    if (Notebook1->currentWidget() == page)
        return;
    Notebook1->setCurrentWidget(page);
    Notebook1PageChanged();
}

// Leaves the two date flags out on purpose of loading a following period, which sets them before
// it changes the page and needs them afterwards.
void Tf_Statistics::Notebook1PageChanged() {
    m_paramModified = m_graphModified = m_dateKindModified = m_groupModified = m_countModified = m_methodModified =
        false;
}

void Tf_Statistics::BitBtn3Click() { ShowHelp(QStringLiteral("Statistics")); }

// A change of language is handled completely here and not passed on. Every other event first goes
// through the mirroring check, which keeps its state in m_mirrored, and then to QDialog.
bool Tf_Statistics::event(QEvent* e) {
    if (e->type() == LanguageChangedEvent::type()) {
        WMLangChanged();
        return true;
    }
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

void Tf_Statistics::showEvent(QShowEvent* e) {
    // FormShow() catches only DbError, so the wrapper is there for other errors. The list is
    // loaded before the base class handles the event.
    showErrorsOf([this] { FormShow(); });
    QDialog::showEvent(e);
}

// Shows the window modally. It lives on the stack, so it is destroyed once exec() returns, and
// each call starts with a fresh window, while the result window is kept from call to call.
void Statistics1Click(TDM& dm, QWidget* parent) {
    try {
        Tf_Statistics window(dm, parent);
        window.exec();
    } catch (const DbError& e) {
        Dialogs::error(QStringLiteral("open the statistics window: ") + e.text(), {}, parent);
    }
}

} // namespace ossira5
