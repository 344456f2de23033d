/*
 * Shows the settings dialog and writes what the user changed in it. Showing the window runs
 * FormActivate, which loads the designs, protocol, date formats and configuration tree. Typed
 * configuration values go into ConfigEditBuffer when an entry is left or OK is pressed, and
 * SaveSettings writes them with the design and protocol choices in one logged transaction, asking
 * first about values that another workstation changed. The date format and the exclusion criteria
 * are written at once and do not wait for OK. ValuesValid, m_shownItem and CurrentConfigID link
 * the tree, the editors and saving.
 */
#include "settingswindow.h"

#include "core/changelog.h"
#include "shell/privatefiles.h"
#include "settings/protocoldatamodule.h"
#include "settings/restart.h"
#include "settings/windows/designchoosers.h"
#include "settings/windows/testdetails.h"

#include "calc/calcglobals.h"
#include "core/config.h"
#include "core/dm.h"
#include "core/globals.h"
#include "core/numbertext.h"
#include "core/question.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/translation.h"
#include "core/unitcheck.h"
#include "core/windows/helpviewer.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "ui/helprequest.h"
#include "ui/dbcheckbox.h"
#include "ui/dbcombobox.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "ui/dbtext.h"
#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QSignalBlocker>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using platform::db::entriesKeptText;
using platform::db::LostOutcome;
using platform::db::operationErrorText;
using platform::db::Dataset;
using platform::db::DataSetState;
using platform::ui::Dialogs;
using platform::ui::setTag;

// Set as the last step of the constructor, so that code reaching the window through it finds the
// widgets built. The destructor clears it again.
Tf_settings* f_settings = nullptr;

namespace {

// After the commit of a logged change: its lines into the log file. A
// failure keeps them in the database, for the next start to write.
void completeChangeLog(platform::db::Connection& c, QWidget* parent) {
    try {
        // Runs after the commit, so a failure must not reach the catch in SaveSettings, which
        // reports that nothing was saved. It is shown here and the caller goes on.
        CompletePendingChangeLog(c);
    } catch (const std::exception& e) {
        Dialogs::error(QStringLiteral("The settings are saved, but the change log could not be written now: %1\nThe "
                                      "lines are kept in the database and written into the log at the next start.")
                           .arg(QString::fromLocal8Bit(e.what())),
                       {}, parent);
    }
}

// Item data role under which an entry of the tree carries its Config_ID. Section nodes do not get
// it; TreeView1Change tells them apart by their missing parent.
constexpr int kConfigIdRole = Qt::UserRole + 1;

QPushButton* button(QWidget* parent, const char* name, int tag, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    setTag(b, tag);
    return b;
}

QLabel* label(QWidget* parent, const char* name, int tag, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    setTag(l, tag);
    return l;
}

// Ends a pending edit or insert. A post happens only when it is wanted and something was modified,
// so a new row without input is cancelled even with post set. In other states nothing happens,
// which lets callers use it without asking for the state first.
void endEdit(Dataset& ds, bool post) {
    if (ds.state() != DataSetState::Edit && ds.state() != DataSetState::Insert)
        return;
    if (post && ds.modified())
        ds.post();
    else
        ds.cancel();
}

} // namespace

