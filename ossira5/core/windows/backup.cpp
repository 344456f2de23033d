/*
 * Runs the dialog in which the user backs up, declines or cancels, and carries out the backup
 * itself. ShowBackupDialog reuses one dialog object, f_backup, and refills its folder and file
 * name at each showing. The Backup button leads through Button1Click to writeArchive or
 * writeFloppy, and the dialog closes with Yes when that returns true. The work runs on the
 * window's own thread and processes events to show progress, so m_running keeps the dialog from
 * closing meanwhile. A changed folder is saved as the default while the dialog closes.
 */
#include "backup.h"
#include "helpviewer.h"
#include "ui/helprequest.h"

#include "core/backupfolder.h"
#include "core/config.h"
#include "core/dm.h"
#include "core/question.h"
#include "righttoleft.h"
#include "translateform.h"
#include "core/translation.h"

#include "archive/zipwriter.h"
#include "db/connection.h"
#include "db/dberror.h"
#include "shell/adsini.h"
#include "shell/library.h"
#include "shell/paths.h"
#include "ui/tag.h"
#include "ui/guard.h"
#include "db/connectionlost.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QDebug>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using platform::ui::Dialogs;
using platform::ui::setTag;

Tf_backup* f_backup = nullptr;

namespace {

// The dialog's results: the buttons that close it.
constexpr int kResultYes = static_cast<int>(Button::Yes);
constexpr int kResultNo = static_cast<int>(Button::No);

// Makes the text for the user from an exception. A lost connection is tested first, so that its
// message, with the outcome that nothing was changed, wins over the plain database text.
// Exceptions of other types give what(), read in the local 8-bit encoding.
QString errorText(const std::exception& e) {
    if (platform::db::lostConnectionOf(e))
        return platform::db::operationErrorText({}, e, platform::db::LostOutcome::NothingChanged);
    if (const auto* db = dynamic_cast<const platform::db::DbError*>(&e))
        return db->text();
    if (const auto* ar = dynamic_cast<const platform::archive::ArchiveError*>(&e))
        return ar->text();
    return QString::fromLocal8Bit(e.what());
}

QLabel* label(QWidget* parent, const char* name, const char* text, int tag, const QRect& r) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(r);
    setTag(l, tag);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, int tag, const QRect& r) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(r);
    setTag(b, tag);
    return b;
}

// Restores the normal cursor and the dialog's controls when the backup ends,
// also after an error.
struct RunGuard {
    // Called from the destructor, so it must not throw: an exception leaving a destructor ends the
    // program.
    std::function<void()> finish;
    ~RunGuard() {
        finish();
        // Takes back exactly one setOverrideCursor, so the guard must be created only after that
        // call.
        QApplication::restoreOverrideCursor();
    }
};

} // namespace

// The controls are children of the dialog and are deleted with it. The configuration table and the
// connection are only referred to, not owned, so both must outlive the dialog.
Tf_backup::Tf_backup(platform::db::Dataset& config, platform::db::Connection* database, QWidget* parent)
    : QDialog(parent), Edit1(new QLineEdit(this)), BtnWechseln1(button(this, "BtnWechseln1", "...", 0, {372, 30, 28, 24})),
      CheckBox1(new QCheckBox(QStringLiteral("Set new folder as default backup folder"), this)),
      Edit2(new QLineEdit(this)), Edit3(new QLineEdit(this)), Gauge1(new QProgressBar(this)),
      Gauge2(new QProgressBar(this)), Label3(label(this, "Label3", "Total", 400221, {12, 150, 80, 20})),
      Label4(label(this, "Label4", "File", 400222, {12, 178, 80, 20})),
      Button1(button(this, "Button1", "Backup", 340005, {60, 215, 100, 30})),
      Button2(button(this, "Button2", "No backup", 400223, {170, 215, 100, 30})),
      BitBtn1(button(this, "BitBtn1", "Cancel", 41501, {280, 215, 100, 30})), m_config(config), m_database(database) {
    setObjectName(QStringLiteral("f_backup"));
    platform::ui::onHelpRequest(this, [] { ShowHelp(QStringLiteral("Backup")); });
    setWindowTitle(QStringLiteral("Backup"));
    setFixedSize(412, 258);

    label(this, "Label1", "Create backup in directory", 340101, {12, 8, 380, 20});
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(12, 30, 356, 24);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(12, 58, 388, 22);
    setTag(CheckBox1, 340102);
    label(this, "Label2", "Backup file name", 400220, {12, 86, 380, 20});
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(12, 108, 300, 24);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setGeometry(316, 108, 84, 24);
    Edit3->setText(QLatin1String(kBackupExtension));
    // For display only: the archive name takes its extension from kBackupExtension, not from this
    // field.
    Edit3->setEnabled(false);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(96, 150, 304, 20);
    Gauge2->setObjectName(QStringLiteral("Gauge2"));
    Gauge2->setGeometry(96, 178, 304, 20);
    for (QProgressBar* g : {Gauge1, Gauge2})
        g->setRange(0, 100);
    Button1->setDefault(true);
    hideProgress();
    CheckBox1->hide();

    connect(BtnWechseln1, &QPushButton::clicked, this, guarded([this] { pickFolder(); }));
    // After an error the dialog stays open, so that the user can choose another folder and try
    // again. done is called only after Button1Click has returned, because its guard has reset
    // m_running by then; called earlier, done would ignore the request.
    connect(Button1, &QPushButton::clicked, this, guarded([this] {
        if (Button1Click())
            done(kResultYes);
    }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { done(kResultNo); }));
    // reject ends in done as well, so cancelling passes the same m_running check and FormClose as
    // the other buttons.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    TranslateForm(this);
}

