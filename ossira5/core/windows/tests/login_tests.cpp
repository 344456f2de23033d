// The login dialog and the user administration, driven headless on a real
// installation with its encrypted user table.
#include "core/dm.h"
#include "core/globals.h"
#include "core/windows/helpviewer.h"
#include "core/installation.h"
#include "core/windows/login.h"
#include "core/windows/pwchange.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "core/userpasswords.h"
#include "helpviewer_pdf.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/inifile.h"
#include "shell/paths.h"
#include "ui/scripteddialogs.h"
#include "ui/tests/testinput.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ossira5;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;

namespace {

// These tests click through the login dialog and the user administration and then read the user
// table to see what was stored. Each test makes a complete installation in its own temporary
// folder, whose report supplies the superuser's name and password, and shares one connection
// between the windows and the helpers. The table is held exclusively by an open window, so the
// helpers can read or add rows only before it opens or after it lets go. The outcome of a login is
// the global UserLevel, which is reset around every test.
class UsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before EnsureInstallation, which would otherwise work on the program's real
        // folder.
        platform::shell::setProgramFolderForTesting(program.path());
        SetUserPasswordRoundsForTesting(1000); // the stored form's rounds, not the real work factor
        // The superuser is created here, under the reduced number of rounds set just before. The
        // report is kept because the tests log in with its name and password.
        report = EnsureInstallation();
        conn.setAliasName("Ossira5");
        conn.setPrivateTables({"OsParam", "Users41"});
        conn.connect();
        UserLevel = 0;
        CurrentUserName.clear();
    }
    void TearDown() override {
        // The level and both overrides belong to the whole process, so they are undone here and do
        // not reach the next test.
        UserLevel = 0;
        SetUserPasswordRoundsForTesting(0);
        platform::shell::setProgramFolderForTesting({});
    }

    // Hands the activation straight to the window, because a headless run cannot rely on a window
    // system to send it. sendEvent returns only after the window has handled it, so the dialog's
    // opening work is finished when this returns.
    static void activate(QWidget& w) {
        QEvent e(QEvent::WindowActivate);
        QApplication::sendEvent(&w, &e);
    }

    // Rows of the user table as "Name/Username/Level/password" for the
    // passwords of `known` that open the row ("?" for none).
    QStringList userRows(const QStringList& known = {}) {
        platform::db::Table t(&conn, "t", "Users41");
        // Has to be set before open(), since it runs as part of the opening.
        t.afterOpen = SecondPasswordAfterOpen;
        t.open();
        QStringList rows;
        for (t.first(); !t.eof(); t.next()) {
            QString opens = QStringLiteral("?");
            // The superuser's initial password, "same" and "clerkpw" are tried on every row
            // without being passed in. Ben's row from the administration tests therefore reads
            // "user/Ben/2/same".
            for (const QString& k : known + QStringList{report.superuserPassword, "same", "clerkpw"})
                if (CheckUserPassword(k, t["PasswordHash"].asString(), t["Password"].asString()) !=
                    UserPasswordCheck::Wrong)
                    opens = k;
            rows << QStringLiteral("%1/%2/%3/%4")
                        .arg(t["Name"].asString(), t["Username"].asString())
                        .arg(t["Level"].asInteger())
                        .arg(opens);
        }
        return rows;
    }
    // The stored forms of the row of `userName`: {PasswordHash, Password}.
    QStringList storedOf(const QString& userName) {
        platform::db::Table t(&conn, "t", "Users41");
        t.afterOpen = SecondPasswordAfterOpen;
        t.open();
        // An unknown user gives an empty list. Callers index the result directly, so they must ask
        // for a user that exists.
        if (!t.locate("Username", userName))
            return {};
        return {t["PasswordHash"].asString(), t["Password"].asString()};
    }

    // A user with the password as this program stores it or, with `older`,
    // enciphered in the form of earlier versions.
    void addUser(const QString& role, const QString& name, int level, const QString& password, bool older = false) {
        platform::db::Table t(&conn, "t", "Users41");
        t.afterOpen = SecondPasswordAfterOpen;
        t.open();
        t.append();
        t["Name"].setValue(role);
        t["Username"].setValue(name);
        t["Level"].setValue(level);
        // Only the Password field is filled here and PasswordHash stays empty, which is how a row
        // in the older form looks.
        if (older)
            t["Password"].setValue(*EncryptWithKey(password, CurrentTablePasswordConfig().UserPasswordKeyText));
        else
            SetUserPassword(t, password);
        t.post();
    }

    // Logs in once with a dialog that records its waits instead of waiting.
    struct Attempt {
        // The value of UserLevel after the click; 0 means that the login was refused.
        int level;
        std::vector<std::chrono::milliseconds> waits;
    };
    Attempt login(Tf_PWS& dialog, const QString& user, const QString& password) {
        Attempt a;
        // Notes the length of each wait and returns at once, so the tests can check delays of
        // several seconds without spending them.
        dialog.Sleep = [&a](std::chrono::milliseconds d) { a.waits.push_back(d); };
        // Clears the level of an earlier attempt, which a refused login could otherwise seem to
        // have earned.
        UserLevel = 0;
        dialog.Edit2->setText(user);
        dialog.Edit1->setText(password);
        // click() runs the whole login before it returns, so the level can be read on the next
        // line.
        dialog.BitBtn1->click();
        a.level = UserLevel;
        return a;
    }

    // Declared before the connection and so destroyed after it: the folder is removed only when
    // the connection to its tables is gone.
    QTemporaryDir program;
    InstallationReport report;
    platform::db::Connection conn{"OssiraConnection"};
};