// The three queries are references bound to heap objects created here, so the destructor has to
// delete them. The constructor only builds and translates the widgets; the stored values arrive
// with the first Show event through FormActivate.
Tf_settings::Tf_settings(TDM& dm, TdmProt& prot, QWidget* parent)
    : QDialog(parent),
      qrySections(*new platform::db::Query(&dm.OssiraConnection, QStringLiteral("qrySections"))),
      qryEntries(*new platform::db::Query(&dm.OssiraConnection, QStringLiteral("qryEntries"))),
      qryReset(*new platform::db::Query(&dm.OssiraConnection, QStringLiteral("qryReset"))),
      restartProgram(RequestRestart),
      m_dm(dm),
      m_prot(prot) {
    setObjectName(QStringLiteral("f_settings"));
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    setWindowTitle(QStringLiteral("Settings"));
    setTag(this, 4132);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The hook has to be in place before a query is opened for the first time, which Button13Click
    // does for the first two.
    for (platform::db::Query* q : {&qrySections, &qryEntries, &qryReset})
        q->beforeOpen = EnableQueryEncryption;
    // A row is listed when its UserConfigurable is at least the level passed in: with level 1 the
    // values 1 and 2 both match, with level 2 a row with 1 stays out. DISTINCT works on the four
    // columns together, so the rows of a section give one tree node only while their ids agree as
    // well.
    qrySections.setSql(QStringLiteral(
        "SELECT DISTINCT Section, DescriptionSection, DescriptionSection_ID, DescriptionSectionParam_ID "
        "FROM OsConfig WHERE UserConfigurable >= :userLevel"));
    // The entries are found by the section's description text, the same DescriptionSection that
    // qrySections returned, and pass the same level test.
    qryEntries.setSql(QStringLiteral(
        "SELECT Entry, DescriptionEntry, IntValue, FloatValue, StringValue, Config_ID, DescriptionEntry_ID, "
        "DescriptionEntryParam_ID FROM OsConfig WHERE DescriptionSection = :Section AND UserConfigurable >= :userLevel"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabReports = new QWidget;
    TabConfiguration = new QWidget;
    TabMiscellaneous = new QWidget;
    TabProtocols = new QWidget;
    PageControl1->addTab(TabReports, QStringLiteral("Reports"));
    PageControl1->addTab(TabConfiguration, QStringLiteral("Configuration"));
    PageControl1->addTab(TabMiscellaneous, QStringLiteral("Miscellaneous"));
    PageControl1->addTab(TabProtocols, QStringLiteral("Protocols"));
    buildReportsTab();
    buildConfigurationTab();
    buildMiscellaneousTab();
    buildProtocolsTab();

    BitBtn1 = button(this, "BitBtn1", 41500, QStringLiteral("OK"));
    BitBtn1->setDefault(true);
    btnCancel = button(this, "btnCancel", 41501, QStringLiteral("Cancel"));
    BitBtn3 = button(this, "BitBtn3", 4138, QStringLiteral("Help"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(BitBtn3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
    connect(btnCancel, &QPushButton::clicked, this, guarded([this] { btnCancelClick(); }));
    connect(BitBtn3, &QPushButton::clicked, this, guarded([this] { BitBtn3Click(); }));
    platform::ui::onHelpRequest(this, guarded([this] { BitBtn3Click(); }));
    resize(720, 560);

    m_mirrored = false;
    TranslateForm(this);
    // The tab captions carry their text ids through the pages.
    const int tabIds[] = {400273, 400395, 4137, 400400};
    // The ids stand in the order of the addTab calls above, so a new or moved tab needs its id at
    // the same position. The tab at index 2, for example, takes text 4137 and hands in its present
    // caption "Miscellaneous" as the fallback.
    for (int i = 0; i < 4; ++i)
        PageControl1->setTabText(i, GetText(tabIds[i], PageControl1->tabText(i)));
    PageReports->setTabText(0, GetText(400614, PageReports->tabText(0)));
    PageReports->setTabText(1, GetText(400615, PageReports->tabText(1)));
    f_settings = this;
}

// formClose comes first because it still works on the data module's tables. The global is cleared
// only when it still points here, so that a window created later keeps its own entry.
Tf_settings::~Tf_settings() {
    formClose();
    delete &qrySections;
    delete &qryEntries;
    delete &qryReset;
    if (f_settings == this)
        f_settings = nullptr;
}

// The position in this list is the design kind. designImages, the chooser list in buildReportsTab,
// m_designsShown and ShowPreview use the same order, so a change to one of them must be made in
// the others: kind 4 is ComboBox5 with Image5.
TDesignCombos Tf_settings::designCombos() const {
    return {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6};
}

TDesignImages Tf_settings::designImages() const { return {Image1, Image2, Image3, Image4, Image5, Image6}; }

void Tf_settings::buildReportsTab() {
    PageReports = new QTabWidget(TabReports);
    PageReports->setObjectName(QStringLiteral("PageReports"));
    // The callback wires the widgets of one kind at a time. currentIndexChanged also fires when
    // code changes the selection, so the picture follows a programmatic choice unless the signals
    // are blocked; SaveSettings blocks them and loads the picture itself.
    AddDesignChoosers(PageReports, QStringLiteral("First Trimester"), QStringLiteral("Second Trimester"),
                      {{{ComboBox1, Image1, BitBtn4, "BitBtn4"},
                        {ComboBox2, Image2, BitBtn5, "BitBtn5"},
                        {ComboBox3, Image3, BitBtn6, "BitBtn6"},
                        {ComboBox4, Image4, BitBtn7, "BitBtn7"},
                        {ComboBox5, Image5, Btn_PrevQuad, "Btn_PrevQuad"},
                        {ComboBox6, Image6, Btn_PrevQuadNT, "Btn_PrevQuadNT"}}},
                      [this](int kind, QComboBox* combo, QLabel* image, QPushButton* preview) {
                          // ComboBox1Change .. ComboBox4Change; the Quadruple lists show their picture as well.
                          connect(combo, &QComboBox::currentIndexChanged, this,
                                  guarded([combo, image] { LoadDesignPicture(image, combo->currentText()); }));
                          connect(preview, &QPushButton::clicked, this, guarded([this, kind] { ShowPreview(kind); }));
                      });
    (new QVBoxLayout(TabReports))->addWidget(PageReports);
}

void Tf_settings::buildConfigurationTab() {
    TreeView1 = new QTreeWidget(TabConfiguration);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree has already moved when this signal arrives, so refusing a move means setting the
    // previous item again. m_moving keeps that step from being handled as a new move. The editors
    // need no reload then, because TreeView1Change has not run and they still show the entry being
    // returned to.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, guarded([this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
        if (m_moving)
            return;
        if (!TreeView1Changing()) {
            m_moving = true;
            TreeView1->setCurrentItem(previous);
            m_moving = false;
            return;
        }
        (void)current;
        TreeView1Change();
    }));
    auto* editors = new QFormLayout;
    // Creates one value editor with its label above it, both hidden until TreeView1Change finds an
    // entry with that kind of value. The lambda captures by reference, which holds because it is
    // called only within this function.
    auto editor = [&](QLineEdit*& e, const char* name, QLabel*& l, const char* labelName) {
        e = new QLineEdit(TabConfiguration);
        e->setObjectName(QLatin1String(name));
        e->setVisible(false);
        // Makes eventFilter see the loss of focus, from which the exit checks start.
        e->installEventFilter(this);
        l = label(TabConfiguration, labelName, -1, QString());
        l->setWordWrap(true); // a long description does not widen the window
        l->setVisible(false);
        editors->addRow(l);
        editors->addRow(e);
    };
    editor(Edit1, "Edit1", Label3, "Label3");
    editor(Edit2, "Edit2", Label4, "Label4");
    editor(Edit3, "Edit3", Label21, "Label21");
    editor(Edit4, "Edit4", Label22, "Label22");
    ResetCfgBitBtn = button(TabConfiguration, "ResetCfgBitBtn", 0, QStringLiteral("Reset"));
    ResetCfgBitBtn->setVisible(false); // created hidden; nothing in the window shows it
    connect(ResetCfgBitBtn, &QPushButton::clicked, this, guarded([this] { ResetCfgBitBtnClick(); }));
    // The markers whose Units setting the report would print beside figures
    // in another unit.
    UnitsWarning = new QLabel(TabConfiguration);
    UnitsWarning->setObjectName(QStringLiteral("UnitsWarning"));
    UnitsWarning->setWordWrap(true);
    UnitsWarning->setStyleSheet(QStringLiteral("color: #b00000"));
    UnitsWarning->setVisible(false);
    auto* right = new QVBoxLayout;
    right->addLayout(editors);
    right->addStretch();
    right->addWidget(UnitsWarning);
    right->addWidget(ResetCfgBitBtn);
    auto* layout = new QHBoxLayout(TabConfiguration);
    layout->addWidget(TreeView1, 3);
    layout->addLayout(right, 2);
}

void Tf_settings::buildMiscellaneousTab() {
    auto* layout = new QVBoxLayout(TabMiscellaneous);
    auto* dates = new QGroupBox(QStringLiteral("Date format"), TabMiscellaneous);
    auto* dateRow = new QHBoxLayout(dates);
    DBText1 = new QLabel(dates);
    DBText1->setObjectName(QStringLiteral("DBText1"));
    DBText1->setFrameShape(QFrame::Panel);
    DBText1->setFrameShadow(QFrame::Sunken);
    DBText1->setMinimumWidth(160);
    wwDBLookupCombo1 = new QComboBox(dates);
    wwDBLookupCombo1->setObjectName(QStringLiteral("wwDBLookupCombo1"));
    wwDBLookupCombo1->setMinimumWidth(200);
    dateRow->addWidget(DBText1);
    dateRow->addWidget(wwDBLookupCombo1);
    dateRow->addStretch();
    // Only a choice changes the format: opening and leaving the list keeps it.
    connect(wwDBLookupCombo1, &QComboBox::activated, this, guarded([this](int index) { ChooseDateMask(index); }));
    layout->addWidget(dates);

    auto* exclusions = new QGroupBox(GetText(400572, QStringLiteral("Definition of own exclusion criterias")),
                                     TabMiscellaneous);
    auto* ex = new QVBoxLayout(exclusions);
    wwDBGrid1 = new platform::ui::DBGrid(exclusions);
    wwDBGrid1->setObjectName(QStringLiteral("wwDBGrid1"));
    // Grid, name field, tick box and navigator share this one source, so they follow the same
    // current record of the exclusion table.
    platform::db::DataSource* src = m_dm.findDataSource(QStringLiteral("SrcExclusion"));
    wwDBGrid1->addColumn(QStringLiteral("Name"), QStringLiteral("Name"), 300);
    wwDBGrid1->addTickBoxColumn(QStringLiteral("Exclude"), QStringLiteral("Exclude"), 60);
    wwDBGrid1->setDataSource(src);
    ex->addWidget(wwDBGrid1);
    auto* row = new QHBoxLayout;
    ExclName = new platform::ui::DBEdit(exclusions);
    ExclName->setObjectName(QStringLiteral("ExclName"));
    ExclName->setDataSource(src);
    ExclName->setDataField(QStringLiteral("Name"));
    ExclExclude = new platform::ui::DBCheckBox(exclusions);
    ExclExclude->setObjectName(QStringLiteral("ExclExclude"));
    ExclExclude->setText(QStringLiteral("Exclude"));
    ExclExclude->setDataSource(src);
    ExclExclude->setDataField(QStringLiteral("Exclude"));
    row->addWidget(ExclName, 1);
    row->addWidget(ExclExclude);
    ex->addLayout(row);
    auto* nav = new QHBoxLayout;
    wwDBNavigator1 = new platform::ui::DBNavigator(exclusions);
    wwDBNavigator1->setObjectName(QStringLiteral("wwDBNavigator1"));
    wwDBNavigator1->setDataSource(src);
    nav->addWidget(wwDBNavigator1);
    ExclInsert = button(exclusions, "ExclInsert", 0, QStringLiteral("+"));
    ExclDelete = button(exclusions, "ExclDelete", 0, QStringLiteral("-"));
    ExclPost = button(exclusions, "ExclPost", 0, QStringLiteral("\u2713"));
    ExclCancel = button(exclusions, "ExclCancel", 0, QStringLiteral("\u2717"));
    for (QPushButton* b : {ExclInsert, ExclDelete, ExclPost, ExclCancel}) {
        b->setFixedWidth(32);
        // A click leaves the focus where it was, so the name field does not lose it before the
        // handler runs.
        b->setFocusPolicy(Qt::NoFocus);
        nav->addWidget(b);
    }
    nav->addStretch();
    ex->addLayout(nav);
    // This refers to the data module's table and not to a local object, so the handlers may keep
    // capturing it by reference after this function has returned. The lambda naming is a local and
    // is therefore copied into them.
    Dataset& t = m_dm.tblExclusion;
    // Runs one table operation and shows a failure under the name of that operation, so the
    // exception does not travel out of the slot into Qt.
    auto naming = [](const QString& operation, const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            Dialogs::error(operationErrorText(operation, e));
        }
    };
    connect(ExclInsert, &QPushButton::clicked, this, [&t, naming] { naming(QStringLiteral("add an exclusion criterion"), [&t] { t.append(); }); });
    // Deleting from an empty table is skipped and gives no error message.
    connect(ExclDelete, &QPushButton::clicked, this, [&t, naming] {
        naming(QStringLiteral("delete the exclusion criterion"), [&t] {
            if (!t.isEmpty())
                t.deleteRecord();
        });
    });
    connect(ExclPost, &QPushButton::clicked, this, [this, &t, naming] {
        naming(QStringLiteral("save the exclusion criterion"), [this, &t] {
            // The button takes no focus, so the text still standing in the editor has to be put
            // into its field before the post. When updateRecord returns false nothing is posted
            // and the edit stays open.
            if (!ExclName->updateRecord())
                return;
            endEdit(t, true);
        });
    });
    connect(ExclCancel, &QPushButton::clicked, this, [&t, naming] { naming(QStringLiteral("cancel the exclusion criterion"), [&t] { endEdit(t, false); }); });
    layout->addWidget(exclusions, 1);
}

// The column of TblProtocols behind each study text and details button, by button number: 0 to 5
// are the Trisomy 21 tests, 6 to 11 the same tests for Trisomy 18, and 12 is the quadruple test.
// The strings are handed to lookup as they stand, so their uneven spelling must not be smoothed
// without changing the table as well.
const std::array<QString, 13>& Tf_settings::ProtocolTestColumns() {
    static const std::array<QString, 13> columns{
        QStringLiteral("TripleTestIDT21"),  QStringLiteral("DoubleTest12ndIDT21"), QStringLiteral("DoubleTest1stIDT21"),
        QStringLiteral("CombTest2ndIDT21"), QStringLiteral("CombTest1stIDT21"),    QStringLiteral("SingleTestIDT21"),
        QStringLiteral("TripleTestIDT18"),  QStringLiteral("DoubleTest12ndIDT18"), QStringLiteral("DoubleTest1stIDT18"),
        QStringLiteral("CombTest2ndIDT18"), QStringLiteral("CombTestI1stIDT18"),   QStringLiteral("SingleTestIDT18"),
        QStringLiteral("QuadTestIDT21")};
    return columns;
}

void Tf_settings::buildProtocolsTab() {
    auto* layout = new QVBoxLayout(TabProtocols);
    wwDBLookupCombo2 = new platform::ui::DBLookupCombo(TabProtocols);
    wwDBLookupCombo2->setObjectName(QStringLiteral("wwDBLookupCombo2"));
    wwDBLookupCombo2->view()->setMinimumWidth(700);
    // A choice in the list goes into the IntValue of the protocol record as a pending edit.
    // SaveSettings posts it; Cancel and the close box drop it.
    wwDBLookupCombo2->setDataSource(&m_prot.srcConfigProtocol);
    wwDBLookupCombo2->setDataField(QStringLiteral("IntValue"));
    wwDBLookupCombo2->onChange = [this](QWidget*) { ShowProtocolTests(); };
    layout->addWidget(wwDBLookupCombo2);
    struct Row {
        int textId;
        const char* caption;
        int t21, t18; // buttons, -1 none
    };
    // The last two numbers are positions in ProtocolTestColumns. The double test of the 2nd
    // trimester has 1 and 7, so its texts are named DBText3 and DBText9 and its buttons Button2
    // and Button8.
    const Row rows[] = {{3, "Triple test 2nd trimester", 0, 6},        {400403, "Double test 2nd trimester", 1, 7},
                        {400404, "Double test 1st trimester", 2, 8},   {400405, "Combined test 1st/2nd trimester", 3, 9},
                        {400406, "Combined test 1st trimester", 4, 10}, {400407, "Single test", 5, 11},
                        {400591, "Quadruple test", 12, -1}};
    GroupT21 = new QGroupBox(GetText(400402, QStringLiteral("Trisomy 21 risk algorithms")), TabProtocols);
    GroupT18 = new QGroupBox(GetText(400523, QStringLiteral("Trisomy 18 risk algorithms")), TabProtocols);
    auto* g21 = new QGridLayout(GroupT21);
    auto* g18 = new QGridLayout(GroupT18);
    int r = 0;
    for (const Row& row : rows) {
        const QString caption = GetText(row.textId, QLatin1String(row.caption));
        for (auto [group, grid, b] : {std::tuple{GroupT21, g21, row.t21}, std::tuple{GroupT18, g18, row.t18}}) {
            // The quadruple test has no Trisomy 18 column, so the second group gets no widgets for
            // it.
            if (b < 0)
                continue;
            grid->addWidget(new QLabel(caption, group), r, 0);
            auto* study = new QLabel(group);
            study->setObjectName(QStringLiteral("DBText%1").arg(b + 2));
            study->setFrameShape(QFrame::Panel);
            study->setFrameShadow(QFrame::Sunken);
            // A long study name does not widen the window: the label takes
            // the room there is, the whole name stands in its tooltip.
            study->setMinimumWidth(220);
            study->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            StudyTexts[b] = study;
            grid->addWidget(study, r, 1);
            auto* details = new QPushButton(GetText(400408, QStringLiteral("Details")), group);
            details->setObjectName(QStringLiteral("Button%1").arg(b + 1));
            DetailButtons[b] = details;
            grid->addWidget(details, r, 2);
            // The number is copied into the handler because the loop variable is gone by the time
            // of the click.
            connect(details, &QPushButton::clicked, this, guarded([this, b = b] { Button1Click(b); }));
        }
        // Counted once per test and not per group, so a test stands in the same grid row in both
        // groups.
        ++r;
    }
    g21->setColumnStretch(1, 1);
    g18->setColumnStretch(1, 1);
    // The two groups one above the other: side by side they need a screen
    // wider than 1024 pixels.
    layout->addWidget(GroupT21);
    layout->addWidget(GroupT18);
    layout->addStretch();
}

void Tf_settings::WMLangChanged() {
    const QString names[] = {GetText(540000, QStringLiteral("Triple A4letter")),
                             GetText(540001, QStringLiteral("Triple 3_5")), GetText(540002, QStringLiteral("Triple logo"))};
    for (QComboBox* c : {ComboBox1, ComboBox2, ComboBox3, ComboBox4}) {
        const QSignalBlocker quiet(c); // a refill is no choice of the user's
        // clear() loses the selection, so the index is taken before it and set again after the
        // refill. The names are translations of the same three designs in the same order, which is
        // why the position and not the text is kept.
        const int index = c->currentIndex();
        c->clear();
        for (const QString& name : names)
            c->addItem(name);
        c->setCurrentIndex(index);
    }
}

bool Tf_settings::event(QEvent* e) {
    // Handled completely here; the event does not go on to the base class.
    if (e->type() == LanguageChangedEvent::type()) {
        WMLangChanged();
        return true;
    }
    MirrorAtFirstActivation(this, e, m_mirrored);
    if (e->type() == QEvent::Show && !m_closed) {
        // Once per showing: a preview, the test details or the help window
        // closing again keep what the user chose meanwhile.
        try {
            FormActivate();
        } catch (const std::exception& ex) {
            // Qt does not support exceptions passing through its event handling, so a failed load
            // ends here. The window still appears, with whatever was loaded before the failure.
            Dialogs::error(operationErrorText(QStringLiteral("open the settings"), ex), {}, this);
        }
    }
    return QDialog::event(e);
}

// Sets what the present UserLevel may change; level 1 is the superuser. The value editors become
// read-only and not disabled, so other users can still select and copy the text. ChooseDateMask,
// SaveSettings and ResetCfgBitBtnClick test the level again themselves.
void Tf_settings::applyRights() {
    const bool superuser = UserLevel == 1;
    ResetCfgBitBtn->setEnabled(superuser);
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4})
        e->setReadOnly(!superuser);
    // What only the superuser changes: the designs, the date format, the
    // exclusions and the protocol.
    for (QComboBox* c : designCombos())
        c->setEnabled(superuser);
    wwDBLookupCombo1->setEnabled(superuser);
    for (QWidget* w : std::initializer_list<QWidget*>{ExclInsert, ExclDelete, ExclPost, ExclCancel, ExclExclude})
        w->setEnabled(superuser);
    ExclName->setReadOnly(!superuser);
    wwDBLookupCombo2->setReadOnly(!superuser);
}

