#pragma once
// A TrueType font read from its tables, and the subsets of it that a PDF
// file embeds: only the glyphs the file shows, renumbered in the order of
// their first use, each with its outline as the font has it. A font is read once for the process (its tables, metrics,
// and the characters of its glyphs from its character map).
#include <QByteArray>
#include <QRawFont>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace platform::report {

class TrueTypeFont {
public:
    // The font of `raw`, read once for the process; null when the font has
    // no TrueType outlines (a PostScript-flavoured font), its tables do not
    // read, or its licence forbids embedding it.
    static std::shared_ptr<const TrueTypeFont> of(const QRawFont& raw);
    // The font from its tables (the tag's table, null when it has none);
    // null when they do not make a TrueType font that may be embedded.
    static std::shared_ptr<const TrueTypeFont> fromTables(const std::function<QByteArray(const char* tag)>& table);

    int glyphCount() const { return m_glyphCount; }
    int unitsPerEm() const { return m_unitsPerEm; }
    // The glyph's advance, in font units.
    int advance(quint16 glyph) const;
    // The character the font's character map gives the glyph (the lowest
    // one when several share it); 0 when none does.
    char32_t characterOf(quint16 glyph) const;

    // What a PDF font descriptor says of the font.
    QString postScriptName() const { return m_postScriptName; }
    int weightClass() const { return m_weightClass; }
    bool italic() const { return m_italic; }
    bool fixedPitch() const { return m_fixedPitch; }
    double italicAngle() const { return m_italicAngle; }
    int ascent() const { return m_ascent; }
    int descent() const { return m_descent; }
    int capHeight() const { return m_capHeight; }
    int bbox(int i) const { return m_bbox[i]; }

    // The glyphs a subset of `glyphs` also needs: those that composite
    // glyphs are built from (appended after them, in the order found).
    std::vector<quint16> withComponents(std::vector<quint16> glyphs) const;
    // The font program of the subset: glyph i of the subset is glyphs[i] of
    // the font (glyphs[0] should be 0, the missing glyph), composites point
    // at their components' new numbers (withComponents first). The tables a
    // PDF reader needs: head, hhea, maxp, hmtx, loca and glyf; the outlines
    // without their hinting instructions (a reader draws them as Qt's own
    // PDF writer embeds them).
    QByteArray subset(const std::vector<quint16>& glyphs) const;
    // The same font program as a zlib stream (PDF's FlateDecode), `length`
    // its size before. Each glyph's outline is compressed once for the
    // process and kept: a document compresses only its own tables.
    QByteArray deflatedSubset(const std::vector<quint16>& glyphs, qsizetype* length) const;

private:
    TrueTypeFont() = default;
    struct Layout;
    Layout layOut(const std::vector<quint16>& glyphs) const;
    // The glyph's outline data in glyf (empty for a glyph without outline).
    QByteArrayView glyphData(quint16 glyph) const;

    QByteArray m_head, m_hhea, m_maxp, m_hmtx, m_glyf;
    std::vector<quint32> m_offsets; // glyph i is glyf[m_offsets[i], m_offsets[i + 1])
    std::vector<char32_t> m_characters;
    int m_glyphCount = 0;
    int m_unitsPerEm = 1000;
    int m_hMetrics = 0;
    QString m_postScriptName;
    int m_weightClass = 400;
    bool m_italic = false;
    bool m_fixedPitch = false;
    double m_italicAngle = 0;
    int m_ascent = 0, m_descent = 0, m_capHeight = 0;
    int m_bbox[4] = {0, 0, 0, 0};
    struct DeflatedGlyphs;
    std::shared_ptr<DeflatedGlyphs> m_deflated;
};

} // namespace platform::report
