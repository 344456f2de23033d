/*
 * Thin layer over Crypto++ that keeps no state between calls. The same password, salt, rounds and
 * length give the same bytes, so a hash can be checked by deriving it again and comparing with
 * equalInConstantTime.
 */
#include "pbkdf2.h"
#include "cryptopp_bytes.h"

#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <stdexcept>

namespace platform::crypto {

using detail::bytesOf;
using detail::sizeOf;

QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, quint32 iterations, int length) {
    if (iterations == 0 || length < 1)
        throw std::invalid_argument("derive a password hash: the round count and the length must be at least 1");
    QByteArray out(length, '\0');
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
    // PBKDF2 ignores the purpose byte 0, and the closing 0.0 sets no time limit, so the round
    // count alone decides.
    kdf.DeriveKey(bytesOf(out), sizeOf(out), 0, bytesOf(password), sizeOf(password), bytesOf(salt), sizeOf(salt),
                  iterations, 0.0);
    return out;
}

QByteArray randomBytes(int count) {
    QByteArray out(count, '\0');
    if (count > 0)
        CryptoPP::OS_GenerateRandomBlock(false, bytesOf(out), sizeOf(out));
    return out;
}

bool equalInConstantTime(const QByteArray& a, const QByteArray& b) {
    // Sizes go first because VerifyBufsEqual reads sizeOf(a) bytes from both.
    return a.size() == b.size() && CryptoPP::VerifyBufsEqual(bytesOf(a), bytesOf(b), sizeOf(a));
}

} // namespace platform::crypto
