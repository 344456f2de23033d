/*
 * Hands a finished export container to its destination, either as a mail attachment or as a file
 * in a folder the user picks, and remembers the choice in the configuration file. It also supplies
 * what surrounds that step: loading and saving the configuration, the work folder and the clearing
 * of its leftovers, the shared database's key and mail command from the settings, and the reminder
 * counter. A hand-off stores the chosen action first, then writes the container, and resets the
 * reminder only once that has succeeded.
 */
#include "handoff.h"

#include "exportcontainer.h"

#include "modelxml.h"

#include "shell/inifile.h"
#include "shell/mailhandoff.h"
#include "shell/paths.h"
#include "shell/windows1252.h"

#include <QDir>
#include <QFileInfo>

namespace harvel {

const PropInfoList& TConfig::DeclaredProps()
{
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::String("ExportToPath", &TConfig::ExportToPath),
        declare::Enumeration("LastFileAction", &TConfig::LastFileAction, TFileAction::faNone, TFileAction::faSave,
                             "TFileAction"),
        declare::Boolean("SplitToDiskettes", &TConfig::SplitToDiskettes),
    });
    return props;
}

QString ConfigFilePath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("Harvel.config"));
}

void LoadConfig(const QString& path, TConfig& config)
{
    // A few kilobytes of settings: a file far larger is damaged or no
    // configuration, and is refused before it is read.
    constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    // A missing file has size 0 and passes this test, so its handling is left to the loader.
    if (const qint64 size = QFileInfo(path).size(); size > kMaxBytes)
        throw ModelError(QStringLiteral("The configuration file [%1] is refused: it holds %2 bytes, more than a "
                                        "configuration may (%3 bytes), so it is damaged or no configuration. Replace "
                                        "it by its backup copy, or remove it to start with the default settings.")
                             .arg(path)
                             .arg(size)
                             .arg(kMaxBytes));
    LoadModelFromXmlFile(path, config, true);
}

void SaveConfig(const QString& path, TConfig& config)
{
    SaveModelToXmlFile(path, config);
}

QString ExportTempDir(const QString& programFolder)
{
    const QString folder = QDir(programFolder).filePath(QStringLiteral("ExportTemp"));
    MakePrivateFolder(folder, QStringLiteral("Can't create temp directory:\r\n"));
    return platform::shell::withTrailingSeparator(folder);
}

// Empties the folder but keeps the folder itself, and returns the bare names removed, sorted by
// name. The first entry that cannot be deleted ends the run with an exception, so a normal return
// means that every entry listed was removed.
QStringList RemoveClearTextLeftovers(const QString& exportTempFolder)
{
    QStringList removed;
    const QDir folder(exportTempFolder);
    if (!folder.exists())
        return removed;
    // Hidden and system entries are listed too, otherwise clear text under such a name would stay
    // behind unnoticed.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // isDir follows a symbolic link, so links are sorted out first: the link itself is
        // removed, never the contents of the folder it points to.
        const bool gone = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                             : QFile::remove(entry.filePath());
        if (!gone)
            throw std::runtime_error(QStringLiteral("Can't delete the clear-text leftover of an earlier export:\r\n%1")
                                         .arg(entry.filePath())
                                         .toStdString());
        removed << entry.fileName();
    }
    return removed;
}

QString LeftoversRemovedText(const QStringList& removed)
{
    return QStringLiteral("Removed what an earlier export left unencrypted in the work folder: %1")
        .arg(removed.join(QStringLiteral(", ")));
}

