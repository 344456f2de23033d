/*
 * Connects the main window's three export buttons with the export, the viewer and the historical
 * window. SharedExportButtonClicked picks the path and shows a failure of the first two through
 * ShowExportFailure. MakeExportRun turns the host into a run; both the regular export (mode 1) and
 * the historical window (mode 2) use it, so settings, texts and hand-off are the same for them.
 * The runs and windows keep references to the host, which must therefore outlive them.
 */
#include "sharedexportentry.h"

#include "fileactionsform.h"
#include "historicalexportform.h"
#include "viewexporteddataform.h"
#include "widgetprogress.h"

#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QUrl>

namespace harvel {

namespace {

QString lang(const TSharedExportHost& host, const QString& section, const QString& key, const QString& defaultText)
{
    return host.Lang ? host.Lang(section, key, defaultText) : defaultText;
}

} // namespace

// The type of the error decides the wording. The cast is made on a pointer, so an error of another
// type gives null instead of throwing, and its text is then put on a new line after the translated
// prefix.
void ShowExportFailure(const std::exception& error, const TSharedExportHost& host, QWidget* parent)
{
    if (dynamic_cast<const EExportException*>(&error))
        platform::ui::Dialogs::error(ExceptionText(error), QString(), parent);
    else
        platform::ui::Dialogs::error(lang(host, QStringLiteral("Messages"), QStringLiteral("M1"), QStringLiteral("Export Error:")) +
                                         QStringLiteral(" \r\n") + ExceptionText(error),
                                     QString(), parent);
}

// The returned run refers to the host in its Notice and FileActions callbacks, so it must not be
// kept longer than the host.
TExportRun MakeExportRun(TSharedExportHost& host, int mode, const TExportControls& controls)
{
    TExportRun run;
    run.Connection = host.Connection;
    run.Mode = mode;
    run.Settings.ExportAllFlag = host.ExportAllFlag;
    run.Settings.ExportCodesFlag = host.ExportCodesFlag;
    run.Settings.NoSharedDbId = host.NoSharedDbId;
    run.Settings.ExportFileName = host.ExportFileName;
    run.Settings.ExportTempFolder = ExportTempDir(host.ProgramFolder);
    // The settings are read again for each run, so a changed file counts from the next export on.
    // The support address is then taken from the host.
    TSharedDbInstallation installation = LoadSharedDbInstallation(host.InstallationSettingsPath);
    installation.SupportMailAddress = host.SupportMailAddress;
    run.Settings.SharedDbPublicKey = installation.PublicKey;
    run.Controls = controls;
    // The texts exported with nearest letters are named before the hand-off.
    if (!run.Controls.Notice)
        run.Controls.Notice = [&host](const QString& text) { platform::ui::Dialogs::message(text, host.Window); };
    run.Lang = host.Lang;
    run.Trans = host.Trans;
    run.PrepareQuery = host.PrepareQuery;
    run.PrepareParamQuery = host.PrepareParamQuery;
    run.LastExport = host.LastExport;
    // The folder and the installation are captured by value, because the locals they come from end
    // with this function while the callback lives on inside the run. The host is captured by
    // reference, so its configuration is looked up when the container is handed off.
    run.FileActions = [&host, mode, installation, temp = run.Settings.ExportTempFolder](
                          const QByteArray& container, const QString& fileName) {
        TFileActionContext context;
        context.Config = host.Config;
        context.ConfigPath = ConfigFilePath(host.ProgramFolder);
        context.ExportTempFolder = temp;
        context.Installation = installation;
        context.ExportMode = mode;
        context.ExportFolderSetting = host.ExportFolderSetting;
        // A host without its own reset gets one that works on its connection.
        context.ResetReminder = host.ResetReminder ? host.ResetReminder : [&host] {
            ResetReminderCounter(*host.Connection, host.PrepareQuery);
        };
        THandOffResult result = RunFileActions(context, host.Lang, container, fileName, host.Window);
        // Shows the user the saved file's folder. After mailing, after a closed dialog or with
        // splitting to diskettes, nothing is opened.
        if (result.Action == TFileAction::faSave && !host.Config->SplitToDiskettes)
            QDesktopServices::openUrl(QUrl::fromLocalFile(host.Config->ExportToPath));
        return result;
    };
    return run;
}

void SharedExportButtonClicked(TSharedExportButton button, TSharedExportHost& host)
{
    switch (button) {
    case TSharedExportButton::Export: {
        if (host.ExportAttempted)
            host.ExportAttempted();
        // Events are processed during the export, so the disabled window keeps the user from
        // clicking a second export into the running one.
        if (host.Window)
            host.Window->setEnabled(false);
        // Made for this one export and placed on the message panel, or directly on the window if
        // there is no panel. It is deleted at the end of the case; otherwise each export would
        // leave another bar on its parent.
        auto* bar = new QProgressBar(host.MessagePanel ? host.MessagePanel.data() : host.Window);
        bar->setGeometry(0, 32, 807, 17);
        bar->setTextVisible(false);
        bar->show();
        TWidgetProgressBar progress(bar);
        TExportControls controls;
        // The buttons are tested at each call, since a QPointer becomes null when its widget is
        // destroyed.
        controls.SetViewEnabled = [&host](bool on) { if (host.ViewButton) host.ViewButton->setEnabled(on); };
        controls.SetExportEnabled = [&host](bool on) { if (host.ExportButton) host.ExportButton->setEnabled(on); };
        controls.InfoLabel = LabelText(host.InfoLabel);
        controls.MessagePanel = LabelText(host.MessagePanel);
        controls.ProgressBar = &progress;
        controls.ProcessEvents = PumpEvents;
        try {
            RunSharedDbExport(MakeExportRun(host, 1, controls));
        } catch (const std::exception& error) {
            ShowExportFailure(error, host, host.Window);
        }
        // Stands after the catch, so a failed export gives the window back as well.
        if (host.Window)
            host.Window->setEnabled(true);
        delete bar;
        break;
    }
    case TSharedExportButton::ViewExportedData:
        try {
            // No progress bar is passed on this path; the viewer reports on the message panel
            // alone.
            ViewLastExport(*host.LastExport, ExportTempDir(host.ProgramFolder), nullptr, LabelText(host.MessagePanel),
                           host.Lang, host.Window);
        } catch (const std::exception& error) {
            ShowExportFailure(error, host, host.Window);
        }
        break;
    case TSharedExportButton::HistoricalExport: {
        // exec returns only when the window is closed, so the local form and its reference to the
        // host last as long as they are used.
        Tf_HistoricalExport form(host, host.Window);
        form.exec();
        break;
    }
    }
}

} // namespace harvel
