#pragma once
// The main window: the list of examinations, the patient and details tabs
// and the record toolbar. Only the frame is fixed; the panels, the controls
// bound to the record, further tab sheets, the list columns, the search
// column choice and the Service and Special menus are built at creation
// from the design tables Fields, Panels, PatList and MenuItems of the
// current protocol.
//
// TMainForm's methods lie in one file a concern:
//   mainform.cpp              creation, showing, closing
//   mainform_layout.cpp       panels, list columns, search column, menus, tabs
//   mainform_edits.cpp        the edit builders (plain, right-to-left, rich)
//   mainform_controls.cpp     the other control builders (lookups, pickers, ...)
//   mainform_fields.cpp       run-time fields and range constraints
//   mainform_handlers.cpp     the handlers the builders bind to the controls
//   mainform_checks.cpp       range checks and the Enter key
//   mainform_cascade.cpp      the recalculation cascade
//   mainform_risk.cpp         the risk displays and the edit lock
//   mainform_record.cpp       new, save, delete, re-calculate, close
//   mainform_navigation.cpp   the navigator, help and more-data buttons
//   mainform_list.cpp         the list tab: search, sort, selection
//   mainform_listtools.cpp    sort, find, batch and report history of the list
//   mainform_report.cpp       the report of the current patient and the batch
//   mainform_userbuttons.cpp  the user buttons
//   mainform_hooks.cpp        the close hook and the outside hooks
//   mainform_companions.cpp   the companion programs started beside the window
#include "designrow.h"
#include "fieldconstraints.h"
#include "rules/rules_patient_mainform.h"

#include <QMainWindow>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QCloseEvent;
class QColor;
class QComboBox;
class QLineEdit;
class QPushButton;
class QLabel;
class QMenu;
class QMenuBar;
class QTabWidget;

namespace platform::db {
class Field;
class Table;
} // namespace platform::db

namespace platform::ui {
class DBDateEdit;
class DBEdit;
class DBGrid;
class DBNavigator;
class DBText;
class TypedDateEdit;
} // namespace platform::ui

namespace ossira5 {

// An event handler bound to a control (the control is the sender).
using TNotifyEvent = std::function<void(QWidget* Sender)>;
// A function of the special-functions menu.
using TMenuFunction = std::function<void()>;
// Resolves the key of a menu function and its index; empty when no function has that key.
using TMenuFunctionResolver = std::function<TMenuFunction(const QString& CallFunction, int CallIndex)>;

// The special-functions window installs its resolver here; without one the
// menu entries get no function.
void SetMenuFunctionResolver(TMenuFunctionResolver resolver);

// The read-only state the edit lock gives a data-aware edit, date picker or
// lookup combo. Making it writable again touches only a control the edit
// lock made read-only; a control read-only by design stays so.
bool EditLockReadOnly(QWidget* control);
void SetEditLockReadOnly(QWidget* control, bool readOnly);

class TMainForm : public QMainWindow, public TRiskBasisDisplay {
public:
    // Builds the frame and runs FormCreate; needs the main data module (DM).
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The fixed frame.
    QMenuBar* MainMenu1;
    QMenu* Service1;
    QMenu* Special1;
    QWidget* PnToolbar;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QComboBox* ComboBox1;
    platform::ui::DBGrid* DBGrid1;
    QWidget* panel_PatName;
    QWidget* Panel_Modifier;

    // The component of that name (without regard to case), or null.
    QObject* FindComponent(const QString& Name) const;

    // The building sequence.
    void FormCreate();
    // The right-to-left window style under a Middle-East system locale.
    void CreateParams();
    // At each activation of the window; the first one mirrors a right-to-left window.
    void FormActivate();