TSharedDbInstallation LoadSharedDbInstallation(const QString& settingsPath)
{
    const platform::shell::IniFile ini(settingsPath);
    const QString section = QStringLiteral("SharedDatabase");
    TSharedDbInstallation result;
    const auto fail = [&](const QString& why) {
        throw std::runtime_error(QStringLiteral("The shared database's public key ([%1] PublicKeyModulus and "
                                                "PublicKeyExponent of %2) %3; see the README")
                                     .arg(section, settingsPath, why)
                                     .toStdString());
    };
    // Without an entry of its own the installation sends under the default key.
    QString modulus = ini.readString(section, QStringLiteral("PublicKeyModulus")).trimmed();
    QString exponent = ini.readString(section, QStringLiteral("PublicKeyExponent")).trimmed();
    // Without a modulus the default one is used, with the default exponent unless the settings
    // name one. A modulus given without an exponent gets hexadecimal 010001, that is 65537.
    if (modulus.isEmpty()) {
        modulus = QString::fromLatin1(kDefaultSharedDbModulus);
        if (exponent.isEmpty())
            exponent = QString::fromLatin1(kDefaultSharedDbExponent);
    }
    if (exponent.isEmpty())
        exponent = QStringLiteral("010001");
    // Parsing and the size check have separate try blocks, so the message tells text that is not
    // hexadecimal from a key the container cannot take.
    try {
        result.PublicKey = SharedDbKeyFromText(modulus, exponent);
    } catch (const std::invalid_argument&) {
        fail(QStringLiteral("is not hexadecimal"));
    }
    try {
        CheckKeyFitsContainer(result.PublicKey);
    } catch (const std::invalid_argument& e) {
        fail(QString::fromUtf8(e.what()));
    }
    // A blank entry leaves the MailCommand that TSharedDbInstallation starts with.
    const QString command = ini.readString(section, QStringLiteral("MailCommand")).trimmed();
    if (!command.isEmpty())
        result.MailCommand = command;
    return result;
}

// Gives the name a number one above the highest already used in the folder. For "A.oxp" an empty
// folder yields "A_0.oxp"; with "A_0.oxp" and "A_3.oxp" present the result is "A_4.oxp". Gaps are
// not filled, so a higher number means a later file.
QString UniqueTargetName(const QString& folder, const QString& name)
{
    const QString ext = QFileInfo(name).suffix().isEmpty() ? QString() : QLatin1Char('.') + QFileInfo(name).suffix();
    const auto baseOf = [&](const QString& fileName) {
        const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
        // As many characters as the extension has, taken off at the first ".".
        return dot < 0 ? fileName : fileName.left(dot) + fileName.mid(dot + ext.size());
    };
    const QString base = baseOf(name);
    qint64 counter = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList({base + QStringLiteral("*.oxp")}, QDir::Files);
    for (const QFileInfo& entry : entries) {
        // This is a prefix test, so "AB_7.oxp" counts for base "A" as well; that can only skip
        // numbers, not cause a clash.
        if (!entry.fileName().startsWith(base))
            continue; // the name filter ignores case; the rule does not
        const QString own = baseOf(entry.fileName());
        const qsizetype underscore = own.lastIndexOf(QLatin1Char('_'));
        qint64 number = 0;
        // A name without "_" counts as number 0, so a plain "A.oxp" makes the next file "A_1.oxp".
        // When the part after the last "_" is no number, -1 makes the entry leave the counter
        // alone.
        if (underscore >= 0) {
            bool ok = false;
            number = own.mid(underscore + 1).toLongLong(&ok);
            if (!ok)
                number = -1;
        }
        counter = std::max(counter, number + 1);
    }
    return base + QLatin1Char('_') + QString::number(counter) + ext;
}

namespace {

// Stores a change of the configuration; when the file cannot be written the
// change is taken back, so that what the run holds is what is stored and
// the next action starts from it.
void saveConfigChange(TFileActionContext& context, const std::function<void(TConfig&)>& change)
{
    TConfig& config = *context.Config;
    // Only these two fields are put back after a failure; a change that touches another field
    // needs it saved and restored here as well.
    const QString path = config.ExportToPath;
    const TFileAction action = config.LastFileAction;
    change(config);
    try {
        SaveConfig(context.ConfigPath, config);
    } catch (...) {
        config.ExportToPath = path;
        config.LastFileAction = action;
        throw;
    }
}

// The configuration file holds the last folder in Windows-1252, as every
// file of the model storage (its character references name bytes, not
// letters): a folder whose name has a letter outside it could not be
// remembered, and is refused before anything is written.
void requireStorableFolder(const QString& folder)
{
    if (platform::shell::encodeWindows1252(folder))
        return;
    QString letters;
    // Walks whole code points, so a character outside the basic plane is tested and reported as
    // one letter instead of two surrogate halves. Each letter is listed once.
    for (const char32_t c : folder.toUcs4()) {
        const QString letter = QString::fromUcs4(&c, 1);
        if (!platform::shell::encodeWindows1252(letter) && !letters.contains(letter))
            letters += letter;
    }
    throw std::runtime_error(QStringLiteral("The folder %1 cannot be chosen: its name holds letters (%2) that "
                                            "Harvel's configuration file, where the folder of the last save is "
                                            "remembered, cannot store (it reads Windows-1252). Nothing was saved. "
                                            "Choose a folder whose name has none of them, or mail the export.")
                                 .arg(QDir::toNativeSeparators(folder), letters)
                                 .toStdString());
}

} // namespace

