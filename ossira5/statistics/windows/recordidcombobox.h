#pragma once
// TComBox
// A combo box that keeps one record id beside each of its texts, filled from
// a query's "id" column and a text column.
#include "statistics/chainlists.h"

#include <QComboBox>

namespace platform::db {
class Dataset;
}

namespace ossira5 {

class TComBox : public QComboBox {
public:
    explicit TComBox(QWidget* parent = nullptr);
    ~TComBox() override;

    platform::db::Dataset* Query = nullptr; // not owned
    QString FieldName;

    // Reloads texts and ids from every row of Query when it is open; without
    // keepStyle the box becomes an edit field with its list always shown.
    void Fill(bool keepStyle);
    void AddEntry(const QString& text, int id);
    void ClearEntries();
    // The id of the selected item; -1 when none is selected.
    int SelectedId() const;

private:
    PelmShared::TChainArr Ids;
};

} // namespace ossira5
