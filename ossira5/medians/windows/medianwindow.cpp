// The median window: its components, its showing and closing, the marker
// choice and the measurement query.
#include "medianwindow.h"

#include "medianchart.h"
#include "selectionwidgets.h"

#include "core/dm.h"
#include "core/windows/helpviewer.h"
#include "db/dberror.h"
#include "core/markers.h"
#include "core/rangemessage.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/translation.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"
#include "db/query.h"
#include "db/table.h"
#include "ui/helprequest.h"
#include "ui/dbcheckbox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbtext.h"
#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"
#include "ui/workprogress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using platform::db::Table;
using platform::ui::Dialogs;

// The one median window, null until ShowMedianWindow first makes it; the destructor sets it back
// to null.
TF_Mediane* F_Mediane = nullptr;

namespace {

using medianwidgets::box;
using medianwidgets::named;

// Makes a label with its object name. The tag id stays 0 for texts that have no translation number
// here, such as "a=" and the labels filled with results later.
QLabel* label(const char* name, const QString& text, QWidget* parent, int tagId = 0) {
    return named(new QLabel(text, parent), name, tagId);
}

} // namespace

// The query offers the markers that have an actual median list; rows with marker 0 are left out,
// as 0 stands for no marker in cbParameterChange.
TF_Mediane::TF_Mediane(TDM& dm, QWidget* parent)
    : TFitWindow(dm, "F_Mediane", 4133, "Medians",
                 QStringLiteral("SELECT Analyte, AnalyteDisplay, Marker_ID AS ID, MedianList FROM OsMedLists "
                                "WHERE (Actual=true) and (Marker_ID<>0) ORDER BY Marker_ID"),
                 parent) {
    // The layout must come first: WMLangChanged works on ComboBox1, which buildLayout creates.
    buildLayout();
    TranslateForm(this);
    WMLangChanged();
}

// The comparison keeps the global pointer intact when the window destroyed is not the one it
// names.
TF_Mediane::~TF_Mediane() {
    if (F_Mediane == this)
        F_Mediane = nullptr;
}

