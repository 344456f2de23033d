/*
 * Records what a QPainter draws as lists of operations per page and replays them on another
 * painter. Engine receives the painter's calls through Device and stores paths, texts and images,
 * each with the index of a stored painter state; the first drawing it cannot keep exactly sets a
 * refusal, after which nothing more is recorded and take() gives null. Texts are stored as
 * positioned glyphs made by setText, and two process-wide stores save laying out the same text
 * again: one by font and text, one by rectangle in drawKept. replayPage restores state, clip and
 * scale around the stored operations.
 */
#include "pagerecording.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QPixmap>
#include <QTextLayout>
#include <climits>
#include <cmath>
#include <mutex>

namespace platform::report {
namespace {

// The style of a glyph run's font, when its file has it: a style the
// platform makes up (a bold or slanted version of a regular file) would
// print as the plain file in the archive.
QString madeUpStyle(const QRawFont& raw, const TrueTypeFont& font) {
    // A run of weight 700 from a file whose weight class is 400 is reported here; one from a file
    // of class 600 or more passes. An empty result means the file itself has the style.
    if (raw.weight() >= QFont::DemiBold && font.weightClass() < 600)
        return QStringLiteral("the bold of %1 is made up from its regular font").arg(raw.familyName());
    if (raw.style() != QFont::StyleNormal && !font.italic())
        return QStringLiteral("the italic of %1 is made up from its upright font").arg(raw.familyName());
    return {};
}

// Lays the text out as one unwrapped left-to-right line and turns its glyph runs into SetText
// runs. On the first run that cannot be kept it sets `unsupported` and returns at once, with the
// runs before it still in place, so `unsupported` has to be looked at before the runs are used.
std::shared_ptr<const SetText> setText(const QString& text, const QFont& font) {
    auto set = std::make_shared<SetText>();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return set;
    }
    line.setLineWidth(1e9);
    layout.endLayout();
    set->width = line.horizontalAdvance();
    // Glyph positions come relative to the layout's corner and are stored relative to the start of
    // the baseline. With the line at (0, 0) and an ascent of 12, a glyph at (5, 12) is stored as
    // (5, 0), so drawing at the text's origin puts it in place.
    const QPointF origin(line.x(), line.y() + line.ascent());
    const QRawFont primary = QRawFont::fromFont(font);
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (run.isRightToLeft()) {
            set->unsupported = QStringLiteral("right-to-left text");
            return set;
        }
        SetText::Run r;
        r.font = TrueTypeFont::of(raw);
        if (!r.font) {
            set->unsupported = QStringLiteral("the font %1 has no TrueType outlines that may be embedded")
                                   .arg(raw.familyName());
            return set;
        }
        if (const QString madeUp = madeUpStyle(raw, *r.font); !madeUp.isEmpty()) {
            set->unsupported = madeUp;
            return set;
        }
        r.pixelSize = raw.pixelSize();
        // The face that gives these glyphs again: the text's own font, or
        // for a run in a fallback font that font by its family and style.
        r.face = font;
        // The run's font differs from the text's own when Qt fell back to another for missing
        // characters. That font is then built from names and checked to lead to the same file and
        // size. The size is asked for in whole pixels, so a fallback run of 13.5 pixels is asked
        // for at 14 and found unsupported.
        if (TrueTypeFont::of(primary) != r.font || primary.pixelSize() != r.pixelSize) {
            r.face = QFont(raw.familyName());
            r.face.setStyleName(raw.styleName());
            r.face.setPixelSize(qRound(r.pixelSize));
            r.face.setHintingPreference(font.hintingPreference());
            const QRawFont again = QRawFont::fromFont(r.face);
            if (TrueTypeFont::of(again) != r.font || again.pixelSize() != r.pixelSize) {
                set->unsupported = QStringLiteral("the glyphs of %1 in \"%2\" cannot be drawn again")
                                       .arg(raw.familyName(), text);
                return set;
            }
        }
        // ReplayFonts looks its raw fonts up by this key. The size is written with 17 digits,
        // enough to tell any two doubles apart, so runs of nearly equal size do not share a raw
        // font.
        r.faceKey = r.face.key() + QLatin1Char('@') + QString::number(r.pixelSize, 'g', 17);
        r.glyphs = run.glyphIndexes();
        r.places = run.positions();
        for (qsizetype i = 0; i < r.glyphs.size(); ++i) {
            // The range is tested before characterOf, which gets the glyph cut to 16 bits. Glyph
            // 0, the font's sign for a missing character, passes without a character of its own.
            if (r.glyphs[i] >= static_cast<quint32>(r.font->glyphCount())) {
                set->unsupported = QStringLiteral("a glyph outside the font %1").arg(raw.familyName());
                return set;
            }
            // The archive's text is read back from the glyphs.
            if (r.glyphs[i] != 0 && r.font->characterOf(static_cast<quint16>(r.glyphs[i])) == 0) {
                set->unsupported = QStringLiteral("a glyph of \"%1\" that gives back no character").arg(text);
                return set;
            }
        }
        // Replay hands glyphs and places to QGlyphRun as matching lists, so a run is kept only
        // when there is one place for each glyph.
        if (r.places.size() != r.glyphs.size()) {
            set->unsupported = QStringLiteral("a glyph run without its places");
            return set;
        }
        for (QPointF& p : r.places)
            p -= origin;
        set->runs.push_back(std::move(r));
    }
    return set;
}

