/*
 * Checks that tag and setTag keep a number in a QObject's dynamic property, and that a null object
 * or one without the property reads as 0.
 */
#include "ui/tag.h"

#include <QLabel>
#include <QVariant>
#include <gtest/gtest.h>

using namespace platform::ui;

TEST(Tag, IsADynamicPropertyThatDefaultsToZero) {
    QObject plain;
    EXPECT_EQ(tag(&plain), 0);
    EXPECT_EQ(tag(nullptr), 0);

    QLabel label;
    setTag(&label, 400014);
    EXPECT_EQ(tag(&label), 400014);
    EXPECT_EQ(label.property("tag").toInt(), 400014); // visible to code that sets the property itself
    setTag(&label, -1);
    EXPECT_EQ(tag(&label), -1);

    QObject wrong;
    // Text that is no number also reads as 0.
    wrong.setProperty(kTagProperty, QStringLiteral("not a number"));
    EXPECT_EQ(tag(&wrong), 0);
}