// Clearing the pointer lets CreateBackupDialog build a new dialog later instead of leaving
// f_backup pointing at a deleted one.
Tf_backup::~Tf_backup() {
    if (f_backup == this)
        f_backup = nullptr;
}

// Hides QDialog's own result and translates its code. Codes other than the two button values count
// as Cancel, such as the Rejected that Escape or the window's close button produces.
platform::ui::Button Tf_backup::result() const {
    switch (QDialog::result()) {
    case kResultYes: return Button::Yes;
    case kResultNo: return Button::No;
    default: return Button::Cancel;
    }
}

bool Tf_backup::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

// Spontaneous show events come from the window system, for example when a minimized window is
// restored. They must not refill the fields, or the user's typing would be lost.
void Tf_backup::showEvent(QShowEvent* e) {
    if (!e->spontaneous())
        showErrorsOf([this] { FormShow(); });
    QDialog::showEvent(e);
}

void Tf_backup::FormShow() {
    // The same dialog is shown repeatedly. The connection of the previous showing is cut first,
    // otherwise setting the folder below would tick the check box and closing would store a folder
    // the user never changed.
    QObject::disconnect(m_edit1Changed);
    CheckBox1->hide();
    CheckBox1->setChecked(false);
    QString folder;
    try {
        folder = BackupFolderOffered(m_config);
    } catch (const std::exception& e) {
        Dialogs::error(errorText(e), {}, this);
        // When the configured folder cannot be read, the error is shown and a folder below the
        // program folder is offered, so the dialog remains usable.
        folder = platform::shell::withTrailingSeparator(platform::shell::programFolder()) + QStringLiteral("backup/");
    }
    Edit1->setText(folder);
    Edit2->setText(BackupArchiveName(QDate::currentDate()));
    // Attached only now, so that filling the folder does not count as a change.
    m_edit1Changed = connect(Edit1, &QLineEdit::textChanged, this, guarded([this] {
        CheckBox1->show();
        CheckBox1->setChecked(true);
    }));
}

void Tf_backup::done(int r) {
    if (m_running)
        return; // the backup finishes first
    // Runs for each result, so a ticked folder is stored after "No backup" and Cancel too.
    // FormClose shows a failure to save and the dialog closes all the same.
    showErrorsOf([this] { FormClose(); });
    QDialog::done(r);
}

void Tf_backup::FormClose() {
    if (!CheckBox1->isChecked())
        return;
    try {
        SaveBackupDirectory(Edit1->text());
    } catch (const std::exception& e) {
        Dialogs::error(errorText(e), {}, this);
    }
}

void Tf_backup::SaveBackupDirectory(const QString& folder) {
    // The namespace must be written out: the plain name would find this one-argument member and
    // not the free function.
    ossira5::SaveBackupDirectory(m_config, folder);
}

void Tf_backup::pickFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, GetText(340101, "Create backup in directory"),
                                                             Edit1->text());
    // An empty text means that the folder choice was cancelled. A different folder triggers
    // textChanged, which shows and ticks the check box just as typing does.
    if (!folder.isEmpty())
        Edit1->setText(folder);
}

