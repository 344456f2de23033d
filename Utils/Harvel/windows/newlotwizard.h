#pragma once
// Tf_NewRecrd
// The new-lot wizard: page 1 chooses the marker, page 2 takes the lot number,
// the instrument, the unit and the start date, and Save records the lot and
// closes the marker's open lot the day before.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace platform::ui {
class TypedDateEdit;
}

namespace harvel {

class TDM;

class Tf_NewRecrd : public QDialog {
public:
    Tf_NewRecrd(TDM& dm, QWidget* parent = nullptr);

    void FormCreate();
    void FormActivate();
    void ComboBox1Change();
    void Button1Click();
    void Button3Click();
    void UpdateSaveButton();
    bool IsValidDate() const;
    // Save: true when the lot was stored (the wizard then closes).
    bool AdvGlassButton1Click();

    QStackedWidget* PageControl1;
    QLabel *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9;
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3;
    QLineEdit* Edit1;
    // The start date: the program's date picker, in the order of the
    // workstation's short date format.
    platform::ui::TypedDateEdit* wwDBDateTimePicker1;
    QPushButton *Button1, *Button2, *Button3, *Button4, *AdvGlassButton1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int chosenMarkerId() const;
    TDM& m_dm;
};

// The date of the wizard's date text (read as every typed date is: the
// workstation's order, two-digit years in the program's window); invalid
// when it reads as none.
QDate WizardDate(const QString& text);

} // namespace harvel
