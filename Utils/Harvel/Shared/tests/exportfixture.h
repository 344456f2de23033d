#pragma once
// A folder database with the tables the export reads, a few patients, a key
// pair of the receiving side, and a hand-off that saves the container.
#include "sdbexport.h"

#include "crypto/blockciphers.h"
#include "db/connection.h"
#include "db/serversettings.h"

namespace dbtest { class ServerDatabase; }

#include <QDate>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace harvel::test {

// One key pair for every test of a program (made once: key making is slow),
// of 1024 bits: a stronger key than the default that a receiving side gives.
const platform::crypto::RsaKeyPair& ReceivingSideKeys();
// A number of the key as the settings hold it: hexadecimal, least
// significant byte first.
QByteArray KeyText(const QByteArray& bigEndian);

struct TPatientRow {
    int PatId = 0;
    int Flag = 0;
    QString LastName = QStringLiteral("Doe");
    QString PatientCode = QStringLiteral("PC1");
    QDate Dob = QDate(1990, 5, 1);
    QDate SampleDate = QDate(2026, 11, 2);
    QDate Edd = QDate(2027, 5, 1);
    int Refer = 1;
};

class TExportFixture {
public:
    // On a folder, or on a database of its own on the test server.
    explicit TExportFixture(const std::optional<platform::db::ServerSettings>& server = std::nullopt);
    ~TExportFixture();
    // Another connection on the same database (another workstation).
    std::unique_ptr<platform::db::Connection> NewConnection(const QString& name);

    platform::db::Connection& Db() { return *m_db; }
    // The database's name on the test server; empty on a folder.
    QString ServerDatabaseName() const;
    QString Folder() const { return m_dir.path(); }
    QString ExportTemp() const { return m_dir.filePath(QStringLiteral("program/ExportTemp")); }
    QString OutFolder() const { return m_dir.filePath(QStringLiteral("out")); }

    void AddPatient(const TPatientRow& row);
    void AddDoctor(int referId, int flag, const QString& lastName);
    QVariant Value(const QString& sql);
    qint64 Exec(const QString& sql);

    // A run of mode 1 that saves the container into OutFolder() (or, with
    // abort, closes the hand-off without an action).
    TExportRun Run(bool abort = false);
    TLastExport Last;
    QByteArray HandedOff; // the container the hand-off was given
    std::function<void()> DuringHandOff;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<dbtest::ServerDatabase> m_serverDb;
    std::unique_ptr<platform::db::Connection> m_db;
};

// The files of a container (decrypted with the receiving side's private key).
std::map<QString, QByteArray> OpenContainer(const QByteArray& container);
// The Records elements of a table file.
int CountRecords(const QByteArray& xml);
// Every file below a folder (recursively).
QStringList FilesBelow(const QString& folder);

} // namespace harvel::test
