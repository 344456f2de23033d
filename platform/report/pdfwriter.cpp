/*
 * Turns recorded pages into the bytes of one PDF. pdfOfRecording drives the work: a ContentWriter
 * translates the drawing operations of the pages into content streams and gathers the fonts,
 * glyphs and pictures they use, and a PdfFile collects the numbered objects and the table of their
 * offsets. Fonts, pictures and the resource dictionary can be written only after the last page,
 * because only then is it known which glyphs and pictures were used. Encoded pictures are the one
 * state that outlives a call: they are shared by the whole process behind a mutex.
 */
#include "pdfwriter.h"
#include "pagerecording.h"
#include "reporterror.h"
#include "truetypesubset.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <zlib.h>

namespace platform::report {
namespace {

// --- numbers and strings of PDF ---

// Appends v with at most `decimals` decimals (trailing zeros dropped).
void appendNumber(QByteArray& out, double v, int decimals = 4) {
    // `decimals` indexes this table, so it must stay between 0 and 6. The number is rounded once
    // to a scaled integer and the digits are taken from that: 0.05 with 4 decimals becomes 500,
    // the part shrinks to 5 with 2 places left, and the zero in front comes back when the places
    // are filled, giving 0.05.
    static constexpr long long kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    // PDF has no notation for infinity or NaN, and llround has no defined result for them.
    if (!std::isfinite(v))
        v = 0;
    const long long scale = kScale[decimals];
    long long scaled = std::llround(v * static_cast<double>(scale));
    char buf[40];
    int n = 0;
    // The sign is taken after rounding, so -0.00001 with 4 decimals comes out as 0 and not as -0.
    const bool negative = scaled < 0;
    if (negative)
        scaled = -scaled;
    long long whole = scaled / scale, part = scaled % scale;
    char digits[24];
    int d = 0;
    // Digits come out lowest first and are copied in reverse below. The loop runs at least once,
    // so a value under 1 still gets its leading 0.
    do {
        digits[d++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    if (negative && (scaled != 0))
        buf[n++] = '-';
    while (d > 0)
        buf[n++] = digits[--d];
    if (part != 0) {
        int places = decimals;
        // Ends because part is not 0 here. For 0.12 it turns 1200 with 4 places into 12 with 2.
        while (part % 10 == 0) {
            part /= 10;
            --places;
        }
        buf[n++] = '.';
        char frac[8];
        for (int i = places - 1; i >= 0; --i) {
            frac[i] = static_cast<char>('0' + part % 10);
            part /= 10;
        }
        for (int i = 0; i < places; ++i)
            buf[n++] = frac[i];
    }
    out.append(buf, n);
}

// Goes through a double, which is exact for whole numbers up to 2^53.
void appendInt(QByteArray& out, long long v) { appendNumber(out, static_cast<double>(v), 0); }

// Writes the low 16 bits; higher bits are dropped, so callers split larger characters first.
void appendHex4(QByteArray& out, unsigned v) {
    static const char hex[] = "0123456789ABCDEF";
    const char c[4] = {hex[(v >> 12) & 0xF], hex[(v >> 8) & 0xF], hex[(v >> 4) & 0xF], hex[v & 0xF]};
    out.append(c, 4);
}

// A text string of the document information: UTF-16 with its byte-order mark.
QByteArray textString(const QString& s) {
    // Written as a hexadecimal string, so brackets and backslashes in a title need no escaping:
    // "A" becomes <FEFF0041>. Characters beyond 16 bits are already surrogate pairs in a QString.
    QByteArray out("<FEFF");
    for (const QChar c : s)
        appendHex4(out, c.unicode());
    out += '>';
    return out;
}

QByteArray deflated(QByteArrayView data, int level) {
    // compressBound gives the largest size the result can have, so the buffer cannot be too small.
    // compress2 then replaces `size` with the real length, to which the array is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (const int z = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level);
        z != Z_OK)
        throw ReportError(QStringLiteral("compress a stream of the PDF"), QString::fromLatin1(zError(z)));
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// Content streams are written often and read rarely: compressed fast.
constexpr int kContentLevel = 1;
// Pictures are compressed once for many documents.
constexpr int kKeptLevel = 6;

// --- pictures ---

struct EncodedImage {
    int width = 0, height = 0;
    QByteArray rgb;   // deflated, 8 bits a component
    QByteArray alpha; // deflated; empty for an opaque picture
};

// Splits a picture into colour and opacity, because PDF keeps the opacity as a separate grey
// picture.
std::shared_ptr<const EncodedImage> encode(const QImage& image) {
    auto e = std::make_shared<EncodedImage>();
    e->width = image.width();
    e->height = image.height();
    const bool alpha = image.hasAlphaChannel();
    // Both formats have a fixed byte order (red, green, blue, then alpha) on every platform, so
    // the bytes can be copied as they lie.
    const QImage rgb = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QByteArray pixels, mask;
    pixels.reserve(static_cast<qsizetype>(e->width) * e->height * 3);
    bool translucent = false;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* line = rgb.constScanLine(y);
        if (!alpha) {
            // Copies only the pixels of the row. QImage pads its rows to 4 bytes: 5 pixels take 15
            // bytes in a row of 16, and the padding would shift the rows after it.
            pixels.append(reinterpret_cast<const char*>(line), static_cast<qsizetype>(e->width) * 3);
            continue;
        }
        for (int x = 0; x < e->width; ++x) {
            pixels.append(reinterpret_cast<const char*>(line + x * 4), 3);
            mask.append(static_cast<char>(line[x * 4 + 3]));
            // An alpha channel alone does not call for a mask. If all its values are 255, the
            // picture is kept as opaque and the mask is dropped.
            translucent = translucent || line[x * 4 + 3] != 255;
        }
    }
    e->rgb = deflated(pixels, kKeptLevel);
    if (translucent)
        e->alpha = deflated(mask, kKeptLevel);
    return e;
}

// Pictures encoded before, by the image's key: the logo of every report.
class EncodedImages {
public:
    // The lock is released while a picture is encoded, so other threads can go on using the list.
    // Two threads that miss the same key at once therefore each encode it. The result is shared,
    // so a document still holding it keeps it alive after it has left the list.
    std::shared_ptr<const EncodedImage> of(const QImage& image) {
        const qint64 key = image.cacheKey();
        {
            const std::lock_guard lock(m_mutex);
            for (auto it = m_images.begin(); it != m_images.end(); ++it)
                if (it->first == key) {
                    // Moves the entry to the front, keeping the list in order of last use. splice
                    // moves the node itself, so `it` stays valid for the return.
                    m_images.splice(m_images.begin(), m_images, it);
                    return it->second;
                }
        }
        auto encoded = encode(image);
        const std::lock_guard lock(m_mutex);
        m_images.emplace_front(key, encoded);
        qsizetype bytes = 0;
        for (auto it = m_images.begin(); it != m_images.end();) {
            bytes += it->second->rgb.size() + it->second->alpha.size();
            // Walks from the latest used entry and drops those at which the running sum has passed
            // the limit. The sum keeps counting dropped entries, so everything behind the first
            // dropped one goes too: with 20, 10, 5 and 1 MB the last two are removed. The front
            // entry stays even if it is larger than the limit alone.
            it = bytes > kMostBytes && it != m_images.begin() ? m_images.erase(it) : std::next(it);
        }
        return encoded;
    }

private:
    // Counts the deflated bytes, not the pixels.
    static constexpr qsizetype kMostBytes = 32 * 1024 * 1024;
    std::mutex m_mutex;
    std::list<std::pair<qint64, std::shared_ptr<const EncodedImage>>> m_images;
};

EncodedImages& encodedImages() {
    static EncodedImages images;
    return images;
}

// --- the document being written ---

struct DocumentFont {
    std::shared_ptr<const TrueTypeFont> font;
    int number = 0;                 // its resource name /F<number>
    std::vector<quint16> glyphs{0}; // the subset's glyphs, by their new number
    std::unordered_map<quint16, quint16> renumbered{{0, 0}};

    // Numbers the glyphs in the order they are first used: 36, 72, 36 gives 1, 2, 1. These numbers
    // are the codes in the content streams, so one that has been given out must not change.
    quint16 glyph(quint16 original) {
        const auto it = renumbered.find(original);
        if (it != renumbered.end())
            return it->second;
        const auto n = static_cast<quint16>(glyphs.size());
        glyphs.push_back(original);
        renumbered.emplace(original, n);
        return n;
    }
};

// A picture drawn both smoothed and not smoothed has two of these sharing one encoding, since
// interpolation belongs to the picture object in PDF.
struct DocumentImage {
    std::shared_ptr<const EncodedImage> image;
    int number = 0; // its resource name /Im<number>
    bool interpolate = false;
};

// The content of the pages, and the fonts and pictures they use.
class ContentWriter {
public:
    // Keeps a reference: the recording must outlive the writer.
    explicit ContentWriter(const RecordedPages& pages) : m_pages(pages) {}
    // The content of one page, whose height is `height` points.
    QByteArray page(std::size_t page, int height);

    // Held by pointer, so a reference from fontOf stays valid when the vector grows.
    std::vector<std::unique_ptr<DocumentFont>> fonts;
    std::vector<DocumentImage> images;

private:
    void setClip(int clip);
    void writeColor(const QColor& c, bool stroke);
    void writePath(const QPainterPath& path, const QTransform& map);
    void writeMatrix(const QTransform& m, const char* op);
    void writePath(const RecordedPages::Path& path, const RecordedPages::State& s);
    void writeText(const RecordedPages::Text& text, const RecordedPages::State& s);
    void writeImage(const RecordedPages::Image& image, const RecordedPages::State& s);
    DocumentFont& fontOf(const std::shared_ptr<const TrueTypeFont>& font);

    const RecordedPages& m_pages;
    QByteArray m_content;
    // The clip whose group is open in m_content, or -1 when none is.
    int m_clip = -1;
};

QByteArray ContentWriter::page(std::size_t page, int height) {
    m_content.clear();
    m_content.reserve(64 * 1024);
    // The recording's units, from the top left corner.
    m_content += "q ";
    // PDF measures in points from the bottom left, the recording in 1/600 inch from the top left.
    // The matrix scales by 0.12, flips y and moves it up by the height: on a page 842 points high,
    // (600, 600) lands at (72, 770).
    appendNumber(m_content, 72.0 / kRecordDpi, 6);
    m_content += " 0 0 ";
    appendNumber(m_content, -72.0 / kRecordDpi, 6);
    m_content += " 0 ";
    appendInt(m_content, height);
    m_content += " cm\n";
    // Each page's stream starts with a fresh graphics state, so no clip is open yet.
    m_clip = -1;
    for (const RecordedPages::Op& op : m_pages.pages[page]) {
        const RecordedPages::State& s = m_pages.states[static_cast<std::size_t>(op.state)];
        setClip(s.clip);
        if (const auto* path = std::get_if<RecordedPages::Path>(&op.what))
            writePath(*path, s);
        else if (const auto* text = std::get_if<RecordedPages::Text>(&op.what))
            writeText(*text, s);
        else if (const auto* image = std::get_if<RecordedPages::Image>(&op.what))
            writeImage(*image, s);
    }
    // Closes a clip group still open, so that the Q below matches the first q of the page.
    setClip(-1);
    m_content += "Q\n";
    return m_content;
}

// A clip is a group of the content: closed and another opened when it changes.
void ContentWriter::setClip(int clip) {
    // Operations in a row with the same clip share one group. A PDF clip can only be narrowed,
    // never widened, so changing it means restoring the state from before it.
    if (clip == m_clip)
        return;
    if (m_clip >= 0)
        m_content += "Q\n";
    m_clip = clip;
    if (clip < 0)
        return;
    const QPainterPath& path = m_pages.clips[static_cast<std::size_t>(clip)];
    m_content += "q ";
    // An empty clip hides everything. The rectangle without area gives the clip operator a path to
    // work on.
    if (path.isEmpty())
        m_content += "0 0 0 0 re";
    else
        writePath(path, QTransform());
    // The n ends the path without painting it. Clips are stored in the page's units, so they are
    // written unmapped.
    m_content += path.fillRule() == Qt::OddEvenFill ? " W* n\n" : " W n\n";
}

// Writes no opacity; the colours are expected to be opaque, which the recorder sees to by refusing
// others.
void ContentWriter::writeColor(const QColor& c, bool stroke) {
    const QColor rgb = c.toRgb();
    appendNumber(m_content, rgb.redF(), 4);
    m_content += ' ';
    appendNumber(m_content, rgb.greenF(), 4);
    m_content += ' ';
    appendNumber(m_content, rgb.blueF(), 4);
    m_content += stroke ? " RG\n" : " rg\n";
}

void ContentWriter::writeMatrix(const QTransform& m, const char* op) {
    const double v[6] = {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
    for (int i = 0; i < 6; ++i) {
        // The first four values multiply coordinates in the thousands, so they get more decimals:
        // at 5000 units, an error of 0.00005 would shift a point by a quarter of a unit. The
        // offsets are added as they are.
        appendNumber(m_content, v[i], i < 4 ? 6 : 4);
        m_content += ' ';
    }
    m_content += op;
}

void ContentWriter::writePath(const QPainterPath& path, const QTransform& map) {
    const bool identity = map.isIdentity();
    QPointF start, last;
    bool open = false;
    const auto close = [&] {
        // A subpath that ends where it began is closed, as Qt strokes it.
        if (open && qFuzzyCompare(start.x() + 1, last.x() + 1) && qFuzzyCompare(start.y() + 1, last.y() + 1))
            m_content += " h";
    };
    // Writes the mapped point but returns the unmapped one, so that `start` and `last` are
    // compared in the path's own units. The comparison above adds 1 because qFuzzyCompare does not
    // work near 0.
    const auto point = [&](const QPointF& p) {
        const QPointF q = identity ? p : map.map(p);
        m_content += ' ';
        appendNumber(m_content, q.x());
        m_content += ' ';
        appendNumber(m_content, q.y());
        return p;
    };
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            close();
            start = last = point(e);
            m_content += " m";
            open = true;
            break;
        case QPainterPath::LineToElement:
            last = point(e);
            m_content += " l";
            break;
        case QPainterPath::CurveToElement:
            // Qt stores a curve as three elements: this one and two data elements that hold the
            // second control point and the end. All three are used here and the two are skipped;
            // the check keeps the reads inside the path.
            if (i + 2 < n) {
                point(e);
                point(path.elementAt(i + 1));
                last = point(path.elementAt(i + 2));
                m_content += " c";
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    // The last subpath has no move after it that would close it.
    close();
}

void ContentWriter::writePath(const RecordedPages::Path& path, const RecordedPages::State& s) {
    const QPen& pen = s.pen;
    // A scaled pen is stroked in the painter's units (its matrix applied by
    // the content), a cosmetic one in the page's (the path mapped).
    const bool cosmetic = path.stroke && pen.isCosmetic();
    // Tells who applies the transform: the coordinates (mapped) or the matrix in the content. With
    // a transform that doubles, a pen of width 3 is drawn 6 page units wide, a cosmetic one stays
    // 3. Applying both would transform the path twice.
    const bool mapped = cosmetic || s.transform.isIdentity();
    m_content += "q ";
    if (!mapped)
        writeMatrix(s.transform, "cm\n");
    if (path.fill)
        writeColor(s.brush.color(), false);
    if (path.stroke) {
        writeColor(pen.color(), true);
        // A cosmetic pen may have width 0, which PDF would draw as the thinnest line of the
        // device; it gets at least one unit of the page.
        appendNumber(m_content, cosmetic ? std::max<qreal>(1, pen.widthF()) : pen.widthF());
        m_content += " w ";
        switch (pen.capStyle()) {
        case Qt::FlatCap: m_content += "0 J "; break;
        case Qt::RoundCap: m_content += "1 J "; break;
        default: m_content += "2 J "; break;
        }
        switch (pen.joinStyle()) {
        case Qt::RoundJoin: m_content += "1 j "; break;
        case Qt::BevelJoin: m_content += "2 j "; break;
        default:
            m_content += "0 j ";
            // PDF does not allow a miter limit below 1.
            appendNumber(m_content, std::max<qreal>(1, pen.miterLimit()));
            m_content += " M ";
            break;
        }
        if (pen.style() != Qt::SolidLine) {
            // Qt gives dashes in multiples of the pen's width, PDF in units of length: 4 and 2 at
            // width 3 become 12 and 6. A pen of width 0 counts as 1, or all dashes would vanish.
            const double unit = pen.widthF() > 0 ? pen.widthF() : 1;
            m_content += '[';
            for (const qreal d : pen.dashPattern()) {
                appendNumber(m_content, d * unit);
                m_content += ' ';
            }
            m_content += "] ";
            appendNumber(m_content, pen.dashOffset() * unit);
            m_content += " d ";
        }
    }
    writePath(path.path, mapped ? s.transform : QTransform());
    const bool evenOdd = path.path.fillRule() == Qt::OddEvenFill;
    // The starred operators fill by the even-odd rule, the others by the winding rule. Each of
    // them also ends the path.
    if (path.fill && path.stroke)
        m_content += evenOdd ? " B*" : " B";
    else if (path.fill)
        m_content += evenOdd ? " f*" : " f";
    else
        m_content += " S";
    m_content += " Q\n";
}

// Fonts are matched by object, not by name, so runs that share a TrueTypeFont share one subset.
// Numbers start at 1, in the order of first use.
DocumentFont& ContentWriter::fontOf(const std::shared_ptr<const TrueTypeFont>& font) {
    for (const auto& f : fonts)
        if (f->font == font)
            return *f;
    fonts.push_back(std::make_unique<DocumentFont>());
    fonts.back()->font = font;
    fonts.back()->number = static_cast<int>(fonts.size());
    return *fonts.back();
}

void ContentWriter::writeText(const RecordedPages::Text& text, const RecordedPages::State& s) {
    // Qt draws text with the pen, whereas PDF fills glyphs, so the pen's colour is set as the fill
    // colour.
    writeColor(s.pen.color(), false);
    const QTransform& t = s.transform;
    for (const SetText::Run& run : text.text->runs) {
        if (run.glyphs.isEmpty())
            continue;
        DocumentFont& f = fontOf(run.font);
        const double size = run.pixelSize;
        const double em = run.font->unitsPerEm();
        m_content += "BT /F";
        appendInt(m_content, f.number);
        m_content += ' ';
        appendNumber(m_content, size);
        m_content += " Tf ";
        qsizetype i = 0;
        const qsizetype n = run.glyphs.size();
        while (i < n) {
            // Text space: the painter's units at the glyph's place, upright.
            const QPointF o = t.map(text.origin + run.places[i]);
            // The page's matrix has turned y downwards, which would set the glyphs upside down.
            // Negating the second row turns them back: without a transform, the matrix is 1 0 0 -1
            // and the glyph's place.
            writeMatrix(QTransform(t.m11(), t.m12(), -t.m21(), -t.m22(), o.x(), o.y()), "Tm [");
            // The glyphs on one baseline: each placed by its advance and the adjustment after it.
            qsizetype j = i;
            for (;;) {
                const auto glyph = static_cast<quint16>(run.glyphs[j]);
                m_content += '<';
                appendHex4(m_content, f.glyph(glyph));
                m_content += '>';
                // A TJ array moves along one baseline only. A glyph at another height ends it and
                // gets its own matrix in the next turn of the outer loop.
                if (j + 1 >= n || run.places[j + 1].y() != run.places[i].y())
                    break;
                // The advance is looked up by the font's own glyph number, while the content holds
                // the subset's number.
                const double advance = run.font->advance(glyph) * 1000.0 / em;
                const double wanted = (run.places[j + 1].x() - run.places[j].x()) * 1000.0 / size;
                // TJ adjustments are thousandths of the font size and are subtracted. An advance
                // of 1200 in an em of 2048 is 585.938; if the next glyph stands 50 units on at
                // size 100, 500 is wanted, so 85.938 is written and pulls it back.
                const double adjust = advance - wanted;
                // Smaller values would be rounded to 0 at three decimals.
                if (std::abs(adjust) >= 0.0005) {
                    m_content += ' ';
                    appendNumber(m_content, adjust, 3);
                    m_content += ' ';
                }
                ++j;
            }
            m_content += "] TJ ";
            i = j + 1;
        }
        m_content += "ET\n";
    }
}

void ContentWriter::writeImage(const RecordedPages::Image& image, const RecordedPages::State& s) {
    const std::shared_ptr<const EncodedImage> encoded = encodedImages().of(image.image);
    const bool interpolate = s.hints.testFlag(QPainter::SmoothPixmapTransform);
    DocumentImage* used = nullptr;
    // Compares the shared encodings by address: the cache returns the same object for a picture it
    // still holds, so a logo drawn on many pages is written once.
    for (DocumentImage& i : images)
        if (i.image == encoded && i.interpolate == interpolate)
            used = &i;
    if (!used) {
        images.push_back({encoded, static_cast<int>(images.size()) + 1, interpolate});
        used = &images.back();
    }
    // The image's unit square (its first row on top) onto the rectangle.
    const QRectF& r = image.target;
    // PDF draws a picture into the unit square with its first row at y = 1. For a target at (10,
    // 20) of 100 by 50, (0, 1) goes to (10, 20) and (0, 0) to (10, 70), which puts the first row
    // on top. The state's transform is applied after this one.
    const QTransform square(r.width(), 0, 0, -r.height(), r.x(), r.y() + r.height());
    m_content += "q ";
    writeMatrix(square * s.transform, "cm /Im");
    appendInt(m_content, used->number);
    m_content += " Do Q\n";
}

// --- the file ---

class PdfFile {
public:
    // A new object's number (written later with `write`).
    int reserve() { return ++m_objects; }
    // Objects may be written in any order, but each reserved number has to be written before
    // `finish`, which looks up an offset for all of them.
    void write(int number, const QByteArray& body) {
        m_offsets[number] = m_out.size();
        appendInt(m_out, number);
        m_out += " 0 obj\n";
        m_out += body;
        m_out += "\nendobj\n";
    }
    void writeStream(int number, const QByteArray& dictionary, const QByteArray& data) {
        m_offsets[number] = m_out.size();
        appendInt(m_out, number);
        m_out += " 0 obj\n<<";
        m_out += dictionary;
        // The length covers the data alone, not the line break that follows it.
        m_out += " /Length ";
        appendInt(m_out, data.size());
        m_out += ">>\nstream\n";
        m_out += data;
        m_out += "\nendstream\nendobj\n";
    }
    QByteArray finish(int root, int info) {
        // Taken before the table is appended: startxref must give the place where the table
        // begins.
        const qsizetype xref = m_out.size();
        m_out += "xref\n0 ";
        appendInt(m_out, m_objects + 1);
        m_out += "\n0000000000 65535 f \n";
        for (int i = 1; i <= m_objects; ++i) {
            const QByteArray offset = QByteArray::number(m_offsets[i]);
            // Readers compute the place of an entry, so each must be exactly 20 bytes: ten digits
            // of offset, five of generation, the letter and the separators, including the blank
            // before the line break. Offset 1234 becomes 0000001234.
            m_out += QByteArray(10 - offset.size(), '0') + offset + " 00000 n \n";
        }
        m_out += "trailer\n<< /Size ";
        appendInt(m_out, m_objects + 1);
        m_out += " /Root ";
        appendInt(m_out, root);
        m_out += " 0 R /Info ";
        appendInt(m_out, info);
        m_out += " 0 R >>\nstartxref\n";
        appendInt(m_out, xref);
        m_out += "\n%%EOF\n";
        return m_out;
    }
    QByteArray& out() { return m_out; }

private:
    // The bytes above 127 in the second line mark the file as binary for programs that would
    // otherwise treat it as text. Offsets count from the start of this header.
    QByteArray m_out{"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"};
    int m_objects = 0;
    std::map<int, qsizetype> m_offsets;
};

QByteArray ref(int number) {
    QByteArray r;
    appendInt(r, number);
    r += " 0 R";
    return r;
}

// The six capital letters that name a subset, from its glyphs.
QByteArray subsetTag(const std::vector<quint16>& glyphs) {
    // The same glyphs in the same order give the same tag. The multiplication wraps at 32 bits,
    // and the letters are the lowest digits of the result in base 26: 27 would give BBAAAA.
    quint32 h = 2166136261u;
    for (const quint16 g : glyphs)
        h = (h ^ g) * 16777619u;
    QByteArray tag(6, 'A');
    for (int i = 0; i < 6; ++i) {
        tag[i] = static_cast<char>('A' + h % 26);
        h /= 26;
    }
    return tag;
}

// The map from the subset's glyphs back to their characters.
QByteArray toUnicode(const DocumentFont& f) {
    // This map is what lets a reader search and copy the text, since the codes in the content are
    // only glyph numbers.
    QByteArray cmap("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
    std::vector<std::pair<quint16, char32_t>> mapped;
    // Glyph 0 is skipped, and glyphs for which the font gives no character are left out of the
    // map.
    for (std::size_t i = 1; i < f.glyphs.size(); ++i)
        if (const char32_t c = f.font->characterOf(f.glyphs[i]))
            mapped.emplace_back(static_cast<quint16>(i), c);
    // A block of a CMap may hold at most 100 entries, so 250 are written as 100, 100 and 50.
    for (std::size_t at = 0; at < mapped.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, mapped.size() - at);
        appendInt(cmap, static_cast<long long>(n));
        cmap += " beginbfchar\n";
        for (std::size_t k = at; k < at + n; ++k) {
            cmap += '<';
            appendHex4(cmap, mapped[k].first);
            cmap += "> <";
            const char32_t c = mapped[k].second;
            if (c > 0xFFFF) {
                // Characters beyond 16 bits are written as a surrogate pair: 1F600 becomes D83D
                // DE00.
                appendHex4(cmap, 0xD800 + ((c - 0x10000) >> 10));
                appendHex4(cmap, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                appendHex4(cmap, c);
            }
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CIDInit /ProcSet findresource exch defineresource pop\nend\nend\n";
    return cmap;
}

// Needs the final list of glyphs, so it must run after the content of all pages. The caller
// reserves `type0` and refers to it in the resources; the other four objects are reserved here.
void writeFont(PdfFile& file, const DocumentFont& f, int type0) {
    const TrueTypeFont& font = *f.font;
    // The codes in the content index the font program directly (the identity maps below), so the
    // glyphs of f.glyphs must keep their places at the front of this list.
    const std::vector<quint16> glyphs = font.withComponents(f.glyphs);
    const QByteArray name = subsetTag(glyphs) + '+' + font.postScriptName().toLatin1();
    // PDF states font measures in thousandths of the em: an ascent of 1900 in an em of 2048 is
    // written as 928.
    const double scale = 1000.0 / font.unitsPerEm();
    const int cid = file.reserve(), descriptor = file.reserve(), program = file.reserve(), unicode = file.reserve();

    QByteArray d("<< /Type /Font /Subtype /Type0 /BaseFont /");
    d += name + " /Encoding /Identity-H /DescendantFonts [" + ref(cid) + "] /ToUnicode " + ref(unicode) + " >>";
    file.write(type0, d);

    // The widths must match the advances writeText reckons with, or its adjustments would misplace
    // the glyphs. They are listed by the subset's numbers from 0; further glyphs in the program
    // fall under the default width of 0.
    QByteArray widths("[");
    for (std::size_t i = 0; i < f.glyphs.size(); ++i) {
        appendNumber(widths, font.advance(f.glyphs[i]) * scale, 2);
        widths += ' ';
    }
    widths += ']';
    d = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        ref(descriptor) + " /CIDToGIDMap /Identity /DW 0 /W [0 " + widths + "] >>";
    file.write(cid, d);

    // Symbolic (its glyphs are not named by a standard encoding), fixed pitch and italic as the font says.
    int flags = 4;
    if (font.fixedPitch())
        flags |= 1;
    if (font.italic())
        flags |= 64;
    d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags ";
    appendInt(d, flags);
    d += " /FontBBox [";
    for (int i = 0; i < 4; ++i) {
        appendNumber(d, font.bbox(i) * scale, 0);
        d += i < 3 ? " " : "]";
    }
    d += " /ItalicAngle ";
    appendNumber(d, font.italicAngle(), 2);
    d += " /Ascent ";
    appendNumber(d, font.ascent() * scale, 0);
    d += " /Descent ";
    appendNumber(d, font.descent() * scale, 0);
    d += " /CapHeight ";
    appendNumber(d, font.capHeight() * scale, 0);
    d += " /StemV 80 /FontFile2 " + ref(program) + " >>";
    file.write(descriptor, d);

    qsizetype length = 0;
    const QByteArray subset = font.deflatedSubset(glyphs, &length);
    // Length1 is the size of the font program before compression; writeStream adds the compressed
    // one.
    QByteArray programDict(" /Filter /FlateDecode /Length1 ");
    appendInt(programDict, length);
    file.writeStream(program, programDict, subset);
    file.writeStream(unicode, " /Filter /FlateDecode", deflated(toUnicode(f), kContentLevel));
}

void writeImage(PdfFile& file, const DocumentImage& i, int number) {
    const EncodedImage& image = *i.image;
    QByteArray d(" /Type /XObject /Subtype /Image /Width ");
    appendInt(d, image.width);
    d += " /Height ";
    appendInt(d, image.height);
    d += " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
    if (i.interpolate)
        d += " /Interpolate true";
    if (!image.alpha.isEmpty()) {
        // The mask is a picture object of its own and is written whole before the picture that
        // refers to it, as objects cannot be nested in the file.
        const int mask = file.reserve();
        QByteArray m(" /Type /XObject /Subtype /Image /Width ");
        appendInt(m, image.width);
        m += " /Height ";
        appendInt(m, image.height);
        m += " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
        file.writeStream(mask, m, image.alpha);
        d += " /SMask " + ref(mask);
    }
    file.writeStream(number, d, image.rgb);
}

} // namespace

// Builds the whole document in memory and returns its bytes. A failed compression leaves as a
// ReportError.
QByteArray pdfOfRecording(const RecordedPages& pages, const QString& title, const QString& creator) {
    const QRect points = pages.layout.fullRectPoints();
    ContentWriter content(pages);
    PdfFile file;
    // Reserved ahead because the pages refer to the tree and the resources long before these can
    // be written.
    const int catalog = file.reserve(), tree = file.reserve(), info = file.reserve(), resources = file.reserve();
    std::vector<int> pageObjects;
    QByteArray box("[0 0 ");
    // The page box and the matrix in ContentWriter::page use the same height in whole points; if
    // they differed, the content would shift up or down.
    appendInt(box, points.width());
    box += ' ';
    appendInt(box, points.height());
    box += ']';
    for (std::size_t p = 0; p < pages.pages.size(); ++p) {
        const int page = file.reserve(), stream = file.reserve();
        pageObjects.push_back(page);
        // All pages point to one resource dictionary, so a font or picture has the same name
        // throughout the document.
        file.write(page, "<< /Type /Page /Parent " + ref(tree) + " /MediaBox " + box + " /Resources " +
                             ref(resources) + " /Contents " + ref(stream) + " >>");
        // Producing the content also fills content.fonts and content.images, which the loops below
        // depend on.
        file.writeStream(stream, " /Filter /FlateDecode", deflated(content.page(p, points.height()), kContentLevel));
    }
    QByteArray fonts, images;
    for (const auto& f : content.fonts) {
        const int type0 = file.reserve();
        writeFont(file, *f, type0);
        fonts += "/F";
        appendInt(fonts, f->number);
        fonts += ' ' + ref(type0) + ' ';
    }
    for (const DocumentImage& i : content.images) {
        const int number = file.reserve();
        writeImage(file, i, number);
        images += "/Im";
        appendInt(images, i.number);
        images += ' ' + ref(number) + ' ';
    }
    file.write(resources, "<< /ProcSet [/PDF /Text /ImageC] /Font << " + fonts + ">> /XObject << " + images +
                              ">> >>");
    QByteArray kids;
    for (const int p : pageObjects)
        kids += ref(p) + ' ';
    QByteArray count;
    appendInt(count, static_cast<long long>(pageObjects.size()));
    file.write(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>");
    file.write(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    // Taken in UTC to agree with the Z written after it.
    const QByteArray now =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    file.write(info, "<< /Title " + textString(title) + " /Creator " + textString(creator) + " /Producer " +
                         textString(QStringLiteral("Ossira5 report layer")) + " /CreationDate (D:" + now + "Z) >>");
    return file.finish(catalog, info);
}

} // namespace platform::report
