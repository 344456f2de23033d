/*
 * Builds a read-only dialog that shows one risk test, either as likelihood-ratio parameters or as
 * a discriminant function. The constructor creates both groups with boxes bound by column name to
 * the srcTests data source, so no code here copies values into them. ShowTestDetails then moves
 * TblTests to the wanted row, shows the group its Methode calls for and runs the dialog. DM has to
 * exist before the dialog is constructed, because the boxes are bound only then.
 */
#include "testdetails.h"
#include "core/windows/helpviewer.h"
#include "ui/helprequest.h"

#include "core/dm.h"
#include "core/numbertext.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"

#include "ui/dbtext.h"
#include "ui/tag.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::DBText;
using platform::ui::setTag;

TF_TestDetails* F_TestDetails = nullptr;

namespace {

QLabel* label(QWidget* parent, int tag, const QString& text) {
    auto* l = new QLabel(text, parent);
    setTag(l, tag);
    return l;
}

// A read-only box of a TblTests column in the button-face colour.
DBText* valueBox(QWidget* parent, const QString& field) {
    auto* t = new DBText(parent);
    t->setObjectName(QStringLiteral("DBText_") + field);
    t->setFrameShape(QFrame::Panel);
    t->setFrameShadow(QFrame::Sunken);
    t->setAutoFillBackground(true);
    t->setBackgroundRole(QPalette::Button);
    t->setMinimumWidth(80);
    // Without a data module the box is still built, but stays unbound.
    if (DM) {
        t->setDataSource(DM->findDataSource(QStringLiteral("srcTests")));
        t->setDataField(field);
    }
    return t;
}

} // namespace

