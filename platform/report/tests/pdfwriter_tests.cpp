// The report layer's own PDF writer: the pages it writes show, read and
// search as the pages Qt's writer makes of the same drawings (rendered by
// poppler and by the PDF viewer's engine, their texts word for word), the
// subsets of its fonts hold the font's own glyphs, and what it does not
// write goes to Qt's writer.
#include "report/output.h"
#include "report/pagerecording.h"
#include "report/report.h"
#include "report/tests/pdfpages.h"
#include "report/truetypesubset.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTextDocument>
#include <functional>
#include <algorithm>
#include <gtest/gtest.h>
#include <zlib.h>

namespace platform::report {
namespace {

using namespace test;

// The PDF file Qt's own writer makes of what `draw` draws on it (as the
// archive was written before, and as the printer writes it).
QByteArray qtPdf(const QPageLayout& layout, const std::function<void(QPdfWriter&)>& draw) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(600);
    writer.setPageLayout(layout);
    draw(writer);
    return pdf;
}

QByteArray qtPdfOf(const ReportPages& pages) {
    return qtPdf(pages.pageLayout(), [&pages](QPdfWriter& writer) {
        QPainter painter(&writer);
        pages.paint(painter, [&writer] { return writer.newPage(); });
    });
}

QString saved(const QTemporaryDir& dir, const QString& name, const QByteArray& pdf) {
    const QString file = dir.filePath(name);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pdf);
    return file;
}

