#pragma once
// TDownloadForm3
// Step 5 of the import: the rows with their range test; the user edits and
// validates them before they are saved.
#include "importdialog.h"

#include "import/importdecisions.h"

#include <functional>
#include <optional>

namespace ossira5 {

class TDownloadForm3 : public TImportDialog {
public:
    using PatientLookup = std::function<std::optional<TPatientInfo>(const QString& code)>;
    explicit TDownloadForm3(QWidget* parent = nullptr);
    // Shows the rows to import; true when closed with Next.
    bool Validate(TValidation& validation, const PatientLookup& patientOf);

    void BtnValidateClick();
    void BtnValidateAllClick();
    void BtnDeleteValidationClick();

    QTableWidget* wwDBGrid4;
    QPushButton *BtnValidate, *BtnValidateAll, *BtnDeleteValidation, *BtnNext, *BtnCancel;

protected:
    void done(int result) override; // the close query

private:
    void fill();
    void paintRow(int gridRow);
    void cellEdited(int gridRow, int column);
    int rowIndex(int gridRow) const;
    TValidation* m_validation = nullptr; // the grid's rows are its rows
    bool m_filling = false;
};

} // namespace ossira5
