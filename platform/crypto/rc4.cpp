/*
 * Enciphers and deciphers with RC4 by the same call, since the keystream is XORed onto the data.
 * The cipher is built per call, so each call starts at keystream offset 0.
 */
#include "crypto/ciphers.h"
#include "crypto/cryptopp_bytes.h"

// Must precede the include: Crypto++ opens the name Weak only when this is set.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/arc4.h>

#include <stdexcept>
#include <string>

namespace platform::crypto {

QByteArray rc4(const QByteArray& key, const QByteArray& data)
{
    using Cipher = CryptoPP::Weak::ARC4;
    if (key.size() < Cipher::MIN_KEYLENGTH || key.size() > Cipher::MAX_KEYLENGTH) {
        throw std::invalid_argument("RC4 key set-up: the key has " + std::to_string(key.size())
                                    + " bytes, RC4 takes 1 to 256");
    }
    // The cipher keeps its state in a wiped block of its own.
    Cipher cipher(detail::bytesOf(key), detail::sizeOf(key));
    QByteArray out(data.size(), Qt::Uninitialized);
    cipher.ProcessData(detail::bytesOf(out), detail::bytesOf(data), detail::sizeOf(data));
    return out;
}

} // namespace platform::crypto
