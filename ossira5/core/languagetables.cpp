/*
 * Moves the language-dependent lookup tables between a language's own database and the data
 * connection. An abbreviation is first turned into a folder or a schema name, then a connection is
 * opened on it, and a null connection means that the language has none. CopyLanguageTables and
 * CopyLanguageStatParams run the same locked, single-transaction copy in opposite directions,
 * while PublishLanguageFolders fills a new server schema under a lock of its own. The table work
 * of each of them ends in copyTable, which relies on its caller for the transaction. One flag for
 * the whole program records a completed language copy until it is cleared.
 */
#include "languagetables.h"

#include "fileutils.h"
#include "languagelocale.h"
#include "tablepasswords.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/sqliteengine.h"
#include "help/helpfile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <vector>

namespace ossira5 {

using platform::db::Connection;
using platform::db::DbError;
using platform::db::Engine;
using platform::db::TableDef;

namespace {

// The flag lives inside the function, so it is set up on first use and does not depend on the
// order in which static objects are initialised.
bool& tablesCopiedFlag() {
    static bool flag = false;
    return flag;
}

// The entry `name` of `folder`, found without regard to case; empty when none.
QString entryIgnoringCase(const QString& folder, const QString& name, QDir::Filters kind) {
    // The exact spelling wins when it exists and is of the wanted kind. Otherwise the first match
    // in name order is taken, and the returned path has the spelling found on disk, so "deu" can
    // yield ".../DEU".
    const QFileInfo exact(folder + u'/' + name);
    if (exact.exists() && (kind.testFlag(QDir::Dirs) ? exact.isDir() : exact.isFile()))
        return exact.filePath();
    const QStringList entries = QDir(folder).entryList(kind | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return folder + u'/' + e;
    return {};
}

// The language folder's database, or null when the folder holds none (a
// folder without one is not turned into a database by looking at it).
std::unique_ptr<Connection> openLanguageDatabase(const QString& folder) {
    if (!QFileInfo::exists(folder + u'/' + QLatin1String(platform::db::SqliteEngine::kMainFile)))
        return nullptr;
    auto c = std::make_unique<Connection>(QStringLiteral("language folder"));
    c->setConnectPath(folder);
    c->connect();
    return c;
}

// Indexes are matched by name, so their order does not matter, but the order of fields within an
// index does: "A;B" equals "a;b" and differs from "B;A". The size check comes first because the
// loop only looks for the indexes of `a` in `b` and would not notice an extra one in `b`.
bool sameIndexes(const TableDef& a, const TableDef& b) {
    if (a.indexes.size() != b.indexes.size())
        return false;
    for (const auto& i : a.indexes) {
        const auto* j = b.index(i.name);
        if (!j || i.unique != j->unique || i.caseInsensitive != j->caseInsensitive || i.descending != j->descending ||
            i.upperCase != j->upperCase ||
            i.fields.join(u';').compare(j->fields.join(u';'), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

} // namespace

bool SameTableDefinition(const TableDef& a, const TableDef& b) {
    if (a.columns.size() != b.columns.size())
        return false;
    // Columns are compared by position, so the same columns in another order count as a different
    // definition and make copyTable rebuild the table.
    for (size_t i = 0; i < a.columns.size(); ++i) {
        const auto& x = a.columns[i];
        const auto& y = b.columns[i];
        if (x.name.compare(y.name, Qt::CaseInsensitive) != 0 || x.type != y.type || x.size != y.size)
            return false;
    }
    return sameIndexes(a, b);
}

namespace {

// Replaces the target's table by the source's, inside the running transaction.
void copyTable(Engine& from, Engine& to, const QString& table) {
    const TableDef source = from.tableDef(table);
    TableDef def = source;
    bool present = to.tableExists(table);
    if (present) {
        const TableDef current = to.tableDef(table);
        // The target keeps its own spelling of the table name, even when the table is dropped and
        // created again from the source's columns and indexes.
        def.name = current.name;
        if (SameTableDefinition(current, source)) {
            // With equal definitions emptying the table is enough, and the table itself stays in
            // place.
            to.execute(QStringLiteral("DELETE FROM %1").arg(to.qualifiedTable(current.name)), {});
        } else {
            // Clearing `present` sends the flow on to createTable below, which a table missing
            // from the start reaches as well.
            to.dropTable(current.name);
            present = false;
        }
    }
    if (!present)
        to.createTable(def);

    // The three lists grow together, one entry for each source column, so the select, the insert
    // and the markers agree in number and order. Three columns give "?, ?, ?". Each engine quotes
    // the names in its own way.
    QStringList fromColumns, toColumns, marks;
    for (const auto& c : source.columns) {
        fromColumns << from.quoteIdentifier(c.name);
        toColumns << to.quoteIdentifier(c.name);
        marks << QStringLiteral("?");
    }
    // Values travel in their stored form, so the copy is exact.
    const auto rows = from.select(
        QStringLiteral("SELECT %1 FROM %2").arg(fromColumns.join(QStringLiteral(", ")), from.qualifiedTable(source.name)),
        {});
    // The three texts go into one arg() call, which replaces all places in a single pass. Chained
    // calls would also replace a "%1" that came in with a name.
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(to.qualifiedTable(def.name), toColumns.join(QStringLiteral(", ")),
                                    marks.join(QStringLiteral(", ")));
    for (const auto& row : rows.rows)
        to.execute(insert, row);
}

} // namespace

const QStringList& LanguageTableNames() {
    static const QStringList names = {
        QStringLiteral("OsGamethod"),      QStringLiteral("OsOrigin"),   QStringLiteral("OsStatParams"),
        QStringLiteral("OsYesNo"),         QStringLiteral("OsAmniocentesis"), QStringLiteral("OsGender"),
        QStringLiteral("OsKaryotype"),     QStringLiteral("OsNasal"),
    };
    return names;
}

bool LanguageTablesCopied() { return tablesCopiedFlag(); }
void ClearLanguageTablesCopied() { tablesCopiedFlag() = false; }

QString LanguageFolderPath(const QString& dataFolder, const QString& abbreviation) {
    // The abbreviation is checked before it becomes part of a path, so other text never reaches
    // the file system. Callers take the empty result as "no such language".
    if (!IsLanguageAbbreviation(abbreviation) || dataFolder.isEmpty())
        return {};
    return entryIgnoringCase(dataFolder, abbreviation, QDir::Dirs);
}

std::unique_ptr<Connection> OpenLanguageDatabase(const QString& dataFolder, const QString& abbreviation) {
    const QString folder = LanguageFolderPath(dataFolder, abbreviation);
    return folder.isEmpty() ? nullptr : openLanguageDatabase(folder);
}

QString LanguageSchemaName(const QString& abbreviation) {
    if (!IsLanguageAbbreviation(abbreviation))
        return {};
    // Lower case gives folders "DEU" and "deu" the same schema, "lang_deu", and schemaExists needs
    // this because it compares names exactly.
    return QStringLiteral("lang_") + abbreviation.toLower();
}

namespace {

// The connection test must come first, since the engine is only asked for its kind once there is a
// connection.
bool onServer(Connection& c) { return c.isConnected() && c.engine().kind() == QLatin1String("server"); }

bool schemaExists(Connection& c, const QString& schema) {
    return !c.engine()
                .select(QStringLiteral("SELECT nspname FROM pg_namespace WHERE nspname = ?"), {schema})
                .rows.empty();
}

// A second connection to the server of `data` whose tables are those of `schema`.
std::unique_ptr<Connection> openSchema(Connection& data, const QString& schema) {
    // The search path is set with 'false' as last argument, so it holds for the whole session and
    // not just for one transaction. PostgreSQL skips path entries that do not exist, which lets
    // PublishLanguageFolders open this connection before it creates the schema.
    auto c = std::make_unique<Connection>(QStringLiteral("language ") + schema);
    c->setServer(data.server());
    c->setConnectPath(data.folder());
    c->connect();
    // The schema's tables first; the layer's functions stay found behind it.
    // (`schema` is "lang_" and three letters, see LanguageSchemaName.)
    c->engine().select(QStringLiteral("SELECT set_config('search_path', '%1, ' || current_setting('search_path'), 'false')")
                           .arg(c->engine().quoteIdentifier(schema)),
                       {});
    return c;
}

} // namespace

std::unique_ptr<Connection> OpenLanguageDatabase(Connection& data, const QString& abbreviation) {
    if (!onServer(data))
        return OpenLanguageDatabase(data.folder(), abbreviation);
    const QString schema = LanguageSchemaName(abbreviation);
    // The schema is looked up on the existing connection first, so a language that is not on the
    // server costs no second connection.
    if (schema.isEmpty() || !schemaExists(data, schema))
        return nullptr;
    return openSchema(data, schema);
}

QStringList PublishLanguageFolders(Connection& data, QStringList* errors) {
    QStringList published;
    if (!onServer(data))
        return published;
    const QString dataFolder = data.folder();
    for (const QString& name : QDir(dataFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString schema = LanguageSchemaName(name);
        if (schema.isEmpty())
            continue;
        // Built outside the try block because the handler below needs it to name what failed.
        const QString operation = QStringLiteral("load the language tables of %1 into the server database").arg(name);
        try {
            // A first look without a lock, which spares opening the folder's database when the
            // language is already there. Of two folders "DEU" and "deu" the second stops here once
            // the first is loaded.
            if (schemaExists(data, schema))
                continue;
            const auto folder = openLanguageDatabase(QDir(dataFolder).filePath(name));
            if (!folder)
                continue;
            QStringList tables;
            for (const QString& t : LanguageTableNames()) {
                // The password is given before the table is looked up, and the same connection
                // later reads the table in copyTable.
                folder->engine().enableEncryption(t, MainTablePassword());
                if (folder->tableExists(t))
                    tables << t;
            }
            // Checked before anything is created on the server, so that a folder without the
            // marker table leaves no schema behind that would pass for a language.
            if (!tables.contains(QLatin1String(kLanguageMarkerTable), Qt::CaseInsensitive))
                continue; // not an installed language
            auto server = openSchema(data, schema);
            // Tells a load done here from one that another workstation finished first. It is set
            // as the last step of the transaction body, so an early return leaves it false and the
            // language is not reported.
            bool loaded = false;
            server->inTransaction([&] {
                // One workstation at a time; a second one finds the schema there.
                server->engine().select(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {schema});
                // Asked again under the lock, because another workstation may have created the
                // schema since the first look. The advisory lock ends with the transaction, so a
                // waiting workstation goes on only after the schema is committed or rolled back.
                if (schemaExists(*server, schema))
                    return;
                server->engine().executeScript(QStringLiteral("CREATE SCHEMA %1").arg(server->engine().quoteIdentifier(schema)));
                for (const QString& t : tables)
                    copyTable(folder->engine(), server->engine(), t);
                loaded = true;
            });
            if (loaded)
                published << name;
        } catch (const std::exception& e) {
            // The failure is recorded and the loop goes on, so one broken language folder does not
            // keep the others from being loaded.
            const QString text = QStringLiteral("%1: %2").arg(operation, QString::fromUtf8(e.what()));
            qWarning().noquote() << text;
            if (errors)
                *errors << text;
        }
    }
    return published;
}

bool LanguageFolderExists(Connection& data, const QString& abbreviation, const TablePasswordHook& password) {
    const QString folder = LanguageFolderPath(data.folder(), abbreviation);
    if (folder.isEmpty())
        return false;
    try {
        const auto language = openLanguageDatabase(folder);
        if (!language)
            return false;
        const QString marker = QString::fromLatin1(kLanguageMarkerTable);
        // The hook may be empty, and calling an empty std::function would throw
        // std::bad_function_call.
        if (password)
            password(*language, marker);
        return language->tableExists(marker);
    } catch (const DbError& e) {
        // A database that cannot be read counts as not installed; the log is the only place where
        // this differs from a missing folder.
        qWarning().noquote() << QStringLiteral("look at the language folder %1: %2").arg(folder, e.text());
        return false;
    }
}

int CopyTablesInOneTransaction(Connection& source, Connection& target, const QStringList& tables,
                               bool onlyOverExisting, const TablePasswordHook& password, const QString& operation) {
    try {
        QStringList copied;
        // The list is settled before any lock is taken. If the source lacks one of three names,
        // `copied` holds two, and these two are locked, copied and counted.
        for (const QString& name : tables) {
            const QString t = Connection::normalizeTableName(name);
            if (password)
                password(source, t);
            if (!source.tableExists(t))
                continue;
            if (password)
                password(target, t);
            if (onlyOverExisting && !target.tableExists(t))
                continue;
            copied << t;
        }
        // Nothing to copy ends here, without locks or a transaction.
        if (copied.isEmpty())
            return 0;
        // Declared outside the transaction so that the lock objects outlive it. All locks are
        // taken before the first change, so a table that is in use stops the copy while every
        // target table is still untouched.
        std::vector<std::unique_ptr<platform::db::TableLock>> locks;
        for (const QString& t : copied) {
            try {
                locks.push_back(target.engine().lockTable(t, true));
            } catch (const DbError& e) {
                // Only a refused lock gets the text about an open table; other errors go to the
                // outer handler with their own text.
                if (e.code() != platform::db::ErrLockFailed)
                    throw;
                throw DbError(operation, e.code(), QStringLiteral("the table %1 is open").arg(t));
            }
            // The source is only read, so it gets the lock that is not exclusive.
            locks.push_back(source.engine().lockTable(t, false));
        }
        target.inTransaction([&] {
            for (const QString& t : copied)
                copyTable(source.engine(), target.engine(), t);
        });
        return static_cast<int>(copied.size());
    } catch (const DbError& e) {
        // An error that already carries `operation` passes unchanged, which keeps the text about
        // the open table; any other gets the operation's name with its code and text kept.
        if (e.operation() == operation)
            throw;
        throw DbError(operation, e.code(), e.text());
    }
}

void CopyLanguageTables(Connection& data, const QString& abbreviation, const TablePasswordHook& password) {
    const QString operation = QStringLiteral("copy the language tables of %1").arg(abbreviation);
    const QString dataFolder = data.folder();
    const QString folder = LanguageFolderPath(dataFolder, abbreviation);
    if (folder.isEmpty())
        return;
    std::unique_ptr<Connection> language;
    try {
        language = openLanguageDatabase(folder);
    } catch (const DbError& e) {
        throw DbError(operation, e.code(), e.text());
    }
    // A missing database or a count of zero leaves the flag alone, and the help file below is
    // still handled.
    if (language && CopyTablesInOneTransaction(*language, data, LanguageTableNames(), false, password, operation) > 0)
        tablesCopiedFlag() = true;

    const QString help = QString::fromLatin1(kLanguageHelpFile);
    const QString from = entryIgnoringCase(folder, help, QDir::Files);
    if (from.isEmpty())
        return;
    // An existing help file is replaced under the spelling it has, so no second file appears that
    // differs only in case.
    QString to = entryIgnoringCase(dataFolder, help, QDir::Files);
    if (to.isEmpty())
        to = dataFolder + u'/' + QString::fromLatin1(kHelpFileName);
    QString error;
    if (!CopyFileBlocks(from, to, true, &error))
        throw DbError(operation, platform::db::ErrIo, error);
}

bool InstallHelpFile(const QString& dataFolder, QString* error, const QString& builtIn) {
    if (!entryIgnoringCase(dataFolder, QString::fromLatin1(kLanguageHelpFile), QDir::Files).isEmpty())
        return true;
    const QString target = dataFolder + u'/' + QString::fromLatin1(kHelpFileName);
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("put the user guide into %1: %2").arg(target, why);
        return false;
    };
    QFile source(builtIn.isEmpty() ? BuiltInHelpFile() : builtIn);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the guide %1 cannot be read: %2").arg(source.fileName(), source.errorString()));
    const QByteArray guide = source.readAll();
    // QSaveFile writes to a temporary file and puts it in the target's place on commit(). A short
    // write skips the commit, and the target stays as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(guide) != guide.size() || !out.commit())
        return fail(out.errorString());
    return true;
}

void CopyLanguageStatParams(Connection& data, const QString& abbreviation, const TablePasswordHook& password) {
    const QString operation = QStringLiteral("keep the statistics parameters in the language folder %1").arg(abbreviation);
    const QString folder = LanguageFolderPath(data.folder(), abbreviation);
    if (folder.isEmpty())
        return;
    try {
        const auto language = openLanguageDatabase(folder);
        if (!language)
            return;
        // Here the data folder is the source and the language folder the target. With
        // `onlyOverExisting` true, a language folder without this table does not receive one.
        CopyTablesInOneTransaction(data, *language, {QStringLiteral("OsStatParams")}, true, password, operation);
    } catch (const DbError& e) {
        // Errors of the copy already name this operation; those from opening the language database
        // do not and are wrapped below.
        if (e.operation() == operation)
            throw;
        throw DbError(operation, e.code(), e.text());
    }
}

} // namespace ossira5
