// The Service menu of a new installation and the special-functions window
// behind it: every key of the shipped MenuItems resolves, the user
// administration opens for the superuser only, a key whose window this
// version lacks says so, and the special version's programs and library
// start only from the program folder, for the superuser, after their question.
#include "defaultdesign.h"

#include "core/globals.h"
#include "core/windows/pwchange.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/userpasswords.h"
#include "core/translation.h"
#include "export/windows/exportwindow.h"
#include "workflow/mainspecial.h"
#include "statistics/windows/statistics.h"
#include "core/dm.h"
#include "medians/windows/medianwindow.h"
#include "medians/windows/weightregressionwindow.h"

#include "core/windows/helpviewer.h"
#include "core/windows/tests/helpviewer_pdf.h"
#include "shell/paths.h"
#include "ui/menukeys.h"
#include "ui/tests/screenfit.h"
#include "ui/tests/screenshots.h"
#include "ui/tests/testinput.h"

#include <QApplication>
#include <QDialog>
#include <QMap>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace ossira5::test {
namespace {

using platform::ui::Button;

const QString kSuperuserOnly = QStringLiteral("Please log in as superuser");

class MainSpecialTest : public DefaultDesignTest {
protected:
    void SetUp() override {
        DefaultDesignTest::SetUp();
        if (HasFatalFailure())
            return;
        InstallMenuFunctions();
        CreateMainSpecial();
        UserLevel = 1;
    }
    void TearDown() override {
        SetMenuFunctionResolver({});
        delete f_export;
        delete f_MainSpecial;
        delete f_pwChange;
        UserLevel = 0;
        DefaultDesignTest::TearDown();
    }
    // The function the special-functions window gives the key; empty when none.
    TMenuFunction resolved(const QString& key) {
        TMenuFunction f;
        f_MainSpecial->ResolveMenuFunction(key, 0, f);
        return f;
    }
    // The keys of the shipped Service menu, in table order.
    QStringList menuKeys() {
        QStringList keys;
        platform::db::Query q(db.get(), "keys");
        q.setSql("SELECT CallFunction FROM MenuItems ORDER BY CallIndex");
        q.open();
        for (q.first(); !q.eof(); q.next())
            keys << q["CallFunction"].asString();
        return keys;
    }
    // A program of the program folder that leaves `marker` behind when it runs.
    QString writeProgram(const QString& name, const QString& marker) {
        const QString file = QDir(platform::shell::programFolder()).filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
        return file;
    }
    static bool appears(const QString& file) {
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(file) && t.elapsed() < 5000)
            QThread::msleep(20);
        QThread::msleep(50); // written to the end
        return QFile::exists(file);
    }
};

TEST_F(MainSpecialTest, EveryShippedMenuKeyOpensItsWindowOrSaysWhichWindowIsMissing) {
    build();
    const QStringList keys = menuKeys();
    ASSERT_EQ(keys.size(), 8);
    ASSERT_EQ(form->Service1->actions().size(), keys.size());
    EXPECT_TRUE(form->Service1->menuAction()->isVisible());
    UserLevel = 2; // the user administration answers with its refusal, not a modal window
    const QString refused = GetText(400050, "You do not have the administrative right to change the password");
    // The menu lists the rows in reverse order.
    // The keys whose windows this version has: each opens modally (closed
    // again here as soon as it shows).
    QMap<QString, QString> windows{{"SettingsClick", "f_settings"},
                                   {"Refer1Click", "f_ueberw"},
                                   {"EXCELExport1Click", "f_export"},
                                   {"MediansClick", "F_Mediane"},
                                   {"WeightRegressionClick", "F_WeightRegression"}};
    // Without the statistics catalogue the statistics window says so instead of opening.
    const bool catalogue = DM->OssiraConnection.tableExists("OsStatParams");
    if (catalogue)
        windows.insert("Statistics1Click", "f_Statistics");
    QStringList expected, expectedWindows;
    for (const QString& key : keys) {
        EXPECT_TRUE(resolved(key)) << key.toStdString();
        if (key == "Statistics1Click" && !catalogue)
            continue; // its error is looked for below
        if (windows.contains(key)) {
            expectedWindows.prepend(windows[key]);
            EXPECT_TRUE(MissingWindowMessage(key).isEmpty()) << key.toStdString();
            continue;
        }
        // The analyser import has its window: on the default database it says what it found.
        expected.prepend(key == "PasswordClick" ? refused
                         : key == "KORVENTADownload1Click" ? QStringLiteral("analyser")
                                                           : MissingWindowMessage(key));
        if (key != "PasswordClick" && key != "KORVENTADownload1Click") {
            EXPECT_FALSE(MissingWindowMessage(key).isEmpty()) << key.toStdString();
        }
    }
    takeMessages();
    QStringList opened;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&opened] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened << dialog->objectName();
            dialog->reject();
        }
    });
    closer.start();
    for (QAction* entry : form->Service1->actions())
        entry->trigger();
    closer.stop();
    // The median windows are kept for the run of the program; not beyond the data module of this test.
    delete F_Mediane;
    delete F_WeightRegression;
    QStringList shown = takeMessages();
    if (!catalogue) {
        EXPECT_EQ(shown.removeIf([](const QString& m) { return m.startsWith("open the statistics window: "); }), 1);
    }
    ASSERT_EQ(shown.size(), expected.size());
    for (int i = 0; i < shown.size(); ++i) {
        if (expected[i] == QLatin1String("analyser")) {
            EXPECT_TRUE(shown[i].contains(expected[i])) << shown[i].toStdString();
        } else {
            EXPECT_EQ(shown[i], expected[i]);
        }
    }
    EXPECT_EQ(opened, expectedWindows);
    EXPECT_TRUE(MissingWindowMessage("EXCELExport1Click").isEmpty());
}

