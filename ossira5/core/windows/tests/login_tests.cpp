// The login dialog and the user administration, driven headless on a real
// installation with its encrypted user table.
#include "core/dm.h"
#include "core/globals.h"
#include "core/windows/helpviewer.h"
#include "core/installation.h"
#include "core/windows/login.h"
#include "core/windows/pwchange.h"
#include "core/tablepasswords.h"
#include "helpviewer_pdf.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/paths.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ossira5;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;

namespace {

class UsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::shell::setProgramFolderForTesting(program.path());
        report = EnsureInstallation();
        conn.setAliasName("Ossira5");
        conn.setPrivateTables({"OsParam", "Users41"});
        conn.connect();
        UserLevel = 0;
        CurrentUserName.clear();
    }
    void TearDown() override {
        UserLevel = 0;
        platform::shell::setProgramFolderForTesting({});
    }

    static void activate(QWidget& w) {
        QEvent e(QEvent::WindowActivate);
        QApplication::sendEvent(&w, &e);
    }

    // Rows of the user table as "Name/Username/Level/password".
    QStringList userRows() {
        platform::db::Table t(&conn, "t", "Users41");
        t.afterOpen = SecondPasswordAfterOpen;
        t.open();
        QStringList rows;
        for (t.first(); !t.eof(); t.next())
            rows << QStringLiteral("%1/%2/%3/%4")
                        .arg(t["Name"].asString(), t["Username"].asString())
                        .arg(t["Level"].asInteger())
                        .arg(DecryptUserPassword(t["Password"].asString()));
        return rows;
    }

    void addUser(const QString& role, const QString& name, int level, const QString& password) {
        platform::db::Table t(&conn, "t", "Users41");
        t.afterOpen = SecondPasswordAfterOpen;
        t.open();
        t.append();
        t["Name"].setValue(role);
        t["Username"].setValue(name);
        t["Level"].setValue(level);
        t["Password"].setValue(EncryptUserPassword(password));
        t.post();
    }

    QTemporaryDir program;
    InstallationReport report;
    platform::db::Connection conn{"OssiraConnection"};
};

struct LoginCase {
    const char* user;
    const char* password;
    int level;
};

TEST_F(UsersTest, LoginSetsTheLevelOfTheMatchingRow) {
    addUser("user", "Clerk", 2, "clerkpw");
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
        Tf_PWS login(conn);
        login.show();
        activate(login);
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
    platform::db::Connection other("other");
    other.setAliasName("Ossira5");
    other.setPrivateTables({"OsParam", "Users41"});
    other.connect();
    platform::db::Table held(&other, "held", "Users41");
    held.setExclusive(true);
    held.afterOpen = SecondPasswordAfterOpen;
    held.open();
    ScriptedDialogs dialogs;
    Tf_PWS login(conn);
    login.show();
    activate(login);
    EXPECT_TRUE(login.failedToOpenUsers());
    EXPECT_EQ(UserLevel, 0);
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_FALSE(login.isVisible());
}

class UserAdminTest : public UsersTest {
protected:
    void SetUp() override {
        UsersTest::SetUp();
        addUser("user", "Anna", 2, "same");
        addUser("user", "Ben", 2, "same");
        UserLevel = 1;
    }
    std::unique_ptr<Tf_pwChange> openWindow() {
        auto w = std::make_unique<Tf_pwChange>(conn);
        w->show();
        return w;
    }
};

TEST_F(UserAdminTest, ShowsTheOwnAccountAndTheLimitedUsers) {
    ScriptedDialogs dialogs;
    auto w = openWindow();
    EXPECT_EQ(w->Label2->text(), "superuser");
    EXPECT_EQ(w->Edit3->text(), report.superuserName);
    EXPECT_EQ(w->Edit2->text(), report.superuserPassword); // the confirmation is filled in
    ASSERT_EQ(w->StringGrid1->rowCount(), 2);
    EXPECT_EQ(w->gridUserName(1), "Ben");
    EXPECT_EQ(w->gridPassword(1), "same");
    EXPECT_FALSE(w->UserGridChanged);
}

TEST_F(UserAdminTest, OkWithoutChangesWritesNothing) {
    ScriptedDialogs dialogs;
    const QStringList before = userRows();
    auto w = openWindow();
    w->BitBtn1->click();
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(userRows(), before);
}

TEST_F(UserAdminTest, ChangingTheUserNameNeedsTheCurrentPasswordAgain) {
    ScriptedDialogs dialogs;
    auto w = openWindow();
    w->Edit3->setText("Chief");
    w->Edit3->setModified(true);
    w->BitBtn1->click(); // the new-password field is empty: not confirmed
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("not confirmed"));
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(w->TblUsers.locate("Level", 1)); // the window holds the table while it is open
    EXPECT_EQ(w->TblUsers["Username"].asString(), report.superuserName);

    dialogs.reply(Button::Yes);
    w->Edit4->setText(report.superuserPassword);
    w->Edit4->setModified(true);
    w->BitBtn1->click();
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_TRUE(userRows().contains("superuser/Chief/1/" + report.superuserPassword));
}

TEST_F(UserAdminTest, TheGridIsSavedWholeAndCompleteOnly) {
    ScriptedDialogs dialogs;
    auto w = openWindow();
    w->StringGrid1->setCurrentCell(0, 0);
    w->Button2->click(); // Anna goes
    w->Button1->click(); // an empty row
    w->BitBtn1->click();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("must not be empty"));
    EXPECT_EQ(w->TblUsers.recordCount(), 3); // nothing of the grid was saved

    w->setGridRow(1, "Cleo", "same");
    w->UserGridChanged = true;
    w->BitBtn1->click();
    EXPECT_EQ(w->result(), QDialog::Accepted);
    const QStringList rows = userRows();
    EXPECT_FALSE(rows.contains("user/Anna/2/same"));
    EXPECT_TRUE(rows.contains("user/Ben/2/same"));
    EXPECT_TRUE(rows.contains("user/Cleo/2/same"));
}

TEST_F(UserAdminTest, AnEmptiedGridDeletesEveryLimitedUser) {
    ScriptedDialogs dialogs;
    auto w = openWindow();
    w->StringGrid1->setCurrentCell(0, 0);
    w->Button2->click();
    w->Button2->click();
    w->BitBtn1->click();
    EXPECT_EQ(userRows(), QStringList({"superuser/" + report.superuserName + "/1/" + report.superuserPassword}));
}

TEST_F(UserAdminTest, ALimitedUserSeesNoData) {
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
    ASSERT_TRUE(helptest::PdfBuilder::write(HelpFile, 3, {{"Main", 0, {}}, {"Passwords", 2, {}}}));
    auto w = openWindow();
    ASSERT_TRUE(w->BitBtn3->isEnabled());
    w->BitBtn3->click();
    ASSERT_TRUE(f_Help);
    EXPECT_TRUE(f_Help->isVisible());
    EXPECT_EQ(f_Help->LoadedFile(), HelpFile);
    EXPECT_EQ(f_Help->CurrentPage(), 2);
    EXPECT_TRUE(w->isVisible()); // the window stays open behind the help
    EXPECT_TRUE(dialogs.texts().isEmpty());
    delete f_Help;
    HelpFile = previous;
}

} // namespace
