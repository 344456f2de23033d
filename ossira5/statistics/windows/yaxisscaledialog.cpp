/*
 * Lets the user choose between an automatic Y axis and typed limits, and closes with OK only when
 * the entries hold up. The constructor builds the controls in code and wires the buttons and the
 * Auto box to their handlers. OK runs OKBtnClick, which asks FormCloseQuery, which in turn parses
 * the fields through ScaleNumber. The entries stay in the public controls, where a caller can read
 * them.
 */
#include "yaxisscaledialog.h"
#include "core/windows/helpviewer.h"
#include "ui/helprequest.h"

#include "core/translation.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"

#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace ossira5 {

using platform::ui::guarded;

using platform::ui::Dialogs;
using platform::ui::setTag;

std::optional<double> ScaleNumber(const QString& text) {
    bool ok = false;
    // The default locale decides the decimal sign: under a German one "1,5" gives 1.5. Blank text
    // does not parse and ends as no value, not as 0.
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

TScaleDlg::TScaleDlg(QWidget* parent)
    : QDialog(parent), Auto(new QCheckBox(QStringLiteral("Automatic scale"), this)), Max(new QLineEdit(this)),
      Min(new QLineEdit(this)), Inc(new QLineEdit(this)), Log(new QCheckBox(QStringLiteral("Logarithmic"), this)),
      OKBtn(new QPushButton(QStringLiteral("OK"), this)), CancelBtn(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("ScaleDlg"));
    platform::ui::onHelpRequest(this, [] { ShowHelp(QStringLiteral("Statistics")); });
    setWindowTitle(QStringLiteral("YScale"));
    setTag(this, 400383);
    Auto->setObjectName(QStringLiteral("Auto"));
    Max->setObjectName(QStringLiteral("Max"));
    Min->setObjectName(QStringLiteral("Min"));
    Inc->setObjectName(QStringLiteral("Inc"));
    Log->setObjectName(QStringLiteral("Log"));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    setTag(Auto, 400387);
    setTag(Log, 350014);
    setTag(OKBtn, 41500);
    setTag(CancelBtn, 41501);
    auto* lMax = new QLabel(QStringLiteral("Maximum"), this);
    auto* lMin = new QLabel(QStringLiteral("Minimum"), this);
    auto* lInc = new QLabel(QStringLiteral("Desired increment"), this);
    setTag(lMax, 400385);
    setTag(lMin, 400386);
    setTag(lInc, 400384);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Auto, 0, 0, 1, 2);
    grid->addWidget(lMax, 1, 0);
    grid->addWidget(Max, 1, 1);
    grid->addWidget(lMin, 2, 0);
    grid->addWidget(Min, 2, 1);
    grid->addWidget(lInc, 3, 0);
    grid->addWidget(Inc, 3, 1);
    grid->addWidget(Log, 4, 0, 1, 2);
    grid->addWidget(OKBtn, 5, 0);
    grid->addWidget(CancelBtn, 5, 1);
    OKBtn->setDefault(true);
    // The starting state is written out in full, because setChecked emits no clicked signal and so
    // AutoClick would not close Max and Min. Code that changes Auto later by setChecked has to
    // call AutoClick itself.
    Auto->setChecked(true);
    Max->setEnabled(false);
    Min->setEnabled(false);
    setFixedSize(sizeHint());
    connect(OKBtn, &QPushButton::clicked, this, guarded([this] { OKBtnClick(); }));
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Auto, &QCheckBox::clicked, this, guarded([this] { AutoClick(); }));
    m_mirrored = false;
    TranslateForm(this);
}

void TScaleDlg::OKBtnClick() {
    if (FormCloseQuery())
        accept();
}

void TScaleDlg::AutoClick() {
    Max->setEnabled(!Auto->isChecked());
    Min->setEnabled(!Auto->isChecked());
}

bool TScaleDlg::FormCloseQuery() {
    // Automatic scale skips the checks below, so unreadable text left in Min, Max or Inc does not
    // hold up OK.
    if (Auto->isChecked())
        return true;
    auto fail = [this](int id, const char* text) {
        Dialogs::message(GetText(id, QLatin1String(text)), this);
        return false;
    };
    const auto min = ScaleNumber(Min->text());
    if (!min)
        return fail(400059, "Minimum: Must be a numeric value!");
    const auto max = ScaleNumber(Max->text());
    if (!max)
        return fail(400060, "Maximum: Must be a numeric value!");
    // Both limits hold a value here, because the checks above have returned otherwise. Minimum 10
    // with maximum 2 is refused, since 2 < 10; 0 and 50 go on to the increment.
    if (*max < *min)
        return fail(400061, "Maximum must be grater then Minimum!");
    if (!ScaleNumber(Inc->text()))
        return fail(400062, "Increment: Must be a numeric value!");
    return true;
}

bool TScaleDlg::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

} // namespace ossira5
