/*
 * Converts the stored colour numbers to and from Qt colours and texts, and paints controls with
 * them. One table of names serves both reading and writing, so a name that is read is written back
 * as the same name. A number with the system flag is looked up in a palette at the time of
 * conversion; other numbers are split into their bytes. setControlColor keeps the number beside
 * the painted palette, and controlColor reads that number back.
 */
#include "ui/colors.h"

#include <QApplication>
#include <QWidget>
#include <array>

namespace platform::ui {

namespace {

constexpr const char* kColorProperty = "color";

struct NamedColor {
    const char* name;
    TColor value;
};

// The colour names of the design data: the sixteen plain colours and the
// desktop scheme in the order of its index.
constexpr std::array<NamedColor, 41> kNames{{
    {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
    {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
    {"clScrollBar", kSystemColorFlag | 0}, {"clBackground", kSystemColorFlag | 1},
    {"clActiveCaption", kSystemColorFlag | 2}, {"clInactiveCaption", kSystemColorFlag | 3},
    {"clMenu", kSystemColorFlag | 4}, {"clWindow", kSystemColorFlag | 5},
    {"clWindowFrame", kSystemColorFlag | 6}, {"clMenuText", kSystemColorFlag | 7},
    {"clWindowText", kSystemColorFlag | 8}, {"clCaptionText", kSystemColorFlag | 9},
    {"clActiveBorder", kSystemColorFlag | 10}, {"clInactiveBorder", kSystemColorFlag | 11},
    {"clAppWorkSpace", kSystemColorFlag | 12}, {"clHighlight", kSystemColorFlag | 13},
    {"clHighlightText", kSystemColorFlag | 14}, {"clBtnFace", kSystemColorFlag | 15},
    {"clBtnShadow", kSystemColorFlag | 16}, {"clGrayText", kSystemColorFlag | 17},
    {"clBtnText", kSystemColorFlag | 18}, {"clInactiveCaptionText", kSystemColorFlag | 19},
    {"clBtnHighlight", kSystemColorFlag | 20}, {"cl3DDkShadow", kSystemColorFlag | 21},
    {"cl3DLight", kSystemColorFlag | 22}, {"clInfoText", kSystemColorFlag | 23},
    {"clInfoBk", kSystemColorFlag | 24},
}};

// QPalette has fewer roles than the scheme has entries, so several indexes share a role. Caption
// and highlight entries name their colour group; the calls without one use the palette's current
// group.
QColor systemColor(int index, const QPalette& p) {
    switch (index) {
    case 2: // active caption
    case 13: return p.color(QPalette::Active, QPalette::Highlight);
    case 3: return p.color(QPalette::Inactive, QPalette::Highlight);
    case 5: return p.color(QPalette::Base);
    case 6:
    case 21: return p.color(QPalette::Shadow);
    case 7:
    case 8: return p.color(QPalette::WindowText);
    case 9:
    case 14: return p.color(QPalette::HighlightedText);
    case 15: return p.color(QPalette::Button);
    case 16: return p.color(QPalette::Dark);
    case 17: return p.color(QPalette::Disabled, QPalette::Text);
    case 18: return p.color(QPalette::ButtonText);
    case 19: return p.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20: return p.color(QPalette::Light);
    case 22: return p.color(QPalette::Midlight);
    case 23: return p.color(QPalette::ToolTipText);
    case 24: return p.color(QPalette::ToolTipBase);
    default: return p.color(QPalette::Window); // scroll bar, desktop, menu, borders, work space
    }
}

} // namespace

QColor toQColor(TColor color, const QPalette& palette) {
    // Just the low byte is the index: $80000005 gives 5, the Base role.
    if (isSystemColor(color))
        return systemColor(color & 0xFF, palette);
    const auto c = static_cast<quint32>(color);
    // Red sits in the low byte, the reverse of the usual RRGGBB order: clMaroon, 0x000080, gives
    // red 128, green 0, blue 0.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

TColor fromQColor(const QColor& color) {
    return static_cast<TColor>((static_cast<quint32>(color.blue()) << 16) | (static_cast<quint32>(color.green()) << 8) |
                               static_cast<quint32>(color.red()));
}

bool colorFromText(const QString& text, TColor& color) {
    const QString t = text.trimmed();
    for (const auto& n : kNames)
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            color = n.value;
            return true;
        }
    bool ok = false;
    if (t.startsWith(QLatin1Char('$'))) {
        // Read as unsigned, since system colours have the top bit set and would not fit a signed
        // 32-bit number. The cast then gives the negative value that the constants have.
        const quint32 v = t.mid(1).toUInt(&ok, 16);
        if (ok && t.size() > 1)
            color = static_cast<TColor>(v);
        return ok && t.size() > 1;
    }
    // Read in 64 bits so that both decimal spellings of a system colour are taken: -2147483643 and
    // 2147483653 both become clWindow. Numbers outside the two 32-bit ranges are refused.
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < static_cast<qint64>(INT32_MIN) || v > static_cast<qint64>(UINT32_MAX))
        return false;
    color = static_cast<TColor>(static_cast<quint32>(v));
    return true;
}

QString colorToText(TColor color) {
    for (const auto& n : kNames)
        if (n.value == color)
            return QLatin1String(n.name);
    // The unsigned cast keeps a minus sign out of the hex digits. The padding gives a fixed width,
    // so 0x00A5FF becomes $0000A5FF.
    return QStringLiteral("$%1").arg(static_cast<quint32>(color), 8, 16, QLatin1Char('0')).toUpper();
}

void setControlColor(QWidget* control, TColor color) {
    QPalette p = control->palette();
    // Resolved from the application's palette and not from the control's own, which may already
    // hold a colour set by an earlier call.
    const QColor c = toQColor(color, QApplication::palette(control));
    // Input fields paint their background with Base, plain widgets with Window and buttons with
    // Button, so setting the three roles covers each kind of control.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, c);
        p.setColor(group, QPalette::Window, c);
        p.setColor(group, QPalette::Button, c);
    }
    control->setPalette(p);
    control->setAutoFillBackground(true);
    // The palette holds just the resolved shade; the number is kept so that a system colour can
    // still be told from a plain one.
    control->setProperty(kColorProperty, color);
}

TColor controlColor(const QWidget* control) {
    bool ok = false;
    const TColor c = control->property(kColorProperty).toInt(&ok);
    // The test is on ok and not on the value, because 0 is a valid colour, clBlack.
    return ok ? c : clWindow;
}

} // namespace platform::ui
