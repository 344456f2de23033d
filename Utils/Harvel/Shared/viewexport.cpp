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
        if (progressBar) {
            progressBar->SetMaximum(std::max(0, int(paths.size()) - 1));
            progressBar->SetPosition(0);
        }
        FileContentList files;
        for (const QString& path : paths) {
            files.emplace_back(path, ReadFileBytes(path));
            QFile::remove(path);
            if (progressBar)
                progressBar->SetPosition(std::min(progressBar->Maximum(), progressBar->Position() + 1));
        }
        MakePrivateFolder(m_tempDb, failure);
        ShowText(patienceText, messagePanel, pump);
        ImportExportFolder(files, m_tempDb, true, QString());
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
