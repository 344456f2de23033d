// The export's windows driven headless: the hand-off dialog, the main
// window's Export and View buttons through the entry, the viewer's grids,
// and the historical export window.
#include "ui/tests/screenshots.h"
#include "exportfixture.h"
#include "fileactionsform.h"
#include "historicalexportform.h"
#include "sharedexportentry.h"
#include "viewexporteddataform.h"

#include "ui/scripteddialogs.h"
#include "ui/tests/datetyping.h"
#include "ui/typeddateedit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

using namespace harvel;
using namespace harvel::test;

namespace {

// Runs `handle` on the next modal dialog of class T once it is shown.
template <class T>
void OnDialog(std::function<void(T&)> handle)
{
    // A modal exec blocks the test, so the handler has to run from the event loop inside it.
    // OnDialog must therefore be called before the code that opens the dialog; the timer then
    // looks every 20 ms.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, handle] {
        // The cast passes over a modal window of another class, and the timer goes on waiting.
        if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            // Stopped before the handler runs, because a handler that processes events would
            // otherwise be entered again by the next tick. The timer is inside its own signal
            // here, so it can only be deleted later.
            timer->stop();
            timer->deleteLater();
            handle(*dialog);
        }
    });
    timer->start();
}

// Gives each test a database with two patients flagged for export and a host wired to plain
// widgets in place of the main window.
class ExportWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.AddDoctor(1, 1, "Doctor");
        f.AddPatient({.PatId = 1, .Flag = 1, .LastName = "Alpha"});
        f.AddPatient({.PatId = 2, .Flag = 1, .LastName = "Beta"});
        const QString program = QDir(f.Folder()).filePath("program");
        const QString mailer = QDir(program).filePath("mailer.sh");
        QFile script(mailer);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The mail command is a script that does nothing and reports success, so the hand-off by
        // mail runs to its end without sending anything.
        script.write("#!/bin/sh\nexit 0\n");
        script.close();
        // Without the owner's execute permission the script could not be started as a command.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile ini(QDir(program).filePath("tablepasswords.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[SharedDatabase]\r\nPublicKeyModulus=" + KeyText(ReceivingSideKeys().publicKey.modulus) +
                  "\r\nMailCommand=" + mailer.toUtf8() + "\r\n");
        ini.close();
        config = Owned<TConfig>::make();
        // The host only points at members of this fixture and owns none of them.
        host.Window = &window;
        host.Connection = &f.Db();
        host.ProgramFolder = program;
        host.InstallationSettingsPath = QDir(program).filePath("tablepasswords.ini");
        host.SupportMailAddress = "support@example.org";
        host.ExportFileName = ExportFileNameFor("4711", QDate::currentDate());
        host.Config = config.get();
        host.LastExport = &last;
        host.ViewButton = &view;
        host.ExportButton = &exportButton;
        host.InfoLabel = &info;
        host.MessagePanel = &panel;
        // Starts disabled, so finding it enabled later shows that the export did it.
        view.setEnabled(false);
    }
    TExportFixture f;
    Owned<TConfig> config;
    TLastExport last;
    QWidget window;
    QPushButton view, exportButton;
    QLabel info, panel;
    // Declared last and so destroyed first, while the objects it points at still exist.
    TSharedExportHost host;
};

