// The report engine: templates read and checked, elements by name, the
// generation into PDF files read back as text, pages and their limit.
#include "report/output.h"
#include "report/report.h"
#include "report/reporterror.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <cmath>
#include <functional>
#include <memory>
#include <limits>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace platform::report {
namespace {

// A pipeline of fixed values.
class FixedPipeline final : public DataPipeline {
public:
    // Keys match exactly, case included, so a template's "field" has to be written as it is here.
    std::map<QString, QVariant> values;
    // A field that is not in the map gives an invalid QVariant rather than an error; text() turns
    // that into an empty string.
    QVariant value(const QString& f) const override {
        const auto it = values.find(f);
        return it == values.end() ? QVariant() : it->second;
    }
    // With a format, the number of characters after its first point becomes the number of
    // decimals: "0.00" leaves "00", so 1.23456 gives "1.23". A format without a point gives none.
    // An empty format gives the value's own string form.
    QString text(const QString& f, const QString& format) const override {
        const QVariant v = value(f);
        if (v.isNull())
            return {};
        return format.isEmpty() ? v.toString() : QString::number(v.toDouble(), 'f', format.section('.', 1).size());
    }
    // The pipeline acts as a table of one row: the result field is returned when the key field
    // equals k, otherwise an invalid value. With ID 1 and Text "yes", looking up 1 gives "yes" and
    // looking up 2 gives nothing.
    QVariant lookup(const QString& key, const QVariant& k, const QString& result) const override {
        return value(key) == k ? value(result) : QVariant();
    }
};

// Wraps bands in the smallest valid template. The extra top-level keys stand before "bands", so a
// non-empty extra has to end with its own comma. Both texts go in with one arg() call, so a
// percent sign and digit inside the first is not taken for a place to fill with the second.
QString tmpl(const QString& bands, const QString& extra = {}) {
    return QStringLiteral(R"({"format": "ossira-report", "version": 1, "name": "t", %1 "bands": [%2]})")
        .arg(extra, bands);
}

// Each test gets a new report and a new directory, which is removed with its files when the test
// ends, so no layout or PDF passes from one test to another.
class ReportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Report report;
    // The text of each page of the report printed to PDF.
    QStringList pdfPages() {
        // Every call writes the same file name, so a second call in a test replaces the first PDF
        // and the text read back is that of the latest generation.
        const QString file = dir.filePath(QStringLiteral("r.pdf"));
        printToPdf(report, file);
        QPdfDocument doc;
        // A file that does not load is recorded as a failure but does not stop here; the page list
        // is then empty. Tests that go on to read pages[0] mostly assert the number of pages
        // first.
        EXPECT_EQ(doc.load(file), QPdfDocument::Error::None);
        QStringList pages;
        for (int i = 0; i < doc.pageCount(); ++i)
            pages << doc.getAllText(i).text();
        return pages;
    }
};

TEST_F(ReportTest, TemplatesThatAreNotValidAreErrorsAndLeaveNothingOfTheOldOne) {
    report.loadTemplate(tmpl(R"({"kind": "detail", "height": 20, "elements": [
        {"kind": "label", "name": "lb_Old", "rect": [0, 0, 50, 6], "text": "old"}]})"));
    // The template wrote "lb_Old", so this also fixes that element names are found whatever their
    // case.
    ASSERT_TRUE(report.has("LB_OLD"));
    // Each text breaks one rule and is otherwise well formed, apart from the first, which is cut
    // off in the middle of the JSON. The duplicate pair is "x" and "X": names that differ in case
    // alone count as the same.
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"not JSON", "{\"format\": "},
        {"not a template", R"({"a": 1})"},
        {"a later version", R"({"format": "ossira-report", "version": 2, "bands": []})"},
        {"no version", R"({"format": "ossira-report", "bands": []})"},
        {"unknown top key", tmpl("", R"("colour": 1,)")},
        {"unknown band", tmpl(R"({"kind": "middle", "height": 5})")},
        {"unknown element kind", tmpl(R"({"kind": "detail", "elements": [{"kind": "gauge", "name": "x", "rect": [0,0,1,1]}]})")},
        {"unknown property", tmpl(R"({"kind": "detail", "elements": [{"kind": "label", "name": "x", "rect": [0,0,1,1], "colr": "red"}]})")},
        {"duplicate name", tmpl(R"({"kind": "detail", "elements": [{"kind": "label", "name": "x", "rect": [0,0,1,1]},
                                                                   {"kind": "label", "name": "X", "rect": [0,0,1,1]}]})")},
        {"data text without field", tmpl(R"({"kind": "detail", "elements": [{"kind": "dbText", "name": "x", "rect": [0,0,1,1], "source": "s"}]})")},
        {"bad rect", tmpl(R"({"kind": "detail", "elements": [{"kind": "label", "name": "x", "rect": [0,0,1]}]})")},
        {"bad colour", tmpl(R"({"kind": "detail", "elements": [{"kind": "label", "name": "x", "rect": [0,0,1,1], "color": "blurple"}]})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The valid template is loaded again before each bad one. Without it the report would
        // already be empty after the first failure, and the later cases could not show that a
        // failed load clears what was there.
        report.loadTemplate(tmpl(R"({"kind": "detail", "height": 20, "elements": [
            {"kind": "label", "name": "lb_Old", "rect": [0, 0, 50, 6], "text": "old"}]})"));
        EXPECT_THROW(report.loadTemplate(c.text), ReportError);
        EXPECT_FALSE(report.has("lb_Old"));
        // Not even the bands read before the error stay behind: a failed load ends in an empty
        // layout, neither the old one nor half of the new one.
        EXPECT_TRUE(report.bands().empty());
    }
}

// A page of the report drawn into an image (50 dots a centimetre).
QImage drawnPage(Report& r) {
    // An A4 page at 5 dots a millimetre: 210 x 5 = 1050 and 297 x 5 = 1485. The 127 passed to
    // generate is the same scale in dots an inch, 5 x 25.4, and has to change together with this
    // size.
    QImage page(1050, 1485, QImage::Format_RGB32);
    // A new QImage has undefined pixels; without the fill two drawings of the same page could
    // differ where nothing is drawn.
    page.fill(Qt::white);
    QPainter painter(&page);
    r.generate(painter, 127, {});
    painter.end();
    return page;
}