// A report with what a laboratory's designs draw: texts in several fonts,
// sizes, styles and colours (letters beyond ASCII among them), filled and
// framed labels, lines, rectangles, rich-text memos (one cut to its
// rectangle), a chart with areas, lines and marks, a logo and a picture
// with a transparent part.
void layOut(Report& r) {
    r.name = QStringLiteral("writer");
    Band& header = r.addBand(BandKind::PageHeader, 40);
    auto label = [](Band& b, const char* name, QRectF rect, const QString& text) -> Element& {
        Element& e = b.add(ElementKind::Label, QLatin1String(name), rect);
        e.text = text;
        return e;
    };
    Element& title = label(header, "lb_Title", {0, 0, 180, 10}, QStringLiteral("Prenatal screening report"));
    title.font = QFont(QStringLiteral("DejaVu Sans"), 16, QFont::Bold);
    title.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    Element& lab = label(header, "lb_Lab", {0, 12, 120, 6}, QStringLiteral("Laboratoire Müller & Søn – Ærøskøbing"));
    lab.font.setItalic(true);
    lab.color = QColor(0, 0, 128);
    Element& boxed = label(header, "lb_Box", {125, 12, 55, 8}, QStringLiteral("Risk ≥ 1:250 · µg/l · 5 €"));
    boxed.frame = Frame::box();
    boxed.fill = QColor(255, 255, 200);
    boxed.alignment = Qt::AlignRight | Qt::AlignVCenter;
    Element& line = header.add(ElementKind::Line, QStringLiteral("ln_1"), {0, 24, 180, 0});
    line.penWidth = 0.5;
    Element& rect = header.add(ElementKind::Rectangle, QStringLiteral("rc_1"), {0, 27, 40, 10});
    rect.fill = QColor(200, 230, 255);
    rect.color = QColor(128, 0, 0);
    QImage logo(240, 100, QImage::Format_RGB32);
    logo.fill(QColor(230, 230, 230));
    {
        QPainter p(&logo);
        p.fillRect(20, 20, 80, 60, QColor(0, 90, 160));
        p.fillRect(120, 30, 100, 40, QColor(200, 40, 40));
    }
    Element& image = header.add(ElementKind::Image, QStringLiteral("ppImage1"), {140, 26, 40, 14});
    image.picture = logo;
    image.alignment = Qt::AlignRight;

    Band& detail = r.addBand(BandKind::Detail, 200);
    const char* names[] = {"Name", "First name", "Date of birth", "Sample date", "Gestational age"};
    const char* values[] = {"Wójcik-Bäcker", "Zoë", "10.03.1991", "02.03.2026", "12 + 0"};
    for (int i = 0; i < 5; ++i) {
        label(detail, QString("lb_N%1").arg(i).toLatin1().constData(), {0, 4.0 + i * 5, 40, 5},
              QLatin1String(names[i]))
            .font.setPointSizeF(8.5);
        Element& v = label(detail, QString("lb_V%1").arg(i).toLatin1().constData(), {45, 4.0 + i * 5, 60, 5},
                           QString::fromUtf8(values[i]));
        v.font.setBold(i == 0);
        v.font.setPointSizeF(8.5);
    }
    Element& memo = detail.add(ElementKind::Memo, QStringLiteral("Memo_Tri21"), {110, 2, 70, 30});
    memo.document().setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    memo.document().setHtml(QStringLiteral(
        "<p><b style='color:#c00000'>Trisomy 21: the combined risk of 1:203 is at or above the cut-off of 1:250 "
        "(screen positive).</b></p><p>Trisomy 18: the combined risk of 1:14497 is below the cut-off of 1:100. "
        "<i>Ärztliche Beratung empfohlen.</i> <u>Underlined</u> words.</p>"));
    Element& cut = detail.add(ElementKind::Memo, QStringLiteral("Memo_Cut"), {110, 35, 70, 12});
    cut.document().setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    cut.document().setPlainText(QStringLiteral("A statement longer than its rectangle. ").repeated(12));
    Element& chart = detail.add(ElementKind::Chart, QStringLiteral("ppTeeChart"), {0, 32, 105, 70});
    chart.font = QFont(QStringLiteral("DejaVu Sans"), 6.5);
    chart.chart.bottom = {17, 50, 2, false, true, {}};
    chart.chart.left = {0.000316, 0.1, 0, true, false, {}};
    ChartSeries& band = chart.chart.addSeries(SeriesKind::Area, QColor(255, 134, 125));
    band.add(17, 0.1);
    band.add(50, 0.1);
    ChartSeries& cutOff = chart.chart.addSeries(SeriesKind::Area, QColor(255, 255, 0));
    cutOff.add(17, 1 / 250.0);
    cutOff.add(50, 1 / 250.0);
    ChartSeries& age = chart.chart.addSeries(SeriesKind::Area, QColor(0, 128, 0));
    ChartSeries& curve = chart.chart.addSeries(SeriesKind::Line, Qt::black);
    for (int a = 17; a <= 50; ++a) {
        const double risk = 1 / (1000.0 * std::exp(-(a - 17) * 0.17));
        age.add(a, std::min(risk, 1 / 250.0), QString::number(a));
        curve.add(a, risk);
    }
    ChartSeries& bar = chart.chart.addSeries(SeriesKind::Line, Qt::black);
    bar.penWidth = 7;
    bar.flatCaps = true;
    bar.add(35, 0.0001, QStringLiteral("risk = 1: 203"));
    bar.add(35, 1 / 203.0, QStringLiteral("risk = 1: 203"));
    ChartSeries& marks = chart.chart.addSeries(SeriesKind::Line, Qt::black);
    marks.showLine = false;
    marks.marksVisible = true;
    marks.add(17, 0.1, QStringLiteral("1:10"));
    marks.add(17, 0.01, QStringLiteral("1:100"));
    marks.add(45, 1 / 250.0, QStringLiteral("Cut Off"));
    QImage seal(60, 60, QImage::Format_ARGB32);
    seal.fill(Qt::transparent);
    {
        QPainter p(&seal);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0, 120, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(5, 5, 50, 50);
    }
    Element& stamp = detail.add(ElementKind::Image, QStringLiteral("img_Seal"), {110, 60, 20, 20});
    stamp.picture = seal;
    Band& footer = r.addBand(BandKind::PageFooter, 8);
    Element& page = footer.add(ElementKind::SystemField, QStringLiteral("sys_Page"), {0, 0, 40, 6});
    page.systemField = SystemFieldKind::PageNofM;
}

class PdfWriterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(PdfWriterTest, ThePagesShowReadAndSearchAsTheReportDrawsThemOntoQtsWriter) {
    Report report;
    layOut(report);
    report.printTime = QDateTime(QDate(2026, 3, 5), QTime(9, 30));
    const ReportPages pages(report);
    ASSERT_TRUE(pages.recording());
    // The report drawn straight onto Qt's writer (never recorded), the
    // recording drawn again onto it (as the printer gets it), and the
    // recording written by the report layer (the archive).
    const QByteArray direct = qtPdf(pages.pageLayout(), [&report](QPdfWriter& writer) { report.generate(writer); });
    const QString directFile = saved(dir, "direct.pdf", direct);
    const QString printedFile = saved(dir, "printed.pdf", qtPdfOf(pages));
    const QString archiveFile = saved(dir, "archive.pdf", pdfOf(pages));

    // Every word where the report put it, for poppler and for the viewer.
    const QString text = PopplerText(directFile);
    ASSERT_TRUE(text.contains(QStringLiteral("Wójcik-Bäcker"))) << text.toStdString();
    ASSERT_TRUE(text.contains(QStringLiteral("Ærøskøbing"))) << text.toStdString();
    // (The viewer's engine guesses where lines and paragraphs break: the words compared.)
    const auto words = [](const QStringList& pages) { return pages.join(' ').simplified().toStdString(); };
    const QImage directPage = RenderPdfPage(directFile, 1, 100);
    ASSERT_FALSE(directPage.isNull());
    const QSize size(827, 1170);
    const QImage directView = ViewerPage(directFile, 0, size);
    for (const QString& file : {printedFile, archiveFile}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(PopplerText(file), text);
        EXPECT_EQ(words(PdfPageTexts(file)), words(PdfPageTexts(directFile)));
        // The same page, rendered: only edges a rendering pixel apart may differ.
        const double poppler = DifferingShare(directPage, RenderPdfPage(file, 1, 100));
        const double viewer = DifferingShare(directView, ViewerPage(file, 0, size));
        EXPECT_LT(poppler, 0.002) << poppler;
        EXPECT_LT(viewer, 0.002) << viewer;
        std::printf("differing: poppler %.5f viewer %.5f\n", poppler, viewer);
    }
}

