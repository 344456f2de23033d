/*
 * Asks for a user name and password and turns them into the shared UserLevel: a level of 1 or 2
 * accepts the dialog, any other keeps it open for another try. Activating the window opens the
 * user table exclusively, and the OK button hands that open table to CheckLogin, which searches it
 * row by row. Wrong attempts are counted, and the wait after each grows up to a limit. A table
 * that cannot be opened marks the dialog as fatal and rejects it.
 */
#include "login.h"
#include "db/dberror.h"
#include "core/globals.h"
#include "righttoleft.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "translateform.h"
#include "core/translation.h"
#include "core/userpasswords.h"

#include "db/table.h"
#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"
#include "db/connectionlost.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <algorithm>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using platform::ui::Dialogs;

namespace {
// The dialog's default texts (the language files carry the translations).
const char* kCaption = "Password";
const char* kEmptyPassword = "Please enter your password.";
const char* kLoginFailed = "The user name or the password is not correct.";
const char* kUsersUnavailable =
    "The user list cannot be opened; another workstation may be logging in or administering users. The program ends.";
} // namespace

// The table must be open. The scan moves its cursor, and a name that occurs twice is tried on each
// of its rows: a wrong password on the first lets the search go on to the second.
void CheckLogin(platform::db::Table& users, const QString& password, const QString& userName) {
    if (userName.isEmpty()) {
        UserLevel = 0;
        return;
    }
    // The user table is small: every row of the name is tried.
    bool found = false;
    for (users.first(); !users.eof() && !found; users.next()) {
        if (users["Username"].asString().compare(userName, Qt::CaseInsensitive) != 0)
            continue;
        const UserPasswordCheck check =
            CheckUserPassword(password, users["PasswordHash"].asString(), users["Password"].asString());
        if (check == UserPasswordCheck::Wrong)
            continue;
        // The password is right, but its stored form is to be renewed: the row goes into edit
        // state first, SetUserPassword fills its fields, and post writes them. An exception here
        // leaves the function before this login has set a level.
        if (check == UserPasswordCheck::RightRestore) {
            users.edit();
            SetUserPassword(users, password);
            users.post();
        }
        found = true;
        // Leaves the loop before users.next() runs, so the cursor still stands on the matched row
        // when its role is read below.
        break;
    }
    if (!found) {
        UserLevel = 0;
        return;
    }
    // The role comes from the text in Name, lowered so that "Superuser" matches as well.
    const QString role = users["Name"].asString().toLower();
    if (role == QLatin1String("superuser"))
        UserLevel = 1;
    else if (role == QLatin1String("user"))
        UserLevel = 2;
}

std::chrono::milliseconds LoginDelayAfter(int failures) {
    if (failures <= 0)
        return std::chrono::milliseconds(0);
    // 1, 2, 4, 8 ... seconds, at most half a minute.
    const int shift = std::min(failures - 1, 5);
    // The shift stops at 5, so a long run of failures cannot overflow the int. The fifth failure
    // gives 1000 << 4 = 16000 ms; the sixth gives 32000, cut to 30000, and so does each later one.
    return std::min(std::chrono::milliseconds(1000 << shift), std::chrono::milliseconds(30000));
}

// Prepares the table but does not open it: exclusive mode and the afterOpen handler have to be set
// before FormActivate calls open().
Tf_PWS::Tf_PWS(platform::db::Connection& connection, QWidget* parent)
    : QDialog(parent), Edit2(new QLineEdit(this)), Edit1(new QLineEdit(this)),
      Label1(new QLabel(QStringLiteral("Password"), this)), lb_username(new QLabel(QStringLiteral("User name"), this)),
      BitBtn1(new QPushButton(QStringLiteral("OK"), this)), BitBtn2(new QPushButton(QStringLiteral("Cancel"), this)),
      TblUsers(&connection, "TblUsers", "Users41.adt") {
    setObjectName(QStringLiteral("f_PWS"));
    platform::ui::setTag(this, 8003);
    setWindowTitle(QString::fromLatin1(kCaption));
    setFixedSize(320, 150);
    lb_username->setObjectName(QStringLiteral("lb_username"));
    lb_username->setGeometry(12, 16, 100, 22);
    platform::ui::setTag(lb_username, 400357);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(120, 16, 185, 24);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(12, 52, 100, 22);
    platform::ui::setTag(Label1, 8003);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(120, 52, 185, 24);
    Edit1->setEchoMode(QLineEdit::Password);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(120, 100, 88, 30);
    BitBtn1->setDefault(true);
    platform::ui::setTag(BitBtn1, 41500);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(217, 100, 88, 30);
    platform::ui::setTag(BitBtn2, 41501);
    connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // The user table is opened exclusively, with its own password.
    TblUsers.setExclusive(true);
    // The user table takes the second password as it opens.
    TblUsers.afterOpen = SecondPasswordAfterOpen;
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    TranslateForm(this);
}

