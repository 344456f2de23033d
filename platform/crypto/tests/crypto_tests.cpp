/*
 * Checks the crypto functions against published vectors, against Crypto++ used directly and by
 * round trips. The RC5 tests build on one another: the block primitive is first matched to known
 * vectors and then serves as the yardstick for the feedback mode. Many results are compared as
 * hex, so that a failure prints readable bytes. The tests share only helpers and the constant RC5
 * vectors, so they can run in any order.
 */
#include "crypto/blockciphers.h"
#include "crypto/ciphers.h"
#include "crypto/pbkdf2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cryptopp/modes.h>
#include <cryptopp/rc5.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace platform::crypto;
using ::testing::HasSubstr;

QByteArray fromHex(const char* hex) { return QByteArray::fromHex(hex); }
std::string hexOf(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

// The pointer is valid only while the array lives and is not changed.
const CryptoPP::byte* raw(const QByteArray& b) { return reinterpret_cast<const CryptoPP::byte*>(b.constData()); }

// One RC5-32/12 block through Crypto++ directly, as the mode should use it.
QByteArray rc5Block(const QByteArray& key, const QByteArray& block)
{
    // The 12 is passed because Crypto++ would otherwise run 16 rounds. ProcessBlock reads eight
    // bytes without checking a length, so the block must have eight.
    CryptoPP::RC5::Encryption cipher(raw(key), size_t(key.size()), 12);
    QByteArray out(8, '\0');
    cipher.ProcessBlock(raw(block), reinterpret_cast<CryptoPP::byte*>(out.data()));
    return out;
}

// Byte i is i * 37 + 11 cut to eight bits: 11, 48, 85, and at i = 7 the sum 270 becomes 14. As 37
// is odd, values repeat only after 256 bytes, so a byte moved to another place shows up.
QByteArray pattern(int length)
{
    QByteArray data(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        data[i] = char(i * 37 + 11);
    return data;
}

// ---- SHA-1 (FIPS 180 examples) ----

TEST(Sha1, PublishedDigests)
{
    struct Case { QByteArray message; const char* digest; };
    // The 56-character message leaves no room for the padding and length in its first 64-byte
    // block, so it needs a second; the million-byte message runs through many blocks.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexOf(sha1(c.message)), c.digest) << "message of " << c.message.size() << " bytes";
}

// ---- PBKDF2-HMAC-SHA-256 (RFC 7914, section 11) ----

TEST(Pbkdf2HmacSha256, PublishedVectorsAndItsInputs)
{
    // An output of 64 bytes takes two HMAC-SHA-256 results of 32 bytes, so the vectors also cover
    // the second derived block.
    EXPECT_EQ(hexOf(pbkdf2HmacSha256("passwd", "salt", 1, 64)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(hexOf(pbkdf2HmacSha256("Password", "NaCl", 80000, 64)),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    EXPECT_THROW(pbkdf2HmacSha256("p", "s", 0, 32), std::invalid_argument);
    EXPECT_THROW(pbkdf2HmacSha256("p", "s", 1, 0), std::invalid_argument);
}

TEST(RandomBytes, FreshEveryCallAndComparedWholly)
{
    const QByteArray a = randomBytes(16), b = randomBytes(16);
    EXPECT_EQ(a.size(), 16);
    // Two honest draws of 16 bytes are equal once in 2^128, so a match means that the source
    // repeats itself.
    EXPECT_NE(a, b);
    EXPECT_TRUE(equalInConstantTime(a, QByteArray(a)));
    QByteArray last = a;
    // Only the lowest bit of the last byte differs, which a comparison that stops early would
    // miss. The write detaches the copy, so the bytes of `a` stay as they were.
    last[15] = char(last[15] ^ 1);
    EXPECT_FALSE(equalInConstantTime(a, last));
    // The 15 bytes present all match, so only the size check can tell these apart.
    EXPECT_FALSE(equalInConstantTime(a, a.left(15)));
}

// ---- RC4 ----

TEST(Rc4, PublishedKeystreams)
{
    struct Case { QByteArray key; QByteArray plain; const char* cipher; };
    const Case cases[] = {
        // RFC 6229, 40-bit key: keystream at offsets 0 and 16.
        {fromHex("0102030405"), QByteArray(32, '\0'),
         "b2396305f03dc027ccc3524a0a1118a8" "6982944f18fc82d589c403a47a0d0919"},
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexOf(rc4(c.key, c.plain)), c.cipher) << "key " << hexOf(c.key);
        // XORing the same keystream again must bring the plaintext back, so no separate decipher
        // function is tested.
        EXPECT_EQ(rc4(c.key, fromHex(c.cipher)), c.plain) << "deciphering, key " << hexOf(c.key);
    }
}

TEST(Rc4, EveryCallStartsFromAFreshState)
{
    const QByteArray key = keyFromText("passphrase");
    const QByteArray first = rc4(key, "same text");
    // If the cipher's state outlived the call, the second call would continue further along the
    // keystream and give other bytes.
    EXPECT_EQ(rc4(key, "same text"), first);
    EXPECT_EQ(rc4(key, QByteArray()), QByteArray());
}

// ---- RC5-32/12/16, Rivest's chain of examples ----

struct Rc5Vector { const char* key; const char* plain; const char* cipher; };
// Each ciphertext is the plaintext of the next entry, for example 21a5dbee154b8f6d in the first
// two, so a mistyped value shows against its neighbour.
const Rc5Vector kRc5Vectors[] = {
    {"00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
    {"915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
    {"783348e75aeb0f2fd7b169bb8dc16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"},
    {"dc49db1375a5584f6485b413b5f12baf", "2f42b3b70369fc92", "65c178b284d197cc"},
    {"5269f149d41ba0152497574d7f153125", "65c178b284d197cc", "eb44e415da319824"},
};

TEST(Rc5, BlockPrimitiveMatchesPublishedVectors)
{
    for (const Rc5Vector& v : kRc5Vectors)
        EXPECT_EQ(hexOf(rc5Block(fromHex(v.key), fromHex(v.plain))), v.cipher) << "key " << v.key;
}

TEST(Rc5Cfb8, ModeRunsRc5With12RoundsOnTheKeyAsGiven)
{
    // After eight bytes the shift register holds the last eight ciphertext
    // bytes, so deciphering block || 00 yields the first byte of E(block).
    for (const Rc5Vector& v : kRc5Vectors) {
        const QByteArray cipherText = fromHex(v.plain) + QByteArray(1, '\0');
        // Deciphering is used because the input is then the ciphertext that fills the register.
        // The first eight output bytes still depend on the start register and are not checked; the
        // ninth must be 21 for the first vector.
        const QByteArray plain = rc5Cfb8Decrypt(fromHex(v.key), cipherText);
        ASSERT_EQ(plain.size(), 9);
        EXPECT_EQ(hexOf(plain.right(1)), std::string(v.cipher, 2)) << "key " << v.key;
    }
}

// ---- RC5 in 8-bit cipher feedback ----

TEST(Rc5Cfb8, FirstBytesFollowFromTheBlockPrimitive)
{
    const QByteArray key = keyFromText("test key text");
    const QByteArray plain = "AB";
    const QByteArray start = rc5Block(key, QByteArray(8, '\0'));
    // The expected bytes are worked out by hand. The first is 'A' XOR the first byte of E(start);
    // for the second, the register drops its first byte and takes c0 at its end, which keeps it at
    // eight bytes.
    const char c0 = char(plain[0] ^ rc5Block(key, start)[0]);
    const char c1 = char(plain[1] ^ rc5Block(key, start.mid(1) + c0)[0]);

    const QByteArray cipher = rc5Cfb8Encrypt(key, plain);
    ASSERT_EQ(cipher.size(), 2);
    // The empty array comes first so that + appends characters; c0 + c1 alone would be an integer
    // sum.
    EXPECT_EQ(hexOf(cipher), hexOf(QByteArray{} + c0 + c1));
}

TEST(Rc5Cfb8, AgreesWithCryptoppCfbModeOfOneByteFeedback)
{
    const QByteArray key = keyFromText("test key text");
    const QByteArray plain = pattern(100);
    // The reference mode enciphers its IV before using it, just as the loop enciphers its
    // register, so the IV must be the enciphered zero block and not the zero block itself.
    const QByteArray start = rc5Block(key, QByteArray(8, '\0'));

    // The feedback size of 1 is essential: Crypto++ otherwise feeds back a whole block, which
    // would agree on the first byte only by design and then differ.
    CryptoPP::CFB_Mode<CryptoPP::RC5>::Encryption reference;
    reference.SetKey(raw(key), size_t(key.size()),
                     CryptoPP::MakeParameters(CryptoPP::Name::Rounds(), 12)(
                         CryptoPP::Name::IV(), CryptoPP::ConstByteArrayParameter(raw(start), 8))(
                         CryptoPP::Name::FeedbackSize(), 1));
    QByteArray expected(plain.size(), '\0');
    reference.ProcessData(reinterpret_cast<CryptoPP::byte*>(expected.data()), raw(plain), size_t(plain.size()));

    EXPECT_EQ(hexOf(rc5Cfb8Encrypt(key, plain)), hexOf(expected));
}

TEST(Rc5Cfb8, RoundTripsEveryLength)
{
    const QByteArray key = keyFromText("test key text");
    // Lengths 7, 8 and 9 lie around the point where the eight-byte register has lost its start
    // value and holds ciphertext only; 0 must pass through the loop without a step.
    for (const int length : {0, 1, 7, 8, 9, 100}) {
        const QByteArray plain = pattern(length);
        const QByteArray cipher = rc5Cfb8Encrypt(key, plain);
        // The ciphertext is as long as the plaintext: no padding is added and no start value is
        // stored with it.
        EXPECT_EQ(cipher.size(), length);
        EXPECT_EQ(hexOf(rc5Cfb8Decrypt(key, cipher)), hexOf(plain)) << "length " << length;
    }
}

TEST(Rc5Cfb8, EqualInputsGiveEqualCipherTexts)
{
    const QByteArray plain = "secret password";
    // The key is derived anew for each call, so a change of outcome in keyFromText would fail here
    // as well as one in the mode.
    const QByteArray first = rc5Cfb8Encrypt(keyFromText("key text"), plain);
    EXPECT_EQ(hexOf(rc5Cfb8Encrypt(keyFromText("key text"), plain)), hexOf(first));
    EXPECT_NE(hexOf(rc5Cfb8Encrypt(keyFromText("other key text"), plain)), hexOf(first));
}

TEST(Rc5Cfb8, OneChangedByteChangesTheOutputFromThatByteOn)
{
    const QByteArray key = keyFromText("test key text");
    const QByteArray plain = pattern(100);
    const QByteArray cipher = rc5Cfb8Encrypt(key, plain);
    // The places are the first byte, one within the first register fill, one well past it and the
    // last byte.
    for (const int at : {0, 5, 40, 99}) {
        QByteArray changed = plain;
        changed[at] = char(changed[at] ^ 0x01);
        const QByteArray other = rc5Cfb8Encrypt(key, changed);
        EXPECT_EQ(hexOf(other.left(at)), hexOf(cipher.left(at))) << "change at " << at;
        // The register has not seen the change yet, so the keystream byte is the same and the
        // ciphertext differs here by exactly the flipped bit.
        EXPECT_NE(other[at], cipher[at]) << "change at " << at;
        // At 99 no byte follows, and two empty tails would be equal and fail the check.
        if (at + 1 < plain.size()) {
            // The tails are compared whole, because a single later byte may be equal by chance.
            EXPECT_NE(hexOf(other.mid(at + 1)), hexOf(cipher.mid(at + 1))) << "change at " << at;
        }
    }
}

// ---- key lengths ----

TEST(Ciphers, KeyLengthsTheCipherCannotTakeAreRefusedByName)
{
    const QByteArray data = "data";
    struct Case { std::function<QByteArray()> call; const char* operation; };
    // The lengths lie just outside the limits: 0 and 257 for RC4's 1 to 256, and 256 for RC5's 0
    // to 255. The lambdas hold `data` by reference, so it must outlive this array.
    const Case cases[] = {
        {[&] { return rc4(QByteArray(), data); }, "RC4 key set-up"},
        {[&] { return rc4(QByteArray(257, 'k'), data); }, "RC4 key set-up"},
        {[&] { return rc5Cfb8Encrypt(QByteArray(256, 'k'), data); }, "RC5 encipher"},
        {[&] { return rc5Cfb8Decrypt(QByteArray(256, 'k'), data); }, "RC5 decipher"},
    };
    for (const Case& c : cases) {
        // A plain EXPECT_THROW would check only the type, while the message must also name the
        // operation. An exception of another type passes this catch and fails the test.
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.operation;
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.operation));
        }
    }
    // The longest permitted keys must still work, which catches a limit set one too low.
    EXPECT_EQ(rc4(QByteArray(256, 'k'), data).size(), data.size());
    EXPECT_EQ(rc5Cfb8Decrypt(QByteArray(255, 'k'), rc5Cfb8Encrypt(QByteArray(255, 'k'), data)), data);
}

// ---- Base64 (RFC 4648) ----

TEST(Base64, PublishedVectorsBothWays)
{
    struct Case { QByteArray bytes; const char* text; };
    // Lengths 0 to 6 go through each padding form. The bytes fbffbf split into the six-bit values
    // 62, 63, 62, 63, so they reach the last two alphabet characters, + and /.
    const Case cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {fromHex("fbffbf"), "+/+/"}, {fromHex("fbff"), "+/8="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), QByteArray(c.text));
        const std::optional<QByteArray> decoded = base64Decode(QString::fromLatin1(c.text));
        // ASSERT ends the test here, because the next check would dereference an empty optional.
        ASSERT_TRUE(decoded.has_value()) << c.text;
        EXPECT_EQ(*decoded, c.bytes) << c.text;
    }
}

TEST(Base64, EveryByteValueRoundTripsWithoutLineBreaks)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QByteArray text = base64Encode(all);
    // 256 bytes give 86 groups of four, 344 characters, long enough for an encoder that wraps
    // lines at 64 or 76 to be caught.
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_EQ(base64Decode(QString::fromLatin1(text)), all);
}

