#pragma once
// The last export rebuilt for viewing: the container kept in memory is
// decrypted with the content key kept beside it into an owner-only archive
// in a private folder (DataForView below ExportTemp), unpacked there, and
// rebuilt a record at a time as the tables of a private folder database
// (DataForView/TempDB). Beyond the container, the memory does not grow with
// the export. The clear-text archive is deleted once unpacked, its files once
// the tables are built, the rebuilt tables when the view ends.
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
