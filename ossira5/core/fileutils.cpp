/*
 * Copies files in blocks, lists files by mask and gives the running program's version as four
 * numbers. A copy goes through a temporary file that replaces the destination only on commit, so a
 * failed copy leaves an existing destination as it was. Failures come back as return values: false
 * with an optional error text from the copy, an empty string from the version functions.
 */
#include "fileutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ossira5 {

namespace {

constexpr qint64 kBlockSize = 10000;

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// The version the program was built with; the application version when the
// build names none.
QString builtVersion() {
#ifdef OSSIRA5_VERSION
    return QStringLiteral(OSSIRA5_VERSION);
#else
    return QCoreApplication::applicationVersion();
#endif
}

QString runningProgram() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

// An existing destination with overwrite off counts as success: nothing is copied and the source
// is not even opened.
bool CopyFileBlocks(const QString& source, const QString& destination, bool overwrite, QString* error) {
    const QString op = QStringLiteral("copy %1 to %2").arg(source, destination);
    if (!overwrite && QFileInfo::exists(destination))
        return true;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, op + QStringLiteral(": ") + in.errorString());
    QSaveFile out(destination);
    // Without a temporary file beside the destination, opening fails instead of writing straight
    // over the old file.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(error, op + QStringLiteral(": ") + out.errorString());
    QByteArray block(kBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(block.data(), kBlockSize);
        if (read < 0) {
            out.cancelWriting();
            return fail(error, op + QStringLiteral(": reading failed: ") + in.errorString());
        }
        if (read == 0)
            break;
        const qint64 written = out.write(block.constData(), read);
        if (written != read) {
            // Taken before cancelWriting, which sets an error text of its own.
            const QString why = out.errorString();
            out.cancelWriting();
            return fail(error, op + QStringLiteral(": writing failed after %1 of %2 bytes of a block: %3")
                                        .arg(qMax<qint64>(written, 0))
                                        .arg(read)
                                        .arg(why));
        }
        // Lets the application handle events between blocks, so its handlers can run while the
        // copy is still unfinished.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    if (!out.commit())
        return fail(error, op + QStringLiteral(": ") + out.errorString());
    return true;
}

// Appends to the list without clearing it, sorted by name regardless of case; each path starts
// with the folder as the caller wrote it.
void FindFiles(QStringList& list, const QString& folder, const QString& mask) {
    const QDir dir(folder);
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    const QStringList names = dir.entryList({mask}, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names)
        if (!QFileInfo(dir.filePath(name)).isDir())
            list << prefix + name;
}

QString GetFileVersionText(const QString& fileName) {
    // The canonical path resolves symbolic links and is empty for a file that does not exist; any
    // file but the running program gives an empty text.
    const QString file = QFileInfo(fileName).canonicalFilePath();
    if (file.isEmpty() || file != QFileInfo(runningProgram()).canonicalFilePath())
        return {};
    return GetFileVersionText();
}

QString GetFileVersionText() {
    const QStringList parts = builtVersion().split(u'.');
    if (parts.size() > 4)
        return {};
    QStringList numbers;
    for (const QString& p : parts) {
        bool ok = false;
        const uint n = p.toUInt(&ok);
        // Each part must be a number that fits 16 bits, so "5.x" or an empty version gives an
        // empty text.
        if (!ok || n > 0xFFFF)
            return {};
        numbers << QString::number(n);
    }
    while (numbers.size() < 4)
        numbers << QStringLiteral("0");
    return numbers.join(u'.');
}

} // namespace ossira5
