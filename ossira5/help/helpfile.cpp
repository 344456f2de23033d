/*
 * Gives the guide's Qt resource path, readable without a file on disk.
 */
#include "help/helpfile.h"

namespace ossira5 {

QString BuiltInHelpFile() { return QStringLiteral(":/help/Ossira5Help.pdf"); }

} // namespace ossira5
