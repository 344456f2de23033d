/*
 * Turns what the median window shows into a printed report with a page header and one long band
 * below it. Preview lets pending events run, has Build fill a fresh report, and passes it to the
 * printer for the screen. Build copies the texts out of the widgets at once, but the chart is
 * drawn only when the report paints, from the live scene. The window must therefore outlive the
 * printing, and no median is calculated here.
 */
#include "qrmediane.h"

#include "mediane.h"
#include "medianchart.h"

#include "calc/calcglobals.h"
#include "core/dm.h"
#include "core/translation.h"
#include "report/output.h"
#include "report/report.h"
#include "ui/dbdateedit.h"
#include "ui/dbtext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QGraphicsScene>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTableWidget>

namespace ossira5 {

using platform::report::BandKind;
using platform::report::Element;
using platform::report::ElementKind;
using platform::report::Report;

// A missing end is filled with `today`, a missing start is left empty: "01.03.2026" without an end
// gives "01.03.2026 - " and today's date, while an end alone gives " - " and that end. A text
// equal to `blank` counts as missing, just like an empty one.
QString MedianDateRangeText(const QString& minText, const QString& maxText, const QString& blank,
                            const QString& today) {
    const bool noMin = minText.trimmed().isEmpty() || minText == blank;
    const bool noMax = maxText.trimmed().isEmpty() || maxText == blank;
    if (noMin && noMax)
        return GetText(400564, QStringLiteral("all records"));
    return (noMin ? QString() : minText) + QStringLiteral(" - ") + (noMax ? today : maxText);
}

namespace {

constexpr double kPixel = 25.4 / 96; // millimetres of a report pixel at zoom 100

Element& text(platform::report::Band& band, const char* name, const QRectF& rect, const QString& caption,
              Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter, bool bold = false, int pixels = 13) {
    Element& e = band.add(ElementKind::Label, QLatin1String(name), rect);
    e.text = caption;
    e.alignment = align;
    e.font = QFont(QStringLiteral("DejaVu Sans"));
    e.font.setPointSizeF(pixels * 0.75); // pixels of the screen at 96 dots an inch
    e.font.setBold(bold);
    return e;
}

// A right-aligned label whose right edge stands at `right`.
QRectF rightAt(double right, double top, double width = 60) { return QRectF(right - width, top, width, 5.5); }

} // namespace

void TF_QRMediane::Build(TF_Mediane& w, Report& report) {
    report.clear();
    report.name = QStringLiteral("QRMediane");
    report.documentName = GetText(4133, QStringLiteral("Medians"));
    // A4 upright: the margins leave 190 mm across, which `width` repeats, and 277 mm down for both
    // bands together.
    report.page = platform::report::PageSetup{210, 297, 10, 10, 10, 10};
    const double width = 190;

    platform::report::Band& header = report.addBand(BandKind::PageHeader, 36.8);
    Element& frame = header.add(ElementKind::Rectangle, QStringLiteral("HeaderFrame"), QRectF(0, 0, width, 36.8));
    frame.penWidth = 0.3;
    Element& date = header.add(ElementKind::SystemField, QStringLiteral("QRSysData1"), QRectF(140, 31.0, 49, 5));
    date.systemField = platform::report::SystemFieldKind::PrintDate;
    date.alignment = Qt::AlignRight | Qt::AlignVCenter;
    date.font.setPointSizeF(11 * 0.75);
    // The three arrays run in parallel, so a further letterhead line needs an entry in each and a
    // higher loop bound.
    const QString letterhead[] = {LetterheadLine1, LetterheadLine2, LetterheadLine3};
    const double tops[] = {2.1, 8.5, 14.8};
    const char* names[] = {"QRHeaderZeile1", "QRHeaderZeile2", "QRHeaderZeile3"};
    for (int i = 0; i < 3; ++i)
        text(header, names[i], QRectF(0, tops[i], width, 6), letterhead[i], Qt::AlignCenter);

    const int rows = w.StringGrid1->rowCount(), cols = w.StringGrid1->columnCount();
    // 174.6 mm, level with the lower edge of the chart's box (71.2 + 103.5 = 174.7); moving one
    // means moving the other.
    const double tableTop = 660 * kPixel;
    // A table row takes 24 pixels or 6.35 mm, so up to nine rows keep the height at 233.9. Ten
    // rows need 240.1 mm, which with the 36.8 of the header still stays within the 277 mm of the
    // page; eleven exceed it.
    platform::report::Band& band = report.addBand(BandKind::Title, std::max(233.9, tableTop + 24 * kPixel * rows + 2));
    text(band, "QRLabel1", QRectF(0, 6.4, width, 6), w.windowTitle(), Qt::AlignCenter, true, 16);
    text(band, "QRLabel7", QRectF(0, 12.7, width, 6), w.cbParameter->currentText(), Qt::AlignCenter, true, 16);
    // Unfilled edits are passed on as empty strings below, so their placeholder text cannot reach
    // the paper as a date.
    const QString blank = w.EdMinDate->isBlank() ? w.EdMinDate->text() : QString();
    text(band, "QRLabel14", QRectF(0, 19.1, width, 6),
         MedianDateRangeText(w.EdMinDate->isBlank() ? QString() : w.EdMinDate->text(),
                             w.EdMaxDate->isBlank() ? QString() : w.EdMaxDate->text(), blank,
                             QLocale().toString(QDate::currentDate(), QLocale::ShortFormat)),
         Qt::AlignCenter, true, 16);
    // Only the captions of the two boxes are used, as column headings; whether they are ticked
    // makes no difference here.
    text(band, "QRLabel5", rightAt(72.2, 29.6), w.cbOldRegression->text(), Qt::AlignRight | Qt::AlignVCenter, true);
    text(band, "QRLabel6", rightAt(140.5, 29.6), w.cbNewRegression->text(), Qt::AlignRight | Qt::AlignVCenter, true);
    text(band, "QRLabel2", rightAt(17.5, 36.0, 17.5), GetText(400391, QStringLiteral("Formula")));
    // The same heights as the last three of `tops2`, so each letter stands on the row of its
    // coefficient; the first row belongs to "Formula".
    const double lines[] = {42.3, 48.7, 55.0};
    const char* letterNames[] = {"QRLabel3", "QRLabel4", "QRLabel15"};
    QLabel* letters[] = {w.Label12, w.Label13, w.Label19};
    for (int i = 0; i < 3; ++i)
        text(band, letterNames[i], rightAt(25.9, lines[i], 25.9), letters[i]->text());
    const char* oldNames[] = {"QRLabel8", "QRLabel10", "QRLabel12", "QRLabel16"};
    QLabel* old[] = {w.DBText1, w.DBText2, w.DBText3, w.DBText4};
    const char* newNames[] = {"QRLabel9", "QRLabel11", "QRLabel13", "QRLabel17"};
    QLabel* fresh[] = {w.Label7, w.Label16, w.Label18, w.Label14};
    const double tops2[] = {36.0, 42.3, 48.7, 55.0};
    // Row by row the old value ends at 90.5 mm and the new one at 160.3, so both columns are flush
    // right whatever the length of their texts.
    for (int i = 0; i < 4; ++i) {
        text(band, oldNames[i], rightAt(90.5, tops2[i], 75), old[i]->text());
        text(band, newNames[i], rightAt(160.3, tops2[i], 68), fresh[i]->text());
    }

    // The selected chart, drawn as vectors into its box.
    Element& chart = band.add(ElementKind::Painted, QStringLiteral("QRImage1"), QRectF(31.0, 108.0 - 36.8, 148.2, 103.5));
    TMedianChart* view = w.Chart1;
    // Captures the chart pointer, not a picture: the scene is rendered as it stands when the page
    // is painted. The plot is stretched to the box of 148.2 by 103.5 mm, whatever shape it has in
    // the window.
    chart.onPaint = [view](QPainter& p, const QRectF& target, double) {
        QGraphicsScene* scene = view->scene();
        scene->render(&p, target, view->chart()->sceneBoundingRect(), Qt::IgnoreAspectRatio);
    };

    // The week table, one label a cell.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // A cell never filled has no item; it still gets its label, with an empty text. Texts
            // in the table's own header views are not read.
            const QTableWidgetItem* item = w.StringGrid1->item(r, c);
            // Columns start 80 pixels apart and are 70 wide, which leaves a gap of 10. Eight
            // columns end at 694 pixels (183.6 mm); a ninth would pass the 190 mm of the page.
            Element& cell = band.add(ElementKind::Label, QStringLiteral("WeekLabel_%1_%2").arg(r).arg(c),
                                     QRectF((64 + 80 * c) * kPixel, tableTop + 24 * r * kPixel, 70 * kPixel,
                                            17 * kPixel));
            cell.text = item ? item->text() : QString();
            cell.font.setPointSizeF(11 * 0.75);
        }
}

void TF_QRMediane::Preview(TF_Mediane& window) {
    // The chart lays its titles and axes out in posted events.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The report is local and its chart element points into the window, so both have to stay alive
    // while print runs.
    Report report;
    Build(window, report);
    platform::report::ReportPrinter printer;
    printer.device = platform::report::Device::Screen;
    printer.print(report);
}

void TF_Mediane::BtnPrintClick() { TF_QRMediane::Preview(*this); }

} // namespace ossira5
