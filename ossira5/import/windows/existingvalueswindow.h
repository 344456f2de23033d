#pragma once
// TDownloadForm2C
// Step 4 of the import: another value is stored for the same sample; the
// user keeps it or takes the imported one.
#include "importdialog.h"

#include "import/importdecisions.h"

#include <optional>

class QRadioButton;

namespace ossira5 {

class TDownloadForm2C : public TImportDialog {
public:
    explicit TDownloadForm2C(QWidget* parent = nullptr);
    // True: the imported value; false: the stored one; none: the user cancelled.
    // The options keep the choice of the previous row.
    std::optional<bool> AskExistingValue(const TWorkRow& row, double stored);
    void FillExistingValueDialog(const TWorkRow& row, double stored);

    QLabel *LbImpID, *LbImpName, *LbImpVorname, *LbImpGeb, *LbNoMatch4, *LbResultatImp, *LbResultatDB;
    QRadioButton *rbTARVEKData, *rbImportedData;
    QPushButton *BtnNext, *BtnCancel;
};

} // namespace ossira5
