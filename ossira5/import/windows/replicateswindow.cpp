/*
 * Lets the user settle a group of replicate lines by choosing one of them in a modal dialog. The
 * constructor builds the widgets once and ties Import and Cancel to QDialog's accept and reject.
 * ChooseReplicate then refills the grid on each call, runs the dialog and turns the selected row
 * back into an index, so one form can serve several groups in turn.
 */
#include "replicateswindow.h"

#include "core/translation.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace ossira5 {

TDownloadForm1::TDownloadForm1(QWidget* parent)
    : TImportDialog("DownloadForm1", 350133, QStringLiteral("KORVENTA Import - Step 1: Replicates"), parent) {
    auto* layout = new QGridLayout(this);
    layout->addWidget(label("Label1", 400224, QStringLiteral("Multiple values")), 0, 0);
    layout->addWidget(label("Label2", 400226, QStringLiteral("For patient")), 1, 0);
    LbPatName = label("LbPatName", 0, QString());
    layout->addWidget(LbPatName, 1, 1);
    LbHighlightImport =
        label("LbHighlightImport", 400225, QStringLiteral("Please select the value that you want to import to OSSIRA"));
    layout->addWidget(LbHighlightImport, 2, 0, 1, 2);
    wwDBGrid1 = grid("wwDBGrid1", {QStringLiteral("ID"), QStringLiteral("L.Name"), QStringLiteral("F.Name"),
                                   QStringLiteral("Birth"), QStringLiteral("Analyte"), QStringLiteral("Result")});
    layout->addWidget(wwDBGrid1, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    BtnImport1 = button("BtnImport1", 5146, QStringLiteral("Import"));
    BtnCancel = button("BtnCancel", 41501, QStringLiteral("Cancel"));
    buttons->addStretch(1);
    buttons->addWidget(BtnImport1);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons, 4, 0, 1, 2);
    connect(BtnImport1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(620, 320);
    translate();
}

int TDownloadForm1::ChooseReplicate(const TReplicateGroup& group, const std::vector<TKvtLine>& lines) {
    wwDBGrid1->setRowCount(static_cast<int>(group.lines.size()));
    // Grid row r stands for group.lines[r], which is itself an index into lines; the return value
    // relies on this order.
    for (int r = 0; r < wwDBGrid1->rowCount(); ++r) {
        const TKvtLine& l = lines[static_cast<size_t>(group.lines[static_cast<size_t>(r)])];
        const QStringList cells{l.patId, l.lastname, l.firstname, DateText(l.birth), l.analyt, l.result};
        for (int c = 0; c < cells.size(); ++c)
            wwDBGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // The group must hold at least one line, since back() is read without a check.
    const TKvtLine& last = lines[static_cast<size_t>(group.lines.back())];
    LbPatName->setText(last.patId.isEmpty() ? last.labId : last.patId);
    // The last line starts as the current one, so Import without another selection returns it.
    wwDBGrid1->setCurrentCell(wwDBGrid1->rowCount() - 1, 0);
    if (execWithNormalCursor() != QDialog::Accepted)
        return -1;
    const int row = wwDBGrid1->currentRow();
    // The grid row is mapped back to the caller's index: with group.lines {4, 7, 9}, row 1 gives
    // 7. No current row gives -1, the same answer as Cancel.
    return row >= 0 && row < static_cast<int>(group.lines.size()) ? group.lines[static_cast<size_t>(row)] : -1;
}

} // namespace ossira5