// Texts set before, by their font and text: the captions of a design come
// back in every report of it, a patient's name in no other. Two
// generations: a text found in the older one moves to the newer, and when
// the newer is full the older goes, so that what every report shows stays
// and the rest is let go (memory stays within two generations).
struct TextKey {
    QFont font;
    QString text;
    bool operator==(const TextKey& o) const { return text == o.text && font == o.font; }
};
size_t qHash(const TextKey& k, size_t seed = 0) noexcept { return qHashMulti(seed, k.font, k.text); }

// What is kept of the process's texts, by key, in two generations (see above).
template <typename Key, typename Value>
class TwoGenerations {
public:
    // The value kept for `key` (null when none).
    std::shared_ptr<const Value> find(const Key& key) {
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_newer.constFind(key); it != m_newer.constEnd())
            return *it;
        if (const auto it = m_older.constFind(key); it != m_older.constEnd()) {
            // The value is copied out of the older map first: keepLocked may replace that map, and
            // the iterator would then point to nothing.
            std::shared_ptr<const Value> value = *it;
            keepLocked(key, value);
            return value;
        }
        return nullptr;
    }
    void keep(const Key& key, std::shared_ptr<const Value> value) {
        const std::lock_guard lock(m_mutex);
        keepLocked(key, std::move(value));
    }

private:
    // The caller holds the mutex. When the newer map already has 512 entries it becomes the older
    // one, whose entries are dropped, and the new entry starts an empty map; so at most 1024
    // entries are held. Values are shared pointers, so one still in use elsewhere outlives its
    // removal.
    void keepLocked(const Key& key, std::shared_ptr<const Value> value) {
        if (m_newer.size() >= kGeneration) {
            m_older = std::move(m_newer);
            m_newer.clear();
        }
        m_newer.insert(key, std::move(value));
    }
    static constexpr qsizetype kGeneration = 512;
    std::mutex m_mutex;
    QHash<Key, std::shared_ptr<const Value>> m_newer, m_older;
};

class SetTexts {
public:
    std::shared_ptr<const SetText> of(const QString& text, const QFont& font) {
        const TextKey key{font, text};
        if (std::shared_ptr<const SetText> set = m_kept.find(key))
            return set;
        // The layout is made without holding the lock, so other threads are not kept waiting. Two
        // threads may then set the same text at once; both results are alike and the later one is
        // kept.
        std::shared_ptr<const SetText> set = setText(text, font);
        m_kept.keep(key, set);
        return set;
    }

private:
    TwoGenerations<TextKey, SetText> m_kept;
};

// Texts at their places (the start of each one's baseline).
using PlacedTexts = std::vector<std::pair<QPointF, std::shared_ptr<const SetText>>>;

} // namespace

// One store serves the whole process. Texts found unsupported are kept in it too, so they are
// refused the next time without another layout.
std::shared_ptr<const SetText> setTextOf(const QString& text, const QFont& font) {
    static SetTexts texts;
    return texts.of(text, font);
}

// --- the recorder ---

