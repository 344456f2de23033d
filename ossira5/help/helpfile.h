#pragma once
// The user guide built with the program (Ossira5Help.pdf), for a database
// folder that has none.
#include <QString>

namespace ossira5 {

// The file name of the help in the data folder and in a language folder.
inline constexpr const char* kHelpFileName = "Ossira5Help.pdf";

// The resource path of the built-in guide.
QString BuiltInHelpFile();

} // namespace ossira5
