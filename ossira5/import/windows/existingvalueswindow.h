#pragma once
// TDownloadForm2C
// Step 4 of the import: another value is stored for the same sample; the
// user keeps it or takes the imported one.
#include "importdialog.h"

#include "import/importdecisions.h"

#include <optional>

class QButtonGroup;
class QRadioButton;

namespace ossira5 {

class TDownloadForm2C : public TImportDialog {
public:
    explicit TDownloadForm2C(QWidget* parent = nullptr);
    // True: the imported value; false: the stored one; none: the user cancelled.
    // Neither option is chosen when the window opens: Next waits until one is.
    // The row's name and birth date are those the import keeps for the
    // patient (the stored ones when the assignment chose them).
    std::optional<bool> AskExistingValue(const TWorkRow& row, double stored);
    void FillExistingValueDialog(const TWorkRow& row, double stored);

    QLabel *LbImpID, *LbImpName, *LbImpVorname, *LbImpGeb, *LbNoMatch4, *LbResultatImp, *LbResultatDB;
    QRadioButton *rbTARVEKData, *rbImportedData;
    QPushButton *BtnNext, *BtnCancel;

private:
    QButtonGroup* m_options = nullptr;
};

} // namespace ossira5