// The same text is loaded into two reports and the drawn pages are compared pixel by pixel, with
// changes to the first report made in between. A layout shared between loads would show up either
// in that comparison or in the values checked one by one.
TEST_F(ReportTest, ATemplateReadAgainGivesTheSameLayoutAndEveryLoadItsOwnCopy) {
    // A text no other test reads: the first load parses it.
    const QString text = tmpl(R"(
        {"kind": "pageHeader", "height": 30, "visible": true, "elements": [
            {"kind": "label", "name": "lb_Head", "rect": [5, 2, 90, 9], "text": "Screening report", "tag": 12,
             "font": {"family": "DejaVu Sans", "size": 14, "bold": true, "italic": true}, "color": "#203080",
             "fill": "#eeeeee", "align": "center bottom", "frame": ["left", "bottom"], "frameWidth": 0.5},
            {"kind": "line", "name": "ln_1", "rect": [0, 20, 180, 0], "penWidth": 0.8, "color": "#800000"},
            {"kind": "rectangle", "name": "rc_1", "rect": [100, 2, 40, 15], "fill": "#ffff00"}]},
        {"kind": "detail", "height": 150, "elements": [
            {"kind": "dbText", "name": "tx_Name", "rect": [0, 0, 80, 6], "source": "_Pat", "field": "LastName",
             "format": "", "wrap": true, "frame": "box"},
            {"kind": "memo", "name": "Memo_1", "rect": [0, 10, 120, 30],
             "richText": "<p><b>Bold</b> and <span style='color:#c00000'>red</span> statement</p>"},
            {"kind": "memo", "name": "Memo_2", "rect": [0, 45, 120, 20], "text": "A plain memo"},
            {"kind": "chart", "name": "ppTeeChart", "rect": [0, 70, 120, 70],
             "chart": {"bottom": {"min": 17, "max": 50, "increment": 2},
                       "left": {"min": 0.0003, "max": 0.1, "log": true, "labels": false}, "frame": true}},
            {"kind": "variable", "name": "var_calc", "font": {"size": 8}}]},
        {"kind": "pageFooter", "height": 8, "elements": [
            {"kind": "system", "name": "sys_Date", "rect": [0, 0, 60, 6], "system": "printDate", "format": "dd.MM.yy"}]})",
        R"("documentName": "Read twice", "pageLimit": 1, "onPrintingComplete": "done",
           "page": {"width": 200, "height": 280, "margins": [11, 12, 13, 14]},)");
    FixedPipeline pat;
    pat.values = {{"LastName", "Musterfrau"}};
    report.setPipeline("_Pat", &pat);
    // The footer prints the date, so the time is fixed here and copied to the second report; the
    // clock could otherwise make the two pages differ.
    report.printTime = QDateTime(QDate(2026, 3, 5), QTime(9, 30));
    // The template describes the chart's axes but holds no series. Both reports therefore get the
    // same two points through this function before they are drawn.
    const auto fillChart = [](Report& r) {
        ChartSeries& s = r.find("ppTeeChart")->chart.addSeries(SeriesKind::Area, Qt::green);
        s.add(20, 0.001);
        s.add(40, 0.01);
    };
    report.loadTemplate(text);
    fillChart(report);
    // Drawn before the changes below, so the image holds the layout as it was parsed.
    const QImage parsed = drawnPage(report);

    // The parsed layout, changed as a report's preparation changes it.
    report.find("lb_Head")->text = "Changed";
    // Text, rich document, visibility and page setup are changed in turn, because a copy could be
    // deep for one of them and still share another.
    report.find("Memo_1")->document().setPlainText("another statement");
    report.find("tx_Name")->visible = false;
    report.page.bottomMargin = 40;

    Report again;
    again.setPipeline("_Pat", &pat);
    again.printTime = report.printTime;
    again.loadTemplate(text);
    EXPECT_EQ(again.documentName, "Read twice");
    EXPECT_EQ(again.pageLimit, 1);
    EXPECT_EQ(again.onPrintingComplete, "done");
    EXPECT_DOUBLE_EQ(again.page.width, 200);
    // The fourth of the template's margins, 14, is the bottom one, and the 40 set on the first
    // report has not reached this one.
    EXPECT_DOUBLE_EQ(again.page.bottomMargin, 14);
    EXPECT_EQ(again.find("lb_Head")->tag, 12);
    EXPECT_EQ(again.find("Memo_1")->document().toPlainText(), "Bold and red statement");
    EXPECT_TRUE(again.find("var_calc")->font.pointSizeF() == 8);
    fillChart(again);
    // QImage compares the pixels, so any difference in font, colour, frame, position or chart axis
    // fails here even if no check above names it.
    EXPECT_TRUE(drawnPage(again) == parsed);

    // A report loads its own copy: changing one leaves the other as it was.
    again.find("Memo_2")->document().setPlainText("changed");
    // Loading into a report that was changed replaces the whole layout; the "Changed" label from
    // above must be gone.
    report.loadTemplate(text);
    EXPECT_EQ(report.find("lb_Head")->text, "Screening report");
    EXPECT_EQ(report.find("Memo_2")->document().toPlainText(), "A plain memo");
    // The points added by fillChart belong to the earlier layout and do not survive a new load, so
    // a caller has to fill a chart again after each one.
    EXPECT_TRUE(report.find("ppTeeChart")->chart.series.empty());

    // Emptied, nothing of the template is left for a layout built in code.
    report.clear();
    EXPECT_EQ(report.find("lb_Head"), nullptr);
    EXPECT_TRUE(report.name.isEmpty() && report.documentName.isEmpty() && report.onPrintingComplete.isEmpty());
    EXPECT_EQ(report.pageLimit, 0);
    // Compared with a default PageSetup instead of a number, so a new default margin needs no
    // change here.
    EXPECT_DOUBLE_EQ(report.page.bottomMargin, PageSetup{}.bottomMargin);
}

