#pragma once
// Triple-DES, MD5 and RSA with PKCS #1 v1.5 encryption padding, for the
// export container. Every call is self-contained; errors are thrown as
// std::invalid_argument (bad sizes or keys) or std::runtime_error (a block
// that does not decrypt), their text naming the operation.
//
// Byte order: RSA integers (modulus, exponents, blocks) are big-endian octet
// strings, most significant byte first, as PKCS #1 (RFC 8017, I2OSP/OS2IP)
// defines them; their hexadecimal texts are written the same way.
#include <QByteArray>
#include <QString>

namespace platform::crypto {

// One 8-byte block through two-key Triple-DES (keying option 2: bytes 0-7
// key 1, bytes 8-15 key 2; encrypt with key 1, decrypt with key 2, encrypt
// with key 1), or back. `key` must be 16 bytes, `block` 8 bytes.
QByteArray tripleDesEncryptBlock(const QByteArray& key, const QByteArray& block);
QByteArray tripleDesDecryptBlock(const QByteArray& key, const QByteArray& block);
// The same for every 8-byte block of `blocks` on its own (ECB), with one key
// set-up; the size must be a multiple of 8.
QByteArray tripleDesEncryptBlocks(const QByteArray& key, const QByteArray& blocks);
QByteArray tripleDesDecryptBlocks(const QByteArray& key, const QByteArray& blocks);

// The 16-byte MD5 digest of `data`.
QByteArray md5(const QByteArray& data);

// An RSA key as big-endian byte strings; `exponent` is the public exponent
// for wrapping and the private exponent for unwrapping.
struct RsaKey {
    QByteArray modulus;
    QByteArray exponent;
    int bits() const; // the modulus's length in bits (0 for none)
};

// `data` (at most the modulus length less 11 bytes) padded by PKCS #1 v1.5
// block type 2 with nonzero random bytes from the system's generator and
// raised to the public exponent: one block of the modulus's length.
QByteArray rsaPkcs1v15Encrypt(const RsaKey& publicKey, const QByteArray& data);
// The data of such a block under the private exponent; std::runtime_error
// when the block's padding is not PKCS #1 v1.5 type 2.
QByteArray rsaPkcs1v15Decrypt(const RsaKey& privateKey, const QByteArray& block);

// A stream as RSA cipher libraries write one: the data cut into pieces of
// the key's largest data length (the modulus length less 11 bytes), each
// piece encrypted as above into one block of the modulus's length.
qsizetype rsaPkcs1v15PieceSize(const RsaKey& key);
// The stream's length for `dataSize` bytes of data.
qsizetype rsaPkcs1v15StreamSize(const RsaKey& key, qsizetype dataSize);
QByteArray rsaPkcs1v15EncryptStream(const RsaKey& publicKey, const QByteArray& data);
// std::runtime_error when the stream is not whole blocks or a block's
// padding is wrong.
QByteArray rsaPkcs1v15DecryptStream(const RsaKey& privateKey, const QByteArray& blocks);

// A fresh key pair of `bits` bits with public exponent 65537 (tests and the
// receiving side's key making).
struct RsaKeyPair {
    RsaKey publicKey;
    RsaKey privateKey;
};
RsaKeyPair generateRsaKeyPair(int bits);

// Big-endian bytes of a hexadecimal text (an odd count of digits is read
// with a leading 0); std::invalid_argument for any other character.
QByteArray bytesFromHex(const QString& hex);

} // namespace platform::crypto
