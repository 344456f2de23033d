#include "dminit.h"
#include "serverconfig.h"
#include "sharedfiles.h"
#include "tablepasswordconfig.h"
#include "languagetables.h"
#include "tablepasswords.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/sqliteengine.h"
#include "shell/inifile.h"
#include "shell/library.h"
#include "shell/paths.h"
#include "shell/privatefiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>
#include <map>

namespace ossira5 {

using namespace platform::db;

namespace {
QString programFile(const QString& name) {
    return platform::shell::withTrailingSeparator(platform::shell::programFolder()) + name;
}

void processEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Reads the first value of a one-column query; null when there is no row.
QVariant firstValue(Query& q) {
    q.open();
    QVariant v = q.isEmpty() ? QVariant() : q.fields().front()->value();
    q.close();
    return v;
}
} // namespace

TdmInit::TdmInit(const QString& connectPath, const QString& adsIniPath)
    : OssiraConnection(addConnection("OssiraConnection")),
      qryInit(addQuery("qryInit", &OssiraConnection,
                       "SELECT StringValue FROM OsConfig WHERE Section = 'Language' AND \"Entry\" = 'Language'")),
      qryPrevLang(addQuery("qryPrevLang", &OssiraConnection,
                           "SELECT StringValue FROM OsConfig WHERE Section = 'Language' AND \"Entry\" = "
                           "'PreviousLanguage'")),
      qryUpdateConfig(addQuery("qryUpdateConfig", &OssiraConnection)),
      q_Reindex(addQuery("q_Reindex", &OssiraConnection)),
      q_SP2(addQuery("q_SP2", &OssiraConnection)),
      AdsTable1(addTable("AdsTable1", &OssiraConnection, {})) {
    OssiraConnection.setAliasName("Ossira5");
    if (!connectPath.isEmpty())
        OssiraConnection.setConnectPath(connectPath);
    if (!adsIniPath.isEmpty())
        OssiraConnection.setAdsIniPath(adsIniPath);
    OssiraConnection.setPrivateTables({"OsParam", "Users41"});
    AttachPasswordHandlers(*this);
    UseInstallationServer(OssiraConnection);
    OssiraConnection.connect();
    ReportServerFallback(OssiraConnection);
}

void TdmInit::report(const QString& text) const {
    if (showMessage)
        showMessage(text);
}

QString FirstStartMarkerPath() { return programFile("Brenlow.dll"); }
QString RavelinIniPath() { return programFile("Ravelin.INI"); }

std::pair<QString, QString> SplitAtFirstDot(const QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return {text, QString()};
    return {text.left(dot), text.mid(dot + 1)};
}

int VersionToInt(const QString& versionText) {
    auto [a, rest] = SplitAtFirstDot(versionText);
    auto [b, rest2] = SplitAtFirstDot(rest);
    auto [c, d] = SplitAtFirstDot(rest2);
    (void)d;
    if (c.size() == 1)
        c.prepend(QLatin1Char('0'));
    bool ok = false;
    const int v = (a + b + c).toInt(&ok);
    return ok ? v : 0;
}

int ReadLastStructUpdate(TdmInit& dm) {
    Query& q = dm.qryUpdateConfig;
    const QString read =
        "SELECT IntValue FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" = 'LastStructUpdate'";
    q.setSql(read);
    QVariant value;
    try {
        value = firstValue(q);
    } catch (const DbError& e) {
        if (e.code() != ErrIndexCorrupt)
            throw;
        // The configuration index is broken: build it again, then read once more.
        Engine& engine = dm.OssiraConnection.engine();
        Query fix(&dm.OssiraConnection, "rebuild index");
        SetStatementPasswords(fix);
        if (engine.tableDef("OsConfig").index("SECTIONENTRY"))
            engine.dropIndex("OsConfig", "SECTIONENTRY");
        engine.createIndex("OsConfig", IndexDef{"SECTIONENTRY", {"SECTION", "ENTRY", "ZPROTOCOL"}, false, true, false});
        q.setSql(read);
        value = firstValue(q);
        q.beforeOpen = EnableQueryEncryption;
    }
    int result = value.toInt();
    if (result == 0) {
        q.setSql("SELECT IntValue FROM OsConfig WHERE Config_ID = 285");
        result = firstValue(q).toInt();
    }
    return result;
}

QString DiskFullAtStartText(const DiskFullError& error) {
    return QStringLiteral("The program cannot start: there is no space left on the disk that holds %1. %2 and start "
                          "the program again. The database is not damaged: do not restore it from a backup.\n\n"
                          "Details: %3")
        .arg(error.where(), error.remedy(), error.text());
}

void CheckDatabaseVersion(TdmInit& dm, const QString& versionText, const RestructureProgressFactory& showRewrite) {
    int last = 0;
    try {
        last = ReadLastStructUpdate(dm);
        // The second file is read before anything is written, too.
        Engine& engine = dm.OssiraConnection.engine();
        if (engine.kind() == QLatin1String("local") && engine.isEncrypted(QStringLiteral("Users41"))) {
            engine.enableEncryption(QStringLiteral("Users41"), SecondTablePassword());
            if (dm.OssiraConnection.tableExists(QStringLiteral("Users41")))
                engine.select("SELECT COUNT(*) FROM " + engine.qualifiedTable(QStringLiteral("Users41")), {});
        }
    } catch (const DatabaseDamaged&) {
        throw; // names the damaged file and what to do
    } catch (const DiskFullError& e) {
        // A full disk is no damage of the files.
        throw std::runtime_error(DiskFullAtStartText(e).toStdString());
    } catch (const DbError& e) {
        // The first read of the start: say which files could not be read.
        Connection& c = dm.OssiraConnection;
        const QString files = c.engine().kind() == QLatin1String("local")
                                  ? c.folder() + "/" + SqliteEngine::kMainFile + " (and " + SqliteEngine::kPrivateFile + ")"
                                  : QStringLiteral("the server database");
        throw std::runtime_error(("start: the database " + files + " cannot be read (" + e.text() +
                                  "). The file may be damaged, or the table-password settings " +
                                  DefaultTablePasswordConfigPath() +
                                  " belong to another database; restore both from one backup. Nothing was written.")
                                     .toStdString());
    }
    RewriteOlderDatabaseFiles(dm, showRewrite);
    if (last == 0)
        last = 4005;
    const int program = VersionToInt(versionText);
    if (last > 4000 && program > last) {
        DeleteIndexFiles(dm);
        processEvents();
        RunDatabaseConverter(dm, last);
        processEvents();
    } else if (QFile::exists(FirstStartMarkerPath())) {
        const FolderEncryptionFailures failed = EncryptTablesInFolder(0, dm.OssiraConnection, dm.AdsTable1);
        if (!failed.isEmpty())
            dm.report(QStringLiteral("The first start could not encrypt these tables; they stay as they are and the "
                                     "next start tries again (close the program on every other workstation "
                                     "first):\n") +
                      failed.tables.join(u'\n') + QStringLiteral("\nReason: ") +
                      failed.reasons.join(QStringLiteral("\nReason: ")));
    }
    CheckDatabaseEncryption(dm);
}

void RewriteOlderDatabaseFiles(TdmInit& dm, const RestructureProgressFactory& showProgress) {
    auto* engine = dynamic_cast<SqliteEngine*>(&dm.OssiraConnection.engine());
    if (!engine)
        return; // a server keeps no files of its own
    // The main file, which the start has read, tells whether there is work:
    // the engine writes the second file first, and looking at it would cost
    // the derivation of its key at every start.
    if (!engine->filesWithOlderPages().contains(QLatin1String(SqliteEngine::kMainFile)))
        return;
    // The second file opens with its own password, which the code of its
    // tables supplies; without it the main file is written all the same.
    const QString secondFileTable = QStringLiteral("OsParam");
    if (engine->isEncrypted(secondFileTable) && !engine->isReadable(secondFileTable)) {
        try {
            engine->enableEncryption(secondFileTable, SecondTablePassword());
        } catch (const DbError& e) {
            qWarning().noquote() << "start: the file of the parameter and user tables is left in its pages:" << e.text();
        }
    }
    const QStringList files = engine->filesWithOlderPages();
    QStringList lines;
    for (const QString& f : files)
        lines << QStringLiteral("%1 (%2 MB)").arg(f).arg(QFileInfo(dm.OssiraConnection.folder() + "/" + f).size() >> 20);
    std::unique_ptr<RestructureProgress> window;
    if (showProgress)
        window = showProgress();
    if (window) {
        window->setLines(lines);
        window->setMaximum(100);
    }
    int shown = 0;
    QElapsedTimer clock;
    clock.start();
    try {
        engine->rewriteOlderPages([&](qint64 written, qint64 expected) {
            const int percent = static_cast<int>(written * 100 / std::max<qint64>(expected, 1));
            for (; window && shown < percent; ++shown)
                window->step();
            processEvents();
        });
        qInfo().noquote() << "start: wrote" << files.join(QStringLiteral(", ")) << "in pages of"
                          << SqliteEngine::kPageSize << "bytes in" << clock.elapsed() / 1000 << "s";
    } catch (const DbError& e) {
        if (e.code() == ErrLockFailed)
            qWarning().noquote() << "start: the database files" << files.join(QStringLiteral(", "))
                                 << "keep their smaller pages while another program has the database open; a start "
                                    "without it writes them anew";
        else
            dm.report(QStringLiteral("The database files %1 could not be written anew in larger pages; they stay as "
                                     "they were and work as before. The next start tries again.\nReason: %2")
                          .arg(files.join(QStringLiteral(", ")), e.text()));
    }
}

void CheckDatabaseEncryption(TdmInit& dm) {
    const QString settings = DefaultTablePasswordConfigPath();
    if (MainFileEncrypted(dm.OssiraConnection)) {
        MarkInstallationEncrypted(settings);
        return;
    }
    if (InstallationMarkedEncrypted(settings))
        throw std::runtime_error(("start: the database " + dm.OssiraConnection.folder() + "/" +
                                  platform::db::SqliteEngine::kMainFile + " is not encrypted, although " + settings +
                                  " records that this installation's database was encrypted. It may have been "
                                  "replaced by another file; the program does not work on it.")
                                     .toStdString());
}

namespace {
// The start-up connection is opened again on the data folder's path (no
// longer on the alias), and gets the main password at once, as the old
// connection had it.
void reconnectOnFolder(TdmInit& dm) {
    Connection& c = dm.OssiraConnection;
    c.connect();
    const QString folder = c.folder();
    c.disconnect();
    c.setConnectPath(folder);
    c.connect();
    Query keys(&c, "keys");
    SetStatementPasswords(keys);
}

// Every readable table with its definition, by name.
std::map<QString, TableDef> tableDefinitions(Engine& engine) {
    std::map<QString, TableDef> defs;
    for (const auto& t : engine.tableNames())
        if (engine.isReadable(t))
            defs.emplace(t.toUpper(), engine.tableDef(t));
    return defs;
}
} // namespace

void DeleteIndexFiles(TdmInit& dm) {
    // The engine keeps its indexes inside the table files: rebuilding them
    // stands for deleting the index files.
    Connection& c = dm.OssiraConnection;
    c.connect();
    Query keys(&c, "keys");
    SetStatementPasswords(keys);
    RebuildIndexes(dm, c.engine().tableNames());
    reconnectOnFolder(dm);
}

void RebuildIndexes(TdmInit& dm, const QStringList& tables) {
    Engine& engine = dm.OssiraConnection.engine();
    for (const auto& t : tables)
        if (engine.tableExists(t) && engine.isReadable(t))
            engine.reindex(t);
}

void DeleteFilesByMask(const QString& folder, const QString& mask) {
    QDir dir(folder);
    for (const auto& name : dir.entryList({mask}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        if (!QFile::remove(path)) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(path);
        }
    }
}

void RunDatabaseConverter(TdmInit& dm, int storedVersion) {
    std::unique_ptr<platform::shell::PluginLibrary> lib;
    try {
        lib = platform::shell::PluginLibrary::load("Quellar");
    } catch (const std::exception& e) {
        dm.report(QStringLiteral("The database converter could not be loaded (%1). The database of version %2 was "
                                 "not converted.")
                      .arg(QString::fromLocal8Bit(e.what()))
                      .arg(storedVersion));
        return;
    }
    auto* update = lib->function<ConverterUpdateFn>("Update");
    if (!update) {
        dm.report(QStringLiteral("The database converter %1 has no entry Update. The database was not converted.")
                      .arg(lib->fileName()));
        return;
    }
    if (dm.AdsTable1.active())
        dm.AdsTable1.close();
    dm.OssiraConnection.disconnect();
    update(storedVersion);
    dm.OssiraConnection.connect();
    Query keys(&dm.OssiraConnection, "keys");
    SetStatementPasswords(keys);
    lib.reset();
    processEvents();
}

namespace {

// The digest of the restructure statements that last ran on the database.
QString StoredRestructureDigest(TdmInit& dm) {
    const RowSet r = dm.OssiraConnection.engine().select(
        QStringLiteral("SELECT StringValue FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" = 'RestructureScript'"),
        {});
    return r.rows.empty() ? QString() : r.rows.front().value(0).toString().trimmed();
}

void StoreRestructureDigest(TdmInit& dm, const QString& digest) {
    Engine& engine = dm.OssiraConnection.engine();
    if (engine.execute(QStringLiteral("UPDATE OsConfig SET StringValue = ? WHERE Section = 'Startup' AND \"Entry\" = "
                                      "'RestructureScript'"),
                       {digest})
            .rowsAffected == 0)
        engine.execute(QStringLiteral("INSERT INTO OsConfig (Section, \"Entry\", StringValue) VALUES ('Startup', "
                                      "'RestructureScript', ?)"),
                       {digest});
}

QString RestructureDigest(const QStringList& statements) {
    return QString::fromLatin1(
        QCryptographicHash::hash(statements.join(u'\n').toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

QStringList RunRestructureScript(TdmInit& dm, bool languageTablesCopied,
                                 const RestructureProgressFactory& showProgress) {
    const bool marker = QFile::exists(FirstStartMarkerPath());
    if (!marker && !languageTablesCopied)
        return {};
    reconnectOnFolder(dm);
    Engine& engine = dm.OssiraConnection.engine();
    const auto entries = platform::shell::IniFile(RavelinIniPath()).readSectionEntries("SQL");
    QStringList lines;
    QStringList statements;
    for (const auto& entry : entries) {
        lines << entry.line;
        statements << entry.text;
    }
    // The statements change the database, which every workstation on it
    // shares: they run once a database, by the workstation that claims them,
    // and again after a copy of language tables into it (this start's). The
    // first start of another workstation finds them run (the digest of the
    // statements that ran is kept in the database); one that meets them
    // running on another workstation leaves them, and its marker, to its
    // next start.
    std::unique_ptr<TableLock> claim;
    try {
        claim = engine.lockTable(QStringLiteral("Ossira5 restructure"), true);
    } catch (const DbError& e) {
        if (e.code() != ErrLockFailed)
            throw;
        qInfo().noquote() << "start: another workstation runs the restructure statements on the database at this "
                             "moment; this start leaves them to it";
        return {};
    }
    const QString digest = RestructureDigest(statements);
    const bool runHere = languageTablesCopied || StoredRestructureDigest(dm) != digest;
    // Every statement, without its two-character key and "=", goes to Rebuild.sql.
    QSaveFile rebuild(QDir::current().filePath("Rebuild.sql"));
    if (!rebuild.open(QIODevice::WriteOnly) || rebuild.write((statements.join("\r\n") + "\r\n").toUtf8()) < 0 ||
        !rebuild.commit())
        dm.report("Rebuild.sql could not be written: " + rebuild.errorString());
    if (!runHere) {
        qInfo().noquote() << "start: the restructure statements have run on the database already";
        if (marker && MainFileEncrypted(dm.OssiraConnection))
            DeleteFilesByMask(platform::shell::programFolder(), "Brenlow.dll");
        return {};
    }
    platform::shell::PausePoint("restructure-claimed");
    std::unique_ptr<RestructureProgress> window;
    if (showProgress)
        window = showProgress();
    const std::map<QString, TableDef> before = tableDefinitions(engine);
    if (window) {
        window->setLines(lines);
        window->setMaximum(static_cast<int>(lines.size()));
    }
    bool indexesDamaged = false;
    bool connectionLost = false; // the statements after it did not reach the database
    for (const auto& entry : entries) {
        if (window)
            window->step();
        processEvents();
        dm.q_Reindex.setSql(entry.text);
        dm.q_Reindex.beforeOpen = nullptr;
        const auto run = [&] {
            SetStatementPasswords(dm.q_Reindex);
            dm.q_Reindex.execScript();
        };
        try {
            try {
                run();
            } catch (const DbError& e) {
                if (e.code() != ErrIndexCorrupt || indexesDamaged)
                    throw;
                // A damaged index: every index is built again and the statement runs once more.
                indexesDamaged = true;
                RebuildIndexes(dm, engine.tableNames());
                run();
            }
        } catch (const DbError& e) {
            connectionLost = connectionLost || lostConnectionOf(e);
            dm.report(QStringLiteral("Error in %1 : %2, %3").arg(entry.line).arg(e.code()).arg(e.message()));
        }
        dm.q_Reindex.beforeOpen = EnableQueryEncryption;
    }
    // The indexes are built again for the tables whose structure the
    // statements changed (or all of them when one was found damaged); the
    // engine keeps the indexes of a table whose rows alone changed.
    QStringList rebuilt;
    if (indexesDamaged) {
        rebuilt = engine.tableNames();
    } else {
        for (const auto& [name, def] : tableDefinitions(engine)) {
            const auto old = before.find(name);
            if (old == before.end() || !SameTableDefinition(old->second, def))
                rebuilt << def.name;
        }
        RebuildIndexes(dm, rebuilt);
    }
    window.reset();
    if (!connectionLost)
        StoreRestructureDigest(dm, digest);
    // The marker stays until the first start's encryption is done, so that
    // the next start tries again.
    if (marker && MainFileEncrypted(dm.OssiraConnection))
        DeleteFilesByMask(platform::shell::programFolder(), "Brenlow.dll");
    dm.q_Reindex.close();
    return rebuilt;
}

QString ReadLanguageSetting(TdmInit& dm) { return firstValue(dm.qryInit).toString(); }
QString ReadPreviousLanguage(TdmInit& dm) { return firstValue(dm.qryPrevLang).toString(); }

void WriteLanguageSetting(TdmInit& dm, const QString& abbreviation) {
    Query& q = dm.qryUpdateConfig;
    q.setSql("UPDATE OsConfig SET StringValue = :abbr WHERE Section = 'Language' AND \"Entry\" = 'Language';\n"
             "UPDATE OsConfig SET StringValue = :abbr WHERE Section = 'Language' AND \"Entry\" = 'PreviousLanguage'");
    q.setParam("abbr", abbreviation);
    ExecuteWithStatementPasswords(q);
}

void SetBackupDirectory(TdmInit& dm) {
    // The configuration of a server installation is every workstation's: the
    // program folder of the first one is no default for the others (each
    // offers its own, see core/backupfolder.h).
    if (SharedFilesInDatabase(dm.OssiraConnection))
        return;
    Query& q = dm.qryUpdateConfig;
    q.setSql("UPDATE OsConfig SET StringValue = :folder WHERE Section = 'Backup' AND \"Entry\" = 'Directory'");
    q.setParam("folder", platform::shell::withTrailingSeparator(platform::shell::programFolder()));
    ExecuteWithStatementPasswords(q);
}

} // namespace ossira5