// Loads the window from the tables, at each showing and after the reset question. The order
// matters: the design lists are filled before the configured design is selected in them, and the
// tables of the protocol are open before ShowProtocolTests looks into them.
void Tf_settings::FormActivate() {
    m_dm.tblExclusion.setFiltered(true);
    if (!m_dm.tblExclusion.active())
        m_dm.tblExclusion.open();
    FillDesignCombos(designCombos());
    SelectConfiguredDesigns(designCombos());
    // The starting point for SaveSettings: a design counts as changed by comparison with the name
    // remembered here.
    m_designsShown = ConfiguredDesignNames();
    // Loaded explicitly because the change signal comes only when the index really changes, and a
    // list that keeps its index would otherwise keep its old picture.
    LoadDesignPreviews(designCombos(), designImages());
    if (!m_prot.tblConfigProtocol.active())
        m_prot.tblConfigProtocol.open();
    if (!m_dm.TblProtocols.active())
        m_dm.TblProtocols.open();
    wwDBLookupCombo2->setLookup(&m_dm.TblProtocols, QStringLiteral("ZProtocol"), QStringLiteral("_stProtocol"));
    ShowProtocolTests();
    fillDateMasks();
    applyRights();
    Button13Click();
    showUnitDisagreements();
    PageControl1->setCurrentWidget(TabConfiguration);
}

