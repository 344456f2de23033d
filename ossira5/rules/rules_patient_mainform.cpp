// The main window's controls that the record rules set.
#include "rules_patient.h"
#include "rules_patient_mainform.h"
#include "core/settings.h"

#include "ui/components.h"

#include <QApplication>
#include <algorithm>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace ossira5 {

using namespace platform::db;

namespace {

QWidget* findControl(QWidget& form, const QString& name) { return platform::ui::findComponentAs<QWidget>(&form, name); }

// A list of the row that is in use and differs from the active one.
bool otherList(qint32 rowList, qint32 active) { return rowList >= 1 && active >= 1 && rowList != active; }

qint32 intOf(Dataset& row, const char* column) { return row[QLatin1String(column)].asInteger(); }

} // namespace

QWidget* FindMainForm() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // Asked at every field change: the window found last is used while it
    // lives, is a window and keeps its name.
    static QPointer<QWidget> found;
    const auto isMainForm = [](const QWidget* w) {
        return w->isWindow() && w->objectName().compare(QLatin1String("MainForm"), Qt::CaseInsensitive) == 0;
    };
    if (found && isMainForm(found))
        return found;
    found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isMainForm(w))
            return found = w;
    return nullptr;
}

void ShowPatientPosition(QWidget& mainForm, Dataset& patients) {
    auto* label = qobject_cast<QLabel*>(findControl(mainForm, QStringLiteral("Label6")));
    if (!label)
        return;
    try {
        label->setText(QStringLiteral("%1/%2").arg(patients.recNo()).arg(patients.recordCount()));
    } catch (const std::exception&) {
        // The position is a hint only.
    }
}

void EnableRecalcButton(QWidget& mainForm) {
    if (QWidget* button = findControl(mainForm, QStringLiteral("btnRecalc")))
        button->setEnabled(true);
}

void LockGAMethodControl(QWidget& mainForm) {
    if (QWidget* w = findControl(mainForm, QStringLiteral("GAMethod_ID")))
        SetControlLocked(*w, true);
}

void SetControlLocked(QWidget& control, bool locked) {
    const QColor colour = locked ? QColor(0x00, 0xFF, 0xFF) : QColor(0xFF, 0xFF, 0xFF);
    // A locked control shows a figure the user reads (the gestational age):
    // its text stays black on the aqua, not the style's pale disabled grey.
    const QColor text(0x00, 0x00, 0x00);
    // The rules set the same state at every field change: a control already
    // in it is left alone (a new palette restyles the control).
    QPalette p = control.palette();
    const auto groups = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
    const bool same = std::all_of(groups.begin(), groups.end(), [&](QPalette::ColorGroup g) {
        return p.color(g, QPalette::Base) == colour && p.color(g, QPalette::Text) == text;
    });
    control.setEnabled(!locked);
    if (same)
        return;
    for (auto group : groups) {
        p.setColor(group, QPalette::Base, colour);
        p.setColor(group, QPalette::Text, text); // a closed list's button keeps its greyed text
    }
    control.setPalette(p);
}

bool MarkerRowUsesOtherLists(Dataset& mark) {
    if (!mark.active() || mark.isEmpty())
        return false;
    const struct {
        const char* column;
        qint32 active;
    } lists[] = {
        {"AFPMedianList", Settings.MedianListAFP},       {"InhMedianList", Settings.MedianListInh},
        {"HCGMedianList", Settings.MedianListHCG},       {"uE3MedianList", Settings.MedianListuE3},
        {"PAPPAMedianList", Settings.MedianListPAPP},    {"AFPWeightList", Settings.WeightRegrListAFP},
        {"InhWeightList", Settings.WeightRegrListInh},   {"HCGWeightList", Settings.WeightRegrListHCG},
        {"UE3WeightList", Settings.WeightRegrListuE3},   {"PAPPAWeightList", Settings.WeightRegrListPAPP},
    };
    for (const auto& l : lists)
        if (otherList(intOf(mark, l.column), l.active))
            return true;

    const qint32 trimester = intOf(mark, "FBTrimester");
    if (trimester != 1 && trimester != 2)
        return false;
    const qint32 activeMedian = trimester == 2 ? Settings.MedianListFB2nd : Settings.MedianListFB1st;
    const qint32 activeWeight = trimester == 2 ? Settings.WeightRegrListFB2nd : Settings.WeightRegrListFB1st;
    const qint32 median = intOf(mark, "FBMedianList");
    const qint32 weight = intOf(mark, "FBWeightList");
    return (median > 0 && activeMedian > 0 && median != activeMedian) ||
           (weight != 0 && activeWeight > 0 && weight != activeWeight);
}

} // namespace ossira5
