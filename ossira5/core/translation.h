#pragma once
// Translation by text id: every caption and message is looked up by a numeric
// text id with an English default. InitLanguage chooses the language at start,
// keeps the language tables of the data folder in step with it and loads the
// texts of that language from the language files beside the program
// (languagefiles.h); GetText answers the lookups and TranslateForm
// (core/windows/translateform.h) translates a window.
#include "languagetables.h"

#include <QString>

namespace platform::db {
class Connection;
}

namespace ossira5 {

class TdmInit;

// What the language initialisation asks of the start-up data module.
class LanguageStartup {
public:
    virtual ~LanguageStartup() = default;
    // Language/Language and Language/PreviousLanguage of OsConfig (empty when missing).
    virtual QString ReadLanguageSetting() = 0;
    virtual QString ReadPreviousLanguage() = 0;
    // Sets both entries to the abbreviation.
    virtual void WriteLanguageSetting(const QString& abbreviation) = 0;
    // Backup/Directory := the program folder.
    virtual void SetBackupDirectory() = 0;
    // The connection on the data folder.
    virtual platform::db::Connection& DataConnection() = 0;
    // Gives a table of `connection` its password before it is read or written
    // (the data folder's or a language folder's connection).
    virtual void GiveTablePassword(platform::db::Connection& connection, const QString& table);
};

struct LanguageChoice {
    QString language; // the abbreviation in use
    bool farEast = false; // also set into Settings.Language.FarEast
};

// Loads the text-id list, chooses the language (the setting; for an empty
// setting the system's language when its folder exists; "eng" otherwise),
// copies the language tables when the language changed, loads the texts of
// the language and sets Settings.Language.FarEast (Settings.Language.Language
// is left to the settings). Throws when the text-id list cannot be read. A copy of the
// language tables that fails is reported in the log and leaves the tables and
// the settings as they were, so the next start copies again.
LanguageChoice InitLanguage(LanguageStartup& startup);
LanguageChoice InitLanguage(LanguageStartup& startup, const QString& systemAbbreviation);
// The same on the start-up data module (languagestartup.h); afterwards
// LanguageTablesCopied() tells whether language tables were copied.
LanguageChoice InitLanguage(TdmInit& dm);

// Releases the text-id list.
void FreeLanguageIds();

// The text of `id`: empty for id 0; "##" + `defaultText` when the id is not
// in the list or the language has no text for it. While
// Settings.Language.Language is "CHT" (any case) three blanks are appended to
// the text, so that a missing text then gives the three blanks alone.
QString GetText(int id, const QString& defaultText);

// The text number `resourceNumber` (the position of its id in the list), at
// most 254 characters; false when there is none.
bool LoadLanguageString(int resourceNumber, QString& text);

// The folder of the language files: "lang" in the program folder.
QString LanguageFilesFolder();
// Loads the text-id list from the language files' folder; throws
// std::runtime_error naming the file when it is missing or unreadable.
void LoadLanguageIds();
// Loads the texts of a language in place of the current ones; false (and no
// texts) when the language has no text file or the file cannot be read. Lines
// that cannot be read are left out and reported in the log.
bool LoadLanguageLibrary(const QString& abbreviation);
bool LanguageLibraryLoaded();

// "kor" and "chn", ignoring case.
bool IsFarEastLanguage(const QString& abbreviation);

// The fallback language.
inline constexpr const char* kFallbackLanguage = "eng";

} // namespace ossira5