// The template carries the handler's name as text, while the code that runs is the function set in
// printingComplete. The test checks the two separately.
TEST_F(ReportTest, TheTemplateNamesItsPrintingCompleteHandlerAndPrintingRunsIt) {
    const QString band = R"({"kind": "detail", "height": 20, "elements": [
        {"kind": "label", "name": "lb_A", "rect": [0, 0, 50, 6], "text": "a"}]})";
    report.loadTemplate(tmpl(band, R"("onPrintingComplete": "ppReportPrintingComplete",)"));
    EXPECT_EQ(report.onPrintingComplete, "ppReportPrintingComplete");
    int completed = 0;
    report.printingComplete = [&](Report&) { ++completed; };
    ReportPrinter printer;
    printer.device = Device::Printer;
    printer.showPrintDialog = false;
    // With a .pdf output name QPrinter writes a PDF file, so the path for Device::Printer runs to
    // its end without a real printer or a dialog.
    printer.printer().setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    EXPECT_TRUE(printer.print(report));
    EXPECT_EQ(completed, 1);
    pdfPages(); // a file written is no printing
    EXPECT_EQ(completed, 1);
    // A template without the key empties the name; the one from the earlier load is not carried
    // over.
    report.loadTemplate(tmpl(band));
    EXPECT_TRUE(report.onPrintingComplete.isEmpty());
}

TEST_F(ReportTest, ElementsPrintTheirSourcesWithFormatsAndLookups) {
    report.loadTemplate(tmpl(R"(
        {"kind": "pageHeader", "height": 15, "elements": [
            {"kind": "label", "name": "lb_Title", "rect": [0, 0, 100, 8], "text": "Screening report", "tag": 7}]},
        {"kind": "detail", "height": 40, "elements": [
            {"kind": "dbText", "name": "tx_Name", "rect": [0, 0, 80, 6], "source": "_Pat", "field": "LastName"},
            {"kind": "dbText", "name": "tx_MoM", "rect": [0, 8, 80, 6], "source": "_pat", "field": "MoM", "format": "0.00"},
            {"kind": "lookup", "name": "tx_Smoker", "rect": [0, 16, 80, 6], "source": "_Pat", "field": "Smoking",
             "lookup": {"source": "YesNo", "key": "ID", "result": "Text"}},
            {"kind": "variable", "name": "var_calc"},
            {"kind": "label", "name": "lb_Calc", "rect": [0, 24, 80, 6]}]},
        {"kind": "pageFooter", "height": 8, "elements": [
            {"kind": "system", "name": "sys_Page", "rect": [0, 0, 40, 6], "system": "pageNofM"}]})"));
    // The report is given the addresses of these pipelines, so they are declared here to outlive
    // every generation in the test.
    FixedPipeline pat, yesNo;
    pat.values = {{"LastName", "Musterfrau"}, {"MoM", 1.23456}, {"Smoking", 1}};
    // The lookup element reads Smoking, which is 1, from the patient and finds the row of this
    // table whose ID is 1, so "yes" is printed and not the 1.
    yesNo.values = {{"ID", 1}, {"Text", "yes"}};
    // Registered as "_PAT" while the elements name "_Pat" and "_pat": sources are matched without
    // regard to case, unlike the fields within FixedPipeline.
    report.setPipeline("_PAT", &pat);
    report.setPipeline("YesNo", &yesNo);
    int passes = 0;
    // The variable has no rectangle and prints nothing itself; its calculation writes into a label
    // of the same band. That label has to print the new text within the same pass, which "pass 1"
    // on the page shows.
    report.find("VAR_CALC")->onCalc = [&](Element&) { report.find("lb_calc")->text = QString("pass %1").arg(++passes); };
    // The translator gets the tag and the present text of a label. Tag 7 becomes "Bericht";
    // returning t unchanged keeps the others.
    report.translateLabels([](int tag, const QString& t) { return tag == 7 ? "Bericht" : t; });

    const QStringList pages = pdfPages();
    ASSERT_EQ(pages.size(), 1);
    for (const char* t : {"Bericht", "Musterfrau", "1.23", "yes", "pass 1", "1 / 1"})
        EXPECT_TRUE(pages[0].contains(QLatin1String(t))) << t << "\n" << pages[0].toStdString();
    // The format's two decimals must reach the page; "1.2346" would be the value rounded to four.
    EXPECT_FALSE(pages[0].contains("1.2346"));
    pdfPages();
    EXPECT_EQ(passes, 2); // the calculation runs on every generation pass
}

TEST(FormatNumberTest, TheNumberTakesThePlaceOfTheFormatsDigitsAndTheTextAroundThemStays) {
    // The place for the number is made of 0, # and the decimal point; other digits are plain text.
    // So "1:0" with 203 keeps "1:" and gives "1:203", and "ratio 0.000:1" with 0.5 puts three
    // decimals between "ratio " and ":1".
    const struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"1:0", 203, "1:203"},       {"0.00", 1.23456, "1.23"}, {"0.0 MoM", 1.24, "1.2 MoM"},
        {"(#0)", 5, "(5)"},          {"0", 2.4, "2"},           {"ratio 0.000:1", 0.5, "ratio 0.500:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(QLatin1String(c.format), c.value), QLatin1String(c.text)) << c.format;
    // Without a digit the format is text before the number as the field shows it.
    EXPECT_EQ(FormatNumber(QStringLiteral("mm "), 2.5), QStringLiteral("mm ") + FormatNumber(QString(), 2.5));
    // Without this, the comparison above would also hold if the number were left out on both
    // sides.
    EXPECT_FALSE(FormatNumber(QString(), 2.5).isEmpty());
}

TEST_F(ReportTest, PaintedElementsDrawIntoTheirRectangleOnEveryPass) {
    Band& detail = report.addBand(BandKind::Detail, 60);
    Element& e = detail.add(ElementKind::Painted, QStringLiteral("pic_Chart"), QRectF(10, 5, 100, 50));
    int calls = 0;
    QRectF seen;
    double seenMm = 0;
    // The callback receives its rectangle in the painter's units together with the number of those
    // units in a millimetre. It draws with the report's own painter, so its text reaches the PDF
    // as text that can be read back.
    e.onPaint = [&](QPainter& p, const QRectF& r, double mm) {
        ++calls;
        seen = r;
        seenMm = mm;
        p.drawText(r, Qt::AlignCenter, QStringLiteral("drawn by the caller"));
    };
    const QStringList pages = pdfPages();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QLatin1String("drawn by the caller")));
    EXPECT_EQ(calls, 1);
    // Stops the test before the divisions below if the scale was never set or is zero.
    ASSERT_GT(seenMm, 0);
    // Dividing by the scale brings the rectangle back to the 100 x 50 mm it was laid out with,
    // whatever the resolution of the PDF.
    EXPECT_NEAR(seen.width() / seenMm, 100, 0.01);
    EXPECT_NEAR(seen.height() / seenMm, 50, 0.01);

    e.visible = false; // a hidden element is not drawn
    // Prints again with the element hidden; the count staying at 1 shows that the callback is
    // skipped altogether.
    pdfPages();
    EXPECT_EQ(calls, 1);
}

