#pragma once
// TDownloadForm2a
// Step 2 of the import: rows of one identification with different names or
// birth dates, settled by the user.
#include "importdialog.h"

#include "import/importdecisions.h"

class QLineEdit;

namespace ossira5 {

class TDownloadForm2a : public TImportDialog {
public:
    explicit TDownloadForm2a(QWidget* parent = nullptr);
    // Shows the case until it is settled; false when the user cancelled.
    bool Resolve(TInconsistencyCase& inconsistency);

    void BtnAllLinesClick();
    void BtnIDSelLineClick();
    void BtnDontImportClick();
    void BtnCancelClick();

    QLabel* LbIDFehler;
    QTableWidget* wwDBGrid1;
    QPushButton* BtnAllLines;
    QPushButton* BtnIDSelLine;
    QLineEdit* Edit1;
    QPushButton* BtnDontImport;
    QPushButton* BtnCancel;

protected:
    void done(int result) override; // the close query

private:
    void fill(int keepRow);
    int selectedRow() const; // index into the rows, -1 for none
    void showError(int textId, const QString& text);
    TInconsistencyCase* m_case = nullptr;
    bool m_cancelled = false;
};

} // namespace ossira5
