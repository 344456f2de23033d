#pragma once
// The main window of the companion: the register of reagent lots in a grid
// with a filter row, the navigator, the new-lot wizard, the marker lot
// histories, the lot printout and the export buttons. Closing it ends the
// program; without an export it closes after the reminder's delay.
#include "core/reminder.h"

#include "db/connectionlost.h"

#include <QWidget>
#include <array>
#include <memory>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace platform::shell {
class CloseRequestListener;
class HideRequest;
} // namespace platform::shell
namespace platform::ui {
class DBGrid;
class DBNavigator;
} // namespace platform::ui

namespace harvel {

class CellEditor;
class Tf_NewRecrd;
struct SharedDbExportControls;

// The version of the program file, as the window caption shows it.
QString HarvelVersion();

class TMainForm : public QWidget {
public:
    // Starts the session (StartHarvelSession); a StartError leaves the
    // constructor and the program ends with its text.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The handlers of the window, by their names.
    void FormCreate();
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FormClose();
    void Timer1Timer();
    void bExportClick();
    void BViewExportedDataClick();
    void Button3Click();
    void btn_NewClick();
    void ViewMarkerClick(int markerId);
    void BitBtn1Click();
    void BtnHowToClick();
    void CancelBtnClick() { close(); }
    // A pick in the filter row of grid column `column` (1 marker, 2 unit, 5 lot, 6 instrument).
    void DBGridEh1ApplyFilter(int column, const QString& entry);
    // The in-place edit of a cell of the grid (its column counted from 0).
    void EditCell(int column);
    void CommitCell(int column, const QString& text);
    // Shows (false) or hides (true) the main program's window.
    void HideMainProgramWindow(bool hide);
    // The folder of OsConfig ImportExport/ExportFolder; empty without the row.
    QString GetExportFolder();

    platform::ui::DBNavigator* DBNavigator1;
    QToolButton *NavDelete, *NavPost, *NavCancel, *NavRefresh;
    QPushButton* btn_New;
    QLabel* LMDSimpleLabel1;
    platform::ui::DBGrid* DBGridEh1;
    // The filter lists of the grid's columns 1, 2, 5 and 6.
    std::array<QComboBox*, 4> FilterLists{};
    QLabel* PanelMsg;
    QLabel* Label1;
    QLabel* lbInfo1;
    QPushButton *bExport, *BViewExportedData, *Button3, *BitBtn1, *BtnHowTo, *CancelBtn;
    std::array<QPushButton*, 6> MarkerButtons{};
    // The delay's timer (a test may give its own before the window closes).
    void setDelayTimer(std::unique_ptr<DelayTimer> timer);
    CloseDelay& closeDelay() { return *m_closeDelay; }
    Tf_NewRecrd* newRecordWizard() const { return m_wizard; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void setColumnTitle(int column, const QString& title);
    SharedDbExportControls exportControls();
    std::array<QString, 6> m_titles{"Marker", "Unit", "StartDate", "EndDate", "LOTNumber", "Instrument"};
    bool m_shown = false;
    bool m_activated = false;
    QHBoxLayout* m_filterRow = nullptr;
    void fillFilterLists();
    void refreshMarkerButtons();
    // Ends the grid's pending edit before the user moves; false when the
    // rules refused it (the move is dropped).
    bool commitPendingEdit();
    // An error of an operation; a lost connection to the database server
    // says what happened to the data (`outcome`) and what the window kept.
    void showError(const std::exception& e,
                   platform::db::LostOutcome outcome = platform::db::LostOutcome::NothingSaved,
                   const QString& kept = {});

    std::unique_ptr<DelayTimer> m_timer;
    std::unique_ptr<CloseDelay> m_closeDelay;
    std::unique_ptr<platform::shell::HideRequest> m_hideMain;
    platform::shell::CloseRequestListener* m_closeRequests = nullptr;
    QString m_startNote; // what the start removed (or could not), shown with the first message
    CellEditor* m_cellEditor = nullptr;
    Tf_NewRecrd* m_wizard = nullptr;
    bool m_closed = false;
    bool m_filling = false;
};

extern TMainForm* MainForm;

} // namespace harvel
