/*
 * Checks the conversion between text and Windows-1252 bytes in both directions, then the fallback
 * for characters that have no byte. Strict encoding gives no value for such text, while the
 * nearest-text conversion replaces what is lacking so that its result can be encoded. The cases
 * are tables, and a failing one prints its byte or text.
 */
#include "shell/windows1252.h"

#include <gtest/gtest.h>

using platform::shell::decodeWindows1252;
using platform::shell::encodeWindows1252;

namespace {

// The round trip over all 256 values also proves that no two bytes share a character.
TEST(Windows1252, EveryByteDecodesAndEncodesBack)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = decodeWindows1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(encodeWindows1252(text), all);
}

TEST(Windows1252, CharactersOfBytes)
{
    // The cases sit at the edges of the special range 0x80 to 0x9F and inside it. Bytes such as
    // 0x81 and 0x9D stand for the control character of the same number.
    struct Case { unsigned char byte; char16_t character; };
    const Case cases[] = {
        {0x41, u'A'},      {0x7F, u'\u007F'}, {0x80, u'\u20AC'}, {0x81, u'\u0081'},
        {0x8A, u'\u0160'}, {0x92, u'\u2019'}, {0x9D, u'\u009D'}, {0x9F, u'\u0178'},
        {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
    };
    for (const Case& c : cases) {
        const QByteArray byte(1, char(c.byte));
        EXPECT_EQ(decodeWindows1252(byte), QString(QChar(c.character))) << int(c.byte);
        EXPECT_EQ(encodeWindows1252(QString(QChar(c.character))), byte) << int(c.byte);
    }
}

TEST(Windows1252, CharactersWithoutAByteAreRefused)
{
    const QString cases[] = {
        u"\u0080"_qs,        // its byte means the euro sign
        u"\u0100"_qs,
        u"caf\u00E9 \u4E2D"_qs,
        u"\U0001F600"_qs,    // outside the basic plane
    };
    // One character without a byte refuses the whole text, even when the rest could be encoded, as
    // with "café" here.
    for (const QString& text : cases)
        EXPECT_FALSE(encodeWindows1252(text).has_value()) << text.toStdString();
    // Empty text is a success with no bytes, different from the missing value that means refusal.
    EXPECT_EQ(encodeWindows1252(QString()), QByteArray());
}

} // namespace

namespace {

TEST(Windows1252, NearestTextReplacesOnlyWhatTheTableLacks)
{
    using platform::shell::nearestWindows1252Text;
    struct Case { QString text, nearest; };
    const Case cases[] = {
        {u"M\u00FCller Gr\u00FC\u00DFe \u0152uvre \u20AC 5"_qs, u"M\u00FCller Gr\u00FC\u00DFe \u0152uvre \u20AC 5"_qs},
        {u"\u0141\u00F3d\u017A"_qs, u"L\u00F3dz"_qs},                        // L with stroke, z with dot
        {u"Gda\u0144sk Wroc\u0142aw"_qs, u"Gdansk Wroclaw"_qs},
        {u"Bra\u0219ov \u0150rs\u00E9g \u0110or\u0111e \u0131\u015F\u0131k"_qs, u"Brasov Ors\u00E9g Dorde isik"_qs},
        {u"e\u0301 q\u0301"_qs, u"\u00E9 q"_qs},                             // a mark after its letter
        {u"\uFB01le \uFF21"_qs, u"file A"_qs},                               // ligature, fullwidth
        {u"5 \u03BCg"_qs, u"5 \u00B5g"_qs},                                  // Greek mu: the micro sign
        {u"\u0391\u03B8\u03AE\u03BD\u03B1"_qs, u"?????"_qs},                 // Greek
        {u"\u041C\u043E\u0441\u043A\u0432\u0430"_qs, u"??????"_qs},          // Cyrillic
        {u"\u4E2D \U0001F600"_qs, u"? ?"_qs},                                // one "?" a character
    };
    for (const Case& c : cases) {
        // "Łódź" takes several routes: Ł comes from the letter table, ó has a byte and stays, and
        // ź loses its mark.
        const QString nearest = nearestWindows1252Text(c.text);
        EXPECT_EQ(nearest, c.nearest) << c.text.toStdString();
        // Whatever was replaced, the strict encoder must accept the result.
        EXPECT_TRUE(encodeWindows1252(nearest).has_value()) << c.text.toStdString();
    }
}

} // namespace