    void BuildSearchColumnCombo();
    void BuildPanels();
    void BuildListColumns();
    void CreatePregQueryFields();
    void BuildServiceMenus();
    void CreateTabSheet(const TDesignRow& Row);
    // The tab page that scrolls `Sheet` when the window is smaller than the
    // design; the sheet grows with a larger window.
    QWidget* ScrollingPage(QWidget* Sheet);
    // Gives each scrolling sheet the size its design needs.
    void FitPagesToDesign();
    // Keeps every toolbar caption whole when the window is narrow.
    void FitToolbarCaptions();
    void ReparentControlAndLabel(const TDesignRow& Row);
    void ReparentControl(QWidget* Control, const QString& ParentName, int ParentType);
    // True when the text is a date in the locale's short date format.
    static bool IsDateText(const QString& Text);

    // The control builders, one per control type of the design rows.
    void CreateEditControl(const TDesignRow& Row, platform::db::Table& Panels, const QString& Prefix);
    void CreateAltEditControl(const TDesignRow& Row, platform::db::Table& Panels, const QString& Prefix);
    void CreateRichEditControl(const TDesignRow& Row, platform::db::Table& Panels, const QString& Prefix);
    void CreateLookupControl(const TDesignRow& Row);
    void CreateDateControl(const TDesignRow& Row);
    void CreateCheckControl(const TDesignRow& Row);
    void CreateRiskControl(const TDesignRow& Row);
    void CreateLabelControl(const TDesignRow& Row);
    void BuildDBMemo(const TDesignRow& Row);
    void BuildMemo(const TDesignRow& Row);
    void BuildRichEdit(const TDesignRow& Row);
    void BuildGroupBox(const TDesignRow& Row);
    void BuildPanel(const TDesignRow& Row);
    // Moves the lookup dataset of a lookup combo to its first row.
    void LookupTableFirst(QWidget* Sender);
    // Reads the rows of every lookup list on `table` again (a doctor added in
    // the referring-doctor editor is offered at once); the lists keep the
    // record's values.
    void RefreshLookupLists(const QString& table);

    // Run-time fields, range constraints and field exits.
    void CreateRuntimeField(const TDesignRow& Row);
    void AddFieldConstraint(const TDesignRow& Row);
    TNotifyEvent ExitHandlerForLevel(int Level);
    void FieldExit1(QWidget* Sender);
    void FieldExit2(QWidget* Sender);
    void FieldExit3(QWidget* Sender);
    void FieldExit4(QWidget* Sender);
    void FieldExit5(QWidget* Sender);
    void FieldExit6(QWidget* Sender);
    void FieldExit7(QWidget* Sender);

    // The range checks bound as validation of constrained fields. A refused
    // value is reported to the user and the field keeps its previous value
    // (the dataset is told by ValueRefused); the other changes of the row stay.
    void CheckFieldRangeFixed(platform::db::Field& Sender);
    void CheckFieldRangeFromConfig(platform::db::Field& Sender);
    // Enter moves the focus to the next control.
    void EnterKeyPress(QWidget* Sender, int& Key);

    // The recalculation cascade from `Level` on, for a change of `FieldName`
    // (empty when a button or a routine starts it); mainform_cascade.cpp.
    // Each request is also recorded in RecalcRequests.
    void RecalcFromLevel(int Level, const QString& FieldName);
    struct TRecalcRequest {
        int Level;
        QString FieldName;
    };
    std::vector<TRecalcRequest> RecalcRequests;

    // Shows and captions the user buttons of the toolbar from the Buttons table.
    void BuildVendracks();

    std::vector<TFieldConstraints> ConstraintList;
    std::vector<TMinMax> RiskCutOffList;
    double RiskTextLeft = 0;
    // The list's sort direction: empty for ascending.
    QString SortDirection;
    bool FirstActivationDone = false;