class PageRecorder::Engine final : public QPaintEngine {
public:
    // Claiming all features makes QPainter hand its drawings over as they are instead of emulating
    // some of them with others. The first page is there from the start, so newPage() is called
    // only between pages.
    explicit Engine(const QPageLayout& layout) : QPaintEngine(QPaintEngine::AllFeatures) {
        m_pages = std::make_shared<RecordedPages>();
        m_pages->layout = layout;
        m_pages->pages.emplace_back();
    }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override;
    void drawPath(const QPainterPath& path) override { record(path, true, true); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    void drawLines(const QLineF* lines, int count) override;
    void drawRects(const QRectF* rects, int count) override;
    void drawEllipse(const QRectF& rect) override;
    void drawPoints(const QPointF* points, int count) override;
    void drawTextItem(const QPointF& p, const QTextItem& item) override;
    void drawImage(const QRectF& r, const QImage& image, const QRectF& source, Qt::ImageConversionFlags) override;
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& source) override {
        drawImage(r, pixmap.toImage(), source, Qt::AutoColor);
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {
        refuse(QStringLiteral("a tiled picture"));
    }

    void newPage() { m_pages->pages.emplace_back(); }

    // The state of the painter as the next drawing gets it.
    const RecordedPages::State& stateNow() {
        syncState();
        return m_state;
    }
    // The texts recorded on the page from op `from` on, each at its place,
    // when a text was drawn there and nothing else, all in the state
    // `before` (the painter's before the drawing: no clip of its own) and
    // nothing refused; else false.
    using Placed = PlacedTexts;
    bool textsSince(std::size_t from, const RecordedPages::State& before, Placed& texts) const {
        // A pen that shows nothing has to be ruled out here. Its text records no operation, and
        // without this test that empty result would be kept and the same text later left out when
        // drawn in a visible colour.
        if (!m_refused.isEmpty() || !m_pages || !textShown())
            return false;
        const std::vector<RecordedPages::Op>& ops = m_pages->pages.back();
        for (std::size_t i = from; i < ops.size(); ++i) {
            const auto* text = std::get_if<RecordedPages::Text>(&ops[i].what);
            if (!text || ops[i].state != ops[from].state)
                return false;
            const RecordedPages::State& s = m_pages->states[static_cast<std::size_t>(ops[i].state)];
            // Clips are compared by index, and each change of clipping while one is set stores a
            // new one. A drawing that set a clip of its own therefore differs from `before` even
            // when the shape is the same.
            if (s.clip != before.clip || s.transform != before.transform || s.pen != before.pen ||
                s.hints != before.hints)
                return false;
            texts.emplace_back(text->origin, text->text);
        }
        return true;
    }
    std::size_t opsOnPage() const { return m_pages ? m_pages->pages.back().size() : 0; }
    // Records texts kept by textsSince at their places, as drawTextItem
    // records each (the painter's state synchronised before).
    void addTexts(const Placed& texts) {
        // Opacity, composition and pen are not part of the key the texts were kept by, so they are
        // tested again here, in the same way as in drawTextItem.
        if (!m_refused.isEmpty() || !textShown())
            return;
        if (!overBelow(QStringLiteral("a text")) || !plain(m_state.pen.brush(), QStringLiteral("text colour")))
            return;
        for (const auto& [at, set] : texts)
            add({0, RecordedPages::Text{at, set}});
    }
    const QString& refused() const { return m_refused; }
    // Can give the pages once only: they are moved out, and m_pages is null from then on. Drawing
    // or starting a page after that is not allowed.
    std::shared_ptr<const RecordedPages> take() {
        if (!m_refused.isEmpty())
            return nullptr;
        std::shared_ptr<const RecordedPages> done = std::move(m_pages);
        m_pages = nullptr;
        return done;
    }

private:
    bool textShown() const { return m_state.pen.style() != Qt::NoPen && m_state.pen.color().alpha() != 0; }
    // Only the first reason is kept. The drawing methods test m_refused and do nothing more once
    // it is set.
    void refuse(const QString& why) {
        if (m_refused.isEmpty())
            m_refused = why;
    }
    // Whether the brush is one opaque colour (or none); refuses when not.
    bool plain(const QBrush& brush, const QString& what);
    // Whether a drawing lies plainly over what is below it; refuses when not.
    bool overBelow(const QString& what);
    void record(const QPainterPath& path, bool stroke, bool fill);
    // A state is stored only when something in it changed since the last operation. Three lines
    // with one pen all get index 0; after a change of pen the next gets 1. m_stateDirty starts as
    // true, so the first operation always has a state to point to, and the index passed in by
    // callers is overwritten.
    void add(RecordedPages::Op op) {
        if (m_stateDirty) {
            m_pages->states.push_back(m_state);
            m_stateDirty = false;
        }
        op.state = static_cast<int>(m_pages->states.size()) - 1;
        m_pages->pages.back().push_back(std::move(op));
    }

    std::shared_ptr<RecordedPages> m_pages;
    RecordedPages::State m_state;
    bool m_stateDirty = true;
    // These three are not part of the stored state: drawings are tested against them when
    // recorded, and replay does not set them.
    qreal m_opacity = 1;
    QPainter::CompositionMode m_composition = QPainter::CompositionMode_SourceOver;
    Qt::BGMode m_background = Qt::TransparentMode;
    QString m_refused;
};

class PageRecorder::Device final : public QPaintDevice {
public:
    Device(const QPageLayout& layout, Engine& engine) : m_points(layout.fullRectPoints()), m_engine(engine) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // Sizes are worked out from the page in points, 72 to the inch. An A4 page of 595 by 842
    // points is reported as 210 by 297 mm, after rounding from 209.9 and 297.04.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return qRound(m_points.width() * kRecordDpi / 72.0);
        case PdmHeight: return qRound(m_points.height() * kRecordDpi / 72.0);
        case PdmWidthMM: return qRound(m_points.width() * 25.4 / 72.0);
        case PdmHeightMM: return qRound(m_points.height() * 25.4 / 72.0);
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return kRecordDpi;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    QRect m_points;
    Engine& m_engine;
};

void PageRecorder::Engine::updateState(const QPaintEngineState& state) {
    const DirtyFlags flags = state.state();
    // Opacity, composition mode and background mode are missing from this list because they are
    // not stored with the state; a change of one alone adds no new state.
    if (flags & (DirtyPen | DirtyBrush | DirtyTransform | DirtyHints | DirtyClipPath | DirtyClipRegion |
                 DirtyClipEnabled))
        m_stateDirty = true;
    if (flags & DirtyPen)
        m_state.pen = state.pen();
    if (flags & DirtyBrush)
        m_state.brush = state.brush();
    if (flags & DirtyTransform)
        m_state.transform = state.transform();
    if (flags & DirtyHints)
        m_state.hints = state.renderHints();
    if (flags & DirtyOpacity)
        m_opacity = state.opacity();
    if (flags & DirtyCompositionMode)
        m_composition = state.compositionMode();
    if (flags & DirtyBackgroundMode)
        m_background = state.backgroundMode();
    if (flags & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) {
        // The clip as the painter has it now, in the page's units.
        const QPainter* p = painter();
        if (p && p->hasClipping()) {
            // The painter's clip path is in its logical units at this moment. Mapping it to page
            // units frees it from later changes of the transform, and replayPage sets it under the
            // page's scale alone.
            m_pages->clips.push_back(p->combinedTransform().map(p->clipPath()));
            m_state.clip = static_cast<int>(m_pages->clips.size()) - 1;
        } else {
            m_state.clip = -1;
        }
    }
}

// No brush counts as plain. Gradients, patterns and textures are refused, and so is a colour whose
// alpha is not 255. The result reports on m_refused as a whole, so an earlier refusal also gives
// false.
bool PageRecorder::Engine::plain(const QBrush& brush, const QString& what) {
    if (brush.style() == Qt::NoBrush)
        return true;
    if (brush.style() != Qt::SolidPattern)
        refuse(QStringLiteral("a %1 that is not one colour").arg(what));
    else if (brush.color().alpha() != 255)
        refuse(QStringLiteral("a %1 that is not opaque").arg(what));
    return m_refused.isEmpty();
}

bool PageRecorder::Engine::overBelow(const QString& what) {
    if (m_opacity < 1)
        refuse(QStringLiteral("%1 that is not opaque").arg(what));
    else if (m_composition != QPainter::CompositionMode_SourceOver)
        refuse(QStringLiteral("%1 composed other than over what lies below").arg(what));
    else if (!m_state.transform.isAffine())
        refuse(QStringLiteral("%1 in perspective").arg(what));
    return m_refused.isEmpty();
}

void PageRecorder::Engine::record(const QPainterPath& path, bool stroke, bool fill) {
    if (!m_refused.isEmpty() || path.isEmpty())
        return;
    const QPen& pen = m_state.pen;
    // What would not show is dropped before it is tested, so an unused or fully transparent pen or
    // brush does not spoil the recording. An alpha of 0 is left out, 255 is kept, and 128 passes
    // here but is refused by plain() below.
    stroke = stroke && pen.style() != Qt::NoPen && pen.brush().style() != Qt::NoBrush && pen.color().alpha() != 0;
    fill = fill && m_state.brush.style() != Qt::NoBrush && m_state.brush.color().alpha() != 0;
    if (!stroke && !fill)
        return;
    if (!overBelow(QStringLiteral("a drawing")) || (stroke && !plain(pen.brush(), QStringLiteral("pen"))) ||
        (fill && !plain(m_state.brush, QStringLiteral("brush"))))
        return;
    // On an opaque background the gaps of the line would be filled with the background colour,
    // which the stored state does not hold.
    if (stroke && pen.style() != Qt::SolidLine && m_background == Qt::OpaqueMode)
        return refuse(QStringLiteral("a dashed line on an opaque background"));
    add({0, RecordedPages::Path{path, stroke, fill}});
}

// A polyline stays open and is only stroked. The other modes are closed and filled; modes other
// than winding use the odd-even rule, which for a convex shape fills the same area.
void PageRecorder::Engine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) {
    if (count < 1)
        return;
    QPainterPath path;
    path.moveTo(points[0]);
    for (int i = 1; i < count; ++i)
        path.lineTo(points[i]);
    if (mode == PolylineMode)
        return record(path, true, false);
    path.closeSubpath();
    path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    record(path, true, true);
}

