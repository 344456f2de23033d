// The special-functions window and the resolution of its menu keys.
#include "mainspecial.h"
#include "statistics/windows/statistics.h"

#include "core/dm.h"
#include "core/globals.h"
#include "core/windows/pwchange.h"
#include "export/windows/exportwindow.h"
#include "settings/restart.h"
#include "hooks.h"
#include "medians/windows/medianwindow.h"
#include "medians/windows/weightregressionwindow.h"
#include "core/windows/righttoleft.h"
#include "core/settings.h"
#include "core/windows/translateform.h"
#include "import/windows/importwindows.h"
#include "core/translation.h"
#include "settings/windows/settingswindow.h"
#include "settings/windows/referringdoctoreditor.h"

#include "ui/dialogs.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace ossira5 {

using platform::ui::Dialogs;

Tf_MainSpecial* f_MainSpecial = nullptr;

namespace {

using Method = void (Tf_MainSpecial::*)();

// Every key of the menus. A key whose window this version does not have yet
// names that window instead of a method; wiring the window in is giving the
// row its method.
struct TMenuKey {
    const char* key;
    Method method;
    bool specialVersion; // only in special version 424
    const char* missingWindow;
};

constexpr TMenuKey kMenuKeys[] = {
    {"EXCELExport1Click", &Tf_MainSpecial::EXCELExport1Click, false, nullptr},
    {"Hospitals1Click", &Tf_MainSpecial::Hospitals1Click, false, nullptr},
    {"Refer1Click", &Tf_MainSpecial::Refer1Click, false, nullptr},
    {"SettingsClick", &Tf_MainSpecial::SettingsClick, false, nullptr},
    {"MediansClick", &Tf_MainSpecial::MediansClick, false, nullptr},
    {"Statistics1Click", &Tf_MainSpecial::Statistics1Click, false, nullptr},
    {"KORVENTADownload1Click", &Tf_MainSpecial::KORVENTADownload1Click, false, nullptr},
    {"PasswordClick", &Tf_MainSpecial::PasswordClick, false, nullptr},
    {"WeightRegressionClick", &Tf_MainSpecial::WeightRegressionClick, false, nullptr},
    {"Click424", &Tf_MainSpecial::Click424, false, nullptr},
    {"RemoveArchivedClick", &Tf_MainSpecial::RemoveArchivedClick, true, nullptr},
    {"InterpretationFClick", &Tf_MainSpecial::InterpretationFClick, true, nullptr},
    {"FerrowinClick", &Tf_MainSpecial::FerrowinClick, true, nullptr},
    {"OsReturnClick", &Tf_MainSpecial::OsReturnClick, true, nullptr},
    {"TesmaryClick", &Tf_MainSpecial::TesmaryClick, true, nullptr},
};

// The row of the key (any case) as this installation offers it; null for an
// unknown key and for a key of the special version in the standard program.
const TMenuKey* findMenuKey(const QString& CallFunction) {
    for (const TMenuKey& k : kMenuKeys)
        if (CallFunction.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            return !k.specialVersion || Settings.Language.Specialversion == 424 ? &k : nullptr;
    return nullptr;
}

// The function of a row, calling its method on `window()` when it is chosen.
TMenuFunction menuFunction(const TMenuKey& k, std::function<Tf_MainSpecial*()> window) {
    if (!k.method) {
        const QString message = MissingWindowMessage(QLatin1String(k.key));
        return [message] { Dialogs::message(message); };
    }
    return [method = k.method, window = std::move(window)] {
        if (Tf_MainSpecial* w = window())
            (w->*method)();
    };
}

} // namespace

QString MissingWindowMessage(const QString& CallFunction) {
    for (const TMenuKey& k : kMenuKeys)
        if (!k.method && CallFunction.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            return QStringLiteral("This version of the program does not have the %1 yet.")
                .arg(QLatin1String(k.missingWindow));
    return {};
}

Tf_MainSpecial::Tf_MainSpecial(QWidget* parent) : QWidget(parent), MainMenu1(new QMenuBar(this)) {
    setObjectName(QStringLiteral("f_MainSpecial"));
    SetRightToLeftWindowStyle(this);
    Special = MainMenu1->addMenu(QStringLiteral("Special"));
    Special->setObjectName(QStringLiteral("Special"));
    m_mirrored = false;
    TranslateForm(this);
}

Tf_MainSpecial::~Tf_MainSpecial() {
    if (f_MainSpecial == this)
        f_MainSpecial = nullptr;
}

bool Tf_MainSpecial::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QWidget::event(e);
}

void Tf_MainSpecial::ResolveMenuFunction(const QString& CallFunction, int /*CallIndex*/, TMenuFunction& Event) {
    if (const TMenuKey* k = findMenuKey(CallFunction))
        Event = menuFunction(*k, [this] { return this; });
}

void Tf_MainSpecial::EXCELExport1Click() { ShowExportDialog(); }

void Tf_MainSpecial::Hospitals1Click() {}

namespace {

// The close of the main window that a restart waits for: a close that the
// user cancels (in the backup question, or by a refused save) keeps this
// program, and no second one is started beside it.
void CloseForRestart() {
    if (!MainForm || !RestartRequested())
        return;
    if (!MainForm->close()) {
        CancelRestart();
        Dialogs::message(RestartCancelledText());
    }
}

} // namespace

void Tf_MainSpecial::SettingsClick() {
    // A confirmed change closes the program, which starts again once it has ended.
    if (ShowSettingsWindow())
        CloseForRestart();
}

void Tf_MainSpecial::Refer1Click() {
    ShowReferringDoctors();
    // The record's doctor and sonographer lists offer the doctors as they are now.
    if (MainForm)
        MainForm->RefreshLookupLists(QStringLiteral("OsRefer"));
}

void Tf_MainSpecial::Statistics1Click() {
    if (DM)
        ossira5::Statistics1Click(*DM, this);
}

void Tf_MainSpecial::KORVENTADownload1Click() { RunKorventaImport(QApplication::activeWindow()); }

void Tf_MainSpecial::PasswordClick() {
    if (UserLevel != 1) {
        Dialogs::message(
            GetText(400050, QStringLiteral("You do not have the administrative right to change the password")), this);
        return;
    }
    if (!f_pwChange) {
        Dialogs::error(QStringLiteral("open the user administration: the window was not created at start-up"));
        return;
    }
    f_pwChange->exec();
}

void Tf_MainSpecial::MediansClick() {
    if (!DM) {
        Dialogs::error(QStringLiteral("open the median window: the main data module does not exist"));
        return;
    }
    ShowMedianWindow(*DM, RestartAfterMedianChange);
}

void Tf_MainSpecial::WeightRegressionClick() {
    if (!DM) {
        Dialogs::error(QStringLiteral("open the weight-regression window: the main data module does not exist"));
        return;
    }
    ShowWeightRegressionWindow(*DM);
}

void RestartAfterMedianChange() {
    // The same restart as after a change of the settings.
    RequestRestart();
    CloseForRestart();
}

void CreateMainSpecial() {
    delete f_MainSpecial;
    f_MainSpecial = new Tf_MainSpecial();
}

void InstallMenuFunctions() {
    SetMenuFunctionResolver([](const QString& CallFunction, int) -> TMenuFunction {
        const TMenuKey* k = findMenuKey(CallFunction);
        return k ? menuFunction(*k, [] { return f_MainSpecial; }) : TMenuFunction();
    });
}

} // namespace ossira5