// A subset holds the font's own glyphs under their new numbers: outlines
// (composites with their components) and advances.
TEST_F(PdfWriterTest, ASubsetHoldsTheFontsOwnGlyphs) {
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    dejaVu.setPixelSize(200);
    const QRawFont raw = QRawFont::fromFont(dejaVu);
    const std::shared_ptr<const TrueTypeFont> font = TrueTypeFont::of(raw);
    ASSERT_TRUE(font);
    EXPECT_EQ(font, TrueTypeFont::of(raw)); // read once
    EXPECT_EQ(font->unitsPerEm(), 2048);
    // Letters with marks are composites in this font: their parts come along.
    const QString text = QStringLiteral("Åçé Wójcik 1:250 €");
    std::vector<quint16> glyphs{0};
    for (const quint32 g : raw.glyphIndexesForString(text))
        if (std::find(glyphs.begin(), glyphs.end(), g) == glyphs.end())
            glyphs.push_back(static_cast<quint16>(g));
    const std::vector<quint16> all = font->withComponents(glyphs);
    ASSERT_GT(all.size(), glyphs.size()); // components appended
    EXPECT_TRUE(std::equal(glyphs.begin(), glyphs.end(), all.begin()));
    for (const QChar c : text)
        if (c != u' ') {
            EXPECT_EQ(uint(font->characterOf(static_cast<quint16>(raw.glyphIndexesForString(c).value(0)))), uint(c.unicode()));
        }

    const QRawFont sub(font->subset(all), 200);
    ASSERT_TRUE(sub.isValid());
    QList<quint32> renumbered;
    for (std::size_t i = 0; i < all.size(); ++i)
        renumbered << static_cast<quint32>(i);
    const QList<QPointF> advances = sub.advancesForGlyphIndexes(renumbered, QRawFont::UseDesignMetrics);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i]);
        EXPECT_EQ(sub.pathForGlyph(static_cast<quint32>(i)), raw.pathForGlyph(all[i]));
        EXPECT_NEAR(advances[static_cast<qsizetype>(i)].x(), font->advance(all[i]) * 200.0 / 2048, 1.0 / 64); // in 64ths of a pixel
    }
    // The outlines without hinting: no hinting tables.
    for (const char* tag : {"cvt ", "fpgm", "prep"})
        EXPECT_TRUE(sub.fontTable(tag).isEmpty()) << tag;

    // Compressed piece by piece (the glyphs once), it is the same program.
    for (int pass = 0; pass < 2; ++pass) {
        qsizetype length = 0;
        const QByteArray deflated = font->deflatedSubset(all, &length);
        QByteArray inflated(length, Qt::Uninitialized);
        uLongf size = static_cast<uLongf>(length);
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                             reinterpret_cast<const Bytef*>(deflated.constData()), static_cast<uLong>(deflated.size())),
                  Z_OK);
        EXPECT_EQ(inflated, font->subset(all)) << pass;
    }
}

TEST_F(PdfWriterTest, AFontThatMayNotBeEmbeddedOrHasNoTrueTypeOutlinesIsNoneToEmbed) {
    const QRawFont raw = QRawFont::fromFont(QFont(QStringLiteral("DejaVu Sans")));
    const auto tables = [&raw](const char* without, quint16 fsType) {
        return [&raw, without, fsType](const char* tag) {
            QByteArray t = qstrcmp(tag, without) == 0 ? QByteArray() : raw.fontTable(tag);
            if (qstrcmp(tag, "OS/2") == 0)
                qToBigEndian<quint16>(fsType, t.data() + 8);
            return t;
        };
    };
    EXPECT_TRUE(TrueTypeFont::fromTables(tables("", 0x0000)));   // installable
    EXPECT_TRUE(TrueTypeFont::fromTables(tables("", 0x0004)));   // preview and print
    EXPECT_FALSE(TrueTypeFont::fromTables(tables("", 0x0002)));  // restricted licence
    EXPECT_FALSE(TrueTypeFont::fromTables(tables("", 0x0200)));  // bitmaps only
    EXPECT_FALSE(TrueTypeFont::fromTables(tables("glyf", 0)));   // outlines of another kind
    EXPECT_FALSE(TrueTypeFont::fromTables(tables("head", 0)));
}

// Several pages in order, on a paper turned for a page wider than high
// (the printer's pages and the archive's).
TEST_F(PdfWriterTest, EveryPageInItsOrderAndOnItsPaper) {
    Report report;
    report.page.width = 297;
    report.page.height = 210;
    for (int i = 1; i <= 3; ++i)
        report.addBand(BandKind::Detail, 150).add(ElementKind::Label, QStringLiteral("lb_%1").arg(i), {0, 0, 80, 6}).text =
            QStringLiteral("page %1 of the report").arg(i);
    const ReportPages pages(report);
    ASSERT_TRUE(pages.recording());
    EXPECT_EQ(pages.count(), 3);
    const QString file = saved(dir, "pages.pdf", pdfOf(pages));
    QPdfDocument doc;
    ASSERT_EQ(doc.load(file), QPdfDocument::Error::None);
    ASSERT_EQ(doc.pageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(doc.getAllText(i).text().contains(QStringLiteral("page %1 of the report").arg(i + 1)));
        EXPECT_NEAR(doc.pagePointSize(i).width(), 842, 1);
        EXPECT_NEAR(doc.pagePointSize(i).height(), 595, 1);
    }
    const QString printed = saved(dir, "printed.pdf", qtPdfOf(pages));
    QPdfDocument printedDoc;
    ASSERT_EQ(printedDoc.load(printed), QPdfDocument::Error::None);
    ASSERT_EQ(printedDoc.pageCount(), 3);
    EXPECT_NEAR(printedDoc.pagePointSize(0).width(), 842, 1);
    EXPECT_NEAR(printedDoc.pagePointSize(0).height(), 595, 1);
}

