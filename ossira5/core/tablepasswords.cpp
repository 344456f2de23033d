/*
 * Supplies the passwords that open the encrypted tables. They are deciphered from the current
 * settings at the moment of use, so SetTablePasswordConfig must have run before one is asked for.
 * Tables get theirs after opening and queries before, through the handlers that
 * AttachPasswordHandlers installs; the parameter and user tables stand apart and take the second
 * password. EncryptTablesInFolder converts the remaining tables of a database in one run and
 * reports those it could not do. The variant and the alias held here decide which tables a query
 * gets passwords for.
 */
#include "tablepasswords.h"
#include "tablepasswordconfig.h"

#include "crypto/ciphers.h"
#include "db/dberror.h"

#include <QCursor>
#include <QGuiApplication>
#include <stdexcept>

namespace ossira5 {

using namespace platform::db;

namespace {
PasswordLayerVariant g_variant = PasswordLayerVariant::Main;
QString g_alias;

// Upper-cased table file names, compared exactly.
const QStringList kOpenHandlerExceptions{"OSPARAM.ADT", "USERS41.ADT", "USER.ADT"};
const QStringList kFolderEncryptorExceptions{"OSPARAM.ADT", "USERS41.ADT", "USERS.ADT"};

QString fileNameOf(const QString& table) { return Connection::normalizeTableName(table).toUpper() + ".ADT"; }

// The hourglass while a long step runs, when there is a screen.
struct BusyCursor {
    bool set = false;
    BusyCursor() {
        // Qt keeps override cursors on a stack, so a set needs its restore. The flag makes sure
        // that a program without a GUI application, where no cursor was pushed, restores nothing.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            set = true;
        }
    }
    ~BusyCursor() {
        if (set)
            QGuiApplication::restoreOverrideCursor();
    }
};
} // namespace

void SetPasswordLayerVariant(PasswordLayerVariant v) { g_variant = v; }
PasswordLayerVariant CurrentPasswordLayerVariant() { return g_variant; }
void SetPasswordLayerAlias(const QString& alias) { g_alias = alias; }

QString DecryptStoredText(const QString& text) {
    const auto bytes = platform::crypto::base64Decode(text);
    if (!bytes)
        throw std::runtime_error("decipher a stored password: the stored text is not valid Base64");
    // RC4 is its own inverse: running it again under the same key gives back the password that was
    // enciphered.
    const QByteArray key = platform::crypto::keyFromText(CurrentTablePasswordConfig().TablePasswordPassphrase);
    return QString::fromLatin1(platform::crypto::rc4(key, *bytes));
}

std::optional<QString> EncryptWithKey(const QString& plain, const QString& keyText) {
    if (keyText.isEmpty())
        return std::nullopt;
    const QByteArray key = platform::crypto::keyFromText(keyText);
    return QString::fromLatin1(platform::crypto::base64Encode(platform::crypto::rc5Cfb8Encrypt(key, plain.toLatin1())));
}

// Two cases give nullopt: an empty key text and input that is not Base64. A wrong key text is not
// noticed, since the cipher carries no check value; the caller then receives some other text.
std::optional<QString> DecryptWithKey(const QString& enciphered, const QString& keyText) {
    if (keyText.isEmpty())
        return std::nullopt;
    const auto bytes = platform::crypto::base64Decode(enciphered);
    if (!bytes)
        return std::nullopt;
    const QByteArray key = platform::crypto::keyFromText(keyText);
    return QString::fromLatin1(platform::crypto::rc5Cfb8Decrypt(key, *bytes));
}

QString MainTablePassword() { return DecryptStoredText(CurrentTablePasswordConfig().MainTablePasswordText); }
QString SecondTablePassword() { return DecryptStoredText(CurrentTablePasswordConfig().SecondTablePasswordText); }

