#pragma once
// Colours as the design data and the settings store them: a 32-bit number
// $00BBGGRR (blue in the high byte, red in the low one), or a system colour
// $800000nn that names the nn-th colour of the desktop scheme (button face,
// window, highlight, ...) and is taken from the application's palette when
// it is used. Texts are the colour names ("clRed", "clBtnFace"), "$" and
// eight hex digits, or the number in decimal (system colours are negative).
#include <QColor>
#include <QPalette>
#include <QString>
#include <QtGlobal>

class QWidget;

namespace platform::ui {

using TColor = qint32;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor kSystemColorFlag = static_cast<TColor>(0x80000000u);
inline constexpr TColor clBtnFace = kSystemColorFlag | 15;
inline constexpr TColor clWindow = kSystemColorFlag | 5;
inline constexpr TColor clWindowText = kSystemColorFlag | 8;
inline constexpr TColor clHighlight = kSystemColorFlag | 13;

inline bool isSystemColor(TColor c) { return (c & kSystemColorFlag) != 0; }

// The colour to paint with; a system colour from `palette` (an unknown
// system index gives the palette's window colour).
QColor toQColor(TColor color, const QPalette& palette = QPalette());
// The stored number of a plain colour (alpha dropped).
TColor fromQColor(const QColor& color);

// Reads a colour text; false (and `color` untouched) when it is none.
bool colorFromText(const QString& text, TColor& color);
// The name of the colour when it has one, else "$" and eight hex digits.
QString colorToText(TColor color);

// Paints the control's background (its editing area for inputs) in `color`.
void setControlColor(QWidget* control, TColor color);
// The colour last given by setControlColor; clWindow when none was given.
TColor controlColor(const QWidget* control);

} // namespace platform::ui
