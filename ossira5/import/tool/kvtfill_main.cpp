// kvtfill: writes analyser results from a CSV file into the download table
// KVT_REC4 of the installation beside this program, as the analyser interface
// would, so that the import can be tried by hand.
//
//   kvtfill results.csv
//
// The file's first line names the columns (Lastname, Firstname, Date, Time,
// Analyt, Result, Birth, PatID, LabID, Initial); dates are yyyy-MM-dd, times
// yyyy-MM-dd HH:mm:ss. Every line is appended in one transaction, or none.
#include "core/installation.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "import/kvtfill.h"

#include "db/connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: kvtfill <results.csv>\n";
        return 2;
    }
    if (!QFileInfo::exists(ossira5::DefaultTablePasswordConfigPath())) {
        err << "kvtfill: there is no installation beside this program (no "
            << ossira5::DefaultTablePasswordConfigPath() << "); start the program once first\n";
        return 1;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "kvtfill: cannot read " << args[1] << ": " << file.errorString() << "\n";
        return 1;
    }
    try {
        ossira5::EnsureInstallation();
        platform::db::Connection c(QStringLiteral("kvtfill"));
        c.setAliasName(QStringLiteral("Ossira5"));
        c.setPrivateTables({QStringLiteral("OsParam"), QStringLiteral("Users41")});
        ossira5::UseInstallationServer(c);
        c.connect();
        const int n = ossira5::FillDownloadTable(c, file, args[1]); // a line at a time
        QTextStream(stdout) << n << " results written into KVT_REC4\n";
        return 0;
    } catch (const std::exception& e) {
        err << "kvtfill: " << QString::fromLocal8Bit(e.what()) << "\n";
        return 1;
    }
}
