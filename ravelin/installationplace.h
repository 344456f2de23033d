#pragma once
// Where the installation is that Ravelin maintains, and how long its batch
// may run. Both come from the section [Ravelin] of the settings file beside
// the program (tablepasswords.ini), which need not have it:
//   InstallationFolder   an absolute folder; default: the program's own folder
//   BatchTimeoutSeconds  how long the batch is waited for; default 300
#include <QString>

namespace ravelin {

struct InstallationPlace {
    QString folder;              // clean, without a trailing separator
    int batchTimeoutSeconds = 300;
};

// Reads the settings beside the program in `programFolder`. Throws
// std::runtime_error naming the file and the key for a folder that is not
// absolute, a timeout that is not a whole number from 1 to 86400, a settings
// file that others may change; and naming the folder looked for when the
// installation folder does not exist.
InstallationPlace LocateInstallation(const QString& programFolder);

} // namespace ravelin