// Creates the controls and connects them at the very end, so that filling and setting them up here
// calls no handler. The data-bound controls get no field yet; ShowActualRegression binds and
// unbinds them.
void TF_Mediane::buildLayout() {
    // Within a screen of 1024 x 768 (less the task bar and the title).
    resize(1000, 690);
    QHBoxLayout* root = nullptr;
    QGridLayout* gp = nullptr;
    // Both layout pointers are null until this call sets them; gp takes the parameter rows and
    // root the tab pages further down.
    QVBoxLayout* left = addSelectionColumn(root, gp);
    Label11 = label("Label11", QStringLiteral("Actual regression curve"), gbParameter, 400268);
    DBText1 = named(new platform::ui::DBText(gbParameter), "DBText1");
    Label12 = label("Label12", QStringLiteral("a="), gbParameter);
    DBText2 = named(new platform::ui::DBText(gbParameter), "DBText2");
    Label13 = label("Label13", QStringLiteral("b="), gbParameter);
    DBText3 = named(new platform::ui::DBText(gbParameter), "DBText3");
    Label19 = label("Label19", QStringLiteral("c="), gbParameter);
    DBText4 = named(new platform::ui::DBText(gbParameter), "DBText4");
    Label10 = label("Label10", QStringLiteral("Date range"), gbParameter, 400459);
    EdMinDate = named(new platform::ui::DBDateEdit(gbParameter), "EdMinDate");
    EdMaxDate = named(new platform::ui::DBDateEdit(gbParameter), "EdMaxDate");
    // Only the three coefficients get the number format; DBText1 shows the function as text.
    for (platform::ui::DBText* t : {DBText2, DBText3, DBText4})
        t->shownText = medianwidgets::fieldNumberText;
    gp->addWidget(Label11, 0, 0, 1, 4);
    gp->addWidget(DBText1, 1, 0, 1, 4);
    gp->addWidget(Label12, 2, 0);
    gp->addWidget(DBText2, 2, 1, 1, 3);
    gp->addWidget(Label13, 3, 0);
    gp->addWidget(DBText3, 3, 1, 1, 3);
    gp->addWidget(Label19, 4, 0);
    gp->addWidget(DBText4, 4, 1, 1, 3);
    gp->addWidget(Label10, 5, 0, 1, 4);
    gp->addWidget(EdMinDate, 6, 0, 1, 2);
    gp->addWidget(new QLabel(QStringLiteral("-"), gbParameter), 6, 2);
    gp->addWidget(EdMaxDate, 6, 3);
    left->addWidget(gbParameter);

    CheckBox1 = box("CheckBox1", 5126, "Calculate", this);
    left->addWidget(CheckBox1);

    // Must run before Exclusions is read: its group box becomes GroupBox1, to which the weighting
    // choice is added.
    addExclusions(true);
    GroupBox1 = Exclusions.Options;
    auto* g1 = Exclusions.OptionsLayout;
    cbWeightedRegression = box("cbWeightedRegression", 400257, "Weighted regression", GroupBox1);
    g1->addWidget(cbWeightedRegression);
    left->addWidget(GroupBox1);

    GroupBox3 = named(new QGroupBox(QStringLiteral("Manual entry"), this), "GroupBox3", 400258);
    auto* g3 = new QGridLayout(GroupBox3);
    Label23 = label("Label23", QStringLiteral("Type of regression"), GroupBox3, 400259);
    ComboBox1 = named(new QComboBox(GroupBox3), "ComboBox1");
    // These texts are replaced by WMLangChanged in the constructor, but they are needed: the first
    // item added makes index 0 current, and WMLangChanged restores that index. From an empty box
    // it would restore -1, no choice.
    ComboBox1->addItems({"Exponential: y=exp(a+bx)", "Linear: y= a+bx", "Parabolic: y=axx+bx+c",
                         "Logarithmic: y=ln(a+bx)", "Reciprocal: y=a+b/x"});
    Edit1 = named(new QLineEdit(GroupBox3), "Edit1");
    Edit2 = named(new QLineEdit(GroupBox3), "Edit2");
    Edit3 = named(new QLineEdit(GroupBox3), "Edit3");
    g3->addWidget(Label23, 0, 0, 1, 2);
    g3->addWidget(ComboBox1, 1, 0, 1, 2);
    const char* letters[] = {"a=", "b=", "c="};
    QLineEdit* edits[] = {Edit1, Edit2, Edit3};
    for (int i = 0; i < 3; ++i) {
        g3->addWidget(new QLabel(QLatin1String(letters[i]), GroupBox3), 2 + i, 0);
        g3->addWidget(edits[i], 2 + i, 1);
    }
    // Hidden to begin with; CheckBox1Click shows either this box or GroupBox1, depending on
    // whether the curve is calculated or typed in.
    GroupBox3->setVisible(false);
    left->addWidget(GroupBox3);

    gbDisplayOptions = named(new QGroupBox(QStringLiteral("Display options"), this), "gbDisplayOptions", 400260);
    auto* gd = new QGridLayout(gbDisplayOptions);
    DBcbLowPerc = named(new platform::ui::DBCheckBox(gbDisplayOptions), "DBcbLowPerc", 400263);
    DBcbLowPerc->setText(QStringLiteral("Low Percentile"));
    DBcbMidPerc = named(new platform::ui::DBCheckBox(gbDisplayOptions), "DBcbMidPerc", 400264);
    DBcbMidPerc->setText(QStringLiteral("Mid Percentile"));
    // The middle percentile and its level in DBEdit8 are disabled: the user sees the values of the
    // list but cannot change them here.
    DBcbMidPerc->setEnabled(false);
    DBcbHighPerc = named(new platform::ui::DBCheckBox(gbDisplayOptions), "DBcbHighPerc", 400265);
    DBcbHighPerc->setText(QStringLiteral("High Percentile"));
    DBEdit7 = named(new platform::ui::DBEdit(gbDisplayOptions), "DBEdit7");
    DBEdit8 = named(new platform::ui::DBEdit(gbDisplayOptions), "DBEdit8");
    DBEdit8->setEnabled(false);
    DBEdit9 = named(new platform::ui::DBEdit(gbDisplayOptions), "DBEdit9");
    // Check boxes and levels are paired by index, one grid row for each percentile: low, mid,
    // high.
    platform::ui::DBCheckBox* checks[] = {DBcbLowPerc, DBcbMidPerc, DBcbHighPerc};
    platform::ui::DBEdit* levels[] = {DBEdit7, DBEdit8, DBEdit9};
    for (int i = 0; i < 3; ++i) {
        levels[i]->shownText = medianwidgets::fieldNumberText;
        gd->addWidget(checks[i], i, 0);
        levels[i]->setMaximumWidth(50);
        gd->addWidget(levels[i], i, 1);
        gd->addWidget(new QLabel(QStringLiteral("%"), gbDisplayOptions), i, 2);
    }
    cbNewRegression = box("cbNewRegression", 400262, "New Regression curve", gbDisplayOptions);
    cbOldRegression = box("cbOldRegression", 400261, "Old Regression curve", gbDisplayOptions);
    gd->addWidget(cbOldRegression, 3, 0, 1, 3);
    gd->addWidget(cbNewRegression, 4, 0, 1, 3);
    // Label7, Label16, Label18 and Label14 hold the new curve's formula and its a, b and c. The
    // printout copies their texts, so whatever clears or changes them changes the print as well.
    Label7 = label("Label7", QString(), gbDisplayOptions);
    Label8 = label("Label8", QStringLiteral("a="), gbDisplayOptions);
    Label16 = label("Label16", QString(), gbDisplayOptions);
    Label17 = label("Label17", QStringLiteral("b="), gbDisplayOptions);
    Label18 = label("Label18", QString(), gbDisplayOptions);
    Label9 = label("Label9", QString(), gbDisplayOptions);
    Label14 = label("Label14", QString(), gbDisplayOptions);
    gd->addWidget(Label7, 5, 0, 1, 3);
    gd->addWidget(Label8, 6, 0);
    gd->addWidget(Label16, 6, 1, 1, 2);
    gd->addWidget(Label17, 7, 0);
    gd->addWidget(Label18, 7, 1, 1, 2);
    gd->addWidget(Label9, 8, 0);
    gd->addWidget(Label14, 8, 1, 1, 2);
    left->addWidget(gbDisplayOptions);

    QVBoxLayout* below = addButtons(left);
    ProgressBar1 = named(new QProgressBar(this), "ProgressBar1");
    below->addWidget(ProgressBar1);
    left->addStretch(1);

    // The pages are made without a parent because addTab hands them to the tab widget, which then
    // owns them.
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    TabSheet1 = named(new QWidget, "TabSheet1", 400269);
    TabSheet2 = named(new QWidget, "TabSheet2", 400270);
    TabSheet3 = named(new QWidget, "TabSheet3", 400271);
    PageControl1->addTab(TabSheet1, QStringLiteral("Selected Chart"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Table"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Overview"));
    root->addWidget(PageControl1, 1);

    Chart1 = new TMedianChart(QStringLiteral("Chart1"), false, TabSheet1);
    (new QVBoxLayout(TabSheet1))->addWidget(Chart1);

    StringGrid1 = named(new QTableWidget(TabSheet2), "StringGrid1");
    // Both headers are hidden because the table carries its own: InitWeekGrid writes the headings
    // into row 0 and the weeks into column 0.
    StringGrid1->horizontalHeader()->setVisible(false);
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    (new QVBoxLayout(TabSheet2))->addWidget(StringGrid1);

    auto* ov = new QGridLayout(TabSheet3);
    Chart2 = new TMedianChart(QStringLiteral("Chart2"), true, TabSheet3);
    Chart3 = new TMedianChart(QStringLiteral("Chart3"), true, TabSheet3);
    Chart4 = new TMedianChart(QStringLiteral("Chart4"), true, TabSheet3);
    Chart5 = new TMedianChart(QStringLiteral("Chart5"), true, TabSheet3);
    Chart6 = new TMedianChart(QStringLiteral("Chart6"), true, TabSheet3);
    TMedianChart* overview[] = {Chart2, Chart3, Chart4, Chart5, Chart6};
    // Two charts a row: Chart2 (i = 0) goes to row 0, column 0, and Chart6 (i = 4) to row 2,
    // column 0. That leaves row 2, column 1 free for the labels of the selected fit.
    for (int i = 0; i < 5; ++i) {
        overview[i]->onClick = [this](TMedianChart* c) { SelectChartClick(c); };
        ov->addWidget(overview[i], i / 2, i % 2);
    }
    auto* fitBox = new QWidget(TabSheet3);
    auto* fl = new QGridLayout(fitBox);
    Label1 = label("Label1", QStringLiteral("Selected fit:"), fitBox, 400272);
    Label2 = label("Label2", QString(), fitBox);
    Label27 = label("Label27", QStringLiteral("a="), fitBox);
    Label28 = label("Label28", QStringLiteral("b="), fitBox);
    Label29 = label("Label29", QString(), fitBox);
    Label30 = label("Label30", QString(), fitBox);
    Label31 = label("Label31", QString(), fitBox);
    Label32 = label("Label32", QString(), fitBox);
    fl->addWidget(Label1, 0, 0, 1, 2);
    fl->addWidget(Label2, 1, 0, 1, 2);
    fl->addWidget(Label27, 2, 0);
    fl->addWidget(Label30, 2, 1);
    fl->addWidget(Label28, 3, 0);
    fl->addWidget(Label31, 3, 1);
    fl->addWidget(Label29, 4, 0);
    fl->addWidget(Label32, 4, 1);
    fl->setRowStretch(5, 1);
    ov->addWidget(fitBox, 2, 1);

    // The option boxes are swapped first, then the change is reported as one of the inputs, since
    // DisplayInputs includes this check box.
    QObject::connect(CheckBox1, &QCheckBox::toggled, this, guarded([this] {
        CheckBox1Click();
        inputChanged();
    }));
    // A display withdraws what it offers once an input it was made of changes.
    watchInputs(m_dm.findDataSource(QStringLiteral("srcMedList")));
    QObject::connect(cbWeightedRegression, &QCheckBox::toggled, this, guarded([this] { inputChanged(); }));
    QObject::connect(ComboBox1, &QComboBox::currentIndexChanged, this, guarded([this] { inputChanged(); }));
    for (QLineEdit* e : {Edit1, Edit2, Edit3})
        QObject::connect(e, &QLineEdit::textChanged, this, guarded([this] { inputChanged(); }));
    // FormShow and FormClose block this signal while they refill or empty the box, as each change
    // of the index clears the display and looks up the marker's list.
    QObject::connect(cbParameter, &QComboBox::currentIndexChanged, this, guarded([this] { cbParameterChange(); }));
    // Showing the new curve is a matter of display only: DisplayInputs leaves this box out, so a
    // click does not go through inputChanged.
    QObject::connect(cbNewRegression, &QCheckBox::toggled, this, guarded([this] { cbNewRegressionClick(); }));
    QObject::connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
    QObject::connect(BtnPrint, &QPushButton::clicked, this, guarded([this] { BtnPrintClick(); }));
    QObject::connect(BtnUseNew, &QPushButton::clicked, this, guarded([this] { BtnUseNewClick(); }));
    // Closing by button goes through reject and so through done, where a busy window refuses to
    // close and FormClose tidies up.
    QObject::connect(BitBtn3, &QPushButton::clicked, this, guarded([this] { reject(); }));
    QObject::connect(BitBtn4, &QPushButton::clicked, this, guarded([this] { BitBtn4Click(); }));
    platform::ui::onHelpRequest(this, guarded([this] { BitBtn4Click(); }));
}