// What the recording cannot keep exactly: the pages are kept as pictures
// and written by Qt's writer, with the same text, the pages after the one
// the recording refused as well.
TEST_F(PdfWriterTest, PagesTheRecordingCannotKeepArePicturesForQtsWriter) {
    const struct {
        const char* what;
        std::function<void(Band&)> layOut;
        const char* refused;
    } cases[] = {
        {"a gradient",
         [](Band& b) {
             Element& e = b.add(ElementKind::Painted, QStringLiteral("pic_Gradient"), {0, 10, 60, 20});
             e.onPaint = [](QPainter& p, const QRectF& r, double) {
                 QLinearGradient g(r.topLeft(), r.topRight());
                 g.setColorAt(0, Qt::white);
                 g.setColorAt(1, Qt::blue);
                 p.fillRect(r, g);
             };
         },
         "not one colour"},
        {"a transparent colour",
         [](Band& b) { b.add(ElementKind::Rectangle, QStringLiteral("rc_Glass"), {0, 10, 60, 20}).fill = QColor(0, 0, 255, 80); },
         "not opaque"},
        {"a justified paragraph",
         [](Band& b) {
             Element& memo = b.add(ElementKind::Memo, QStringLiteral("Memo_Justified"), {0, 10, 60, 40});
             memo.document().setHtml(QStringLiteral("<p align='justify'>") +
                                     QStringLiteral("a justified statement of several words ").repeated(6) +
                                     QStringLiteral("</p>"));
         },
         "wider or narrower than its glyphs"},
        {"a bold made up from a regular font",
         [](Band& b) {
             Element& e = b.add(ElementKind::Label, QStringLiteral("lb_Math"), {0, 10, 80, 6});
             e.font = QFont(QStringLiteral("DejaVu Math TeX Gyre"), 10, QFont::Bold);
             e.text = QStringLiteral("made up bold");
         },
         "made up from its regular font"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report report;
        Band& band = report.addBand(BandKind::Detail, 100);
        Element& label = band.add(ElementKind::Label, QStringLiteral("lb_Name"), {0, 0, 80, 6});
        label.text = QStringLiteral("Wójcik-Bäcker");
        c.layOut(band);
        Band& next = report.addBand(BandKind::Detail, 250); // on a page of its own
        next.add(ElementKind::Label, QStringLiteral("lb_Next"), {0, 0, 80, 6}).text = QStringLiteral("second page");
        {
            PageRecorder recorder(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
            QPainter painter(&recorder.device());
            report.generate(painter, kRecordDpi, {});
            painter.end();
            EXPECT_TRUE(recorder.refused().contains(QLatin1String(c.refused))) << recorder.refused().toStdString();
            EXPECT_FALSE(recorder.take());
        }
        const ReportPages pages(report);
        EXPECT_FALSE(pages.recording());
        EXPECT_EQ(pages.count(), 2);
        const QString file = saved(dir, "kept.pdf", pdfOf(pages));
        EXPECT_TRUE(PopplerText(file).contains(QStringLiteral("Wójcik-Bäcker")));
        const QStringList texts = PdfPageTexts(file);
        ASSERT_EQ(texts.size(), 2);
        EXPECT_TRUE(texts[1].contains(QStringLiteral("second page")));
    }
}

} // namespace
} // namespace platform::report