const QStringList& StatementTableNames() {
    static const QStringList main{
        "Analyzer", "ArchivedReports", "Buttons", "ChrConvert", "Designs", "DLLParams", "KVT_REC4", "Fields",
        "FieldTypes", "Instruments", "Interpret", "InterpretDetail", "languages", "Masks", "MedianKonstants",
        "MenuItems", "Panels", "PatList", "OsAmniocentesis", "OSANOPTN", "OsCalcs", "OsCenterSpecificStatem",
        "OsConfig", "OsGamethod", "OsGender", "OsKORVal", "OsKaryotype", "OsLOTs", "OsMarkers", "osMedExcl",
        "OsMedlists", "OsMedPerc", "OsNTMedians", "OsNTPerc", "OsOrigin", "OsPatbirth", "OsPatHistReports",
        "OsPatient", "OsPatMark", "OspatMisc", "OsPatPreg", "OsPatRefer", "OsPatrep", "OsPatRisks", "OsPatScan",
        "OsProtocols", "OsProtocolTests", "OsRefer", "OsRepAssign", "OSSDBEXPORTS", "OSSDBEXPORTTABLES",
        "OsSQLNTAudit", "OsStatParams", "OsStats", "OsTests", "OsWeightRegr", "OsYesNo", "SelectedReferIDs",
        "vartypes", "Temp", "OsNasal", "SDBUnits"};
    static const QStringList harvel = main + QStringList{"OsSDBExportsHist"};
    return g_variant == PasswordLayerVariant::Harvel ? harvel : main;
}

namespace {
// A password of the settings that does not open its file: the file is
// damaged, or the settings are another installation's. The message says so.
void enableWithSettingsPassword(Table& table, const QString& password) {
    try {
        table.enableEncryption(password);
    } catch (const platform::db::DbError& e) {
        // Only a wrong password gets the longer message; other errors pass on unchanged. The new
        // error keeps the operation and the code, so that callers can still tell the case by its
        // code.
        if (e.code() != platform::db::ErrWrongPassword)
            throw;
        throw platform::db::DbError(
            e.operation(), e.code(),
            e.message() + QStringLiteral(" of the installation's settings %1: the database file is damaged, or the "
                                         "settings are not those it was enciphered with. Restore the file from the "
                                         "latest backup, or the settings file from its copy.")
                              .arg(DefaultTablePasswordConfigPath()));
    }
}
} // namespace

void EnableTableEncryption(Table& table) {
    if (!table.active() || !table.isEncrypted())
        return;
    // The parameter and user tables take the second password, so the main one would be rejected as
    // wrong.
    if (kOpenHandlerExceptions.contains(fileNameOf(table.tableName())))
        return;
    enableWithSettingsPassword(table, MainTablePassword());
}

void TableAfterOpenEncryption(Dataset& sender) {
    if (auto* t = dynamic_cast<Table*>(&sender))
        EnableTableEncryption(*t);
}

// Unlike EnableTableEncryption, this tests neither the table's name nor whether it is encrypted,
// so it belongs only on tables that take the second password.
void SecondPasswordAfterOpen(Dataset& sender) {
    if (auto* t = dynamic_cast<Table*>(&sender))
        enableWithSettingsPassword(*t, SecondTablePassword());
}

void SetStatementPasswords(Query& query) {
    // The password is deciphered once for the call; it lives only while it runs.
    const QString password = MainTablePassword();
    for (const auto& name : StatementTableNames())
        query.setStatementPassword(name, password);
}

// OsParam is absent from StatementTableNames, so a query on it needs this call besides its
// before-open handler.
void SetParamStatementPassword(Query& query) { query.setStatementPassword(QStringLiteral("OsParam"), SecondTablePassword()); }

void EnableQueryEncryption(Dataset& sender) {
    auto* q = dynamic_cast<Query*>(&sender);
    if (!q)
        return;
    // The comparison is case-sensitive and both conditions must hold: Harvel under another alias,
    // or Main under Ossira4, still gets the passwords.
    if (g_variant == PasswordLayerVariant::Harvel && g_alias == QLatin1String("Ossira4"))
        return;
    SetStatementPasswords(*q);
}