// The window's own texts are renewed first; the event is then still passed on, and the base class
// decides the result.
bool TF_Mediane::event(QEvent* e) {
    if (e->type() == LanguageChangedEvent::type())
        WMLangChanged();
    return TFitWindow::event(e);
}

// Opens the percentile table only when it is closed, so repeated calls do no harm; FormClose
// closes it again.
void TF_Mediane::activated() {
    if (!m_dm.TblMedPerc.active())
        m_dm.TblMedPerc.open();
}

// While the window is busy a request to close is ignored, so the data in use is not cleared away.
// An error in FormClose is shown to the user, and the window closes nevertheless.
void TF_Mediane::done(int r) {
    if (Busy())
        return;
    showErrorsOf([this] { FormClose(); });
    TFitWindow::done(r);
}

// Rebuilds the list of models in the current language, each entry as name, colon and formula. The
// choice is kept by its index, which holds because the entries always come in the order of
// MedianModels. Without the blocker, clearing and refilling would count as a changed input.
void TF_Mediane::WMLangChanged() {
    // The same choice in other words: no change of the input.
    const QSignalBlocker block(ComboBox1);
    const int index = ComboBox1->currentIndex();
    ComboBox1->clear();
    for (const TMedianModel& m : MedianModels())
        ComboBox1->addItem(GetText(m.NameId, QLatin1String(m.Name)) + QStringLiteral(": ") + QLatin1String(m.Formula));
    ComboBox1->setCurrentIndex(index);
}