TEST_F(ExportWindows, TheActionDialogRemembersTheLastAction)
{
    TFileActionContext context;
    context.Config = config.get();
    context.ConfigPath = ConfigFilePath(f.Folder());
    context.ExportTempFolder = f.ExportTemp();
    // Answers the folder question in code, so DoAction does not open the folder dialog, which
    // would wait for a user.
    context.SelectFolder = [&](const QString&) -> std::optional<QString> { return f.OutFolder(); };
    // Set before the form is built, because the constructor reads it to choose the checked button.
    config->LastFileAction = TFileAction::faSave;
    context.Installation.SupportMailAddress = "support@example.invalid";
    // The empty language function makes the form use its built-in texts, which is why the captions
    // below begin with a number sign.
    TFileActionsForm form(context, {}, "container", "IN1_20261215.oxp");
    form.show();
    EXPECT_EQ(form.REmail->text(), "#email it to support@example.invalid");
    form.grab().save(platform::ui::test::screenshotPath(QStringLiteral("harvel-export-action.png")));
    EXPECT_TRUE(form.RSave->isChecked());
    EXPECT_EQ(form.BDoAction->text(), "#Save it");
    // Switching to mail and back shows that the caption follows the choice; the click then happens
    // with saving checked.
    form.REmail->setChecked(true);
    EXPECT_EQ(form.BDoAction->text(), "#EMail it");
    form.RSave->setChecked(true);
    form.BDoAction->click();
    // The form was opened with show, so nothing waits for it, and the accepted state is read from
    // QDialog directly. The hand-off result comes from the form's own Result.
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Result().Path, QDir(f.OutFolder()).filePath("IN1_20261215.oxp"));
}

TEST_F(ExportWindows, ExportThenViewFromTheMainWindowsButtons)
{
    platform::ui::ScriptedDialogs dialogs;
    // Has to be set up first: the call below returns only after the dialog has been answered.
    OnDialog<TFileActionsForm>([](TFileActionsForm& form) {
        form.REmail->setChecked(true);
        form.BDoAction->click();
    });
    SharedExportButtonClicked(TSharedExportButton::Export, host);
    // An empty list means that no message was shown, neither an error nor a notice.
    EXPECT_EQ(dialogs.texts(), QStringList());
    ASSERT_TRUE(last.Done);
    EXPECT_TRUE(view.isEnabled());
    // The regular export leaves its button disabled after success, unlike the historical window,
    // which enables its own again.
    EXPECT_FALSE(exportButton.isEnabled());
    EXPECT_TRUE(panel.text().contains(QDir(host.ProgramFolder).filePath("ExportTemp/" + host.ExportFileName))) << panel.text().toStdString();
    EXPECT_EQ(info.text(), "Export successfully finished.");
    // Both patients began with the flag set, so the count has gone from 2 to 0.
    EXPECT_EQ(f.Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 0);
    EXPECT_EQ(config->LastFileAction, TFileAction::faEMail);

    // The starting values differ from the expected ones, so the checks below fail if the viewer
    // never appears.
    int patients = -1, pregnancies = -1, tabs = 0, configRows = -1;
    QString configTable;
    // All values are copied out while the form is open; closing it ends the modal loop and lets
    // the call below return.
    OnDialog<TViewExportedDataForm>([&](TViewExportedDataForm& form) {
        tabs = form.PageControl->count();
        configTable = form.ConfigCaption->text();
        configRows = form.Grid("*Configuration")->model()->rowCount();
        patients = form.Grid("OsPatient")->model()->rowCount();
        pregnancies = form.Grid("OsPatPreg")->model()->rowCount();
        form.PageControl->setCurrentIndex(0);
        form.grab().save(platform::ui::test::screenshotPath(QStringLiteral("harvel-exported-data.png")));
        form.close();
    });
    SharedExportButtonClicked(TSharedExportButton::ViewExportedData, host);
    EXPECT_EQ(dialogs.texts(), QStringList());
    EXPECT_EQ(tabs, 3);
    EXPECT_EQ(patients, 2);
    EXPECT_EQ(pregnancies, 1);
    EXPECT_EQ(configTable, "OsMedlists"); // the first ExportType 1 table, shown below the list
    EXPECT_GT(configRows, 0);
    // Only the mailed container stays in the work folder.
    EXPECT_EQ(FilesBelow(f.ExportTemp()), QStringList({QDir(f.ExportTemp()).filePath(host.ExportFileName)}));
}

