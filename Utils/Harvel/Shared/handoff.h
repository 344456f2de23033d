#pragma once
// The hand-off of the export container: Harvel's own configuration (the
// last action and folder), the work folder ExportTemp, the installation's
// shared-database settings (the receiving side's public key, the support
// address, the mail program), and the two actions: mail the container
// through the desktop's mail program, or save it into a chosen folder.
#include "sdbexport.h"

#include "crypto/blockciphers.h"

#include <QString>

#include <functional>
#include <optional>

namespace harvel {

// Harvel's configuration file: root element Config, attributes ExportToPath,
// LastFileAction (ordinal) and SplitToDiskettes ("0" or "1").
class TConfig : public TModel {
    MODELSTUFF_MODEL(TConfig)
public:
    static const PropInfoList& DeclaredProps();
    QString ExportToPath; // with a trailing separator; empty until a folder was chosen
    TFileAction LastFileAction = TFileAction::faNone;
    bool SplitToDiskettes = false;
};

// The program file's name with ".config": <program folder>/Harvel.config.
QString ConfigFilePath(const QString& programFolder);
// Loading raises on a missing or unreadable file; saving replaces it whole.
void LoadConfig(const QString& path, TConfig& config);
void SaveConfig(const QString& path, TConfig& config);

// <program folder>/ExportTemp/, made (readable by its owner only) on every call.
QString ExportTempDir(const QString& programFolder);

// Removes whatever an earlier run left in the work folder `exportTempFolder`
// (the hand-off's clear-text files, the viewer's copy DataForView with its
// TempDB), the folder itself staying. Returns the names removed, relative to
// the folder (empty when there was nothing or no folder). Throws
// std::runtime_error naming what could not be removed.
QStringList RemoveClearTextLeftovers(const QString& exportTempFolder);
// The message that says what RemoveClearTextLeftovers removed.
QString LeftoversRemovedText(const QStringList& removed);

// The installation's shared-database settings, section [SharedDatabase] of
// the installation's settings file (tablepasswords.ini beside the program):
//   PublicKeyModulus=<hexadecimal, least significant byte first>
//                        the receiving side's key; default the built-in
//                        128-bit key (kDefaultSharedDbModulus)
//   PublicKeyExponent=<hexadecimal, least significant byte first>
//                        default the built-in key's B1C7 without a modulus,
//                        010001 with one
//   MailCommand=<mail program>                   default xdg-email
struct TSharedDbInstallation {
    platform::crypto::RsaKey PublicKey;
    QString SupportMailAddress; // the main program's support address setting, given by the host
    QString MailCommand = QStringLiteral("xdg-email");
};
// std::runtime_error naming the file and the entry when the key is not
// hexadecimal, not an RSA key, or too long for the container's wrapped key
// (one length byte: 255 bytes, a key of at most 2040 bits).
TSharedDbInstallation LoadSharedDbInstallation(const QString& settingsPath);

// base + "_" + counter + ext: the counter one more than the largest number
// after the last "_" of the folder's files base*.oxp (0 when there is none).
QString UniqueTargetName(const QString& folder, const QString& name);

// The actions of the hand-off dialog, without the dialog.
struct TFileActionContext {
    TConfig* Config = nullptr;
    QString ConfigPath;
    QString ExportTempFolder;
    TSharedDbInstallation Installation;
    int ExportMode = 1;
    QString ExportFolderSetting; // OsConfig ImportExport/ExportFolder
    // Asks for a folder, starting at the one given; nullopt when cancelled.
    std::function<std::optional<QString>(const QString& start)> SelectFolder;
    // Sets the reminder counter back (the SDBRemind row's Ignored := 0).
    std::function<void()> ResetReminder;
};

// The action chosen: LastFileAction is remembered, the container mailed or
// saved. The result has no action when the user cancelled the folder choice
// (nothing written). The reminder is reset only when the container was
// written or handed to the mail program. Errors: the mail program's or the
// file system's, with the path; a chosen folder whose name the
// configuration cannot store (a letter outside Windows-1252) is refused
// before anything is written. A change of the configuration that cannot be
// stored is taken back, so that a failed action never blocks the next.
THandOffResult DoFileAction(TFileActionContext& context, TFileAction action, const QByteArray& container,
                            const QString& fileName);

// Sets the reminder counter back in SDBRemind (when the table is empty, the
// row Ignored 0, Stay 4000, Status 0 is appended).
void ResetReminderCounter(platform::db::Connection& connection, const QueryPreparer& prepare);

} // namespace harvel
