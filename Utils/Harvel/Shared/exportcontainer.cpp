/*
 * Builds and reads the encrypted export container. EncryptExportFile draws a random content key,
 * encrypts the archive under it, hashes the encrypted body and wraps the key with the RSA public
 * key. Reading runs the other way: checkedContentKey tests header, length and digest and yields
 * the key, and only then do DecryptExportBytes or DecryptExportFile decrypt the body, in memory or
 * chunk by chunk. Failures on the reading side leave as EOXPDecryptError. No state is kept between
 * calls, but payloadOf hands out views into the caller's container, which has to outlive them.
 */
#include "exportcontainer.h"

#include "crypto/pbkdf2.h"

#include <QFile>
#include <algorithm>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace harvel {

using namespace platform::crypto;

namespace {

constexpr quint32 kMagic = quint32('O') | quint32('S') << 8 | quint32('X') << 16 | quint32('P') << 24;
constexpr int kBlock = 8;

// One step of the minimal-standard generator (16807 x mod 2^31 - 1) from a
// fixed seed: the same filler in every container.
quint32 fillerWord()
{
    // The product needs 64 bits: 20240131 x 16807 = 340175881717, and the remainder 873465491 fits
    // the 32-bit word again.
    constexpr quint64 seed = 20240131;
    return quint32((seed * 16807u) % 2147483647u);
}

void putLittle32(QByteArray& bytes, int offset, quint32 value)
{
    // Writes in place and does not grow the array, so bytes must already hold offset + 4 bytes.
    qToLittleEndian(value, bytes.data() + offset);
}

qint32 little32(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

QString decryptPrefix() { return QStringLiteral("Decrypt Error:\r\n"); }

QByteArray reversed(const QByteArray& bytes)
{
    QByteArray out = bytes;
    std::reverse(out.begin(), out.end());
    return out;
}

// Each block of an RSA stream turned between the cipher's big-endian numbers
// and the container's least significant byte first.
QByteArray eachBlockReversed(const QByteArray& stream, qsizetype block)
{
    // Turning a block twice restores it, so the same function serves wrapping and unwrapping. The
    // block size must be above 0, or the loop would not advance.
    QByteArray out;
    for (qsizetype at = 0; at < stream.size(); at += block)
        out += reversed(stream.mid(at, block));
    return out;
}

qsizetype blockSizeOf(const RsaKey& key)
{
    // Rounds up to whole bytes: 128 bits give 16, 129 bits give 17.
    return (key.bits() + 7) / 8;
}

// The length is stored in the single byte at offset 24, so 255 is the limit although the field
// behind it has 256 bytes.
constexpr int kMaxWrappedKey = 255;

} // namespace

// The prefix is added here, so throwing code passes the bare reason. The text is stored as UTF-8,
// which message() turns back into a QString.
EOXPDecryptError::EOXPDecryptError(const QString& reason)
    : std::runtime_error((decryptPrefix() + reason).toStdString())
{
}

QByteArray TripleDesEncryptBody(const QByteArray& plain, const QByteArray& key)
{
    // For 20 plain bytes, block 0 and 16 whole bytes make 24 encrypted bytes; the last 4 plain
    // bytes then go over the front of a copy of the third encrypted block, and its encryption
    // brings the payload to 32. With fewer than 8 plain bytes the copy is of block 0, and empty
    // input gives block 0 alone.
    QByteArray first(kBlock, '\0');
    putLittle32(first, 0, fillerWord());
    putLittle32(first, 4, quint32(qint32(plain.size())));
    const qsizetype whole = plain.size() / kBlock * kBlock;
    // Block 0 and the whole pieces, each block on its own.
    QByteArray payload = tripleDesEncryptBlocks(key, first + plain.left(whole));
    if (whole < plain.size()) {
        // A short last piece overwrites only the front of the work buffer; the
        // rest keeps the previous block's encrypted bytes.
        QByteArray last = payload.right(kBlock);
        std::copy(plain.constBegin() + whole, plain.constEnd(), last.begin());
        payload.append(tripleDesEncryptBlock(key, last));
    }
    return payload;
}

namespace {

// The plain length stored in block 0 of the payload, checked against the
// payload's blocks; std::runtime_error when it does not fit.
qint32 checkedPlainLength(const QByteArray& payload, const QByteArray& key)
{
    if (payload.size() < kBlock || payload.size() % kBlock != 0)
        throw std::runtime_error("the encrypted body is not whole blocks");
    const QByteArray first = tripleDesDecryptBlock(key, payload.left(kBlock));
    const qint32 length = little32(first, 4);
    // The sum is made in 64 bits, so a stored length near the 32-bit maximum cannot overflow. A
    // length of 20 needs (20 + 7) / 8 = 3 blocks, which a payload of 32 bytes has after block 0.
    if (length < 0 || (qint64(length) + kBlock - 1) / kBlock != (payload.size() - kBlock) / kBlock)
        throw std::runtime_error("the stored length does not fit the encrypted body");
    return length;
}

} // namespace

QByteArray TripleDesDecryptBody(const QByteArray& payload, const QByteArray& key)
{
    const qint32 length = checkedPlainLength(payload, key);
    QByteArray plain = tripleDesDecryptBlocks(key, payload.mid(kBlock));
    // The checked length is at most 7 bytes below the decrypted size, so this cuts off just the
    // completion bytes.
    plain.truncate(length);
    return plain;
}

RsaKey SharedDbKeyFromText(const QString& modulusHex, const QString& exponentHex)
{
    // The hexadecimal texts start with the least significant byte while RsaKey takes big-endian
    // numbers, hence the turn: "0301" becomes the bytes 01 03.
    return {reversed(bytesFromHex(modulusHex)), reversed(bytesFromHex(exponentHex))};
}

int WrappedContentKeySize(const RsaKey& publicKey)
{
    // A 1024-bit key has blocks of 128 bytes with room for 117, so the 16-byte content key takes
    // one block and the result is 128.
    return int(rsaPkcs1v15StreamSize(publicKey, kContentKeySize));
}

void CheckKeyFitsContainer(const RsaKey& publicKey)
{
    int size = 0;
    try {
        size = WrappedContentKeySize(publicKey);
    } catch (const std::invalid_argument& e) {
        // Both messages of this function are predicates without a subject; the caller puts the
        // name of the key in front, as EncryptExportFile does.
        throw std::invalid_argument(QStringLiteral("is not an RSA public key (%1)").arg(QString::fromUtf8(e.what())).toStdString());
    }
    if (size < 1 || size > kMaxWrappedKey)
        throw std::invalid_argument(QStringLiteral("has %1 bits: the content key wrapped under it takes %2 bytes, and "
                                                   "the container holds 1 to %3 (a key of at most 2040 bits)")
                                        .arg(publicKey.bits())
                                        .arg(size)
                                        .arg(kMaxWrappedKey)
                                        .toStdString());
}

TEncryptedExport EncryptExportFile(const QString& archivePath, const RsaKey& publicKey)
{
    try {
        // Tested before the archive is read and encrypted, so an unsuitable key fails without that
        // work.
        CheckKeyFitsContainer(publicKey);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("Encrypt the export: the shared database's public key " + std::string(e.what()));
    }
    QByteArray header(kContainerHeaderSize, '\0');
    TEncryptedExport result;
    result.ContentKey = randomBytes(kContentKeySize);
    const QByteArray payload = TripleDesEncryptBody(ReadFileBytes(archivePath), result.ContentKey);
    putLittle32(header, 0, kMagic);
    putLittle32(header, 4, quint32(qint32(payload.size())));
    // The digest covers the encrypted payload, not the plain archive, so a reader can check it
    // before decrypting anything.
    const QByteArray digest = Md5OfString(payload);
    std::copy(digest.begin(), digest.end(), header.begin() + 8);
    const QByteArray wrapped =
        eachBlockReversed(rsaPkcs1v15EncryptStream(publicKey, result.ContentKey), blockSizeOf(publicKey));
    // CheckKeyFitsContainer has already ruled this out by calculation; the test guards the
    // one-byte length and the copy into the header against a stream of another size.
    if (wrapped.isEmpty() || wrapped.size() > kMaxWrappedKey)
        throw std::logic_error("Encrypt the export: the wrapped key does not fit the container");
    header[24] = char(wrapped.size());
    std::copy(wrapped.begin(), wrapped.end(), header.begin() + 25);
    result.Container = header + payload;
    return result;
}

namespace {

// The container's payload, seen in place (not copied).
QByteArray payloadOf(const QByteArray& container)
{
    // The container must be at least kContainerHeaderSize long and stay alive and unchanged while
    // the returned view is used.
    return QByteArray::fromRawData(container.constData() + kContainerHeaderSize, container.size() - kContainerHeaderSize);
}

// The content key of a container whose header, length and digest are
// checked; EOXPDecryptError when they do not fit.
QByteArray checkedContentKey(const QByteArray& container, const std::optional<RsaKey>& privateKey,
                             const std::optional<QByteArray>& contentKey)
{
    const QString invalid = QStringLiteral("Invalid File Format");
    // The size comes first, because the reads below use fixed offsets inside the header.
    if (container.size() < kContainerHeaderSize)
        throw EOXPDecryptError(invalid);
    if (quint32(little32(container, 0)) != kMagic)
        throw EOXPDecryptError(invalid);
    const qint32 payloadLength = little32(container, 4);
    // Compared in 64 bits, so that adding the header size to a large stored length cannot
    // overflow. Missing bytes and extra bytes at the end are both refused.
    if (payloadLength < 0 || qint64(container.size()) != qint64(payloadLength) + kContainerHeaderSize)
        throw EOXPDecryptError(invalid);
    // Read as unsigned: where char is signed, a length such as 192 would otherwise come out
    // negative.
    const int wrappedLength = quint8(container[24]);
    if (wrappedLength == 0)
        throw EOXPDecryptError(invalid);
    QByteArray key;
    // A given content key takes precedence; the private key and the wrapped bytes are then not
    // used.
    if (contentKey) {
        key = *contentKey;
    } else {
        if (!privateKey)
            throw std::logic_error("decrypting without a content key needs the private key");
        const qsizetype block = blockSizeOf(*privateKey);
        key = rsaPkcs1v15DecryptStream(*privateKey, eachBlockReversed(container.mid(25, wrappedLength), block));
    }
    if (key.size() != kContentKeySize)
        throw EOXPDecryptError(invalid);
    if (Md5OfString(payloadOf(container)) != container.mid(8, 16))
        throw EOXPDecryptError(QStringLiteral("Invalid data checksum"));
    return key;
}

// Runs a step of the reader; every failure becomes an EOXPDecryptError.
template <typename Step>
auto decryptStep(Step step)
{
    // EOXPDecryptError is itself a std::exception, so its handler has to stand first; otherwise
    // its text would be wrapped in a second prefix. The step's return type passes through, which
    // lets one caller return bytes and the other nothing.
    try {
        return step();
    } catch (const EOXPDecryptError&) {
        throw;
    } catch (const std::exception& error) {
        throw EOXPDecryptError(QStringLiteral("Error:\r\n") + QString::fromStdString(error.what()));
    }
}

// The decrypted archive goes to its file this many bytes at a time, so that
// the memory of the decryption does not grow with the export.
constexpr qsizetype kDecryptChunk = 1 << 20;
// Blocks are encrypted independently, so a chunk can be decrypted alone as long as it does not
// split a block.
static_assert(kDecryptChunk % kBlock == 0);

} // namespace

QByteArray DecryptExportBytes(const QByteArray& container, const std::optional<RsaKey>& privateKey,
                              const std::optional<QByteArray>& contentKey)
{
    return decryptStep([&] {
        const QByteArray key = checkedContentKey(container, privateKey, contentKey);
        return TripleDesDecryptBody(payloadOf(container), key);
    });
}

void DecryptExportFile(const QByteArray& container, const QString& outputPath, const std::optional<RsaKey>& privateKey,
                       const std::optional<QByteArray>& contentKey)
{
    decryptStep([&] {
        const QByteArray key = checkedContentKey(container, privateKey, contentKey);
        const QByteArray payload = payloadOf(container);
        // Checked before the output is opened, so a wrong length leaves an existing file at
        // outputPath untouched.
        qint64 left = checkedPlainLength(payload, key);
        // Owner-only from the start, and replaced only when whole.
        QSaveFile file(outputPath);
        const auto failed = [&] {
            return std::runtime_error(QStringLiteral("Write file %1: %2").arg(outputPath, file.errorString()).toStdString());
        };
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw failed();
        // Starts behind block 0. For 1048580 plain bytes the first round writes 1048576 and leaves
        // 4; the second decrypts the last 8 bytes and writes 4 of them. An empty archive skips the
        // loop and commits an empty file.
        for (qsizetype at = kBlock; left > 0; at += kDecryptChunk) {
            const qsizetype size = std::min(kDecryptChunk, payload.size() - at);
            const QByteArray plain =
                tripleDesDecryptBlocks(key, QByteArray::fromRawData(payload.constData() + at, size));
            const qint64 take = std::min<qint64>(left, plain.size());
            if (file.write(plain.constData(), take) != take)
                throw failed();
            left -= take;
        }
        if (!file.commit() || !QFile::setPermissions(outputPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw failed();
    });
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Read file %1: %2").arg(path, file.errorString()).toStdString());
    if (file.size() > kMaxExportFileSize)
        throw std::runtime_error(QStringLiteral("Read file %1: larger than %2 bytes").arg(path).arg(kMaxExportFileSize).toStdString());
    const QByteArray bytes = file.readAll();
    // A read error in the middle makes readAll return what it has so far, so the error state must
    // be asked for separately.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Read file %1: %2").arg(path, file.errorString()).toStdString());
    return bytes;
}

void WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    // Owner-only from the start: the file holds patient data before it is complete.
    QSaveFile file(path);
    // The conditions run left to right and stop at the first failure; until commit() succeeds, a
    // previous file at this path keeps its contents.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit() ||
        !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error(QStringLiteral("Write file %1: %2").arg(path, file.errorString()).toStdString());
}

QByteArray Md5OfString(const QByteArray& bytes)
{
    return md5(bytes);
}

QByteArray FileMd5(const QString& path)
{
    // A folder fails this test as well as a missing path. ReadFileBytes then applies its size
    // limit, so larger files get no digest.
    if (!QFileInfo(path).isFile())
        throw std::runtime_error(QStringLiteral("File not found:\r\n%1").arg(path).toStdString());
    return Md5OfString(ReadFileBytes(path));
}

} // namespace harvel
