// Two workstations' Harvel windows on one database, the second one in a child
// process with a program folder of its own: the day's export from the Export
// button, one of them in its hand-off, the other pressing Export meanwhile.
// On the folder of the installation, or on its server with HARVEL_TEST_SERVER=1.
#include "harvelfixture.h"

#include "windows/mainform.h"
#include "fileactionsform.h"

#include "core/serverconfig.h"
#include "shell/adsini.h"
#include "shell/inifile.h"
#include "shell/paths.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace harvel::test {
namespace {

constexpr const char* kWorkstation = "HARVEL_TEST_WORKSTATION";  // the second workstation's program folder
constexpr const char* kRole = "HARVEL_TEST_WORKSTATION_ROLE";    // "mail", or "hold" its hand-off open

const QString kRefused = QStringLiteral("Export already was executed today");
const QString kBusy = QStringLiteral("Another workstation is making today's export now");

// Handles the hand-off dialog of the export as soon as it shows.
class OnHandOff {
public:
    explicit OnHandOff(std::function<void(TFileActionsForm&)> handle) : m_handle(std::move(handle))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* form = dynamic_cast<TFileActionsForm*>(QApplication::activeModalWidget())) {
                m_timer.stop();
                ++shown;
                m_handle(*form);
                m_timer.start();
            }
        });
        m_timer.start();
    }
    int shown = 0;

private:
    std::function<void(TFileActionsForm&)> m_handle;
    QTimer m_timer;
};

void MailIt(TFileActionsForm& form)
{
    form.REmail->setChecked(true);
    form.BDoAction->click();
}

