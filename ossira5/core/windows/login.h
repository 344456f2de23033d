#pragma once
// The login dialog: a user name and password that the user table holds set
// the user level; a level of 0 ends the program.
#include <QDialog>
#include <chrono>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

#include "db/table.h"

namespace ossira5 {

// Sets UserLevel from the row of `users` whose Username equals `userName`
// without regard to case and whose stored password `password` matches
// exactly (CheckUserPassword): "superuser" gives 1, "user" 2, any other role
// name leaves the level as it is; an empty user name or no such row gives 0.
// A row in an older stored form is re-stored as a hash. Throws the table's
// error when the row cannot be re-stored.
void CheckLogin(platform::db::Table& users, const QString& password, const QString& userName);

// The wait after the `failures`-th wrong login in a row: 1 s, doubling, at most 30 s.
std::chrono::milliseconds LoginDelayAfter(int failures);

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
    // Waits after a wrong login (tests put in one that does not wait);
    // null: the thread sleeps.
    std::function<void(std::chrono::milliseconds)> Sleep;

protected:
    bool event(QEvent* e) override;
    void done(int r) override;

private:
    void FormActivate();
    bool m_mirrored = false;
    bool m_fatal = false;
    int m_failures = 0;
};

} // namespace ossira5
