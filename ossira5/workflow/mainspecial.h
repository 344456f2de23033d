#pragma once
// The special-functions window: it is never shown and only lends its menu
// functions to the Service and Special menus that the main window builds
// from MenuItems. A menu entry names its function by a key (CallFunction),
// resolved here without regard to case.
#include "mainform.h"

#include <QString>
#include <QWidget>

class QMenu;
class QMenuBar;

namespace ossira5 {

class Tf_MainSpecial : public QWidget {
public:
    explicit Tf_MainSpecial(QWidget* parent = nullptr);
    ~Tf_MainSpecial() override;

    QMenuBar* MainMenu1;
    QMenu* Special; // the window's one empty menu

    // Sets Event to the menu function of that key; an unknown key, or a key
    // of the special version in the standard program, leaves Event as it is.
    // CallIndex is accepted for the menu rows and used by no function.
    void ResolveMenuFunction(const QString& CallFunction, int CallIndex, TMenuFunction& Event);

    // The menu functions of this version.
    void EXCELExport1Click();
    void Hospitals1Click();
    void SettingsClick();
    void Refer1Click();
    void Statistics1Click();
    void KORVENTADownload1Click(); // the analyser import
    void PasswordClick();
    void Click424();
    void RemoveArchivedClick();
    // The clean-up of the archived work files: true when its program was started.
    bool RemoveArchived();
    void InterpretationFClick();
    void FerrowinClick();
    void OsReturnClick();
    void TesmaryClick();
    // The median window, shown modally.
    void MediansClick();
    // The weight-regression window, shown modally.
    void WeightRegressionClick();

    // Runs a program (or opens a document) of the program folder for the
    // superuser, after `Question` when it is not empty; does not wait for it.
    // True when the program was started (or its document opened).
    bool RunSpecialProgram(const QString& Question, const QString& Program, const QString& Parameters);

protected:
    bool event(QEvent* e) override;

private:
    bool m_mirrored = false;
};

extern Tf_MainSpecial* f_MainSpecial;

// After a new median list: the restart is asked for as after a change of the
// settings (RequestRestart) and the main window closes, so that every part
// reads the new medians; the program starts again once this run has ended. A
// close that is cancelled keeps this program and starts none (with a message).
void RestartAfterMedianChange();

// Creates f_MainSpecial (the start-up's creator of "Tf_MainSpecial").
void CreateMainSpecial();
// Makes the menu builder of the main window resolve its keys through
// f_MainSpecial; installed before the main window is built, so the entries'
// functions find the window when they are chosen.
void InstallMenuFunctions();

// The message of a menu key whose window this version does not have yet;
// empty for any other key.
QString MissingWindowMessage(const QString& CallFunction);

} // namespace ossira5
