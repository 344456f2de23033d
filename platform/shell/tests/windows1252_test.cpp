#include "shell/windows1252.h"

#include <gtest/gtest.h>

using platform::shell::decodeWindows1252;
using platform::shell::encodeWindows1252;

namespace {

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
    for (const QString& text : cases)
        EXPECT_FALSE(encodeWindows1252(text).has_value()) << text.toStdString();
    EXPECT_EQ(encodeWindows1252(QString()), QByteArray());
}

} // namespace
