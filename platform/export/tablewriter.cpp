/*
 * Picks the writer and the file name extension that belong to a format, and makes the names of a
 * list distinct; a new format needs a case in both switches, since a value without one gets a null
 * writer and an empty extension.
 */
#include "tablewriter.h"

#include "writers.h"

#include <QSet>

namespace platform::exportfile {

std::unique_ptr<TableWriter> makeWriter(FileFormat format, const QString& path, const WriterOptions& options) {
    switch (format) {
    case FileFormat::Xlsx: return makeXlsxWriter(path, options);
    case FileFormat::Sav: return makeSavWriter(path, options);
    case FileFormat::Rtf: return makeRtfWriter(path, options);
    case FileFormat::Text: return makeTextWriter(path, options);
    case FileFormat::Sqlite: return makeSqliteWriter(path, options);
    }
    return nullptr;
}

QString extensionOf(FileFormat format) {
    switch (format) {
    case FileFormat::Xlsx: return QStringLiteral(".xlsx");
    case FileFormat::Sav: return QStringLiteral(".sav");
    case FileFormat::Rtf: return QStringLiteral(".rtf");
    case FileFormat::Text: return QStringLiteral(".txt");
    case FileFormat::Sqlite: return QStringLiteral(".sqlite");
    }
    return {};
}

// Names that differ only in case count as equal, and the first one keeps its text. With maxLength
// 8, "Age risk" given twice becomes "Age risk" and "Age ri_2": the name is cut further so that the
// suffix still fits.
QStringList uniqueNames(const QStringList& names, int maxLength) {
    QSet<QString> used;
    QStringList out;
    for (const QString& name : names) {
        QString candidate = name.left(maxLength);
        for (int n = 2; used.contains(candidate.toLower()); ++n) {
            const QString suffix = QStringLiteral("_%1").arg(n);
            candidate = name.left(maxLength - suffix.size()) + suffix;
        }
        used.insert(candidate.toLower());
        out << candidate;
    }
    return out;
}

} // namespace platform::exportfile