TEST_F(ReportTest, BandsFlowOntoPagesUpToTheLimitAndTheFooterFollowsTheBottomMargin) {
    // Laid out in code, without a template.
    report.addBand(BandKind::PageFooter, 10).add(ElementKind::Label, "lb_Foot", {0, 0, 60, 6}).text = "footer";
    report.addBand(BandKind::Title, 200).add(ElementKind::Label, "lb_A", {0, 0, 60, 6}).text = "first band";
    // Title, detail and footer come to 200 + 150 + 10 = 360 mm, more than the 297 mm of an A4
    // page, so the detail band moves to a second page as a whole.
    report.addBand(BandKind::Detail, 150).add(ElementKind::Label, "lb_B", {0, 0, 60, 6}).text = "second band";
    EXPECT_EQ(pdfPages().size(), 2);
    // Reaching the limit is not an error: the bands that would start a further page are left out.
    // Without a limit set, the same layout gave two pages.
    report.pageLimit = 1;
    const QStringList limited = pdfPages();
    ASSERT_EQ(limited.size(), 1);
    EXPECT_TRUE(limited[0].contains("first band"));
    EXPECT_FALSE(limited[0].contains("second band"));

    // The bottom margin set at run time moves the footer up.
    QImage image(210, 297, QImage::Format_RGB32);
    // Gives the lowest row that has ink in column 20, or -1 for a blank image. At one dot a
    // millimetre the row is also a distance in millimetres from the top of the page.
    auto footerRow = [&](double bottomMargin) {
        report.page.bottomMargin = bottomMargin;
        image.fill(Qt::white);
        // 25.4 / 0.0254 is 1000 dots a metre, one a millimetre, which matches the 25.4 dots an
        // inch given to generate.
        image.setDotsPerMeterX(qRound(25.4 / 0.0254));
        image.setDotsPerMeterY(qRound(25.4 / 0.0254));
        // The frame draws a line along the bottom of the label, so the column scanned meets ink
        // there without depending on the shapes of the letters.
        report.find("lb_Foot")->frame = Frame::box();
        QPainter painter(&image);
        // The page limit of 1 set above still holds, so the second band cannot be drawn over the
        // first page in this single image.
        report.generate(painter, 25.4, {});
        painter.end();
        for (int y = 296; y > 0; --y)
            if (image.pixelColor(20, y) != Qt::white)
                return y;
        return -1;
    };
    const int low = footerRow(5);
    const int high = footerRow(30);
    // 30 mm less 5 mm is 25 rows; one row is allowed for rounding to whole dots.
    EXPECT_NEAR(low - high, 25, 1);
}

// Pages kept as drawings keep a picture as its image, between what is drawn
// under it and over it, as the report generated straight onto a device.
TEST_F(ReportTest, KeptPagesDrawPicturesInTheirPlaceBetweenTheOtherElements) {
    Band& band = report.addBand(BandKind::Title, 100);
    Element& under = band.add(ElementKind::Rectangle, "rc_Under", {0, 0, 60, 60});
    under.fill = Qt::black;
    QImage red(4, 4, QImage::Format_RGB32);
    // The picture is only 4 x 4 dots and has to be scaled to its 40 x 40 mm rectangle; in one
    // colour, scaling cannot change what is read back.
    red.fill(Qt::red);
    band.add(ElementKind::Image, "im_Logo", {10, 10, 40, 40}).picture = red;
    Element& over = band.add(ElementKind::Rectangle, "rc_Over", {30, 30, 40, 40});
    over.fill = Qt::blue;
    // The outline gets the fill's colour as well, so that no edge of another colour can be met at
    // a sampled point.
    over.color = Qt::blue;
    // Sets up the same blank A4 image for each of the three ways of drawing, so a difference
    // between them comes from the drawing alone.
    const auto page = [](const std::function<void(QPainter&)>& draw) {
        QImage image(840, 1188, QImage::Format_RGB32); // 4 dots a millimetre
        image.fill(Qt::white);
        image.setDotsPerMeterX(4000);
        image.setDotsPerMeterY(4000);
        QPainter painter(&image);
        draw(painter);
        painter.end();
        return image;
    };
    // 4 dots a millimetre are 4 x 25.4 = 101.6 dots an inch. This direct drawing is the measure
    // for the kept pages and their copy.
    const QImage direct = page([&](QPainter& p) { report.generate(p, 101.6, {}); });
    const ReportPages pages(report);
    const QImage kept = page([&](QPainter& p) { pages.paint(p, {}); });
    const std::unique_ptr<ReportPages> copied = pages.copy();
    const QImage copy = page([&](QPainter& p) { copied->paint(p, {}); });
    // The points cover each overlap: (20, 20) is picture over black, (40, 40) lies in all three
    // and shows the topmost, (5, 55) is in the lower rectangle alone, (65, 65) in the upper alone
    // and (80, 20) in none.
    const struct {
        double x, y; // millimetres in the band
        QColor colour;
    } points[] = {{20, 20, Qt::red}, {40, 40, Qt::blue}, {5, 55, Qt::black}, {65, 65, Qt::blue}, {80, 20, Qt::white}};
    for (const auto& pt : points) {
        SCOPED_TRACE(testing::Message() << pt.x << " mm, " << pt.y << " mm");
        // Elements are placed relative to the band, which starts at the margins because there is
        // no page header, so both margins are added before the change to dots.
        const QPoint at(qRound((report.page.leftMargin + pt.x) * 4), qRound((report.page.topMargin + pt.y) * 4));
        EXPECT_EQ(direct.pixelColor(at), pt.colour);
        EXPECT_EQ(kept.pixelColor(at), pt.colour);
        EXPECT_EQ(copy.pixelColor(at), pt.colour);
    }
    EXPECT_FALSE(report.onImage); // generating kept pages leaves the report as it was
}