// A database error appears as the text of the warning, so a failed check does not stop the rest of
// FormActivate. An empty text hides the label. The check runs only with FormActivate, not while
// the user types.
void Tf_settings::showUnitDisagreements() {
    QString text;
    try {
        text = UnitDisagreementText(FindUnitDisagreements(m_dm.OssiraConnection));
    } catch (const platform::db::DbError& e) {
        text = e.text();
    }
    UnitsWarning->setText(text);
    UnitsWarning->setVisible(!text.isEmpty());
}

void Tf_settings::fillDateMasks() {
    Dataset& masks = m_dm.TblDateMasks;
    if (!masks.active())
        masks.open();
    // The current record of the table stands for the format in use, and the loop below moves it.
    // The bookmark brings it back, so that the DateMask_ID read afterwards is that of the format
    // in use and not of the last row.
    const platform::db::Bookmark here = masks.bookmark();
    wwDBLookupCombo1->clear();
    for (masks.first(); !masks.eof(); masks.next()) {
        // The translated name; a format without one shows its own name.
        QString name = masks[QStringLiteral("_MaskName")].asString();
        if (name.isEmpty())
            name = masks[QStringLiteral("MaskName")].asString();
        wwDBLookupCombo1->addItem(name, masks[QStringLiteral("DateMask_ID")].value());
    }
    masks.gotoBookmark(here);
    wwDBLookupCombo1->setCurrentIndex(wwDBLookupCombo1->findData(masks[QStringLiteral("DateMask_ID")].value()));
    DBText1->setText(wwDBLookupCombo1->currentText());
}