// The placeholder is replaced as text, not through a format function, so percent signs in the file
// name or in a translation do no harm. An answer other than Yes keeps the existing file.
bool Tf_backup::confirmOverwrite(const QString& file) {
    QString text = GetText(400025, "Backup file %s already exists.  Do you want to overwrite?");
    text.replace(QLatin1String("%s"), file);
    return ShowQuestion(text, QStringLiteral("question"), DialogType::Confirmation,
                        {GetText(5021, "yes"), GetText(5022, "no")}, Buttons(Button::Yes) | Button::No) == Button::Yes;
}

// With `floppy` set only a waiting text appears, without gauges. writeArchive uses this form too
// while the database is being copied, as no percentages are known yet.
void Tf_backup::showProgress(bool floppy) {
    if (floppy) {
        Label3->setText(QStringLiteral("Please wait..."));
        Label3->show();
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{Gauge1, Gauge2, Label3, Label4})
            w->show();
        Gauge1->setValue(0);
        Gauge2->setValue(0);
    }
    // The long work follows on this same thread, so the changes would not be painted without this
    // call.
    QCoreApplication::processEvents();
}

void Tf_backup::hideProgress() {
    for (QWidget* w : std::initializer_list<QWidget*>{Gauge1, Gauge2, Label3, Label4})
        w->hide();
    // The waiting display borrows this label, so its usual text is put back before the gauges need
    // it.
    Label3->setText(GetText(400221, "Total"));
}

// The data folder is looked up before controls are disabled or the cursor is changed, so the early
// returns have nothing to restore.
bool Tf_backup::Button1Click() {
    const QString adsIni = platform::shell::defaultAdsIniPath();
    std::optional<platform::shell::AliasEntry> alias;
    try {
        alias = platform::shell::resolveAlias(QStringLiteral("Ossira5"), adsIni);
    } catch (const std::exception& e) {
        Dialogs::error(errorText(e), {}, this);
        return false;
    }
    if (!alias) {
        Dialogs::message(QStringLiteral("Could not find <Ossira5> alias. Backup will be cancelled"), this);
        return false;
    }
    const QString dataFolder = platform::shell::withTrailingSeparator(alias->folder);
    // Removes at most one slash and then one backslash: "D:/Backup/" becomes "D:/Backup" and "a:\"
    // becomes "a:". The later code adds its own separator.
    const QString target = StripTrailingChar(StripTrailingChar(Edit1->text(), u'/'), u'\\');

    // Progress display processes events, so Escape or the window's close button can arrive in the
    // middle of a backup; done ignores them while this is set. The disabled buttons keep a second
    // backup from being started inside the first.
    m_running = true;
    for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, BitBtn1, BtnWechseln1})
        w->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunGuard guard{[this] {
                       hideProgress();
                       for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, BitBtn1, BtnWechseln1})
                           w->setEnabled(true);
                       m_running = false;
                   }};
    try {
        return IsFloppyTarget(target) ? writeFloppy(target, dataFolder) : writeArchive(target, dataFolder);
    } catch (const std::exception& e) {
        Dialogs::error(errorText(e), {}, this);
        return false;
    }
}

bool Tf_backup::writeArchive(const QString& target, const QString& dataFolder) {
    // Typed backslashes become the slashes Qt paths use, so "D:\Backup" is handled as "D:/Backup".
    const QString folder = QString(target).replace(u'\\', u'/');
    // mkpath also succeeds for a folder that already exists. The step is required because
    // WriteBackupArchive expects the folder to be there.
    if (!QDir().mkpath(folder)) {
        Dialogs::error(QStringLiteral("Could not create backup directory") + ": " + folder, {}, this);
        return false;
    }
    const QString archive = folder + u'/' + Edit2->text() + QLatin1String(kBackupExtension);
    // On "yes" the old archive is replaced only once the new one is complete.
    if (QFileInfo::exists(archive) && !confirmOverwrite(archive))
        return true;

    const BackupResult written = WriteBackupArchive(
        archive, platform::shell::programFolder(), dataFolder, m_database,
        [this] {
            // A server's dump may take a while.
            showProgress(true);
        },
        [this](const platform::archive::ZipProgress& p) {
            // The first progress report changes from the waiting text to the gauges; later reports
            // find Gauge1 shown and only move the bars. Without a connected database no waiting
            // text came before, and the gauges still appear here.
            if (Gauge1->isHidden()) {
                hideProgress();
                showProgress(false);
            }
            Gauge1->setValue(p.totalPercent);
            Gauge2->setValue(p.filePercent);
            QCoreApplication::processEvents();
        });
    hideProgress();
    Dialogs::message(BackupFinishedText(written.serverDump), this);
    return true;
}