TEST_F(ReportTest, DetailBandsFollowOneAnotherAsAListAndOtherKindsStayOne) {
    // Added first and yet expected after the last line: the kind of a band decides where it
    // prints, not the order of the calls.
    report.addBand(BandKind::Summary, 10).add(ElementKind::Label, "lb_Sum", {0, 0, 60, 6}).text = "summary";
    for (int i = 0; i < 60; ++i)
        report.addBand(BandKind::Detail, 8).add(ElementKind::Label, QStringLiteral("lb_%1").arg(i), {0, 0, 60, 6}).text =
            QStringLiteral("line %1").arg(i);
    // A second summary is refused at the call itself, and the report keeps the first one and still
    // prints below.
    EXPECT_THROW(report.addBand(BandKind::Summary, 10), ReportError);
    const QStringList pages = pdfPages();
    // The lines take 60 x 8 = 480 mm and the summary 10 more, which fits on two A4 pages but not
    // on one.
    ASSERT_EQ(pages.size(), 2); // 60 lines of 8 mm do not fit one page
    EXPECT_TRUE(pages[0].contains("line 0"));
    EXPECT_LT(pages[0].indexOf("line 1"), pages[0].indexOf("line 2"));
    EXPECT_TRUE(pages[1].contains("line 59"));
    EXPECT_TRUE(pages[1].contains("summary")); // after the last line
}

TEST_F(ReportTest, MemosAndPicturesReportTheirSizeAndMissingPicturesAreErrors) {
    Band& b = report.addBand(BandKind::Detail, 60);
    Element& memo = b.add(ElementKind::Memo, "Memo_1", {0, 0, 80, 40});
    memo.document().setHtml("<p>line one</p><p><b>line two</b></p>");
    const double h = memo.documentHeight();
    // Two lines of text must come to a believable height in millimetres. The bounds are wide
    // because the exact value depends on the fonts installed.
    EXPECT_GT(h, 3.0);
    EXPECT_LT(h, 20.0);
    // The height is measured against the width the rectangle has at the time of the call, so a
    // change of width needs no other step.
    memo.rect.setWidth(20);
    memo.document().setPlainText(QString("word ").repeated(40));
    EXPECT_GT(memo.documentHeight(), h); // narrower: more lines
    Element& image = b.add(ElementKind::Image, "ppImage1", {0, 45, 20, 10});
    // A file that cannot be read throws where it is loaded. The element stays in the band without
    // a picture, and the report still prints afterwards.
    EXPECT_THROW(image.loadPicture(dir.filePath("none.bmp")), ReportError);
    EXPECT_TRUE(pdfPages()[0].contains("word"));
}

TEST_F(ReportTest, AxesDrawAtMostTheirTickLimitOnTheGridOfTheirIncrement) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double minimum, maximum, increment;
        int ticks; // -1: bounded, not an exact count
    };
    // Ticks include both ends: 0 to 40 by 2 is 20 steps and 21 ticks, so a limit of kMaxAxisTicks
    // steps allows one tick more. An axis without a usable range or increment gets no ticks rather
    // than an error.
    const Case cases[] = {
        {"a plain axis", 0, 40, 2, 21},
        {"negative to positive", -1, 1, 0.5, 5},
        {"no increment", 0, 1, 0, 0},
        {"negative increment", 0, 1, -1, 0},
        {"increment not a number", 0, 1, nan, 0},
        {"maximum infinite", 0, inf, 1, 0},
        {"maximum below minimum", 5, 1, 1, 0},
        {"ten million increments", 0, 100, 0.00001, -1},
        {"exactly the limit", 0, kMaxAxisTicks, 1, kMaxAxisTicks + 1},
        {"one above the limit", 0, kMaxAxisTicks + 1, 1, -1},
        {"an increment too fine for a double", 0, 1e300, 1e-300, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartAxis axis;
        axis.minimum = c.minimum;
        axis.maximum = c.maximum;
        axis.increment = c.increment;
        const std::vector<double> ticks = axisTicks(axis);
        // A count of 0 or more is exact. The -1 cases ask for too many steps, so only the bounds
        // and the grid are checked: 100 / 0.00001 would be ten million.
        if (c.ticks >= 0) {
            EXPECT_EQ(static_cast<int>(ticks.size()), c.ticks);
            continue;
        }
        ASSERT_GE(ticks.size(), 1u);
        EXPECT_LE(static_cast<int>(ticks.size()), kMaxAxisTicks + 1);
        EXPECT_EQ(ticks.front(), c.minimum);
        // The last tick may pass the maximum by a rounding error, as it is calculated in doubles,
        // but not by a step.
        EXPECT_LE(ticks.back(), c.maximum * (1 + 1e-12));
        if (ticks.size() > 1) {
            const double multiple = (ticks[1] - ticks[0]) / c.increment; // still on the grid of the increment
            // 1e300 divided by 1e-300 is beyond a double and becomes infinite; the distance to the
            // nearest whole number would then mean nothing.
            if (std::isfinite(multiple)) {
                // A coarser step has to be a whole multiple of the increment, so ticks are left
                // out but none is moved off the grid. The tolerance grows with the multiple, as
                // the rounding error does.
                EXPECT_NEAR(multiple, std::round(multiple), 1e-6 * multiple);
            }
        }
    }

    // A chart with such axes prints, its labels apart from one another.
    Element& chart = report.addBand(BandKind::Detail, 80).add(ElementKind::Chart, "Chart1", {0, 0, 180, 80});
    // Both axes get the ten million steps, so the labels along the bottom and along the left are
    // thinned out in the same print.
    for (ChartAxis* axis : {&chart.chart.bottom, &chart.chart.left}) {
        axis->minimum = 0;
        axis->maximum = 100;
        axis->increment = 0.00001;
    }
    chart.chart.addSeries(SeriesKind::Line, Qt::red).add(0, 0);
    chart.chart.series.back().add(100, 100);
    const QStringList pages = pdfPages();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains("100")) << pages[0].left(300).toStdString();
    EXPECT_FALSE(pages[0].contains("0.5")) << pages[0].left(300).toStdString(); // would overlap 0 and 1
}

