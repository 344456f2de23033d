// The table-password layer on a real database folder: installation settings,
// ciphers, open and statement hooks, and the folder encryptor.
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"

#include "db/dberror.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ossira5;
using namespace platform::db;

namespace {

// Runs the table-password functions against a temporary database folder with four small tables,
// each holding one known row. The fixture installs new password settings and the program variant,
// which are shared by the whole process, before it connects. The encryption tests encrypt tables,
// disconnect and connect again, and then check which hook lets a table or query open. The plain
// tests cover the settings file, the user password cipher and the list of table names, and set
// what they need of the shared state themselves.
TableDef simpleTable(const QString& name) {
    TableDef d;
    d.name = name;
    d.columns = {{"ID", FieldType::AutoInc, 0}, {"Text", FieldType::FixedText, 40}};
    return d;
}

// ID is left out because the engine numbers it. The text is bound, while the table name has to be
// part of the SQL and is qualified by the engine.
void addRow(Connection& c, const QString& table, const QString& text) {
    c.engine().execute("INSERT INTO " + c.engine().qualifiedTable(table) + " (Text) VALUES (?)", {text});
}

class PasswordLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetTablePasswordConfig(NewTablePasswordConfig());
        SetPasswordLayerVariant(PasswordLayerVariant::Main);
        conn.setConnectPath(dir.path());
        // The private names are set before connecting and before the tables are made, so both
        // tables are created and filled under this setting.
        conn.setPrivateTables({"OsParam", "Users41"});
        conn.connect();
        for (const auto* t : {"OsPatient", "OsConfig", "OsParam", "Users41"}) {
            conn.createTable(simpleTable(t));
            addRow(conn, t, QStringLiteral("row of %1").arg(t));
        }
    }

    // Members are destroyed in reverse order, so the connection goes before the folder under it is
    // removed. Keep this order.
    QTemporaryDir dir;
    Connection conn{"OssiraConnection"};
};

TEST(TablePasswordConfigFile, NewValuesHaveTheStoredFormsAndRoundTrip) {
    const TablePasswordConfig c = NewTablePasswordConfig();
    EXPECT_EQ(c.TablePasswordPassphrase.size(), 9);
    EXPECT_EQ(c.MainTablePasswordText.size(), 20);
    EXPECT_EQ(c.SecondTablePasswordText.size(), 12);
    ASSERT_EQ(c.UserPasswordKeyText.size(), 32);
    // The key text is one half of 16 characters written twice.
    EXPECT_EQ(c.UserPasswordKeyText.left(16), c.UserPasswordKeyText.mid(16));
    EXPECT_NE(NewTablePasswordConfig().MainTablePasswordText, c.MainTablePasswordText); // fresh every time

    QTemporaryDir dir;
    const QString path = dir.path() + "/tablepasswords.ini";
    SaveTablePasswordConfig(c, path);
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    const TablePasswordConfig back = LoadTablePasswordConfig(path);
    EXPECT_EQ(back.MainTablePasswordText, c.MainTablePasswordText);
    EXPECT_EQ(back.UserPasswordKeyText, c.UserPasswordKeyText);

    SetTablePasswordConfig(c);
    // Both functions read the settings installed just above. The lengths fit 4 stored characters
    // for every 3 begun: 13 characters make 5 groups and 20 stored, 8 make 3 groups and 12 stored.
    EXPECT_EQ(MainTablePassword().size(), 13);
    EXPECT_EQ(SecondTablePassword().size(), 8);
}

TEST(TablePasswordConfigFile, RefusesMissingOpenOrIncompleteFiles) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/tablepasswords.ini";
    EXPECT_THROW(LoadTablePasswordConfig(path), std::runtime_error);
    SaveTablePasswordConfig(NewTablePasswordConfig(), path);
    // Reading by others is the only thing changed in a complete file, so the refusal can come only
    // from the permissions.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    try {
        LoadTablePasswordConfig(path);
        FAIL() << "a file readable by others was accepted";
    } catch (const std::runtime_error& e) {
        // Missing and incomplete files throw the same type, so the message has to show which
        // refusal this was.
        EXPECT_NE(std::string(e.what()).find("other users"), std::string::npos);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[TablePasswords]\nTablePasswordPassphrase=abc\n");
    f.close();
    // The permissions are narrowed again first; otherwise the load could fail for them and not for
    // the missing values.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_THROW(LoadTablePasswordConfig(path), std::runtime_error);
}

