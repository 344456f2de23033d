#pragma once
// What the median and weight-regression windows share: the widgets of the
// measurement selection (named as the windows' code and tests find them,
// tagged with their caption's text id), the buttons, the marker list and the
// binding of the list in force to its controls. Each window keeps what is its
// own: its display options, its chart and its apply.
#include "medians/measurementselection.h"

#include "db/query.h"
#include "ui/tag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace platform::db {
class Connection;
class DataSource;
class Field;
class Table;
} // namespace platform::db
namespace platform::ui {
class DataControl;
}

namespace ossira5::medianwidgets {

template <class W>
W* named(W* w, const char* name, int tagId = 0) {
    w->setObjectName(QLatin1String(name));
    if (tagId)
        platform::ui::setTag(w, tagId);
    return w;
}

// An exclusion box of the selection, ticked at first.
inline QCheckBox* box(const char* name, int tagId, const char* caption, QWidget* parent) {
    auto* c = named(new QCheckBox(QLatin1String(caption), parent), name, tagId);
    c->setChecked(true);
    return c;
}

// The "Calculation options" group and its "Exclude" group of exclusion boxes,
// two a row; the origin box only where the window offers it (else null).
struct ExclusionGroups {
    QGroupBox* Options = nullptr; // GroupBox1
    QVBoxLayout* OptionsLayout = nullptr;
    QGroupBox* Exclude = nullptr; // GroupBox2
    QCheckBox *Mult = nullptr, *Diab = nullptr, *IVF = nullptr, *Smoker = nullptr, *LMP = nullptr, *Own = nullptr,
              *Race = nullptr;
    // The exclusions ticked (the origin off when the window has no box for it).
    TMeasurementExclusions exclusions() const;
};
ExclusionGroups addExclusionGroups(QWidget* window, bool withOrigin);

// Display, Print, "Apply new median", Help and Close under the selection.
struct FitButtons {
    QPushButton *Display = nullptr, *Print = nullptr, *UseNew = nullptr, *Help = nullptr, *Close = nullptr;
};
FitButtons addFitButtons(QWidget* window, QVBoxLayout* column);


// The marker list of a window refilled from its marker query (opened anew):
// each marker's display name, with its id as the item's data.
inline void fillMarkerList(QComboBox* list, platform::db::Query& markers) {
    list->clear();
    markers.close();
    markers.open();
    for (markers.first(); !markers.eof(); markers.next())
        list->addItem(markers.field(QStringLiteral("AnalyteDisplay")).asString(),
                      markers.field(QStringLiteral("ID")).asInteger());
}

// The id of the marker chosen in the list; 0 when none is.
inline int chosenMarker(const QComboBox* list) {
    return list->currentIndex() < 0 ? 0 : list->currentData().toInt();
}

// Each list row's Actual flag set from the list in force for its marker
// (`listInForce` of the row's Marker_ID against its `listField`); only the
// rows whose flag is wrong are written.
void markActualLists(platform::db::Table& lists, const QString& listField, const std::function<int(int)>& listInForce);

// Controls bound to the fields of a list's data source; a null source
// unbinds them.
struct BoundControl {
    platform::ui::DataControl* control;
    const char* field;
};
void bindControls(std::initializer_list<BoundControl> controls, platform::db::DataSource* source);

// A number in the workstation's notation: its decimal separator and no group
// separators (a coefficient shown is read back as it stands); `format` and
// `precision` as QString::number takes them.
QString numberText(double value, char format, int precision);
// The number of a field in that notation: with the decimals of its display
// format, else up to 15 significant digits.
QString fieldNumberText(const platform::db::Field& field);
// A number typed in the workstation's notation or with a full stop (no
// group separators); none for other text and for a number that is not
// finite.
std::optional<double> typedNumber(const QString& text);

} // namespace ossira5::medianwidgets
