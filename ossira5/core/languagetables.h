#pragma once
// The language folders of the data folder and the copy of their tables.
//
// A language folder is a sub-folder of the data folder named after the
// language abbreviation (found without regard to case) that holds a database
// of the language-dependent lookup tables; the language counts as installed
// when that database has the table OsYesNo. Choosing a language copies its
// tables over those of the data folder: all of them in one transaction of the
// data folder's connection, and never while a dataset (of any connection or
// program) has one of them open.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform::db {
class Connection;
struct TableDef;
} // namespace platform::db

namespace ossira5 {

// Gives a table of a connection its password before it is read or written.
using TablePasswordHook = std::function<void(platform::db::Connection& connection, const QString& table)>;

// Whether two definitions have the same columns (names without regard to
// case, types and sizes, in order) and the same indexes.
bool SameTableDefinition(const platform::db::TableDef& a, const platform::db::TableDef& b);

// The language-dependent tables, in copy order.
const QStringList& LanguageTableNames();
// The help file that each language folder holds beside its tables.
inline constexpr const char* kLanguageHelpFile = "Ossira5help.pdf";
// Puts the user guide built with the program (`builtIn`, by default the
// built-in one) into `dataFolder` when the folder holds no help file yet (one
// from a language folder or an earlier copy is kept, whatever the case of its
// name). Written whole or not at all; false with `error` naming the operation
// when it cannot be written.
bool InstallHelpFile(const QString& dataFolder, QString* error = nullptr, const QString& builtIn = {});

// The table whose presence marks an installed language.
inline constexpr const char* kLanguageMarkerTable = "OsYesNo";

// The language folder of `abbreviation` in `dataFolder`; empty when there is
// none (or the abbreviation is not three letters).
QString LanguageFolderPath(const QString& dataFolder, const QString& abbreviation);

// The database of the language folder of `abbreviation` in `dataFolder`,
// connected; null when the language has no folder or the folder holds no
// database. Throws DbError when the database cannot be connected.
std::unique_ptr<platform::db::Connection> OpenLanguageDatabase(const QString& dataFolder, const QString& abbreviation);

// On a server installation the language folders are each workstation's own:
// the tables of a language live in the server database, in a schema of their
// own ("lang_deu"), where every workstation reads them.
QString LanguageSchemaName(const QString& abbreviation); // empty: no language abbreviation

// The lookup tables of `abbreviation` for `data`: on the local engine the
// database of the language folder (as above); on a server a connection to the
// same server whose tables are those of the language's schema. Null when the
// language has none. Throws DbError when they cannot be connected.
std::unique_ptr<platform::db::Connection> OpenLanguageDatabase(platform::db::Connection& data,
                                                               const QString& abbreviation);

// On a server: loads the language tables of every language folder of the
// workstation's data folder into the language's schema when the server has
// no schema of that language yet, each language in one transaction (a second
// workstation doing the same waits and then finds it there). Returns the
// languages loaded; a language that fails is reported in the log and in
// `errors`. Nothing on the local engine.
QStringList PublishLanguageFolders(platform::db::Connection& data, QStringList* errors = nullptr);

// Whether the language is installed in the data folder of `data`.
bool LanguageFolderExists(platform::db::Connection& data, const QString& abbreviation,
                          const TablePasswordHook& password = {});

// Copies the tables that the language folder holds over those of the data
// folder (a table the language folder lacks is left alone; one the data
// folder lacks is created), then its help file. Throws DbError naming the
// operation when a table is open (ErrLockFailed) or the copy fails; the
// tables are then as they were. Sets LanguageTablesCopied when a table was
// copied (the help file is no table); a language without folder, or whose
// folder holds none of the tables, leaves it as it was.
void CopyLanguageTables(platform::db::Connection& data, const QString& abbreviation,
                        const TablePasswordHook& password = {});

// The reverse for the statistics-parameter catalogue: when the language
// folder has OsStatParams, the data folder's OsStatParams is copied over it,
// so that choices stored in it survive the next change of language.
void CopyLanguageStatParams(platform::db::Connection& data, const QString& abbreviation,
                            const TablePasswordHook& password = {});

// Set by every copy of the language tables since it was last cleared (by
// InitLanguage).
bool LanguageTablesCopied();
void ClearLanguageTablesCopied();

// Copies `tables` from `source` to `target` in one transaction of `target`,
// each replacing the target's table (rows, and columns and indexes when they
// differ). A table that `source` lacks is skipped; with `onlyOverExisting` a
// table that `target` lacks is skipped too. Every target table is locked
// exclusively for the copy, so a table that a dataset has open is refused.
// Returns how many tables were copied. Throws DbError whose operation is
// `operation`.
int CopyTablesInOneTransaction(platform::db::Connection& source, platform::db::Connection& target,
                               const QStringList& tables, bool onlyOverExisting,
                               const TablePasswordHook& password, const QString& operation);

} // namespace ossira5