// One attempt and the level it must give, with 0 for a refusal.
struct LoginCase {
    const char* user;
    const char* password;
    int level;
};

// User names match in any letter case, passwords do not. Every refusal, whether for the name, the
// password or the role, gives the same single message, and the dialog stays open.
TEST_F(UsersTest, LoginSetsTheLevelOfTheMatchingRow) {
    addUser("user", "Clerk", 2, "clerkpw");
    // The password for this row is right in the case below, yet the login gives 0: the role
    // "guest" with level 5 grants nothing.
    addUser("guest", "Visitor", 5, "guestpw");
    const QString admin = report.superuserName;
    const QString adminPw = report.superuserPassword;
    const LoginCase cases[] = {
        {"", "clerkpw", 0},       // an empty user name
        {"CLERK", "clerkpw", 2},  // the user name in other letter case
        {"Clerk", "wrong", 0},
        {"Visitor", "guestpw", 0}, // a role that gives no level
        {"Nobody", "clerkpw", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        ScriptedDialogs dialogs;
        UserLevel = 0;
        // A new dialog for each case. The old one ends with the loop's scope and frees the user
        // table for the next.
        Tf_PWS login(conn);
        login.show();
        activate(login);
        login.Sleep = [](std::chrono::milliseconds) {};
        login.Edit2->setText(c.user);
        login.Edit1->setText(c.password);
        login.BitBtn1->click();
        EXPECT_EQ(UserLevel, c.level);
        if (c.level == 0) {
            ASSERT_EQ(dialogs.texts().size(), 1);
            EXPECT_TRUE(dialogs.texts()[0].contains("not correct"));
            EXPECT_TRUE(login.isVisible()); // open for another attempt
        } else {
            EXPECT_EQ(login.result(), QDialog::Accepted);
            // The name is kept as it was typed, "CLERK", and not as the table spells it, "Clerk".
            EXPECT_EQ(CurrentUserName, c.user);
        }
    }
    ScriptedDialogs dialogs;
    Tf_PWS login(conn);
    login.show();
    activate(login);
    login.Edit2->setText(admin);
    login.Edit1->setText(adminPw);
    login.BitBtn1->click();
    EXPECT_EQ(UserLevel, 1);
}

// One dialog serves all eight attempts, including those after a successful one. The wrong
// passwords differ from the right ones in letter case or in letters of the same script, which a
// comparison that folds or loses characters would let through.
TEST_F(UsersTest, PasswordsAreComparedExactlyInEveryScript) {
    addUser("user", "Mira", 2, "aag");
    addUser("user", "Olga", 2, QString::fromUtf8("пароль"));
    addUser("user", "Li", 2, QString::fromUtf8("密码"));
    ScriptedDialogs dialogs;
    Tf_PWS dialog(conn);
    dialog.show();
    activate(dialog);
    const struct {
        const char* user;
        const char* password;
        int level;
    } cases[] = {
        {"Mira", "aaA", 0}, {"Mira", "AAG", 0}, {"Mira", "aag", 2},
        // Other letters of the same length are other passwords.
        {"Olga", "дарова", 0}, {"Olga", "ПАРОЛЬ", 0}, {"Olga", "пароль", 2},
        {"Li", "中文", 0}, {"Li", "密码", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(login(dialog, c.user, QString::fromUtf8(c.password)).level, c.level);
    }
}

TEST_F(UsersTest, StoredFormsAreSaltedHashesAndAnOlderFormIsReStoredAtItsLogin) {
    addUser("user", "Anna", 2, "same");
    addUser("user", "Ben", 2, "same");
    const QStringList anna = storedOf("Anna"), ben = storedOf("Ben");
    // The stored text names its method and its rounds, 1000 from SetUp, ahead of the rest. That
    // lets a later login recognise a hash made with fewer rounds.
    EXPECT_TRUE(anna[0].startsWith("pbkdf2-sha256$1000$")) << anna[0].toStdString();
    EXPECT_NE(anna[0], ben[0]); // a salt of its own for every password
    EXPECT_FALSE(anna[0].contains("same"));
    EXPECT_TRUE(anna[1].isEmpty());

    addUser("user", "Old", 2, "oldpw", true);
    ScriptedDialogs dialogs;
    // The dialog holds the user table exclusively while it is open.
    const auto loginOnce = [&](const QString& user, const QString& password) {
        Tf_PWS dialog(conn);
        dialog.show();
        activate(dialog);
        const int level = login(dialog, user, password).level;
        dialog.reject();
        return level;
    };
    // A failed login must leave the row alone: the hash is still empty at the next check.
    EXPECT_EQ(loginOnce("Old", "OLDPW"), 0); // the older form, compared exactly too
    EXPECT_TRUE(storedOf("Old")[0].isEmpty());
    EXPECT_EQ(loginOnce("Old", "oldpw"), 2);
    const QStringList restored = storedOf("Old");
    EXPECT_TRUE(restored[0].startsWith("pbkdf2-sha256$")) << restored[0].toStdString();
    EXPECT_TRUE(restored[1].isEmpty()); // the reversible form is gone
    // This second login runs against the new hash, which shows that the re-stored password really
    // opens the account.
    EXPECT_EQ(loginOnce("Old", "oldpw"), 2);

    // A hash of fewer rounds than the program's is re-stored with its rounds.
    SetUserPasswordRoundsForTesting(2000);
    // The row still carries 1000 rounds while 2000 are now asked for, so this login succeeds and
    // writes the hash anew.
    EXPECT_EQ(loginOnce("Old", "oldpw"), 2);
    EXPECT_TRUE(storedOf("Old")[0].startsWith("pbkdf2-sha256$2000$"));
}

// The wait doubles with each failure: 1000, 2000, 4000 ms. The third attempt uses another name and
// still waits longer, so the count belongs to the dialog and not to the user.
TEST_F(UsersTest, WrongLoginsWaitLongerEachTime) {
    addUser("user", "Clerk", 2, "clerkpw");
    ScriptedDialogs dialogs;
    Tf_PWS dialog(conn);
    dialog.show();
    activate(dialog);
    using std::chrono::milliseconds;
    const auto first = login(dialog, "Clerk", "one");
    const auto second = login(dialog, "Clerk", "two");
    const auto third = login(dialog, "nobody", "three");
    ASSERT_EQ(first.waits.size(), 1u);
    ASSERT_EQ(second.waits.size(), 1u);
    ASSERT_EQ(third.waits.size(), 1u);
    EXPECT_EQ(first.waits[0], milliseconds(1000));
    EXPECT_EQ(second.waits[0], milliseconds(2000));
    EXPECT_EQ(third.waits[0], milliseconds(4000));
    // However many failures there were, the wait stops growing at 30 seconds.
    EXPECT_EQ(LoginDelayAfter(40), milliseconds(30000));
    const auto right = login(dialog, "Clerk", "clerkpw");
    EXPECT_EQ(right.level, 2);
    // A right password is never delayed, even straight after three failures.
    EXPECT_TRUE(right.waits.empty());
}

// The name is the superuser's and valid, so the refusal can come only from the password field,
// which is left empty.
TEST_F(UsersTest, AnEmptyPasswordIsRefusedWithoutALookup) {
    ScriptedDialogs dialogs;
    Tf_PWS login(conn);
    login.show();
    activate(login);
    login.Edit2->setText(report.superuserName);
    login.BitBtn1->click();
    EXPECT_EQ(UserLevel, 0);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("password"));
    login.BitBtn2->click(); // Cancel: no message, level 0
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(login.result(), QDialog::Rejected);
}

TEST_F(UsersTest, AUserTableHeldElsewhereEndsTheLogin) {
    // A second connection to the same installation plays another running program that has the user
    // table open.
    platform::db::Connection other("other");
    other.setAliasName("Ossira5");
    other.setPrivateTables({"OsParam", "Users41"});
    other.connect();
    platform::db::Table held(&other, "held", "Users41");
    // Exclusive access has to be asked for before the table is opened.
    held.setExclusive(true);
    held.afterOpen = SecondPasswordAfterOpen;
    held.open();
    ScriptedDialogs dialogs;
    Tf_PWS login(conn);
    login.show();
    activate(login);
    // Activation is the moment the dialog tries to open the table. When that fails it reports once
    // and closes itself, without a click on any button.
    EXPECT_TRUE(login.failedToOpenUsers());
    EXPECT_EQ(UserLevel, 0);
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_FALSE(login.isVisible());
}

// Adds two limited users to the installation and takes the superuser's level, as if that login had
// just happened. The table then holds three rows: the superuser, Anna and Ben.
class UserAdminTest : public UsersTest {
protected:
    void SetUp() override {
        UsersTest::SetUp();
        addUser("user", "Anna", 2, "same");
        addUser("user", "Ben", 2, "same");
        // Comes after the base SetUp, which sets the level to 0.
        UserLevel = 1;
    }
    std::unique_ptr<Tf_pwChange> openWindow() {
        auto w = std::make_unique<Tf_pwChange>(conn);
        w->show();
        return w;
    }
};

// The superuser's own account fills the edit fields, and the grid lists only the limited users:
// Anna in row 0, Ben in row 1.
TEST_F(UserAdminTest, ShowsTheOwnAccountAndTheLimitedUsers) {
    ScriptedDialogs dialogs;
    auto w = openWindow();
    EXPECT_EQ(w->Label2->text(), "superuser");
    EXPECT_EQ(w->Edit3->text(), report.superuserName);
    // No stored password is shown or held by a control, in any form.
    EXPECT_TRUE(w->Edit2->text().isEmpty());
    EXPECT_TRUE(w->Edit4->text().isEmpty());
    ASSERT_EQ(w->StringGrid1->rowCount(), 2);
    EXPECT_EQ(w->gridUserName(1), "Ben");
    EXPECT_TRUE(w->gridPassword(1).isEmpty());
    // A cell could display nothing and still carry the password as its editable value, so both
    // roles are checked.
    for (int role : {Qt::DisplayRole, Qt::EditRole})
        EXPECT_TRUE(w->StringGrid1->item(1, 1)->data(role).toString().isEmpty()) << role;
    // Filling the grid while the window opens must not count as a change by the user.
    EXPECT_FALSE(w->UserGridChanged);
}

TEST_F(UserAdminTest, OkWithoutChangesWritesNothing) {
    ScriptedDialogs dialogs;
    // Read before the window opens, as the window then keeps the table to itself.
    const QStringList before = userRows();
    auto w = openWindow();
    w->BitBtn1->click();
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(userRows(), before);
}

// Three tries with OK: without a new password, with an unconfirmed one, and with both entries
// equal. The first two leave the window open.
TEST_F(UserAdminTest, ChangingTheUserNameNeedsThePasswordTypedTwiceAndNeverAnEmptyOne) {
    ScriptedDialogs dialogs;
    auto w = openWindow();
    w->Edit3->setText("Chief");
    // setText clears a line edit's modified flag. Setting it by hand makes the text count as typed
    // by the user.
    w->Edit3->setModified(true);
    w->BitBtn1->click(); // no new password: refused, it would lock the superuser out
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("valid username or password"));
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(w->TblUsers.locate("Level", 1)); // the window holds the table while it is open
    EXPECT_EQ(w->TblUsers["Username"].asString(), report.superuserName);

    w->Edit4->setText("newpw");
    w->Edit4->setModified(true);
    w->BitBtn1->click(); // not confirmed
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_TRUE(dialogs.texts()[1].contains("not confirmed"));

    // The initial password is in the settings until the superuser has one of their own.
    const QString settings = DefaultTablePasswordConfigPath();
    EXPECT_TRUE(platform::shell::IniFile(settings).hasKey("InitialUser", "Password"));
    // The answer is queued before the click, because the question appears and is answered while
    // the click is still running.
    dialogs.reply(Button::Yes);
    w->Edit2->setText("newpw");
    w->Edit2->setModified(true);
    w->BitBtn1->click();
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_TRUE(userRows({"newpw"}).contains("superuser/Chief/1/newpw"));
    // A new object reads the settings again from the disk, after the window has changed them. The
    // initial name and password must be gone together.
    const platform::shell::IniFile after(settings);
    EXPECT_FALSE(after.hasKey("InitialUser", "Password"));
    EXPECT_FALSE(after.hasKey("InitialUser", "UserName"));
    EXPECT_FALSE(after.readString("TablePasswords", "UserPasswordKeyText").isEmpty()); // the rest stays
}

