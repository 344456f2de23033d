// The main window's frame and its building sequence.
#include "mainform.h"
#include "mainspecial.h"
#include "medians/windows/medianwindow.h"

#include "calc/ages.h"
#include "calc/calcglobals.h"
#include "core/translation.h"
#include "core/windows/backup.h"
#include "core/config.h"
#include "core/settingscatalog.h"
#include "core/dm.h"
#include "core/windows/righttoleft.h"
#include "core/serverconfig.h"
#include "core/settings.h"
#include "core/windows/translateform.h"

#include "db/dberror.h"
#include "db/table.h"
#include "ui/activation.h"
#include "ui/align.h"
#include "ui/components.h"
#include "ui/dialogs.h"
#include "ui/dbgrid.h"
#include "ui/dbtext.h"
#include "ui/menukeys.h"
#include "ui/windowplace.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::guarded;

using namespace platform::db;
using platform::ui::Align;
using platform::ui::Dialogs;
using platform::ui::setAlign;
using platform::ui::setTag;

// The constructor sets this before it builds anything, so code called during the building already
// finds the window here, though not yet complete.
TMainForm* MainForm = nullptr;

namespace {

// The text id is kept as the label's tag, and `text` is the caption it starts with. The top is
// fixed at 4, the same as in boundText, so a label and its value stand on one line.
QLabel* captionLabel(QWidget* parent, const char* name, int textId, const QString& text, int left) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    setTag(l, textId);
    l->move(left, 4);
    return l;
}

// The text keeps the address of `source`, so the source must outlive it; the name strips pass
// sources of the data module. With top 4 and height 17 it ends at 21, inside the strips' height of
// 25.
platform::ui::DBText* boundText(QWidget* parent, const char* name, DataSource& source, const char* field, int left,
                                int width) {
    auto* t = new platform::ui::DBText(parent);
    t->setObjectName(QLatin1String(name));
    t->setGeometry(left, 4, width, 17);
    t->setDataSource(&source);
    t->setDataField(QLatin1String(field));
    return t;
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    // Checked before MainForm is set, because buildFrame and FormCreate use DM without asking
    // again. A throw here leaves nothing to undo.
    if (!DM)
        throw DbError(QStringLiteral("create the main window"), ErrBadState,
                      QStringLiteral("the main data module does not exist"));
    setObjectName(QStringLiteral("MainForm"));
    MainForm = this;
    OpenMedianWindow = [] { ShowMedianWindow(*DM, RestartAfterMedianChange); };
    CreateParams();
    // Must come before FormCreate, which fills the menus, toolbar and tabs made here.
    buildFrame();
    ListenForCompanionRequests();
    new platform::ui::ActivationWatcher(this, [this] { FormActivate(); });
    try {
        FormCreate();
    } catch (...) {
        // A constructor that throws never reaches the destructor of its own class, so the global
        // has to be cleared here or it would point to a destroyed window.
        MainForm = nullptr;
        throw;
    }
}

