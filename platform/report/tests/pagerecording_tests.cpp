// A text drawn in a rectangle onto the recorder: drawn again where it was
// drawn before, it is recorded from what the painter set the first time, and
// the pages are the very pages the painter's own drawing of it records.
#include "report/pagerecording.h"
#include "report/pdfwriter.h"

#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace platform::report {
namespace {

QByteArray withoutMoment(QByteArray pdf) {
    const qsizetype at = pdf.indexOf("/CreationDate (");
    if (at >= 0)
        pdf.remove(at, pdf.indexOf(')', at) - at + 1);
    return pdf;
}

// The PDF of what `draw` draws on a recorder's page (its moment left out).
QByteArray recorded(const std::function<void(QPainter&)>& draw) {
    PageRecorder recorder(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&recorder.device());
    draw(painter);
    painter.end();
    const std::shared_ptr<const RecordedPages> pages = recorder.take();
    if (!pages)
        return "refused: " + recorder.refused().toUtf8();
    return withoutMoment(pdfOfRecording(*pages, QStringLiteral("texts"), QStringLiteral("test")));
}

TEST(RecordedRectText, DrawnAgainItIsRecordedAsThePainterDrawsIt) {
    const QTextOption left(Qt::AlignLeft | Qt::AlignTop);
    QFont underlined(QStringLiteral("DejaVu Sans"), 10);
    underlined.setUnderline(true);
    const QFont plain(QStringLiteral("DejaVu Sans"), 10);
    const QFont bold(QStringLiteral("DejaVu Sans"), 10, QFont::Bold);
    struct Case {
        const char* what;
        QFont font;
        QTextOption option;
        QString text;
        QPen first, second; // the pens of the first and the second drawing
        int flags = -1;     // drawn with these flags instead of the option
    };
    QTextOption centred(Qt::AlignCenter);
    QTextOption right(Qt::AlignRight | Qt::AlignVCenter);
    const Case cases[] = {
        {"a caption", plain, left, QStringLiteral("Risk of trisomy 21"), QPen(Qt::black), QPen(Qt::black)},
        {"two lines", plain, left, QStringLiteral("Risk at term\nRisk at sampling"), QPen(Qt::black), QPen(Qt::black)},
        {"beyond its rectangle (clipped)", plain, left,
         QStringLiteral("The screening result is below the cut-off; a diagnostic test is not indicated."), QPen(Qt::black),
         QPen(Qt::black)},
        {"centred, bold", bold, centred, QStringLiteral("1 : 1 800"), QPen(Qt::black), QPen(Qt::black)},
        {"right, outside Windows-1252", plain, right, QStringLiteral("Łukasz Ωmega 中村"), QPen(Qt::black),
         QPen(Qt::black)},
        {"another colour the second time", plain, left, QStringLiteral("MoM"), QPen(Qt::black), QPen(Qt::red)},
        {"no pen the first time", plain, left, QStringLiteral("hidden, then shown"), QPen(Qt::NoPen), QPen(Qt::black)},
        {"underlined (its line drawn each time)", underlined, left, QStringLiteral("Laboratory"), QPen(Qt::black),
         QPen(Qt::black)},
        {"empty", plain, left, QString(), QPen(Qt::black), QPen(Qt::black)},
        {"an axis number by flags, centred", plain, left, QStringLiteral("1:1000"), QPen(Qt::black), QPen(Qt::black),
         Qt::AlignCenter},
        {"by flags, right and in the middle", bold, left, QStringLiteral("12.5"), QPen(Qt::black), QPen(Qt::blue),
         Qt::AlignRight | Qt::AlignVCenter},
    };
    // In the device's units, as a report draws: 20 mm from the left, 30 mm
    // from the top, 60 mm wide and 12 mm high.
    const double mm = kRecordDpi / 25.4;
    const QRectF rect(20 * mm, 30 * mm, 60 * mm, 12 * mm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three reports: the first sets the text, the second and third find it set.
        const auto draw = [&](bool kept) {
            return recorded([&](QPainter& p) {
                p.setFont(c.font);
                for (const QPen& pen : {c.first, c.second, c.second}) {
                    p.setPen(pen);
                    if (kept && c.flags >= 0)
                        PageRecorder::drawText(p, rect, c.flags, c.text);
                    else if (kept)
                        PageRecorder::drawText(p, rect, c.text, c.option);
                    else if (c.flags >= 0)
                        p.drawText(rect, c.flags, c.text);
                    else
                        p.drawText(rect, c.text, c.option);
                    p.translate(0, 40 * mm); // the next one elsewhere on the page, in a rectangle of its own
                }
            });
        };
        const QByteArray painted = draw(false);
        ASSERT_FALSE(painted.startsWith("refused")) << painted.toStdString();
        EXPECT_EQ(draw(true), painted);
        EXPECT_EQ(draw(true), painted); // each text found set from the start
    }
}

} // namespace
} // namespace platform::report