TEST(UserPasswordCipher, IsDeterministicReversibleAndNeedsAKey) {
    const QString key = "hM3pYdGw8/Ra0XkEhM3pYdGw8/Ra0XkE";
    const auto a = EncryptWithKey("secret", key);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(EncryptWithKey("secret", key), a);          // equal passwords, equal texts
    EXPECT_NE(EncryptWithKey("secreT", key), a);
    // Only the last character of the key differs, which shows that the end of the key counts too.
    EXPECT_NE(EncryptWithKey("secret", key.left(31) + "x"), a);
    EXPECT_EQ(a->size(), 8);                               // 4 characters for every 3 begun
    // 15 characters make exactly 5 groups of 3, hence 20; the 6 characters above make 2 groups,
    // hence 8.
    EXPECT_EQ(EncryptWithKey(QString(15, 'p'), key)->size(), 20);
    EXPECT_EQ(DecryptWithKey(*a, key), QString("secret"));
    EXPECT_FALSE(EncryptWithKey("secret", "").has_value()); // an empty key writes nothing
    EXPECT_FALSE(DecryptWithKey("not base64!", key).has_value());
}

TEST_F(PasswordLayerTest, AnUnencryptedTableOpensWithoutAnyPassword) {
    Table t(&conn, "t", "OsPatient.adt");
    // The hook is attached although the table has no password, since the program opens tables
    // without knowing whether they are encrypted.
    t.afterOpen = TableAfterOpenEncryption;
    t.open();
    EXPECT_EQ(t.recordCount(), 1);
}

TEST_F(PasswordLayerTest, TheFolderEncryptorEncryptsTheDataTablesOnly) {
    Table work(&conn, "AdsTable1", "");
    work.afterOpen = TableAfterOpenEncryption;
    EncryptTablesInFolder(0, conn, work);
    Table pat(&conn, "p", "OsPatient");
    EXPECT_TRUE(pat.isEncrypted());
    Table users(&conn, "u", "Users41");
    EXPECT_FALSE(users.isEncrypted()); // the parameter and user tables are left alone
    conn.disconnect();
    conn.connect();

    // After a new connect the open hook gives every encrypted data table its password.
    Table config(&conn, "c", "OsConfig");
    config.afterOpen = TableAfterOpenEncryption;
    config.open();
    EXPECT_EQ(config.recordCount(), 1);
    config.first();
    EXPECT_EQ(config.field("Text").asString(), "row of OsConfig");
}

TEST_F(PasswordLayerTest, TheOpenHookNeverGivesTheMainPasswordToTheExceptions) {
    // The user table under the second password.
    Table users(&conn, "u", "Users41");
    users.open();
    // The password has to be given to the table before encryptTable can use it. The new connection
    // below then starts without it, so the next open depends on the hook alone.
    users.enableEncryption(SecondTablePassword());
    users.encryptTable();
    users.close();
    conn.disconnect();
    conn.connect();
    // Other case and an added extension: the hook must still recognise the table as an exception.
    Table hooked(&conn, "u", "USERS41.ADT");
    hooked.afterOpen = TableAfterOpenEncryption;
    try {
        hooked.open();
        FAIL() << "the user table opened without its own password";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrPasswordRequired); // not a wrong-password error: nothing was tried
    }
    Table own(&conn, "u", "Users41");
    own.afterOpen = SecondPasswordAfterOpen;
    own.open();
    EXPECT_EQ(own.recordCount(), 1);
}

TEST_F(PasswordLayerTest, QueriesGetTheStatementPasswords) {
    Table work(&conn, "AdsTable1", "");
    EncryptTablesInFolder(0, conn, work);
    conn.disconnect();
    conn.connect();
    Query q(&conn, "q");
    q.setSql("SELECT Text FROM OsPatient");
    // The failed open comes first, to prove that the table needs a password; the same query must
    // open once the hook is set.
    EXPECT_THROW(q.open(), DbError); // without the hook
    q.beforeOpen = EnableQueryEncryption;
    q.open();
    EXPECT_EQ(q.field("Text").asString(), "row of OsPatient");

    Query upd(&conn, "upd");
    upd.setSql("UPDATE OsConfig SET Text = :t");
    upd.setParam("t", "changed");
    // The result is the number of rows changed, and OsConfig holds one.
    EXPECT_EQ(ExecuteWithStatementPasswords(upd), 1);
    EXPECT_TRUE(static_cast<bool>(upd.beforeOpen)); // the hook is attached again
}

TEST(StatementTableNames, HoldTheListInOrderPerProgram) {
    SetPasswordLayerVariant(PasswordLayerVariant::Main);
    EXPECT_EQ(StatementTableNames().size(), 62);
    EXPECT_EQ(StatementTableNames().first(), "Analyzer");
    EXPECT_EQ(StatementTableNames().last(), "SDBUnits");
    EXPECT_FALSE(StatementTableNames().contains("Users41"));
    SetPasswordLayerVariant(PasswordLayerVariant::Harvel);
    // This variant has one name more, 63 against 62, and ends with a different table.
    EXPECT_EQ(StatementTableNames().size(), 63);
    EXPECT_EQ(StatementTableNames().last(), "OsSDBExportsHist");
    // The variant is shared by the process, so it is put back for the tests that run later.
    SetPasswordLayerVariant(PasswordLayerVariant::Main);
}

} // namespace
