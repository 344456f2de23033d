/*
 * Lays out the median printout on a report and shows it as a print preview. The print button's
 * handler first makes sure that the display still fits the inputs, then Preview lets pending
 * events run, has Build fill a fresh report and sends it to the screen device. Build calculates
 * nothing: it copies texts, the selected chart and the week table from the window's own controls,
 * so whatever they show at that moment is what gets printed.
 */
#include "medianprintout.h"

#include "listprintout.h"
#include "medianwindow.h"
#include "medianchart.h"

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

void TF_QRMediane::Build(TF_Mediane& w, Report& report) {
    auto dateText = [](platform::ui::DBDateEdit* e) { return e->isBlank() ? QString() : e->text(); };
    const int rows = w.StringGrid1->rowCount(), cols = w.StringGrid1->columnCount();
    const double pixel = 25.4 / 96; // millimetres of a report pixel at zoom 100
    const double tableTop = 660 * pixel;
    // The band grows with the table: 24 pixels are 6.35 mm a row, starting at 174.625 mm. Up to 9
    // rows fit the minimum of 233.9 mm; 10 rows need 174.625 + 63.5 + 2 = 240.125 mm.
    platform::report::Band& band = AddListPrintoutHead(
        report, w.windowTitle(), w.cbParameter->currentText(),
        ListDateRangeText(dateText(w.EdMinDate), dateText(w.EdMaxDate),
                          TodayText()),
        std::max(233.9, tableTop + 24 * pixel * rows + 2));
    report.name = QStringLiteral("QRMediane");
    report.page.frame = true; // the median printout is framed on all four sides
    AddRightAligned(band, QStringLiteral("QRLabel5"), 72.2, 29.6, 60, w.cbOldRegression->text(), true);
    AddRightAligned(band, QStringLiteral("QRLabel6"), 140.5, 29.6, 60, w.cbNewRegression->text(), true);
    AddRightAligned(band, QStringLiteral("QRLabel2"), 17.5, 36.0, 17.5, GetText(400391, QStringLiteral("Formula")));
    const double lines[] = {42.3, 48.7, 55.0};
    const char* letterNames[] = {"QRLabel3", "QRLabel4", "QRLabel15"};
    QLabel* letters[] = {w.Label12, w.Label13, w.Label19};
    for (int i = 0; i < 3; ++i)
        AddRightAligned(band, QLatin1String(letterNames[i]), 25.9, lines[i], 25.9, letters[i]->text());
    // The arrays run in step: index 0 is the formula line, 1 to 3 are the coefficients, on the
    // same heights as the letters above.
    const char* oldNames[] = {"QRLabel8", "QRLabel10", "QRLabel12", "QRLabel16"};
    QLabel* old[] = {w.DBText1, w.DBText2, w.DBText3, w.DBText4};
    const char* newNames[] = {"QRLabel9", "QRLabel11", "QRLabel13", "QRLabel17"};
    QLabel* fresh[] = {w.Label7, w.Label16, w.Label18, w.Label14};
    const double tops[] = {36.0, 42.3, 48.7, 55.0};
    for (int i = 0; i < 4; ++i) {
        AddRightAligned(band, QLatin1String(oldNames[i]), 90.5, tops[i], 75, old[i]->text());
        AddRightAligned(band, QLatin1String(newNames[i]), 160.3, tops[i], 68, fresh[i]->text());
    }
    // The selected chart, 108 mm below the top of the printable area.
    AddChartPicture(band, QStringLiteral("QRImage1"), QRectF(31.0, 108.0 - 36.8, 148.2, 103.5), w.Chart1);
    // The week table, one label a cell.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // A cell that was never given an item yields null, as the heading cells of columns 2
            // and 4 do after InitWeekGrid; it prints as an empty label.
            const QTableWidgetItem* item = w.StringGrid1->item(r, c);
            AddPrintoutLabel(band, QStringLiteral("WeekLabel_%1_%2").arg(r).arg(c),
                             QRectF((64 + 80 * c) * pixel, tableTop + 24 * r * pixel, 70 * pixel, 17 * pixel),
                             item ? item->text() : QString(), Qt::AlignLeft | Qt::AlignVCenter, false, 11);
        }
}

void TF_QRMediane::Preview(TF_Mediane& window) {
    // The chart lays its titles and axes out in posted events.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    Report report;
    Build(window, report);
    platform::report::ReportPrinter printer;
    printer.device = platform::report::Device::Screen;
    printer.print(report);
}

// The order of the checks matters: commitTypedChange comes before the comparison, so
// DisplayMatchesInputs judges the inputs as that call leaves them.
void TF_Mediane::BtnPrintClick() {
    // The printout shows the display on screen, made of the inputs as they stand.
    if (Busy() || !commitTypedChange() || !DisplayMatchesInputs())
        return;
    TF_QRMediane::Preview(*this);
}

} // namespace ossira5
