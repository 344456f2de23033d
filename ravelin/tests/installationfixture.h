#pragma once
// A small installation on a temporary folder, as Ravelin finds it: ads.ini,
// the table-password settings, a database folder "Data" whose main file is
// encrypted under the main table password, with a table OsPatient of two rows
// and a second database folder "Second" with a table OsConfig.
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace ravelin::test {

inline void writeFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions =
                                                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    f.close();
    ASSERT_TRUE(QFile::setPermissions(path, permissions));
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Installation {
public:
    // Call from SetUp and check HasFatalFailure() afterwards.
    void create() {
        ASSERT_TRUE(root.isValid());
        folder = root.filePath("Lab Installation");
        ASSERT_TRUE(QDir().mkpath(folder + "/Data") && QDir().mkpath(folder + "/Second"));
        writeFile(folder + "/ads.ini", "[Databases]\r\nOssira5=./Data;L\r\n");
        ossira5::SaveTablePasswordConfig(ossira5::NewTablePasswordConfig(), folder + "/tablepasswords.ini");
        ossira5::SetTablePasswordConfig(ossira5::LoadTablePasswordConfig(folder + "/tablepasswords.ini"));
        using namespace platform::db;
        {
            auto db = open("Data");
            Connection& c = *db;
            TableDef pat;
            pat.name = "OsPatient";
            pat.columns = {{"Pat_ID", FieldType::AutoInc, 0}, {"LastName", FieldType::FixedText, 30}};
            c.createTable(pat);
            c.engine().execute("INSERT INTO OsPatient (LastName) VALUES ('Keepme')", {});
            c.engine().execute("INSERT INTO OsPatient (LastName) VALUES ('Another')", {});
            Table work(&c, "work");
            ossira5::EncryptTablesInFolder(0, c, work);
        }
        ASSERT_TRUE(open("Data")->engine().isEncrypted("OsPatient"));
        {
            auto db = open("Second");
            Connection& c = *db;
            TableDef config;
            config.name = "OsConfig";
            config.columns = {{"Config_ID", FieldType::AutoInc, 0}, {"IntValue", FieldType::Integer, 0}};
            c.createTable(config);
            c.engine().execute("INSERT INTO OsConfig (IntValue) VALUES (1)", {});
        }
    }

    // A connection on a database folder of the installation.
    std::unique_ptr<platform::db::Connection> open(const QString& database) const {
        auto c = std::make_unique<platform::db::Connection>(database);
        c->setConnectPath(folder + "/" + database);
        c->setPrivateTables({"OsParam", "Users41"});
        c->connect();
        return c;
    }

    void writeRavelinIni(const QByteArray& content) { writeFile(folder + "/Ravelin.INI", content); }

    // The rows of a one-column query on a database folder of the installation, joined by ",".
    QString values(const QString& database, const QString& sql) const {
        auto c = open(database);
        platform::db::Query q(c.get(), "q");
        ossira5::SetStatementPasswords(q);
        q.setSql(sql);
        q.open();
        QStringList rows;
        for (q.first(); !q.eof(); q.next())
            rows << q.fields().front()->asString();
        return rows.join(",");
    }
    QString patients() const { return values("Data", "SELECT LastName FROM OsPatient ORDER BY Pat_ID"); }

    QTemporaryDir root;
    QString folder; // the installation folder; its name has a blank
};

} // namespace ravelin::test