// Brings the window to its starting state, which is needed because one window object serves all
// showings. The median lists are reopened and marked before the marker box is filled, and the
// first marker is then loaded by an explicit call.
void TF_Mediane::FormShow() {
    MedianListApplied = false;
    clearProposal();
    ManualFit = TFitResult{};
    SetPercentileLimits();
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    CheckBox1->setChecked(true);
    // setChecked emits toggled only when the state really changes, so the boxes are set directly
    // as well for the case that it was checked already.
    CheckBox1Click();
    // Closes and reopens the median lists, so it has to come before anything that relies on the
    // table's current row.
    CanOpenExclusive();
    MarkActualMedianLists();
    {
        // Filling the box and setting its index would each call cbParameterChange; blocked, the
        // marker is loaded just once, by the call below.
        const QSignalBlocker block(cbParameter);
        medianwidgets::fillMarkerList(cbParameter, *AdsQuery1);
        // The list shows the first marker, as the opened query stands on it.
        cbParameter->setCurrentIndex(cbParameter->count() > 0 ? 0 : -1);
    }
    ShowActualRegression(false);
    ResetMedianDisplay();
    if (!cbParameter->currentText().isEmpty())
        cbParameterChange();
    // Nothing has been calculated at this point, so there is nothing to apply or print, whatever
    // the steps above did to the buttons.
    BtnUseNew->setEnabled(false);
    BtnPrint->setEnabled(false);
}

