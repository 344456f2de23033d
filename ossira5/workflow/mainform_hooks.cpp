// The outside hooks of the main window: the close-hook library and the
// programs run when the window is shown, activated or closed.
#include "hooklibraries.h"
#include "hooks.h"
#include "mainform.h"

#include "core/dm.h"

#include "db/connectionlost.h"
#include "db/table.h"
#include "shell/library.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

namespace ossira5 {

using platform::ui::guarded;

using namespace platform::db;

// Cuts at the first semicolon only: "a.exe;x;y" gives the program "a.exe" and the parameters
// "x;y". Without a semicolon the whole text is the program and the parameters are empty. Neither
// part is trimmed. Text must not be the same string as Program, which is assigned before Text is
// read for the parameters.
void SplitProgramAndParameters(const QString& Text, QString& Program, QString& Parameters) {
    const qsizetype semicolon = Text.indexOf(QLatin1Char(';'));
    Program = semicolon < 0 ? Text : Text.left(semicolon);
    Parameters = semicolon < 0 ? QString() : Text.mid(semicolon + 1);
}

bool LocateConfigRow(Dataset& config, const QString& Section, const QString& Entry) {
    LocateOptions options;
    options.caseInsensitive = true;
    return config.locate(QStringList{QStringLiteral("Section"), QStringLiteral("Entry")}, QVariantList{Section, Entry},
                         options);
}

QString ConfiguredCommand(const SettingSpec& Command) {
    Table& config = DM->TblConfig;
    // The value is read from the row this search makes current, so nothing may move TblConfig in
    // between. A missing row gives a null string, which RunExternalCommand takes as nothing to
    // run.
    if (!LocateConfigRow(config, SettingSection(Command), SettingEntry(Command)))
        return {};
    return config[QStringLiteral("StringValue")].asString();
}

bool StartReportingErrors(const platform::shell::ProgramStarter& Starter) {
    try {
        Starter.Execute();
        return true;
    } catch (const std::runtime_error& e) {
        // The failure is shown here, so a caller that gets false need not report it again.
        // Exceptions other than runtime_error pass through to the caller.
        platform::ui::Dialogs::error(QString::fromUtf8(e.what()));
        return false;
    }
}

void TMainForm::CallCloseDll(const QString& LibraryName) {
    // Declared outside the try block so that the library object outlives the call of its entry
    // below.
    std::unique_ptr<platform::shell::PluginLibrary> library;
    try {
        library = platform::shell::PluginLibrary::load(LibraryName);
    } catch (const std::runtime_error&) {
        return; // a laboratory without its close hook closes as usual
    }
    if (auto* action = library->function<CloseHookEntry>("Action")) {
        // A closed or empty table has no current row; the hook then gets 0 for that id.
        const auto current = [](Table& t, const char* column) {
            return t.active() && !t.isEmpty() ? static_cast<int32_t>(t[QLatin1String(column)].asInteger()) : 0;
        };
        action(current(DM->TblPatient, "Pat_ID"), current(DM->TblPatPreg, "PatPreg_ID"));
    }
}

void TMainForm::RunExternalCommand(const QString& Text) {
    if (Text.trimmed().isEmpty())
        return;
    platform::shell::ProgramStarter starter;
    SplitProgramAndParameters(Text, starter.Command, starter.Parameters);
    starter.Wait = true;
    StartReportingErrors(starter);
}

} // namespace ossira5