// In the child process: the second workstation starts Harvel on its program
// folder and presses Export; it writes down whether its hand-off opened, and
// the messages and the info line it showed.
TEST(SecondWorkstation, PressesExport)
{
    if (qEnvironmentVariableIsEmpty(kWorkstation))
        GTEST_SKIP() << "run by TwoWorkstations.*";
    const QString folder = qEnvironmentVariable(kWorkstation);
    QFile report(QDir(folder).filePath("report.txt"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    platform::shell::setProgramFolderForTesting(folder);
    qputenv("XDG_DATA_HOME", QDir(folder).filePath("home").toUtf8());
    platform::ui::ScriptedDialogs dialogs;
    const bool hold = qEnvironmentVariable(kRole) == "hold";
    {
        TDM dm;
        ASSERT_EQ(dm.ConnectError(), QString());
        TMainForm form;
        form.show();
        form.FormActivate();
        QApplication::processEvents();
        OnHandOff handOff([&](TFileActionsForm& dialog) {
            report.write("in the hand-off\n");
            if (hold) {
                // Until the test ends this program; on its own after two minutes.
                QThread::sleep(120);
                dialog.reject();
                return;
            }
            MailIt(dialog);
        });
        form.bExport->click();
        report.write(("info: " + form.lbInfo1->text() + "\n").toUtf8());
    }
    report.write(("messages: " + dialogs.texts().join(" | ") + "\n").toUtf8());
    platform::shell::setProgramFolderForTesting({});
}

class TwoWorkstations : public HarvelDatabase {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        HarvelDatabase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        installLanguageFiles();
        if (HasFatalFailure())
            return;
        // A mail program that takes the mail.
        const QString mailer = installed.program.filePath("mailer.sh");
        QFile script(mailer);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            platform::shell::IniFile ini(ossira5::DefaultTablePasswordConfigPath());
            ini.writeString("SharedDatabase", "MailCommand", mailer);
            ini.saveOwnerOnly();
        }
        exec("INSERT INTO OsPatient (Pat_ID, LastName, ExportFlag) VALUES (1, 'Alpha', 1)");
        dm.reset();
        dm = std::make_unique<TDM>(); // with the language file now beside the program
        makeSecondWorkstation();
    }
    void TearDown() override
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(30000);
        }
        form.reset();
        HarvelDatabase::TearDown();
    }

    // The second workstation's program folder: the installation's settings
    // (its table passwords, its server, its mail program), the language files,
    // and an ads.ini naming this installation's database folder.
    void makeSecondWorkstation()
    {
        ASSERT_TRUE(second.isValid());
        const QDir from(installed.program.path());
        const QDir to(second.path());
        ASSERT_TRUE(to.mkpath("lang"));
        for (const char* file : {"tablepasswords.ini", "lang/textids.txt", "lang/eng.txt", "Lang_ENG.ini"})
            ASSERT_TRUE(QFile::copy(from.filePath(QLatin1String(file)), to.filePath(QLatin1String(file)))) << file;
        QFile::setPermissions(to.filePath("tablepasswords.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const auto alias = platform::shell::resolveAlias("Ossira5", platform::shell::defaultAdsIniPath());
        ASSERT_TRUE(alias);
        platform::shell::IniFile ads(to.filePath("ads.ini"));
        ads.writeString("Databases", "Ossira5", alias->folder + ";" + alias->serverTypes);
        ads.save();
    }
    void open()
    {
        form = std::make_unique<TMainForm>();
        form->show();
        form->FormActivate();
        QApplication::processEvents();
    }
    void startSecond(const char* role)
    {
        QFile::remove(QDir(second.path()).filePath("report.txt"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kWorkstation, second.path());
        env.insert(kRole, QLatin1String(role));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(second.path());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SecondWorkstation.*")});
        ASSERT_TRUE(child.waitForStarted(30000));
    }
    QString secondReport() const
    {
        QFile in(QDir(second.path()).filePath("report.txt"));
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    }
    // Runs the second workstation's Export to its end; what it wrote down.
    QString runSecond(const char* role)
    {
        startSecond(role);
        if (HasFatalFailure())
            return {};
        EXPECT_TRUE(child.waitForFinished(180000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return secondReport();
    }
    int loggedExports() { return count("SELECT COUNT(*) FROM OsSDBExports WHERE FileName = 'OsPatient.xml'"); }

    OwnRuntimeFolder runtime;
    QTemporaryDir second;
    QProcess child;
    std::unique_ptr<TMainForm> form;
};

// While this workstation's hand-off is open the other one's Export is
// refused, saying why, and opens no hand-off; after this one mailed the
// export, the other one is refused as for a day that is done.
TEST_F(TwoWorkstations, TheOtherOnesExportIsRefusedWhileThisOneHandsTheDayOff)
{
    platform::ui::ScriptedDialogs dialogs;
    open();
    QString during;
    OnHandOff handOff([&](TFileActionsForm& dialog) {
        during = runSecond("mail");
        MailIt(dialog);
    });
    form->bExport->click();
    EXPECT_EQ(handOff.shown, 1);
    EXPECT_EQ(form->lbInfo1->text(), "Export successfully finished.");
    EXPECT_EQ(dialogs.texts(), QStringList());
    EXPECT_FALSE(during.contains("in the hand-off")) << during.toStdString();
    EXPECT_TRUE(during.contains(kRefused)) << during.toStdString();
    EXPECT_TRUE(during.contains(kBusy)) << during.toStdString();
    EXPECT_FALSE(during.contains("info: Export successfully finished.")) << during.toStdString();

    const QString after = runSecond("mail");
    EXPECT_FALSE(after.contains("in the hand-off")) << after.toStdString();
    EXPECT_TRUE(after.contains(kRefused)) << after.toStdString();
    EXPECT_FALSE(after.contains(kBusy)) << after.toStdString();
    EXPECT_EQ(loggedExports(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE ExportFlag = 1"), 0);
}

// The other workstation's Harvel, killed in its hand-off, holds the day only
// while it runs: this one is refused meanwhile and exports the day after.
TEST_F(TwoWorkstations, AWorkstationKilledInItsHandOffGivesTheDayBack)
{
    platform::ui::ScriptedDialogs dialogs;
    open();
    startSecond("hold");
    ASSERT_FALSE(HasFatalFailure());
    for (int waited = 0; waited < 120000 && !secondReport().contains("in the hand-off"); waited += 50)
        child.waitForFinished(50);
    ASSERT_TRUE(secondReport().contains("in the hand-off")) << QString::fromLocal8Bit(child.readAll()).toStdString();
    OnHandOff handOff(MailIt);
    form->bExport->click();
    EXPECT_EQ(handOff.shown, 0);
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_TRUE(dialogs.texts().last().contains(kBusy)) << dialogs.texts().last().toStdString();
    EXPECT_TRUE(form->bExport->isEnabled());

    child.kill(); // as a power cut or kill -9
    ASSERT_TRUE(child.waitForFinished(30000));
    // On a server the claim is back as soon as the server has seen the
    // killed program's connection close.
    for (int attempt = 0; handOff.shown == 0 && attempt < 50; ++attempt) {
        if (attempt > 0)
            QThread::msleep(200);
        form->bExport->click();
    }
    EXPECT_EQ(handOff.shown, 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(form->lbInfo1->text(), "Export successfully finished.");
    EXPECT_EQ(loggedExports(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE ExportFlag = 1"), 0);
}

} // namespace
} // namespace harvel::test
