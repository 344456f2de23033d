/*
 * Passes a list of QVariants to OutsideValues and reads back the tagged records it makes, then
 * checks that a type without a record is refused. Each record's `type` says which member of `as`
 * may be read, so the tests assert the tag before reading most payloads. Nulls and invalid values
 * share the empty tag, whatever type they were declared with.
 */
#include "shell/outsidevalues.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace platform::shell;

namespace {

TEST(OutsideValues, EachVariantBecomesTheRecordOfItsType) {
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 6, 789));
    OutsideValues v({QVariant(), QVariant(QMetaType::fromType<int>()), QStringLiteral("Müller"), 42,
                     qint64(1) << 40, 2.5, true, false, QDate(2024, 3, 1), when, QDateTime(),
                     QVariant::fromValue(OutsideIntArray{7, 3, 9}), QVariant::fromValue(OutsideIntArray{})});
    ASSERT_EQ(v.size(), 13);
    EXPECT_EQ(v.at(0)->type, OUTSIDE_EMPTY);
    EXPECT_EQ(v.at(1)->type, OUTSIDE_EMPTY); // a null integer
    ASSERT_EQ(v.at(2)->type, OUTSIDE_STRING);
    EXPECT_STREQ(v.at(2)->as.string.text, "M\xC3\xBCller");
    // The length counts UTF-8 bytes, not characters: six letters, of which the ü takes two bytes,
    // give 7.
    EXPECT_EQ(v.at(2)->as.string.length, 7);
    ASSERT_EQ(v.at(3)->type, OUTSIDE_INTEGER);
    EXPECT_EQ(v.at(3)->as.integer, 42);
    // 2^40 does not fit in 32 bits, so this fails if integers are narrowed on the way.
    EXPECT_EQ(v.at(4)->as.integer, qint64(1) << 40);
    ASSERT_EQ(v.at(5)->type, OUTSIDE_FLOAT);
    EXPECT_EQ(v.at(5)->as.real, 2.5);
    ASSERT_EQ(v.at(6)->type, OUTSIDE_BOOLEAN);
    EXPECT_EQ(v.at(6)->as.boolean, 1);
    EXPECT_EQ(v.at(7)->as.boolean, 0);
    ASSERT_EQ(v.at(8)->type, OUTSIDE_DATETIME);
    const OutsideDateTime d = v.at(8)->as.dateTime;
    // A date without a time becomes midnight of that day.
    EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond}),
              (std::vector<int>{2024, 3, 1, 0, 0, 0, 0}));
    const OutsideDateTime t = v.at(9)->as.dateTime;
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}),
              (std::vector<int>{2024, 2, 29, 13, 45, 6, 789}));
    EXPECT_EQ(v.at(10)->type, OUTSIDE_EMPTY); // an invalid date-time
    ASSERT_EQ(v.at(11)->type, OUTSIDE_INT_ARRAY);
    ASSERT_EQ(v.at(11)->as.intArray.count, 3);
    EXPECT_EQ((std::vector<int>(v.at(11)->as.intArray.items, v.at(11)->as.intArray.items + 3)),
              (std::vector<int>{7, 3, 9}));
    ASSERT_EQ(v.at(12)->type, OUTSIDE_INT_ARRAY);
    // An array without items keeps its array type and does not turn into OUTSIDE_EMPTY.
    EXPECT_EQ(v.at(12)->as.intArray.count, 0);
}

TEST(OutsideValues, AValueOfAnotherTypeIsRefusedByName) {
    try {
        OutsideValues v({QVariant(QStringList{"a"})});
        FAIL() << "a list of texts was passed";
    } catch (const std::invalid_argument& e) {
        // The message has to name the refused type, so that a caller can tell which value was
        // wrong.
        EXPECT_NE(std::string(e.what()).find("QStringList"), std::string::npos) << e.what();
    }
}

} // namespace
