// The container: the round trip with the receiving side's key and with the
// content key, the tail rule, and the files the reader refuses.
#include "exportcontainer.h"
#include "exportfixture.h"

#include "crypto/blockciphers.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace harvel;
using harvel::test::ReceivingSideKeys;

namespace {

// Encryption reads from a file, so the plain bytes pass through a temporary folder that is removed
// on return. Pass `out` when the test also needs the content key, which the container holds in
// wrapped form.
QByteArray containerOf(const QByteArray& plain, TEncryptedExport* out = nullptr)
{
    QTemporaryDir dir;
    WriteFileBytes(dir.filePath("a.zip"), plain);
    TEncryptedExport e = EncryptExportFile(dir.filePath("a.zip"), ReceivingSideKeys().publicKey);
    if (out)
        *out = e;
    return e.Container;
}

// Gives "no error" when decryption succeeds, so a wrongly accepted container shows up as a text
// mismatch. Other exception types are not caught here and fail the calling test.
QString decryptError(const QByteArray& container)
{
    try {
        DecryptExportBytes(container, ReceivingSideKeys().privateKey, std::nullopt);
    } catch (const EOXPDecryptError& e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

TEST(ExportContainer, RoundTripWithThePrivateKeyAndWithTheContentKey)
{
    // 17 + 5000 = 5017 bytes leave one byte after 627 blocks of 8, so the round trip also passes
    // through a partial last block.
    const QByteArray plain = QByteArray("PK archive bytes ") + QByteArray(5000, '\x7f');
    TEncryptedExport e;
    const QByteArray container = containerOf(plain, &e);
    EXPECT_EQ(container.left(4), QByteArray("OSXP"));
    EXPECT_EQ(e.ContentKey.size(), 16);
    EXPECT_EQ(DecryptExportBytes(container, ReceivingSideKeys().privateKey, std::nullopt), plain);
    EXPECT_EQ(DecryptExportBytes(container, std::nullopt, e.ContentKey), plain);
    // The wrapped key of a 1024-bit key is one block of 128 bytes.
    EXPECT_EQ(quint8(container[24]), 128);
    QTemporaryDir dir;
    DecryptExportFile(container, dir.filePath("out.zip"), std::nullopt, e.ContentKey);
    EXPECT_EQ(ReadFileBytes(dir.filePath("out.zip")), plain);
}

TEST(ExportContainer, TheFileDecryptedPieceByPieceIsTheArchiveOwnerOnly)
{
    // Sizes about the reader's pieces of 1 MiB and the 8-byte blocks.
    constexpr int piece = 1 << 20;
    // The payload is 8 bytes plus the data rounded up to a multiple of 8: piece - 9 and piece - 8
    // both fill exactly one piece, and piece - 1 needs 8 bytes more.
    for (const int size : {0, 1, 7, 8, 9, piece - 9, piece - 8, piece - 1, piece, piece + 1, 3 * piece + 5}) {
        SCOPED_TRACE(size);
        QByteArray plain(size, '\0');
        // The pattern repeats after 7 * 256 = 1792 bytes, which does not divide 1 MiB, so a piece
        // lost, doubled or written in the wrong place changes the compared bytes.
        for (int i = 0; i < size; ++i)
            plain[i] = char((i * 131 + i / 7) & 0xff);
        TEncryptedExport e;
        const QByteArray container = containerOf(plain, &e);
        QTemporaryDir dir;
        const QString out = dir.filePath("out.zip");
        // The old file is 100 bytes longer than the new one; writing over it without truncating
        // would leave a tail of x.
        WriteFileBytes(out, QByteArray(size + 100, 'x')); // replaced as a whole
        DecryptExportFile(container, out, std::nullopt, e.ContentKey);
        EXPECT_EQ(ReadFileBytes(out), plain);
        // Qt reports the current user's rights as ReadUser and WriteUser beside the owner's, so
        // those two are masked out before the comparison.
        EXPECT_EQ(QFileInfo(out).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

TEST(ExportContainer, ADamagedContainerWritesNoFile)
{
    TEncryptedExport e;
    QByteArray container = containerOf(QByteArray(3000, 'a'), &e);
    // The flipped bit lies in block 12 of the payload (bytes 96 to 103). The header and the block
    // with the stored length stay intact, so the file passes the format checks and is stopped by
    // the checksum.
    container[kContainerHeaderSize + 100] = char(container[kContainerHeaderSize + 100] ^ 1);
    QTemporaryDir dir;
    const QString out = dir.filePath("out.zip");
    try {
        DecryptExportFile(container, out, std::nullopt, e.ContentKey);
        ADD_FAILURE() << "a damaged container was decrypted";
    } catch (const EOXPDecryptError& error) {
        EXPECT_EQ(error.message(), "Decrypt Error:\r\nInvalid data checksum");
    }
    // The path did not exist before the call, so this also catches a partly written file left
    // behind by the refusal.
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(ExportContainer, TheDefaultKeyIsTheBuiltInKeyOfOneHundredTwentyEightBits)
{
    // The settings' default texts are the built-in key's, least significant byte first.
    EXPECT_STREQ(kDefaultSharedDbModulus, "3B92C0A7F16D4E85290BD3C6A1F74E58");
    EXPECT_STREQ(kDefaultSharedDbExponent, "B1C7");
    const platform::crypto::RsaKey key = SharedDbKeyFromText(kDefaultSharedDbModulus, kDefaultSharedDbExponent);
    EXPECT_EQ(key.modulus, QByteArray::fromHex("584EF7A1C6D30B29854E6DF1A7C0923B"));
    EXPECT_EQ(key.exponent, QByteArray::fromHex("C7B1"));
    // PKCS #1 v1.5 padding takes at least 11 bytes of a block, leaving 5 of this modulus's 16. The
    // 16-byte content key is cut into 5 + 5 + 5 + 1, which makes four blocks of 16 bytes.
    EXPECT_EQ(WrappedContentKeySize(key), 64);
    QTemporaryDir dir;
    WriteFileBytes(dir.filePath("a.zip"), "data");
    const TEncryptedExport e = EncryptExportFile(dir.filePath("a.zip"), key);
    EXPECT_EQ(quint8(e.Container[24]), 64);
    // The key field runs from byte 25 to 281 whatever the key size; 64 wrapped bytes end at 89 and
    // the other 192 must be zero.
    EXPECT_EQ(e.Container.mid(89, 281 - 89), QByteArray(281 - 89, '\0'));
    EXPECT_EQ(DecryptExportBytes(e.Container, std::nullopt, e.ContentKey), QByteArray("data"));
}

TEST(ExportContainer, TheReceivingSideUnwrapsTheContentKeyWithItsPrivateExponent)
{
    // Key pairs whose private exponent the test knows: one of the default's
    // size (pieces of 5 bytes, four 16-byte blocks) and one of 1024 bits.
    struct Case {
        int bits;
        int wrapped, blocks;
    };
    const Case cases[] = {{128, 64, 4}, {1024, 128, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const platform::crypto::RsaKeyPair pair = platform::crypto::generateRsaKeyPair(c.bits);
        QTemporaryDir dir;
        WriteFileBytes(dir.filePath("a.zip"), "archive");
        const TEncryptedExport e = EncryptExportFile(dir.filePath("a.zip"), pair.publicKey);
        ASSERT_EQ(quint8(e.Container[24]), c.wrapped);
        const int tail = 256 - c.wrapped;
        EXPECT_EQ(e.Container.mid(25 + c.wrapped, tail), QByteArray(tail, '\0'));
        EXPECT_EQ(DecryptExportBytes(e.Container, pair.privateKey, std::nullopt), QByteArray("archive"));
        // Each block is PKCS #1 v1.5 type 2 of one piece, least significant byte first.
        const int block = c.wrapped / c.blocks;
        QByteArray key;
        for (int i = 0; i < c.blocks; ++i) {
            QByteArray stored = e.Container.mid(25 + i * block, block);
            // The decryption takes the most significant byte first, so the copy of the stored
            // block is turned round; the pieces are then joined in stored order.
            std::reverse(stored.begin(), stored.end());
            key += platform::crypto::rsaPkcs1v15Decrypt(pair.privateKey, stored);
        }
        EXPECT_EQ(key, e.ContentKey);
    }
    // A key whose wrapped content key would not fit the length byte is refused.
    QTemporaryDir dir;
    WriteFileBytes(dir.filePath("a.zip"), "data");
    // A 2048-bit key would give a wrapped length of 256, one more than a byte holds; 2040 bits
    // give 255, which still fits.
    EXPECT_THROW(EncryptExportFile(dir.filePath("a.zip"), platform::crypto::generateRsaKeyPair(2048).publicKey),
                 std::invalid_argument);
    EXPECT_NO_THROW(CheckKeyFitsContainer(platform::crypto::generateRsaKeyPair(2040).publicKey));
}

TEST(ExportContainer, TailRuleAndPayloadLengths)
{
    TEncryptedExport e16;
    // Two whole data blocks after block 0 make 8 + 16 = 24 bytes; a 17th byte opens another block
    // and makes 32.
    EXPECT_EQ(containerOf(QByteArray(16, 'a'), &e16).size(), 281 + 24);
    TEncryptedExport e17;
    const QByteArray c17 = containerOf(QByteArray(17, 'b'), &e17);
    ASSERT_EQ(c17.size(), 281 + 32);
    // The last block before encryption: the one data byte, then bytes 1-7 of
    // the previous block after its encryption.
    const QByteArray payload = c17.mid(281);
    const QByteArray last = platform::crypto::tripleDesDecryptBlock(e17.ContentKey, payload.mid(24, 8));
    EXPECT_EQ(last.at(0), 'b');
    EXPECT_EQ(last.mid(1), payload.mid(16 + 1, 7));
    // Block 0: the filler and the plain length.
    const QByteArray first = platform::crypto::tripleDesDecryptBlock(e17.ContentKey, payload.left(8));
    EXPECT_EQ(qFromLittleEndian<qint32>(first.constData() + 4), 17);
    EXPECT_EQ(DecryptExportBytes(c17, std::nullopt, e17.ContentKey), QByteArray(17, 'b'));
    EXPECT_EQ(containerOf(QByteArray()).size(), 281 + 8);
}

// Equal archives must not give equal containers: the content key is new for each call, and bytes 8
// to 23, the key field and the payload differ with it.
TEST(ExportContainer, TwoContainersOfOneArchiveShareOnlyTheFixedFields)
{
    TEncryptedExport a, b;
    const QByteArray ca = containerOf("same archive", &a);
    const QByteArray cb = containerOf("same archive", &b);
    EXPECT_NE(a.ContentKey, b.ContentKey);
    EXPECT_EQ(ca.left(8), cb.left(8));
    EXPECT_NE(ca.mid(8, 16), cb.mid(8, 16));
    EXPECT_NE(ca.mid(25, 256), cb.mid(25, 256));
    EXPECT_NE(ca.mid(281), cb.mid(281));
}

TEST(ExportContainer, DamagedFilesAreRefused)
{
    const QByteArray good = containerOf(QByteArray(100, 'z'));
    const QString format = QStringLiteral("Decrypt Error:\r\nInvalid File Format");
    QByteArray flipped = good;
    // Offset 300 is 19 bytes into the payload, past block 0, so the stored length still decrypts
    // correctly and the checksum has to find the change.
    flipped[300] = char(flipped[300] ^ 0x01);
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray longLength = good; // a stored length larger than the payload
    // This is the largest qint32, so adding even 8 to it in 32-bit arithmetic would overflow.
    qToLittleEndian<qint32>(0x7fffffff, longLength.data() + 4);
    QByteArray negative = good;
    // -8 is a multiple of the block size, so a check for whole blocks alone would let it through.
    qToLittleEndian<qint32>(-8, negative.data() + 4);
    QByteArray noKey = good;
    noKey[24] = 0;
    struct Case { const char* what; QByteArray container; QString message; };
    const Case cases[] = {
        {"a flipped payload byte", flipped, QStringLiteral("Decrypt Error:\r\nInvalid data checksum")},
        {"cut", good.left(good.size() - 1), format},
        {"a byte appended", good + 'x', format},
        {"bad magic", badMagic, format},
        {"shorter than the header", good.left(100), format},
        {"empty", QByteArray(), format},
        {"a stored length beyond the payload", longLength, format},
        {"a negative stored length", negative, format},
        {"a wrapped-key length of 0", noKey, format},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decryptError(c.container), c.message) << c.what;
    // Another receiving side's key does not unwrap the content key.
    const platform::crypto::RsaKeyPair other = platform::crypto::generateRsaKeyPair(1024);
    EXPECT_THROW(DecryptExportBytes(good, other.privateKey, std::nullopt), EOXPDecryptError);
    // A wrong content key gives a body whose stored length does not fit.
    EXPECT_THROW(DecryptExportBytes(good, std::nullopt, QByteArray(16, '\x01')), EOXPDecryptError);
    // One byte short of a content key: the wrong size must end in the same exception type as a
    // wrong key.
    EXPECT_THROW(DecryptExportBytes(good, std::nullopt, QByteArray(15, '\x01')), EOXPDecryptError);
}

TEST(ExportContainer, FileHelpers)
{
    QTemporaryDir dir;
    EXPECT_THROW(FileMd5(dir.filePath("missing")), std::runtime_error);
    WriteFileBytes(dir.filePath("f"), "abc");
    // The well-known MD5 of "abc" checks the writing helper and the checksum together against an
    // outside value.
    EXPECT_EQ(FileMd5(dir.filePath("f")).toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(QFile(dir.filePath("f")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

} // namespace