TMainForm::~TMainForm() {
    // Clears the global only when it names this window; the end of another instance leaves it
    // alone.
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::buildFrame() {
    // A workstation that works on its folder although a server is set says so.
    setWindowTitle(DatabaseInUseTitle(QStringLiteral("OSSIRA 5"), DM->OssiraConnection));
    // An explicitly hidden child stays hidden when its window is shown, so whatever is parented to
    // this holder never appears by itself.
    m_unplaced = new QWidget(this);
    m_unplaced->setObjectName(QStringLiteral("_unplaced"));
    m_unplaced->hide();

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Service1 = MainMenu1->addMenu(GetText(610501, QStringLiteral("&Service")));
    Service1->setObjectName(QStringLiteral("Service1"));
    Special1 = MainMenu1->addMenu(GetText(610502, QStringLiteral("S&pecial")));
    Special1->setObjectName(QStringLiteral("Special1"));
    // Both menus start without an entry in the menu bar. The entry belongs to menuAction(); the
    // visibility of the QMenu itself is that of its popup.
    Service1->menuAction()->setVisible(false);
    Special1->menuAction()->setVisible(false);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    PnToolbar = new QWidget(central);
    PnToolbar->setObjectName(QStringLiteral("PnToolbar"));
    PnToolbar->setFixedHeight(36);
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Shown while the record's stored risks have another basis than the
    // settings give now (ShowRiskBasis).
    lbRiskBasisNotice = new QLabel(QStringLiteral("The risk-date settings have changed since this record was "
                                                  "calculated: Re-calculate it."),
                                   central);
    lbRiskBasisNotice->setObjectName(QStringLiteral("lbRiskBasisNotice"));
    setTag(lbRiskBasisNotice, 400760);
    lbRiskBasisNotice->setWordWrap(true);
    lbRiskBasisNotice->setContentsMargins(8, 2, 8, 2);
    QPalette red = lbRiskBasisNotice->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lbRiskBasisNotice->setPalette(red);
    // Takes no room in the column while hidden. The end of FormCreate decides for the first time
    // whether it is shown.
    lbRiskBasisNotice->hide();
    column->addWidget(PnToolbar);
    column->addWidget(lbRiskBasisNotice);
    // The stretch of 1 gives the tabs all the height that the toolbar and the notice leave.
    column->addWidget(PageControl1, 1);
    setCentralWidget(central);

    // Each row holds the address of a member, so the loop can create the sheet and store it there.
    // The row order is the tab order: List is index 0, Patient 1, Details 2.
    const struct {
        QWidget** sheet;
        const char* name;
        int textId;
        const char* caption;
    } sheets[] = {{&TabSheet1, "TabSheet1", 330026, "List"},
                  {&TabSheet2, "TabSheet2", 5035, "Patient"},
                  {&TabSheet3, "TabSheet3", 400408, "Details"}};
    for (const auto& s : sheets) {
        *s.sheet = new QWidget(PageControl1);
        (*s.sheet)->setObjectName(QLatin1String(s.name));
        setTag(*s.sheet, s.textId);
        // The list fills its tab by itself; the design's tabs scroll.
        QWidget* page = s.sheet == &TabSheet1 ? *s.sheet : ScrollingPage(*s.sheet);
        // For the two scrolling tabs the page in PageControl1 is the scroll area and not the
        // sheet, so both carry the text id. For the list tab they are the same widget and the tag
        // is merely set twice.
        setTag(page, s.textId);
        PageControl1->addTab(page, QLatin1String(s.caption));
    }

    auto* searchStrip = new QWidget(TabSheet1);
    searchStrip->setObjectName(QStringLiteral("PnSearch"));
    searchStrip->setGeometry(0, 0, 400, 32);
    ComboBox1 = new QComboBox(searchStrip);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setGeometry(8, 5, 160, 22);
    setAlign(searchStrip, Align::Top);
    DBGrid1 = new platform::ui::DBGrid(TabSheet1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(&DM->SrcPatList);
    setAlign(DBGrid1, Align::Client);

    // Needs TabSheet3, which the loop above creates.
    buildNameStrips();
    BuildRecordToolbar();
}

// The columns are laid out by hand: the name runs from 100 to 300, the next caption starts at 310,
// and the number runs from 420 to 590 within the width of 600. The top of 400 given to
// Panel_Modifier is only a starting place, since it is aligned to the bottom.
void TMainForm::buildNameStrips() {
    panel_PatName = new QWidget(TabSheet3);
    panel_PatName->setObjectName(QStringLiteral("panel_PatName"));
    panel_PatName->setGeometry(0, 0, 600, 25);
    captionLabel(panel_PatName, "lbl_PatName", 400524, QStringLiteral("Name: "), 8);
    boundText(panel_PatName, "DBTextPatName", DM->SrcPat, "_NameVorname", 100, 200);
    captionLabel(panel_PatName, "lbl_PatCode", 5007, QStringLiteral("Patient Number: "), 310);
    boundText(panel_PatName, "DBTextPatCode", DM->SrcPat, "PatientCode", 420, 170);

    Panel_Modifier = new QWidget(TabSheet3);
    Panel_Modifier->setObjectName(QStringLiteral("Panel_Modifier"));
    Panel_Modifier->setGeometry(0, 400, 600, 25);
    captionLabel(Panel_Modifier, "lbl_Modifier", 400599, QStringLiteral("Modified from: "), 8);
    boundText(Panel_Modifier, "DBTextModifier", DM->SrcPatPreg, "UserAbbrev", 110, 240);
    setAlign(Panel_Modifier, Align::Bottom);
}

QObject* TMainForm::FindComponent(const QString& Name) const { return platform::ui::findComponent(this, Name); }

void TMainForm::CreateParams() {
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
}

// The mirroring is handed over as a step, so RunActivationSteps decides when it runs among the
// other steps of an activation.
void TMainForm::FormActivate() {
    RunActivationSteps([this] {
        if (FirstActivationDone)
            return;
        // Set before the mirroring, so an activation arriving meanwhile does not mirror again. It
        // is set under every locale, and a mirroring that fails is not repeated.
        FirstActivationDone = true;
        if (IsMiddleEastLocale())
            MirrorWindow(this);
    });
}

// The order matters: panels and tab sheets come before the controls placed on them, run-time
// fields before the controls bound to them, and reparenting after all controls exist. An error
// passes on to the constructor, and the window is not created.
void TMainForm::FormCreate() {
    // The settings and panels that the controls of the design read are each
    // read once (on a server an exchange a table, not one a control).
    const platform::db::KeptRows kept{&DM->TblConfig, &DM->TblPanels};
    // 1.
    FirstActivationDone = false;
    NewRecordFlag = false;
    SortDirection.clear();
    // 2.
    resize(ReadSettingInt(DM->TblConfig, cfg::ScreenWidth), ReadSettingInt(DM->TblConfig, cfg::ScreenHeight));
    // 3. The window owns no tables or queries: the password handlers of the
    //    data module's datasets are bound by the data module.
    // 4.
    BuildSearchColumnCombo();
    BuildPanels();
    BuildListColumns();
    CreatePregQueryFields();
    BuildServiceMenus();
    // Read once and passed on, so tab sheets, controls and reparenting all work from the rows of
    // the same protocol.
    const int protocol = Settings.Protocol;
    // 5. - 8.
    runTabSheetRows(protocol);
    runRuntimeFieldRows();
    runControlRows(protocol);
    runReparentRows(protocol);
    applyTabOrders();
    // Measures the sheets, so it has to follow the building and reparenting of the controls.
    FitPagesToDesign();
    // 9.
    TranslateForm(this);
    // 10.
    BuildVendracks();
    // Measures the button texts, so it follows the translation and the captions of the user
    // buttons.
    FitToolbarCaptions();
    // Every menu from the keyboard, also where the design tables or a
    // translation give a caption without its access key.
    platform::ui::giveAccessKeys(MainMenu1);
    // 11.
    DM->TblPanels.close();
    // The control builders read TblPanels, so the closing waits until all rows have been worked
    // through.
    DM->TblChrConvert.close();
    // The record shown before the window was there.
    ShowRiskBasisNotice(StoredRiskBasisDiffersFromSettings(DM->TblPatPreg, DM->TblPatRisk));
}

// Looks only at buttons placed directly on PnToolbar and skips those without text. A caption 60
// pixels wide gives a minimum width of 72. The widths are not renewed by themselves, so a caption
// changed later needs another call.
void TMainForm::FitToolbarCaptions() {
    // A button may be narrowed to its caption, never below it.
    for (auto* button : PnToolbar->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (!button->text().isEmpty())
            button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 12);
}

// The scroll area takes over ownership of the sheet. Its name gets the suffix, as in
// "TabSheet2Page", so a search for "TabSheet2" still finds the sheet that holds the controls.
QWidget* TMainForm::ScrollingPage(QWidget* Sheet) {
    auto* page = new QScrollArea(PageControl1);
    page->setObjectName(Sheet->objectName() + QStringLiteral("Page"));
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true); // a larger window gives the sheet, and its aligned panels, the room
    page->setWidget(Sheet);
    return page;
}

// A resizable scroll area fits its sheet to the visible room but not below the sheet's minimum
// size, and only then do scroll bars appear. A design of 900 x 700 scrolls in a room of 800 x 600
// and stretches in one of 1000 x 800. The list tab is no scroll area, so the cast skips it.
void TMainForm::FitPagesToDesign() {
    for (int i = 0; i < PageControl1->count(); ++i)
        if (auto* page = qobject_cast<QScrollArea*>(PageControl1->widget(i)))
            page->widget()->setMinimumSize(platform::ui::alignedContentSize(page->widget()));
}

// Walks the shared query qryTemp, so nothing called from the loop may use that query for itself.
// The same holds for the other loops over qryTemp.
void TMainForm::runTabSheetRows(int protocol) {
    Query& q = DM->qryTemp;
    q.close();
    q.setSql(QStringLiteral("SELECT * FROM Fields WHERE visible = TRUE AND ZType = 12 AND ZProtocol = :ZP "
                            "ORDER BY TabOrder"));
    q.setParam(QStringLiteral("ZP"), protocol);
    q.open();
    for (q.first(); !q.eof(); q.next())
        CreateTabSheet(ReadDesignRow(q));
    q.close();
}

// Takes the rows of all protocols, unlike the tab sheets and controls.
void TMainForm::runRuntimeFieldRows() {
    Query& q = DM->qryTemp;
    q.setSql(QStringLiteral("SELECT * FROM Fields WHERE visible = TRUE AND CreateAtRuntime = TRUE "
                            "ORDER BY FieldDef_Berechnet"));
    q.open();
    if (!q.isEmpty()) {
        // The table stays closed while its fields are created and is opened again below. Without
        // any rows it is not closed here.
        DM->tblPatMisc.close();
        m_runtimeDataColumns.clear();
        for (q.first(); !q.eof(); q.next())
            CreateRuntimeField(ReadDesignRow(q));
    }
    q.close();
    DM->tblPatMisc.open();
    // Checked only after the table is open again. A column named by the design but absent from the
    // table stops the creation of the window with the column's name, before any control is bound
    // to it.
    for (const QString& column : m_runtimeDataColumns)
        if (!DM->tblPatMisc.findField(column))
            throw DbError(QStringLiteral("create the run-time field %1 of tblPatMisc").arg(column), ErrFieldNotFound,
                          QStringLiteral("the table has no such column"));
}

void TMainForm::runControlRows(int protocol) {
    Query& q = DM->qryFields;
    q.close();
    q.setParam(QStringLiteral("ZP"), protocol);
    q.open();
    const QString editPrefix = QStringLiteral("DBEDT");
    for (q.first(); !q.eof(); q.next()) {
        const TDesignRow row = ReadDesignRow(q);
        // The field and its range limits are set up before the control, and also for rows whose
        // type builds no control below.
        CreateRuntimeField(row);
        AddFieldConstraint(row);
        switch (row.ZType) {
        case 1:
            // Under a Middle-East locale a plain edit is built just like type 14.
            if (IsMiddleEastLocale())
                CreateAltEditControl(row, DM->TblPanels, editPrefix);
            else
                CreateEditControl(row, DM->TblPanels, editPrefix);
            break;
        case 2: CreateLookupControl(row); break;
        case 3: CreateDateControl(row); break;
        case 4: CreateCheckControl(row); break;
        case 5: CreateRiskControl(row); break;
        case 6: CreateLabelControl(row); break;
        case 7: BuildDBMemo(row); break;
        case 8: CreateRichEditControl(row, DM->TblPanels, QStringLiteral("DBRichEdit")); break;
        case 9: BuildMemo(row); break;
        case 10: BuildRichEdit(row); break;
        case 11: BuildGroupBox(row); break;
        case 13: BuildPanel(row); break;
        case 14: CreateAltEditControl(row, DM->TblPanels, editPrefix); break;
        default: break; // 12 (tab sheets) and unknown types build nothing here
        }
    }
    q.close();
}

// A second pass over the rows, so a control can move to a parent whatever the order in which the
// two were built. The condition also leaves out rows whose Parentname is NULL, since SQL does not
// count that comparison as true.
void TMainForm::runReparentRows(int protocol) {
    Query& q = DM->qryTemp;
    q.close();
    q.setSql(QStringLiteral("SELECT * FROM Fields WHERE visible = TRUE AND Parentname <> '' AND ZProtocol = :ZP "
                            "ORDER BY TabOrder"));
    q.setParam(QStringLiteral("ZP"), protocol);
    q.open();
    for (q.first(); !q.eof(); q.next())
        ReparentControlAndLabel(ReadDesignRow(q));
    q.close();
}

void CreateMainForm() {
    auto* form = new TMainForm;
    // The window has no parent, so it is deleted here, while the application object still exists.
    // With the form as context the connection ends with it, so an earlier deletion is not followed
    // by a second one.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, guarded([form] { delete form; }));
    form->RunBackupDialog = [] { return BackupAllowsClose(); };
    // The window is shown once the start-up has created every shared window
    // and the event loop runs; the first program argument names the patient.
    // Where the window was left on this workstation, for the user.
    form->PlaceFile = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                      QStringLiteral("/workstation.ini");
    // A zero timer runs its function only from the event loop, and not at all if the form is gone
    // by then.
    QTimer::singleShot(0, form, guarded([form] {
        platform::ui::showAtWindowPlace(form, form->PlaceFile, QStringLiteral("MainWindow"));
        QStringList arguments = QCoreApplication::arguments();
        // The first argument is the program itself; FormShow gets only what follows it.
        if (!arguments.isEmpty())
            arguments.removeFirst();
        // The window is already on screen, so an error of FormShow is reported and the window
        // stays open.
        try {
            form->FormShow(arguments);
        } catch (const platform::db::DbError& e) {
            Dialogs::error(e.text());
        } catch (const std::exception& e) {
            Dialogs::error(QString::fromLocal8Bit(e.what()));
        }
    }));
}

} // namespace ossira5
