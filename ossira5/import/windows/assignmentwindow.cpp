/*
 * Shows one imported row beside the stored patient it disagrees with and turns the user's choice
 * among four options into an answer for the import. The constructor builds the controls once, many
 * of them still empty; ShowMismatchDialog then fills in texts and values, clears the previous
 * choice and runs the window modally, so the same window can serve one row after another. Next
 * stays disabled until an option is chosen, whether by a click, by entering the ID field or
 * through a proposed ID. The radio buttons hold the only record of the choice, and chosen() reads
 * it from them.
 */
#include "assignmentwindow.h"

#include "core/translation.h"

#include "ui/tag.h"
#include "ui/guard.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace ossira5 {

using platform::ui::guarded;

namespace {

// Entering the new ID chooses "Import as new patient with ID".
class ChooseOnFocus : public QObject {
public:
    ChooseOnFocus(QRadioButton* option, QObject* parent) : QObject(parent), m_option(option) {}
    // Returning false lets the ID field handle the focus event as usual. The setChecked call
    // raises the option's toggled signal but not the group's buttonClicked, so enabling Next here
    // depends on the toggled connection made in the constructor.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn)
            m_option->setChecked(true);
        return false;
    }

private:
    QRadioButton* m_option;
};

} // namespace

TDownloadForm2b::TDownloadForm2b(QWidget* parent)
    : TImportDialog("DownloadForm2b", 350135, QStringLiteral("KORVENTA Import - Step 3: Data Assignment"), parent) {
    auto* layout = new QGridLayout(this);
    // The three labels read as one message in the order 1, 4, 3: the ID, the analyte name, then
    // the words that the data do not match.
    LbNoMatch1 = label("LbNoMatch1", -1, QString());
    LbNoMatch4 = label("LbNoMatch4", -1, QString());
    LbNoMatch3 = label("LbNoMatch3", -1, QString());
    layout->addWidget(LbNoMatch1, 0, 0, 1, 3);
    layout->addWidget(LbNoMatch4, 1, 0, 1, 3);
    layout->addWidget(LbNoMatch3, 2, 0, 1, 3);
    LbNoMatchImported = label("LbNoMatchImported", -1, QString());
    LbNoMatchTARVEK = label("LbNoMatchTARVEK", -1, QString());
    layout->addWidget(LbNoMatchImported, 3, 1);
    layout->addWidget(LbNoMatchTARVEK, 3, 2);
    const struct {
        const char* name;
        int id;
        const char* text;
    } rowTitles[] = {{"LbID", 400227, "ID"},
                     {"LbName", 80, "Last name"},
                     {"LbVorname", 5006, "First name"},
                     {"LbGeb", 400230, "D.O.B."},
                     {"LbResult", 350128, "Result"}};
    // The arrays run parallel to rowTitles and hold the addresses of the members, so the loop can
    // create each label and assign it in one place. The null entries mark the result, which has no
    // stored counterpart in this window. Index i lands in grid row 4 + i, so the result (i = 4)
    // stands in row 8, just above the options.
    QLabel** imported[] = {&LbImpID, &LbImpName, &LbImpVorname, &LbImpGeb, &LbResultat};
    QLabel** stored[] = {&LbDBID, &LbDBName, &LbDBVorname, &LbDBGeb, nullptr};
    const char* importedNames[] = {"LbImpID", "LbImpName", "LbImpVorname", "LbImpGeb", "LbResultat"};
    const char* storedNames[] = {"LbDBID", "LbDBName", "LbDBVorname", "LbDBGeb", nullptr};
    for (int i = 0; i < 5; ++i) {
        layout->addWidget(label(rowTitles[i].name, rowTitles[i].id, QLatin1String(rowTitles[i].text)), 4 + i, 0);
        *imported[i] = label(importedNames[i], 0, QString());
        layout->addWidget(*imported[i], 4 + i, 1);
        if (stored[i]) {
            *stored[i] = label(storedNames[i], 0, QString());
            layout->addWidget(*stored[i], 4 + i, 2);
        }
    }
    auto* options = new QButtonGroup(this);
    const auto option = [&](const char* name, int row) {
        auto* rb = new QRadioButton(this);
        rb->setObjectName(QLatin1String(name));
        platform::ui::setTag(rb, -1);
        options->addButton(rb);
        layout->addWidget(rb, row, 0, 1, 2);
        return rb;
    };
    rbImportedData = option("rbImportedData", 9);
    rbTARVEKData = option("rbTARVEKData", 10);
    rbDontImport = option("rbDontImport", 11);
    rbImportWithID = option("rbImportWithID", 12);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(30);
    // The filter needs rbImportWithID to exist already; as a child of Edit1 it is deleted together
    // with the field.
    Edit1->installEventFilter(new ChooseOnFocus(rbImportWithID, Edit1));
    layout->addWidget(Edit1, 12, 2);
    LbIDFehler = label("LbIDFehler", 0, QString());
    LbIDFehler->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    LbIDFehler->hide();
    layout->addWidget(LbIDFehler, 13, 0, 1, 3);
    BtnNextNoMatchData = button("BtnNextNoMatchData", 5194, QStringLiteral("Next"));
    BtnCancel = button("BtnCancel", 41501, QStringLiteral("Cancel"));
    layout->addWidget(BtnNextNoMatchData, 14, 1);
    layout->addWidget(BtnCancel, 14, 2);
    // Next closes once an option is chosen.
    connect(options, &QButtonGroup::buttonClicked, this, guarded([this] { BtnNextNoMatchData->setEnabled(true); }));
    // buttonClicked reports clicks only. This option is also checked from code, by the focus
    // filter, and toggled covers that case.
    connect(rbImportWithID, &QRadioButton::toggled, this, guarded([this](bool on) {
        if (on)
            BtnNextNoMatchData->setEnabled(true);
    }));
    connect(BtnNextNoMatchData, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(600, 470); // room for the texts set when a row is shown
    // The resize above marks the size as set explicitly, so translate keeps 600 by 470 instead of
    // fitting the window to labels that are still empty.
    translate();
}

// None means that no button is checked, the state in which ShowMismatchDialog leaves Next
// disabled.
TMismatchOption TDownloadForm2b::chosen() const {
    if (rbImportedData->isChecked())
        return TMismatchOption::ImportedData;
    if (rbTARVEKData->isChecked())
        return TMismatchOption::StoredData;
    if (rbDontImport->isChecked())
        return TMismatchOption::DontImport;
    if (rbImportWithID->isChecked())
        return TMismatchOption::ImportWithID;
    return TMismatchOption::None;
}

// Codes 1 to 3 show a message. Any other code, 0 included, hides the line, so that a message from
// an earlier call does not stay visible.
void TDownloadForm2b::ShowIDError(int code) {
    switch (code) {
    case 1:
        LbIDFehler->setText(GetText(350118, QStringLiteral("Empty patient IDs are not allowed")));
        break;
    case 2:
        LbIDFehler->setText(GetText(350119, QStringLiteral("ID already existing in database. Please select an other ID.")));
        break;
    case 3:
        LbIDFehler->setText(GetText(350120, QStringLiteral("ID already existing in imported data")));
        break;
    default:
        LbIDFehler->hide();
        return;
    }
    LbIDFehler->show();
}

// Returns true in the first member when the user cancelled, with no option and no ID. Otherwise
// the ID field's text comes back trimmed whichever option was chosen, so " 4711 " gives "4711";
// the option tells whether it matters.
TImportAnswers::TMismatchAnswer TDownloadForm2b::ShowMismatchDialog(const TWorkRow& row, const TPatientInfo& patient,
                                                                     const QString& proposedId, int idError) {
    LbNoMatch1->setText(GetText(350121, QStringLiteral("Imported patient information for ID")) + QLatin1Char(' ') +
                        row.patId);
    LbNoMatch3->setText(GetText(350122, QStringLiteral("do not match with patient information in OSSIRA.")));
    LbNoMatch4->setText(row.analytName);
    rbImportedData->setText(GetText(350123, QStringLiteral("Use imported name and D.O.B.")));
    rbTARVEKData->setText(GetText(350124, QStringLiteral("Use OSSIRA name and D.O.B.")));
    rbDontImport->setText(GetText(350125, QStringLiteral("Do not import data")));
    rbImportWithID->setText(GetText(350126, QStringLiteral("Import as new patient with ID")));
    LbNoMatchImported->setText(GetText(350127, QStringLiteral("Imported")));
    LbNoMatchTARVEK->setText(QStringLiteral("OSSIRA"));
    LbImpID->setText(row.patId);
    LbImpName->setText(row.lastname);
    LbImpVorname->setText(row.firstname);
    LbImpGeb->setText(DateText(row.birth));
    LbDBID->setText(patient.code);
    LbDBName->setText(patient.lastname);
    LbDBVorname->setText(patient.firstname);
    LbDBGeb->setText(DateText(patient.dob));
    // Two decimals with a point whatever the locale: 12.5 is shown as "12.50" after the analyte
    // name.
    LbResultat->setText(row.analytName + QStringLiteral(": ") + QString::asprintf("%2.2f", row.analyt));
    QButtonGroup* options = rbImportedData->group();
    // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
    // lifted while the buttons are cleared. Without this the previous row's choice would still be
    // set.
    options->setExclusive(false);
    for (QRadioButton* rb : {rbImportedData, rbTARVEKData, rbDontImport, rbImportWithID})
        rb->setChecked(false);
    options->setExclusive(true);
    Edit1->setText(proposedId);
    if (!proposedId.isEmpty())
        rbImportWithID->setChecked(true);
    ShowIDError(idError);
    // Set after the option has been restored: a proposed ID opens the window with Next enabled, an
    // empty one with Next disabled, whatever the previous row left behind.
    BtnNextNoMatchData->setEnabled(chosen() != TMismatchOption::None);
    // Escape and the window's close button end here too, as they reject the dialog just as Cancel
    // does.
    if (execWithNormalCursor() != QDialog::Accepted)
        return {true, TMismatchOption::None, {}};
    return {false, chosen(), Edit1->text().trimmed()};
}

} // namespace ossira5
