#pragma once
// TDownloadForm2b
// Step 3 of the import: a row whose name or birth date disagrees with the
// patient of its code; the user chooses what to do with it.
#include "importdialog.h"

#include "import/importsteps.h"

class QLineEdit;
class QRadioButton;

namespace ossira5 {

class TDownloadForm2b : public TImportDialog {
public:
    explicit TDownloadForm2b(QWidget* parent = nullptr);
    // `proposedId` and `idError` (CheckNewPatientID) when a new ID was refused.
    TImportAnswers::TMismatchAnswer ShowMismatchDialog(const TWorkRow& row, const TPatientInfo& patient,
                                                       const QString& proposedId, int idError);
    void ShowIDError(int code);

    QLabel *LbNoMatch1, *LbNoMatch3, *LbNoMatch4, *LbNoMatchImported, *LbNoMatchTARVEK;
    QLabel *LbImpID, *LbImpName, *LbImpVorname, *LbImpGeb;
    QLabel *LbDBID, *LbDBName, *LbDBVorname, *LbDBGeb;
    QLabel *LbResultat, *LbIDFehler;
    QRadioButton *rbImportedData, *rbTARVEKData, *rbDontImport, *rbImportWithID;
    QLineEdit* Edit1;
    QPushButton *BtnNextNoMatchData, *BtnCancel;

private:
    TMismatchOption chosen() const;
};

} // namespace ossira5