void Tf_settings::ChooseDateMask(int index) {
    // Backs up the disabled list for users other than the superuser. A negative index means that
    // no item was chosen.
    if (UserLevel != 1 || index < 0)
        return;
    Dataset& masks = m_dm.TblDateMasks;
    const QVariant chosen = wwDBLookupCombo1->itemData(index);
    try {
        // The flags change together, so that a failure between two posts does not leave two
        // formats or none marked as actual. This is a transaction of the system database, separate
        // from that of SaveSettings: the choice is kept even when the window is cancelled.
        m_dm.SystemConnection.inTransaction([&] {
            for (masks.first(); !masks.eof(); masks.next()) {
                const bool actual = masks[QStringLiteral("DateMask_ID")].value() == chosen;
                // Only rows whose flag is empty or differs are written. Going from the first of
                // five formats to the third posts two rows, the first with false and the third
                // with true, provided the other flags are already false.
                if (masks[QStringLiteral("Actual")].isNull() || masks[QStringLiteral("Actual")].asBoolean() != actual) {
                    masks.edit();
                    masks[QStringLiteral("Actual")].setValue(actual);
                    masks.post();
                }
            }
        });
    } catch (const std::exception& e) {
        // The failure may have come in the middle of a row's edit, so that edit is dropped before
        // the refresh. fillDateMasks then rebuilds the list, which still showed the refused
        // choice.
        if (masks.state() != DataSetState::Browse)
            masks.cancel();
        masks.refresh();
        Dialogs::error(operationErrorText(QStringLiteral("change the date format"), e), {}, this);
        fillDateMasks();
        return;
    }
    // The loop has left the table at its end, so the chosen row must be found again before its
    // mask and format are read.
    masks.locate(QStringLiteral("DateMask_ID"), chosen);
    m_dm.SetDateEditMasks(masks[QStringLiteral("DateMask")].asString(), masks[QStringLiteral("DateFormat")].asString());
    DBText1->setText(wwDBLookupCombo1->itemText(index));
}

// Shows the study of each test under the chosen protocol in two steps: the protocol number finds
// the row in TblProtocols, whose column for the button holds a test id, and that id finds the
// Bemerkung in TblTests. Without a protocol or an id the text is empty, which also removes the
// study of the protocol shown before.
void Tf_settings::ShowProtocolTests() {
    const QVariant protocol = m_prot.tblConfigProtocol.isEmpty() ? QVariant() : m_prot.tblConfigProtocol[QStringLiteral("IntValue")].value();
    Dataset& tests = m_dm.TblTests;
    if (!tests.active())
        tests.open();
    for (int b = 0; b < 13; ++b) {
        QString study;
        if (!protocol.isNull()) {
            const QVariant id = m_dm.TblProtocols.lookup(QStringLiteral("ZProtocol"), {protocol}, ProtocolTestColumns()[b]);
            if (!id.isNull())
                study = tests.lookup(QStringLiteral("Index"), {id}, QStringLiteral("Bemerkung")).toString();
        }
        StudyTexts[b]->setText(study);
        StudyTexts[b]->setToolTip(study);
    }
}

void Tf_settings::Button1Click(int button) {
    const QVariant protocol = m_prot.tblConfigProtocol.isEmpty() ? QVariant() : m_prot.tblConfigProtocol[QStringLiteral("IntValue")].value();
    // Without a protocol or a test id the variant stays null, and toInt below turns it into 0.
    const QVariant id = protocol.isNull()
        ? QVariant()
        : m_dm.TblProtocols.lookup(QStringLiteral("ZProtocol"), {protocol}, ProtocolTestColumns()[button]);
    if (!F_TestDetails)
        F_TestDetails = new TF_TestDetails(); // lives for the run
    F_TestDetails->ShowTestDetails(id.toInt());
}

// Rebuilds the tree from the database and resets the state that belongs to the shown entry. Values
// already in ConfigEditBuffer stay, so input that is not yet saved survives when the window is
// shown again.
void Tf_settings::Button13Click() {
    ValuesValid = true;
    // Clearing the tree changes its current item. With m_moving set the handler returns at once
    // and does not check an entry that is just being removed.
    m_moving = true;
    TreeView1->clear();
    m_moving = false;
    // clear() has deleted the items, so the old pointer must not stay behind for CheckShownEntry.
    m_shownItem = nullptr;
    CurrentConfigID = 0;
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4})
        e->clear();
    // Levels other than 1 are treated as 2 here, so a UserLevel of 3 would list the same entries
    // as 2.
    const int level = UserLevel == 1 ? 1 : 2;
    Dataset& config = m_dm.TblConfig;
    if (!config.active())
        config.open();
    qrySections.setParam(QStringLiteral("userLevel"), level);
    qrySections.open();
    QTreeWidgetItem* last = nullptr;
    for (qrySections.first(); !qrySections.eof(); qrySections.next()) {
        const QString section = qrySections[QStringLiteral("DescriptionSection")].asString();
        auto* node = new QTreeWidgetItem(TreeView1, {SectionCaption(section, qrySections[QStringLiteral("DescriptionSection_ID")].asInteger())});
        // Still open from the section before; it is closed so that the next open runs with the new
        // parameters.
        qryEntries.close();
        qryEntries.setParam(QStringLiteral("Section"), section);
        qryEntries.setParam(QStringLiteral("userLevel"), level);
        qryEntries.open();
        for (qryEntries.first(); !qryEntries.eof(); qryEntries.next()) {
            const qint32 id = qryEntries[QStringLiteral("Config_ID")].asInteger();
            auto* entry = new QTreeWidgetItem(node, {EntryCaption(qryEntries[QStringLiteral("DescriptionEntry")].asString(),
                                                                  qryEntries[QStringLiteral("DescriptionEntry_ID")].asInteger(),
                                                                  qryEntries[QStringLiteral("DescriptionEntryParam_ID")].asInteger())});
            entry->setData(0, kConfigIdRole, id);
            // A row is read only for an id the buffer does not know yet. Reading it again would
            // replace a value the user has typed.
            if (!ConfigEditBuffer.find(id))
                ConfigEditBuffer.AddConfigEditRow(config, id);
        }
        last = node;
    }
    qrySections.close();
    qryEntries.close();
    if (last) {
        // Selects the last section without running the handler. A section has no values, so the
        // editors stay empty and m_shownItem stays null until the user picks an entry.
        m_moving = true;
        TreeView1->setCurrentItem(last);
        m_moving = false;
    }
}

