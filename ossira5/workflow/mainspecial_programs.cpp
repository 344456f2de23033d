// The outside programs and the library of the special-functions menu. They
// are taken from the program folder only (never from the search path or a
// folder named by a menu row) and only the superuser starts them.
#include "mainspecial.h"

#include "core/globals.h"
#include "core/question.h"
#include "core/translation.h"

#include "shell/externalprogram.h"
#include "shell/library.h"
#include "shell/paths.h"

#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

namespace ossira5 {

using platform::ui::Dialogs;

namespace {

// The entry of the special-version library.
extern "C" typedef int Show424Entry(int mode);

// Level 1 is the superuser. The refusal is shown here, so callers just return.
bool superuserOnly(QWidget* parent) {
    if (UserLevel == 1)
        return true;
    Dialogs::message(QStringLiteral("Please log in as superuser"), parent);
    return false;
}

// The file of `name` in the program folder (a program also without its
// ".exe"); empty when the folder does not hold it.
QString programFolderFile(const QString& name) {
    // Either kind of slash is refused, so a name such as "..\x.exe" cannot lead out of the folder.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.isEmpty())
        return {}; // only plain names of the program folder
    const QString found = platform::shell::locateProgram(name);
    const QFileInfo info(found);
    // The result of the search is checked again: it must be an existing file directly in the
    // program folder, and one found elsewhere counts as not found.
    if (!info.isFile() || QDir(info.absolutePath()) != QDir(platform::shell::programFolder()))
        return {};
    return info.absoluteFilePath();
}

// A workbook is treated as a document even where the system reports it as executable, so
// "Ferrowin.XLS" is opened rather than started.
bool isProgram(const QString& file) {
    return QFileInfo(file).isExecutable() && !file.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive);
}

} // namespace

// The checks run in order: user level, question, file. Nothing is asked of a user who may not
// start the program, and each failure after the question shows its own error before returning
// false.
bool Tf_MainSpecial::RunSpecialProgram(const QString& Question, const QString& Program, const QString& Parameters) {
    if (!superuserOnly(this))
        return false;
    // Any answer but Yes ends the call without a message.
    if (!Question.isEmpty() &&
        ShowQuestion(Question, QStringLiteral("question"), DialogType::Confirmation,
                     {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no"))},
                     Buttons(Button::Yes) | Button::No) != Button::Yes)
        return false;
    const QString file = programFolderFile(Program);
    if (file.isEmpty()) {
        Dialogs::error(QStringLiteral("start %1: the program folder %2 does not hold it")
                           .arg(Program, QDir::toNativeSeparators(platform::shell::programFolder())),
                       {}, this);
        return false;
    }
    if (!isProgram(file)) {
        // A document goes to the program the system has for it; Parameters are not used on this
        // path.
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
            return true;
        Dialogs::error(QStringLiteral("open %1: no program opens this document").arg(file), {}, this);
        return false;
    }
    platform::shell::ProgramStarter starter;
    // The full path found above is used, not the bare name, so no further search decides which
    // file runs.
    starter.Command = file;
    starter.Parameters = Parameters;
    starter.StartDir = platform::shell::programFolder();
    try {
        // A failed start arrives as an exception and is turned into a message, so callers only see
        // false.
        starter.Execute();
    } catch (const std::exception& e) {
        Dialogs::error(QString::fromLocal8Bit(e.what()), {}, this);
        return false;
    }
    return true;
}

// Calls into a library instead of starting a program, so only the user check is shared with
// RunSpecialProgram. A library that does not load and one without the entry give the same message.
void Tf_MainSpecial::Click424() {
    if (!superuserOnly(this))
        return;
    const QString missing = QStringLiteral("Could not find Dastrel.dll !");
    std::unique_ptr<platform::shell::PluginLibrary> library;
    try {
        library = platform::shell::PluginLibrary::load(QStringLiteral("Dastrel.dll"));
    } catch (const std::exception&) {
        Dialogs::message(missing, this);
        return;
    }
    if (auto* show = library->function<Show424Entry>("Show424"))
        show(1);
    else
        Dialogs::message(missing, this);
}

// The menu table holds methods that return nothing, so this wrapper drops the result of
// RemoveArchived.
void Tf_MainSpecial::RemoveArchivedClick() { RemoveArchived(); }

// The only entry here that asks first; "delete" is the program's command-line parameter.
bool Tf_MainSpecial::RemoveArchived() {
    return RunSpecialProgram(QStringLiteral("Ranger les fichiers de travail maintenant?"), QStringLiteral("OsArchive.EXE"),
                             QStringLiteral("delete"));
}

// The empty question makes these four start at once, after the superuser check.
void Tf_MainSpecial::InterpretationFClick() { RunSpecialProgram({}, QStringLiteral("Statements.EXE"), {}); }
void Tf_MainSpecial::FerrowinClick() { RunSpecialProgram({}, QStringLiteral("Ferrowin.XLS"), {}); }
void Tf_MainSpecial::OsReturnClick() { RunSpecialProgram({}, QStringLiteral("OsReturn.EXE"), {}); }
void Tf_MainSpecial::TesmaryClick() { RunSpecialProgram({}, QStringLiteral("Tesmary.EXE"), {}); }

} // namespace ossira5
