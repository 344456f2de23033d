/*
 * Lays a finished statistic out as a report page and sends it to the screen or the printer. Build
 * refills the one report this object owns from the result window's run: letterhead, title lines,
 * then a painted element for the chart. Only a callback is stored for the chart, so the result
 * window's chart view must still exist when the page is generated.
 */
#include "statisticsprintout.h"
#include "statisticresultwindow.h"

#include "core/translation.h"

#include "report/output.h"
#include "report/report.h"
#include "report/reporterror.h"
#include "ui/dialogs.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QPainter>
#include <QPrinter>

namespace ossira5 {

using namespace platform::report;

namespace {

// Adds a text line as wide as the frame, 190 mm: an A4 page's 210 mm less the two 10 mm margins.
// The top counts from the band's own edge.
Element& label(Band& band, const QString& name, double top, double height, const QFont& font,
               const QString& text, Qt::Alignment align = Qt::AlignHCenter | Qt::AlignVCenter) {
    Element& e = band.add(ElementKind::Label, name, QRectF(0, top, 190, height));
    e.font = font;
    e.text = text;
    e.alignment = align;
    return e;
}

} // namespace

TF_QRStat::TF_QRStat(QObject* parent) : QObject(parent), QuickRep1(std::make_unique<Report>()) {
    setObjectName(QStringLiteral("F_QRStat"));
}

TF_QRStat::~TF_QRStat() = default;

Report& TF_QRStat::Build(TfRes& res) {
    Report& r = *QuickRep1;
    // The report is reused, so without this a second Build would add its bands to those of the
    // first.
    r.clear();
    r.name = r.documentName = QStringLiteral("Statistical Report");
    r.page.leftMargin = r.page.topMargin = r.page.rightMargin = r.page.bottomMargin = 10;
    const QFont small(QStringLiteral("Arial"), 8);
    QFont bold(QStringLiteral("Arial"), 12);
    bold.setBold(true);
    Band& header = r.addBand(BandKind::PageHeader, 38.9);
    Element& frame = header.add(ElementKind::Rectangle, QStringLiteral("HeaderFrame"), QRectF(0, 0, 190, 38.9));
    frame.frame = Frame::box();
    // Names, tops and the run's letterhead lines are matched by index; a change of order or number
    // must be made in all three.
    const char* fields[] = {"Title", "Name", "Tel_Fax", "Street", "Zip_City"};
    const double tops[] = {1.1, 5.8, 10.3, 15.1, 19.8};
    for (int i = 0; i < 5; ++i)
        label(header, QLatin1String(fields[i]), tops[i], 4.5, small, res.Run.letterhead[i]);
    Element& date = header.add(ElementKind::SystemField, QStringLiteral("PrintDate"), QRectF(0, 31.8, 188, 4.5));
    date.systemField = SystemFieldKind::PrintDate;
    date.font = small;
    date.alignment = Qt::AlignRight | Qt::AlignVCenter;
    const StatDefinition& d = res.Run.definition;
    const StatCaptions& c = res.Run.captions;
    Band& title = r.addBand(BandKind::Title, 65.9);
    Element& heading = label(title, QStringLiteral("QRLabel1"), 6.4, 6, bold, QStringLiteral("Statistical Report"));
    heading.tag = 400389;
    label(title, QStringLiteral("QRLabel7"), 12.7, 6, bold, StatParameterLine(d, c));
    label(title, QStringLiteral("QRLabel14"), 19.1, 6, bold, StatDateRangeLine(d, c));
    label(title, QStringLiteral("QRLabel2"), 25.4, 6, bold, StatGroupingLine(d, c));
    // Runs after the labels are added, as it can only reach those already in the report.
    r.translateLabels([](int id, const QString& text) { return GetText(id, text); });
    // The chart 32.3 mm from the left and 115.9 mm from the top edge of the page.
    Band& chartBand = r.addBand(BandKind::Summary, 90);
    // Turns the page position into one within the band by taking off what lies above it: 115.9 -
    // 10 - 38.9 - 65.9 = 1.1 mm. The picture then ends at 85.2 mm, inside the band's 90.
    const double top = 115.9 - r.page.topMargin - header.height - title.height;
    Element& chart =
        chartBand.add(ElementKind::Painted, QStringLiteral("QRImage1"), QRectF(32.3 - r.page.leftMargin, top, 145.8, 84.1));
    QChartView* view = res.ChartView;
    chart.onPaint = [view](QPainter& painter, const QRectF& target, double) {
        QGraphicsScene* scene = view->scene();
        // A chart without a geometry yet would give an empty source rectangle, so the whole scene
        // is drawn instead.
        scene->render(&painter, target, view->chart()->geometry().isEmpty() ? scene->sceneRect()
                                                                            : view->chart()->geometry(),
                      Qt::IgnoreAspectRatio); // stretched into the picture's box
    };
    return r;
}

// Layout and output share one try block, so a ReportError from either ends in a message to the
// user; other exceptions pass on to the caller.
void TF_QRStat::Print(TfRes& res, bool preview) {
    try {
        Report& r = Build(res);
        ReportPrinter printer;
        printer.device = preview ? Device::Screen : Device::Printer;
        printer.print(r);
    } catch (const ReportError& e) {
        platform::ui::Dialogs::error(QStringLiteral("print the statistic: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace ossira5