// Undoes what showing and using the window built up: the query is closed, the controls are unbound
// and the measurements dropped. The restart question comes after that, so a restart finds the
// display already emptied.
void TF_Mediane::FormClose() {
    AdsQuery1->close();
    {
        const QSignalBlocker block(cbParameter);
        cbParameter->setCurrentIndex(-1);
    }
    ShowActualRegression(false);
    ResetMedianDisplay();
    clearProposal();
    MedianData = TMedianData{};
    // Only asked when a list was applied since FormShow cleared the flag. OnRestart may be empty,
    // and calling an empty std::function throws, hence the second test.
    if (MedianListApplied) {
        const auto answer = Dialogs::show(platform::ui::DialogRequest{
            platform::ui::DialogType::Confirmation, GetText(61553, QStringLiteral("Information")),
            GetText(340057, QStringLiteral("You have modified the configuration. OSSIRA will be closed and re-started")),
            platform::ui::Buttons(platform::ui::Button::Ok), {GetText(41500, QStringLiteral("ok"))}, this});
        if (answer == platform::ui::Button::Ok && OnRestart)
            OnRestart();
    }
    if (m_dm.TblMedPerc.active())
        m_dm.TblMedPerc.close();
}

void TF_Mediane::CheckBox1Click() {
    GroupBox1->setVisible(CheckBox1->isChecked());
    GroupBox3->setVisible(!CheckBox1->isChecked());
}

void TF_Mediane::BitBtn4Click() { ShowHelp(QStringLiteral("Medians")); }