void PageRecorder::Engine::drawLines(const QLineF* lines, int count) {
    for (int i = 0; i < count; ++i) {
        QPainterPath path(lines[i].p1());
        path.lineTo(lines[i].p2());
        record(path, true, false);
    }
}

void PageRecorder::Engine::drawRects(const QRectF* rects, int count) {
    for (int i = 0; i < count; ++i) {
        QPainterPath path;
        path.addRect(rects[i]);
        record(path, true, true);
    }
}

void PageRecorder::Engine::drawEllipse(const QRectF& rect) {
    QPainterPath path;
    path.addEllipse(rect);
    record(path, true, true);
}

void PageRecorder::Engine::drawPoints(const QPointF* points, int count) {
    // A point is a line of no length: the pen's cap draws it.
    for (int i = 0; i < count; ++i) {
        QPainterPath path(points[i]);
        path.lineTo(points[i]);
        record(path, true, false);
    }
}

void PageRecorder::Engine::drawTextItem(const QPointF& p, const QTextItem& item) {
    if (!m_refused.isEmpty())
        return;
    const QString text = item.text();
    if (text.isEmpty() || m_state.pen.style() == Qt::NoPen || m_state.pen.color().alpha() == 0)
        return;
    if (item.renderFlags() & QTextItem::RightToLeft)
        return refuse(QStringLiteral("right-to-left text"));
    const QFont font = item.font();
    // A stretch of 0 means that none was asked for and 100 is the normal width; other values are
    // refused.
    if (font.stretch() != 0 && font.stretch() != 100)
        return refuse(QStringLiteral("a stretched font"));
    if (!overBelow(QStringLiteral("a text")) || !plain(m_state.pen.brush(), QStringLiteral("text colour")))
        return;
    // The painter's item is not read for its glyphs. The text is set again from its string and
    // font, and the comparison of widths below tells whether that gives what the painter laid out.
    std::shared_ptr<const SetText> set = setTextOf(text, font);
    if (!set->unsupported.isEmpty())
        return refuse(set->unsupported);
    // The text as the painter set it: the same glyphs, the same width (a
    // justified line is wider than its glyphs).
    if (std::abs(set->width - item.width()) > 0.01)
        return refuse(QStringLiteral("the text \"%1\" set wider or narrower than its glyphs").arg(text));
    add({0, RecordedPages::Text{p, std::move(set)}});
}