TF_TestDetails::TF_TestDetails(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_TestDetails"));
    platform::ui::onHelpRequest(this, [] { ShowHelp(QStringLiteral("SettingProtocols")); });
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    setWindowTitle(QStringLiteral("Details"));
    setTag(this, 350164);
    auto* layout = new QVBoxLayout(this);
    auto* study = new QHBoxLayout;
    study->addWidget(label(this, 400377, QStringLiteral("Study")));
    study->addWidget(valueBox(this, QStringLiteral("Bemerkung")), 1);
    layout->addLayout(study);

    GroupLikelihood = new QGroupBox(QStringLiteral("Likelihood ratio"), this);
    GroupLikelihood->setObjectName(QStringLiteral("GroupLikelihood"));
    setTag(GroupLikelihood, 340043);
    auto* lr = new QGridLayout(GroupLikelihood);
    lr->addWidget(label(GroupLikelihood, 400380, QStringLiteral("Unaffected")), 0, 1, 1, 2);
    lr->addWidget(label(GroupLikelihood, 400381, QStringLiteral("Affected")), 0, 3, 1, 2);
    // Columns 1 and 3 hold the means and the column right of each the deviations, so the pairs 1-2
    // and 3-4 sit under the headings that span them.
    for (int col : {1, 3}) {
        lr->addWidget(label(GroupLikelihood, 350058, QStringLiteral("Mean value")), 1, col);
        lr->addWidget(label(GroupLikelihood, 400379, QStringLiteral("StdDev.")), 1, col + 1);
    }
    // Rows 0 and 1 hold headings, so analyte 1 is in row 2 and analyte 3 in row 4, which leaves
    // row 5 free for the correlations.
    for (int a = 1; a <= 3; ++a) {
        const QString n = QString::number(a);
        lr->addWidget(valueBox(GroupLikelihood, QStringLiteral("Analyte") + n), a + 1, 0);
        lr->addWidget(valueBox(GroupLikelihood, QStringLiteral("Mean%1Normals").arg(n)), a + 1, 1);
        lr->addWidget(valueBox(GroupLikelihood, QStringLiteral("StdDev%1Normals").arg(n)), a + 1, 2);
        lr->addWidget(valueBox(GroupLikelihood, QStringLiteral("Mean%1Affected").arg(n)), a + 1, 3);
        lr->addWidget(valueBox(GroupLikelihood, QStringLiteral("StdDev%1Affected").arg(n)), a + 1, 4);
    }
    lr->addWidget(label(GroupLikelihood, 400378, QStringLiteral("Corr.Coeff.")), 5, 0);
    int c = 1;
    // The three pairs wrap into two columns per group: 12 (c = 1) goes to row 5, columns 1 and 3;
    // 13 (c = 2) to row 5, columns 2 and 4; 23 (c = 3) to row 6, columns 1 and 3.
    for (const char* pair : {"12", "13", "23"}) {
        lr->addWidget(valueBox(GroupLikelihood, QStringLiteral("Cov%1Normals").arg(QLatin1String(pair))), 5 + (c - 1) / 2, 1 + (c - 1) % 2);
        lr->addWidget(valueBox(GroupLikelihood, QStringLiteral("Cov%1Affected").arg(QLatin1String(pair))), 5 + (c - 1) / 2, 3 + (c - 1) % 2);
        ++c;
    }
    layout->addWidget(GroupLikelihood);

    GroupDiscriminant = new QGroupBox(QStringLiteral("Discriminant function"), this);
    GroupDiscriminant->setObjectName(QStringLiteral("GroupDiscriminant"));
    setTag(GroupDiscriminant, 400382);
    auto* df = new QGridLayout(GroupDiscriminant);
    df->addWidget(new QLabel(QStringLiteral("f="), GroupDiscriminant), 0, 0);
    // Each coefficient stands left of its analyte, after the f= in column 0: analyte 1 takes
    // columns 1 and 2, analyte 3 columns 5 and 6.
    for (int a = 1; a <= 3; ++a) {
        const QString n = QString::number(a);
        df->addWidget(valueBox(GroupDiscriminant, QStringLiteral("DiscrK") + n), 0, 2 * a - 1);
        df->addWidget(valueBox(GroupDiscriminant, QStringLiteral("Analyte") + n), 0, 2 * a);
    }
    df->addWidget(label(GroupDiscriminant, 400380, QStringLiteral("Unaffected")), 1, 1);
    df->addWidget(valueBox(GroupDiscriminant, QStringLiteral("DiscrMeanNormals")), 1, 2);
    df->addWidget(valueBox(GroupDiscriminant, QStringLiteral("DiscrStdDevNormals")), 1, 3);
    df->addWidget(label(GroupDiscriminant, 400381, QStringLiteral("Affected")), 2, 1);
    df->addWidget(valueBox(GroupDiscriminant, QStringLiteral("DiscrMeanAffected")), 2, 2);
    df->addWidget(valueBox(GroupDiscriminant, QStringLiteral("DiscrStdDevAffected")), 2, 3);
    layout->addWidget(GroupDiscriminant);
    layout->addStretch();

    BitBtn1 = new QPushButton(QStringLiteral("Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    setTag(BitBtn1, 41505);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    m_mirrored = false;
    // Comes after the last widget is created, since a control added later would miss this pass
    // over the dialog.
    TranslateForm(this);
}

TF_TestDetails::~TF_TestDetails() {
    // Only the instance the global points to clears it, so destroying another one leaves
    // F_TestDetails as it is.
    if (F_TestDetails == this)
        F_TestDetails = nullptr;
}

bool TF_TestDetails::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

// Moves the shared cursor of TblTests and does not put it back, so the located test stays current
// after the dialog closes.
void TF_TestDetails::ShowTestDetails(qint32 Index, bool modal) {
    if (!DM)
        return;
    platform::db::Table& tests = DM->TblTests;
    if (!tests.active())
        tests.open();
    if (!tests.locate(QStringLiteral("Index"), Index))
        return;
    // A Methode that is not a number counts as a likelihood-ratio test.
    const int method = ParseIntText(tests[QStringLiteral("Methode")].asString().trimmed()).value_or(1);
    // 0 selects the discriminant function and every other number the likelihood ratio, so one
    // group is shown and the other hidden: "0" gives the first, "1" and "2" the second.
    GroupDiscriminant->setVisible(method == 0);
    GroupLikelihood->setVisible(method != 0);
    // Runs after the switch, so the size fits the group left showing.
    adjustSize();
    if (modal)
        exec();
}

} // namespace ossira5