void QueryBeforeOpenPasswords(Dataset& sender) {
    if (auto* q = dynamic_cast<Query*>(&sender))
        SetStatementPasswords(*q);
}

bool EnableMainPassword(Table& table) {
    try {
        table.enableEncryption(MainTablePassword());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void DecryptTableQuietly(Table& table) {
    try {
        table.decryptTable();
    } catch (const std::exception&) {
    }
}

void EncryptTableQuietly(Table& table) {
    try {
        table.encryptTable();
    } catch (const std::exception&) {
    }
}

FolderEncryptionFailures EncryptTablesInFolder(int mode, Connection& connection, Table& workTable) {
    BusyCursor busy;
    FolderEncryptionFailures failed;
    // Three tables that fail on the same lock give three entries in tables and one in reasons.
    const auto fail = [&failed](const QString& table, const QString& reason) {
        failed.tables << table;
        if (!failed.reasons.contains(reason))
            failed.reasons << reason;
    };
    for (const auto& name : connection.tableNames()) {
        if (workTable.active())
            workTable.close();
        if (kFolderEncryptorExceptions.contains(fileNameOf(name)))
            continue;
        try {
            workTable.setConnection(&connection);
            // With mode 0 the test below skips tables that are already encrypted, with mode 1
            // those already plain, so a run that was cut short can be repeated.
            workTable.setTableName(name);
            // Tables share the file of their password: once one is encrypted, so are the others.
            if (workTable.isEncrypted() == (mode == 0))
                continue;
            workTable.open();
            // Both directions need the password first: to encrypt with it, or to read what is to
            // be decrypted.
            if (!EnableMainPassword(workTable))
                throw std::runtime_error("the main table password could not be set");
            if (mode == 1)
                workTable.decryptTable();
            else
                workTable.encryptTable();
            workTable.close();
        } catch (const DbError& e) {
            // A table that is in use or has another password is left as it is, and named.
            // The tables share their file: the others of it fail for the same reason.
            fail(name, e.code() == ErrLockFailed ? QStringLiteral("the database is in use by another connection")
                                                 : e.message());
        } catch (const std::exception& e) {
            fail(name, QString::fromLocal8Bit(e.what()));
        }
        // A step that threw after open() skipped the close above. Closing here also covers the
        // last table, which has no next pass to close it.
        if (workTable.active())
            workTable.close();
    }
    return failed;
}

bool MainFileEncrypted(Connection& connection) {
    Engine& engine = connection.engine();
    if (engine.kind() != QLatin1String("local"))
        return true; // a server keeps no table files of its own to encrypt
    // The first table outside the exceptions answers for the others, because they share one file.
    // A local database with no such table counts as not encrypted.
    for (const auto& name : engine.tableNames())
        if (!kFolderEncryptorExceptions.contains(fileNameOf(name)))
            return engine.isEncrypted(name);
    return false;
}

void AttachPasswordHandlers(DataModule& module, const QStringList& except) {
    for (auto* ds : module.datasets()) {
        if (except.contains(ds->name()))
            continue;
        // Tables use the after-open event because EnableTableEncryption does nothing on an
        // inactive table, while queries need their passwords in place before the statement opens.
        // A handler set earlier on the same event is replaced.
        if (dynamic_cast<Table*>(ds))
            ds->afterOpen = TableAfterOpenEncryption;
        else if (dynamic_cast<Query*>(ds))
            ds->beforeOpen = EnableQueryEncryption;
    }
}

qint64 ExecuteWithStatementPasswords(Query& query) {
    query.beforeOpen = nullptr;
    // The destructor also runs when one of the two calls below throws, so the query does not lose
    // its handler. It attaches EnableQueryEncryption, whatever handler the query had before.
    struct Reattach {
        Query& q;
        ~Reattach() { q.beforeOpen = EnableQueryEncryption; }
    } reattach{query};
    // Called directly, so the passwords are set even for Harvel under Ossira4, where the handler
    // would skip them.
    SetStatementPasswords(query);
    return query.execSql();
}

} // namespace ossira5
