#include "stagedfile.h"

#include "tablewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::exportfile {

void fail(const QString& what, const QString& file, const QString& why) {
    throw ExportError(QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(file), why).toStdString());
}

StagedFile::StagedFile(const QString& target) : m_target(QFileInfo(target).absoluteFilePath()) {
    const QFileInfo info(m_target);
    if (!info.absoluteDir().exists())
        fail(QStringLiteral("write"), m_target, QStringLiteral("the folder does not exist"));
    QTemporaryFile reserve(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    reserve.setAutoRemove(false);
    if (!reserve.open())
        fail(QStringLiteral("write"), m_target, reserve.errorString());
    m_temp = reserve.fileName();
    reserve.close();
}

StagedFile::~StagedFile() {
    if (!m_committed)
        QFile::remove(m_temp);
}

void StagedFile::commit() {
    // rename() replaces the target in one step: a reader sees the old file or the new one.
    if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) != 0)
        fail(QStringLiteral("put in place"), m_target, QString::fromLocal8Bit(std::strerror(errno)));
    // Patient data: readable by its owner only (the temporary file was made so).
    if (!QFile::setPermissions(m_target, QFile::ReadOwner | QFile::WriteOwner)) {
        m_committed = true;
        fail(QStringLiteral("make private"), m_target, QStringLiteral("its permissions could not be set"));
    }
    m_committed = true;
}

} // namespace platform::exportfile
