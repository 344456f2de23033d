#pragma once
// The last export rebuilt for viewing: the container kept in memory is
// decrypted with the content key kept beside it, unpacked and rebuilt as the
// tables of a private folder database (DataForView/TempDB below ExportTemp).
// The clear-text archive and files are deleted as soon as they are read;
// the rebuilt tables when the view ends.
#include "progress.h"

#include <QByteArray>
#include <QString>

namespace harvel {

class TExportView {
public:
    // Rebuilds the tables; raises (EOXPDecryptError, an archive or XML
    // error, a failed table) and then leaves nothing behind.
    TExportView(const QByteArray& container, const QByteArray& contentKey, const QString& exportTempFolder,
                IProgressBar* progressBar, const TextTarget& messagePanel, const EventPump& pump,
                const QString& patienceText = QStringLiteral("Please be patient..."));
    ~TExportView();
    TExportView(const TExportView&) = delete;
    TExportView& operator=(const TExportView&) = delete;

    // The folder database with the rebuilt tables.
    const QString& TempDbFolder() const { return m_tempDb; }

private:
    void RemoveFolders();
    QString m_viewFolder;
    QString m_tempDb;
};

} // namespace harvel