void PageRecorder::Engine::drawImage(const QRectF& r, const QImage& image, const QRectF& source,
                                     Qt::ImageConversionFlags) {
    if (!m_refused.isEmpty() || image.isNull() || r.isEmpty() || !overBelow(QStringLiteral("a picture")))
        return;
    // The source is widened to whole pixels and cut to the image: one starting at x = 0.5 and 10
    // wide takes the pixels 0 to 10. If nothing of the image is left, nothing is recorded.
    const QRect part = source.toAlignedRect().intersected(image.rect());
    if (part.isEmpty())
        return;
    // The picture shown, as it is (the same picture in every report keeps one encoding).
    add({0, RecordedPages::Image{r, part == image.rect() ? image : image.copy(part)}});
}

// The device holds a reference to the engine and is built from it, so m_engine has to be declared
// ahead of m_device in the class.
PageRecorder::PageRecorder(const QPageLayout& layout)
    : m_engine(std::make_unique<Engine>(layout)), m_device(std::make_unique<Device>(layout, *m_engine)) {}

PageRecorder::~PageRecorder() = default;

QPaintDevice& PageRecorder::device() { return *m_device; }
void PageRecorder::newPage() { m_engine->newPage(); }
const QString& PageRecorder::refused() const { return m_engine->refused(); }
std::shared_ptr<const RecordedPages> PageRecorder::take() { return m_engine->take(); }

