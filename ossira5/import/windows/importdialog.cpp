/*
 * Gives the import windows their common setup, translation, cursor handling and control factories.
 * The base constructor runs before a derived window has any controls, so it sets only what belongs
 * to the window itself; the derived constructor builds its controls, may set a size, and calls
 * translate last.
 */
#include "importdialog.h"
#include "core/windows/helpviewer.h"
#include "ui/datetext.h"
#include "ui/helprequest.h"

#include "core/translation.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"

#include "ui/tag.h"

#include <QApplication>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace ossira5 {

TImportDialog::TImportDialog(const char* objectName, int captionId, const QString& caption, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QLatin1String(objectName));
    platform::ui::onHelpRequest(this, [] { ShowHelp(QStringLiteral("Import")); });
    setWindowTitle(caption);
    platform::ui::setTag(this, captionId);
    setModal(true);
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
}

void TImportDialog::translate() {
    TranslateForm(this);
    // Qt sets WA_Resized on an explicit resize. A window that chose its size keeps it; another is
    // fitted to its translated texts.
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    FixDialogBorder(this); // once the controls and the size are set
}

// Override cursors form a stack: the arrow covers the hourglass while the user answers, and
// removing it brings the hourglass back for the next step.
int TImportDialog::execWithNormalCursor() {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = exec();
    QApplication::restoreOverrideCursor();
    return result;
}

bool TImportDialog::event(QEvent* e) {
    // m_mirrored is this window's own memory between events, passed along so that mirroring can be
    // limited to the first activation.
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

QLabel* TImportDialog::label(const char* name, int textId, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QLatin1String(name));
    platform::ui::setTag(l, textId);
    return l;
}

QPushButton* TImportDialog::button(const char* name, int textId, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a dialog are auto-default in Qt; without this, Enter in an ID field could
    // press one of them.
    b->setAutoDefault(false);
    platform::ui::setTag(b, textId);
    return b;
}

QTableWidget* TImportDialog::grid(const char* name, const QStringList& titles) {
    auto* g = new QTableWidget(0, static_cast<int>(titles.size()), this);
    g->setObjectName(QLatin1String(name));
    g->setHorizontalHeaderLabels(titles);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// A null or invalid date gives an empty string.
QString DateText(const QDate& d) { return d.isValid() ? d.toString(platform::ui::workstationDateFormat()) : QString(); }

} // namespace ossira5