TEST_F(ExportWindows, TheHistoricalExportWindow)
{
    platform::ui::ScriptedDialogs dialogs;
    // One reply for each of the two messages that the first two clicks bring up.
    dialogs.reply(platform::ui::Button::Ok).reply(platform::ui::Button::Ok);
    // Shown without exec and driven by direct calls, so each click has finished when the next line
    // runs.
    Tf_HistoricalExport form(host);
    form.show();
    // The same day in both fields: To is read as the start of 2 November, which the range check
    // reports as reversed.
    form.From->setDate(QDate(2026, 11, 2));
    form.To->setDate(QDate(2026, 11, 2));
    form.BExportClick();
    // To still holds its date, so the blank From alone causes the second message.
    form.From->setBlank();
    form.BExportClick();
    EXPECT_EQ(dialogs.texts(), QStringList({"From-date must be smaller than To-date", "Please enter a valid date"}));
    EXPECT_TRUE(form.From->isBlank());
    const QString out = f.OutFolder();
    // The third click gets as far as the hand-off, whose modal dialog has to be answered from the
    // timer.
    OnDialog<TFileActionsForm>([](TFileActionsForm& dialog) {
        dialog.REmail->setChecked(true);
        dialog.BDoAction->click();
    });
    form.From->setDate(QDate(2026, 11, 1));
    form.To->setBlank(); // today
    form.BExportClick();
    // Still the two earlier messages, so the successful run added none.
    EXPECT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(form.BViewExportedData->isEnabled());
    EXPECT_EQ(form.Button1->text(), "Close");
    // Both patients keep their flag, where the regular export in the test above clears it.
    EXPECT_EQ(f.Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 2);
    EXPECT_EQ(f.Value("select count(*) from OsSDBExportsHist where FileName = 'OsPatient.xml'").toInt(), 1);
}

// Under the C, German and US English locales the range reads as typed: a
// From typed with a two-digit year in the workstation's order and an empty
// To (which becomes today) give the range from then to today, not a To in
// 19xx before the From.
TEST_F(ExportWindows, TheHistoricalRangeReadsAsTypedInEveryLocale)
{
    platform::ui::ScriptedDialogs dialogs;
    const QDate yesterday = QDate::currentDate().addDays(-1);
    for (const auto& [name, locale] : uitest::workstationLocales()) {
        SCOPED_TRACE(name);
        // Must exist before the form is built, because the constructor takes the display format
        // from the workstation's settings. It is made anew in each round, as is the form.
        uitest::DefaultLocale workstation(locale);
        Tf_HistoricalExport form(host);
        form.show();
        QString from = uitest::typedAs(yesterday, form.From->displayFormat());
        // Cuts the year to two digits: 2026 % 100 is 26, so a date shown as 14.11.2026 is typed as
        // 14.11.26.
        from.replace(QString::number(yesterday.year()), QString::number(yesterday.year() % 100));
        form.From->setFocus();
        // Typed as keys instead of set as a date, so the text is still unfinished when the click
        // makes the picker read it.
        uitest::keyClicks(form.From, from);
        form.BExportClick();
        EXPECT_EQ(form.From->date(), yesterday) << from.toStdString();
        // To was never touched, so the click has filled it with the current day.
        EXPECT_EQ(form.To->date(), QDate::currentDate());
        EXPECT_TRUE(Tf_HistoricalExport::IsValidDateText(form.To->text())) << form.To->text().toStdString();
        // The range holds no sample (they were taken on 2 November 2026): the
        // export says so rather than that the dates are reversed.
        ASSERT_FALSE(dialogs.texts().isEmpty());
        // The messages of all rounds collect in one list, so the last one belongs to this locale.
        EXPECT_EQ(dialogs.texts().back(), "No data available for the selected time frame");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin when the application object is built, so this has to come
    // first. The windows then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The application object lives until the tests are done, as widgets cannot be made without
    // one.
    return RUN_ALL_TESTS();
}
