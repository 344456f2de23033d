/*
 * Lays out the printed lot list: a page header with title and captions, one detail band for each
 * lot and a footer with date and page number. The texts are fetched from the language file first
 * and passed in, so the layout itself does not depend on the language. One column table places
 * both captions and values, which keeps them aligned.
 */
#include "lotprint.h"

#include "datamain.h"

#include "db/dataset.h"
#include "report/report.h"
#include "ui/datetext.h"

namespace harvel {

using namespace platform::report;

namespace {

constexpr double kLine = 6;   // millimetres a detail line
// An A4 page is 210 mm wide; less the two margins, 197.3 mm remain.
constexpr double kWidth = 210 - 2 * 6.35;

// The columns: the field printed, its share of the width.
struct PrintColumn {
    const char* field;
    double left, width;
};
// Each left edge is the sum of the widths before it, and the last column ends at 166 + 31 = 197,
// just inside kWidth. Changing one width means moving the columns after it.
const PrintColumn kColumns[] = {{"Marker", 0, 30},     {"StartDate", 30, 28},  {"EndDate", 58, 28},
                                {"LOTNumber", 86, 40}, {"Instrument", 126, 40}, {"Unit", 166, 31}};

Element& label(Band& band, const QString& name, const QRectF& rect, const QString& text, bool bold = false) {
    Element& e = band.add(ElementKind::Label, name, rect);
    e.text = text;
    e.font.setBold(bold);
    return e;
}

} // namespace

LotPrintTexts LotPrintTextsFromLanguage() {
    // The key doubles as the default, so a column without a translation is headed by its field
    // name.
    const auto column = [](const char* key) { return Lang(QStringLiteral("Columns"), QLatin1String(key), QLatin1String(key)); };
    return {Lang(QStringLiteral("Report"), QStringLiteral("Title"), QStringLiteral("Harvel Lots")),
            column("Marker"),
            column("Unit"),
            column("StartDate"),
            column("EndDate"),
            column("LOTNumber"),
            column("Instrument"),
            Lang(QStringLiteral("Report"), QStringLiteral("PrintedOn"), QStringLiteral("Printed on"))};
}

void BuildLotReport(Report& report, platform::db::Dataset& lots, const LotPrintTexts& texts) {
    // Empties the report first, so the same object can be built again without keeping old bands.
    report.clear();
    report.name = QStringLiteral("ppReport1");
    report.documentName = texts.title;
    report.page.leftMargin = report.page.rightMargin = report.page.topMargin = report.page.bottomMargin = 6.35;

    Band& header = report.addBand(BandKind::PageHeader, 22);
    Element& title = label(header, QStringLiteral("lb_Title"), {0, 0, kWidth, 9}, texts.title, true);
    title.font.setPointSize(14);
    // In the order of kColumns, not that of LotPrintTexts: the loop pairs captions, names and
    // columns by index.
    const QString captions[] = {texts.marker, texts.startDate, texts.endDate, texts.lotNumber, texts.instrument, texts.unit};
    const char* const names[] = {"lb_Marker", "lb_Startdate", "lb_EndDate", "lb_Lotnummer", "lb_Instrument", "lb_Unit"};
    for (int i = 0; i < 6; ++i)
        label(header, QLatin1String(names[i]), {kColumns[i].left, 13, kColumns[i].width, 6}, captions[i], true);
    Element& rule = header.add(ElementKind::Line, QStringLiteral("lnHeader"), {0, 20, kWidth, 0});
    rule.penWidth = 0.3;

    // Dates in the workstation's notation, as the grid and the wizard show and take them.
    const QString dateFormat = platform::ui::workstationDateFormat();
    int row = 0;
    // Walks the dataset itself and leaves it at its end; an empty one gives a report without
    // detail bands.
    for (lots.first(); !lots.eof(); lots.next(), ++row) {
        Band& line = report.addBand(BandKind::Detail, kLine);
        for (int i = 0; i < 6; ++i) {
            const platform::db::Field* f = lots.findField(QLatin1String(kColumns[i].field));
            QString text;
            // A missing field or a null value, such as the end date of an open lot, prints as a
            // blank cell.
            if (f && !f->isNull())
                text = f->dataType() == platform::db::FieldType::Date ? f->asDate().toString(dateFormat)
                                                                       : f->asString();
            // Row and column make the name unique: the third cell of the first lot is "d0_2".
            label(line, QStringLiteral("d%1_%2").arg(row).arg(i), {kColumns[i].left, 0.5, kColumns[i].width, kLine - 1}, text);
        }
    }

    Band& footer = report.addBand(BandKind::PageFooter, 8);
    label(footer, QStringLiteral("lb_PrintedOn"), {0, 1, 30, 6}, texts.printedOn);
    Element& date = footer.add(ElementKind::SystemField, QStringLiteral("PrintDate"), {30, 1, 40, 6});
    date.systemField = SystemFieldKind::PrintDate;
    date.displayFormat = dateFormat;
    // Starts 30 mm before the right edge and is aligned right, so the number ends flush with the
    // header line.
    Element& page = footer.add(ElementKind::SystemField, QStringLiteral("PageNo"), {kWidth - 30, 1, 30, 6});
    page.systemField = SystemFieldKind::PageNofM;
    page.alignment = Qt::AlignRight | Qt::AlignVCenter;
}

} // namespace harvel
