// Colours in their stored form: $00BBGGRR and the system colours.
#include "ui/colors.h"

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Each text is read and the value written back. The result may differ from the input because a
// value that has a name is written by it: $00FFFF00 comes back as clAqua, while $00123456 has no
// name and stays hexadecimal. -2147483633 is 0x8000000F read as a signed number.
TEST(Colors, TextsAndNumbersOfTheStoredForm) {
    const struct {
        const char* text;
        TColor value;
        const char* written;
    } cases[] = {
        {"clRed", 0x0000FF, "clRed"},
        {"CLAQUA", 0xFFFF00, "clAqua"},
        {"$00FFFF00", 0xFFFF00, "clAqua"},
        {"$00123456", 0x123456, "$00123456"},
        {"255", 0x0000FF, "clRed"},
        {"clBtnFace", static_cast<TColor>(0x8000000F), "clBtnFace"},
        {"$8000000F", static_cast<TColor>(0x8000000F), "clBtnFace"},
        {"-2147483633", static_cast<TColor>(0x8000000F), "clBtnFace"},
        {" clWindow ", static_cast<TColor>(0x80000005), "clWindow"},
    };
    for (const auto& c : cases) {
        // No row expects 1, so a call that succeeds without storing a value is noticed.
        TColor v = 1;
        ASSERT_TRUE(colorFromText(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(colorToText(v), c.written) << c.text;
    }
    for (const char* bad : {"", "$", "red", "$GG", "99999999999"}) {
        // A refused text must leave the caller's value as it was.
        TColor v = 7;
        EXPECT_FALSE(colorFromText(bad, v)) << bad;
        EXPECT_EQ(v, 7) << bad;
    }
}

// 0x00102030 holds blue 0x10, green 0x20 and red 0x30, the reverse of QColor's argument order.
TEST(Colors, BlueIsTheHighByteAndSystemColoursComeFromThePalette) {
    EXPECT_EQ(toQColor(0x00102030), QColor(0x30, 0x20, 0x10));
    EXPECT_EQ(fromQColor(QColor(0x30, 0x20, 0x10)), 0x102030);
    QPalette p;
    p.setColor(QPalette::Button, QColor(1, 2, 3));
    p.setColor(QPalette::Base, QColor(4, 5, 6));
    p.setColor(QPalette::Active, QPalette::Highlight, QColor(7, 8, 9));
    EXPECT_EQ(toQColor(clBtnFace, p), QColor(1, 2, 3));
    EXPECT_EQ(toQColor(clWindow, p), QColor(4, 5, 6));
    EXPECT_EQ(toQColor(clHighlight, p), QColor(7, 8, 9));
}

TEST(Colors, AControlTakesTheColourForItsEditingArea) {
    QLineEdit edit;
    EXPECT_EQ(controlColor(&edit), clWindow);
    setControlColor(&edit, clAqua);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(0, 255, 255));
    EXPECT_EQ(controlColor(&edit), clAqua);
    // The button colour goes into the edit's Base role, so the two roles are compared across
    // palettes.
    setControlColor(&edit, clBtnFace);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QApplication::palette(&edit).color(QPalette::Button));
}

} // namespace