TEST(Base64, MalformedTextIsRefused)
{
    // Some entries have a proper length on purpose: the one ending in a line break and spaces and
    // "Zg==Zg==" both have eight characters, so a length check alone would accept them. Of the
    // last two, the first character fits Latin-1 and the second does not, which covers both
    // outcomes of narrowing the text to bytes.
    const QString cases[] = {
        "Zg", "Zg=", "Zm9vY", "Zm9v=",               // length not a multiple of four
        "Zm9!", "Zm 9", "Zm9\n", "Zm9v\r\n  ",          // characters outside the alphabet
        "Zg=a", "=Zg=", "Z===", "====", "Zg==Zg==",      // padding out of place
        QString::fromUtf8("Zm9\u00e9"), QString::fromUtf8("Zm9\u20ac"),
    };
    for (const QString& text : cases)
        EXPECT_FALSE(base64Decode(text).has_value()) << text.toStdString();
}

// ---- key set-up ----

TEST(KeyFromText, IsTheDigestOfTheWindows1252Bytes)
{
    struct Case { QString text; QByteArray bytes; };
    // The last row tells Windows-1252 from Latin-1: the euro sign, the left quotation mark and the
    // capital Y with diaeresis have the bytes 80, 93 and 9f, where Latin-1 has control codes.
    const Case cases[] = {
        {"", ""},
        {"58302kqe7", "58302kqe7"},
        {QString::fromUtf8("\u00e9\u00ff"), fromHex("e9ff")},          // Latin-1 letters
        {QString::fromUtf8("\u20ac\u201c\u0178"), fromHex("80939f")},  // Windows-only bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexOf(keyFromText(c.text)), hexOf(sha1(c.bytes))) << c.text.toStdString();
}

TEST(KeyFromText, RefusesCharactersOutsideWindows1252)
{
    // One Cyrillic letter is enough to refuse the whole text. A substitute byte in its place would
    // let different texts give the same key.
    EXPECT_THROW(keyFromText(QString::fromUtf8("key \u0416")), std::invalid_argument);
}

// ---- Triple-DES, MD5, RSA ----

TEST(TripleDes, WithEqualKeyHalvesIsSingleDesAndDecryptsBack)
{
    // The classic DES vector: key 0123456789ABCDEF, "Now is t" gives 3FA40E8A984D4815.
    const QByteArray key = fromHex("0123456789abcdef0123456789abcdef");
    // Triple-DES enciphers, deciphers and enciphers again. With equal halves the first two steps
    // cancel out, which leaves a single DES that the known vector can check.
    const QByteArray cipher = tripleDesEncryptBlock(key, "Now is t");
    EXPECT_EQ(hexOf(cipher), "3fa40e8a984d4815");
    EXPECT_EQ(tripleDesDecryptBlock(key, cipher), QByteArray("Now is t"));
    const QByteArray twoKeys = fromHex("0123456789abcdeffedcba9876543210");
    // With halves that differ nothing cancels out, so a result equal to single DES would mean that
    // the second half is ignored.
    EXPECT_NE(tripleDesEncryptBlock(twoKeys, "Now is t"), cipher);
    EXPECT_EQ(tripleDesDecryptBlock(twoKeys, tripleDesEncryptBlock(twoKeys, "Now is t")), QByteArray("Now is t"));
    // Eight bytes would be a single DES key; it is refused and not doubled.
    EXPECT_THROW(tripleDesEncryptBlock(key.left(8), "Now is t"), std::invalid_argument);
    // Several blocks at once: each on its own.
    const QByteArray two = tripleDesEncryptBlocks(twoKeys, "Now is tNow is t");
    // Equal plaintext blocks give equal ciphertext blocks, as nothing is chained from one to the
    // next.
    EXPECT_EQ(two, tripleDesEncryptBlock(twoKeys, "Now is t") + tripleDesEncryptBlock(twoKeys, "Now is t"));
    EXPECT_EQ(tripleDesDecryptBlocks(twoKeys, two), QByteArray("Now is tNow is t"));
    // Nine bytes are one block and a byte over: the data is refused, not padded.
    EXPECT_THROW(tripleDesEncryptBlocks(twoKeys, "123456789"), std::invalid_argument);
    EXPECT_THROW(tripleDesEncryptBlock(key, "short"), std::invalid_argument);
}

TEST(Md5, KnownDigests)
{
    // The empty message covers a call without data, which must still give a full digest.
    EXPECT_EQ(hexOf(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hexOf(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Rsa, Pkcs1v15RoundTripAndRefusals)
{
    const RsaKeyPair pair = generateRsaKeyPair(1024);
    EXPECT_EQ(pair.publicKey.bits(), 1024);
    const QByteArray data = fromHex("00112233445566778899aabbccddeeff");
    const QByteArray a = rsaPkcs1v15Encrypt(pair.publicKey, data);
    const QByteArray b = rsaPkcs1v15Encrypt(pair.publicKey, data);
    // A ciphertext has the length of the modulus, 1024 / 8 = 128 bytes, however short the data is.
    EXPECT_EQ(a.size(), 128);
    EXPECT_NE(a, b); // fresh random padding every time
    EXPECT_EQ(rsaPkcs1v15Decrypt(pair.privateKey, a), data);
    // Textbook RSA of the same value (no padding) is refused when unwrapped.
    QByteArray raw = a;
    // One flipped ciphertext bit makes the private key operation give an unrelated number, which
    // almost surely lacks the expected padding. The local `raw` hides the helper function of that
    // name in this test.
    raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 1);
    EXPECT_THROW(rsaPkcs1v15Decrypt(pair.privateKey, raw), std::runtime_error);
    // The padding takes at least 11 bytes, so 128 - 11 = 117 is the longest data and 118 is one
    // too many.
    EXPECT_THROW(rsaPkcs1v15Encrypt(pair.publicKey, QByteArray(118, 'x')), std::invalid_argument);
    // An even modulus is not an RSA modulus.
    RsaKey even = pair.publicKey;
    // The modulus is stored most significant byte first, so clearing the lowest bit of the last
    // byte makes it even and keeps its length.
    even.modulus[even.modulus.size() - 1] = char(even.modulus.back() & 0xFE);
    EXPECT_THROW(rsaPkcs1v15Encrypt(even, data), std::invalid_argument);
    // An odd count of digits is read as if a zero stood in front: 1B1C7 becomes 01 b1 c7.
    EXPECT_EQ(bytesFromHex("1B1C7"), fromHex("01b1c7"));
    EXPECT_THROW(bytesFromHex("12G4"), std::invalid_argument);
}

TEST(Rsa, StreamCutsTheDataIntoPiecesOfTheModulusLengthLessEleven)
{
    // A 128-bit key takes 5 bytes a block: 16 bytes are four 16-byte blocks.
    struct Case {
        int bits;
        qsizetype piece, streamOf16;
    };
    // The piece is bits / 8 - 11. For 96 bits that is 12 - 11 = 1, so 16 bytes need 16 blocks of
    // 12, which is 192; for 1024 bits the piece is 117, so one block of 128 holds them all.
    const Case cases[] = {{128, 5, 64}, {96, 1, 192}, {1024, 117, 128}};
    const QByteArray data = fromHex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        const RsaKeyPair pair = generateRsaKeyPair(c.bits);
        EXPECT_EQ(rsaPkcs1v15PieceSize(pair.publicKey), c.piece) << c.bits;
        EXPECT_EQ(rsaPkcs1v15StreamSize(pair.publicKey, 16), c.streamOf16) << c.bits;
        const QByteArray stream = rsaPkcs1v15EncryptStream(pair.publicKey, data);
        ASSERT_EQ(stream.size(), c.streamOf16) << c.bits;
        EXPECT_EQ(rsaPkcs1v15DecryptStream(pair.privateKey, stream), data) << c.bits;
        // A stream one byte short no longer divides into whole blocks and must be refused, not
        // deciphered in part.
        EXPECT_THROW(rsaPkcs1v15DecryptStream(pair.privateKey, stream.left(stream.size() - 1)), std::runtime_error);
        // Each block is PKCS #1 v1.5 type 2 on its own.
        const qsizetype block = stream.size() / ((16 + c.piece - 1) / c.piece);
        // The block length is the stream size over the number of pieces, rounded up: 64 / 4 = 16
        // for 128 bits. At 1024 bits the piece of 117 exceeds the data, and left() then gives all
        // 16 bytes.
        EXPECT_EQ(rsaPkcs1v15Decrypt(pair.privateKey, stream.left(block)), data.left(c.piece)) << c.bits;
    }
    // A modulus of 11 bytes or less has no room for a data byte.
    EXPECT_THROW(rsaPkcs1v15EncryptStream(generateRsaKeyPair(88).publicKey, data), std::invalid_argument);
}

} // namespace
