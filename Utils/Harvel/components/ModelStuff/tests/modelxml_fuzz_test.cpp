// The XML reader on random and damaged texts. This test program is built
// with AddressSanitizer and UndefinedBehaviorSanitizer, so a read past a
// buffer or any undefined behaviour fails it.
#include "samplemodels.h"

#include "modelxml.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace modelstuff;
using namespace modelstuff::test;

namespace {

// EXPECT_TRUE and not ASSERT_TRUE, since the latter returns without a value and so cannot stand in
// a function that has a result. When the file does not open, the failure is recorded and the
// caller goes on with an empty text.
QByteArray golden()
{
    QFile file(QStringLiteral(MODELSTUFF_TEST_DATA "/everyprop.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Loads the text the way the program does; any failure must be one of the
// library's errors.
void load(const QByteArray& text)
{
    auto model = Owned<TSampleModel>::make();
    // The model is written back only after a load that threw nothing. An exception of another type
    // leaves this function and fails the calling test.
    try {
        LoadModelFromXmlText(text, *model, true);
        (void)ModelToXml(*model);
    } catch (const ModelError&) {
    }
    // The same model is loaded a second time, so this load also meets whatever the first one left
    // behind.
    try {
        LoadModelFromXmlText(text, *model, false);
    } catch (const ModelError&) {
    }
}

// Bytes that matter to the reader, more often than the others.
char interestingByte(std::mt19937& random)
{
    static const char bytes[] = "<>/=\"&;#!- \r\n\t?xX0aF";
    // The array has 20 characters and a closing zero, so sizeof gives 21. Both ends of the
    // distribution count, hence 19 as the last index, which leaves the zero out.
    std::uniform_int_distribution<int> pick(0, int(sizeof bytes) - 2);
    std::uniform_int_distribution<int> any(0, 255);
    return random() % 2 ? bytes[pick(random)] : char(any(random));
}

TEST(ModelXmlFuzz, RandomTexts)
{
    // A fixed seed, so that a failing round can be run again.
    std::mt19937 random(28);
    const QByteArray header = "<?xml version=\"1.0\"?>";
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds begin with a valid header to get past the header check; even rounds put that
        // check itself to the test.
        QByteArray text = round % 2 ? header : QByteArray();
        const int length = int(random() % 400);
        for (int i = 0; i < length; ++i)
            text.append(interestingByte(random));
        load(text);
    }
}

TEST(ModelXmlFuzz, MutatedGoldenFile)
{
    const QByteArray original = golden();
    std::mt19937 random(2812);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = original;
        const int mutations = 1 + int(random() % 8);
        // One to eight edits. A cut can leave nothing, and the next edit would then take a
        // remainder by zero, so an empty text ends the loop.
        for (int m = 0; m < mutations && !text.isEmpty(); ++m) {
            const qsizetype at = qsizetype(random() % std::uint32_t(text.size()));
            switch (random() % 5) {
            case 0: text[at] = interestingByte(random); break;
            case 1: text.insert(at, interestingByte(random)); break;
            case 2: text.remove(at, 1 + qsizetype(random() % 16)); break;
            // mid() returns an array of its own, clipped at the end of the text, so the insertion
            // does not read from the bytes it is moving.
            case 3: text.insert(at, text.mid(qsizetype(random() % std::uint32_t(text.size())), 1 + random() % 64)); break;
            case 4: text.truncate(at); break;
            }
        }
        load(text);
    }
}

TEST(ModelXmlFuzz, EveryCutOfTheGoldenFile)
{
    const QByteArray original = golden();
    for (qsizetype length = 0; length <= original.size(); ++length)
        load(original.left(length));
}

TEST(ModelXmlFuzz, OneTagOfAHundredMegabytesIsRefused)
{
    // Apart from its length the text is well formed, so its size is the reason for the refusal.
    QByteArray text = "<?xml version=\"1.0\"?><SampleModel Title=\"";
    text.append(QByteArray(100 * 1024 * 1024, 'a'));
    text.append("\"/>");
    auto model = Owned<TSampleModel>::make();
    QString error;
    try {
        LoadModelFromXmlText(text, *model, true);
        ADD_FAILURE();
    } catch (const InvalidFileFormat& failure) {
        error = failure.message();
    }
    EXPECT_EQ(error, QStringLiteral("Invalid file format"));
    // The title is still empty: no part of the value reached the model before the refusal.
    EXPECT_EQ(model->Title, QString());
}

TEST(ModelXmlFuzz, EntitiesAtTheEndOfAValue)
{
    // References that are cut short, empty, negative, too large for an integer or hexadecimal. The
    // value is added to the failure message, as the loop has no other sign of which one it was.
    for (const char* value : {"&", "&#", "&#6", "&#65", "a&", "&;", "&#;", "&#-1;", "&#99999999999999999999;", "&#x41;"}) {
        const QByteArray text = QByteArray("<?xml ?><SampleModel Title=\"") + value + "\"/>";
        auto model = Owned<TSampleModel>::make();
        EXPECT_THROW(LoadModelFromXmlText(text, *model, true), ModelError) << value;
    }
}

} // namespace
