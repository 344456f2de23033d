// Every window of the main program as it opens on a screen of 1024 x 768 (the
// test program's one screen), on a new installation with the shipped design
// and the English texts: maximised, or within the room such a screen leaves
// a window below its title bar and above a task bar, with every button it
// shows inside it.
#include "defaultdesign.h"

#include "calc/windows/gadialog.h"
#include "core/globals.h"
#include "core/windows/backup.h"
#include "core/windows/calendarwindow.h"
#include "core/windows/helpviewer.h"
#include "core/windows/histreports.h"
#include "core/windows/login.h"
#include "core/windows/moredata.h"
#include "core/windows/pwchange.h"
#include "core/windows/restructurewindow.h"
#include "core/windows/splash.h"
#include "core/windows/tests/helpviewer_pdf.h"
#include "export/windows/exportwindow.h"
#include "import/windows/assignmentwindow.h"
#include "import/windows/existingvalueswindow.h"
#include "import/windows/importprogress.h"
#include "import/windows/inconsistencieswindow.h"
#include "import/windows/replicateswindow.h"
#include "import/windows/validationwindow.h"
#include "medians/windows/medianwindow.h"
#include "medians/windows/weightregressionwindow.h"
#include "settings/protocoldatamodule.h"
#include "settings/windows/designwindow.h"
#include "settings/windows/referringdoctoreditor.h"
#include "settings/windows/settingswindow.h"
#include "settings/windows/testdetails.h"
#include "settings/windows/upgradewindow.h"
#include "statistics/windows/statisticresultwindow.h"
#include "statistics/windows/statistics.h"
#include "statistics/windows/yaxisscaledialog.h"

#include "ui/tests/screenfit.h"
#include "ui/tests/testinput.h"
#include "ui/windowplace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ossira5::test {
namespace {

template <class W, class... Args>
std::shared_ptr<QWidget> made(Args&&... args) {
    return std::make_shared<W>(std::forward<Args>(args)...);
}

class SmallScreenTest : public DefaultDesignTest {
protected:
    void SetUp() override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->geometry().size(), QSize(1024, 768))
            << "the test program runs on the headless platform with its own screen (QT_QPA_PLATFORM offscreen or unset)";
        DefaultDesignTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The shipped English texts: the captions a laboratory reads.
        loadShippedEnglishTexts();
        if (HasFatalFailure())
            return;
        UserLevel = 1;
        build();
    }
    void TearDown() override {
        delete f_Help;
        UserLevel = 0;
        DefaultDesignTest::TearDown();
    }
    // A window of the main program, made as the program makes it.
    struct WindowRow {
        const char* name;
        std::function<std::shared_ptr<QWidget>(TDM&, TMainForm&)> make;
    };
    // Each window opened, checked and closed in turn.
    void expectEachOpensWithinTheScreen(const std::vector<WindowRow>& windows) {
        for (const WindowRow& row : windows) {
            SCOPED_TRACE(row.name);
            std::shared_ptr<QWidget> window = row.make(*dm, *form);
            ASSERT_NE(window, nullptr);
            window->show();
            EXPECT_TRUE(uitest::opensOnSmallScreen(window.get())) << row.name;
            window->close();
            window.reset();
            QApplication::processEvents();
        }
    }
};


TEST_F(SmallScreenTest, EveryWindowOpensWithinTheScreen) {
    // The main window as the program shows it at its first start.
    form->hide();
    platform::ui::showAtWindowPlace(form.get(), QString(), QStringLiteral("MainWindow"));
    EXPECT_TRUE(uitest::opensOnSmallScreen(form.get())) << "main window";

    expectEachOpensWithinTheScreen({
        {"login", [](TDM& dm, TMainForm&) { return made<Tf_PWS>(dm.OssiraConnection); }},
        {"user administration", [](TDM& dm, TMainForm&) { return made<Tf_pwChange>(dm.OssiraConnection); }},
        {"settings",
         [](TDM& dm, TMainForm&) {
             // The settings window with its protocol data module, which outlives it.
             auto prot = std::make_shared<TdmProt>(dm);
             return std::shared_ptr<QWidget>(new Tf_settings(dm, *prot), [prot](QWidget* w) { delete w; });
         }},
        {"test details", [](TDM&, TMainForm&) { return made<TF_TestDetails>(); }},
        {"report design", [](TDM&, TMainForm&) { return made<Tf_Design>(); }},
        {"referring doctors", [](TDM& dm, TMainForm&) { return made<Tf_ueberw>(dm); }},
        {"statistics", [](TDM& dm, TMainForm&) { return made<Tf_Statistics>(dm); }},
        {"statistics result", [](TDM&, TMainForm&) { return made<TfRes>(); }},
        {"statistics scale", [](TDM&, TMainForm&) { return made<TScaleDlg>(); }},
        {"export", [](TDM& dm, TMainForm&) { return made<Tf_export>(dm); }},
        {"backup", [](TDM& dm, TMainForm&) { return made<Tf_backup>(dm.TblConfig, &dm.OssiraConnection); }},
        {"report history", [](TDM& dm, TMainForm&) { return made<Tf_HistReports>(dm); }},
        {"more data", [](TDM& dm, TMainForm&) { return made<Tf_MoreData>(dm); }},
        {"GA tool",
         [](TDM& dm, TMainForm& form) {
             return made<Tf_Gesalter41>(dm, [&form](int level, const QString& name) { form.RecalcFromLevel(level, name); });
         }},
        {"calendar", [](TDM&, TMainForm&) { return made<TCalendarForm>(); }},
        {"import: replicates", [](TDM&, TMainForm&) { return made<TDownloadForm1>(); }},
        {"import: inconsistencies", [](TDM&, TMainForm&) { return made<TDownloadForm2a>(); }},
        {"import: assignment", [](TDM&, TMainForm&) { return made<TDownloadForm2b>(); }},
        {"import: existing values", [](TDM&, TMainForm&) { return made<TDownloadForm2C>(); }},
        {"import: validation", [](TDM&, TMainForm&) { return made<TDownloadForm3>(); }},
        {"import: progress", [](TDM&, TMainForm&) { return made<Tf_KoDLInfo>(); }},
        {"start", [](TDM&, TMainForm&) { return made<Tf_Splash>(); }},
        {"restructuring", [](TDM&, TMainForm&) { return made<RestructureWindow>(); }},
        {"database upgrade", [](TDM&, TMainForm&) { return made<TUpgradeWindow>(); }},
        {"medians", [](TDM& dm, TMainForm&) { return made<TF_Mediane>(dm); }},
        {"weight regression", [](TDM& dm, TMainForm&) { return made<TF_WeightRegression>(dm); }},
    });

    // The help viewer, opened at a chapter from the main window.
    ASSERT_TRUE(helptest::PdfBuilder::write(HelpFile, 3, {{"Statistics", 2, {}}}));
    ASSERT_TRUE(uitest::showActive(form.get()));
    ASSERT_TRUE(ShowHelp(QStringLiteral("Statistics")));
    ASSERT_NE(f_Help, nullptr);
    EXPECT_TRUE(uitest::opensOnSmallScreen(f_Help)) << "help viewer";
    f_Help->close();
}

} // namespace
} // namespace ossira5::test