TEST_F(ReportTest, AMemoLargerThanItsRectangleCanHoldIsCutWithAMarkAndItsDocumentIsKept) {
    const QString mark = QStringLiteral("[\u2026]");
    struct Case {
        const char* what;
        QString text;
        bool cut;
    };
    // 200 empty lines run far below the 40 mm rectangle but hold nothing to read, so they must not
    // bring the mark. The last case repeats 22 characters up to about ten megabytes.
    const Case cases[] = {
        {"a memo that fits", QStringLiteral("a short statement"), false},
        {"blank lines below the rectangle", QStringLiteral("a short statement") + QString("\n").repeated(200), false},
        {"ten megabytes", QString("0123456789 abcdefghij ").repeated(10 * 1024 * 1024 / 22), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Detail bands add up as a list, so without this the memo of the case before would still
        // be printed.
        report.clear();
        Element& memo = report.addBand(BandKind::Detail, 60).add(ElementKind::Memo, "Memo_1", {0, 0, 80, 40});
        memo.document().setPlainText(c.text);
        // Counted before printing and compared afterwards: the cut is made for the page, and the
        // document must keep its full length for later prints.
        const int characters = memo.document().characterCount();
        const QStringList pages = pdfPages();
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages[0].contains(mark), c.cut);
        EXPECT_EQ(pages[0].contains(c.cut ? QString("the last line") : c.text.trimmed()), !c.cut);
        EXPECT_LT(pages[0].size(), 20000); // what a page holds, not the whole text
        EXPECT_EQ(memo.document().characterCount(), characters); // the memo itself is not cut
    }
}