    // --- Record lifecycle: new, save, delete, close (mainform_record.cpp) ---
    QPushButton* BitBtn1 = nullptr;   // New
    QPushButton* BitBtn2 = nullptr;   // Delete
    QPushButton* BitBtn3 = nullptr;   // Save
    QPushButton* BitBtn15 = nullptr;  // Close
    QPushButton* btnRecalc = nullptr; // Re-calculate
    QPushButton* BitBtn9 = nullptr;   // Batch (enabled on the list tab)
    QPushButton* BitBtn7 = nullptr;   // Report (enabled on the patient tab)
    QMenu* Datei1 = nullptr;
    QAction *Neu1 = nullptr, *Lschen1 = nullptr, *Schlieen1 = nullptr;
    QAction *Erster1 = nullptr, *Vorheriger1 = nullptr, *Nchster1 = nullptr, *Letzter1 = nullptr;
    // True after New, Save and Delete; false once the patient tab is entered
    // or the list position is taken over.
    bool DataSaved = false;
    void BuildRecordToolbar();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void btnRecalcClick();
    void BitBtn15Click();
    void Erster1Click();
    void Vorheriger1Click();
    void Nchster1Click();
    void Letzter1Click();
    void DBGrid1DblClick();
    // The tab change: the list tab being left, then the tab entered. False
    // when the list tab was entered with changes of the record that could not
    // be saved (the failure shown): the list was not rebuilt.
    void PageControl1Changing(int LeavingIndex);
    bool PageControl1Change();
    void TabSheet1Exit();
    bool LocatePatient(int PatID);
    void SyncListPosition();
    void FormShow(const QStringList& Arguments);
    // Close: CloseAllowed false keeps the window open.
    void FormClose(bool& CloseAllowed);
    int CurrentTabIndex = 0;
    void closeEvent(QCloseEvent* event) override;
    // --- end of the record lifecycle ---
    // --- Patient list: search, sort and selection (mainform_list.cpp) ---
    QLineEdit* Edit1 = nullptr;           // search text
    platform::ui::TypedDateEdit* DateTimePicker1 = nullptr; // date for Select
    QPushButton* Button1 = nullptr;       // Select
    QPushButton* Button2 = nullptr;       // Deselect
    void BuildListControls();
    void Edit1Change();
    void DBGrid1TitleClick(int Column);
    // The sort arrow on the title of the column the list is sorted by (none
    // while it is unsorted or sorted by a column it does not show).
    void ShowListOrder();
    void Button1Click();
    void Button2Click();
    void btnRefreshClick();
    // The column searched for the search-combo item at that position; empty past the sixth.
    static QString SearchColumnExpression(int Position);
    // --- end of the patient list ---

    // --- Risk display and the edit lock (mainform_risk.cpp) ---
    // The text of a risk display's field: "1:N" clipped and coloured by the
    // display's cut-offs in RiskCutOffList; the display control is hidden
    // when there is no risk.
    void FormatRiskText(platform::db::Field& Sender, QString& Text, bool DisplayText);
    // Binds FormatRiskText to the field the risk display shows.
    void AttachRiskText(QWidget* Display);
    // The edit lock at a key in a data-aware edit or date picker: on a locked
    // record the first typing key shows why and leaves the control read-only
    // (Enter still moves on); once the record may be changed, the control the
    // lock made read-only is writable again.
    void EditLockKeyPress(QWidget* Sender, int& Key);
    // The notice lbRiskBasisNotice, shown while the stored risks of the
    // record have another basis than the settings give now.
    void ShowRiskBasisNotice(bool needsRecalc) override;
    QLabel* lbRiskBasisNotice = nullptr;
    // --- end of the risk display ---

    // --- Recalculation cascade and the GA inputs (mainform_cascade.cpp) ---
    void ApplyGAToolResult(platform::db::Table& PregTable, const QString& FieldName);
    void ApplyScanGA(platform::db::Table& PregTable, platform::db::Table& ScanTable);
    void ApplyCRLUsed(platform::db::Table& PregTable, platform::db::Table& ScanTable);
    // The GA dialog, after the record's pending edits were saved.
    void OpenGATool();
    // The steps of RecalcFromLevel; a failing step throws after showing its error.
    void runCascade(int Level, const QString& FieldName);
    void updateNT();
    // --- end of the recalculation cascade ---

