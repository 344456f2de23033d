#pragma once
// An editor placed over one cell of a table view, as the lot grid and the lot
// history edit a cell: Enter (or leaving it, unless commitOnFocusOut is off)
// commits, Escape cancels. A date cell is edited in the program's date picker
// (typed as every date is); it commits the date as an ISO text ("yyyy-MM-dd",
// empty for no date), and a typed date it refuses is not committed.
#include <QObject>
#include <QDate>
#include <QPointer>
#include <QStringList>
#include <functional>

class QTableView;
class QWidget;
class QComboBox;
class QLineEdit;

namespace platform::ui {
class TypedDateEdit;
}

namespace harvel {

class CellEditor : public QObject {
public:
    explicit CellEditor(QTableView* view);
    // Opens a line edit with `text` over the cell, or a list of `choices`
    // with `text` chosen when choices are given.
    void open(int row, int column, const QString& text, const QStringList& choices = {});
    // Opens a date picker showing `date` (blank for an invalid date); its
    // messages name the field `caption`.
    void openDate(int row, int column, const QDate& date, const QString& caption);
    // Drops the edit.
    void close();
    // Hands the edit's text to onCommit (nothing when no editor is open).
    void commit() { commitEdit(false); }
    bool isOpen() const { return m_editor != nullptr; }
    int column() const { return m_column; }
    QWidget* editor() const { return m_editor; }
    // The text the user committed; the editor closes afterwards.
    std::function<void(const QString& text)> onCommit;
    // After the editor closed, committed or not.
    std::function<void()> onClosed;
    // Whether leaving the line edit commits it.
    bool commitOnFocusOut = true;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Commits the edit; a refused typed date keeps the picker open, unless
    // the focus went elsewhere (`leaving`), which drops the edit.
    void commitEdit(bool leaving);
    void place(QWidget* editor, int row, int column);
    QTableView* m_view;
    QPointer<QWidget> m_editor;
    QLineEdit* m_line = nullptr;
    QComboBox* m_list = nullptr;
    platform::ui::TypedDateEdit* m_date = nullptr;
    int m_column = -1;
    bool m_committing = false;
};

} // namespace harvel