// Gives the three percentile fields a check against the limits in the settings. An inactive table
// is left alone, which is why CanOpenExclusive calls this again once it has reopened the lists.
void TF_Mediane::SetPercentileLimits() {
    const TConfig& s = Settings;
    Table& l = m_dm.TblMedList;
    const struct {
        const char* field;
        int min, max;
    } limits[] = {{"LowPercentile", s.MinLowPercentile, s.MaxLowPercentile},
                  {"MidPercentile", s.MinMidPercentile, s.MaxMidPercentile},
                  {"HighPercentile", s.MinHighPercentile, s.MaxHighPercentile}};
    if (!l.active())
        return;
    for (const auto& f : limits) {
        platform::db::Field& field = l.field(QLatin1String(f.field));
        // The limits are captured by value, since the array is gone when the field is validated
        // later.
        field.onValidate = [min = f.min, max = f.max](platform::db::Field& v) {
            // Null is accepted and both ends belong to the range: with limits of 3 and 10, the
            // values 3, 4.5 and 10 pass, while 10.5 is refused with the message below.
            if (v.isNull() || (v.asFloat() >= min && v.asFloat() <= max))
                return;
            TValueRange range; // the operation names the field
            range.low = min;
            range.high = max;
            range.integers = true;
            throw platform::db::DbError(QStringLiteral("set ") + v.fieldName(), platform::db::ErrRefused,
                                        RangeMessage(QStringLiteral("the value must lie between %d and %d"), range));
        };
    }
}

// Finds out whether the lists can be opened exclusively and keeps the answer in MedianExclusiveOK.
// The table is closed before each change of the mode, and on return it is open in shared use.
void TF_Mediane::CanOpenExclusive() {
    Table& t = m_dm.TblMedList;
    t.close();
    t.setExclusive(true);
    MedianExclusiveOK = true;
    // A failed open and a failed reindex both count as no exclusive use and are not reported. The
    // shared open further down is outside the try, so its errors reach the caller.
    try {
        t.open();
        m_dm.OssiraConnection.engine().reindex(QStringLiteral("OsMedlists"));
    } catch (const std::exception&) {
        MedianExclusiveOK = false;
    }
    // The test only asks whether another workstation has the lists open at
    // this moment: the lists go back to shared use at once, so that other
    // workstations start and work while the window is open.
    t.close();
    t.setExclusive(false);
    t.open();
    SetPercentileLimits();
}

// Runs in FormShow before the marker box is filled, because the window's query and the lookup in
// cbParameterChange both select by the Actual mark that is set here.
void TF_Mediane::MarkActualMedianLists() {
    medianwidgets::markActualLists(m_dm.TblMedList, QStringLiteral("MedianList"),
                                   [](int marker) { return ActMedianListOf(marker); });
}

// Switches the window to the chosen marker: everything of the previous one is removed first, and
// the new list is bound only after the table stands on its row. If no marker is chosen or no
// actual list is found, the window stays empty and unbound.
void TF_Mediane::cbParameterChange() {
    ShowActualRegression(false);
    // Nothing of the marker before is shown, chosen, printed or applied
    // under this one.
    clearProposal();
    ResetMedianDisplay();
    const int marker = ChosenMarker();
    // The week range must be set before InitWeekGrid, which takes the number of rows and the week
    // numbers from it.
    MedianData.reset(MarkerWeekRange(marker, Settings));
    if (marker == 0 || !m_dm.TblMedList.locate(QStringList{"Marker_ID", "Actual"}, QVariantList{marker, true}))
        return;
    ShowActualRegression(true);
    InitWeekGrid();
}

// Discards the proposal altogether, fits and flags included. displayWithdrawn is the milder step,
// which leaves the fits in place and only stops them from being used.
void TF_Mediane::clearProposal() {
    displayCleared();
    Fits = TFiveFits{};
    m_fitsReady = false;
    m_fitsTooFew = false;
    m_proposalCalculated = false;
    BtnUseNew->setEnabled(false);
    BtnPrint->setEnabled(false);
}