// Loads the editors from the buffer and not from the table, so a value typed earlier reappears
// when the user comes back to its entry. m_shownItem is null until everything is loaded; after an
// early return CheckShownEntry therefore finds nothing to check.
void Tf_settings::TreeView1Change() {
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4})
        e->clear();
    QTreeWidgetItem* item = TreeView1->currentItem();
    m_shownItem = nullptr;
    if (!item || !item->parent())
        return;
    const qint32 id = item->data(0, kConfigIdRole).toInt();
    const ConfigEditRow* row = ConfigEditBuffer.find(id);
    if (!row)
        return;
    Dataset& config = m_dm.TblConfig;
    if (config.locate(QStringLiteral("Config_ID"), id)) {
        // The kinds of value an entry has are read from its defaults: with only DefaultIntValue
        // filled, Edit1 and Label3 show and the other three pairs are hidden.
        const bool hasInt = !config[QStringLiteral("DefaultIntValue")].isNull();
        const bool hasFloat = !config[QStringLiteral("DefaultFloatValue")].isNull();
        const bool hasBool = !config[QStringLiteral("DefaultBoolValue")].isNull();
        const bool hasString = !config[QStringLiteral("DefaultStringValue")].asString().isEmpty();
        Edit1->setVisible(hasInt);
        Label3->setVisible(hasInt);
        Edit2->setVisible(hasFloat);
        Label4->setVisible(hasFloat);
        Edit3->setVisible(hasBool);
        Label21->setVisible(hasBool);
        Edit4->setVisible(hasString);
        Label22->setVisible(hasString);
    }
    // setText also resets the modified mark of a line edit. CheckShownEntry relies on this to tell
    // typed text from loaded text.
    Edit1->setText(row->IntText);
    Edit2->setText(row->FloatText);
    Edit3->setText(row->BoolText);
    Edit4->setText(row->StringText);
    if (UserLevel == 2)
        for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4})
            e->setStyleSheet(QStringLiteral("background-color: #C0C0C0;"));
    const QString caption = item->text(0);
    Label3->setText(caption);
    Label4->setText(caption);
    Label22->setText(caption);
    // Names the two words that the editor accepts; Edit3Exit compares with the same settings.
    Label21->setText(QStringLiteral("%1 (%2/%3)").arg(caption, Settings.Language.Yes, Settings.Language.No));
    CurrentConfigID = id;
    m_shownItem = item;
}

// Puts what was typed for the shown entry into the buffer, one editor at a time. ValuesValid goes
// into each check and comes back from it, so the result of one editor is known to the next.
// SaveSettings calls this too, because the entry on display has not been left when OK is pressed.
void Tf_settings::CheckShownEntry() {
    if (!m_shownItem)
        return;
    const std::pair<QLineEdit*, ConfigValueKind> editors[] = {{Edit1, ConfigValueKind::Int},
                                                              {Edit2, ConfigValueKind::Float},
                                                              {Edit3, ConfigValueKind::Bool},
                                                              {Edit4, ConfigValueKind::String}};
    for (const auto& [edit, kind] : editors) {
        if (!edit->isModified())
            continue;
        const ConfigCheck check =
            ConfigEditBuffer.CheckAndBufferValue(m_dm.TblConfig, CurrentConfigID, edit->text(), kind, ValuesValid);
        ValuesValid = check.valuesValid;
        if (!check.message.isEmpty())
            Dialogs::message(check.message, this);
    }
}

// Decides whether the tree may leave the entry. A value that fails the check, or a check that
// itself fails, returns false, and the handler of the tree then goes back, so the typed text stays
// on the screen.
bool Tf_settings::TreeView1Changing() {
    try {
        CheckShownEntry();
    } catch (const std::exception& e) {
        Dialogs::error(operationErrorText(QStringLiteral("check the setting"), e, LostOutcome::NothingSaved,
                                          entriesKeptText(BitBtn1->text())),
                       {}, this);
        return false;
    }
    return ValuesValid;
}

namespace {

// The exit check of an editor: true when its text passes.
bool exitCheck(QLineEdit* edit, const std::function<bool(const QString&)>& valid, QWidget* parent) {
    // Untouched and empty editors pass without a check, so a value that was merely displayed
    // raises no message.
    if (!edit->isModified() || edit->text().isEmpty() || valid(edit->text()))
        return true;
    Dialogs::message(GetText(400063, QStringLiteral("Invalid value")), parent);
    // The focus is still on its way to the next widget while the FocusOut event is handled, so
    // setting it back at once could be undone. The timer does it after the current events; with
    // the editor as its context, the call is dropped if the editor is destroyed first.
    QTimer::singleShot(0, edit, guarded([edit] { edit->setFocus(); }));
    return false;
}

} // namespace

bool Tf_settings::Edit1Exit() {
    return exitCheck(Edit1, [](const QString& t) { return ParseIntText(t).has_value(); }, this);
}

bool Tf_settings::Edit2Exit() {
    return exitCheck(Edit2, [](const QString& t) { return IsFloatText(t); }, this);
}

bool Tf_settings::Edit3Exit() {
    // The comparison is exact, upper and lower case included, and follows the configured words for
    // yes and no.
    return exitCheck(
        Edit3, [](const QString& t) { return t == Settings.Language.Yes || t == Settings.Language.No; }, this);
}

// The results of the exit checks are not used and the event goes on in the normal way, since this
// is only an early notice. What may be stored is decided by CheckShownEntry. Edit4 holds free text
// and has no check here.
bool Tf_settings::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        if (watched == Edit1)
            Edit1Exit();
        else if (watched == Edit2)
            Edit2Exit();
        else if (watched == Edit3)
            Edit3Exit();
    }
    return QDialog::eventFilter(watched, e);
}