    // --- List tools, report printing and the report history (mainform_listtools.cpp, mainform_report.cpp) ---
    QPushButton* BitBtn4 = nullptr; // Sort
    QPushButton* BitBtn5 = nullptr; // Find
    QPushButton* Button3 = nullptr; // Historical Reports
    QLabel* Label3 = nullptr;       // legend: no report printed
    QLabel* Label4 = nullptr;       // legend: one report printed
    QLabel* Label5 = nullptr;       // legend: more than one report printed
    void BuildListTools();
    void BitBtn4Click();
    void BitBtn5Click();
    void Button3Click();
    // Label4 and Label5 take the configured colours of rows printed once and more than once.
    void ApplyLegendColors();
    // The colours of a list cell by the ReportCount of its row.
    void DBGrid1DrawColumnCell(int Row, int Column, bool Selected, QColor& Background, QColor& Text);
    // Readies the current patient for its report: pending changes of the
    // patient row are dropped when the record does not fit the protocol,
    // otherwise saved first; false when that save was refused. The patient
    // is handed to the report with the call (nothing is marked in the
    // patient table, which every workstation shares).
    bool PrepareReportRecord();
    void BitBtn7Click(); // Report
    void BitBtn9Click(); // Batch
    // --- end of the list tools ---

    // --- User buttons, outside hooks and companion starts (mainform_userbuttons.cpp,
    //     mainform_hooks.cpp, mainform_companions.cpp) ---
    QPushButton* BitBtn11 = nullptr; // user button 1
    QPushButton* BitBtn12 = nullptr; // user button 2
    QPushButton* BitBtn13 = nullptr; // user button 3
    QPushButton* BitBtn8 = nullptr;  // user button 4
    // The Pat_IDs the user buttons act on, replaced by a click on the patient or list tab.
    std::vector<qint32> VendrackPatIDs;
    void BuildUserButtons();
    void BitBtn12Click(QWidget* Sender);
    void RunVendrack(int Number);
    void BuildVendrackParam(int ParamNR, QVariant& Value);
    void CallCloseDll(const QString& LibraryName);
    // Runs "program;parameters" and waits for its end; a program that cannot
    // be started is reported.
    void RunExternalCommand(const QString& Text);
    // The program the companion start runs ("Harvel.exe", or "Reminder.exe" in special version 424).
    QString LMDStarter2Command = QStringLiteral("reminder.exe");
    void checkForHarvel();
    void StartHarvel(int Parameter);
    void checkForReminder();
    double StoreReminderStart();
    void CheckAvailableMedians();
    void LMDStarter1Finished();
    // The steps of each activation around `mirrorOnce` (the first activation's mirroring).
    void RunActivationSteps(const std::function<void()>& mirrorOnce);
    bool ActivationStepsRunning = false;
    // Set once the median window was opened for want of medians: it opens
    // once a run, not at every activation of this window.
    bool MedianWindowShown = false;
    // Opens the median window modally (the menu's MediansClick does the same).
    std::function<void()> OpenMedianWindow;
    void CloseCompanionWindows();
    // Hides the window while the companion asks it to over the programs'
    // local channel, and shows it again when the companion ends (however it
    // ends). Started with the window; without the channel nothing is hidden.
    void ListenForCompanionRequests();
    bool HiddenByCompanion = false;
    // The close steps of the archive question (special version 424) or the
    // backup dialog; false when the window stays open without the clean-up steps.
    bool RunArchiveOrBackupStep(bool& CloseAllowed);
    // The backup dialog of the close: false when the user chose Cancel (the
    // window stays open); null: no backup step.
    std::function<bool()> RunBackupDialog;
    // The workstation file that keeps where the window was left (set by the
    // program's start; empty: the window is not kept).
    QString PlaceFile;
    // The monthly removal of archived records of special version 424: true
    // when it ran to its end. Null: there is no clean-up, and Backup/LastCleanup
    // keeps the date of the last one that ran.
    std::function<bool()> RunMonthlyCleanup;
    // --- end of the user buttons and hooks ---

