/*
 * Lets the user settle rows that share an identification but differ in name or birth date. Resolve
 * borrows the case for the time the window is open; the buttons change it through m_case, and fill
 * shows its current state again after an ID is set or a row is dropped. The window closes once the
 * case reports itself settled or the user presses Cancel, and done enforces this for every way of
 * closing.
 */
#include "inconsistencieswindow.h"

#include "core/translation.h"

#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace ossira5 {

using platform::ui::guarded;

TDownloadForm2a::TDownloadForm2a(QWidget* parent)
    : TImportDialog("DownloadForm2a", 350134, QStringLiteral("KORVENTA Import - Step 2: Inconsistencies"), parent) {
    auto* layout = new QGridLayout(this);
    layout->addWidget(label("Label1", 350138, QStringLiteral("Names and IDs for the following records are not consistent.")),
                      0, 0, 1, 3);
    LbIDFehler = label("LbIDFehler", 0, QString());
    LbIDFehler->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    LbIDFehler->hide();
    layout->addWidget(LbIDFehler, 1, 0, 1, 3);
    wwDBGrid1 = grid("wwDBGrid1", {QStringLiteral("ID"), QStringLiteral("L.Name"), QStringLiteral("F.Name"),
                                   QStringLiteral("Birth"), QStringLiteral("Analyte"), QStringLiteral("Result")});
    layout->addWidget(wwDBGrid1, 2, 0, 1, 3);
    BtnAllLines = button("BtnAllLines", 350139, QStringLiteral("Use selected name and D.O.B. for all lines"));
    BtnIDSelLine = button("BtnIDSelLine", 350140, QStringLiteral("Define this new ID for selected line"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(30);
    BtnDontImport = button("BtnDontImport", 400228, QStringLiteral("Do not import this record"));
    BtnCancel = button("BtnCancel", 41501, QStringLiteral("Cancel"));
    layout->addWidget(BtnAllLines, 3, 0, 1, 2);
    layout->addWidget(BtnIDSelLine, 4, 0);
    layout->addWidget(Edit1, 4, 1);
    layout->addWidget(BtnDontImport, 5, 0, 1, 2);
    layout->addWidget(BtnCancel, 5, 2);
    connect(BtnAllLines, &QPushButton::clicked, this, guarded([this] { BtnAllLinesClick(); }));
    connect(BtnIDSelLine, &QPushButton::clicked, this, guarded([this] { BtnIDSelLineClick(); }));
    connect(BtnDontImport, &QPushButton::clicked, this, guarded([this] { BtnDontImportClick(); }));
    connect(BtnCancel, &QPushButton::clicked, this, guarded([this] { BtnCancelClick(); }));
    resize(640, 360);
    translate();
}

// The result of the modal run is not needed: done lets the window close only when the case is
// settled or m_cancelled is set, so that flag alone decides the answer. Error text, entered ID and
// flag are reset because the window is used again for later cases.
bool TDownloadForm2a::Resolve(TInconsistencyCase& inconsistency) {
    m_case = &inconsistency;
    m_cancelled = false;
    LbIDFehler->hide();
    Edit1->clear();
    fill(0);
    execWithNormalCursor();
    m_case = nullptr;
    return !m_cancelled;
}

// Grid row r shows the row whose index is group()[r]. The group is read anew each time, so the
// grid follows changes made to the case.
void TDownloadForm2a::fill(int keepRow) {
    const std::vector<int>& g = m_case->group();
    wwDBGrid1->setRowCount(static_cast<int>(g.size()));
    for (int r = 0; r < wwDBGrid1->rowCount(); ++r) {
        const TWorkRow& w = m_case->row(g[static_cast<size_t>(r)]);
        const QStringList cells{w.patId,     w.lastname,  w.firstname, DateText(w.birth),
                                w.analytName, QString::number(w.analyt)};
        for (int c = 0; c < cells.size(); ++c)
            wwDBGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Keeps the selection inside the grid: with keepRow 3 and three rows left, row 2 is selected.
    wwDBGrid1->setCurrentCell(qBound(0, keepRow, wwDBGrid1->rowCount() - 1), 0);
}

// Translates the grid position into the index the case works with: for a group of 4, 7 and 9, grid
// row 1 gives 7.
int TDownloadForm2a::selectedRow() const {
    const int r = wwDBGrid1->currentRow();
    const std::vector<int>& g = m_case->group();
    return r >= 0 && r < static_cast<int>(g.size()) ? g[static_cast<size_t>(r)] : -1;
}

void TDownloadForm2a::showError(int textId, const QString& text) {
    LbIDFehler->setText(GetText(textId, text));
    LbIDFehler->show();
}

void TDownloadForm2a::BtnAllLinesClick() {
    const int selected = selectedRow();
    if (!m_case || selected < 0)
        return;
    // A result other than 0 means the change was refused; the message is shown and the window
    // stays open for another choice.
    if (m_case->UseNameForAll(selected) != 0) {
        platform::ui::Dialogs::message(
            GetText(350141, QStringLiteral("Not possible to change all names. This would lead to replicates!")), this);
        return;
    }
    accept();
}

void TDownloadForm2a::BtnIDSelLineClick() {
    LbIDFehler->hide();
    const int selected = selectedRow();
    if (!m_case || selected < 0)
        return;
    const int keep = wwDBGrid1->currentRow();
    // The refusal code is the same number as the text id of its message.
    const int refused = m_case->SetNewId(selected, Edit1->text());
    Edit1->clear();
    if (refused == 350118)
        showError(350118, QStringLiteral("Empty patient IDs are not allowed"));
    else if (refused == 350119)
        showError(350119, QStringLiteral("ID already existing in database. Please select an other ID."));
    // Refilled after a refusal too, with the user's row still selected for another attempt.
    fill(keep);
    if (m_case->Settled())
        accept();
}

void TDownloadForm2a::BtnDontImportClick() {
    const int selected = selectedRow();
    if (!m_case || selected < 0)
        return;
    // The chosen row may no longer be listed afterwards, so the selection returns to the top.
    m_case->DontImport(selected);
    fill(0);
    if (m_case->Settled())
        accept();
}

void TDownloadForm2a::BtnCancelClick() {
    // Must be set before reject, which ends in done; otherwise done would keep the window open
    // while rows still disagree.
    m_cancelled = true;
    reject();
}

// accept, reject, Escape and the window's close button all arrive here. Escape does not set
// m_cancelled, so it has no effect while the case is unsettled.
void TDownloadForm2a::done(int result) {
    // Closing is allowed once the rows agree, or when the user cancelled.
    if (!m_cancelled && m_case && !m_case->Settled())
        return;
    TImportDialog::done(result);
}

} // namespace ossira5
