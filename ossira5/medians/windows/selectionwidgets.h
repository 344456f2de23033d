#pragma once
// Widgets of the measurement selection that the median and weight-regression
// windows share: named as the windows' code and tests find them, tagged with
// their caption's text id.
#include "db/query.h"
#include "ui/tag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QString>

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

} // namespace ossira5::medianwidgets
