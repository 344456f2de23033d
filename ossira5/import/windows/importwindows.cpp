/*
 * Connects the import's steps to the windows that ask the user, and starts the whole import. Each
 * question is passed to its window, which is created on first use and kept for later questions.
 * RunKorventaImport sets up the progress window, the data module and these windows, then hands
 * them to KORVENTADownload.
 */
#include "importwindows.h"

#include "replicateswindow.h"
#include "inconsistencieswindow.h"
#include "assignmentwindow.h"
#include "existingvalueswindow.h"
#include "validationwindow.h"
#include "importprogress.h"

#include "import/importdatamodule.h"

#include "ui/dialogs.h"

#include <QApplication>

namespace ossira5 {

TImportWindows::TImportWindows(TdmKORDL& dl, QWidget* parent) : m_dl(dl), m_parent(parent) {}
// Defined here because the header only forward-declares the window classes, and unique_ptr needs
// the complete types to delete them.
TImportWindows::~TImportWindows() = default;

template <class T>
static T* created(std::unique_ptr<T>& form, QWidget* parent) {
    // A window is built at most once per TImportWindows; the unique_ptr keeps ownership and the
    // caller gets a plain pointer.
    if (!form)
        form = std::make_unique<T>(parent);
    return form.get();
}

TDownloadForm1* TImportWindows::DownloadForm1() { return created(m_form1, m_parent); }
TDownloadForm2a* TImportWindows::DownloadForm2a() { return created(m_form2a, m_parent); }
TDownloadForm2b* TImportWindows::DownloadForm2b() { return created(m_form2b, m_parent); }
TDownloadForm2C* TImportWindows::DownloadForm2C() { return created(m_form2c, m_parent); }
TDownloadForm3* TImportWindows::DownloadForm3() { return created(m_form3, m_parent); }

int TImportWindows::ChooseReplicate(const TReplicateGroup& group, const std::vector<TKvtLine>& lines) {
    return DownloadForm1()->ChooseReplicate(group, lines);
}

bool TImportWindows::ResolveInconsistency(TInconsistencyCase& inconsistency) {
    return DownloadForm2a()->Resolve(inconsistency);
}

TImportAnswers::TMismatchAnswer TImportWindows::ShowMismatchDialog(const TWorkRow& row, const TPatientInfo& patient,
                                                                   const QString& proposedId, int idError) {
    return DownloadForm2b()->ShowMismatchDialog(row, patient, proposedId, idError);
}

// The stored patient is looked up only if useDBName is set and true; unset counts as false, and
// WithKeptName then gets no patient.
std::optional<bool> TImportWindows::ExistingValue(const TWorkRow& row, double stored) {
    // The name the import keeps for the patient, the stored one when step 3 chose it.
    return DownloadForm2C()->AskExistingValue(
        WithKeptName(row, row.useDBName.value_or(false) ? m_dl.FindPatientByCode(row.patId) : std::nullopt), stored);
}

bool TImportWindows::Validate(TValidation& validation) {
    // The window receives a lookup function instead of the data module. It captures this, so it
    // must not be called after this object is gone.
    return DownloadForm3()->Validate(validation, [this](const QString& code) { return m_dl.FindPatientByCode(code); });
}

TImportResult RunKorventaImport(QWidget* parent) {
    if (!DM) {
        platform::ui::Dialogs::error(QStringLiteral("start the analyser import: the main data module is not created"));
        return TImportResult::Failed;
    }
    // The order of these three matters: windows keeps a reference to dl, and being declared later
    // it is destroyed first.
    Tf_KoDLInfo progress(parent);
    TdmKORDL dl(*DM);
    TImportWindows windows(dl, parent);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TImportResult result = TImportResult::Failed;
    try {
        result = KORVENTADownload(dl, windows, &progress);
    } catch (...) {
        // The override cursor is global to the application, so it must be removed on this path
        // too, or the hourglass would remain after the exception.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    return result;
}

} // namespace ossira5
