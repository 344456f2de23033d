/*
 * Asks whether a value already stored or the imported one is to be kept, and returns the answer as
 * an optional bool. The constructor builds the window once; AskExistingValue fills it through
 * FillExistingValueDialog, clears the options left from the previous question and runs it modally.
 * Next is enabled by a click on an option, so an accepted dialog has one option checked.
 */
#include "existingvalueswindow.h"

#include "ui/tag.h"
#include "ui/guard.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace ossira5 {

using platform::ui::guarded;

TDownloadForm2C::TDownloadForm2C(QWidget* parent)
    : TImportDialog("DownloadForm2C", 350136, QStringLiteral("KORVENTA Import - Step 4: Data already existing"),
                    parent) {
    auto* layout = new QGridLayout(this);
    layout->addWidget(label("Label1", 400233, QStringLiteral("A value already exists in the OSSIRA database")), 0, 0, 1,
                      3);
    LbImpID = label("LbImpID", 0, QString());
    LbImpName = label("LbImpName", 0, QString());
    LbImpVorname = label("LbImpVorname", 0, QString());
    LbImpGeb = label("LbImpGeb", 0, QString());
    layout->addWidget(LbImpID, 1, 0);
    layout->addWidget(LbImpName, 1, 1);
    layout->addWidget(LbImpVorname, 1, 2);
    layout->addWidget(LbImpGeb, 1, 3);
    layout->addWidget(label("Label2", 400234, QStringLiteral("Marker")), 2, 0);
    LbNoMatch4 = label("LbNoMatch4", 0, QString());
    layout->addWidget(LbNoMatch4, 2, 1);
    layout->addWidget(label("Label3", 350127, QStringLiteral("Imported")), 3, 0);
    LbResultatImp = label("LbResultatImp", 0, QString());
    layout->addWidget(LbResultatImp, 3, 1);
    layout->addWidget(label("Label4", 0, QStringLiteral("OSSIRA")), 4, 0);
    LbResultatDB = label("LbResultatDB", 0, QString());
    layout->addWidget(LbResultatDB, 4, 1);
    rbTARVEKData = new QRadioButton(QStringLiteral("Use existing value"), this);
    rbTARVEKData->setObjectName(QStringLiteral("rbTARVEKData"));
    rbImportedData = new QRadioButton(QStringLiteral("Use imported value"), this);
    rbImportedData->setObjectName(QStringLiteral("rbImportedData"));
    platform::ui::setTag(rbTARVEKData, 400235);
    platform::ui::setTag(rbImportedData, 400236);
    // Kept as a member because AskExistingValue has to switch its exclusivity for every question.
    m_options = new QButtonGroup(this);
    m_options->addButton(rbTARVEKData);
    m_options->addButton(rbImportedData);
    layout->addWidget(rbTARVEKData, 5, 0, 1, 2);
    layout->addWidget(rbImportedData, 6, 0, 1, 2);
    BtnNext = button("BtnNext", 5194, QStringLiteral("Next"));
    BtnCancel = button("BtnCancel", 41501, QStringLiteral("Cancel"));
    layout->addWidget(BtnNext, 7, 2);
    layout->addWidget(BtnCancel, 7, 3);
    BtnNext->setEnabled(false);
    // buttonClicked is enough here, as code in this window only clears the options and never
    // checks one.
    connect(m_options, &QButtonGroup::buttonClicked, this, guarded([this] { BtnNext->setEnabled(true); }));
    connect(BtnNext, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 300);
    translate();
}

// Both results are formatted alike, with two decimals, so they can be compared by eye: 7.456 is
// shown as "7.46". Only the display is rounded; the row is not changed.
void TDownloadForm2C::FillExistingValueDialog(const TWorkRow& row, double stored) {
    LbImpID->setText(row.patId);
    LbImpName->setText(row.lastname);
    LbImpVorname->setText(row.firstname);
    LbImpGeb->setText(DateText(row.birth));
    LbNoMatch4->setText(row.analytName);
    LbResultatImp->setText(QString::asprintf("%2.2f", row.analyt));
    LbResultatDB->setText(QString::asprintf("%2.2f", stored));
}

std::optional<bool> TDownloadForm2C::AskExistingValue(const TWorkRow& row, double stored) {
    FillExistingValueDialog(row, stored);
    // Each value is decided on its own: nothing is chosen until the user
    // chooses, and Next waits for it.
    m_options->setExclusive(false);
    // These calls take effect only because the group is not exclusive at this moment; an exclusive
    // group keeps its checked button checked.
    rbTARVEKData->setChecked(false);
    rbImportedData->setChecked(false);
    m_options->setExclusive(true);
    BtnNext->setEnabled(false);
    // Cancel, Escape and closing the window give no value, which callers must keep apart from
    // false, the choice of the stored value.
    if (execWithNormalCursor() != QDialog::Accepted)
        return std::nullopt;
    // Next could be pressed only after a click on an option, so an unchecked imported option means
    // that the stored value was chosen.
    return rbImportedData->isChecked();
}

} // namespace ossira5
