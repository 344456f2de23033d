#pragma once
// The pages of a report recorded as what was drawn on them: paths with their
// pens and brushes, pictures, and texts as the glyphs of the fonts they were
// set in, each at its place. Drawn again onto a printer, the texts go as
// those glyphs (nothing is set a second time), and the archive's PDF is
// written straight from the recording; both get the same pages.
//
// A text is set once for the process (its font and characters give the
// same glyphs in every report: the captions of a design cost nothing the
// second time). What the recorder cannot keep exactly (a gradient, a colour
// that is not opaque, right-to-left or justified text, a font without
// TrueType outlines or one whose style the platform makes up) makes it
// refuse the pages; they are then kept another way.
#include "truetypesubset.h"

#include <QBrush>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRawFont>
#include <QTextOption>
#include <QTransform>
#include <memory>
#include <variant>
#include <vector>

class QPaintEngine;

namespace platform::report {

// The resolution the pages are recorded at (the archive's).
constexpr int kRecordDpi = 600;

// A text set in a font: one run of glyphs per font of the fallback chain,
// each glyph's place relative to the start of the baseline.
struct SetText {
    struct Run {
        std::shared_ptr<const TrueTypeFont> font;
        QFont face;       // the font that gives the run's glyphs when drawn again
        QString faceKey;  // face and size, for keeping the face's raw font
        double pixelSize = 0;
        QList<quint32> glyphs;
        QList<QPointF> places;
    };
    std::vector<Run> runs;
    double width = 0;     // the advance of the whole text
    QString unsupported;  // why the text cannot be kept as glyphs (empty: it can)
};

// The text set in the font, kept for the process (bounded).
std::shared_ptr<const SetText> setTextOf(const QString& text, const QFont& font);

struct RecordedPages {
    struct State {
        QTransform transform; // the painter's units to the page's (kRecordDpi, from the top left corner)
        QPen pen;
        QBrush brush;
        QPainter::RenderHints hints;
        int clip = -1; // index into clips; -1: none
    };
    struct Path {
        QPainterPath path;
        bool stroke = false;
        bool fill = false;
    };
    struct Text {
        QPointF origin; // the start of the baseline, in the painter's units
        std::shared_ptr<const SetText> text;
    };
    struct Image {
        QRectF target; // in the painter's units
        QImage image;
    };
    struct Op {
        int state = 0;
        std::variant<Path, Text, Image> what;
    };
    QPageLayout layout;
    std::vector<State> states;
    std::vector<QPainterPath> clips; // in the page's units
    std::vector<std::vector<Op>> pages;
};

// Records what a painter draws on its pages (the device it is begun on).
class PageRecorder {
public:
    explicit PageRecorder(const QPageLayout& layout);
    ~PageRecorder();
    PageRecorder(const PageRecorder&) = delete;
    PageRecorder& operator=(const PageRecorder&) = delete;

    QPaintDevice& device();
    // Ends the page and begins the next.
    void newPage();
    // Why the pages cannot be recorded (empty: they can).
    const QString& refused() const;
    // The recording, when none was refused; the recorder is empty after it.
    std::shared_ptr<const RecordedPages> take();

    // Draws `text` in `rect` as QPainter::drawText(rect, text, option) does.
    // On a recorder the glyphs the painter set for the same text, font,
    // option and rectangle are kept for the process (bounded):
    // drawn again, they are recorded as they were, without the text being
    // laid out and shaped again (the captions of a design in every report).
    static void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QTextOption& option);
    // The same of QPainter::drawText(rect, flags, text).
    static void drawText(QPainter& painter, const QRectF& rect, int flags, const QString& text);

private:
    static void drawKept(QPainter& painter, const QRectF& rect, const QString& text, const QTextOption& option,
                         int flags);
    class Engine;
    class Device;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<Device> m_device;
};

// The raw fonts of the faces of recorded texts, for drawing them again on
// one thread (a raw font belongs to the thread that made it).
class ReplayFonts {
public:
    const QRawFont& of(const SetText::Run& run);

private:
    QHash<QString, QRawFont> m_fonts;
};

// Draws one recorded page with `painter` at its device's resolution.
void replayPage(const RecordedPages& pages, std::size_t page, QPainter& painter, ReplayFonts& fonts);

} // namespace platform::report
