#pragma once
// The export container (".oxp"): the export's ZIP archive encrypted with
// two-key Triple-DES under a fresh 16-byte content key, the content key
// wrapped with the shared database's RSA public key, an MD5 digest over the
// encrypted body.
//
// Layout (the container's own integers little-endian):
//   0    4    magic "OSXP"
//   4    4    payload length (signed 32-bit)
//   8    16   MD5 of the payload
//   24   1    length of the wrapped content key, 1 to 255 (0 is no container)
//   25   256  wrapped content key, zero-filled after its length
//   281  ...  payload
// The wrapped key is the RSA stream of the content key: pieces of the
// modulus length less 11 bytes, each padded by PKCS #1 v1.5 (type 2) to one
// block of the modulus's length. As the receiving side's cipher library
// exchanges them, the blocks and the key's hexadecimal texts hold their
// numbers least significant byte first. The default key of 128 bits wraps
// the 16-byte content key into four blocks, 64 bytes; a key whose stream
// exceeds 255 bytes (2048 bits and more) does not fit.
//
// Payload: 8-byte blocks, each encrypted on its own (ECB). Block 0 holds a
// filler word (bytes 0-3) and the plain length n (bytes 4-7, signed 32-bit);
// then the plain data in pieces of 8 bytes. A last piece shorter than 8
// bytes is completed with what the work buffer still holds: the trailing
// bytes of the previous block after its encryption. Readers use n and
// ignore the completion bytes and the filler.
#include "crypto/blockciphers.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace harvel {

// Every failure of the reader; the text begins "Decrypt Error:\r\n".
class EOXPDecryptError : public std::runtime_error {
public:
    explicit EOXPDecryptError(const QString& reason);
    QString message() const { return QString::fromStdString(what()); }
};

constexpr int kContainerHeaderSize = 281;
constexpr int kContentKeySize = 16;
// Files are handled whole in memory, up to this size.
constexpr qint64 kMaxExportFileSize = 99999999;

struct TEncryptedExport {
    QByteArray ContentKey; // 16 bytes
    QByteArray Container;  // header + payload
};

// The shared database's public key as the installation's settings default
// to it: hexadecimal texts, least significant byte first.
inline constexpr const char* kDefaultSharedDbModulus = "3B92C0A7F16D4E85290BD3C6A1F74E58";
inline constexpr const char* kDefaultSharedDbExponent = "B1C7";
// A key of the receiving side's hexadecimal texts (least significant byte
// first); std::invalid_argument for a text that is not hexadecimal.
platform::crypto::RsaKey SharedDbKeyFromText(const QString& modulusHex, const QString& exponentHex);
// The length of the content key wrapped under the key.
int WrappedContentKeySize(const platform::crypto::RsaKey& publicKey);
// std::invalid_argument saying why when the key cannot wrap the content key
// into the container's 1 to 255 bytes.
void CheckKeyFitsContainer(const platform::crypto::RsaKey& publicKey);

// The archive file encrypted into a container for the receiving side's key.
TEncryptedExport EncryptExportFile(const QString& archivePath, const platform::crypto::RsaKey& publicKey);
// The container's plain archive written to outputPath (created or
// overwritten). With a content key it is used as it is; without one the key
// is unwrapped with the receiving side's private key. The archive is
// decrypted into the file a piece at a time: beyond the container, the
// memory of one piece.
void DecryptExportFile(const QByteArray& container, const QString& outputPath,
                       const std::optional<platform::crypto::RsaKey>& privateKey,
                       const std::optional<QByteArray>& contentKey);
// The plain archive of a container, in memory (DecryptExportFile without a file).
QByteArray DecryptExportBytes(const QByteArray& container, const std::optional<platform::crypto::RsaKey>& privateKey,
                              const std::optional<QByteArray>& contentKey);

QByteArray TripleDesEncryptBody(const QByteArray& plain, const QByteArray& key);
// std::runtime_error when the payload is not whole blocks or its stored
// length does not fit it.
QByteArray TripleDesDecryptBody(const QByteArray& payload, const QByteArray& key);

// The whole file; std::runtime_error naming the file when it cannot be read
// or is larger than kMaxExportFileSize.
QByteArray ReadFileBytes(const QString& path);
// Creates or replaces the file as a whole, readable by its owner only.
void WriteFileBytes(const QString& path, const QByteArray& bytes);
QByteArray Md5OfString(const QByteArray& bytes);
// "File not found:\r\n" + path for a missing file.
QByteArray FileMd5(const QString& path);

} // namespace harvel
