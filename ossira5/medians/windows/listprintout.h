#pragma once
// What the median and the weight-regression printouts share: the A4 page
// with the laboratory's letterhead and the print date, the title band with
// the window's caption, the marker and the date range, labels placed as the
// printouts place them, and a window's chart drawn as vectors.
#include <QRectF>
#include <QString>

class QChartView;

namespace platform::report {
class Band;
class Element;
class Report;
} // namespace platform::report

namespace ossira5 {

// The date range: "all records" when both texts are empty, else the start
// (or nothing), " - " and the end (or `today`).
QString ListDateRangeText(const QString& minText, const QString& maxText, const QString& today);

// Today in the date format of the database client.
QString TodayText();

// Lays out the page, the page header and the title band (of at least
// `bandHeight` mm) with its three centred lines; returns the title band.
platform::report::Band& AddListPrintoutHead(platform::report::Report& report, const QString& caption,
                                            const QString& marker, const QString& dateRange, double bandHeight);

// A label of `pixels` screen pixels at 96 dots an inch.
platform::report::Element& AddPrintoutLabel(platform::report::Band& band, const QString& name, const QRectF& rect,
                                            const QString& text, Qt::Alignment align, bool bold = false,
                                            int pixels = 13);
// A right-aligned label whose right edge stands at `right` mm.
platform::report::Element& AddRightAligned(platform::report::Band& band, const QString& name, double right,
                                           double top, double width, const QString& text, bool bold = false);

// The chart of `view` drawn into `rect` of the band as vectors.
void AddChartPicture(platform::report::Band& band, const QString& name, const QRectF& rect, QChartView* view);

} // namespace ossira5