TEST_F(UserAdminTest, TheGridIsSavedWholeAndCompleteOnly) {
    // Kept for the comparison at the end. Hashing the same password again would use a new salt and
    // give another text, so equality shows that the row was not rewritten.
    const QString benStored = storedOf("Ben")[0];
    ScriptedDialogs dialogs;
    auto w = openWindow();
    w->StringGrid1->setCurrentCell(0, 0);
    w->Button2->click(); // Anna goes
    // With Anna removed, Ben is in row 0 and the empty row is row 1, the one filled in further
    // down.
    w->Button1->click(); // an empty row
    w->BitBtn1->click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("must not be empty"));
    // Still the superuser, Anna and Ben: one incomplete row holds back the whole grid, including
    // the deletion of Anna.
    EXPECT_EQ(w->TblUsers.recordCount(), 3); // nothing of the grid was saved

    w->setGridRow(1, "Cleo", "cleopw");
    w->UserGridChanged = true;
    w->BitBtn1->click();
    EXPECT_EQ(w->result(), QDialog::Accepted);
    const QStringList rows = userRows({"cleopw"});
    EXPECT_FALSE(rows.contains("user/Anna/2/same"));
    EXPECT_TRUE(rows.contains("user/Ben/2/same")); // untouched: its stored form kept as it was
    EXPECT_TRUE(rows.contains("user/Cleo/2/cleopw"));
    EXPECT_EQ(storedOf("Ben")[0], benStored);
}

