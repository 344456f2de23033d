/*
 * Loads a combo box from a query and keeps the id list in step with the items, so that an item's
 * index also finds its id.
 */
#include "recordidcombobox.h"

#include "db/dataset.h"
#include "db/field.h"

namespace ossira5 {

TComBox::TComBox(QWidget* parent) : QComboBox(parent) {}
TComBox::~TComBox() = default;

void TComBox::Fill(bool keepStyle) {
    if (!keepStyle)
        setEditable(true); // the simple style: an edit field over its list
    setCurrentText(QString());
    ClearEntries();
    // The entries are already gone here, so a null, closed or empty query leaves an empty box.
    if (!Query || !Query->active() || Query->isEmpty())
        return;
    for (Query->first(); !Query->eof(); Query->next())
        AddEntry(Query->field(FieldName).asString(), Query->field(QStringLiteral("id")).asInteger());
}

void TComBox::AddEntry(const QString& text, int id) {
    // The id goes in first because adding the first item can select it and signal at once.
    Ids.Add(id);
    addItem(text);
}

void TComBox::ClearEntries() {
    Ids.Clear();
    clear();
}

int TComBox::SelectedId() const { return currentIndex() < 0 ? -1 : Ids.Get(currentIndex()); }

} // namespace ossira5