// Returns the action done and the path written, or a default result when nothing was handed over:
// the folder choice was cancelled, or the action is neither mail nor save. The action is
// remembered even then, because it is stored before anything else; if storing fails, the exception
// leaves before any container is written.
THandOffResult DoFileAction(TFileActionContext& context, TFileAction action, const QByteArray& container,
                            const QString& fileName)
{
    saveConfigChange(context, [action](TConfig& config) { config.LastFileAction = action; });
    THandOffResult result;
    if (action == TFileAction::faEMail) {
        // The attachment is written to the work folder and is not deleted here, even when the mail
        // program fails to start, so the error text can point the user to it.
        const QString path = QDir(context.ExportTempFolder).filePath(fileName);
        WriteFileBytes(path, container);
        platform::shell::MailRequest mail;
        mail.Command = context.Installation.MailCommand;
        mail.Recipient = context.Installation.SupportMailAddress.isEmpty() ? QStringLiteral("Put Address Here")
                                                                           : context.Installation.SupportMailAddress;
        mail.Subject = QStringLiteral("exported data");
        mail.Attachments = {path};
        try {
            platform::shell::sendMail(mail);
        } catch (const std::exception& error) {
            throw std::runtime_error(QStringLiteral("Can't launch default e-mail client\r\nPlease check the mail "
                                                    "program ([SharedDatabase] MailCommand)\r\n%1\r\nThe export file is %2")
                                         .arg(QString::fromStdString(error.what()), path)
                                         .toStdString());
        }
        result = {TFileAction::faEMail, path};
    } else if (action == TFileAction::faSave) {
        // The dialog starts in the folder of the last save, else in the export folder from the
        // settings. A folder that no longer exists is dropped, and the chooser then gets an empty
        // start.
        QString start = context.Config->ExportToPath;
        if (start.isEmpty())
            start = platform::shell::withTrailingSeparator(context.ExportFolderSetting);
        if (!start.isEmpty() && !QFileInfo(start).isDir())
            start.clear();
        // Without a chooser the save counts as cancelled.
        const std::optional<QString> chosen = context.SelectFolder ? context.SelectFolder(start) : std::nullopt;
        if (!chosen || chosen->isEmpty())
            return {};
        const QString folder = platform::shell::withTrailingSeparator(*chosen);
        requireStorableFolder(folder);
        // The folder is stored before the container is written: a configuration that cannot be
        // saved stops the action with no export file left behind, while a failed write still
        // leaves the folder remembered.
        saveConfigChange(context, [&folder](TConfig& config) { config.ExportToPath = folder; });
        // Only mode 2 numbers the file; the other modes keep the name as given.
        const QString target = context.ExportMode == 2 ? UniqueTargetName(folder, fileName) : fileName;
        const QString path = QDir(folder).filePath(target);
        WriteFileBytes(path, container);
        result = {TFileAction::faSave, path};
    } else {
        return {};
    }
    // Cancelled actions have returned by now and failed ones have thrown, so the reminder keeps
    // counting until an export was really handed over.
    if (context.ResetReminder)
        context.ResetReminder();
    return result;
}

// Sets the counter to zero in every row of the table, and creates the row when the update touched
// none.
void ResetReminderCounter(platform::db::Connection& connection, const QueryPreparer& prepare)
{
    platform::db::Query query(&connection);
    query.setSql(QStringLiteral("UPDATE SDBRemind SET Ignored=0"));
    if (prepare)
        prepare(query);
    if (query.execSql() == 0) {
        // The row the reminder creates anywhere: its delay per close and its switch set.
        query.setSql(QStringLiteral("INSERT INTO SDBRemind(Ignored, Stay, Status) VALUES(0, 4000, 0)"));
        // The query now holds a new statement, so it is prepared again before it runs.
        if (prepare)
            prepare(query);
        query.execSql();
    }
}

} // namespace harvel
