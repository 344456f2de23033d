/*
 * Runs the modal window in which referring doctors are browsed, edited, added and deleted, and in
 * which each gets their own report designs. The fields and the grid are bound to the data source
 * SrcRefer, while the commands work on the data module's TblRefer. Saving, adding, closing and
 * changing the page share postPending for what is still unsaved. The design lists are not bound:
 * ShowDoctorDesigns fills them from the current row, and SetDoctorDesign writes a choice back into
 * it.
 */
#include "referringdoctoreditor.h"

#include "settings/windows/designchoosers.h"

#include "core/settingscatalog.h"
#include "core/dm.h"
#include "core/question.h"
#include "core/tablepasswords.h"
#include "core/translation.h"
#include "core/windows/helpviewer.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"

#include "rules/editlock.h"

#include "db/query.h"
#include "ui/helprequest.h"
#include "ui/menukeys.h"
#include "ui/dbcombobox.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "ui/dbtext.h"
#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"
#include "db/connectionlost.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ossira5 {

using platform::db::Dataset;
using platform::db::DataSetState;
using platform::ui::Dialogs;
using platform::ui::setTag;

// The window now open, or null. The constructor sets it as its last step, and the destructor
// clears it only while it still names that window.
Tf_ueberw* f_ueberw = nullptr;

namespace {

QString what(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// A refusal of the data module in its own words; a lost connection in the
// program's, with what became of the data.
QString refusalText(const QString& operation, const std::exception& e, platform::db::LostOutcome outcome) {
    return platform::db::lostConnectionOf(e) ? platform::db::operationErrorText(operation, e, outcome) : what(e);
}

// In both states a record is pending, which has to be posted or cancelled before the window may
// close.
bool editing(const Dataset& ds) { return ds.state() == DataSetState::Edit || ds.state() == DataSetState::Insert; }

QAction* menuAction(QMenu* menu, const char* name, int tag, const QString& text) {
    QAction* a = menu->addAction(GetText(tag, text));
    a->setObjectName(QLatin1String(name));
    return a;
}

QPushButton* toolButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedWidth(30);
    // A click leaves the focus in the field being typed in. The text there is handed over by
    // commitFocused() in postPending, not by the loss of focus.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Whether the first OsConfig row of entry TwoLanguage (any section) says yes.
bool twoLanguages(TDM& dm) {
    platform::db::Query q(&dm.OssiraConnection, QStringLiteral("qryTwoLanguage"));
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("SELECT BoolValue FROM OsConfig WHERE Entry = :e"));
    q.setParam(QStringLiteral("e"), SettingEntry(cfg::TwoLanguage));
    q.open();
    // Without a row there is no value to read; the answer is then no, and FormActivate hides the
    // language field.
    return !q.isEmpty() && q[QStringLiteral("BoolValue")].asBoolean();
}

} // namespace

