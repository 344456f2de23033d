#pragma once
// Process-wide values of the start-up and the login.
#include <QString>

namespace ossira5 {

// The program's file version (four numbers joined by full stops).
extern QString ProgramVersion;
// The version as the splash shows it; read by the report labels.
extern QString VersionText;
// 0 no rights, 1 superuser, 2 user; set by the login.
extern int UserLevel;
// The user name typed at the login.
extern QString CurrentUserName;

} // namespace ossira5