Tf_PWS::~Tf_PWS() = default;

// Activation comes again whenever the window regains the focus, for instance after a message box,
// so FormActivate has to bear repeated calls: it mirrors once and returns early when the table is
// open.
bool Tf_PWS::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        showErrorsOf([this] { FormActivate(); });
    return QDialog::event(e);
}

void Tf_PWS::FormActivate() {
    if (IsMiddleEastLocale() && !m_mirrored) {
        m_mirrored = true;
        MirrorWindow(this);
    }
    setWindowTitle(GetText(8003, QString::fromLatin1(kCaption)));
    if (TblUsers.active())
        return;
    try {
        EnsureUserPasswordColumn(*TblUsers.connection());
        TblUsers.open();
    } catch (const std::exception& e) {
        // Held by another workstation, or unreadable: the message says which.
        const auto* db = dynamic_cast<const platform::db::DbError*>(&e);
        // Only a failed lock gets the translated text about another workstation; other errors get
        // the general one. The error's own text follows in both cases.
        QString text = db && db->code() == platform::db::ErrLockFailed
                           ? GetText(400047, QString::fromLatin1(kUsersUnavailable))
                           : QStringLiteral("The user list cannot be read. The program ends.");
        text += "\n\n" + QString::fromLocal8Bit(e.what());
        if (db && (db->code() == platform::db::ErrWrongPassword || db->code() == platform::db::ErrPasswordRequired))
            text += QStringLiteral("\n\nThe file named is damaged, or the installation's %1 is not the one it was "
                                   "enciphered with: restore the file from the latest backup, or the settings file "
                                   "from its copy.")
                        .arg(DefaultTablePasswordConfigPath());
        Dialogs::error(text, {}, this);
        // Set before reject(), so that BitBtn1Click, which may have called this method, and the
        // dialog's caller can tell this end from a plain Cancel.
        m_fatal = true;
        UserLevel = 0;
        reject();
    }
}

void Tf_PWS::BitBtn1Click() {
    if (Edit1->text().isEmpty()) {
        Dialogs::message(GetText(5133, QString::fromLatin1(kEmptyPassword)), this);
        return;
    }
    if (!TblUsers.active()) {
        FormActivate();
        if (m_fatal)
            return;
    }
    try {
        CheckLogin(TblUsers, Edit1->text(), Edit2->text());
    } catch (const std::exception& e) {
        // An error during the check is not a wrong password: the level drops to 0, but the attempt
        // is not counted and no wait follows.
        UserLevel = 0;
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("check the login"), e,
                                                       platform::db::LostOutcome::NothingChanged),
                       {}, this);
        return;
    }
    CurrentUserName = Edit2->text();
    if (UserLevel == 1 || UserLevel == 2) {
        m_failures = 0;
        accept();
        return;
    }
    // Every wrong attempt waits longer before the next one can be made.
    ++m_failures;
    // The wait comes before the message, with OK disabled meanwhile. Sleep, when set, replaces the
    // real pause of the thread.
    if (const auto delay = LoginDelayAfter(m_failures); delay.count() > 0) {
        BitBtn1->setEnabled(false);
        if (Sleep)
            Sleep(delay);
        else
            QThread::msleep(static_cast<unsigned long>(delay.count()));
        BitBtn1->setEnabled(true);
    }
    Dialogs::message(GetText(5142, QString::fromLatin1(kLoginFailed)), this);
}

void Tf_PWS::done(int r) {
    // Closing releases the exclusive hold on the user table.
    showErrorsOf([this] {
        if (TblUsers.active())
            TblUsers.close();
    });
    QDialog::done(r);
}

} // namespace ossira5
