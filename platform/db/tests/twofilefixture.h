#pragma once
// A local database folder with both files in use: patients in the main file
// and a user in the second-password file, and the passwords that encrypt them.
#include "dbfixture.h"

namespace dbtest {

inline const QString kMain = QStringLiteral("main-secret-1");
inline const QString kSecond = QStringLiteral("second-secret-2");
inline const QStringList kPrivate{"OsParam", "Users41"};

class TwoFileDbFixture : public LocalDbFixture {
protected:
    // Connects with the second-password tables in their own file, then adds
    // `patients` patients named namePrefix + number and one user.
    void setUpTwoFiles(int patients, const QString& namePrefix, const QString& userName) {
        DbFixture::SetUp();
        if (setUpStopped())
            return;
        conn = newConnection(kPrivate);
        conn->connect();
        TableDef users;
        users.name = "Users41";
        users.columns = {{"UserName", FieldType::FixedText, 20}, {"Level", FieldType::Integer, 0}};
        conn->createTable(users);
        Table t(conn.get(), "t", "OsPatient");
        t.open();
        for (int i = 0; i < patients; ++i)
            addPatient(t, namePrefix + QString::number(i), "First", {1990, 1, 1}, QStringLiteral("K%1").arg(i));
        Table u(conn.get(), "u", "Users41");
        u.open();
        u.append();
        u.field("UserName").setValue(userName);
        u.field("Level").setValue(1);
        u.post();
    }

    void encryptBoth() {
        Table t(conn.get(), "t", "OsPatient");
        t.open();
        t.enableEncryption(kMain);
        t.encryptTable();
        Table u(conn.get(), "u", "Users41");
        u.open();
        u.enableEncryption(kSecond);
        u.encryptTable();
    }
};

} // namespace dbtest
