#include "stagedfile.h"

#include "tablewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace platform::exportfile {

namespace {

// The work folders of exports being written, beside their targets.
const char* const kWorkPrefix = ".export-work-";

} // namespace

void fail(const QString& what, const QString& file, const QString& why) {
    throw ExportError(QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(file), why).toStdString());
}

StagedFile::StagedFile(const QString& target) : m_target(QFileInfo(target).absoluteFilePath()) {
    const QFileInfo info(m_target);
    if (!info.absoluteDir().exists())
        fail(QStringLiteral("write"), m_target, QStringLiteral("the folder does not exist"));
    try {
        m_work.emplace(info.absolutePath(), QLatin1String(kWorkPrefix));
        m_temp = m_work->filePath(info.fileName());
        platform::shell::CreatePrivateFile(m_temp);
    } catch (const std::runtime_error& e) {
        m_work.reset();
        fail(QStringLiteral("write"), m_target, QString::fromUtf8(e.what()));
    }
}

StagedFile::~StagedFile() = default; // an uncommitted file goes with its work folder

QString StagedFile::workFilePath(const QString& name) const {
    if (!m_work)
        fail(QStringLiteral("write"), m_target, QStringLiteral("the file is put in place already"));
    return m_work->filePath(name);
}

void StagedFile::commit() {
    if (!m_work)
        fail(QStringLiteral("put in place"), m_target, QStringLiteral("the file is put in place already"));
    // Patient data: readable by its owner only (a library may have made the
    // file anew), before it leaves the private folder.
    if (!QFile::setPermissions(m_temp, QFile::ReadOwner | QFile::WriteOwner))
        fail(QStringLiteral("make private"), m_target, QStringLiteral("its permissions could not be set"));
    // The rename replaces the target in one step: a reader sees the old file or the new one.
    try {
        m_work->moveOut(QFileInfo(m_target).fileName(), m_target);
    } catch (const std::runtime_error& e) {
        fail(QStringLiteral("put in place"), m_target, QString::fromUtf8(e.what()));
    }
    m_work.reset(); // what else the work left goes with its folder
}

int StagedFile::RemoveAbandonedWrites(const QString& folder) {
    return platform::shell::RemoveAbandonedWorkFolders(folder, QLatin1String(kWorkPrefix));
}

} // namespace platform::exportfile
