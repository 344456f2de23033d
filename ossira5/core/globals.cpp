/*
 * Defines the shared values once; UserLevel starts at no rights.
 */
#include "globals.h"

namespace ossira5 {

QString ProgramVersion;
QString VersionText;
int UserLevel = 0;
QString CurrentUserName;

} // namespace ossira5
