#pragma once
// The login dialog: a user name and password that the user table holds set
// the user level; a level of 0 ends the program.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

#include "db/table.h"

namespace ossira5 {

// Sets UserLevel from the row of `users` whose Password equals the enciphered
// password and whose Username equals `userName`, both without regard to case:
// "superuser" gives 1, "user" 2, any other role name leaves the level as it is;
// an empty user name or no such row gives 0.
void CheckLogin(platform::db::Table& users, const QString& encipheredPassword, const QString& userName);

class Tf_PWS : public QDialog {
public:
    // `connection`: the connection of the user table.
    explicit Tf_PWS(platform::db::Connection& connection, QWidget* parent = nullptr);
    ~Tf_PWS() override;

    QLineEdit* Edit2; // user name
    QLineEdit* Edit1; // password
    QLabel* Label1;
    QLabel* lb_username;
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn2; // Cancel
    platform::db::Table TblUsers;

    // The user table could not be opened: the program must end at once.
    bool failedToOpenUsers() const { return m_fatal; }

    void BitBtn1Click();

protected:
    bool event(QEvent* e) override;
    void done(int r) override;

private:
    void FormActivate();
    bool m_mirrored = false;
    bool m_fatal = false;
};

} // namespace ossira5
