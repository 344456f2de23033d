#pragma once
// The report-design chooser's widgets: the six design lists with their
// preview pictures, as the settings window and the referring-doctor editor
// show them, and the design preview window Tf_Design.
#include "settings/designs.h"

#include <QDialog>
#include <array>

class QComboBox;
class QLabel;
class QPushButton;

namespace ossira5 {

// In the kind order of DesignKindNames().
using TDesignCombos = std::array<QComboBox*, kDesignKindCount>;
using TDesignImages = std::array<QLabel*, kDesignKindCount>;

// Refills the lists from the main data module's design table for the
// current language (Language/Language); no item is selected afterwards.
void FillDesignCombos(const TDesignCombos& combos);
// Selects in each list the configured default design of its kind; a list
// without it keeps its selection (none after FillDesignCombos).
void SelectConfiguredDesigns(const TDesignCombos& combos);
// Each picture shows the preview of its list's design.
void LoadDesignPreviews(const TDesignCombos& combos, const TDesignImages& images);
// The picture shows the preview of the design `name`; a design without a
// readable picture shows none.
void LoadDesignPicture(QLabel* image, const QString& name);

class Tf_Design : public QDialog {
public:
    explicit Tf_Design(QWidget* parent = nullptr);
    ~Tf_Design() override;

    QLabel* Image1;
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn3; // Help

    void LoadDesignPreview(const QString& Name);
    void BitBtn3Click(); // the help at the report designs

protected:
    bool event(QEvent* e) override;

private:
    bool m_mirrored = false;
};

// The preview window of the run (created at start-up; see ShowDesignPreview).
extern Tf_Design* f_Design;

// Loads the design's picture into f_Design (creating it when the start-up
// has not) and shows it modally.
void ShowDesignPreview(const QString& name, QWidget* parent = nullptr);

} // namespace ossira5
