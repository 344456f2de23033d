#pragma once
// The ciphers of the table-password layer: SHA-1, RC4, RC5 in 8-bit cipher
// feedback, Base64, and the key set-up that turns a key text into cipher key
// bytes. Every call is self-contained: a cipher's state is built for the call
// and wiped when it returns, so equal inputs always give equal outputs.
//
// Errors (a key length the cipher cannot take, a key text that has no
// Windows-1252 bytes) are thrown as std::invalid_argument whose text names
// the operation that failed; a Qt without the Windows-1252 codec makes
// keyFromText throw std::runtime_error.
#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::crypto {

// The 20-byte SHA-1 digest of `data`.
QByteArray sha1(const QByteArray& data);

// RC4 keystream XORed over `data`, from a fresh state keyed with `key`
// (1 to 256 bytes). Enciphering and deciphering are the same operation.
QByteArray rc4(const QByteArray& key, const QByteArray& data);

// RC5 with 32-bit words, 12 rounds and 64-bit blocks, keyed with `key` as
// given (0 to 255 bytes; callers pass a key from keyFromText), in 8-bit
// cipher-feedback mode: for every byte the 8-byte shift register is
// enciphered, the first byte of the result is XORed with the data byte, and
// the ciphertext byte is shifted into the register. The register starts as
// the RC5 encipherment of an all-zero block. The output has the input's size.
QByteArray rc5Cfb8Encrypt(const QByteArray& key, const QByteArray& data);
QByteArray rc5Cfb8Decrypt(const QByteArray& key, const QByteArray& data);

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
QByteArray base64Encode(const QByteArray& data);

// The bytes of a Base64 text, or nullopt when the text is not well-formed
// Base64: a length that is not a multiple of four, a character outside the
// alphabet (white space included), or '=' anywhere but as the one or two
// last characters. The empty text decodes to no bytes.
std::optional<QByteArray> base64Decode(const QString& text);

// The cipher key for a key text: the SHA-1 digest of the text's bytes. The
// text is taken in Windows-1252, the 8-bit code page in which the existing
// key texts were written (ASCII and Latin-1 characters are their own byte;
// the euro sign, typographic quotes and the like are the Windows bytes
// 0x80-0x9F). A text with a character Windows-1252 cannot represent is
// refused rather than hashed with a substitute byte, which would let
// different texts give the same key.
QByteArray keyFromText(const QString& keyText);

} // namespace platform::crypto
