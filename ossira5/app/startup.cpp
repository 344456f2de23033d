#include "startup.h"
#include "core/changelog.h"
#include "core/dm.h"
#include "core/windows/backup.h"
#include "core/windows/calendarwindow.h"
#include "core/dminit.h"
#include "core/windows/helpviewer.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/languagetables.h"
#include "core/serverconfig.h"
#include "core/settingscatalog.h"
#include "core/sharedfiles.h"
#include "core/windows/login.h"
#include "core/windows/pwchange.h"
#include "core/windows/restructurewindow.h"
#include "core/windows/splash.h"
#include "core/translation.h"
#include "core/unitcheck.h"
#include "core/utils.h"
#include "export/exportrun.h"
#include "rules/rules_wiring.h"
#include "settings/windows/upgradewindow.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/sqliteengine.h"
#include "shell/paths.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ossira5 {

using platform::ui::Dialogs;

namespace {

// The long-lived windows and data modules, in the order they are created.
// A creator is empty while its window is not part of the program yet; the
// progress steps run all the same, so the gauge keeps its values.
struct StartupObject {
    const char* className;
    const char* objectName;
    std::function<void()> create;
};

std::map<QString, std::function<void()>>& registeredCreators() {
    static std::map<QString, std::function<void()>> creators;
    return creators;
}

std::vector<StartupObject> startupObjects() {
    std::vector<StartupObject> objects{
        {"TMainForm", "MainForm", {}},           {"Tf_MainSpecial", "f_MainSpecial", {}},
        {"Tf_ueberw", "f_ueberw", {}},           {"TdmProt", "dmProt", {}},
        {"Tf_reptriple", "f_reptriple", {}},     {"TCalendarForm", "CalendarForm", [] { CalendarForm = new TCalendarForm(); }},
        {"TF_Mediane", "F_Mediane", {}},         {"TF_WeightRegression", "F_WeightRegression", {}},
        {"TF_QRWeightRegr", "F_QRWeightRegr", {}}, {"TF_QRMediane", "F_QRMediane", {}},
        {"Tf_Design", "f_Design", {}},           {"TF_TestDetails", "F_TestDetails", {}},
        {"Tf_backup", "f_backup", [] { CreateBackupDialog(); }},           {"TF_QRStat", "F_QRStat", {}},
        {"TfRes", "fRes", {}},                   {"TScaleDlg", "ScaleDlg", {}},
        {"Tf_export", "f_export", {}},           {"TdmKORDL", "dmKORDL", {}},
        {"Tf_pwChange", "f_pwChange", [] { f_pwChange = new Tf_pwChange(DM->OssiraConnection); }},       {"Tf_Gesalter41", "f_Gesalter41", {}},
        {"Tf_Help", "f_Help", [] { f_Help = new Tf_Help(); }},
    };
    for (auto& o : objects)
        if (const auto it = registeredCreators().find(QLatin1String(o.className)); it != registeredCreators().end())
            o.create = it->second;
    return objects;
}

// The check of the database files that comes before the start's first
// write (see SqliteEngine::checkBeforeWrites), in a progress window once it
// takes longer than a moment (seconds at a million examinations).
platform::db::SqliteEngine::CheckProgress checkProgressWindow() {
    struct Shown {
        QElapsedTimer since;
        std::unique_ptr<RestructureWindow> window;
        int stepped = 0;
    };
    auto shown = std::make_shared<Shown>();
    return [shown](int read, int all) {
        if (read == 0)
            shown->since.start();
        if (read >= all) {
            shown->window.reset();
            return;
        }
        if (!shown->window && shown->since.isValid() && shown->since.elapsed() > 300) {
            shown->window = std::make_unique<RestructureWindow>(
                QStringLiteral("Please wait: the database files are read whole before the start writes into them"));
            shown->window->setLines({QStringLiteral("Every table and index of the database is read once, so that a "
                                                    "damaged file is found before anything is written into it.")});
            shown->window->setMaximum(all);
            shown->window->show();
        }
        if (shown->window) {
            for (; shown->stepped < read; ++shown->stepped)
                shown->window->step();
            QCoreApplication::processEvents();
        }
    };
}

// The message of an error that ends the start: a damaged database file is
// named with what to do, without the step that met it.
QString startErrorText(const platform::db::DbError& e) {
    if (!dynamic_cast<const platform::db::DatabaseDamaged*>(&e))
        return e.text();
    QString text = e.message();
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

void reportNewInstallation(const InstallationReport& r) {
    if (!r.databaseCreated)
        return;
    // The console learns where the password is, never the password itself.
    if (r.passwordKept)
        std::fprintf(stderr, "A new database was laid out in %s; the initial password of \"%s\" is in tablepasswords.ini.\n",
                     qPrintable(r.dataFolder), qPrintable(r.superuserName));
    else
        std::fprintf(stderr, "A new local database was laid out in %s while the server cannot be used.\n",
                     qPrintable(r.dataFolder));
    Dialogs::info(NewInstallationText(r));
}

} // namespace

void RegisterStartupCreator(const QString& className, std::function<void()> create) {
    registeredCreators()[className] = std::move(create);
}

int RunStartup(QApplication& app) {
    try {
        ProgramVersion = GetFileVersionText();
        // A server that cannot be used is tried again or the program quits;
        // it never works on another database unless the installation says so.
        InstallationReport installation;
        for (;;) {
            try {
                installation = EnsureInstallation();
                break;
            } catch (const platform::db::ServerUnavailable& e) {
                if (!AskRetryServer(e))
                    return 1;
            }
        }
        reportNewInstallation(installation);
        // Nothing is written into the database files before they were read
        // whole, once, by the first write of the start (a start with nothing
        // to write reads only what it uses).
        platform::db::SqliteEngine::checkBeforeWrites(checkProgressWindow());
        struct EndCheck {
            ~EndCheck() { platform::db::SqliteEngine::endCheckBeforeWrites(); }
        } endCheck;

        auto dmInit = std::make_unique<TdmInit>();
        dmInit->showMessage = [](const QString& m) { Dialogs::message(m); };
        CheckDatabaseVersion(*dmInit, ProgramVersion, [] {
            auto window = std::make_unique<RestructureWindow>(
                QStringLiteral("Please wait: the database is written anew in larger pages (once)"));
            window->show();
            return std::unique_ptr<RestructureProgress>(std::move(window));
        });
        InitLanguage(*dmInit);
        // On a server the language folders of this workstation reach the
        // server database, where the reports in a doctor's language read them.
        QStringList languageErrors;
        PublishLanguageFolders(dmInit->OssiraConnection, &languageErrors);
        if (!languageErrors.isEmpty())
            Dialogs::warning(languageErrors.join(u'\n'));
        RunRestructureScript(*dmInit, LanguageTablesCopied(), [] {
            auto window = std::make_unique<RestructureWindow>();
            window->show();
            return std::unique_ptr<RestructureProgress>(std::move(window));
        });
        // The main data module lives until the program ends.
        InstallRecordRules();
        auto dm = std::make_unique<TDM>();
        DM = dm.get();
        struct ReleaseDm {
            ~ReleaseDm() { DM = nullptr; }
        } releaseDm;
        // The one-time upgrade of the statistics catalogue.
        RunStatParamsUpgrade(*dmInit);
        // Archived reports of an earlier version made private, as every new one is.
        try {
            RestrictReportArchive(DM->OssiraConnection);
        } catch (const platform::db::DbError& e) {
            Dialogs::warning(e.text());
        }
        // The reports of archives that a run ended before they took their
        // names: put in place when their history row was stored, else removed.
        try {
            const ArchiveCompletion done = CompleteArchivedReports(DM->OssiraConnection);
            if (done.placed + done.removed > 0)
                std::fprintf(stderr, "start: %d archived report(s) of an ended run put in place, %d unfinished one(s) "
                                     "removed\n", done.placed, done.removed);
        } catch (const platform::db::DbError& e) {
            Dialogs::warning(e.text());
        }
        // What an export killed while it wrote left beside its file (patient
        // data in a private work folder) goes now, not only at the next export.
        try {
            const QString exportFolder = ReadSettingText(DM->TblConfig, cfg::ExportFolder);
            RemoveAbandonedExports(exportFolder.isEmpty() ? platform::shell::programFolder() : exportFolder);
        } catch (const platform::db::DbError& e) {
            Dialogs::warning(e.text());
        }

        // The log lines of changes that a run ended before it wrote them into changes.log.
        try {
            if (const int n = CompletePendingChangeLog(DM->OssiraConnection))
                std::fprintf(stderr, "start: the change log's lines of %d change(s) that an ended run committed were "
                                     "written into changes.log\n", n);
        } catch (const std::exception& e) {
            Dialogs::warning(QStringLiteral("The change log could not be completed: %1\nIts lines are kept in the "
                                            "database and written at the next start.")
                                 .arg(QString::fromLocal8Bit(e.what())));
        }

        Tf_Splash splash;
        splash.show();
        QApplication::setApplicationDisplayName(QStringLiteral("OSSIRA 5"));
        quint8 StepCounter = 0;
        StepCounter = ShowSplashProgress(splash, SplashPercent(StepCounter), StepCounter);

        Tf_PWS login(DM->OssiraConnection);
        login.exec();
        if (UserLevel == 0)
            return login.failedToOpenUsers() ? 1 : 0;
        // A unit the reports would print beside figures in another unit.
        try {
            const QString units = UnitDisagreementText(FindUnitDisagreements(DM->OssiraConnection));
            if (!units.isEmpty())
                Dialogs::warning(units);
        } catch (const platform::db::DbError& e) {
            Dialogs::warning(e.text());
        }

        splash.repaint();
        // The shared windows live until the program ends (their destructors
        // clear their globals).
        struct ReleaseSharedWindows {
            ~ReleaseSharedWindows() {
                delete f_Help;
                delete CalendarForm;
                delete f_backup;
                delete f_pwChange;
            }
        } releaseSharedWindows;
        const auto objects = startupObjects();
        bool mainWindowCreated = false;
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i].create) {
                objects[i].create();
                mainWindowCreated = mainWindowCreated || i == 0;
            }
            StepCounter = ShowSplashProgress(splash, SplashPercent(StepCounter), StepCounter);
            if (i == 5)
                StepCounter = ShowSplashProgress(splash, SplashPercent(StepCounter), StepCounter);
        }
        splash.BecomeAboutBox();
        // The start is over: the work of the day writes without the check.
        platform::db::SqliteEngine::endCheckBeforeWrites();
        if (!mainWindowCreated) {
            Dialogs::info(QStringLiteral("Login as %1 succeeded. The main window is not part of this version of the "
                                         "program yet; it ends here.")
                              .arg(CurrentUserName));
            return 0;
        }
        return app.exec();
    } catch (const platform::db::DiskFullError& e) {
        Dialogs::error(DiskFullAtStartText(e));
    } catch (const platform::db::DbError& e) {
        const QString text = startErrorText(e);
        std::fprintf(stderr, "start: %s\n", qPrintable(text));
        Dialogs::error(text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Dialogs::error(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}

} // namespace ossira5
