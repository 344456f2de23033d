// kvtfill: writes analyser results from a CSV file into the download table
// KVT_REC4 of the installation beside this program, as the analyser interface
// would, so that the import can be tried by hand.
//
//   kvtfill results.csv
//
// The file's first line names the columns (Lastname, Firstname, Date, Time,
// Analyt, Result, Birth, PatID, LabID, Initial); dates are yyyy-MM-dd, times
// yyyy-MM-dd HH:mm:ss. The file is UTF-8 (with or without byte-order mark) or
// Windows-1252 as analysers write it. Every line is appended in one
// transaction, or none.
#include "core/serverconfig.h"
#include "import/kvtfill.h"

#include "db/connection.h"
#include "shell/localtimezone.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <exception>

int main(int argc, char** argv) {
    platform::shell::ReadLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: kvtfill <results.csv>\n";
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "kvtfill: cannot read " << args[1] << ": " << file.errorString() << "\n";
        return 1;
    }
    try {
        platform::db::Connection c(QStringLiteral("kvtfill"));
        ossira5::OpenInstallationDatabase(c);
        if (const QString fallback = ossira5::ServerFallbackText(c); !fallback.isEmpty())
            err << "kvtfill: " << fallback << "\n";
        const int n = ossira5::FillDownloadTable(c, file, args[1]); // a line at a time
        QTextStream(stdout) << n << " results written into KVT_REC4\n";
        return 0;
    } catch (const std::exception& e) {
        err << "kvtfill: " << QString::fromLocal8Bit(e.what()) << "\n";
        return 1;
    }
}
