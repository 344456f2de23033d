/*
 * Shows how far the import has come while the import itself occupies the thread. Show sets the
 * text and the number of rows, Step advances the bar, and both let Qt process pending events so
 * that the window is painted.
 */
#include "importprogress.h"

#include "core/windows/righttoleft.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace ossira5 {

// Qt::Dialog makes this a window of its own even when it has a parent.
Tf_KoDLInfo::Tf_KoDLInfo(QWidget* parent)
    : QWidget(parent, Qt::Dialog), Label1(new QLabel(this)), ProgressBar1(new QProgressBar(this)) {
    setObjectName(QStringLiteral("f_KoDLInfo"));
    setWindowTitle(QStringLiteral("Info"));
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    resize(360, 80);
}

void Tf_KoDLInfo::Show(const QString& text, int rows) {
    Label1->setText(text);
    // A range of 0 to 0 would turn the bar into Qt's busy indicator, so no rows gives 0 to 1.
    ProgressBar1->setRange(0, qMax(rows, 1));
    ProgressBar1->setValue(0);
    show();
    raise();
    // User input is left out, so no click or key is handled in the middle of an import step.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tf_KoDLInfo::Step() {
    // Steps beyond the announced number of rows leave the bar at its end.
    ProgressBar1->setValue(qMin(ProgressBar1->value() + 1, ProgressBar1->maximum()));
    // The window repaints now and then; a repaint a row would cost more than the row.
    if (ProgressBar1->value() % 50 == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tf_KoDLInfo::Hide() { hide(); }

} // namespace ossira5
