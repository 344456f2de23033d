#pragma once
// The answers of the import's steps given by its wizard windows, and the
// import as the special-functions menu starts it.
#include "import/importsteps.h"

#include <memory>

class QWidget;

namespace ossira5 {

class TDownloadForm1;
class TDownloadForm2a;
class TDownloadForm2b;
class TDownloadForm2C;
class TDownloadForm3;

class TImportWindows : public TImportAnswers {
public:
    TImportWindows(TdmKORDL& dl, QWidget* parent);
    ~TImportWindows() override;

    int ChooseReplicate(const TReplicateGroup& group, const std::vector<TKvtLine>& lines) override;
    bool ResolveInconsistency(TInconsistencyCase& inconsistency) override;
    TMismatchAnswer ShowMismatchDialog(const TWorkRow& row, const TPatientInfo& patient, const QString& proposedId,
                                       int idError) override;
    std::optional<bool> ExistingValue(const TWorkRow& row, double stored) override;
    bool Validate(TValidation& validation) override;

    // Each window is created at its step's first question and kept for the run.
    TDownloadForm1* DownloadForm1();
    TDownloadForm2a* DownloadForm2a();
    TDownloadForm2b* DownloadForm2b();
    TDownloadForm2C* DownloadForm2C();
    TDownloadForm3* DownloadForm3();

private:
    TdmKORDL& m_dl;
    QWidget* m_parent;
    std::unique_ptr<TDownloadForm1> m_form1;
    std::unique_ptr<TDownloadForm2a> m_form2a;
    std::unique_ptr<TDownloadForm2b> m_form2b;
    std::unique_ptr<TDownloadForm2C> m_form2c;
    std::unique_ptr<TDownloadForm3> m_form3;
};

// The analyser import of the menu on the main data module, with its progress
// window and wizard windows and the hourglass while the steps work.
TImportResult RunKorventaImport(QWidget* parent);

} // namespace ossira5
