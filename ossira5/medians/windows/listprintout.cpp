/*
 * Lays out the common parts of a printed list, with positions and sizes in millimetres.
 * AddListPrintoutHead comes first, since it clears the report; it sets up the page and the page
 * header and returns the title band. The caller then fills that band through AddPrintoutLabel,
 * AddRightAligned and AddChartPicture. The chart is not drawn at layout time but by a callback
 * when the report paints it.
 */
#include "listprintout.h"

#include "calc/calcglobals.h"
#include "core/dm.h"
#include "core/translation.h"
#include "report/report.h"

#include <QChartView>
#include <QDate>
#include <QGraphicsScene>
#include <QPainter>

namespace ossira5 {

using platform::report::Band;
using platform::report::BandKind;
using platform::report::Element;
using platform::report::ElementKind;

namespace {
constexpr double kWidth = 190; // A4 inside margins of 10 mm
}

// Texts of blanks count as empty. A start "A" without an end gives "A - " and today; an end "B"
// without a start gives " - B".
QString ListDateRangeText(const QString& minText, const QString& maxText, const QString& today) {
    const QString min = minText.trimmed(), max = maxText.trimmed();
    if (min.isEmpty() && max.isEmpty())
        return GetText(400564, QStringLiteral("all records"));
    return min + QStringLiteral(" - ") + (max.isEmpty() ? today : max);
}

// Without a data module the fixed day.month.year pattern stands in.
QString TodayText() {
    return QDate::currentDate().toString(DM ? DM->AdsSettings1.DateFormat : QStringLiteral("dd.MM.yyyy"));
}

Element& AddPrintoutLabel(Band& band, const QString& name, const QRectF& rect, const QString& text,
                          Qt::Alignment align, bool bold, int pixels) {
    Element& e = band.add(ElementKind::Label, name, rect);
    e.text = text;
    e.alignment = align;
    e.font = QFont(QStringLiteral("DejaVu Sans"));
    // A pixel at 96 dots an inch is 72 / 96 = 0.75 point, so the default 13 pixels become 9.75
    // points and the titles' 16 become 12.
    e.font.setPointSizeF(pixels * 0.75);
    e.font.setBold(bold);
    return e;
}

Element& AddRightAligned(Band& band, const QString& name, double right, double top, double width,
                         const QString& text, bool bold) {
    // The left edge follows from the right one: right 189 and width 40 start the label at 149.
    return AddPrintoutLabel(band, name, QRectF(right - width, top, width, 5.5), text,
                            Qt::AlignRight | Qt::AlignVCenter, bold);
}

Band& AddListPrintoutHead(platform::report::Report& report, const QString& caption, const QString& marker,
                          const QString& dateRange, double bandHeight) {
    report.clear();
    report.documentName = caption;
    report.page = platform::report::PageSetup{210, 297, 10, 10, 10, 10};
    Band& header = report.addBand(BandKind::PageHeader, 36.8);
    header.add(ElementKind::Rectangle, QStringLiteral("HeaderFrame"), QRectF(0, 0, kWidth, 36.8)).penWidth = 0.3;
    // The right edge is 140 + 49 = 189, 1 mm inside the frame, and the bottom 31 + 5 = 36 stays
    // within the header's 36.8.
    Element& date = header.add(ElementKind::SystemField, QStringLiteral("QRSysData1"), QRectF(140, 31.0, 49, 5));
    date.systemField = platform::report::SystemFieldKind::PrintDate;
    date.alignment = Qt::AlignRight | Qt::AlignVCenter;
    date.font.setPointSizeF(11 * 0.75);
    const QString letterhead[] = {LetterheadLine1, LetterheadLine2, LetterheadLine3};
    const double tops[] = {2.1, 8.5, 14.8};
    for (int i = 0; i < 3; ++i)
        AddPrintoutLabel(header, QStringLiteral("Header%1").arg(i + 1), QRectF(0, tops[i], kWidth, 6), letterhead[i],
                         Qt::AlignCenter);
    // The third title line ends at 19.1 + 6 = 25.1 mm; the caller's own elements belong below
    // that.
    Band& band = report.addBand(BandKind::Title, bandHeight);
    AddPrintoutLabel(band, QStringLiteral("QRLabel1"), QRectF(0, 6.4, kWidth, 6), caption, Qt::AlignCenter, true, 16);
    AddPrintoutLabel(band, QStringLiteral("QRLabel7"), QRectF(0, 12.7, kWidth, 6), marker, Qt::AlignCenter, true, 16);
    AddPrintoutLabel(band, QStringLiteral("QRLabel14"), QRectF(0, 19.1, kWidth, 6), dateRange, Qt::AlignCenter, true,
                     16);
    return band;
}

void AddChartPicture(Band& band, const QString& name, const QRectF& rect, QChartView* view) {
    Element& chart = band.add(ElementKind::Painted, name, rect);
    // The callback keeps the bare pointer, so the view must live until the report has been
    // painted, and the chart prints as it stands at that moment. Only the chart's rectangle of the
    // scene is rendered, stretched to fill the target without keeping its proportions.
    chart.onPaint = [view](QPainter& p, const QRectF& target, double) {
        view->scene()->render(&p, target, view->chart()->sceneBoundingRect(), Qt::IgnoreAspectRatio);
    };
}

} // namespace ossira5
