/*
 * Shows the rows of a TValidation in an editable grid and lets the user correct, validate and
 * confirm them. Validate fills the grid, runs the dialog and holds the validation pointer only for
 * that time; the button handlers do nothing without it. Edits go from the cell through cellEdited
 * into the validation, and paintRow then reads the row back and colours it. m_filling mutes
 * cellEdited while the code itself changes cells. Closing goes through done, which asks first as
 * long as ValidationUsed is false.
 */
#include "validationwindow.h"

#include "core/numbertext.h"
#include "core/question.h"
#include "core/translation.h"

#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <utility>

namespace ossira5 {

using platform::ui::guarded;

namespace {

// The order is that of the grid's titles and, for the first six, of the cells list in Validate;
// the last two hold tick boxes instead of text. kColumns is the count, not a column.
enum Column { kId, kLast, kFirst, kDob, kAnalyte, kResult, kAccepted, kDelRisk, kColumns };

QLabel* legend(QWidget* parent, const char* name, int id, const QString& text, const QString& colour) {
    auto* l = new QLabel(GetText(id, text), parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(QStringLiteral("background: %1; padding: 2px").arg(colour));
    return l;
}

} // namespace

TDownloadForm3::TDownloadForm3(QWidget* parent)
    : TImportDialog("DownloadForm3", 350137, QStringLiteral("KORVENTA Import - Step 5: Validation"), parent) {
    auto* layout = new QGridLayout(this);
    layout->addWidget(label("Label1", 400293,
                            QStringLiteral("You can edit the downloaded values. They will be stored in the OSSIRA "
                                           "database, after they have been validated.")),
                      0, 0, 1, 5);
    wwDBGrid4 = grid("wwDBGrid4", {QStringLiteral("ID"), QStringLiteral("Last name"), QStringLiteral("First name"),
                                   QStringLiteral("DOB"), QStringLiteral("Analyte"), QStringLiteral("Result"),
                                   QStringLiteral("Accepted"), QStringLiteral("Replaces stored value")});
    // The short columns narrower, so that the last title is read whole.
    for (const auto& [column, width] : {std::pair{kId, 80}, {kDob, 90}, {kAnalyte, 80}, {kResult, 80}, {kAccepted, 80}})
        wwDBGrid4->setColumnWidth(column, width);
    wwDBGrid4->setSelectionMode(QAbstractItemView::ExtendedSelection);
    wwDBGrid4->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    layout->addWidget(wwDBGrid4, 1, 0, 1, 5);
    auto* colours = new QHBoxLayout;
    // The legend's colours repeat those of paintRow and have to change with them; silver is the
    // same grey as 0xc0, 0xc0, 0xc0.
    colours->addWidget(legend(this, "LbNotValidated", 350084, QStringLiteral("not validated"), QStringLiteral("white")));
    colours->addWidget(legend(this, "LbValidated", 350083, QStringLiteral("validated"), QStringLiteral("silver")));
    colours->addWidget(legend(this, "LbNotAccepted", 400237, QStringLiteral("not accepted: value out of range"),
                              QStringLiteral("red")));
    colours->addStretch(1);
    layout->addLayout(colours, 2, 0, 1, 5);
    BtnValidate = button("BtnValidate", 350080, QStringLiteral("Validate highlighted record"));
    BtnValidateAll = button("BtnValidateAll", 350081, QStringLiteral("Validate all records"));
    BtnDeleteValidation = button("BtnDeleteValidation", 350082, QStringLiteral("Delete Validation"));
    BtnNext = button("BtnNext", 5194, QStringLiteral("Next"));
    BtnCancel = button("BtnCancel", 41501, QStringLiteral("Cancel"));
    int c = 0;
    for (QPushButton* b : {BtnValidate, BtnValidateAll, BtnDeleteValidation, BtnNext, BtnCancel})
        layout->addWidget(b, 3, c++);
    connect(BtnValidate, &QPushButton::clicked, this, guarded([this] { BtnValidateClick(); }));
    connect(BtnValidateAll, &QPushButton::clicked, this, guarded([this] { BtnValidateAllClick(); }));
    connect(BtnDeleteValidation, &QPushButton::clicked, this, guarded([this] { BtnDeleteValidationClick(); }));
    connect(BtnNext, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // cellChanged also fires when code sets an item, its colour or its text, not only for the
    // user's edits, hence m_filling.
    connect(wwDBGrid4, &QTableWidget::cellChanged, this, guarded([this](int row, int column) { cellEdited(row, column); }));
    resize(820, 480);
    translate();
}

bool TDownloadForm3::Validate(TValidation& validation, const PatientLookup& patientOf) {
    m_validation = &validation;
    m_filling = true;
    wwDBGrid4->setRowCount(validation.Count());
    for (int r = 0; r < wwDBGrid4->rowCount(); ++r) {
        const TWorkRow w = validation.Row(r);
        // The stored name and birth date are shown when the assignment keeps them.
        const TWorkRow kept =
            WithKeptName(w, w.useDBName.value_or(false) && patientOf ? patientOf(w.patId) : std::nullopt);
        const QStringList cells{w.patId,      kept.lastname, kept.firstname, DateText(kept.birth),
                                w.analytName, QString::number(w.analyt)};
        for (int col = 0; col < kColumns; ++col) {
            auto* item = new QTableWidgetItem(col < cells.size() ? cells[col] : QString());
            if (col == kAccepted || col == kDelRisk) {
                // Accepted (the value lies in its range) and DelRisk (it
                // replaces a stored value, whose MoMs and risks go) as tick boxes.
                item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
                // Only the value 1 counts as ticked; cellEdited writes 1 or 0 back.
                item->setCheckState((col == kAccepted ? w.accepted : w.delRisk) == 1 ? Qt::Checked : Qt::Unchecked);
            } else if (col != kResult) {
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            }
            wwDBGrid4->setItem(r, col, item);
        }
        paintRow(r);
    }
    m_filling = false;
    // An empty grid gets no current cell; the handlers for a single row then stop at rowIndex.
    if (wwDBGrid4->rowCount() > 0)
        wwDBGrid4->setCurrentCell(0, kId);
    const bool ok = execWithNormalCursor() == QDialog::Accepted;
    // Cleared only after the dialog has closed, since done still needs it; a later cell change
    // finds no validation to write to.
    m_validation = nullptr;
    return ok;
}

// Grid rows and validation rows share their numbers, so a valid row comes back unchanged. The
// result is -1 when no validation is set or the row is out of range, such as the -1 that
// currentRow gives without a current cell.
int TDownloadForm3::rowIndex(int gridRow) const {
    return m_validation && gridRow >= 0 && gridRow < wwDBGrid4->rowCount() ? gridRow : -1;
}

void TDownloadForm3::paintRow(int gridRow) {
    const TWorkRow w = m_validation->Row(rowIndex(gridRow));
    // Refusal outranks validation: a row with accepted 0 is red even if validated is set, and
    // silver needs accepted 1 as well.
    const QColor colour = w.accepted != 1 ? QColor(Qt::red) : w.validated ? QColor(0xc0, 0xc0, 0xc0) : QColor(Qt::white);
    // The former state is restored rather than set to false, as Validate calls this while it is
    // still filling; a plain false would let the next setItem reach cellEdited.
    const bool wasFilling = m_filling;
    m_filling = true;
    for (int col = 0; col < kColumns; ++col)
        if (QTableWidgetItem* item = wwDBGrid4->item(gridRow, col)) {
            item->setBackground(colour);
            item->setForeground(Qt::black);
        }
    m_filling = wasFilling;
}

void TDownloadForm3::cellEdited(int gridRow, int column) {
    if (m_filling || !m_validation || rowIndex(gridRow) < 0)
        return;
    // The edit is made on a copy and reaches the validation only through SetRow, so a rejected
    // text leaves the stored row as it was.
    TWorkRow w = m_validation->Row(rowIndex(gridRow));
    QTableWidgetItem* item = wwDBGrid4->item(gridRow, column);
    const QString text = item->text();
    bool ok = true;
    if (column == kResult) {
        // A decimal comma is accepted too: 13,5 is stored as 13.5.
        const FloatText f = TextToFloatAnySeparator(text);
        ok = f.ok;
        if (ok)
            w.analyt = f.value;
    } else if (column == kAccepted || column == kDelRisk) {
        (column == kAccepted ? w.accepted : w.delRisk) = item->checkState() == Qt::Checked ? 1 : 0;
    } else {
        return;
    }
    if (ok)
        m_validation->SetRow(rowIndex(gridRow), w);
    if (!ok) {
        platform::ui::Dialogs::message(QStringLiteral("\"%1\" is not a valid entry here; the value stays as it was.")
                                           .arg(text),
                                       this);
        // w.analyt still holds the old value here. Without the flag, setText would raise
        // cellChanged and run this method again.
        m_filling = true;
        item->setText(QString::number(w.analyt));
        m_filling = false;
    }
    paintRow(gridRow);
}

void TDownloadForm3::BtnValidateClick() {
    const int r = wwDBGrid4->currentRow();
    if (!m_validation || rowIndex(r) < 0)
        return;
    // A result other than 0 means the row was refused; it is repainted either way.
    if (m_validation->Validate(rowIndex(r)) != 0)
        platform::ui::Dialogs::message(GetText(400039, QStringLiteral("Can not validate: value out of range.")), this);
    paintRow(r);
}

void TDownloadForm3::BtnValidateAllClick() {
    if (!m_validation)
        return;
    const int refused = m_validation->ValidateAll();
    for (int r = 0; r < wwDBGrid4->rowCount(); ++r)
        paintRow(r);
    if (refused != 0)
        platform::ui::Dialogs::message(
            GetText(400040, QStringLiteral("Could not validate all lines. Some values are out of range")), this);
}

void TDownloadForm3::BtnDeleteValidationClick() {
    const int r = wwDBGrid4->currentRow();
    if (!m_validation || rowIndex(r) < 0)
        return;
    m_validation->DeleteValidation(rowIndex(r));
    paintRow(r);
}

// QDialog's accept and reject both end here, so the question comes for Next, Cancel and closing
// the window alike. Returning without the base call leaves the dialog open and its event loop
// running, with the grid as it was.
void TDownloadForm3::done(int result) {
    if (m_validation && !m_validation->ValidationUsed()) {
        const platform::ui::Button answer = ShowQuestion(
            GetText(350148, QStringLiteral("You did not validate any record. Continue without validation?")),
            QStringLiteral("question"), platform::ui::DialogType::Confirmation,
            {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no"))},
            platform::ui::Buttons(platform::ui::Button::Yes) | platform::ui::Button::No);
        if (answer != platform::ui::Button::Yes)
            return;
    }
    TImportDialog::done(result);
}

} // namespace ossira5