TEST_F(ReportTest, ALayoutThatCannotGoOnThePageIsAnErrorNamingTheBandAndWritesNoFile) {
    // Every comparison with a value that is not a number is false, so a plain check for "too tall"
    // or "negative" would let such a height through. It needs a case of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(Report&)> layout;
        const char* named;
    };
    // The last member is text the error's detail has to contain. The heights are just over what
    // they break: header and title are 100 + 200 = 300 mm against A4's 297. Detail bands are
    // counted from 1, so the second of two is "detail band 2".
    const Case cases[] = {
        {"a detail band taller than the page", [](Report& r) { r.addBand(BandKind::Detail, 300); }, "detail band"},
        {"one of several detail bands",
         [](Report& r) {
             r.addBand(BandKind::Detail, 10);
             r.addBand(BandKind::Detail, 280);
         },
         "detail band 2"},
        {"a title band taller than the room below the header",
         [](Report& r) {
             r.addBand(BandKind::PageHeader, 100);
             r.addBand(BandKind::Title, 200);
         },
         "title band"},
        {"a page header taller than the page", [](Report& r) { r.addBand(BandKind::PageHeader, 290); },
         "page header band"},
        {"header and footer leaving no room",
         [](Report& r) {
             r.addBand(BandKind::PageHeader, 150);
             r.addBand(BandKind::PageFooter, 150);
         },
         "page header and footer"},
        {"a band without a height", [nan](Report& r) { r.addBand(BandKind::Summary, nan); }, "summary band"},
        {"a negative band", [](Report& r) { r.addBand(BandKind::Detail, -5); }, "detail band"},
        {"top and bottom margins taller than the page",
         [](Report& r) {
             r.page.topMargin = 200;
             r.page.bottomMargin = 100;
         },
         "top and bottom margins"},
        {"side margins wider than the page", [](Report& r) { r.page.leftMargin = 300; }, "left and right margins"},
        {"no paper", [](Report& r) { r.page.height = 0; }, "no paper size"},
    };
    const QString file = dir.filePath(QStringLiteral("bad.pdf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases change margins or paper size. Clearing also puts the page setup back to its
        // defaults, so each case fails for its own reason.
        report.clear();
        // Set after clear(), which empties the name; the error's operation has to tell which
        // report failed.
        report.name = QStringLiteral("Statistic");
        c.layout(report);
        // Layouts without a detail band get a small, harmless one, so the error expected is about
        // the layout under test and not about a report with no detail.
        if (!report.band(BandKind::Detail))
            report.addBand(BandKind::Detail, 10).add(ElementKind::Label, "x", {0, 0, 10, 5}).text = "x";
        // Caught by hand instead of with EXPECT_THROW, because the band named in the exception has
        // to be read.
        try {
            printToPdf(report, file);
            ADD_FAILURE() << "printed";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.detail().contains(QLatin1String(c.named))) << e.message().toStdString();
            EXPECT_TRUE(e.operation().contains(QLatin1String("Statistic")));
        }
        // All cases use the same file name, so a file left by one case would also be noticed in
        // those after it.
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST_F(ReportTest, AnArchiveFileThatCannotBeWrittenIsAnErrorAndLeavesNoFile) {
    report.addBand(BandKind::Detail, 10).add(ElementKind::Label, "x", {0, 0, 10, 5}).text = "x";
    // The directory "missing" is never created, so the file cannot be opened for writing. The
    // error has to reach the caller, who would otherwise take the report as stored.
    const QString file = dir.filePath("missing/r.pdf");
    EXPECT_THROW(printToPdf(report, file), ReportError);
    EXPECT_FALSE(QFile::exists(file));
}

// A memo shows its whole text: it grows with it and moves what stands below
// it across from it, its band grows; on a page that has no more room the
// text is set smaller to fit, and only what does not fit even then is cut
// with the mark.
TEST_F(ReportTest, AMemoGrowsWithItsTextAsFarAsThePageAllowsAndIsThenSetToFit) {
    const QString mark = QStringLiteral("[\u2026]");
    const QString statement = QStringLiteral(
        "The laboratory can not be hold responsible for their impact on the risk assessment ! Calculated risks "
        "have no diagnostic value! ");
    struct Case {
        const char* what;
        int repeats;      // of the statement in the memo
        double pageHeight;
        // What fitMemosToText is expected to do to the memo: enlarge its rectangle, reduce its
        // text scale, or reduce it and still lose text when printed.
        bool grows, smaller, cut;
    };
    // The same three repeats are used on a page with room and on one of 70 mm, so the page height
    // alone decides between growing and setting smaller.
    const Case cases[] = {
        {"a text that fits", 0, 297, false, false, false},
        {"three lines in a box of one", 3, 297, true, false, false},
        {"a page without room: set to fit", 3, 70, false, true, false},
        {"more than the page holds at the least size", 60, 70, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report.clear();
        report.pageLimit = 1;
        report.page.height = c.pageHeight;
        Band& band = report.addBand(BandKind::Detail, 30);
        // The box runs from 10 to 15 mm in the band and from 0 to 80 mm across. One line of 8
        // point text fits in it, three do not.
        Element& memo = band.add(ElementKind::Memo, "Memo_FMF", {0, 10, 80, 5});
        memo.font = QFont(QStringLiteral("DejaVu Sans"), 8);
        // A QTextDocument has a default font of its own, used for its layout, so it is given the
        // element's font explicitly.
        memo.document().setDefaultFont(memo.font);
        // The ending "the last words" shows later whether the text reached the page to its end.
        const QString text = c.repeats == 0 ? QStringLiteral("short") : statement.repeated(c.repeats).trimmed() +
                                                                             QStringLiteral(" the last words");
        memo.document().setPlainText(text);
        // Stands 5 mm under the memo and within its width, from 10 to 70 mm across, so it has to
        // move down when the memo grows.
        Element& below = band.add(ElementKind::Label, "lb_Below", {10, 20, 60, 4});
        below.text = QStringLiteral("below");
        // Starts at the same height but at 100 mm across, to the right of the memo's edge at 80,
        // so growth must leave it where it is.
        Element& beside = band.add(ElementKind::Label, "lb_Beside", {100, 20, 60, 4});
        beside.text = QStringLiteral("beside");
        // Takes 10 mm after the detail band. The memo may not grow into this room, or the summary
        // would go to a page that the limit of 1 leaves out.
        report.addBand(BandKind::Summary, 10).add(ElementKind::Label, "lb_End", {0, 0, 60, 4}).text = "end";
        // Called once the layout is complete, since the room left for a memo depends on the other
        // bands and on the page setup.
        report.fitMemosToText();
        if (c.grows) {
            EXPECT_GT(memo.rect.height(), 5.0);
            EXPECT_GE(memo.rect.height(), memo.documentHeight());
            EXPECT_NEAR(below.rect.top() - memo.rect.bottom(), 20 - 15, 1e-9); // the gap kept
            // The band grows by exactly what the memo gained over its first 5 mm, so the label
            // pushed down keeps its place inside the band.
            EXPECT_NEAR(band.height - 30, memo.rect.height() - 5, 1e-9);
        } else {
            // The 10 is the height of the summary band: with both margins, everything must still
            // fit on the page.
            EXPECT_LE(band.height + 10 + report.page.topMargin + report.page.bottomMargin, c.pageHeight + 1e-6);
        }
        EXPECT_DOUBLE_EQ(beside.rect.top(), 20); // not below the memo
        EXPECT_EQ(memo.textScale < 1.0, c.smaller);
        if (c.smaller) {
            EXPECT_GE(memo.textScale, Report::kMinMemoTextScale);
        }
        const QStringList pages = pdfPages();
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages[0].contains(mark), c.cut);
        // The printed text may break a line between these words, so white space is reduced to
        // single blanks before the search.
        EXPECT_EQ(pages[0].simplified().contains(c.repeats == 0 ? QStringLiteral("short") : QStringLiteral("the last words")),
                  !c.cut);
        EXPECT_TRUE(pages[0].contains("below"));
        EXPECT_TRUE(pages[0].contains("end")); // the next band still on the page
    }
}

// A word longer than the memo's line is broken at its edge, as a word
// processor does; what is printed is the memo's text unchanged: every
// character in its order and format, a letter with its accent whole, nothing
// that marks the breaks on the page.
TEST_F(ReportTest, AWordLongerThanTheLineIsBrokenAtTheEdgeAndPrintsAsWritten) {
    // An invisible character at which a line may break. The laid out copy may contain it, and it
    // is taken out before comparing, but the PDF text must not.
    const QChar zeroWidthSpace(0x200B);
    struct Case {
        const char* what;
        QString html;
    };
    // The long word starts after "Note: ", so it begins within a line. In the second case the
    // format changes inside the word, where a break must neither lose nor spread the bold.
    const Case cases[] = {
        {"one letter", QStringLiteral("Note: ") + QString(900, u'x')},
        {"in two formats", QStringLiteral("Note: ") + QString(400, u'a') + QStringLiteral("<b>") + QString(400, u'b') +
                               QStringLiteral("</b>") + QString(100, u'c')},
        {"letters with accents", QStringLiteral("Note: ") + QStringLiteral("é").repeated(500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report.clear();
        Element& memo = report.addBand(BandKind::Detail, 200).add(ElementKind::Memo, "Memo_1", {0, 0, 60, 150});
        memo.setRichText(c.html);
        const QString written = memo.document().toPlainText();
        // The image is never drawn on; it only gives the resolution for the layout. 12000 dots a
        // metre are the 12 a millimetre used below.
        QImage device(10, 10, QImage::Format_RGB32);
        device.setDotsPerMeterX(12000);
        device.setDotsPerMeterY(12000);
        const double perMm = 12.0;
        const std::unique_ptr<QTextDocument> printed = memo.documentToPrint(&device, 60 * perMm, 150 * perMm);
        // A null result means that the memo's own document can be printed as it stands. The
        // pointer owns any copy, so it has to live as long as this reference is used.
        const QTextDocument& laid = printed ? *printed : memo.document();
        // The text as written, lines apart, each but the last filled to the edge.
        QString joined;
        QList<int> lineLengths;
        for (QTextBlock b = laid.begin(); b.isValid(); b = b.next())
            for (int i = 0; i < b.layout()->lineCount(); ++i) {
                const QTextLine line = b.layout()->lineAt(i);
                // A line's start is counted from the beginning of its block, so it is cut from the
                // block's text and not from the whole document's.
                QString text = b.text().mid(line.textStart(), line.textLength());
                text.remove(zeroWidthSpace);
                joined += text;
                lineLengths.append(text.size());
                // 60 mm at 12 dots are 720 dots; one more is allowed for rounding. A word left
                // unbroken would be far wider.
                EXPECT_LE(line.naturalTextWidth(), 60 * perMm + 1) << i;
            }
        EXPECT_EQ(joined.simplified(), written.simplified());
        ASSERT_GE(lineLengths.size(), 4);
        EXPECT_EQ(lineLengths[2], lineLengths[1]); // the word fills its lines
        // Each character in the format it was written in; no accent apart from its letter.
        for (QTextBlock b = laid.begin(); b.isValid(); b = b.next())
            for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
                const QString text = it.fragment().text();
                const bool bold = it.fragment().charFormat().fontWeight() > QFont::Normal;
                for (qsizetype i = 0; i < text.size(); ++i) {
                    // These letters occur in the second case alone, where b was written bold and a
                    // and c were not.
                    if (text[i] == u'b' || text[i] == u'a' || text[i] == u'c') {
                        EXPECT_EQ(bold, text[i] == u'b');
                    }
                    // A combining accent at the start of a fragment, or after something other than
                    // its letter, would mean that the two were parted by a break or a change of
                    // format.
                    if (text[i] == QChar(0x0301)) {
                        ASSERT_TRUE(i > 0 && text[i - 1] == u'e');
                    }
                }
            }
        const QStringList pages = pdfPages();
        ASSERT_EQ(pages.size(), 1);
        EXPECT_FALSE(pages[0].contains(zeroWidthSpace));
        EXPECT_FALSE(pages[0].contains(QStringLiteral("[\u2026]")));
    }
}

// Rich text is bounded as the memo is: nested tables take twice the time to
// lay out for every level (22 levels were minutes for one page), so a memo
// holds tables at most a few deep, a few cells and a few pages of text.
TEST_F(ReportTest, RichTextWithTablesNestedTooDeepIsRefusedAtOnceAndShallowTablesPrint) {
    const auto nested = [](int depth) {
        QString html;
        for (int i = 0; i < depth; ++i)
            html += QStringLiteral("<table><tr><td>");
        html += QStringLiteral("innermost");
        for (int i = 0; i < depth; ++i)
            html += QStringLiteral("</td></tr></table>");
        return html;
    };
    const auto memoTemplate = [](const QString& html) {
        // The HTML is written as a JSON array of one string, and the brackets are then taken off
        // with mid(1) and chopped(1). What is left is a quoted string with its quotes and
        // backslashes escaped, ready for the template.
        return tmpl(QStringLiteral(R"({"kind": "detail", "height": 60, "elements": [{"kind": "memo", "name": "Memo_Static",
            "rect": [0, 0, 180, 60], "richText": %1}]})")
                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
    };
    QString html22 = nested(22);
    // Keeps the text short, so that it is the depth of the tables that gets it refused and not the
    // limit on characters.
    ASSERT_LT(html22.size(), 1000); // about 700 bytes
    struct Case {
        const char* what;
        QString html;
        const char* refused; // empty: it prints
    };
    // One table without nesting and with one cell in each row, which passes the depth limit and
    // goes over the limit of 1000 cells by one.
    QString cells = QStringLiteral("<table>");
    for (int i = 0; i < 1001; ++i)
        cells += QStringLiteral("<tr><td>%1</td></tr>").arg(i);
    cells += QStringLiteral("</table>");
    // Each bound is tried just past its edge or well beyond it: 4 levels print and 5 do not, and
    // 1024 x 1024 = 1048576 characters are four times the 262144 allowed.
    const Case cases[] = {
        {"22 levels", html22, "it nests tables 22 deep; a memo holds tables at most 4 deep"},
        {"5 levels", nested(5), "it nests tables 5 deep"},
        {"4 levels", nested(4), ""},
        {"a table of 1001 cells", cells, "its tables have 1001 cells; a memo holds at most 1000"},
        {"a megabyte of text", QStringLiteral("<p>") + QString("x").repeated(1024 * 1024) + QStringLiteral("</p>"),
         "a memo holds at most 262144"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Looks at the first character: an empty text starts with its terminating zero, which
        // counts as false and selects the case that prints.
        if (*c.refused) {
            try {
                report.loadTemplate(memoTemplate(c.html));
                ADD_FAILURE() << "the template was read";
            } catch (const ReportError& e) {
                EXPECT_TRUE(e.message().contains(QLatin1String(c.refused))) << e.message().toStdString();
                // The message has to name the element too, so that the memo at fault can be found
                // in a large template.
                EXPECT_TRUE(e.message().contains("Memo_Static")) << e.message().toStdString();
            }
            EXPECT_FALSE(report.has("Memo_Static"));
            // The same bound for a rich text a plug-in gives.
            Element memo(ElementKind::Memo, "Memo_DLL1");
            EXPECT_THROW(memo.setRichText(c.html), ReportError);
            // The text is refused before it reaches the document, which stays empty instead of
            // holding a part of it.
            EXPECT_TRUE(memo.document().isEmpty());
        } else {
            report.loadTemplate(memoTemplate(c.html));
            const QStringList pages = pdfPages();
            ASSERT_EQ(pages.size(), 1);
            EXPECT_TRUE(pages[0].contains("innermost"));
        }
    }
}

// The report preview prints with its Print button and with Ctrl+P.
TEST_F(ReportTest, ThePreviewPrintsWithCtrlP) {
    report.addBand(BandKind::Detail, 20).add(ElementKind::Label, "lb_1", {0, 0, 60, 6}).text = "shown";
    ReportPrinter printer;
    printer.device = Device::Screen;
    bool seen = false;
    // Queued before print() is called and run by the event loop of the modal dialog, while print()
    // is waiting. The variables captured by reference are still alive then, as the test has not
    // left print().
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        // Inside the lambda an ASSERT leaves the lambda and not the test, so the lines below never
        // use a null dialog.
        ASSERT_NE(dialog, nullptr) << "no preview shown";
        seen = true;
        QStringList printing;
        // All actions with the shortcut are collected, not just the first: Qt treats a shortcut
        // shared by two enabled actions as ambiguous and triggers neither.
        for (QAction* a : dialog->findChildren<QAction*>())
            if (a->shortcut() == QKeySequence(QKeySequence::Print))
                printing << a->text();
        // The expected text goes through the dialog's own translation context, so the comparison
        // does not depend on the language in use.
        EXPECT_EQ(printing, QStringList{QCoreApplication::translate("QPrintPreviewDialog", "Print")});
        // Closes the preview so that print() returns; otherwise the test would wait for a user.
        dialog->reject();
    });
    printer.print(report);
    // Tells a preview that was checked from one that never appeared, in which case the checks
    // inside the timer would not have run.
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace platform::report

