#pragma once
// A new installation beside the program: ads.ini with the alias "Ossira5",
// the table-password settings, and the default database with its superuser.
#include <QString>
#include <stdexcept>

namespace ossira5 {

struct InstallationReport {
    bool databaseCreated = false;
    QString superuserName;     // set when the database was created
    QString superuserPassword; // the initial password of a new database
    QString dataFolder;
    // The initial password is in the settings ([InitialUser]); false for a
    // local database laid out while the server is not in use, whose settings
    // keep the server's.
    bool passwordKept = true;
    // A server database left without its superuser by an interrupted first
    // start was finished by this start.
    bool interruptedStartFinished = false;
};

// Makes sure the program has an installation to start on:
// - ads.ini beside the program ([Databases] Ossira5=./Data;L when missing);
// - the table-password settings (fresh random values for a new database; an
//   existing database without its settings is an error: its tables cannot be read);
// - a database folder laid out from the default database when it holds no
//   tables: the user table encrypted under the second password with one
//   superuser, and the first-start marker so that the first start encrypts the
//   other tables under the main password.
// The initial superuser password is written to the settings file (readable by
// its owner only) under [InitialUser]. A server named in the settings is
// reached first: when it cannot be used, ServerUnavailable is thrown before
// anything is written in the database folder (unless the settings allow
// working on the folder); when another workstation is laying the server
// database out, ServerLayoutBusy. Throws std::runtime_error or DbError
// naming the step that failed; a failed layout leaves no half database.
InstallationReport EnsureInstallation();

// Thrown by EnsureInstallation when another workstation is laying out the
// empty server database at the same moment: the text says so and what to do.
class ServerLayoutBusy : public std::runtime_error {
public:
    explicit ServerLayoutBusy(const QString& database);
};

// What the start says about a database it laid out or finished: where, the
// superuser's name and initial password, and where that password is kept.
QString NewInstallationText(const InstallationReport& r);

// A workstation of a server installation needs only the [Server] section of
// its settings file: the table-password values, which only a local database
// uses, are written with fresh random values when the file names a server and
// has none of them, and the data folder holds no database (whose values they
// would have to be). A file with some of them is left to
// LoadTablePasswordConfig, which names what is missing. Throws
// std::runtime_error naming the file when it cannot be written.
void CompleteServerWorkstationSettings(const QString& settingsPath, const QString& dataFolder);

} // namespace ossira5
