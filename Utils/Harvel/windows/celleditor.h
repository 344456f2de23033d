#pragma once
// An editor placed over one cell of a table view, as the lot grid and the lot
// history edit a cell: Enter (or leaving it, unless commitOnFocusOut is off)
// commits, Escape cancels.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QTableView;
class QWidget;
class QComboBox;
class QLineEdit;

namespace harvel {

class CellEditor : public QObject {
public:
    explicit CellEditor(QTableView* view);
    // Opens a line edit with `text` over the cell, or a list of `choices`
    // with `text` chosen when choices are given.
    void open(int row, int column, const QString& text, const QStringList& choices = {});
    // Drops the edit.
    void close();
    // Hands the edit's text to onCommit (nothing when no editor is open).
    void commit();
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
    QTableView* m_view;
    QPointer<QWidget> m_editor;
    QLineEdit* m_line = nullptr;
    QComboBox* m_list = nullptr;
    int m_column = -1;
    bool m_committing = false;
};

} // namespace harvel