bool Tf_backup::writeFloppy(const QString& target, const QString& dataFolder) {
    const QString base = target + u'/' + Edit2->text();
    if (QFileInfo::exists(base)) {
        if (!confirmOverwrite(base))
            return true;
        if (!QFile::remove(base)) {
            Dialogs::error("delete " + base + ": the file could not be deleted", {}, this);
            return false;
        }
    }
    FloppyBackup backup;
    backup.drive = QStringLiteral("a:");
    for (const char* name : {"ads.ini", "changes.log", "sqlrun.txt"})
        backup.files << QLatin1String(name);
    backup.files << dataFolder + QStringLiteral("*.*") << dataFolder + QStringLiteral("reports/*.*");
    backup.programFolder = platform::shell::programFolder();
    backup.tempFolder = qEnvironmentVariable("TEMP");
    if (backup.tempFolder.isEmpty())
        backup.tempFolder = QDir::tempPath();
    backup.zipFile = base + QLatin1String(kBackupExtension);
    // MakeZip has no progress callback, so only the waiting text can be shown.
    showProgress(true);
    QString error;
    if (!CallMakeZip(QStringLiteral("floppy"), backup, &error)) {
        hideProgress();
        Dialogs::error(error, {}, this);
        return false;
    }
    hideProgress();
    Dialogs::message(BackupFinishedText(false), this);
    return true;
}

bool Tf_backup::CallMakeZip(const QString& libraryName, const FloppyBackup& backup, QString* error) {
    std::unique_ptr<platform::shell::PluginLibrary> lib;
    try {
        lib = platform::shell::PluginLibrary::load(libraryName);
    } catch (const std::exception& e) {
        if (error)
            *error = "back up to " + backup.drive + ": " + QString::fromLocal8Bit(e.what());
        return false;
    }
    auto* makeZip = lib->function<MakeZipFunction>("MakeZip");
    if (!makeZip) {
        if (error)
            *error = "back up to " + backup.drive + ": the library " + lib->fileName() + " has no entry MakeZip";
        return false;
    }
    // The UTF-8 texts are kept in local variables so that the pointers handed to the library stay
    // valid throughout the call. They are gone once this method returns.
    const QByteArray drive = backup.drive.toUtf8();
    const QByteArray files = backup.files.join(u'\n').toUtf8();
    const QByteArray program = backup.programFolder.toUtf8();
    const QByteArray temp = backup.tempFolder.toUtf8();
    const QByteArray zip = backup.zipFile.toUtf8();
    makeZip(drive.constData(), files.constData(), program.constData(), temp.constData(), zip.constData());
    return true;
}

// Does nothing when the dialog exists or the data module does not, so ShowBackupDialog can call it
// each time. The clean-up below therefore runs only when a dialog is newly created.
void CreateBackupDialog() {
    if (f_backup || !DM)
        return;
    f_backup = new Tf_backup(DM->TblConfig, &DM->OssiraConnection);
    // What backups killed in an earlier run left: a copy of the database in
    // the temporary folder, an unfinished archive in the folder this
    // workstation backs up into (on a server installation its own setting,
    // not the shared configuration).
    try {
        RemoveBackupLeftovers(BackupFolderOffered(DM->TblConfig).replace(u'\\', u'/'));
    } catch (const std::exception& e) {
        // A failed clean-up is only logged, as it must not keep the program from starting or the
        // dialog from being used.
        qWarning().noquote() << "start: remove what an interrupted backup left:" << errorText(e);
    }
}

platform::ui::Button ShowBackupDialog() {
    CreateBackupDialog();
    // Without the data module there is no configuration table to build the dialog on, so the
    // pointer is still null here.
    if (!f_backup)
        throw std::runtime_error("show the backup dialog: the main data module does not exist");
    f_backup->exec();
    return f_backup->result();
}

// A failed backup leaves the dialog open, so this returns only after a finished backup, a kept
// archive, "No backup" or Cancel.
bool BackupAllowsClose() { return ShowBackupDialog() != Button::Cancel; }

} // namespace ossira5
