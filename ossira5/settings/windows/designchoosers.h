#pragma once
// The six design choosers of the report kinds that the settings window and
// the referring-doctor editor both show: on a "First Trimester" and a
// "Second Trimester" page, each kind with its caption, its design list
// (ComboBox1..6), the design's picture (Image1..6) and a Preview button.
#include <QString>
#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace ossira5 {

// Where a window keeps one kind's widgets, and the object name of its
// Preview button (the two windows name them apart).
struct DesignChooserSlot {
    QComboBox*& list;
    QLabel*& image;
    QPushButton*& preview;
    const char* previewName;
};

// Adds the two pages to `pages` and the six choosers to them, in the order of
// the design kinds (DesignKindNames: Triple, Triple + NT, Double, Double + NT,
// Quadruple, Quadruple + NT); `connectKind` wires each kind's widgets.
void AddDesignChoosers(QTabWidget* pages, const QString& firstCaption, const QString& secondCaption,
                       const std::array<DesignChooserSlot, 6>& places,
                       const std::function<void(int kind, QComboBox*, QLabel*, QPushButton*)>& connectKind);

} // namespace ossira5
