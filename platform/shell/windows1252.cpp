/*
 * Converts between UTF-16 text and Windows-1252 bytes. Outside 0x80 to 0x9F a byte and its
 * character have the same number, so one 32-entry table serves both directions. Strict encoding
 * stops at the first character without a byte; the nearest-text function uses the same
 * per-character test to decide what to keep, and replaces the rest with similar letters or "?".
 */
#include "shell/windows1252.h"

#include <QList>

#include <array>

namespace platform::shell {

namespace {

// Characters of the bytes 0x80 to 0x9F.
constexpr std::array<char16_t, 32> kHighControls = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

constexpr unsigned char kFirstControl = 0x80;
constexpr unsigned char kLastControl = 0x9F;

// Gives the byte of one UTF-16 unit, or nothing. U+0160 stands at index 10 of the table and so
// becomes 0x8A. U+0080 is in neither the direct ranges nor the table and is refused.
std::optional<char> encodeChar(char16_t c)
{
    if (c < kFirstControl || (c > kLastControl && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c)
            return static_cast<char>(kFirstControl + i);
    }
    return std::nullopt;
}

// Letters without a decomposition whose nearest letter is plain Latin.
struct NearestLetter {
    char16_t character;
    // Text and not a single character, because U+1E9E needs two letters.
    const char* letter;
};
constexpr NearestLetter kNearestLetters[] = {
    {u'\u0110', "D"}, {u'\u0111', "d"}, {u'\u0126', "H"}, {u'\u0127', "h"}, {u'\u0131', "i"},
    {u'\u0138', "k"}, {u'\u013F', "L"}, {u'\u0140', "l"}, {u'\u0141', "L"}, {u'\u0142', "l"},
    {u'\u014A', "N"}, {u'\u014B', "n"}, {u'\u0166', "T"}, {u'\u0167', "t"}, {u'\u017F', "s"},
    {u'\u0180', "b"}, {u'\u0197', "I"}, {u'\u01B5', "Z"}, {u'\u01B6', "z"}, {u'\u0237', "j"},
    {u'\u0248', "J"}, {u'\u0249', "j"}, {u'\u1E9E', "SS"},
};

bool representable(QStringView text)
{
    for (const QChar c : text)
        if (!encodeChar(c.unicode()))
            return false;
    return true;
}

// The nearest letters of one character that Windows-1252 lacks; empty for a
// mark standing alone.
QString nearestOf(char32_t code)
{
    for (const NearestLetter& n : kNearestLetters)
        if (n.character == code)
            return QLatin1String(n.letter);
    // Handled before the decomposition, which leaves the Greek letter as it is and would end in
    // "?".
    if (code == U'\u03BC')
        return QString(QChar(u'\u00B5')); // the micro sign of the units
    const QString one = QString::fromUcs4(&code, 1);
    QString plain;
    // Compatibility decomposition splits a character into base letters and marks, and the marks
    // are dropped: U+0144 leaves "n", the ligature U+FB01 leaves "fi". A lone mark leaves nothing,
    // which counts as representable and so returns empty text.
    for (const QChar c : one.normalized(QString::NormalizationForm_KD))
        if (!c.isMark())
            plain += c;
    if (representable(plain))
        return plain;
    return QStringLiteral("?");
}

} // namespace

QString decodeWindows1252(QByteArrayView bytes)
{
    // One character a byte, written in place.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        // Where char is signed, 0xE9 would be negative and miss both the range test and the right
        // character, hence the unsigned value.
        const auto b = static_cast<unsigned char>(byte);
        *out++ = b >= kFirstControl && b <= kLastControl ? QChar(kHighControls[b - kFirstControl]) : QChar(char16_t(b));
    }
    return text;
}

std::optional<QByteArray> encodeWindows1252(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const std::optional<char> byte = encodeChar(c.unicode());
        if (!byte)
            return std::nullopt;
        bytes.append(*byte);
    }
    return bytes;
}

QString nearestWindows1252Text(QStringView text)
{
    if (representable(text))
        return text.toString();
    // Composed first: a letter and a mark that Windows-1252 holds as one
    // letter together stay that letter.
    const QString composed = text.toString().normalized(QString::NormalizationForm_C);
    QString out;
    out.reserve(composed.size());
    // Whole code points, so that a surrogate pair gives one "?" and not two.
    const QList<uint> codes = composed.toUcs4();
    for (const uint code : codes) {
        // The range test must come before the narrowing: U+10041 cut to 16 bits would pass as "A".
        if (code <= 0xFFFF && encodeChar(char16_t(code)))
            out.append(QChar(char16_t(code)));
        else
            out += nearestOf(char32_t(code));
    }
    return out;
}

} // namespace platform::shell
