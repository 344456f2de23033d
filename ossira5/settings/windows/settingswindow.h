#pragma once
// The settings window: the default report design of each kind, the
// configuration rows the user's level may see (buffered while the user edits
// and written together at OK), the date format, the laboratory's own
// exclusion criteria of the median calculations and the screening protocol.
// Only the superuser changes anything; other users see the values read-only.
#include "settings/configedit.h"
#include "settings/windows/designwindow.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform::db {
class Query;
}
namespace platform::ui {
class DBCheckBox;
class DBEdit;
class DBGrid;
class DBLookupCombo;
class DBNavigator;
class DBText;
} // namespace platform::ui

namespace ossira5 {

class TDM;
class TdmProt;

class Tf_settings : public QDialog {
public:
    Tf_settings(TDM& dm, TdmProt& prot, QWidget* parent = nullptr);
    ~Tf_settings() override;

    QTabWidget* PageControl1;
    QWidget *TabReports, *TabConfiguration, *TabMiscellaneous, *TabProtocols;
    // Reports.
    QTabWidget* PageReports; // "First Trimester", "Second Trimester"
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5, *ComboBox6;
    QLabel *Image1, *Image2, *Image3, *Image4, *Image5, *Image6;
    QPushButton *BitBtn4, *BitBtn5, *BitBtn6, *BitBtn7, *Btn_PrevQuad, *Btn_PrevQuadNT;
    // Configuration.
    QTreeWidget* TreeView1;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
    QLabel *Label3, *Label4, *Label21, *Label22;
    QPushButton* ResetCfgBitBtn;
    QLabel* UnitsWarning; // the markers whose Units setting is not their median list's unit
    // Miscellaneous.
    QLabel* DBText1; // the current date format
    QComboBox* wwDBLookupCombo1; // the date formats
    platform::ui::DBGrid* wwDBGrid1;
    platform::ui::DBNavigator* wwDBNavigator1;
    QPushButton *ExclInsert, *ExclDelete, *ExclPost, *ExclCancel;
    platform::ui::DBEdit* ExclName;
    platform::ui::DBCheckBox* ExclExclude;
    // Protocols.
    platform::ui::DBLookupCombo* wwDBLookupCombo2;
    QGroupBox *GroupT21, *GroupT18;
    std::array<QLabel*, 13> StudyTexts{};    // DBText2 .. DBText14, in button order
    std::array<QPushButton*, 13> DetailButtons{}; // Button1 .. Button13
    // The form.
    QPushButton *BitBtn1, *btnCancel, *BitBtn3;
    platform::db::Query& qrySections;
    platform::db::Query& qryEntries;
    platform::db::Query& qryReset;

    TConfigEditBuffer ConfigEditBuffer;
    qint32 CurrentConfigID = 0;
    bool ValuesValid = true;
    // Set when the user confirmed the restart: the caller closes the main
    // window once this window has closed.
    bool RestartRequested = false;

    TDesignCombos designCombos() const;
    TDesignImages designImages() const;

    // Handlers.
    void FormActivate();
    void Button13Click(); // builds the configuration tree
    void TreeView1Change();
    bool TreeView1Changing(); // false refuses the move
    void CheckShownEntry();
    bool Edit1Exit();
    bool Edit2Exit();
    bool Edit3Exit();
    bool SaveSettings();
    void BitBtn1Click();
    void btnCancelClick();
    void ResetCfgBitBtnClick();
    void ShowPreview(int kind);
    void ChooseDateMask(int index);
    void ShowProtocolTests();
    void Button1Click(int button); // 0 .. 12
    void BitBtn3Click();
    // After a language change: the first four design lists hold the
    // translated names of the three built-in designs, each at its position.
    void WMLangChanged();
    // The column of OsProtocols behind each Details button.
    static const std::array<QString, 13>& ProtocolTestColumns();
    // Asks for the program's start again once this run has ended
    // (RequestRestart; tests replace it).
    std::function<void()> restartProgram;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildReportsTab();
    void buildConfigurationTab();
    void buildMiscellaneousTab();
    void buildProtocolsTab();
    void applyRights();
    void fillDateMasks();
    void showUnitDisagreements();
    void settleProtocolEdits(bool post);
    void formClose();
    TDM& m_dm;
    TdmProt& m_prot;
    bool m_mirrored = false;
    bool m_moving = false;
    bool m_closed = false;
    QTreeWidgetItem* m_shownItem = nullptr;
    // The configured design of each kind that the lists showed when the
    // window was activated: a list showing another one at OK was changed.
    std::array<QString, kDesignKindCount> m_designsShown;
};

extern Tf_settings* f_settings;

// SettingsClick: the window, shown modally and freed when it closes; true
// when the user confirmed the restart.
bool ShowSettingsWindow(QWidget* parent = nullptr);

} // namespace ossira5