// The widgets are built first, then connected, then translated. The combo, image and preview
// members get their values inside AddDesignChoosers, so designCombos() and designImages() can be
// used only after that call.
Tf_ueberw::Tf_ueberw(TDM& dm, QWidget* parent) : QDialog(parent), m_dm(dm) {
    setObjectName(QStringLiteral("f_ueberw"));
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    setWindowTitle(QStringLiteral("Referring doctors"));
    setTag(this, 5110);
    // This replaces all window flags, so the title bar and the close button have to be named again
    // beside the fixed size.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    platform::db::DataSource* src = dm.findDataSource(QStringLiteral("SrcRefer"));

    MainMenu1 = new QMenuBar(this);
    QMenu* record = MainMenu1->addMenu(GetText(610513, QStringLiteral("&Record")));
    First1 = menuAction(record, "First1", 610507, QStringLiteral("&First"));
    Prior1 = menuAction(record, "Prior1", 610508, QStringLiteral("&Prior"));
    Next1 = menuAction(record, "Next1", 610509, QStringLiteral("Ne&xt"));
    Letzter1 = menuAction(record, "Letzter1", 610510, QStringLiteral("&Last"));
    Speichern1 = menuAction(record, "Speichern1", 610512, QStringLiteral("&Save"));
    Lschen1 = menuAction(record, "Lschen1", 610506, QStringLiteral("&Delete"));
    Neu1 = menuAction(record, "Neu1", 610505, QStringLiteral("&New"));
    record->addSeparator();
    Schlieen1 = menuAction(record, "Schlieen1", 610511, QStringLiteral("&Close"));
    QMenu* view = MainMenu1->addMenu(GetText(610514, QStringLiteral("&View")));
    Einzeln1 = menuAction(view, "Einzeln1", 610515, QStringLiteral("&Single"));
    Liste1 = menuAction(view, "Liste1", 610516, QStringLiteral("&List"));

    auto* bar = new QHBoxLayout;
    DBNavigator1 = new platform::ui::DBNavigator(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setDataSource(src);
    NavInsert = toolButton(this, "NavInsert", QStringLiteral("+"));
    NavDelete = toolButton(this, "NavDelete", QStringLiteral("-"));
    NavPost = toolButton(this, "NavPost", QStringLiteral("\u2713"));
    CloseBtn = new QPushButton(GetText(41505, QStringLiteral("Close")), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    HelpBtn = new QPushButton(GetText(4138, QStringLiteral("Help")), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    bar->addWidget(DBNavigator1);
    bar->addWidget(NavInsert);
    bar->addWidget(NavDelete);
    bar->addWidget(NavPost);
    bar->addStretch();
    bar->addWidget(CloseBtn);
    bar->addWidget(HelpBtn);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabList = new QWidget;
    TabSingle = new QWidget;
    TabDesign = new QWidget;
    PageControl1->addTab(TabList, GetText(330026, QStringLiteral("List")));
    PageControl1->addTab(TabSingle, GetText(330027, QStringLiteral("Single")));
    PageControl1->addTab(TabDesign, GetText(400341, QStringLiteral("Design")));

    // Single.
    auto* form = new QFormLayout(TabSingle);
    // Makes one bound field with its label. A tag of 0 means that the caption is already
    // translated: the address lines are put together from the translated word and a number, such
    // as "Address 1", and have no text id of their own.
    auto edit = [&](const char* name, const char* field, int tag, const QString& caption) {
        auto* e = new platform::ui::DBEdit(TabSingle);
        e->setObjectName(QLatin1String(name));
        e->setDataSource(src);
        e->setDataField(QLatin1String(field));
        auto* l = new QLabel(tag ? GetText(tag, caption) : caption, TabSingle);
        form->addRow(l, e);
        return e;
    };
    const QString address = GetText(5008, QStringLiteral("Address"));
    EditDoctorCode = edit("EditDoctorCode", "DoctorCode", 340098, QStringLiteral("Unique identification"));
    EditTitle = edit("EditTitle", "Title", 40339, QStringLiteral("Title"));
    EditLastName = edit("EditLastName", "LastName", 400008, QStringLiteral("Name"));
    EditAdress1 = edit("EditAdress1", "adress1", 0, address + QStringLiteral(" 1"));
    EditAdress2 = edit("EditAdress2", "adress2", 0, address + QStringLiteral(" 2"));
    EditAdress3 = edit("EditAdress3", "adress3", 0, address + QStringLiteral(" 3"));
    EditTel = edit("EditTel", "Tel", 5077, QStringLiteral("Tel"));
    EditFax = edit("EditFax", "Fax", 5078, QStringLiteral("Fax"));
    EditNTQualification = edit("EditNTQualification", "NTQualification", 350063,
                               QStringLiteral("Qualification in measuring Nuchal translucency"));
    LabelLanguage = new QLabel(GetText(400563, QStringLiteral("Language of the reports")), TabSingle);
    LabelLanguage->setObjectName(QStringLiteral("LabelLanguage"));
    // Bound to the doctor's Language_ID here; the list of languages to choose from is attached in
    // FormActivate, once its table is open.
    ComboLanguage = new platform::ui::DBLookupCombo(TabSingle);
    ComboLanguage->setObjectName(QStringLiteral("ComboLanguage"));
    ComboLanguage->setDataSource(src);
    ComboLanguage->setDataField(QStringLiteral("Language_ID"));
    form->addRow(LabelLanguage, ComboLanguage);
    // The NT median set the doctor's qualification gives, shown read-only in
    // a field of its own (empty without a qualification).
    DBTextNTMedian = edit("DBTextNTMedian", "_NTMedian", 400618, QStringLiteral("NT Medians"));
    DBTextNTMedian->setReadOnly(true);
    DBTextNTMedian->setFocusPolicy(Qt::NoFocus);

    // List: the column titles are the labels of the single page.
    DBGrid1 = new platform::ui::DBGrid(TabList);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->addColumn(QStringLiteral("DoctorCode"), GetText(340098, QStringLiteral("Unique identification")), 120);
    DBGrid1->addColumn(QStringLiteral("Title"), GetText(40339, QStringLiteral("Title")), 60);
    DBGrid1->addColumn(QStringLiteral("LastName"), GetText(400008, QStringLiteral("Name")), 120);
    for (int i = 1; i <= 3; ++i)
        DBGrid1->addColumn(QStringLiteral("adress%1").arg(i), address + QStringLiteral(" %1").arg(i), 120);
    DBGrid1->addColumn(QStringLiteral("Tel"), GetText(5077, QStringLiteral("Tel")), 90);
    DBGrid1->addColumn(QStringLiteral("Fax"), GetText(5078, QStringLiteral("Fax")), 90);
    DBGrid1->addColumn(QStringLiteral("NTQualification"),
                       GetText(350063, QStringLiteral("Qualification in measuring Nuchal translucency")), 200);
    DBGrid1->setDataSource(src);
    (new QVBoxLayout(TabList))->addWidget(DBGrid1);

    // Design.
    auto* design = new QVBoxLayout(TabDesign);
    auto* ident = new QHBoxLayout;
    ident->addWidget(new QLabel(GetText(340098, QStringLiteral("Identification")), TabDesign));
    DBTextIdentification = new platform::ui::DBText(TabDesign);
    DBTextIdentification->setObjectName(QStringLiteral("DBTextIdentification"));
    DBTextIdentification->setDataSource(src);
    DBTextIdentification->setDataField(QStringLiteral("DoctorCode"));
    ident->addWidget(DBTextIdentification, 1);
    design->addLayout(ident);
    PageDesign = new QTabWidget(TabDesign);
    PageDesign->setObjectName(QStringLiteral("PageDesign"));
    // The slots stand in kind order, but the names of the preview buttons do not count along: kind
    // 0 has BitBtn4, kind 3 has BitBtn7, and kinds 4 and 5 have BitBtn1 and BitBtn2.
    AddDesignChoosers(PageDesign, GetText(400614, QStringLiteral("First Trimester")),
                      GetText(400615, QStringLiteral("Second Trimester")),
                      {{{ComboBox1, Image1, BitBtn4, "BitBtn4"},
                        {ComboBox2, Image2, BitBtn5, "BitBtn5"},
                        {ComboBox3, Image3, BitBtn6, "BitBtn6"},
                        {ComboBox4, Image4, BitBtn7, "BitBtn7"},
                        {ComboBox5, Image5, BitBtn1, "BitBtn1"},
                        {ComboBox6, Image6, BitBtn2, "BitBtn2"}}},
                      [this](int kind, QComboBox* combo, QLabel* image, QPushButton* preview) {
                          // Kept as a copy in the handler, since `kind` is gone by the time the
                          // signal arrives.
                          const QString columnName = DoctorDesignColumns()[kind];
                          // QComboBox sends `activated` for a choice by the user and not for
                          // setCurrentIndex(), so refilling the lists in ShowDoctorDesigns writes
                          // nothing into the record.
                          connect(combo, &QComboBox::activated, this, platform::ui::guarded([this, combo, image, columnName] {
                              guarded(QStringLiteral("choose the design"),
                                      [&] { SetDoctorDesign(columnName, combo, image); });
                          }));
                          connect(preview, &QPushButton::clicked, this, platform::ui::guarded([this, combo] {
                              ShowDesignPreview(combo->currentText(), this);
                              // Active again once the preview closes: back on the examination's doctor.
                              guarded(QStringLiteral("open the referring doctors"), [this] { FormActivate(); });
                          }));
                      });
    design->addWidget(PageDesign);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(MainMenu1);
    layout->addLayout(bar);
    layout->addWidget(PageControl1);

    Dataset& refer = dm.TblRefer;
    // Takes the step as a pointer to a Dataset method, so that the four menu moves share one way
    // of reporting an error.
    auto move = [this, &refer](void (Dataset::*step)()) {
        guarded(QStringLiteral("move to another doctor"), [&] { (refer.*step)(); });
    };
    connect(First1, &QAction::triggered, this, platform::ui::guarded([move] { move(&Dataset::first); }));
    connect(Prior1, &QAction::triggered, this, platform::ui::guarded([move] { move(&Dataset::prior); }));
    connect(Next1, &QAction::triggered, this, platform::ui::guarded([move] { move(&Dataset::next); }));
    connect(Letzter1, &QAction::triggered, this, platform::ui::guarded([move] { move(&Dataset::last); }));
    // Save and the Close button both post and then close the window. The Close menu entry goes to
    // reject() instead, which asks first when something was changed.
    connect(Speichern1, &QAction::triggered, this, platform::ui::guarded([this] { Speichern1Click(); }));
    connect(CloseBtn, &QPushButton::clicked, this, platform::ui::guarded([this] { Speichern1Click(); }));
    connect(Lschen1, &QAction::triggered, this, platform::ui::guarded([this] { Lschen1Click(); }));
    connect(Neu1, &QAction::triggered, this, platform::ui::guarded([this] { Neu1Click(); }));
    connect(Schlieen1, &QAction::triggered, this, &QDialog::reject);
    connect(Einzeln1, &QAction::triggered, this, platform::ui::guarded([this] { PageControl1->setCurrentWidget(TabSingle); }));
    connect(Liste1, &QAction::triggered, this, platform::ui::guarded([this] { PageControl1->setCurrentWidget(TabList); }));
    connect(HelpBtn, &QPushButton::clicked, this, platform::ui::guarded([this] { HelpBtnClick(); }));
    platform::ui::onHelpRequest(this, platform::ui::guarded([this] { HelpBtnClick(); }));
    // DBNavigator1Click: every move of the navigator refills the design page.
    DBNavigator1->onClick = [this](platform::ui::DBNavigator::NavigateButton) {
        guarded(QStringLiteral("show the designs"), [this] { ShowDoctorDesigns(); });
    };
    // The design page follows the row the buttons leave the window on; a
    // failed button has shown its failure and changed nothing.
    connect(NavInsert, &QPushButton::clicked, this, platform::ui::guarded([this] {
        if (Neu1Click())
            guarded(QStringLiteral("show the designs"), [this] { ShowDoctorDesigns(); });
    }));
    connect(NavDelete, &QPushButton::clicked, this, platform::ui::guarded([this] {
        if (Lschen1Click())
            guarded(QStringLiteral("show the designs"), [this] { ShowDoctorDesigns(); });
    }));
    connect(NavPost, &QPushButton::clicked, this, platform::ui::guarded([this] {
        if (postPending(true))
            guarded(QStringLiteral("show the designs"), [this] { ShowDoctorDesigns(); });
    }));
    // The last page that was accepted. currentChanged arrives after the switch, so the way back
    // has to be remembered here.
    m_page = PageControl1->currentIndex();
    connect(PageControl1, &QTabWidget::currentChanged, this, platform::ui::guarded([this](int index) {
        // Setting the page back below sends currentChanged again, and this ends that nested call.
        if (m_changingPage)
            return;
        // Leaving page 1 for page 2 with a new doctor that cannot be saved: the tab already shows
        // 2, is set back to 1, and m_page stays 1.
        if (!PageControl1Changing()) {
            m_changingPage = true;
            PageControl1->setCurrentIndex(m_page);
            m_changingPage = false;
            return;
        }
        m_page = index;
        PageControl1Change();
    }));

    // The layout places the menu bar inside the window's own area, so its height is added to that
    // of the contents.
    setFixedSize(594, 466 + MainMenu1->sizeHint().height());
    m_mirrored = false;
    TranslateForm(this);
    platform::ui::giveAccessKeys(MainMenu1);
    f_ueberw = this;
}

Tf_ueberw::~Tf_ueberw() {
    // FormClose: the design table is closed.
    try {
        // An exception that left the destructor would end the program, so a failure to close is
        // swallowed. TblRefer and the language table stay open.
        if (m_dm.tblDesigns.active())
            m_dm.tblDesigns.close();
    } catch (...) {
    }
    if (f_ueberw == this)
        f_ueberw = nullptr;
}

// In kind order, as the design functions expect: position k here belongs to
// DoctorDesignColumns()[k].
TDesignCombos Tf_ueberw::designCombos() const {
    return {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6};
}

TDesignImages Tf_ueberw::designImages() const { return {Image1, Image2, Image3, Image4, Image5, Image6}; }

// Runs the work at once and turns an error into a dialog, then returns as if nothing had happened.
// A caller that must know the outcome sets a flag as the last step of its work, as Neu1Click does.
// It is not platform::ui::guarded, which is wrapped around the slots in the constructor.
void Tf_ueberw::guarded(const QString& operation, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        // A lost connection in the program's words; any other error as the
        // operation and its own text.
        Dialogs::error(platform::db::lostConnectionOf(e) ? platform::db::operationErrorText(operation, e)
                                                         : operation + QStringLiteral(": ") + what(e),
                       {}, this);
    }
}

bool Tf_ueberw::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    if (e->type() == QEvent::Show && !m_activated) {
        // Once, when the window opens: a preview closing again leaves the
        // user on the doctor and the page chosen meanwhile.
        m_activated = true;
        // m_activated is already set, so a failure here is shown once and not tried again at the
        // next show event.
        guarded(QStringLiteral("open the referring doctors"), [this] { FormActivate(); });
    }
    return QDialog::event(e);
}

// Opens what the window needs and moves to the doctor of the current examination. With no
// examination, or one without a doctor, the table stays on the row it is on.
void Tf_ueberw::FormActivate() {
    Dataset& refer = m_dm.TblRefer;
    if (!refer.active())
        refer.open();
    if (!m_dm.TBLExistLanguages.active())
        m_dm.TBLExistLanguages.open();
    ComboLanguage->setLookup(&m_dm.TBLExistLanguages, QStringLiteral("Language_ID"), QStringLiteral("Language"));
    if (m_dm.TblPatPreg.active() && !m_dm.TblPatPreg.isEmpty()) {
        const QVariant doctor = m_dm.TblPatPreg[QStringLiteral("Refer1_ID")].value();
        // While a record is pending the row is not changed, so what was typed stays in view.
        if (!doctor.isNull() && !editing(refer))
            refer.locate(QStringLiteral("Refer_ID"), doctor);
    }
    // After the locate, since the designs are read from the current row.
    ShowDoctorDesigns();
    PageControl1->setCurrentWidget(TabSingle);
    PageDesign->setCurrentIndex(0);
    // The field for the language of the reports is offered only where the TwoLanguage setting says
    // yes.
    const bool languages = twoLanguages(m_dm);
    LabelLanguage->setVisible(languages);
    ComboLanguage->setVisible(languages);
}

// Works in layers: the lists are filled, each gets the configured default with its picture, and
// then the doctor's own designs replace the defaults. For a doctor with a design of their own for
// kind 0 only, list 0 shows that one and the other five show the defaults.
void Tf_ueberw::ShowDoctorDesigns() {
    m_refreshing = true;
    try {
        FillDesignCombos(designCombos());
        SelectConfiguredDesigns(designCombos());
        LoadDesignPreviews(designCombos(), designImages());
        for (int k = 0; k < kDesignKindCount; ++k)
            ShowDoctorDesign(DoctorDesignColumns()[k], designCombos()[k], designImages()[k]);
    } catch (...) {
        // Reset on this path too, or later choices would no longer put the record into edit. The
        // error goes on to the caller's guarded(), which shows it.
        m_refreshing = false;
        throw;
    }
    m_refreshing = false;
}

// Replaces the default in one list by the doctor's own design. Every early return leaves the
// default and its picture as they stand.
void Tf_ueberw::ShowDoctorDesign(const QString& column, QComboBox* list, QLabel* preview) {
    Dataset& refer = m_dm.TblRefer;
    if (refer.isEmpty())
        return;
    // Copied in list order, so the index found below serves both as the row to select and as the
    // place of the name.
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->itemText(i);
    const int at = DoctorDesignIndex(m_dm.tblDesigns, refer[column].value(), names);
    if (at < 0)
        return;
    list->setCurrentIndex(at);
    LoadDesignPicture(preview, names[at]);
}

// Stores the chosen design in the doctor's record by its id, not its name. The picture comes
// first, so it follows the choice even when nothing can be stored.
void Tf_ueberw::SetDoctorDesign(const QString& column, QComboBox* list, QLabel* preview) {
    LoadDesignPicture(preview, list->currentText());
    Dataset& refer = m_dm.TblRefer;
    // An empty table has no row to write to, unless a new doctor is just being typed in.
    if (refer.isEmpty() && !editing(refer))
        return;
    const std::optional<int> id = DesignIdOfName(m_dm.tblDesigns, list->currentText());
    // A name without an id leaves the record as it was; it is not even put into edit.
    if (!id) {
        Dialogs::message(QStringLiteral("Could not locate ID %1 in tblDesigns").arg(list->currentIndex()), this);
        return;
    }
    if (!m_refreshing && !editing(refer))
        refer.edit();
    // The id is only pending in the record now. It is saved by postPending, or dropped if the user
    // answers no when closing.
    refer[column].setValue(*id);
}

// Returns true when nothing is pending any more, which includes having had nothing to save.
// Callers go on only then: they close the window, append a record or change the page.
bool Tf_ueberw::postPending(bool showRefusal) {
    Dataset& refer = m_dm.TblRefer;
    // The focused control hands over its text before the state is tested and the record posted;
    // otherwise the last field typed in could be left out.
    platform::ui::DataControl::commitFocused();
    if (!editing(refer))
        return true;
    try {
        refer.post();
        return true;
    } catch (const RuleAbort&) {
        return false; // the rule has told the user
    } catch (const std::exception& e) {
        // A page change passes false, because it shows a message of its own about the doctor code.
        if (showRefusal)
            Dialogs::message(refusalText(QStringLiteral("save the referring doctor"), e,
                                         platform::db::LostOutcome::NothingSaved),
                             this);
        return false;
    }
}

// A refused record keeps the window open, so that the entry can be corrected.
void Tf_ueberw::Speichern1Click() {
    if (postPending(true))
        accept();
}

// Qt also comes here for Escape and for the close button of the title bar, so these ways out ask
// about unsaved changes just as the Close menu entry does.
void Tf_ueberw::reject() {
    Dataset& refer = m_dm.TblRefer;
    // Stays true if something below throws; the window is then held open by the test of editing()
    // at the end, as long as the record is still pending.
    bool close = true;
    guarded(QStringLiteral("close the referring doctors"), [&] {
        platform::ui::DataControl::commitFocused();
        if (!editing(refer))
            return;
        // A record opened but not changed is dropped without a question, such as a new doctor with
        // nothing entered.
        if (!refer.modified()) {
            refer.cancel();
            return;
        }
        const Button answer = ShowQuestion(
            GetText(5182, QStringLiteral("Do you want to save the changes?")), QStringLiteral("question"),
            DialogType::Confirmation,
            {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no")),
             GetText(41501, QStringLiteral("Cancel"))},
            Buttons(Button::Yes) | Button::No | Button::Cancel);
        // Yes closes only if the record could be saved, no drops the changes and closes, and any
        // other answer keeps both the window and the entry.
        if (answer == Button::Yes)
            close = postPending(true);
        else if (answer == Button::No)
            refer.cancel();
        else
            close = false;
    });
    // A failure above leaves the window open with what was typed.
    if (close && !editing(refer))
        QDialog::reject();
}

// Returns true only when the record is gone, on which the delete button refills the design page. A
// refusal at the question and each kind of error give false.
bool Tf_ueberw::Lschen1Click() {
    Dataset& refer = m_dm.TblRefer;
    if (refer.isEmpty())
        return false;
    // OK is the only button offered; closing the question in another way counts as no.
    if (ShowQuestion(GetText(400014, QStringLiteral("Do you want to delete this record?")), QStringLiteral("question"),
                     DialogType::Confirmation, {GetText(41500, QStringLiteral("ok"))}, Button::Ok) != Button::Ok)
        return false;
    try {
        // A new doctor not yet saved has no stored row, so cancelling the insert is the whole
        // deletion.
        if (refer.state() == DataSetState::Insert) {
            refer.cancel();
            return true;
        }
        // Unsaved changes are dropped first, so that the delete finds the stored row and no
        // pending edit.
        if (refer.state() == DataSetState::Edit)
            refer.cancel();
        refer.deleteRecord();
        return true;
    } catch (const RuleAbort&) {
        // the data module has shown why
    } catch (const platform::db::DbError& e) {
        // The data module's refusal in its own words (a doctor still named by
        // an examination), once the delete's transaction has ended.
        Dialogs::message(e.code() == platform::db::ErrRefused ? e.message() : what(e), this);
    } catch (const std::exception& e) {
        Dialogs::message(refusalText(QStringLiteral("delete the referring doctor"), e,
                                     platform::db::LostOutcome::NothingDeleted),
                         this); // the data module's refusal
    }
    return false;
}

// Saves the current record before it appends a new one. If that fails, postPending has shown why,
// and the user stays on the record.
bool Tf_ueberw::Neu1Click() {
    bool added = false;
    guarded(QStringLiteral("add a referring doctor"), [&] {
        if (!postPending(true))
            return;
        m_dm.TblRefer.append();
        // Set after the append, so an append that throws gives false and the insert button does
        // not refill the designs.
        added = true;
    });
    return added;
}

// Decides whether the page may change, although the tab bar has already switched; on false the
// handler in the constructor switches back.
bool Tf_ueberw::PageControl1Changing() {
    Dataset& refer = m_dm.TblRefer;
    // Only a new doctor has to be saved before the page changes. Changes to an existing one stay
    // pending and go along to the other page.
    if (refer.state() != DataSetState::Insert)
        return true;
    if (postPending(false))
        return true;
    Dialogs::message(GetText(400029, QStringLiteral("Please enter a unique name for the referring doctor in the field doctorcode")),
                     this);
    return false;
}

void Tf_ueberw::PageControl1Change() {
    const bool design = PageControl1->currentWidget() == TabDesign;
    // An error in the refill is shown by guarded() and does not stop the two lines below, so the
    // buttons still match the page.
    if (design)
        guarded(QStringLiteral("show the designs"), [this] { ShowDoctorDesigns(); });
    // Doctors are added and deleted on the other two pages; the button that saves stays, since a
    // design chosen here has to be saved too.
    NavInsert->setVisible(!design);
    NavDelete->setVisible(!design);
}

void Tf_ueberw::HelpBtnClick() { ShowHelp(QStringLiteral("ReferringPhysician")); }

void ShowReferringDoctors(QWidget* parent) {
    if (!DM) {
        Dialogs::error(QStringLiteral("open the referring doctors: the data module is not there"));
        return;
    }
    // Lives on the stack for one modal run; on return its destructor closes the design table and
    // clears f_ueberw.
    Tf_ueberw window(*DM, parent);
    window.exec();
}

} // namespace ossira5