// Enter is OK wherever the user stands outside the grid, never "Add user";
// in the grid it takes the cell's text and goes on to the next cell, so a
// new user is typed name, Enter, password, Enter, and Enter once more saves.
TEST_F(UserAdminTest, EnterIsOkAndInTheGridGoesOnFromCellToCell) {
    ScriptedDialogs dialogs;
    const QStringList before = userRows();
    {
        auto w = openWindow();
        // Key presses go to the widget with the focus, which needs a window that is really active.
        ASSERT_TRUE(uitest::showActive(w.get()));
        w->Edit3->setFocus();
        uitest::keyClick(w->Edit3, Qt::Key_Return);
        EXPECT_EQ(w->StringGrid1->rowCount(), 2) << "Enter added a row";
        EXPECT_EQ(w->result(), QDialog::Accepted);
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
        // The table can be read here although the window object still exists, so accepting the
        // window has released it.
        EXPECT_EQ(userRows(), before);
    }
    auto w = openWindow();
    ASSERT_TRUE(uitest::showActive(w.get()));
    w->Button1->click(); // the row of a new user
    ASSERT_EQ(w->StringGrid1->rowCount(), 3);
    w->StringGrid1->setFocus();
    w->StringGrid1->setCurrentCell(2, 0);
    // The cell's editor opens and takes the focus through the event loop; without this the keys
    // would have no editor to go to.
    QApplication::processEvents();
    const auto typeInCell = [&](const QString& text) {
        // Looked up anew for each text, because Enter closes one editor and opens another.
        QWidget* cell = QApplication::focusWidget();
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(w->StringGrid1->isAncestorOf(cell)) << "no cell editor has the focus";
        uitest::keyClicks(cell, text);
        uitest::keyClick(cell, Qt::Key_Return);
        QApplication::processEvents();
    };
    // An ASSERT inside the lambda leaves only the lambda. This wrapper carries its failure out and
    // ends the test.
    ASSERT_NO_FATAL_FAILURE(typeInCell("Cleo"));
    // Enter moved one cell to the right, from (2, 0) to (2, 1), and stayed in the new user's row.
    EXPECT_EQ(w->StringGrid1->currentRow(), 2);
    EXPECT_EQ(w->StringGrid1->currentColumn(), 1);
    ASSERT_NO_FATAL_FAILURE(typeInCell("cleopw"));
    EXPECT_EQ(w->gridUserName(2), "Cleo");
    EXPECT_EQ(w->gridPassword(2), "cleopw");
    EXPECT_TRUE(w->isVisible()) << "Enter in the grid closed the window";
    // The password cell is the last one, so Enter there hands the focus to OK instead of adding
    // another row.
    EXPECT_EQ(QApplication::focusWidget(), w->BitBtn1);
    uitest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(w->result(), QDialog::Accepted) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(w->StringGrid1->rowCount(), 3);
    EXPECT_TRUE(userRows({"cleopw"}).contains("user/Cleo/2/cleopw"));
}

