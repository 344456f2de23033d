/*
 * Turns a key text into cipher key bytes: the text is encoded as Windows-1252 and the 20-byte
 * SHA-1 of those bytes is the key. The encoded bytes are wiped once they are hashed or refused.
 */
#include "crypto/ciphers.h"
#include "crypto/cryptopp_bytes.h"

#include <QStringEncoder>

#include <cryptopp/misc.h>

#include <stdexcept>

namespace platform::crypto {

namespace {

// The key text's Windows-1252 bytes; throws when the text has none.
QByteArray windows1252Bytes(const QString& text)
{
    QStringEncoder encoder("windows-1252");
    if (!encoder.isValid())
        throw std::runtime_error("Key set-up: no Windows-1252 encoder is available");
    // encode() is lazy: the assignment to QByteArray runs the conversion, so it must come before
    // hasError() is asked.
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        CryptoPP::SecureWipeBuffer(detail::bytesOf(bytes), detail::sizeOf(bytes));
        throw std::invalid_argument(
            "Key set-up: the key text has a character that Windows-1252 cannot represent");
    }
    return bytes;
}

} // namespace

QByteArray keyFromText(const QString& keyText)
{
    QByteArray bytes = windows1252Bytes(keyText);
    QByteArray key = sha1(bytes);
    CryptoPP::SecureWipeBuffer(detail::bytesOf(bytes), detail::sizeOf(bytes));
    return key;
}

} // namespace platform::crypto
