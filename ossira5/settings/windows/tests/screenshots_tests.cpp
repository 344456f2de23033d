// Pictures of the settings window's tabs and of the referring-doctor editor,
// written when OSSIRA_SCREENSHOT_DIR names a folder (run under a display
// server, e.g. xvfb-run with QT_QPA_PLATFORM=xcb); skipped otherwise.
#include "settings/protocoldatamodule.h"
#include "settings/tests/settingsfixture.h"
#include "settings/windows/settingswindow.h"
#include "settings/windows/referringdoctoreditor.h"

#include "core/dminit.h"
#include "core/translation.h"

#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace ossira5;

namespace {

// Each picture needs a full installation behind it: SetUp lays out the settings database, adds
// designs, sample rows and the English texts, then opens a fresh data module. save() turns a shown
// window into an image file in the chosen folder.
class Screenshots : public ::testing::Test, protected test::SettingsDatabase {
protected:
    void SetUp() override {
        folder = qEnvironmentVariable("OSSIRA_SCREENSHOT_DIR");
        // The skip leaves SetUp early, but googletest still calls TearDown, which takes the empty
        // folder name as the sign that nothing was installed.
        if (folder.isEmpty())
            GTEST_SKIP() << "OSSIRA_SCREENSHOT_DIR is not set";
        QDir().mkpath(folder);
        installWithSettings();
        // A fatal assertion inside installWithSettings() returns from that function alone, so
        // SetUp has to stop by itself.
        if (HasFatalFailure())
            return;
        // The pictures of the designs, as installed beside the program.
        QDir().mkpath(program.filePath("Designs"));
        for (const QString& f : QDir(QStringLiteral(OSSIRA5_SOURCE_DIR "/database/designs")).entryList(QDir::Files))
            QFile::copy(QStringLiteral(OSSIRA5_SOURCE_DIR "/database/designs/") + f, program.filePath("Designs/" + f));
        exec("INSERT INTO osMedExcl (ExclusionID, Name, Exclude, LoeschenErlaubt) VALUES (1, 'Smokers', 1, 1)");
        exec("INSERT INTO osMedExcl (ExclusionID, Name, Exclude, LoeschenErlaubt) VALUES (2, 'Diabetes', 0, 1)");
        // The shipped English texts.
        QDir(program.path()).mkpath("lang");
        for (const char* f : {"textids.txt", "eng.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(OSSIRA5_SOURCE_DIR "/ossira5/lang/") + f,
                                    QDir(program.path()).filePath(QStringLiteral("lang/") + f)));
        {
            TdmInit init;
            ASSERT_EQ(InitLanguage(init).language, "eng");
        }
        // The old module goes first. Assigning the new one directly would construct it while the
        // old one was still alive.
        dm.reset();
        dm = std::make_unique<TDM>();
        Settings.Language.Yes = "Y";
        Settings.Language.No = "N";
    }
    void TearDown() override {
        if (!folder.isEmpty()) {
            tearDownSettings();
            FreeLanguageIds();
        }
    }
    void save(QWidget* w, const QString& name) {
        // Five rounds of event handling with 20 ms pauses give layout and painting about 100 ms to
        // settle before the grab.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
        // QPixmap takes the image format from the file name's suffix. A picture that cannot be
        // written fails the test without stopping the later ones.
        EXPECT_TRUE(w->grab().save(QDir(folder).filePath(name))) << name.toStdString();
    }
    QString folder;
};

TEST_F(Screenshots, SettingsAndDoctors) {
    platform::ui::ScriptedDialogs dialogs;
    {
        // Declared before the window that uses it, so it is destroyed after it.
        TdmProt prot(*dm);
        Tf_settings window(*dm, prot);
        window.show();
        QApplication::processEvents();
        // The Configuration tab is taken on the default database by the
        // default-configuration tests, not on these sample rows.
        const char* names[] = {"settings-reports.png", nullptr, "settings-miscellaneous.png",
                               "settings-protocols.png"};
        // The index in names is the tab's position, so the null entry keeps the later names
        // aligned: tab 2 is still saved as settings-miscellaneous.png.
        for (int tab = 0; tab < 4; ++tab) {
            if (!names[tab])
                continue;
            window.PageControl1->setCurrentIndex(tab);
            save(&window, QLatin1String(names[tab]));
        }
        window.PageControl1->setCurrentIndex(0);
        window.PageReports->setCurrentIndex(1);
        save(&window, "settings-reports-second-trimester.png");
    }
    Tf_ueberw doctors(*dm);
    doctors.show();
    QApplication::processEvents();
    save(&doctors, "doctors-single.png");
    doctors.PageControl1->setCurrentWidget(doctors.TabList);
    save(&doctors, "doctors-list.png");
    doctors.PageControl1->setCurrentWidget(doctors.TabDesign);
    save(&doctors, "doctors-design.png");
}

} // namespace
