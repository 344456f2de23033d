#include "viewexport.h"

#include "exportcontainer.h"
#include "exportdata.h"

#include <QDir>

namespace harvel {

TExportView::TExportView(const QByteArray& container, const QByteArray& contentKey, const QString& exportTempFolder,
                         IProgressBar* progressBar, const TextTarget& messagePanel, const EventPump& pump,
                         const QString& patienceText)
    : m_viewFolder(QDir(exportTempFolder).filePath(QStringLiteral("DataForView"))),
      m_tempDb(QDir(m_viewFolder).filePath(QStringLiteral("TempDB")))
{
    try {
        const QString failure = QStringLiteral("Can't create temp directory:\r\n");
        RemoveFolders();
        MakePrivateFolder(m_viewFolder, failure);
        const QString archive = QDir(m_viewFolder).filePath(QStringLiteral("Data.zip"));
        DecryptExportFile(container, archive, std::nullopt, contentKey);
        const QStringList paths = UnzipToFolder(archive, m_viewFolder);
        QFile::remove(archive);
        MakePrivateFolder(m_tempDb, failure);
        ShowText(patienceText, messagePanel, pump);
        if (progressBar) {
            // A step a table (the archive's files but Metadata.xml and FileList.xml).
            progressBar->SetMaximum(std::max(1, int(paths.size()) - 2));
            progressBar->SetPosition(0);
        }
        // Each table's file is read a record at a time from its clear-text
        // copy in the private folder; the copies go once the tables are built.
        ImportExportFolder(OpenFromPaths(paths), m_tempDb, true, QString(), [&] {
            if (progressBar)
                progressBar->SetPosition(std::min(progressBar->Maximum(), progressBar->Position() + 1));
        });
        DeleteFiles(paths);
    } catch (...) {
        RemoveFolders();
        throw;
    }
}

TExportView::~TExportView()
{
    RemoveFolders();
}

void TExportView::RemoveFolders()
{
    QDir(m_viewFolder).removeRecursively();
}

} // namespace harvel
