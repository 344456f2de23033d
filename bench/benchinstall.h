#pragma once
// A default installation in a program folder of a benchmark, as at the first
// start of the program (the tables encrypted), with the user's data folder
// inside it.
#include <QString>

namespace benchsupport {

// Installs into `programFolder` (an existing folder; a database already there
// is kept) and makes it the program folder of this process. With
// `withLanguage` the installation also loads the language beside the program.
// The record rules are installed for the data modules created afterwards.
void InstallDefaultDatabase(const QString& programFolder, bool withLanguage);
// The program folder of this process again.
void UninstallDefaultDatabase();

} // namespace benchsupport