void TF_Mediane::displayWithdrawn() {
    // The curve and the charts on screen stay to look at; Print and Apply
    // take only a display made of the inputs as they stand.
    m_fitsReady = false;
    BtnUseNew->setEnabled(false);
    BtnPrint->setEnabled(false);
}

// Takes a snapshot of what a display depends on, so that a later snapshot can be compared with it.
// Values are told apart by position alone, so the order of the entries must be the same in each
// snapshot.
TDisplayInputs TF_Mediane::DisplayInputs() const {
    TDisplayInputs in;
    in.Marker = ChosenMarker();
    in.Exclude = Exclusions.exclusions();
    const bool calculate = CheckBox1->isChecked();
    in.Others << calculate << cbWeightedRegression->isChecked();
    const Table& l = m_dm.TblMedList;
    // Without a current row, an empty QVariant stands in for each field, so the ten field entries
    // keep their places.
    const bool row = l.active() && !l.isEmpty();
    for (const char* f : {"Marker_ID", "MedianList", "DateMin", "DateMax", "ShowLowPercentile", "ShowMidPercentile",
                          "ShowHighPercentile", "LowPercentile", "MidPercentile", "HighPercentile"}) {
        const platform::db::Field* field = row ? l.findField(QLatin1String(f)) : nullptr;
        in.Others << (field ? field->value() : QVariant());
    }
    // The typed curve counts only when it is used: 12 entries when calculating, 16 with the model
    // and three coefficients. Changing those hidden inputs therefore makes no difference to a
    // calculated display.
    if (!calculate)
        in.Others << ComboBox1->currentIndex() << Edit1->text() << Edit2->text() << Edit3->text();
    return in;
}

// Binds the controls to the current median list, or unbinds them all when bind is false, as the
// source is then null. Binding also copies the list's curve into the manual entry, so the user
// starts from the actual values; unbinding leaves those entries untouched.
void TF_Mediane::ShowActualRegression(bool bind) {
    platform::db::DataSource* src = bind ? m_dm.findDataSource(QStringLiteral("srcMedList")) : nullptr;
    medianwidgets::bindControls({{DBText1, "FunctionFull"},
                                 {DBText2, "A"},
                                 {DBText3, "B"},
                                 {DBText4, "C"},
                                 {EdMinDate, "DateMin"},
                                 {EdMaxDate, "DateMax"},
                                 {DBcbLowPerc, "ShowLowPercentile"},
                                 {DBcbMidPerc, "ShowMidPercentile"},
                                 {DBcbHighPerc, "ShowHighPercentile"},
                                 {DBEdit7, "LowPercentile"},
                                 {DBEdit8, "MidPercentile"},
                                 {DBEdit9, "HighPercentile"}},
                                src);
    if (!bind)
        return;
    Table& l = m_dm.TblMedList;
    QLineEdit* edits[] = {Edit1, Edit2, Edit3};
    const char* fields[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        const platform::db::Field& f = l.field(QLatin1String(fields[i]));
        // Written with eight decimals; a coefficient that is null leaves its box empty instead of
        // showing a zero.
        edits[i]->setText(f.isNull() ? QString() : medianwidgets::numberText(f.asFloat(), 'f', 8));
    }
    // A function name that is not among the models gives a negative index, and the box then keeps
    // its previous choice.
    const int model = MedianModelIndex(l["Function"].asString().trimmed());
    if (model >= 0)
        ComboBox1->setCurrentIndex(model);
}

// Empties charts, table and result labels but leaves the calculated fits alone; callers that must
// drop those too call clearProposal.
void TF_Mediane::ResetMedianDisplay() {
    Chart1->clearAll();
    Chart1->fitAxes();
    for (TMedianChart* c : OverviewCharts()) {
        c->clearAll();
        c->setBackground(palette().color(QPalette::Button));
    }
    // Starts at 1 in both directions to keep the headings and the week numbers. setItem deletes
    // the item it replaces, so nothing is left behind.
    for (int r = 1; r < StringGrid1->rowCount(); ++r)
        for (int c = 1; c < StringGrid1->columnCount(); ++c)
            StringGrid1->setItem(r, c, new QTableWidgetItem());
    // The printout copies the display options' labels: no curve of an
    // earlier display may remain there.
    for (QLabel* l : {Label2, Label30, Label31, Label32, Label7, Label16, Label18, Label14, Label9})
        l->clear();
}

