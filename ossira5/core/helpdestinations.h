#pragma once
// The named destinations of a PDF file, read through Poppler: the PDF library
// of the platform opens and shows the help but gives no access to them.
#include <QByteArray>
#include <QPointF>
#include <QString>
#include <optional>

namespace ossira5 {

// A place in a PDF document: page (from 0) and point on the page in points
// from its top left corner. The viewer keeps its own zoom.
struct HelpDestination {
    int page = 0;
    QPointF location;
};

// The place of the named destination `name` (as written) in the PDF file
// `pdf`. Empty when the file has no such destination, or when it cannot be
// read (a damaged or protected file gives no destination, never an error).
std::optional<HelpDestination> FindNamedDestination(const QByteArray& pdf, const QString& name);

} // namespace ossira5