// Every caption of a menu has an access key that no caption beside it has.
void expectOwnAccessKeys(const QList<QAction*>& captions, const std::string& where) {
    QSet<QChar> used;
    for (QAction* a : captions) {
        if (a->isSeparator())
            continue;
        const QChar key = platform::ui::accessKey(a->text());
        EXPECT_FALSE(key.isNull()) << where << ": \"" << a->text().toStdString() << "\" has no access key";
        EXPECT_FALSE(used.contains(key)) << where << ": \"" << a->text().toStdString() << "\" repeats "
                                         << QString(key).toStdString();
        used.insert(key);
        if (a->menu())
            expectOwnAccessKeys(a->menu()->actions(), where + " > " + a->text().toStdString());
    }
}

// The Service menu opened with Alt and its letter, each entry chosen by its
// letter: the window fits a screen of 1024 x 768, and F1 in it opens the
// guide at its own chapter.
TEST_F(MainSpecialTest, TheMenusOpenFromTheKeyboardAndEachWindowFitsASmallScreenAndOpensItsChapterOnF1) {
    // The shipped English texts, as a laboratory reads the captions.
    loadShippedEnglishTexts();
    if (HasFatalFailure())
        return;
    build();
    expectOwnAccessKeys(form->MainMenu1->actions(), "main window");
    const struct {
        int captionId;
        const char* caption;
        const char* window;
        const char* destination;
    } entries[] = {{610517, "&Settings", "f_settings", "SettingConfig"}, // it opens on its configuration
                   {610518, "&Physician", "f_ueberw", "ReferringPhysician"},
                   {610519, "&Medians", "F_Mediane", "Medians"},
                   {610520, "&Weight Regression", "F_WeightRegression", "Weightregression"},
                   {610521, "S&tatistic module", "f_Statistics", "Statistics"},
                   {610522, "&Export", "f_export", "Export"},
                   {610524, "&Change Username / Password", "f_pwChange", "Passwords"}};
    // The guide: each window's chapter on a page of its own, the first page none.
    ASSERT_TRUE(HelpFile.startsWith(dm->OssiraConnection.folder()));
    std::vector<helptest::OutlineEntry> chapters;
    for (const auto& e : entries)
        chapters.push_back({e.destination, int(chapters.size()) + 1, {}});
    ASSERT_TRUE(helptest::PdfBuilder::write(HelpFile, int(chapters.size()) + 1, chapters));
    f_pwChange = new Tf_pwChange(dm->OssiraConnection);
    ASSERT_TRUE(uitest::showActive(form.get()));
    EXPECT_TRUE(uitest::fitsSmallScreen(form.get()));
    const bool catalogue = DM->OssiraConnection.tableExists("OsStatParams");

    int expectedPage = 0;
    for (const auto& e : entries) {
        ++expectedPage;
        SCOPED_TRACE(e.window);
        if (QLatin1String(e.window) == QLatin1String("f_Statistics") && !catalogue)
            continue;
        QAction* entry = nullptr;
        for (QAction* a : form->Service1->actions())
            if (a->text() == GetText(e.captionId, QLatin1String(e.caption)))
                entry = a;
        ASSERT_NE(entry, nullptr);
        QString opened;
        int helpPage = -1;
        ::testing::AssertionResult fits = ::testing::AssertionFailure() << "no window";
        QTimer watcher;
        watcher.setInterval(10);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            watcher.stop();
            opened = dialog->objectName();
            for (QMenuBar* bar : dialog->findChildren<QMenuBar*>()) // the doctors' Record and View
                expectOwnAccessKeys(bar->actions(), opened.toStdString());
            fits = uitest::fitsSmallScreen(dialog);
            // The window as a screen of 1024 x 768 shows it.
            if (const QString path = platform::ui::test::screenshotPath(QStringLiteral("small-screen-%1.png").arg(opened.toLower()));
                !path.isEmpty()) {
                dialog->grab().save(path);
                // The settings' protocol tab, once too wide for such a screen.
                if (auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1")); tabs && opened == "f_settings") {
                    tabs->setCurrentIndex(3);
                    dialog->grab().save(platform::ui::test::screenshotPath(QStringLiteral("small-screen-f_settings-protocols.png")));
                    tabs->setCurrentIndex(1);
                }
            }
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_F1);
            helpPage = f_Help && f_Help->isVisible() ? f_Help->CurrentPage() : -1;
            if (f_Help)
                f_Help->close();
            dialog->reject();
        });
        watcher.start();
        ASSERT_TRUE(uitest::showActive(form.get())); // the window the closed one leaves
        QTest::keyClick(form.get(), Qt::Key_S, Qt::AltModifier);
        QApplication::processEvents();
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_EQ(menu, form->Service1);
        if (const QString path = platform::ui::test::screenshotPath(QStringLiteral("mainwindow-service-menu.png"));
            !path.isEmpty() && expectedPage == 1) {
            // The window with its open menu, as the screen shows them.
            const QRect shown = form->frameGeometry().united(menu->frameGeometry());
            QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).save(path);
        }
        QTest::keyClick(menu, Qt::Key(platform::ui::accessKey(entry->text()).unicode()));
        QApplication::processEvents();
        watcher.stop();
        EXPECT_EQ(opened, QLatin1String(e.window));
        EXPECT_TRUE(fits);
        EXPECT_EQ(helpPage, expectedPage) << e.destination;
    }
    // F10 opens the first menu of the bar.
    ASSERT_TRUE(uitest::showActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F10);
    QApplication::processEvents();
    EXPECT_EQ(form->MainMenu1->activeAction(), form->Datei1->menuAction());
    if (QWidget* open = QApplication::activePopupWidget())
        QTest::keyClick(open, Qt::Key_Escape);
    delete F_Mediane;
    delete F_WeightRegression;
    delete f_Help;
}