// Builds the table anew for the weeks in MedianData: one heading row and one row a week. Columns 2
// and 4 get no heading and so no item in row 0, which readers of the table have to allow for.
void TF_Mediane::InitWeekGrid() {
    // A negative count is taken as 0, which leaves just the heading row.
    const int weeks = std::max(0, MedianData.weeks());
    StringGrid1->clear();
    StringGrid1->setRowCount(weeks + 1);
    StringGrid1->setColumnCount(7);
    for (int c : {0, 5, 6})
        StringGrid1->setColumnWidth(c, 40);
    auto set = [&](int r, int c, const QString& t) { StringGrid1->setItem(r, c, new QTableWidgetItem(t)); };
    set(0, 0, GetText(5038, QStringLiteral("week")));
    set(0, 1, GetText(5119, QStringLiteral("Regression")));
    set(0, 3, GetText(5044, QStringLiteral("Median")));
    set(0, 5, QStringLiteral("#"));
    set(0, 6, GetText(5045, QStringLiteral("MoM")));
    // Row 0 holds the headings, so with a first week of 14, week 14 stands in row 1 and week 16 in
    // row 3.
    for (int w = MedianData.FirstWeek; w <= MedianData.LastWeek; ++w)
        set(w - MedianData.FirstWeek + 1, 0, QString::number(w));
}

// Gathers the conditions for reading measurements: marker, exclusions, dates and weeks. The dates
// come from the row on which the median list table stands, so that row must belong to the marker
// passed in; without a row they keep their defaults.
TMeasurementSelection TF_Mediane::Selection(int marker) const {
    TMeasurementSelection s;
    s.Analyte = MarkerShortName(marker, false);
    s.Exclude = Exclusions.exclusions();
    s.DefaultRace = Settings.DefaultRace;
    const Table& l = m_dm.TblMedList;
    if (l.active() && !l.isEmpty())
        TakeSelectionDates(l, s);
    const TWeekRange r = MarkerWeekRange(marker, Settings);
    s.FirstWeek = r.FirstWeek;
    s.LastWeek = r.LastWeek;
    return s;
}

QString TF_Mediane::SqlLogFolder() const { return m_dm.patListSqlFolder; }

// Reads the measurements of one analyte into PointsX and PointsY and sets the two counts. The
// analyte passed in replaces the chosen marker's own name. An inverted date range is reported and
// makes the result false, but the reading is still carried out.
bool TF_Mediane::OpenMedianQuery(const QString& analyte, int week, platform::ui::WorkProgress* progress) {
    TMeasurementSelection s = Selection(ChosenMarker());
    s.Analyte = analyte;
    bool ok = true;
    if (DateRangeInverted(s)) {
        Dialogs::message(GetText(330094, QStringLiteral("Start date is later than end date!")), this);
        ok = false;
    }
    // Read once: the gestational ages and values; values that cannot be
    // real measurements are left out and counted.
    LeftOutCount = ReadMedianMeasurements(
        m_dm.QryMeas, Settings.Language.Specialversion == 424 ? &m_dm.ArchiveConnection : nullptr, s, week,
        QDir(SqlLogFolder()).filePath(QStringLiteral("MedianSQL%1.txt").arg(week)), PointsX, PointsY, [progress](qint64 read) {
            // The progress display is optional; without one the reading runs silently.
            if (progress)
                progress->step(measurementsReadText(read));
        });
    MeasurementCount = static_cast<int>(PointsX.size());
    return ok;
}

// Makes the window on the first call and uses the same one afterwards, with the restart callback
// replaced each time. It must be set before exec, which returns only when the window has closed,
// as FormClose may already call it.
void ShowMedianWindow(TDM& dm, const std::function<void()>& onRestart) {
    if (!F_Mediane)
        F_Mediane = new TF_Mediane(dm);
    F_Mediane->OnRestart = onRestart;
    F_Mediane->exec();
}

} // namespace ossira5
