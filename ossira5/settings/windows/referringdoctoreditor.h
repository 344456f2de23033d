#pragma once
// Tf_ueberw
// The referring-doctor editor: the doctors of OsRefer as a list and one at a
// time, with the language of their reports, their NT median set and the
// report design of each report kind (-1: the laboratory's default).
#include "settings/windows/designwindow.h"

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QMenuBar;
class QPushButton;
class QTabWidget;

namespace platform::ui {
class DBEdit;
class DBGrid;
class DBLookupCombo;
class DBNavigator;
class DBText;
} // namespace platform::ui

namespace ossira5 {

class TDM;

class Tf_ueberw : public QDialog {
public:
    explicit Tf_ueberw(TDM& dm, QWidget* parent = nullptr);
    ~Tf_ueberw() override;

    QMenuBar* MainMenu1;
    QAction *First1, *Prior1, *Next1, *Letzter1, *Speichern1, *Lschen1, *Neu1, *Schlieen1, *Einzeln1, *Liste1;
    platform::ui::DBNavigator* DBNavigator1;
    QPushButton *NavInsert, *NavDelete, *NavPost;
    QPushButton *CloseBtn, *HelpBtn;
    QTabWidget* PageControl1;
    QWidget *TabList, *TabSingle, *TabDesign;
    platform::ui::DBGrid* DBGrid1;
    platform::ui::DBEdit *EditDoctorCode, *EditTitle, *EditLastName, *EditAdress1, *EditAdress2, *EditAdress3, *EditTel,
        *EditFax, *EditNTQualification;
    QLabel* LabelLanguage;
    platform::ui::DBLookupCombo* ComboLanguage;
    platform::ui::DBEdit* DBTextNTMedian; // the NT median set, read-only
    platform::ui::DBText* DBTextIdentification;
    QTabWidget* PageDesign; // "First Trimester", "Second Trimester"
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5, *ComboBox6;
    QLabel *Image1, *Image2, *Image3, *Image4, *Image5, *Image6;
    QPushButton *BitBtn4, *BitBtn5, *BitBtn6, *BitBtn7, *BitBtn1, *BitBtn2;

    TDesignCombos designCombos() const;
    TDesignImages designImages() const;

    void FormActivate();
    void ShowDoctorDesigns();
    void ShowDoctorDesign(const QString& column, QComboBox* list, QLabel* preview);
    void SetDoctorDesign(const QString& column, QComboBox* list, QLabel* preview);
    // Post and close; a refused post keeps the window open (after its message).
    void Speichern1Click();
    // Delete the row (a new one is dropped) and add one; true when done,
    // false when the user declined or the failure was shown.
    bool Lschen1Click();
    bool Neu1Click();
    // True when the page may change.
    bool PageControl1Changing();
    void PageControl1Change();
    void HelpBtnClick();

    // Record > Close, the close box and Escape: a pending edit of the doctor
    // (typed text not yet taken into its field included) is saved when the
    // user says so, else dropped, so that the row is free again for the
    // other workstations; Cancel, or a refused save, keeps the window open.
    void reject() override;

protected:
    bool event(QEvent* e) override;

private:
    void guarded(const QString& operation, const std::function<void()>& work);
    bool postPending(bool showRefusal);
    TDM& m_dm;
    bool m_refreshing = false;
    bool m_mirrored = false;
    bool m_activated = false;
    bool m_changingPage = false;
    int m_page = 1;
};

extern Tf_ueberw* f_ueberw;

// Refer1Click: a fresh editor, shown modally, freed when it closes.
void ShowReferringDoctors(QWidget* parent = nullptr);

} // namespace ossira5