namespace {

// The buffer row of a change the user gave up for another workstation's
// value: it shows the stored value again and is not written.
void takeStored(TConfigEditBuffer& buffer, const ConfigChange& change, const std::array<QString, 4>& stored) {
    ConfigEditRow* row = buffer.find(change.Config_ID);
    if (!row)
        return;
    // The four texts stand in the order integer, float, yes/no, string. ReadTexts is set with
    // them, so the other workstation's value becomes the row's new starting point.
    row->ReadTexts = stored;
    row->IntText = stored[0];
    row->FloatText = stored[1];
    row->BoolText = stored[2];
    row->StringText = stored[3];
    row->Modified = false;
}

} // namespace

// Returns false when the user declines or cancels, or when the save fails. True means that the
// transaction was committed, but with ValuesValid false it held at most design changes. The caller
// therefore has to look at both.
bool Tf_settings::SaveSettings() {
    if (ShowQuestion(GetText(400053, QStringLiteral("Are you sure, that you want to accept your changes?")),
                     QStringLiteral("question"), DialogType::Confirmation,
                     {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no"))},
                     Buttons(Button::Yes) | Button::No) != Button::Yes)
        return false;
    const bool superuser = UserLevel == 1;
    try {
        CheckShownEntry();
    } catch (const std::exception& e) {
        Dialogs::error(operationErrorText(QStringLiteral("check the setting"), e, LostOutcome::NothingSaved,
                                          entriesKeptText(BitBtn1->text())),
                       {}, this);
        return false;
    }
    Dataset& config = m_dm.TblConfig;
    // Only what the user changed is written: the designs chosen in place of
    // the configured ones shown, and the entries typed over.
    std::vector<ConfigChange> changes;
    // Design changes are added to changes before the entries, so a position below
    // designKinds.size() is a design. With kinds 1 and 4 changed and one entry typed over, changes
    // has three elements, designKinds is {1, 4}, and position 2 is the entry.
    std::vector<int> designKinds; // the kind of each design change, in order
    std::vector<bool> written;
    std::vector<std::optional<std::array<QString, 4>>> kept; // the other workstation's value, kept
    try {
        if (superuser)
            for (int k = 0; k < kDesignKindCount; ++k)
                if (auto c = DesignChangeOf(config, k, m_designsShown[k], designCombos()[k]->currentText())) {
                    changes.push_back(std::move(*c));
                    designKinds.push_back(k);
                }
        // One invalid value holds back the configuration entries as a whole, and the protocol
        // below as well; the design changes are still written.
        if (ValuesValid)
            for (ConfigChange& c : ConfigChangesOf(config, ConfigEditBuffer))
                changes.push_back(std::move(c));
        // What another workstation changed meanwhile is asked about, and asked
        // again when it changes once more before the write.
        for (int attempt = 1;; ++attempt) {
            // Both lists start afresh at each attempt. Of an earlier round only the updated
            // expected values remain.
            written.assign(changes.size(), true);
            kept.assign(changes.size(), std::nullopt);
            const std::vector<ConfigConflict> conflicts = FindConfigConflicts(m_dm.OssiraConnection, changes);
            if (!conflicts.empty()) {
                const Button answer = ShowQuestion(ConfigConflictText(changes, conflicts), QStringLiteral("question"),
                                                   DialogType::Confirmation, {},
                                                   Buttons(Button::Yes) | Button::No | Button::Cancel);
                if (answer != Button::Yes && answer != Button::No)
                    return false; // nothing written; the window keeps what was entered
                for (const ConfigConflict& k : conflicts) {
                    ConfigChange& c = changes[k.change];
                    // Yes means overwrite: the value stored now becomes the expected one, so the
                    // write does not take it for a new conflict. A conflict without a stored value
                    // is left out of the write even after Yes.
                    if (answer == Button::Yes && k.stored) {
                        c.expected = *k.stored;
                    } else {
                        written[k.change] = false;
                        kept[k.change] = k.stored;
                    }
                }
            }
            std::vector<ConfigChange> toWrite;
            for (size_t i = 0; i < changes.size(); ++i)
                if (written[i])
                    toWrite.push_back(changes[i]);
            try {
                // The values, the protocol and the log lines share one transaction, so the log
                // cannot name a change that was not saved. It also runs with an empty toWrite,
                // because the protocol edit may still need its post.
                RunConfigTransaction(m_dm.OssiraConnection, config, [&] {
                    QStringList lines = WriteConfigChanges(config, toWrite);
                    if (superuser && ValuesValid)
                        endEdit(m_prot.tblConfigProtocol, true);
                    for (QString& line : lines)
                        line = ChangeLogLine(line);
                    LogChangesInTransaction(m_dm.OssiraConnection, lines);
                    platform::shell::PausePoint("settings-commit");
                });
                break;
            } catch (const ConfigChangedMeanwhile&) {
                // The first two times a value changes between the question and the write, the loop
                // looks for conflicts and asks again. The third time the exception goes to the
                // outer catch, which reports the failure.
                if (attempt == 3)
                    throw;
            }
        }
        completeChangeLog(m_dm.OssiraConnection, this);
    } catch (const std::exception& e) {
        try {
            // In Browse state the protocol may already have been posted inside the transaction
            // that failed, so the table is read again. An edit still open is left alone and keeps
            // the user's choice. A failure of the refresh is swallowed, so that the first error is
            // the one shown.
            if (m_prot.tblConfigProtocol.active() && m_prot.tblConfigProtocol.state() == DataSetState::Browse)
                m_prot.tblConfigProtocol.refresh();
        } catch (...) {
        }
        Dialogs::error(operationErrorText(QStringLiteral("save the settings"), e, LostOutcome::NothingSaved,
                                          entriesKeptText(BitBtn1->text())),
                       {}, this);
        return false;
    }
    // The settings record and the window take what is stored now: the user's
    // value where it was written, the other workstation's where it was kept.
    for (size_t i = 0; i < changes.size(); ++i) {
        const ConfigChange& c = changes[i];
        if (i < designKinds.size()) {
            const int k = designKinds[i];
            QString name = *c.wanted[3];
            if (!written[i]) {
                // The user's choice was not written: the name becomes the one the other
                // workstation stored or, without one, the one shown before.
                name = kept[i] ? (*kept[i])[3] : m_designsShown[k];
                QComboBox* combo = designCombos()[k];
                // The signal is blocked while the list goes to the kept design, so the picture is
                // loaded by hand below.
                const QSignalBlocker quiet(combo);
                QStringList items;
                for (int j = 0; j < combo->count(); ++j)
                    items << combo->itemText(j);
                combo->setCurrentIndex(ConfiguredDesignIndex(items, name));
                LoadDesignPicture(designImages()[k], combo->currentText());
            }
            // The new starting point; without it the next OK would compare with the old name and
            // take the design for changed again.
            m_designsShown[k] = name;
            SetConfiguredDesignName(k, name);
        } else if (written[i]) {
            if (ConfigEditRow* row = ConfigEditBuffer.find(c.Config_ID)) {
                // The texts just written become the starting point for later comparisons.
                row->ReadTexts = {row->IntText, row->FloatText, row->BoolText, row->StringText};
                row->Modified = false;
            }
        } else if (kept[i]) {
            takeStored(ConfigEditBuffer, c, *kept[i]);
        }
    }
    // This return comes before the Modified marks are reset, so the entries held back above stay
    // marked and are written once the values are valid.
    if (!ValuesValid) {
        TreeView1->setFocus();
        return true;
    }
    // Written: a second OK does not write or log them again.
    for (ConfigEditRow& row : ConfigEditBuffer.rows)
        row.Modified = false;
    // A new letterhead prints at once, also when the restart is declined.
    try {
        LoadLetterheadLines(config);
    } catch (const std::exception& e) {
        Dialogs::error(operationErrorText(QStringLiteral("read the letterhead"), e), {}, this);
    }
    return true;
}

// post decides about the protocol choice alone; an edit of the protocol table itself is dropped in
// either case.
void Tf_settings::settleProtocolEdits(bool post) {
    endEdit(m_prot.tblConfigProtocol, post);
    endEdit(m_dm.TblProtocols, false);
}

// With valid values and a save that returned false, nothing more happens: SaveSettings has shown
// its own message, or the user said no, and the window stays open. With invalid values the message
// at the end appears, even when design changes were written.
void Tf_settings::BitBtn1Click() {
    const bool saved = SaveSettings();
    if (ValuesValid && saved) {
        try {
            settleProtocolEdits(false); // the protocol was written with the settings
        } catch (const std::exception& e) {
            Dialogs::error(operationErrorText(QStringLiteral("save the protocol"), e), {}, this);
            return;
        }
        // OK is the only button. If the box is closed with another answer, the settings stay saved
        // and the window stays open without a restart.
        const Button answer = ShowQuestion(
            GetText(340057, QStringLiteral("You have modified the configuration. OSSIRA will be closed and re-started")),
            QStringLiteral("Information"), DialogType::Confirmation, {GetText(41500, QStringLiteral("OK"))}, Button::Ok);
        if (answer == Button::Ok) {
            try {
                restartProgram();
            } catch (const std::exception& e) {
                Dialogs::error(operationErrorText(QStringLiteral("restart the program"), e) +
                                   QStringLiteral("\nThe settings are saved; start the program again."),
                               {}, this);
            }
            // Reached after a failed restart as well: the settings are stored by then, so the
            // window closes and its caller still learns that a restart was asked for.
            RestartRequested = true;
            accept();
        }
    } else if (!ValuesValid) {
        Dialogs::message(GetText(400551, QStringLiteral("Your log-in level does not allow to change these settings")),
                         this);
    }
}

void Tf_settings::btnCancelClick() {
    try {
        settleProtocolEdits(false);
    } catch (const std::exception& e) {
        // The failure is only shown; the window closes all the same.
        Dialogs::error(operationErrorText(QStringLiteral("cancel the protocol choice"), e), {}, this);
    }
    reject();
}

void Tf_settings::ResetCfgBitBtnClick() {
    if (UserLevel != 1) {
        Dialogs::message(GetText(400551, QStringLiteral("Your log-in level does not allow to change these settings")),
                         this);
        return;
    }
    if (ShowQuestion(GetText(400409, QStringLiteral("Are you sure, that you want to reset all settings?")),
                     QStringLiteral("question"), DialogType::Confirmation,
                     {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no"))},
                     Buttons(Button::Yes) | Button::No) == Button::Yes) {
        try {
            // The reset and its log line are committed together, in the same way as the changes in
            // SaveSettings.
            RunConfigTransaction(m_dm.OssiraConnection, m_dm.TblConfig, [this] {
                ResetConfigToDefaults(qryReset, 1);
                LogChangesInTransaction(m_dm.OssiraConnection,
                                        {ChangeLogLine(QStringLiteral(" - Reset all settings to defaults"))});
            });
            completeChangeLog(m_dm.OssiraConnection, this);
            m_dm.TblConfig.refresh();
            // Button13Click does not read an entry that the buffer already holds, so without this
            // the tree would go on showing the values from before the reset.
            ConfigEditBuffer.clear();
        } catch (const std::exception& e) {
            Dialogs::error(operationErrorText(QStringLiteral("reset the settings"), e), {}, this);
        }
    }
    try {
        // Runs after No and after a failure too. The buffer is then still filled, so typed values
        // remain while the lists and the tree are loaded again.
        FormActivate();
    } catch (const std::exception& e) {
        Dialogs::error(operationErrorText(QStringLiteral("open the settings"), e), {}, this);
    }
}

void Tf_settings::ShowPreview(int kind) { ShowDesignPreview(designCombos()[kind]->currentText(), this); }

void Tf_settings::BitBtn3Click() {
    static const char* const topics[] = {"SettingReports", "SettingConfig", "SettingMiscellaneous", "SettingProtocols"};
    const int tab = PageControl1->currentIndex();
    // The topics stand in the order of the tabs. The test also covers an index of -1, which a tab
    // widget without a current page returns.
    if (tab >= 0 && tab < 4)
        ShowHelp(QLatin1String(topics[tab]));
}

// Runs once. m_closed also stops event() from loading the window again on a later Show. The
// destructor calls this, and an exception leaving a destructor would end the program, so failures
// are swallowed.
void Tf_settings::formClose() {
    if (m_closed)
        return;
    m_closed = true;
    try {
        m_dm.tblExclusion.setFiltered(true);
        if (m_dm.tblDesigns.active())
            m_dm.tblDesigns.close();
    } catch (...) {
    }
}

void Tf_settings::closeEvent(QCloseEvent* e) {
    // A protocol choice that was not saved is dropped when the window is closed. An error is shown
    // and does not stop the closing.
    showErrorsOf([this] { settleProtocolEdits(false); });
    QDialog::closeEvent(e);
}

bool ShowSettingsWindow(QWidget* parent) {
    if (!DM) {
        Dialogs::error(QStringLiteral("open the settings: the data module is not there"));
        return false;
    }
    std::unique_ptr<TdmProt> own;
    // Creates the protocol module only when there is none yet, and own then frees it on return.
    // The window below takes the module through dmProt, so creating it must also set that pointer.
    if (!dmProt)
        own = std::make_unique<TdmProt>(*DM);
    bool restart = false;
    {
        // The window lives only in this block: the restart wish is copied out before it is
        // destroyed, and its destructor runs while both data modules still exist.
        Tf_settings window(*DM, *dmProt, parent);
        window.exec();
        restart = window.RestartRequested;
    }
    return restart;
}

} // namespace ossira5
