/*
 * Runs RC5 in 8-bit cipher feedback. One loop serves both directions, because the block cipher
 * only enciphers: each data byte is XORed with the first byte of the enciphered shift register,
 * then the ciphertext byte enters the register. The register starts as the enciphered zero block,
 * so it depends on the key alone and equal inputs give equal outputs.
 */
#include "crypto/ciphers.h"
#include "crypto/cryptopp_bytes.h"

#include <cryptopp/rc5.h>
#include <cryptopp/secblock.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace platform::crypto {

namespace {

constexpr unsigned int kRounds = 12;
constexpr std::size_t kBlock = CryptoPP::RC5::BLOCKSIZE;

enum class Direction { Encrypt, Decrypt };

QByteArray rc5Cfb8(const QByteArray& key, const QByteArray& data, Direction direction)
{
    using Block = CryptoPP::RC5::Encryption;
    if (key.size() > Block::MAX_KEYLENGTH) {
        const char* operation = direction == Direction::Encrypt ? "RC5 encipher" : "RC5 decipher";
        throw std::invalid_argument(std::string(operation) + ": the key has "
                                    + std::to_string(key.size()) + " bytes, RC5 takes 0 to 255");
    }
    // The key schedule lives in the cipher's own wiped blocks; the shift
    // register and the keystream block are wiped on return.
    Block cipher(detail::bytesOf(key), detail::sizeOf(key), kRounds);
    CryptoPP::FixedSizeSecBlock<CryptoPP::byte, kBlock> shift;
    CryptoPP::FixedSizeSecBlock<CryptoPP::byte, kBlock> stream;
    std::fill(shift.begin(), shift.end(), CryptoPP::byte(0));
    cipher.ProcessBlock(shift);

    QByteArray out(data.size(), Qt::Uninitialized);
    const CryptoPP::byte* in = detail::bytesOf(data);
    CryptoPP::byte* result = detail::bytesOf(out);
    for (std::size_t i = 0; i < detail::sizeOf(data); ++i) {
        cipher.ProcessBlock(shift, stream);
        result[i] = static_cast<CryptoPP::byte>(in[i] ^ stream[0]);
        // The register takes ciphertext in both directions: the output when enciphering, the input
        // when deciphering. With plaintext here on one side, the two keystreams would part after
        // the first byte.
        const CryptoPP::byte cipherByte = direction == Direction::Encrypt ? result[i] : in[i];
        // The target lies before the source, so this overlapping forward copy is well defined.
        std::copy(shift.begin() + 1, shift.end(), shift.begin());
        shift[kBlock - 1] = cipherByte;
    }
    return out;
}

} // namespace

QByteArray rc5Cfb8Encrypt(const QByteArray& key, const QByteArray& data)
{
    return rc5Cfb8(key, data, Direction::Encrypt);
}

QByteArray rc5Cfb8Decrypt(const QByteArray& key, const QByteArray& data)
{
    return rc5Cfb8(key, data, Direction::Decrypt);
}

} // namespace platform::crypto
