/*
 * Reads TrueType fonts handed over by Qt and cuts them down to chosen glyphs, as plain font bytes
 * or as one zlib stream. A font enters through a cache that builds a checked, read-only object
 * from its tables; those checks let later glyph lookups go without their own. Glyph lists should
 * first be extended with the parts of composite glyphs, as a part absent from the list is
 * renumbered to 0. Both outputs share one layout step, where a glyph's place in the list becomes
 * its new number. Compressed outlines are kept with the font under a mutex for later subsets.
 */
#include "truetypesubset.h"
#include "reporterror.h"

#include <QtEndian>
#include <zlib.h>
#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>

namespace platform::report {
namespace {

// Big-endian numbers of a table; reads beyond its end give 0 and mark it bad.
class TableReader {
public:
    explicit TableReader(QByteArrayView data) : m_data(data) {}
    // Negative positions and sizes are refused too, so offsets computed from file data can be
    // passed in. With 10 bytes, has(8, 2) holds and has(9, 2) does not.
    bool has(qsizetype at, qsizetype size) const { return at >= 0 && size >= 0 && at + size <= m_data.size(); }
    quint16 u16(qsizetype at) {
        if (!has(at, 2)) {
            m_ok = false;
            return 0;
        }
        return qFromBigEndian<quint16>(m_data.data() + at);
    }
    qint16 i16(qsizetype at) { return static_cast<qint16>(u16(at)); }
    quint32 u32(qsizetype at) {
        if (!has(at, 4)) {
            m_ok = false;
            return 0;
        }
        return qFromBigEndian<quint32>(m_data.data() + at);
    }
    // Stays false after the first failed read, so one check after a run of reads covers them all.
    bool ok() const { return m_ok; }
    qsizetype size() const { return m_data.size(); }

private:
    // Owns nothing: the bytes must outlive the reader.
    QByteArrayView m_data;
    bool m_ok = true;
};

// Writes in place, so the caller must make sure the bytes at `at` exist. b.data() detaches a
// shared array, which is why layOut() can patch a copy of m_head without changing the font.
void putU16(QByteArray& b, qsizetype at, quint16 v) { qToBigEndian<quint16>(v, b.data() + at); }
void putU32(QByteArray& b, qsizetype at, quint32 v) { qToBigEndian<quint32>(v, b.data() + at); }
void appendU16(QByteArray& b, quint16 v) {
    const char c[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    b.append(c, 2);
}
void appendU32(QByteArray& b, quint32 v) {
    appendU16(b, static_cast<quint16>(v >> 16));
    appendU16(b, static_cast<quint16>(v & 0xFFFF));
}

// Adds up big-endian 32-bit words, wrapping on overflow, with a partial last word filled with
// zeros. The bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001. Padding data with zeros to
// four bytes therefore leaves its sum unchanged.
quint32 checksumOf(QByteArrayView data) {
    quint32 sum = 0;
    const qsizetype whole = data.size() / 4 * 4;
    for (qsizetype i = 0; i < whole; i += 4)
        sum += qFromBigEndian<quint32>(data.data() + i);
    if (whole < data.size()) {
        char last[4] = {0, 0, 0, 0};
        std::copy(data.begin() + whole, data.end(), last);
        sum += qFromBigEndian<quint32>(last);
    }
    return sum;
}

// Composite glyphs: the flags of a component and where its arguments end.
constexpr quint16 kArgsAreWords = 0x0001;
constexpr quint16 kHaveScale = 0x0008;
constexpr quint16 kMoreComponents = 0x0020;
constexpr quint16 kHaveXYScale = 0x0040;
constexpr quint16 kHaveTwoByTwo = 0x0080;
constexpr quint16 kHaveInstructions = 0x0100;

// Calls `component(offset of its flags)` for each component of a composite
// glyph, in order; false when the data do not read as one (nothing is
// called for a simple glyph).
template <class F>
bool forEachComponentRecord(QByteArrayView glyph, F&& component) {
    TableReader r(glyph);
    if (glyph.size() < 10 || r.i16(0) >= 0)
        return true; // a simple glyph (or none)
    // The header takes 10 bytes; a record is flags, glyph index, arguments and an optional scale.
    // Flags 0x0021 at 10 give next = 10 + 4 + 4 = 18 and the walk goes on there; flags 0x0008 at
    // 18 give 18 + 4 + 2 + 2 = 26 and end it.
    qsizetype at = 10;
    for (;;) {
        const quint16 flags = r.u16(at);
        qsizetype next = at + 4 + ((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kHaveScale)
            next += 2;
        else if (flags & kHaveXYScale)
            next += 4;
        else if (flags & kHaveTwoByTwo)
            next += 8;
        // A record is checked in full before it is handed on. When a later one fails, the earlier
        // ones have already been handed on.
        if (!r.ok() || next > glyph.size())
            return false;
        component(at, flags, next);
        if (!(flags & kMoreComponents))
            return true;
        at = next;
    }
}

// Calls `component(offset of its glyph index)` for each component of a
// composite glyph.
template <class F>
bool forEachComponent(QByteArrayView glyph, F&& component) {
    return forEachComponentRecord(glyph, [&](qsizetype at, quint16, qsizetype) { component(at + 2); });
}

// A glyph's outline without its hinting instructions (as a PDF page is drawn
// at the reader's resolution, and as Qt's own PDF writer embeds glyphs).
QByteArray outlineOnly(QByteArrayView glyph) {
    TableReader r(glyph);
    if (glyph.size() < 10)
        return {};
    const qint16 contours = r.i16(0);
    if (contours >= 0) {
        // The instruction length follows the 2-byte end points of the contours. With 2 contours
        // and 5 instruction bytes it sits at 14, the instructions at 16 to 20, and the outline
        // goes on at 21.
        const qsizetype lengthAt = 10 + contours * 2;
        const qsizetype instructions = r.u16(lengthAt);
        if (!r.ok() || !r.has(lengthAt + 2, instructions))
            return glyph.toByteArray();
        QByteArray out = glyph.first(lengthAt).toByteArray();
        // The length field must stay, now as 0, because a reader expects it before the point data.
        out.append("\0\0", 2);
        out += glyph.sliced(lengthAt + 2 + instructions);
        return out;
    }
    // A composite: its components, the last without the instructions after it.
    QByteArray out;
    // Only the last component sets `out`. Cutting at `next` drops the instruction count and the
    // instructions; the flag has to go with them, or a reader would look for a count there.
    const bool read = forEachComponentRecord(glyph, [&](qsizetype at, quint16 flags, qsizetype next) {
        if (flags & kMoreComponents)
            return;
        out = glyph.first(next).toByteArray();
        putU16(out, at, flags & ~kHaveInstructions);
    });
    return read && !out.isEmpty() ? out : glyph.toByteArray();
}

// The characters of the glyphs, from the best Unicode subtable of `cmap`.
std::vector<char32_t> charactersOf(QByteArrayView cmap, int glyphCount) {
    std::vector<char32_t> chars(static_cast<size_t>(glyphCount), 0);
    TableReader r(cmap);
    const int tables = r.u16(2);
    qsizetype best = -1;
    int bestRank = 0;
    for (int i = 0; i < tables && r.ok(); ++i) {
        const int platform = r.u16(4 + i * 8), encoding = r.u16(6 + i * 8);
        const qsizetype offset = r.u32(8 + i * 8);
        const int format = r.u16(offset);
        int rank = 0;
        if (format == 12 && (platform == 0 || (platform == 3 && encoding == 10)))
            rank = 4;
        else if (format == 4 && platform == 3 && encoding == 1)
            rank = 3;
        else if (format == 4 && platform == 0)
            rank = 2;
        // Strictly greater, so of two subtables with equal rank the first stays.
        if (rank > bestRank && r.ok()) {
            best = offset;
            bestRank = rank;
        }
    }
    if (best < 0)
        return chars;
    const auto assign = [&](char32_t c, quint32 g) {
        // The first character met for a glyph is kept: if 0x20 and later 0xA0 map to glyph 3, it
        // stays 0x20. Glyph 0 is the one shown for missing characters and gets none.
        if (g > 0 && g < chars.size() && chars[g] == 0)
            chars[g] = c;
    };
    if (r.u16(best) == 12) {
        const quint32 groups = r.u32(best + 12);
        for (quint32 i = 0; i < groups && r.has(best + 16 + i * 12, 12); ++i) {
            const quint32 first = r.u32(best + 16 + i * 12), last = r.u32(best + 20 + i * 12);
            const quint32 glyph = r.u32(best + 24 + i * 12);
            // The limits on character and glyph end an oversized group early. With 1000 glyphs, a
            // group from 0x41 at glyph 990 yields ten characters, 0x41 to 0x4A.
            for (quint32 c = first; c <= last && c <= 0x10FFFF && glyph + (c - first) < chars.size(); ++c)
                assign(c, glyph + (c - first));
        }
        return chars;
    }
    const int segments = r.u16(best + 6) / 2;
    // Four parallel arrays of 2-byte entries, with 2 bytes of padding after the first. For best =
    // 0 and 3 segments they start at 14, 22, 28 and 34.
    const qsizetype ends = best + 14, starts = ends + 2 + segments * 2, deltas = starts + segments * 2,
                    ranges = deltas + segments * 2;
    for (int s = 0; s < segments && r.ok(); ++s) {
        const quint32 first = r.u16(starts + s * 2), last = r.u16(ends + s * 2);
        const quint16 delta = r.u16(deltas + s * 2);
        const quint16 rangeOffset = r.u16(ranges + s * 2);
        // 0xFFFF closes the segment list and is no character.
        for (quint32 c = first; c <= last && c < 0xFFFF; ++c) {
            quint32 g;
            if (rangeOffset == 0) {
                // Deltas work modulo 65536: character 0x41 with delta 0xFFC4 gives 0x10005, cut to
                // glyph 5.
                g = (c + delta) & 0xFFFF;
            } else {
                // The range offset counts from its own entry, not from the start of the table.
                // With ranges = 34, s = 1, rangeOffset = 4 and the third character of the segment,
                // that is 34 + 2 + 4 + 4 = 44.
                const qsizetype at = ranges + s * 2 + rangeOffset + (c - first) * 2;
                if (!r.has(at, 2))
                    break;
                g = r.u16(at);
                // 0 means no glyph, and adding the delta would turn it into a real one.
                if (g != 0)
                    g = (g + delta) & 0xFFFF;
            }
            assign(c, g);
        }
    }
    return chars;
}

// The font's PostScript name (name id 6) as a PDF name may hold it.
QString postScriptNameOf(QByteArrayView name) {
    TableReader r(name);
    const int count = r.u16(2);
    const qsizetype strings = r.u16(4);
    QString found;
    // Stops at the first name id 6 record that yields text.
    for (int i = 0; i < count && r.ok() && found.isEmpty(); ++i) {
        const qsizetype rec = 6 + i * 12;
        const int platform = r.u16(rec), id = r.u16(rec + 6);
        const qsizetype length = r.u16(rec + 8), offset = strings + r.u16(rec + 10);
        if (id != 6 || !r.has(offset, length))
            continue;
        if (platform == 3 || platform == 0) {
            // These platforms store UTF-16, high byte first; an odd last byte is ignored.
            for (qsizetype k = 0; k + 1 < length; k += 2)
                found += QChar(r.u16(offset + k));
        } else if (platform == 1) {
            found = QString::fromLatin1(name.data() + offset, length);
        }
    }
    QString clean;
    // Keeps printable ASCII without the characters that have a meaning in PDF syntax: "My Font(1)"
    // becomes "MyFont1". The result may be empty, for which fromTables() puts in a fixed name.
    for (const QChar c : found)
        if (c.unicode() > 32 && c.unicode() < 127 && !QStringLiteral("[](){}<>/%#").contains(c))
            clean += c;
    return clean;
}

} // namespace

// Returns null when a required table is too short or inconsistent, or when the font forbids
// embedding. OS/2, post, name and cmap are optional and only refine the result.
std::shared_ptr<const TrueTypeFont> TrueTypeFont::fromTables(const std::function<QByteArray(const char*)>& table) {
    std::shared_ptr<TrueTypeFont> f(new TrueTypeFont);
    f->m_deflated = std::make_shared<DeflatedGlyphs>();
    f->m_head = table("head");
    f->m_hhea = table("hhea");
    f->m_maxp = table("maxp");
    f->m_hmtx = table("hmtx");
    f->m_glyf = table("glyf");
    const QByteArray loca = table("loca");
    if (f->m_head.size() < 54 || f->m_hhea.size() < 36 || f->m_maxp.size() < 6 || f->m_hmtx.size() < 4 ||
        loca.isEmpty() || f->m_glyf.isEmpty())
        return nullptr; // no TrueType outlines
    TableReader head(f->m_head), hhea(f->m_hhea), maxp(f->m_maxp), hmtx(f->m_hmtx), locaReader(loca);
    if (head.u32(12) != 0x5F0F3CF5)
        return nullptr;
    f->m_unitsPerEm = head.u16(18);
    f->m_glyphCount = maxp.u16(4);
    f->m_hMetrics = hhea.u16(34);
    // advance() relies on this: with at least one metric, and 4 bytes for each, its index stays
    // inside hmtx.
    if (f->m_unitsPerEm < 16 || f->m_unitsPerEm > 16384 || f->m_glyphCount < 1 || f->m_hMetrics < 1 ||
        f->m_hMetrics > f->m_glyphCount || hmtx.size() < f->m_hMetrics * 4)
        return nullptr;
    const bool longOffsets = head.i16(50) == 1;
    f->m_offsets.resize(static_cast<size_t>(f->m_glyphCount) + 1);
    // There is one offset more than glyphs, as glyph i spans offsets i to i + 1. Short entries
    // hold half the offset: 0x0123 stands for byte 0x0246. Offsets that never fall and stay within
    // glyf let glyphData() slice without checks.
    for (int i = 0; i <= f->m_glyphCount; ++i) {
        const quint32 o = longOffsets ? locaReader.u32(i * 4) : quint32(locaReader.u16(i * 2)) * 2;
        if (o > static_cast<quint32>(f->m_glyf.size()) || (i > 0 && o < f->m_offsets[i - 1]))
            return nullptr;
        f->m_offsets[i] = o;
    }
    // Reads past the end of loca give 0, which passes the order test while all earlier offsets are
    // 0; this catches that case.
    if (!locaReader.ok())
        return nullptr;
    for (int i = 0; i < 4; ++i)
        f->m_bbox[i] = head.i16(36 + i * 2);
    f->m_italic = head.u16(44) & 0x0002;
    f->m_ascent = hhea.i16(4);
    f->m_descent = hhea.i16(6);
    // Used unless an OS/2 table of version 2 or later gives the height of capitals.
    f->m_capHeight = f->m_ascent;
    const QByteArray os2 = table("OS/2");
    if (os2.size() >= 64) {
        TableReader o(os2);
        // The low four bits are compared as a whole: 0x0002 alone refuses the font, while 0x0006,
        // which also permits a milder kind of embedding, passes.
        const quint16 fsType = o.u16(8);
        // Restricted licence or bitmap embedding only: the outlines may not go into a file.
        if ((fsType & 0x000F) == 0x0002 || (fsType & 0x0200))
            return nullptr;
        f->m_weightClass = o.u16(4);
        const quint16 selection = o.u16(62);
        f->m_italic = f->m_italic || (selection & 0x0001) || (selection & 0x0200);
        if (os2.size() >= 90 && o.u16(0) >= 2)
            f->m_capHeight = o.i16(88);
    }
    const QByteArray post = table("post");
    if (post.size() >= 16) {
        TableReader p(post);
        // A signed 16.16 fixed-point number: 0xFFF40000 is -786432, and divided by 65536 gives -12
        // degrees.
        f->m_italicAngle = static_cast<qint32>(p.u32(4)) / 65536.0;
        f->m_fixedPitch = p.u32(12) != 0;
    }
    f->m_postScriptName = postScriptNameOf(table("name"));
    if (f->m_postScriptName.isEmpty())
        f->m_postScriptName = QStringLiteral("Font");
    f->m_characters = charactersOf(table("cmap"), f->m_glyphCount);
    return f;
}

std::shared_ptr<const TrueTypeFont> TrueTypeFont::of(const QRawFont& raw) {
    if (!raw.isValid())
        return nullptr;
    // A font file is known by its names and its header (its dates and checksum).
    const QString key = raw.familyName() + QLatin1Char('\n') + raw.styleName() + QLatin1Char('\n') +
                        QString::fromLatin1(raw.fontTable("head").toHex());
    struct Known {
        std::mutex mutex;
        std::list<std::pair<QString, std::shared_ptr<const TrueTypeFont>>> fonts; // null: not usable
    };
    static Known known;
    {
        // The lock is released before the tables are read, so reading one font does not hold up
        // lookups of others. That is why the list is searched again before adding.
        const std::lock_guard lock(known.mutex);
        for (const auto& [k, font] : known.fonts)
            if (k == key)
                return font;
    }
    auto font = fromTables([&raw](const char* tag) { return raw.fontTable(tag); });
    const std::lock_guard lock(known.mutex);
    // Another thread may have read the same font meanwhile: one object a font,
    // as the writers tell fonts apart by it.
    for (const auto& [k, kept] : known.fonts)
        if (k == key)
            return kept;
    // A null result is stored too, so an unusable font is not read again while listed. Lookups do
    // not reorder the list, so the font added first is dropped first; whoever holds it keeps it
    // alive.
    known.fonts.emplace_front(key, font);
    if (known.fonts.size() > 64) // the fonts of a few designs: a bound, not a working size
        known.fonts.pop_back();
    return font;
}

int TrueTypeFont::advance(quint16 glyph) const {
    // Glyphs past the last full metric share its advance: with m_hMetrics = 3, glyph 7 uses entry
    // 2, at byte 8.
    const int i = std::min<int>(glyph, m_hMetrics - 1);
    return qFromBigEndian<quint16>(m_hmtx.constData() + i * 4);
}

char32_t TrueTypeFont::characterOf(quint16 glyph) const {
    return glyph < m_characters.size() ? m_characters[glyph] : 0;
}

// The view points into m_glyf and is valid only while the font lives. It is empty for a glyph
// without an outline or a number out of range.
QByteArrayView TrueTypeFont::glyphData(quint16 glyph) const {
    if (glyph >= m_glyphCount)
        return {};
    return QByteArrayView(m_glyf).sliced(m_offsets[glyph], m_offsets[glyph + 1] - m_offsets[glyph]);
}

// Components are added at the end, so the given glyphs keep their places and thus their new
// numbers. The loop goes by index because the list grows under it: added glyphs are visited in
// turn, which finds components of components. `present` lets each be added only once, so circular
// references end.
std::vector<quint16> TrueTypeFont::withComponents(std::vector<quint16> glyphs) const {
    std::vector<bool> present(static_cast<size_t>(m_glyphCount), false);
    for (const quint16 g : glyphs)
        if (g < m_glyphCount)
            present[g] = true;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const QByteArrayView data = glyphData(glyphs[i]);
        forEachComponent(data, [&](qsizetype at) {
            const quint16 c = qFromBigEndian<quint16>(data.data() + at);
            if (c < m_glyphCount && !present[c]) {
                present[c] = true;
                glyphs.push_back(c);
            }
        });
    }
    return glyphs;
}

// A subset laid out as the file holds it: the table directory and the
// tables in the order of their tags, glyf as its glyphs (each padded to four
// bytes), so that the file can be put together or compressed piece by piece.
// The glyphs go without their hinting instructions, so the font needs none
// of the hinting tables.
struct TrueTypeFont::Layout {
    struct Glyph {
        quint16 glyph = 0;       // the font's glyph
        QByteArray data;         // its outline, padded
        bool renumbered = false; // a composite's, with its components renumbered
    };
    // Since glyf has the first tag of the tables written, this holds just the directory.
    QByteArray front; // the directory and the tables before glyf
    std::vector<Glyph> glyphs;
    QByteArray back;  // the tables after glyf
};

namespace {
QByteArray padded(QByteArrayView data) {
    QByteArray p = data.toByteArray();
    while (p.size() % 4)
        p += '\0';
    return p;
}
} // namespace

TrueTypeFont::Layout TrueTypeFont::layOut(const std::vector<quint16>& glyphs) const {
    const auto count = static_cast<int>(glyphs.size());
    std::vector<int> renumbered(static_cast<size_t>(m_glyphCount), 0);
    // Runs backwards so that the first place of a repeated glyph wins: for the list 0, 5, 9, 5,
    // glyph 5 becomes 1.
    for (int i = count - 1; i >= 0; --i)
        if (glyphs[i] < m_glyphCount)
            renumbered[glyphs[i]] = i;

    Layout layout;
    QByteArray loca, hmtx;
    loca.reserve((count + 1) * 4);
    hmtx.reserve(count * 4);
    TableReader metrics(m_hmtx);
    quint32 glyfLength = 0, glyfSum = 0;
    for (const quint16 g : glyphs) {
        appendU32(loca, glyfLength);
        Layout::Glyph piece{g, padded(outlineOnly(glyphData(g)))};
        forEachComponent(piece.data, [&](qsizetype at) {
            const quint16 c = qFromBigEndian<quint16>(piece.data.constData() + at);
            // Only the index changes, never the flags, so the walk over these same bytes goes on
            // undisturbed. `piece` is the sole owner of the array, so the write does not move it.
            putU16(piece.data, at, static_cast<quint16>(c < m_glyphCount ? renumbered[c] : 0));
            piece.renumbered = true;
        });
        // Adding sums glyph by glyph equals the sum of the whole table only because each piece is
        // a multiple of four bytes long.
        glyfSum += checksumOf(piece.data);
        glyfLength += static_cast<quint32>(piece.data.size());
        layout.glyphs.push_back(std::move(piece));
        // Past the full metrics, hmtx holds bare 2-byte side bearings: with m_hMetrics = 3, glyph
        // 5 has its own at 12 + 2 * 2 = 16.
        const int lsbAt = g < m_hMetrics ? g * 4 + 2 : m_hMetrics * 4 + (g - m_hMetrics) * 2;
        appendU16(hmtx, static_cast<quint16>(advance(g)));
        appendU16(hmtx, metrics.has(lsbAt, 2) ? metrics.u16(lsbAt) : 0);
    }
    appendU32(loca, glyfLength);
    QByteArray head = m_head, hhea = m_hhea, maxp = m_maxp;
    // Must be 0 before table() takes the sum of head.
    putU32(head, 8, 0);  // checkSumAdjustment, set below
    putU16(head, 50, 1); // long loca offsets
    // Each glyph got a full advance and bearing pair above, so the number of metrics equals the
    // number of glyphs.
    putU16(hhea, 34, static_cast<quint16>(count));
    putU16(maxp, 4, static_cast<quint16>(count));

    // The tables in the order of their tags (glyf without data here).
    struct Table {
        const char* tag;
        // Points at the local arrays, so the checksum written into head later still reaches the
        // file.
        const QByteArray* data;
        quint32 length;
        quint32 sum;
    };
    std::vector<Table> tables;
    const auto table = [&tables](const char* tag, const QByteArray& data) {
        tables.push_back({tag, &data, static_cast<quint32>(data.size()), checksumOf(data)});
    };
    tables.push_back({"glyf", nullptr, glyfLength, glyfSum});
    table("head", head);
    table("hhea", hhea);
    table("hmtx", hmtx);
    table("loca", loca);
    table("maxp", maxp);

    const auto n = static_cast<quint16>(tables.size());
    // Finds the largest power of two not above n, for the directory's binary search fields. Six
    // tables give power = 4 and log = 2, hence the values 64, 2 and 32.
    quint16 power = 1, log = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log;
    }
    QByteArray directory;
    appendU32(directory, 0x00010000);
    appendU16(directory, n);
    appendU16(directory, static_cast<quint16>(power * 16));
    appendU16(directory, log);
    appendU16(directory, static_cast<quint16>(n * 16 - power * 16));
    // The tables start after a 12-byte header and 16 bytes for each entry, at 108 for six tables.
    quint32 offset = 12 + n * 16;
    quint32 sum = 0;
    for (const Table& t : tables) {
        directory.append(t.tag, 4);
        appendU32(directory, t.sum);
        appendU32(directory, offset);
        appendU32(directory, t.length);
        offset += (t.length + 3) / 4 * 4;
        sum += t.sum;
    }
    // With every part padded to four bytes, the sums of the tables and the directory make up that
    // of the whole file. The directory keeps the sum that head had with this field at 0.
    putU32(head, 8, 0xB1B0AFBA - (sum + checksumOf(directory)));
    QByteArray* part = &layout.front;
    *part = directory;
    for (const Table& t : tables) {
        if (!t.data) {
            part = &layout.back;
            continue;
        }
        *part += padded(*t.data);
    }
    return layout;
}

QByteArray TrueTypeFont::subset(const std::vector<quint16>& glyphs) const {
    const Layout layout = layOut(glyphs);
    QByteArray font = layout.front;
    for (const Layout::Glyph& g : layout.glyphs)
        font += g.data;
    font += layout.back;
    return font;
}

namespace {

// A piece of a zlib stream: raw deflate blocks ending on a byte (so pieces
// made apart follow one another), with the checksum of what they hold.
struct DeflatedPiece {
    QByteArray data;
    // 1 is the Adler-32 value of no data.
    quint32 adler = 1;
    qsizetype length = 0;
};

DeflatedPiece deflatePiece(z_stream& z, QByteArrayView data, bool last) {
    DeflatedPiece piece;
    piece.length = data.size();
    piece.adler = static_cast<quint32>(adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Starts afresh, so a piece never refers back to earlier ones and can be reused in another
    // stream.
    deflateReset(&z);
    // deflate() is called just once, so the buffer has to take all output, including what the
    // flush adds.
    piece.data.resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))) + 16);
    z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(piece.data.data());
    z.avail_out = static_cast<uInt>(piece.data.size());
    // A full flush ends on a whole byte and leaves the stream open for the next piece; finishing
    // marks the final block, which only the last piece may contain.
    if (const int r = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH); r != (last ? Z_STREAM_END : Z_OK))
        throw ReportError(QStringLiteral("compress a font of the PDF"), QString::fromLatin1(zError(r)));
    piece.data.resize(piece.data.size() - static_cast<qsizetype>(z.avail_out));
    return piece;
}

} // namespace

