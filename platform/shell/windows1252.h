#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace platform::shell {

// Windows-1252 ("ANSI" on Western Windows installations), the encoding of the
// suite's ini files. Bytes 0x80-0x9F follow the Windows table; the five bytes
// the table leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value, as Windows maps them, so that any
// byte sequence decodes and encodes back to the same bytes. Every other byte
// is Latin-1.
QString decodeWindows1252(QByteArrayView bytes);

// The bytes of `text` in Windows-1252, or nothing when `text` holds a
// character that Windows-1252 cannot represent.
std::optional<QByteArray> encodeWindows1252(QStringView text);

// `text` with every character that Windows-1252 cannot represent replaced
// by its nearest letter, so that encodeWindows1252 takes it: a Latin letter
// loses the marks Windows-1252 has no letter for ("Łódź" gives
// "Lódz", o with double acute "o", s with comma "s"), a letter that is
// written with a stroke or dot of its own takes its plain letter (l with
// stroke "l", dotless i "i"), a compatibility form its plain one (the "fi"
// ligature "fi", fullwidth letters), the Greek small mu the micro sign; a
// mark that stays alone goes. Every other character (the Greek and Cyrillic
// letters, other scripts, symbols) becomes "?", one for each. Characters that
// Windows-1252 has are kept as they are; a text without others is returned
// unchanged.
QString nearestWindows1252Text(QStringView text);

} // namespace platform::shell
