#pragma once
// Controls placed by coordinates, with the alignment rules of the forms
// library: an aligned control is laid out against an edge of its parent's
// client area whenever the parent changes size. Top-aligned controls stack
// downwards from the top edge in the order of their Top, then bottom-aligned
// ones upwards from the bottom edge, then left-aligned ones rightwards and
// right-aligned ones leftwards in the space that remains; a client-aligned
// control fills what is left. Top and bottom controls keep their height and
// take the full width; left and right ones keep their width and take the
// remaining height. Hidden controls take no part.
#include <QWidget>

namespace platform::ui {

enum class Align { None, Top, Bottom, Left, Right, Client };

void setAlign(QWidget* control, Align align);
Align alignOf(const QWidget* control);
// Lays out the aligned children of `parent` now.
void realign(QWidget* parent);
// The smallest size of `parent` at which the alignment cuts none of its
// visible children: the top and bottom ones keep their heights, the left and
// right ones their widths, and each aligned child keeps room for what it
// holds (its own children); an unaligned child keeps its place.
QSize alignedContentSize(const QWidget* parent);

} // namespace platform::ui
