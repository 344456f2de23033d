#pragma once
// The lot history of one marker: its lots in a read-only grid; a double
// click edits one cell in place (saved by statement on every equal row), the
// right mouse button deletes the chosen row and every row equal to it.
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
    void Save1Click(const QString& text);
    void Cancel2Click();
    void Delete1Click();

    platform::ui::DBGrid* Grid;
    QPushButton* Button1;
    QMenu* PopupMenu1;
    platform::db::Query& DList() { return *m_list; }
    CellEditor* InPlaceEditor() const { return m_editor; }

    // FormCloseQuery: closing with OK saves a pending cell edit, any other close drops it.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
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
