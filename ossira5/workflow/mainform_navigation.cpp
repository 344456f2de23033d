// The record navigator of the main window, its help and more-data buttons,
// the Help menu with the About box, and the saving before the Service and
// Special menus open.
#include "mainform.h"
#include "toolbar.h"

#include "core/translation.h"
#include "core/dm.h"
#include "core/windows/helpviewer.h"
#include "core/windows/moredata.h"
#include "core/windows/splash.h"

#include "ui/datalink.h"
#include "ui/dbnavigator.h"
#include "ui/dialogs.h"
#include "ui/helprequest.h"
#include "ui/tag.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

namespace ossira5 {

namespace {

// The About box: the splash window of the start-up.
Tf_Splash* startupSplash() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* splash = dynamic_cast<Tf_Splash*>(w); splash && splash->objectName() == QLatin1String("f_Splash"))
            return splash;
    return nullptr;
}

} // namespace

void TMainForm::BuildNavigationButtons() {
    DBNavigator1 = new platform::ui::DBNavigator(PnToolbar);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    PnToolbar->layout()->addWidget(DBNavigator1);
    DBNavigator1->setDataSource(&DM->SrcPat);
    DBNavigator1->beforeAction = [this](platform::ui::DBNavigator::NavigateButton) {
        return DBNavigator1BeforeAction();
    };

    BitBtn16 = toolButton(PnToolbar, "BitBtn16", QStringLiteral("Help"));
    BitBtn10 = toolButton(PnToolbar, "BitBtn10", QStringLiteral("More"));
    BitBtn10->setVisible(false);
    connect(BitBtn16, &QPushButton::clicked, this, guarded([this] { BitBtn16Click(); }));
    platform::ui::onHelpRequest(this, guarded([this] { BitBtn16Click(); }));
    connect(BitBtn10, &QPushButton::clicked, this, guarded([this] { BitBtn10Click(); }));

    HelpMenu1 = MainMenu1->addMenu(GetText(610503, QStringLiteral("&Help")));
    HelpMenu1->setObjectName(QStringLiteral("HelpMenu1"));
    Help1 = HelpMenu1->addAction(GetText(610503, QStringLiteral("&Help")));
    Help1->setObjectName(QStringLiteral("Help1"));
    About = HelpMenu1->addAction(GetText(610504, QStringLiteral("&About")));
    About->setObjectName(QStringLiteral("About"));
    connect(Help1, &QAction::triggered, this, guarded([this] { Help1Click(); }));
    connect(About, &QAction::triggered, this, guarded([this] { AboutClick(); }));

    for (QMenu* menu : {Service1, Special1})
        connect(menu, &QMenu::aboutToShow, this, guarded([this] { Service1Click(); }));
}

bool TMainForm::DBNavigator1BeforeAction() {
    // The control being edited keeps the focus while a navigator button is
    // clicked: it is told that it is left, so that its change is written and
    // its field exit runs on the record it belongs to.
    QPointer<QWidget> active = focusWidget();
    if (!active)
        return true;
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(active, &out);
    if (!active)
        return true;
    if (active->hasFocus()) {
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(active, &in);
    }
    const platform::ui::DataControl* control = platform::ui::DataControl::of(active);
    // A change the field did not take stays on screen, on its own record.
    return !control || !control->isDataModified();
}

void TMainForm::BitBtn16Click() {
    const int tab = PageControl1->currentIndex(); // the fixed tabs come first
    ShowHelp(tab == 0   ? QStringLiteral("List")
             : tab == 1 ? QStringLiteral("Main")
             : tab == 2 ? QStringLiteral("Details")
                        : QString());
}

void TMainForm::Help1Click() { ShowHelp(QString()); }

void TMainForm::BitBtn10Click() { ShowMoreDataPage(1, this); }

void TMainForm::MoreButtonClick(QWidget* Sender) { ShowMoreDataPage(platform::ui::tag(Sender), this); }

void TMainForm::AboutClick() {
    if (Tf_Splash* splash = startupSplash()) {
        splash->exec();
        return;
    }
    // Without the start-up's splash (the window made on its own) an About
    // box of the same kind is shown.
    Tf_Splash about(this);
    about.BecomeAboutBox();
    about.exec();
}

void TMainForm::Service1Click() {
    // An entry still pending in the focused control belongs to the record too.
    platform::ui::DataControl::commitFocused();
    // A refused save was shown by PostAll; the menu opens all the same.
    static_cast<void>(DM->PostAll());
}

} // namespace ossira5