    // --- Navigator, help, more data, about and the control handlers
    //     (mainform_navigation.cpp, mainform_handlers.cpp) ---
    platform::ui::DBNavigator* DBNavigator1 = nullptr; // on SrcPat, or SrcPatList after a list refresh
    QPushButton* BitBtn16 = nullptr; // Help
    QPushButton* BitBtn10 = nullptr; // More (hidden)
    QMenu* HelpMenu1 = nullptr;
    QAction *Help1 = nullptr, *About = nullptr;
    void BuildNavigationButtons();
    // The field exit of the control being edited runs before the move; a
    // change that could not be written keeps the record where it is.
    bool DBNavigator1BeforeAction();
    void BitBtn16Click();
    void Help1Click();
    void BitBtn10Click();
    void MoreButtonClick(QWidget* Sender);
    void AboutClick();
    void Service1Click();
    void CalcButtonClick(QWidget* Sender);
    void GAEditKeyPress(QWidget* Sender, int& Key);
    void AutoDate(QWidget* Sender);
    // Ctrl+0 today, Ctrl+1 .. Ctrl+5 that many days before today; true when
    // the key was such a shortcut.
    bool DateShortcutKey(QWidget* Sender, int Key, Qt::KeyboardModifiers Shift);
    // The date shortcuts on a date picker bound to DOB or SampleDate (a
    // typed day completes from today's month and year by itself there).
    void BindDateShortcuts(platform::ui::DBDateEdit* Picker);
    void MyBeforeDropdown(QWidget* Sender);
    void MyDropdown(QWidget* Sender);
    void MyClick(QWidget* Sender);
    // The date and GA handlers of an edit bound to DOB, SampleDate, GAWSample or GADIWSample.
    void BindEditDateAndGAHandlers(platform::ui::DBEdit* Edit);
    // --- end of the navigator and the control handlers ---

private:
    void buildFrame();
    void buildNameStrips();
    void runTabSheetRows(int protocol);
    void runRuntimeFieldRows();
    void runControlRows(int protocol);
    void runReparentRows(int protocol);
    void applyTabOrders();
    void fieldExit(int level, QWidget* sender, bool edits, bool dates, bool lookups);

    // "Panel" + n, or the holder of controls without a parent.
    QWidget* panelFor(int zPanel) const;
    QWidget* parentFor(const TDesignRow& row) const; // the panel, or TabSheet3 when CtrlOnTabsheet
    QWidget* placed(QWidget* parent) const;          // the holder when `parent` is null
    // The caption label of the edit builders.
    void addCaptionLabel(const TDesignRow& row, platform::db::Table& panels, const QString& panelPrefix);
    void addCalcButton(const TDesignRow& row, QWidget* edit, bool withGlyph);
    void bindEdit(const TDesignRow& row, const QString& prefix, QWidget* edit);
    void finishEdit(platform::ui::DBEdit* edit, const TDesignRow& row, platform::db::Table& panels,
                    const QString& prefix, bool withGlyph);
    // Panels row "Panel" + n located without regard to case.
    bool locatePanelRow(platform::db::Table& panels, const QString& name) const;
    int panel5Width() const;
    const TFieldConstraints* constraintOf(const platform::db::Field& field) const;
    void refuse(const TFieldConstraints& c, const QString& message);

    QWidget* m_unplaced; // hidden: the owner of components without a parent
    std::vector<QString> m_runtimeDataColumns;
};

// The main window of the run (set while one exists).
extern TMainForm* MainForm;

// Creates and shows the main window of the run; it lives until the program ends.
void CreateMainForm();

// The caption rule of the design rows: Description as it is when
// DontTranslate, else its translation by Description_ID.
QString DesignCaption(const TDesignRow& Row);
// The caption of a design row as a message names its field: without an
// accelerator's "&" and a closing colon.
QString DesignFieldName(const TDesignRow& Row);

} // namespace ossira5