TEST_F(UserAdminTest, AnEmptiedGridDeletesEveryLimitedUser) {
    ScriptedDialogs dialogs;
    auto w = openWindow();
    w->StringGrid1->setCurrentCell(0, 0);
    w->Button2->click();
    // After the first click Ben has moved up into the current row, so the second click removes him
    // without a new selection.
    w->Button2->click();
    w->BitBtn1->click();
    // One row is left, and it still opens with the initial password: emptying the grid does not
    // touch the superuser.
    EXPECT_EQ(userRows(), QStringList({"superuser/" + report.superuserName + "/1/" + report.superuserPassword}));
}

TEST_F(UserAdminTest, ALimitedUserSeesNoData) {
    // Set before the window opens, since the window decides by the level whether to open the table
    // at all.
    UserLevel = 2;
    ScriptedDialogs dialogs;
    auto w = openWindow();
    EXPECT_EQ(w->Label2->text(), "user");
    EXPECT_EQ(w->StringGrid1->rowCount(), 0);
    EXPECT_FALSE(w->TblUsers.active());
}

TEST_F(UserAdminTest, HelpOpensTheHelpFileOfTheDataFolderAtPasswords) {
    ScriptedDialogs dialogs;
    const QString previous = HelpFile;
    HelpFile = program.filePath("Ossira5Help.pdf");
    // "Passwords" is on page 2, away from the first page, so a viewer that merely opened the file
    // would not pass.
    ASSERT_TRUE(helptest::PdfBuilder::write(HelpFile, 3, {{"Main", 0, {}}, {"Passwords", 2, {}}}));
    auto w = openWindow();
    ASSERT_TRUE(w->BitBtn3->isEnabled());
    w->BitBtn3->click();
    ASSERT_TRUE(f_Help);
    EXPECT_TRUE(f_Help->isVisible());
    EXPECT_EQ(f_Help->LoadedFile(), HelpFile);
    EXPECT_EQ(f_Help->CurrentPage(), 2);
    EXPECT_TRUE(w->isVisible()); // the window stays open behind the help
    // F1 in the window opens the same place.
    ASSERT_TRUE(f_Help->Navigate(HelpAddress("Main")));
    auto* f1 = w->findChild<QShortcut*>(QStringLiteral("HelpRequest"));
    ASSERT_NE(f1, nullptr);
    // Fires the shortcut's signal directly, so the test does not depend on keyboard focus, which
    // the help window may have taken.
    emit f1->activated();
    EXPECT_EQ(f_Help->CurrentPage(), 2);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    // UsersTest knows nothing of the viewer, so the test itself removes it and restores the path,
    // while the program folder with the PDF still exists.
    delete f_Help;
    HelpFile = previous;
}

} // namespace