TEST_F(MainSpecialTest, KeysResolveInAnyCaseAndTheSpecialVersionsOnlyThere) {
    EXPECT_TRUE(resolved("passwordclick"));
    EXPECT_TRUE(resolved("PASSWORDCLICK"));
    EXPECT_TRUE(resolved("Hospitals1Click"));
    EXPECT_TRUE(resolved("Click424"));
    TMenuFunction unknown = [] {};
    f_MainSpecial->ResolveMenuFunction("NoSuchKey", 3, unknown);
    EXPECT_TRUE(unknown) << "an unknown key leaves the function as it was";
    const char* special[] = {"RemoveArchivedClick", "InterpretationFClick", "FerrowinClick", "OsReturnClick",
                             "TesmaryClick"};
    for (const char* key : special)
        EXPECT_FALSE(resolved(key)) << key << " in the standard program";
    Settings.Language.Specialversion = 424;
    for (const char* key : special)
        EXPECT_TRUE(resolved(QString::fromLatin1(key).toLower())) << key << " in the special version";
}

TEST_F(MainSpecialTest, TheUserAdministrationOpensForTheSuperuserAndChangesTheInitialPassword) {
    build();
    f_pwChange = new Tf_pwChange(dm->OssiraConnection);
    QAction* entry = nullptr;
    for (QAction* a : form->Service1->actions())
        if (a->text() == GetText(610524, "&Change Username / Password"))
            entry = a;
    ASSERT_NE(entry, nullptr);
    bool opened = false;
    whenModal<Tf_pwChange>([&](Tf_pwChange* window) {
        opened = window == f_pwChange;
        // The own account: the current name, a new password and its confirmation.
        f_pwChange->Edit4->setFocus();
        f_pwChange->Edit4->selectAll();
        uitest::keyClicks(f_pwChange->Edit4, "Neu-2026");
        f_pwChange->Edit2->setFocus();
        f_pwChange->Edit2->selectAll();
        uitest::keyClicks(f_pwChange->Edit2, "Neu-2026");
        dialogs->reply(Button::Yes); // "Are you sure ...?"
        f_pwChange->BitBtn1->click();
    });
    entry->trigger();
    ASSERT_TRUE(opened) << "the user administration was not the modal window";
    EXPECT_FALSE(f_pwChange->isVisible());
    // The new password is what the user table now accepts for some user ...
    bool accepted = false;
    {
        platform::db::Table users(&dm->OssiraConnection, "users", "Users41");
        users.afterOpen = SecondPasswordAfterOpen;
        users.open();
        for (users.first(); !users.eof(); users.next())
            accepted = accepted || CheckUserPassword("Neu-2026", users["PasswordHash"].asString(),
                                                     users["Password"].asString()) != UserPasswordCheck::Wrong;
    }
    EXPECT_TRUE(accepted);
    // ... and, opened again, the window shows no stored password.
    QString shown = QStringLiteral("unread");
    whenModal<Tf_pwChange>([&](Tf_pwChange* window) {
        shown = window->Edit2->text();
        window->reject();
    });
    entry->trigger();
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();

    // A user with limited rights is refused.
    UserLevel = 2;
    takeMessages();
    entry->trigger();
    EXPECT_EQ(takeMessages(),
              QStringList{GetText(400050, "You do not have the administrative right to change the password")});
}