struct TrueTypeFont::DeflatedGlyphs {
    std::mutex mutex;
    // The key is the number in the font, not in a subset, so entries fit all subsets of this font.
    std::unordered_map<quint16, DeflatedPiece> glyphs;
};

QByteArray TrueTypeFont::deflatedSubset(const std::vector<quint16>& glyphs, qsizetype* length) const {
    const Layout layout = layOut(glyphs);
    z_stream z{};
    // Negative window bits ask for raw deflate data without header or checksum, as the pieces are
    // joined into one stream that has its own.
    if (const int r = deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); r != Z_OK)
        throw ReportError(QStringLiteral("compress a font of the PDF"), QString::fromLatin1(zError(r)));
    // The stream's memory goes whether the pieces are compressed or not.
    struct End {
        z_stream& z;
        ~End() { deflateEnd(&z); }
    } end{z};
    QByteArray out("\x78\x01", 2); // a zlib stream, compressed fast
    quint32 adler = 1;
    qsizetype total = 0;
    const auto append = [&](const DeflatedPiece& p) {
        out += p.data;
        // Combines the checksums from the lengths before compression, so cached outlines need not
        // be read again.
        adler = static_cast<quint32>(adler32_combine(adler, p.adler, static_cast<z_off_t>(p.length)));
        total += p.length;
    };
    append(deflatePiece(z, layout.front, false));
    for (const Layout::Glyph& g : layout.glyphs) {
        // The component numbers inside a composite depend on this subset, so its bytes must not
        // enter the shared cache.
        if (g.renumbered) {
            append(deflatePiece(z, g.data, false));
            continue;
        }
        // A glyph's outline is compressed once for the process.
        const std::lock_guard lock(m_deflated->mutex);
        auto it = m_deflated->glyphs.find(g.glyph);
        // If compression throws, nothing has been stored yet, and the lock and the stream are
        // released on the way out.
        if (it == m_deflated->glyphs.end())
            it = m_deflated->glyphs.emplace(g.glyph, deflatePiece(z, g.data, false)).first;
        append(it->second);
    }
    append(deflatePiece(z, layout.back, true));
    // zlib ends with the Adler-32 of the uncompressed data, high byte first.
    appendU32(out, adler);
    // This is the uncompressed size, equal to that of subset() for the same glyphs.
    if (length)
        *length = total;
    return out;
}

} // namespace platform::report
