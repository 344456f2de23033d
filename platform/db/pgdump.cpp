// The backup of a server database: a dump by the server's own tool.
#include "dberror.h"
#include "pgengine.h"

#include <libpq-fe.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace platform::db {

// Reads the settings of the live connection back from libpq, hands them to pg_dump and blocks
// until the tool ends; each failure is thrown as a DbError. The tool logs in with a session of its
// own, so writes this engine has not committed are not in the dump.
BackupCopy PgEngine::backupTo(const QString& targetFolder) {
    const QString op = "dump the server database " + m_serverName;
    if (!m_conn)
        throw DbError(op, ErrBadState, QStringLiteral("the connection is not open"));
    // What this connection logged in with, the password included.
    QString host, port, database, user, password, timeout;
    // libpq allocates this array and the caller has to free it; the loop copies each value it
    // needs into a QString, so nothing points into it after PQconninfoFree.
    PQconninfoOption* options = PQconninfo(m_conn);
    if (!options)
        throw DbError(op, ErrIo, QStringLiteral("the connection settings cannot be read (out of memory)"));
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        // A setting without a value leaves its variable empty, and further down an empty host,
        // port or user adds no argument.
        if (!o->val)
            continue;
        const QString key = QString::fromLatin1(o->keyword), val = QString::fromUtf8(o->val);
        if (key == QLatin1String("host"))
            host = val;
        else if (key == QLatin1String("port"))
            port = val;
        else if (key == QLatin1String("dbname"))
            database = val;
        else if (key == QLatin1String("user"))
            user = val;
        else if (key == QLatin1String("password"))
            password = val;
        else if (key == QLatin1String("connect_timeout"))
            timeout = val;
    }
    PQconninfoFree(options);

    const QString program = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (program.isEmpty())
        throw DbError(op, ErrIo, QStringLiteral("the server's dump tool pg_dump is not installed (Debian package "
                                                "postgresql-client)"));
    // A name of the database that is no plain file name is not used for the file.
    QString fileName = database;
    // "sales/north" becomes "sales_north", so a separator in the name cannot lead out of the
    // target folder.
    fileName.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    // An empty name gives "database.pgdump", and ".x" gives "database.x.pgdump" instead of a
    // hidden file.
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('.')))
        fileName.prepend(QStringLiteral("database"));
    fileName += QStringLiteral(".pgdump");
    const QString target = QDir(targetFolder).filePath(fileName);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PGPASSFILE"));
    // The password goes through the child's environment because arguments show in the process
    // list.
    if (!password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), password);
    else
        env.remove(QStringLiteral("PGPASSWORD"));
    // pg_dump has no option for the connect timeout, but its libpq reads this variable.
    if (!timeout.isEmpty())
        env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), timeout);
    // With --no-password the tool fails instead of prompting, which matters because the wait below
    // has no time limit.
    QStringList args{QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                     QStringLiteral("--file=") + target};
    if (!host.isEmpty())
        args << QStringLiteral("--host=") + host;
    if (!port.isEmpty())
        args << QStringLiteral("--port=") + port;
    if (!user.isEmpty())
        args << QStringLiteral("--username=") + user;
    // The database as a name (not a connection string) after "--".
    args << QStringLiteral("--") << database;

    QProcess dump;
    dump.setProcessEnvironment(env);
    dump.setProgram(program);
    dump.setArguments(args);
    dump.setProcessChannelMode(QProcess::SeparateChannels);
    dump.start();
    const bool finished = dump.waitForStarted(-1) && dump.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(dump.readAllStandardError()).trimmed();
    if (!finished || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        // A dump broken off halfway must not be left looking like a backup.
        QFile::remove(target);
        // A tool that never started has no exit code, so QProcess gives the reason; otherwise the
        // text reads like "pg_dump ended with status 1: " and the tool's error output.
        const QString why = !finished ? dump.errorString()
                            : dump.exitStatus() != QProcess::NormalExit
                                ? QStringLiteral("pg_dump ended abnormally")
                                : QStringLiteral("pg_dump ended with status %1").arg(dump.exitCode());
        throw DbError(op, ErrIo, output.isEmpty() ? why : why + ": " + output);
    }
    if (!QFile::exists(target))
        throw DbError(op, ErrIo, QStringLiteral("pg_dump wrote no file %1").arg(target));
    BackupCopy copy;
    // The bare file name, relative to targetFolder, not the full path.
    copy.files << fileName;
    return copy;
}

} // namespace platform::db