TEST_F(MainSpecialTest, SpecialProgramsStartOnlyFromTheProgramFolderForTheSuperuserAfterTheirQuestion) {
    Settings.Language.Specialversion = 424;
    const QString marker = QDir(program.path()).filePath("started.txt");
    writeProgram("OsArchive", marker);

    UserLevel = 2;
    takeMessages();
    f_MainSpecial->RemoveArchivedClick();
    EXPECT_EQ(takeMessages(), QStringList{kSuperuserOnly});

    UserLevel = 1;
    dialogs->reply(Button::No);
    f_MainSpecial->RemoveArchivedClick();
    EXPECT_EQ(takeMessages(), QStringList{"Ranger les fichiers de travail maintenant?"});
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(marker)) << "answered no";

    dialogs->reply(Button::Yes);
    f_MainSpecial->RemoveArchivedClick();
    EXPECT_EQ(takeMessages(), QStringList{"Ranger les fichiers de travail maintenant?"});
    ASSERT_TRUE(appears(marker));
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), "delete");

    // A program the folder lacks is named; the search path is not tried.
    f_MainSpecial->TesmaryClick();
    const QStringList missing = takeMessages();
    ASSERT_EQ(missing.size(), 1);
    EXPECT_TRUE(missing.front().contains("Tesmary.EXE")) << missing.front().toStdString();
    EXPECT_TRUE(missing.front().contains(QDir::toNativeSeparators(program.path()))) << missing.front().toStdString();
    for (const QString& name : {QStringLiteral("../OsReturn.EXE"), QStringLiteral("/bin/sh")}) {
        f_MainSpecial->RunSpecialProgram({}, name, {});
        const QStringList refused = takeMessages();
        ASSERT_EQ(refused.size(), 1) << name.toStdString();
        EXPECT_TRUE(refused.front().contains(name)) << refused.front().toStdString();
    }
}

TEST_F(MainSpecialTest, TheSpecialLibraryIsLookedForInTheProgramFolderForTheSuperuser) {
    UserLevel = 2;
    takeMessages();
    f_MainSpecial->Click424();
    EXPECT_EQ(takeMessages(), QStringList{kSuperuserOnly});
    UserLevel = 1;
    f_MainSpecial->Click424();
    EXPECT_EQ(takeMessages(), QStringList{"Could not find Dastrel.dll !"});
    // A file of that name that is no library is reported the same way.
    QFile fake(QDir(program.path()).filePath("libDastrel.so"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a library");
    fake.close();
    f_MainSpecial->Click424();
    EXPECT_EQ(takeMessages(), QStringList{"Could not find Dastrel.dll !"});
}

} // namespace
} // namespace ossira5::test
