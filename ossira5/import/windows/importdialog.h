#pragma once
// What every window of the analyser import shares: a modal dialog that
// translates itself when created, takes the right-to-left style and mirrors
// itself at its first activation, and builds its controls with text ids.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTableWidget;

namespace ossira5 {

class TImportDialog : public QDialog {
public:
    TImportDialog(const char* objectName, int captionId, const QString& caption, QWidget* parent);

protected:
    // Translates the window and fixes its border once its controls are built.
    void translate();
    // Shows the window modally with the normal cursor (the steps run with the hourglass).
    int execWithNormalCursor();
    bool event(QEvent* e) override;
    QLabel* label(const char* name, int textId, const QString& text);
    QPushButton* button(const char* name, int textId, const QString& text);
    // A read-only grid of whole rows with the given column titles.
    QTableWidget* grid(const char* name, const QStringList& titles);

private:
    bool m_mirrored = false;
};

// A date as the grids and labels show it (empty for none).
QString DateText(const class QDate& d);

} // namespace ossira5
