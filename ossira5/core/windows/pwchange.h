#pragma once
// The user administration: the superuser changes the own user name and
// password and keeps the list of users with limited rights.
#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

#include "db/table.h"

namespace ossira5 {

class Tf_pwChange : public QDialog {
public:
    explicit Tf_pwChange(platform::db::Connection& connection, QWidget* parent = nullptr);
    ~Tf_pwChange() override;

    QLabel* lb_name;
    QLabel* Label2;     // level of the logged-in user
    QLineEdit* Edit3;   // new user name
    QLineEdit* Edit4;   // new password
    QLineEdit* Edit2;   // confirmation
    QTableWidget* StringGrid1;
    QPushButton* Button1; // add a row
    QPushButton* Button2; // delete the current row
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn2; // Cancel
    QPushButton* BitBtn3; // Help
    platform::db::Table TblUsers;
    bool UserGridChanged = false;

    void LoadUserGrid();
    void SaveUserGrid();
    // Checks and stores the own account; returns the control to focus when it fails.
    QWidget* ValidateOwnAccount(bool& ok);
    void BitBtn1Click();
    void BitBtn3Click(); // the help at "Passwords"
    void Button1Click();
    void Button2Click();

    // The grid: a listed user's password cell holds no password, only the
    // row's stored forms; its text is a password typed anew (shown one "*" a
    // character; an untouched stored one as a fixed row of "*").
    QString gridPassword(int row) const;
    QStringList gridStoredPassword(int row) const; // {PasswordHash, Password}; empty for a new row
    QString gridUserName(int row) const;
    void setGridRow(int row, const QString& userName, const QString& password);
    void setStoredGridRow(int row, const QString& userName, const QStringList& stored);

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void done(int r) override;

private:
    void loadOnShow();
    bool m_mirrored = false;
    bool m_loading = false;
};

// The user administration of the running program, created at start-up.
extern Tf_pwChange* f_pwChange;

} // namespace ossira5
