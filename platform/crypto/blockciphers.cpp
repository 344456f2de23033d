// Wraps Crypto++ primitives in functions that take and return QByteArray and keep no state between
// calls. Sizes and keys are checked first, because the block and padding routines below them rely
// on correct lengths. RSA values travel as byte strings, become Integers for the modular power,
// and return to a fixed width so that leading zeros survive. The stream functions cut data into
// pieces and run the single-block functions on each, with the modulus alone setting both piece and
// block sizes.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "crypto/blockciphers.h"
#include "crypto/cryptopp_bytes.h"

#include <cryptopp/des.h>
#include <cryptopp/integer.h>
#include <cryptopp/md5.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pkcspad.h>
#include <cryptopp/rsa.h>

#include <stdexcept>

namespace platform::crypto {

using detail::bytesOf;
using detail::sizeOf;

namespace {

void checkTripleDes(const QByteArray& key, const QByteArray& block, const char* operation, bool several = false)
{
    if (key.size() != CryptoPP::DES_EDE2::DEFAULT_KEYLENGTH)
        throw std::invalid_argument(std::string(operation) + ": the key must be 16 bytes");
    // With `several`, an empty input passes as zero blocks; without it, only exactly 8 bytes do.
    if (several ? block.size() % CryptoPP::DES_EDE2::BLOCKSIZE != 0 : block.size() != CryptoPP::DES_EDE2::BLOCKSIZE)
        throw std::invalid_argument(std::string(operation) + (several ? ": the data must be whole 8-byte blocks"
                                                                      : ": the block must be 8 bytes"));
}

template <class Cipher>
QByteArray processBlocks(const QByteArray& key, const QByteArray& blocks)
{
    Cipher cipher(bytesOf(key), sizeOf(key));
    QByteArray out(blocks.size(), '\0');
    // The null pointer means no XOR block and the flags are 0, so the blocks stay independent. The
    // call's result, the count of bytes left unprocessed, is not read, which is why callers check
    // for whole blocks first.
    if (!blocks.isEmpty())
        cipher.AdvancedProcessBlocks(bytesOf(blocks), nullptr, bytesOf(out), sizeOf(blocks), 0);
    return out;
}

// Reads the bytes as an unsigned big-endian number, so leading zero bytes do not count and an
// empty array is 0.
CryptoPP::Integer integerOf(const QByteArray& bytes)
{
    return CryptoPP::Integer(bytesOf(bytes), sizeOf(bytes));
}

// Pads on the left with zeros: 5 in a length of 4 gives 00 00 00 05. `length` must be enough for
// the value, as higher bytes would be dropped.
QByteArray bytesOfInteger(const CryptoPP::Integer& value, std::size_t length)
{
    QByteArray out(qsizetype(length), '\0');
    value.Encode(bytesOf(out), length);
    return out;
}

// Gives no leading zero byte: 65537 becomes 01 00 01.
QByteArray minimalBytes(const CryptoPP::Integer& value)
{
    return bytesOfInteger(value, value.MinEncodedSize());
}

void checkKey(const RsaKey& key, const char* operation)
{
    const CryptoPP::Integer n = integerOf(key.modulus);
    if (n.IsEven() || n.BitCount() < 2)
        throw std::invalid_argument(std::string(operation) + ": the modulus is not an RSA modulus");
    // Needs a modulus of at least 89 bits. A piece size of 0 would divide by zero in
    // rsaPkcs1v15StreamSize and keep the loop of rsaPkcs1v15EncryptStream from advancing.
    if (CryptoPP::PKCS_EncryptionPaddingScheme().MaxUnpaddedLength(n.BitCount() - 1) == 0)
        throw std::invalid_argument(std::string(operation) + ": the modulus is too short for PKCS #1 v1.5 padding");
    const CryptoPP::Integer e = integerOf(key.exponent);
    // An exponent of 1 would leave the padded data as they are.
    if (e <= CryptoPP::Integer::One() || e >= n)
        throw std::invalid_argument(std::string(operation) + ": the exponent does not fit the modulus");
}

} // namespace

QByteArray tripleDesEncryptBlock(const QByteArray& key, const QByteArray& block)
{
    checkTripleDes(key, block, "Triple-DES encryption");
    CryptoPP::DES_EDE2::Encryption cipher(bytesOf(key), sizeOf(key));
    QByteArray out(block.size(), '\0');
    cipher.ProcessBlock(bytesOf(block), bytesOf(out));
    return out;
}

QByteArray tripleDesDecryptBlock(const QByteArray& key, const QByteArray& block)
{
    checkTripleDes(key, block, "Triple-DES decryption");
    CryptoPP::DES_EDE2::Decryption cipher(bytesOf(key), sizeOf(key));
    QByteArray out(block.size(), '\0');
    cipher.ProcessBlock(bytesOf(block), bytesOf(out));
    return out;
}

QByteArray tripleDesEncryptBlocks(const QByteArray& key, const QByteArray& blocks)
{
    checkTripleDes(key, blocks, "Triple-DES encryption", true);
    return processBlocks<CryptoPP::DES_EDE2::Encryption>(key, blocks);
}

QByteArray tripleDesDecryptBlocks(const QByteArray& key, const QByteArray& blocks)
{
    checkTripleDes(key, blocks, "Triple-DES decryption", true);
    return processBlocks<CryptoPP::DES_EDE2::Decryption>(key, blocks);
}

QByteArray md5(const QByteArray& data)
{
    // Crypto++ offers MD5 under the name Weak only when the macro at the top is defined before
    // md5.h is included.
    CryptoPP::Weak::MD5 hash;
    QByteArray digest(qsizetype(CryptoPP::Weak::MD5::DIGESTSIZE), '\0');
    hash.CalculateDigest(bytesOf(digest), bytesOf(data), sizeOf(data));
    return digest;
}

int RsaKey::bits() const
{
    return int(integerOf(modulus).BitCount());
}

QByteArray rsaPkcs1v15Encrypt(const RsaKey& publicKey, const QByteArray& data)
{
    checkKey(publicKey, "RSA encryption");
    const CryptoPP::Integer n = integerOf(publicKey.modulus);
    const std::size_t length = n.ByteCount();
    CryptoPP::PKCS_EncryptionPaddingScheme padding;
    if (sizeOf(data) > padding.MaxUnpaddedLength(n.BitCount() - 1))
        throw std::invalid_argument("RSA encryption: the data are longer than the key can take");
    // The random padding makes equal data encrypt to different blocks from call to call.
    CryptoPP::AutoSeededRandomPool rng;
    // The encoded message 00 02 PS 00 M, as long as the modulus.
    QByteArray padded(qsizetype(CryptoPP::BitsToBytes(n.BitCount() - 1)), '\0');
    // One bit less than the modulus keeps the encoded message below n, so the modular power can be
    // undone. For 2048 bits, 2047 bits fill 256 bytes, the first of them 00.
    padding.Pad(rng, bytesOf(data), sizeOf(data), bytesOf(padded), n.BitCount() - 1, CryptoPP::g_nullNameValuePairs);
    const CryptoPP::Integer m = integerOf(padded);
    return bytesOfInteger(a_exp_b_mod_c(m, integerOf(publicKey.exponent), n), length);
}

QByteArray rsaPkcs1v15Decrypt(const RsaKey& privateKey, const QByteArray& block)
{
    checkKey(privateKey, "RSA decryption");
    const CryptoPP::Integer n = integerOf(privateKey.modulus);
    const std::size_t length = n.ByteCount();
    const CryptoPP::Integer c = integerOf(block);
    // Encryption yields a remainder below n written in full length, so a block of another size or
    // value cannot come from this key.
    if (sizeOf(block) != length || c >= n)
        throw std::runtime_error("RSA decryption: the block does not fit the key");
    // The Integer has lost the message's leading zeros; the fixed width puts them back where Unpad
    // expects them.
    const QByteArray padded = bytesOfInteger(a_exp_b_mod_c(c, integerOf(privateKey.exponent), n),
                                             CryptoPP::BitsToBytes(n.BitCount() - 1));
    CryptoPP::PKCS_EncryptionPaddingScheme padding;
    QByteArray out(qsizetype(length), '\0');
    const CryptoPP::DecodingResult result =
        padding.Unpad(reinterpret_cast<const CryptoPP::byte*>(padded.constData()), n.BitCount() - 1, bytesOf(out), CryptoPP::g_nullNameValuePairs);
    if (!result.isValidCoding)
        throw std::runtime_error("RSA decryption: the block's padding is wrong");
    // The buffer was made as long as the modulus, more than the message can need, and is cut to
    // the length Unpad found.
    out.truncate(qsizetype(result.messageLength));
    return out;
}

qsizetype rsaPkcs1v15PieceSize(const RsaKey& key)
{
    checkKey(key, "RSA encryption");
    const CryptoPP::Integer n = integerOf(key.modulus);
    return qsizetype(CryptoPP::PKCS_EncryptionPaddingScheme().MaxUnpaddedLength(n.BitCount() - 1));
}

qsizetype rsaPkcs1v15StreamSize(const RsaKey& key, qsizetype dataSize)
{
    const qsizetype piece = rsaPkcs1v15PieceSize(key);
    // Rounds up: with a 2048-bit key, 500 bytes in pieces of 245 give (500 + 244) / 245 = 3
    // blocks, or 768 bytes. No data give 0, matching the empty stream from
    // rsaPkcs1v15EncryptStream.
    const qsizetype pieces = (dataSize + piece - 1) / piece;
    return pieces * qsizetype(integerOf(key.modulus).ByteCount());
}

QByteArray rsaPkcs1v15EncryptStream(const RsaKey& publicKey, const QByteArray& data)
{
    const qsizetype piece = rsaPkcs1v15PieceSize(publicKey);
    QByteArray out;
    // The last piece may be shorter, since mid() stops at the end of the data: 500 bytes go as
    // 245, 245 and 10.
    for (qsizetype at = 0; at < data.size(); at += piece)
        out += rsaPkcs1v15Encrypt(publicKey, data.mid(at, piece));
    return out;
}

QByteArray rsaPkcs1v15DecryptStream(const RsaKey& privateKey, const QByteArray& blocks)
{
    // Must come before the size test, because a zero modulus would make `length` 0 and the
    // remainder undefined.
    checkKey(privateKey, "RSA decryption");
    const qsizetype length = qsizetype(integerOf(privateKey.modulus).ByteCount());
    if (blocks.size() % length != 0)
        throw std::runtime_error("RSA decryption: the data are not whole blocks of the key");
    QByteArray out;
    // A block that fails throws out of the loop, so the caller gets no partly decrypted data.
    for (qsizetype at = 0; at < blocks.size(); at += length)
        out += rsaPkcs1v15Decrypt(privateKey, blocks.mid(at, length));
    return out;
}

RsaKeyPair generateRsaKeyPair(int bits)
{
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::InvertibleRSAFunction key;
    key.Initialize(rng, unsigned(bits), CryptoPP::Integer(65537));
    RsaKeyPair pair;
    pair.publicKey = {minimalBytes(key.GetModulus()), minimalBytes(key.GetPublicExponent())};
    // Only the modulus and private exponent are kept, not the primes, which is all
    // rsaPkcs1v15Decrypt uses.
    pair.privateKey = {minimalBytes(key.GetModulus()), minimalBytes(key.GetPrivateExponent())};
    return pair;
}

QByteArray bytesFromHex(const QString& hex)
{
    const QString digits = hex.trimmed();
    // A letter such as g or a space between digits is refused here, where fromHex would skip it
    // and shift the digits after it.
    for (QChar c : digits)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            throw std::invalid_argument("hexadecimal text: \"" + digits.left(20).toStdString() + "\" is not hexadecimal");
    // "abc" is read as "0abc" and gives 0A BC; empty text gives no bytes.
    return QByteArray::fromHex((digits.size() % 2 ? QStringLiteral("0") + digits : digits).toLatin1());
}

} // namespace platform::crypto
