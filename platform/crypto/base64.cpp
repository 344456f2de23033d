#include "crypto/ciphers.h"
#include "crypto/cryptopp_bytes.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace platform::crypto {

namespace {

constexpr qsizetype kQuantum = 4;  // characters per three bytes

bool isAlphabet(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
        || c == u'+' || c == u'/';
}

// The number of '=' at the end of a well-formed Base64 text, or -1 when the
// text is not well-formed. Crypto++'s decoder skips characters it does not
// know, so the text is checked here before it is decoded.
qsizetype paddingOf(const QString& text)
{
    const qsizetype n = text.size();
    if (n % kQuantum != 0)
        return -1;
    qsizetype padding = 0;
    if (n > 0 && text[n - 1] == u'=')
        padding = (text[n - 2] == u'=') ? 2 : 1;
    for (qsizetype i = 0; i < n - padding; ++i) {
        if (!isAlphabet(text[i].unicode()))
            return -1;
    }
    return padding;
}

} // namespace

QByteArray base64Encode(const QByteArray& data)
{
    const qsizetype length = (data.size() + 2) / 3 * kQuantum;
    QByteArray out(length, Qt::Uninitialized);
    CryptoPP::ArraySource(
        detail::bytesOf(data), detail::sizeOf(data), true,
        new CryptoPP::Base64Encoder(new CryptoPP::ArraySink(detail::bytesOf(out), detail::sizeOf(out)),
                                    /*insertLineBreaks=*/false));
    return out;
}

std::optional<QByteArray> base64Decode(const QString& text)
{
    const qsizetype padding = paddingOf(text);
    if (padding < 0)
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();  // all ASCII after the check
    QByteArray out(text.size() / kQuantum * 3 - padding, Qt::Uninitialized);
    CryptoPP::ArraySource(
        detail::bytesOf(ascii), detail::sizeOf(ascii), true,
        new CryptoPP::Base64Decoder(new CryptoPP::ArraySink(detail::bytesOf(out), detail::sizeOf(out))));
    return out;
}

} // namespace platform::crypto