namespace {

// A text drawn in a rectangle: what its layout depends on.
struct RectTextKey {
    QString text;
    QFont font;
    QRectF rect;
    int alignment = 0;
    int wrap = 0; // -1: drawn with flags (in `alignment`) instead of an option
    int flags = 0;
    double tabStop = 0;
    int dpiX = 0, dpiY = 0;
    // The move can be left out because text origins are recorded in the painter's own units,
    // before its transform. The same text in the same rectangle, with only the painter moved,
    // finds the kept entry and takes its place from the current state.
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1; // the painter's transform but its move
    bool operator==(const RectTextKey& o) const {
        return text == o.text && rect == o.rect && alignment == o.alignment && wrap == o.wrap && flags == o.flags &&
               tabStop == o.tabStop && dpiX == o.dpiX && dpiY == o.dpiY && m11 == o.m11 && m12 == o.m12 &&
               m21 == o.m21 && m22 == o.m22 && font == o.font;
    }
};
// Fields left out of the hash, such as the resolution and the transform, only let unequal keys
// share a bucket; operator== still tells them apart.
size_t qHash(const RectTextKey& k, size_t seed = 0) noexcept {
    return qHashMulti(seed, k.text, k.font, k.rect.x(), k.rect.y(), k.rect.width(), k.rect.height(), k.alignment);
}

// The rectangles' texts as recorded, two generations as the set texts.
using RectTexts = TwoGenerations<RectTextKey, PlacedTexts>;

} // namespace

// The -1 says that the option counts and not the flags; drawKept tells the two forms apart by the
// sign, so real flags must not be negative.
void PageRecorder::drawText(QPainter& painter, const QRectF& rect, const QString& text, const QTextOption& option) {
    drawKept(painter, rect, text, option, -1);
}

void PageRecorder::drawText(QPainter& painter, const QRectF& rect, int flags, const QString& text) {
    drawKept(painter, rect, text, QTextOption(), flags);
}

