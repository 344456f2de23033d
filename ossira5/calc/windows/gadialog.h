#pragma once
// The gestational-age dialog: determines the gestational age (GA) of the
// current examination by one of nine methods and sets the method the record
// uses. Each method is one row: its inputs, a calculator and a clear button,
// the computed GA at the scan date and at sampling, and a radio button that
// selects the method.
//
// The dialog works on the data module's pregnancy row (TblPatPreg) and scan
// row (TblPatScan), both held in edit state while it is shown; it never posts
// them. OK stores the GA at sampling of the selected method, sets
// GACalculated := 1 and starts the recalculation of the record through the
// function given at construction (level 1 when the method is 3, the GA typed
// for the sampling date, else level 6; empty field name), then closes with
// Accepted. Cancel (and Escape) discards the pending changes of both rows and
// closes with Rejected; GACalculated is then not set.
//
// Every showing fills the inputs from the record and clears the pending marks
// once; the dialog becoming active again (after one of its own messages) keeps
// what the user has typed.
//
// The controls carry the object names of the design (value_CRLRobinson,
// Rechner_CRLRobinson, RadioButton1, BitBtn1, ...).
#include "db/dataset.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace ossira5 {

class TDM;
class GADateEdit;

// RecalcFromLevel of the main window: recomputes the record from Level on.
using RecalcFromLevelFn = std::function<void(int Level, const QString& FieldName)>;

class Tf_Gesalter41 : public QDialog {
public:
    Tf_Gesalter41(TDM& dm, RecalcFromLevelFn recalcFromLevel, QWidget* parent = nullptr);
    ~Tf_Gesalter41() override;

    // Recomputes the GA of the record's method after the sampling date
    // changed: only when both rows are in edit state (not insert), the GA
    // fields of every other method are cleared and, when Sender is the dialog
    // itself, the method's calculator runs (its input check included; method
    // 3 runs nothing). The pregnancy row's calculated fields are held back
    // meanwhile.
    void RecalcGAForCurrentMethod(QObject* Sender);

    // True while the method's calculator button is marked pending (lime): an
    // input of the row changed since the row was last calculated or cleared.
    bool IsPending(qint32 method) const;

    // Cancel: the pending changes of both rows are discarded.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct MethodRow {
        QRadioButton* radio = nullptr;
        QPushButton* calc = nullptr; // none for method 3
        QPushButton* clear = nullptr;
        GADateEdit* date = nullptr;
        QLabel* title = nullptr; // the row's caption, which names its date in messages
        bool pending = false;
    };
    struct ResultDisplay {
        QLineEdit* weeks;
        QLineEdit* days;
        platform::db::Dataset* row;
        const char* weeksField;
        const char* daysField;
    };

    // Building (gadialog_layout.cpp).
    void buildControls();
    void buildLayout();
    void connectHandlers();

    // Showing and selection (gadialog.cpp).
    void FormActivate();
    void fillInputsFromRecord();
    void applyRecordLock();
    void selectMethod(qint32 method);
    void setPending(qint32 method, bool pending);
    void refreshDisplays();
    qint32 recordMethod() const;

    // OK, Cancel, Help (gadialog_ok.cpp).
    void BitBtn1Click();
    void BitBtn3Click();
    bool CheckTypedInputs();
    bool RunSelectedMethod();
    void SetScanUsedFromMethod(qint32 method);
    void ClearScanUsed();
    void StoreTypedInputs();
    void ClearPendingRows();
    void Clear_Week_Day(qint32 method);

    // Input checks and calculators (gadialog_calc.cpp).
    void RechnerClick(qint32 method);
    bool CheckInput(qint32 method);
    bool Calculate(qint32 method);
    bool CalcScanGA();
    bool CalcLMPGA();
    bool CalcSampleGA();
    bool CalcCRLRobinsonGA();
    bool CalcBPDHadlockGA();
    bool CalcConceptionGA();
    bool CalcEDDGA();
    bool CalcBPDOwnGA();
    bool CalcCRLOwnGA();
    bool CheckGestationAgeRange(qint32 weeks);
    void windowFailure(qint32 method);
    double sampleDay() const;

    // Change, exit and clear handlers (gadialog_inputs.cpp).
    void measurementChanged(QLineEdit* edit);
    void dayChanged(QLineEdit* edit, platform::db::Dataset& row, const char* field, qint32 method);
    void weekChanged(qint32 method);
    void cycleChanged();
    void dateChanged(qint32 method, GADateEdit* picker);
    void measurementExit(QLineEdit* edit);
    void ClearRow(qint32 method);
    bool bpdOwnRowComplete() const;
    bool crlOwnRowComplete() const;

    TDM& m_dm;
    platform::db::Dataset& m_preg;
    platform::db::Dataset& m_scan;
    RecalcFromLevelFn m_recalcFromLevel;

    std::array<MethodRow, 10> m_rows{}; // by method, 1 to 9
    std::vector<ResultDisplay> m_displays;
    // The results of the last calculator run: GA at the scan date and at sampling.
    qint32 m_Ws = 0, m_Ds = 0, m_W = 0, m_D = 0;
    bool m_loading = true;        // the program is filling the inputs: change handlers do nothing
    bool m_exitCheckRunning = false;
    bool DialogGAMirrored = false;

    QLabel *lb_PatName = nullptr, *lb_PatCode = nullptr, *Edit1 = nullptr;
    QLabel *Label4 = nullptr, *Label28 = nullptr, *Label20 = nullptr, *Label23 = nullptr, *Label39 = nullptr,
           *Label35 = nullptr, *lb_Sampledate = nullptr;
    QLineEdit *week_Scan = nullptr, *day_Scan = nullptr, *week_Sample = nullptr, *day_Sample = nullptr;
    QLineEdit *value_CRLRobinson = nullptr, *value_BIPHadlock = nullptr, *value_BIPOwn = nullptr,
              *value_CRLOwn = nullptr;
    QLineEdit *ed_WeekBPDScan = nullptr, *spin_DayBPDScan = nullptr, *ed_WeekCRLScan = nullptr,
              *spin_DayCRLScan = nullptr;
    QSpinBox* value_cylcus = nullptr;
    GADateEdit *date_Scan = nullptr, *date_LMP = nullptr, *Date_Sample = nullptr, *date_CRLRobinson = nullptr,
               *date_BIP = nullptr, *date_Conception = nullptr, *date_Delivery = nullptr, *Date_BIPOwn = nullptr,
               *date_CRLOwn = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr;
};

// The dialog of the run (set while one exists).
extern Tf_Gesalter41* f_Gesalter41;

} // namespace ossira5
