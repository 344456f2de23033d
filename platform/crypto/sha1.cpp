/*
 * Gives the 20-byte SHA-1 digest of the data in one call; empty data is accepted and has a digest
 * too.
 */
#include "crypto/ciphers.h"
#include "crypto/cryptopp_bytes.h"

#include <cryptopp/sha.h>

namespace platform::crypto {

QByteArray sha1(const QByteArray& data)
{
    CryptoPP::SHA1 hash;
    QByteArray digest(static_cast<qsizetype>(CryptoPP::SHA1::DIGESTSIZE), Qt::Uninitialized);
    hash.CalculateDigest(detail::bytesOf(digest), detail::bytesOf(data), detail::sizeOf(data));
    return digest;
}

} // namespace platform::crypto