// Draws a text in a rectangle, skipping Qt's layout when the same text was recorded before under
// the same key. The first time it is painted normally and the operations this added are kept, if
// they are nothing but texts in an unchanged state.
void PageRecorder::drawKept(QPainter& painter, const QRectF& rect, const QString& text, const QTextOption& option,
                            int flags) {
    const auto paint = [&] {
        if (flags < 0)
            painter.drawText(rect, text, option);
        else
            painter.drawText(rect, flags, text);
    };
    // A painter on some other device, such as a printer, has a different engine; the text is then
    // simply drawn and nothing is kept.
    auto* engine = dynamic_cast<Engine*>(painter.paintEngine());
    if (!engine || !painter.isActive()) {
        paint();
        return;
    }
    static RectTexts kept;
    const QTransform& t = painter.worldTransform();
    const QPaintDevice* device = painter.device();
    const RectTextKey key{text,
                          painter.font(),
                          rect,
                          flags < 0 ? static_cast<int>(option.alignment()) : flags,
                          flags < 0 ? static_cast<int>(option.wrapMode()) : -1,
                          static_cast<int>(option.flags()),
                          option.tabStopDistance(),
                          device->logicalDpiX(),
                          device->logicalDpiY(),
                          t.m11(),
                          t.m12(),
                          t.m21(),
                          t.m22()};
    // The key holds only the four affine factors of the transform, so one with perspective is
    // neither looked up nor kept.
    if (t.isAffine()) {
        if (const std::shared_ptr<const Engine::Placed> placed = kept.find(key)) {
            // addTexts goes by m_state, so a pen or transform set just before has to reach the
            // engine first. Otherwise the text would be recorded with the state of the drawing
            // before it.
            engine->syncState();
            engine->addTexts(*placed);
            return;
        }
    }
    // Both are taken before painting to single out what this text adds. If the page has 7
    // operations and the text wraps into two lines, operations 7 and 8 are examined and kept as
    // two placed texts.
    const RecordedPages::State before = engine->stateNow();
    const std::size_t from = engine->opsOnPage();
    paint();
    auto placed = std::make_shared<Engine::Placed>();
    if (t.isAffine() && engine->textsSince(from, before, *placed))
        kept.keep(key, std::move(placed));
}

// --- drawing again ---

const QRawFont& ReplayFonts::of(const SetText::Run& run) {
    auto it = m_fonts.find(run.faceKey);
    if (it == m_fonts.end())
        it = m_fonts.insert(run.faceKey, QRawFont::fromFont(run.face));
    return *it;
}

// Draws one recorded page on the painter's current page and leaves the painter's state as it was.
// A page number beyond the recording draws nothing.
void replayPage(const RecordedPages& pages, std::size_t page, QPainter& painter, ReplayFonts& fonts) {
    if (page >= pages.pages.size())
        return;
    painter.save();
    QTransform base = painter.worldTransform();
    // Takes recorded dots to the device's: on a device of twice kRecordDpi the scale is 2, and a
    // length of one inch stays one inch. The painter's own transform is applied after it.
    base.scale(painter.device()->logicalDpiX() / double(kRecordDpi), painter.device()->logicalDpiY() / double(kRecordDpi));
    // Here -1 stands for nothing set yet. Stored state indexes start at 0, so the first operation
    // always sets the painter up; a clip of -1 means none, so the caller's own clipping is left
    // alone until the recording brings one.
    int clip = -1;
    int state = -1;
    for (const RecordedPages::Op& op : pages.pages[page]) {
        const RecordedPages::State& s = pages.states[static_cast<std::size_t>(op.state)];
        if (op.state != state) {
            if (s.clip != clip) {
                // Stored clips are in page units, so they are set under the page's scale alone,
                // before the transform of the state is put in front of it.
                painter.setWorldTransform(base);
                if (s.clip < 0)
                    painter.setClipping(false);
                else
                    painter.setClipPath(pages.clips[static_cast<std::size_t>(s.clip)]);
                clip = s.clip;
            }
            painter.setWorldTransform(s.transform * base);
            // Hints are switched on and also off, so that neither the caller's hints nor those of
            // the state before carry over.
            painter.setRenderHints(s.hints, true);
            painter.setRenderHints(~s.hints, false);
            state = op.state;
        }
        if (const auto* path = std::get_if<RecordedPages::Path>(&op.what)) {
            // Pen and brush are set for each path, not with the state, because paths sharing a
            // state can differ in whether they are stroked or filled: a line is not filled even
            // when the state has a brush.
            painter.setPen(path->stroke ? s.pen : QPen(Qt::NoPen));
            painter.setBrush(path->fill ? s.brush : QBrush(Qt::NoBrush));
            painter.drawPath(path->path);
        } else if (const auto* text = std::get_if<RecordedPages::Text>(&op.what)) {
            painter.setPen(s.pen);
            for (const SetText::Run& run : text->text->runs) {
                QGlyphRun glyphs;
                glyphs.setRawFont(fonts.of(run));
                glyphs.setGlyphIndexes(run.glyphs);
                glyphs.setPositions(run.places);
                painter.drawGlyphRun(text->origin, glyphs);
            }
        } else if (const auto* image = std::get_if<RecordedPages::Image>(&op.what)) {
            painter.drawImage(image->target, image->image);
        }
    }
    painter.restore();
}

} // namespace platform::report
