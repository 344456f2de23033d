#pragma once
// Outside programs and settings rows used by the main window's hooks.
#include "core/settingscatalog.h"
#include "db/dataset.h"
#include "shell/externalprogram.h"
#include "ui/guard.h"

#include <QString>
#include <functional>

namespace ossira5 {

// Splits "program;parameters" at the first ";"; without one the whole text
// is the program and there are no parameters.
void SplitProgramAndParameters(const QString& Text, QString& Program, QString& Parameters);

// Moves `config` (an OsConfig dataset) to the row Section/Entry, found
// without regard to case; false when there is none.
bool LocateConfigRow(platform::db::Dataset& config, const QString& Section, const QString& Entry);

// The program text of a site command (cfg::StartExtOnShow ..., its
// StringValue); empty when the row is missing.
QString ConfiguredCommand(const SettingSpec& Command);

// Runs the starter; a program that cannot be started is reported to the
// user (naming it) and gives false.
bool StartReportingErrors(const platform::shell::ProgramStarter& Starter);

// Runs `work`; an error it raises is shown to the user instead of passing on.
using platform::ui::showErrorsOf;

} // namespace ossira5
