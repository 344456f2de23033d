#pragma once
// The lot history of one marker: its lots in a read-only grid; a double
// click edits one cell in place, with a menu button beside it whose Save
// writes the cell of every equal row through the lot rules (Enter does the
// same) and whose Cancel drops it; nothing else writes the edit. The right
// mouse button deletes the chosen row and every row equal to it.
#include <QDialog>
#include <memory>

class QMenu;
class QPushButton;
class QToolButton;

namespace platform::db {
class DataSource;
class Query;
} // namespace platform::db
namespace platform::ui {
class DBGrid;
}

namespace harvel {

class CellEditor;
class TDM;

class TMarkerDataForm : public QDialog {
public:
    TMarkerDataForm(TDM& dm, int markerId, QWidget* parent = nullptr);
    ~TMarkerDataForm() override;

    void LoadList();
    // LoadList after an edit or delete, its failure shown.
    void ReloadList();
    void GridDblClick(int column);
    // PopupMenu2's Save: the edited text through the lot rules.
    void Save1Click();
    // PopupMenu2's Cancel: the edit is dropped.
    void Cancel2Click();
    // LMDButton1: PopupMenu2 below the button.
    void LMDButton1Click();
    void Delete1Click();

    platform::ui::DBGrid* Grid;
    QPushButton* Button1;
    QMenu* PopupMenu1;
    QToolButton* LMDButton1; // beside the in-place editor while it is open
    QMenu* PopupMenu2;       // Save, Cancel
    platform::db::Query& DList() { return *m_list; }
    CellEditor* InPlaceEditor() const { return m_editor; }

    // FormCloseQuery: a pending cell edit is dropped however the window
    // closes; only Save writes it.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveText(const QString& text);
    TDM& m_dm;
    int m_markerId;
    std::unique_ptr<platform::db::Query> m_list;
    std::unique_ptr<platform::db::DataSource> m_source;
    CellEditor* m_editor;
    QString m_field;
};

// Shows the lot history of the marker modally.
void ShowMarkerData(TDM& dm, int markerId, QWidget* parent = nullptr);

} // namespace harvel
