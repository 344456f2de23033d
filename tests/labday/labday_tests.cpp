// A laboratory's day, played on an installation made by the first start of
// the built main program in a child process: its own folder beside this test
// program with the built programs, their language files and designs, the
// database encrypted, the shipped data. The superuser logs in with the
// initial password the first start stored, types a first- and a
// second-trimester record through the default design, prints both reports and
// a batch of the two, exports a spreadsheet, fills the download table with the
// built tool and imports an AFP and a free beta-hCG line, runs the companion's
// shared-database export and opens it in its viewer, and runs the maintenance
// runner. Each step checks what the user sees: the figures of the window
// against the calculation called on its own, the written files through
// readers of their own (poppler's pdfinfo and pdftotext, openpyxl).
//
// The steps run in order on the one installation; a step whose earlier step
// did not leave its part fails at once and says which.
#include "defaultdesign.h"

#include "reports/tests/reportfixture.h"

#include "calc/gaformulas.h"
#include "calc/windows/gadialog.h"
#include "calc/ages.h"
#include "calc/calcglobals.h"
#include "calc/maternalagerisk.h"
#include "calc/recordcalc.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/languagetables.h"
#include "core/tablepasswordconfig.h"
#include "core/windows/login.h"
#include "export/exportcolumns.h"
#include "export/exportrun.h"
#include "import/importdatamodule.h"
#include "import/importsteps.h"
#include "settings/windows/upgradewindow.h"

#include "exportcontainer.h"
#include "handoff.h"
#include "sdbexport.h"
#include "viewexporteddataform.h"
#include "fileactionsform.h"
#include "exportdata.h"
#include "core/datamain.h"
#include "windows/mainform.h"
#include "windows/newlotwizard.h"

#include "crypto/blockciphers.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/table.h"
#include "shell/inifile.h"
#include "shell/paths.h"
#include "shell/tests/builtprogram.h"
#include "ui/dbcombobox.h"
#include "ui/dbgrid.h"
#include "ui/dbtext.h"
#include "ui/tests/datetyping.h"
#include "ui/tests/screenshots.h"
#include "ui/tests/testinput.h"
#include "ui/typeddateedit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <map>
#include <unistd.h>

namespace ossira5::test {
namespace {

using platform::shell::test::copyFolder;
using platform::shell::test::stopChild;
using platform::shell::test::waitUntilWaiting;
using platform::ui::ScriptedDialogs;

const QString kBin = QStringLiteral(SUITE_BIN_DIR);
const QDate kSampleDate(2026, 3, 2);
const QDate kLmp(2025, 11, 10); // 16 weeks before the sampling date

// One record as typed, and what the window showed of it once saved.
struct TypedRecord {
    QString patientCode;
    QString lastName;
    int patId = 0;
    int pregId = 0;
    std::map<QString, QString> shown; // control name -> text
};

// What the steps share: made by the first ones, released after the last.
struct Day {
    std::unique_ptr<QTemporaryDir> folder;
    QString program; // the installation folder with the programs
    QString user, password;
    bool installed = false;
    bool loggedIn = false;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<platform::db::Connection> db;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TMainForm> form;
    std::vector<TypedRecord> records;
    bool recalculated = false;
    QString previousCurrent;
    QByteArray previousDataHome;
};
Day& day() {
    static Day d;
    return d;
}

// The picture of a window for the documentation, when a folder is named for
// it (tools/labday-screenshots.sh runs the day under a display server).
void keepPicture(QWidget& window, const char* name) {
    const QString path = platform::ui::test::screenshotPath(QLatin1String(name));
    if (!path.isEmpty()) {
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    }
}

void placeProgram(const QString& name, const QString& folder) {
    platform::shell::test::placeProgram(kBin, name, folder);
}

// Starts one of the built programs of the installation folder, there, as a
// user starts it (headless; the user's data folder inside the installation).
void startProgram(QProcess& child, const QString& name, const QStringList& arguments,
                  QProcess::ProcessChannelMode channels = QProcess::MergedChannels) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(day().program).filePath(QStringLiteral("home")));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(day().program);
    child.setProcessChannelMode(channels);
    child.start(QDir(day().program).filePath(name), arguments);
}

// Writes a file of the installation folder, readable by its owner only.
void writeOwnFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool plainSqlite(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(16).startsWith("SQLite format 3");
}

// A number of a key as the installation's settings hold it: hexadecimal,
// least significant byte first.
QString keyText(QByteArray bigEndian) {
    std::reverse(bigEndian.begin(), bigEndian.end());
    return QString::fromLatin1(bigEndian.toHex().toUpper());
}

// The companion started on the installation: its data module and its main
// window, shown and activated as at its start.
struct Companion {
    Companion() {
        window.show();
        window.FormActivate();
        QApplication::processEvents();
    }
    harvel::TDM dm;
    harvel::TMainForm window;
};

// Takes the place of the desktop's file manager, which is shown the folder of
// a saved export.
class FolderShown : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& folder) { url = folder; }

public:
    QUrl url;
};

// The import's questions: none is expected for lines of a new patient.
class NoQuestions final : public TImportAnswers {
public:
    int ChooseReplicate(const TReplicateGroup& g, const std::vector<TKvtLine>&) override {
        ADD_FAILURE() << "the import asked for a replicate of group " << g.number;
        return -1;
    }
    bool ResolveInconsistency(TInconsistencyCase&) override {
        ADD_FAILURE() << "the import asked about an inconsistency";
        return false;
    }
    TMismatchAnswer ShowMismatchDialog(const TWorkRow&, const TPatientInfo&, const QString& proposed, int) override {
        ADD_FAILURE() << "the import asked about a mismatch for " << proposed.toStdString();
        return {true, TMismatchOption::None, {}};
    }
    std::optional<bool> ExistingValue(const TWorkRow&, double) override {
        ADD_FAILURE() << "the import asked about an existing value";
        return std::nullopt;
    }
    bool Validate(TValidation& v) override {
        v.ValidateAll();
        return true;
    }
};

// The steps lend the day's window, data module and connection to the
// fixture's typing helpers and take them back afterwards.
class LabDay : public DefaultDesignTest {
protected:
    void SetUp() override {
        Day& d = day();
        form = std::move(d.form);
        dm = std::move(d.dm);
        db = std::move(d.db);
        dialogs = std::move(d.dialogs);
        if (dialogs)
            takeMessages(); // each step looks at its own messages
    }
    void TearDown() override {
        Day& d = day();
        d.form = std::move(form);
        d.dm = std::move(dm);
        d.db = std::move(db);
        d.dialogs = std::move(dialogs);
    }
    static void TearDownTestSuite() {
        Day& d = day();
        d.form.reset();
        d.dm.reset();
        d.db.reset();
        d.dialogs.reset();
        Settings = TConfig{};
        AvailableMarkers = ProtocolMarkers = ReportMarkers = TMarkerSet();
        RiskAtDelivery = 0;
        FieldRangeError = false;
        platform::shell::setProgramFolderForTesting({});
        if (!d.previousCurrent.isEmpty())
            QDir::setCurrent(d.previousCurrent);
        if (d.previousDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", d.previousDataHome);
    }

    // The step stops at once when an earlier step did not leave its part.
    void needInstallation() { ASSERT_TRUE(day().installed) << "no installation: the first start did not make one"; }
    void needLogin() {
        ASSERT_NO_FATAL_FAILURE(needInstallation());
        ASSERT_TRUE(day().loggedIn && dm) << "nobody is logged in: the login step failed";
    }
    void needRecords() {
        ASSERT_NO_FATAL_FAILURE(needLogin());
        ASSERT_EQ(day().records.size(), 2u) << "the two records were not typed and saved";
    }

    // Types `text` into a date picker of the GA tool as a user does: the
    // picker emptied, the date typed with its separators.
    static void typeIntoPicker(QDateEdit* picker, const QString& text) {
        picker->setFocus();
        picker->selectAll();
        uitest::keyClick(picker, Qt::Key_Delete);
        uitest::keyClicks(picker, text);
    }
    // The GA tool opened from its button: the date of a method typed into
    // its picker (with the value the method needs, if any), the method
    // chosen, OK.
    struct GaToolEntry {
        const char* picker;
        QString typedDate; // empty: typed in the order the picker shows dates
        QDate date; // as the typed date must read
        const char* valueEdit; // none: the method needs only its date
        QString value;
        const char* method;    // its radio button
        const char* calc;      // its "=" button, which shows the GA
        const char* picture;   // the dialog's picture for the documentation
    };
    void datedByGaTool(const GaToolEntry& e) {
        auto* button = component<QPushButton>("btn_DBEDTGAWSample");
        ASSERT_NE(button, nullptr);
        bool typed = false;
        QDate shownDate;
        whenModal<Tf_Gesalter41>([&](Tf_Gesalter41* dialog) {
            auto* picker = dialog->findChild<QDateEdit*>(QLatin1String(e.picker));
            // Without a text of its own the date is typed in the order the picker shows it.
            typeIntoPicker(picker, e.typedDate.isEmpty() ? uitest::typedAs(e.date, picker->displayFormat()) : e.typedDate);
            if (e.valueEdit) {
                auto* value = dialog->findChild<QLineEdit*>(QLatin1String(e.valueEdit));
                value->setFocus();
                value->selectAll();
                uitest::keyClicks(value, e.value);
            } else {
                dialog->findChild<QRadioButton*>(QLatin1String(e.method))->setFocus();
            }
            shownDate = picker->date();
            uitest::mouseClick(dialog->findChild<QRadioButton*>(QLatin1String(e.method)), QPoint(4, 4));
            dialog->findChild<QPushButton*>(QLatin1String(e.calc))->click();
            keepPicture(*dialog, e.picture);
            typed = true;
            dialog->findChild<QPushButton*>("BitBtn1")->click();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the GA tool kept its window: " << dialogs->texts().join(" | ").toStdString();
                dialog->reject();
            }
        });
        button->click();
        QApplication::processEvents();
        ASSERT_TRUE(typed) << "the GA tool did not open";
        EXPECT_EQ(shownDate, e.date) << "the GA tool read the typed " << e.typedDate.toStdString();
        ASSERT_TRUE(uitest::showActive(form.get())) << "the main window is not active again after the GA tool";
    }
    // Saves the record on screen and keeps what the window shows of it.
    void saveAndKeep(const QString& patientCode, const QString& lastName, const QStringList& controls) {
        click(form->BitBtn3);
        ASSERT_TRUE(form->DataSaved) << takeMessages().join(" | ").toStdString();
        TypedRecord record;
        record.patientCode = patientCode;
        record.lastName = lastName;
        record.patId = dm->TblPatient["Pat_ID"].asInteger();
        record.pregId = dm->TblPatPreg["PatPreg_ID"].asInteger();
        for (const QString& c : controls) {
            auto* w = form->FindComponent(c);
            ASSERT_NE(w, nullptr) << c.toStdString();
            if (auto* edit = dynamic_cast<QLineEdit*>(w))
                record.shown[c] = edit->text();
            else if (auto* text = dynamic_cast<platform::ui::DBText*>(w))
                record.shown[c] = text->text();
            else
                FAIL() << c.toStdString() << " shows no text";
        }
        day().records.push_back(record);
    }
    // The first value of a statement on the installation.
    QVariant valueOf(const QString& sql, const Columns& params = {}) { return scalar(sql, params); }
    const TypedRecord& record(int i) { return day().records.at(i); }
};

// The first start of the built program, in a child process on a folder of
// its own: the database laid out with the initial password stored, and at the
// next start encrypted. A headless child cannot answer its windows (the
// message with the initial password, then the login): each start is stopped
// once it waits on its window, which is where a user takes over.
TEST_F(LabDay, TheFirstStartOfTheBuiltProgramMakesAnEncryptedInstallation) {
    Day& d = day();
    d.folder = std::make_unique<QTemporaryDir>(QCoreApplication::applicationDirPath() + "/labday-XXXXXX");
    ASSERT_TRUE(d.folder->isValid());
    d.program = d.folder->path();
    for (const char* p : {"Ossira5", "Harvel", "Ravelin", "kvtfill"})
        ASSERT_NO_FATAL_FAILURE(placeProgram(QLatin1String(p), d.program));
    ASSERT_NO_FATAL_FAILURE(copyFolder(kBin + "/lang", d.program + "/lang"));
    ASSERT_NO_FATAL_FAILURE(copyFolder(kBin + "/Designs", d.program + "/Designs"));
    for (const QString& f : QDir(kBin).entryList({"Lang_*.ini"}, QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(kBin).filePath(f), QDir(d.program).filePath(f)));
    const QString settings = QDir(d.program).filePath("tablepasswords.ini");
    const QString marker = QDir(d.program).filePath("Brenlow.dll");

    QString output;
    {
        QProcess first;
        startProgram(first, "Ossira5", {});
        ASSERT_TRUE(first.waitForStarted(10000));
        const bool waiting =
            waitUntilWaiting(first, [&] { return output.contains("A new database was laid out in"); }, output);
        stopChild(first);
        ASSERT_TRUE(waiting) << "the first start did not come to its message:\n" << output.toStdString();
    }
    // The console names where the password is, never the password.
    const platform::shell::IniFile ini(settings);
    d.user = ini.readString("InitialUser", "UserName");
    d.password = ini.readString("InitialUser", "Password");
    ASSERT_FALSE(d.user.isEmpty());
    ASSERT_FALSE(d.password.isEmpty());
    EXPECT_FALSE(output.contains(d.password)) << output.toStdString();
    EXPECT_EQ(QFileInfo(settings).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_TRUE(QFile::exists(QDir(d.program).filePath("ads.ini")));
    EXPECT_TRUE(QFile::exists(QDir(d.program).filePath("Data/tables.db")));
    EXPECT_FALSE(QFile::exists(QDir(d.program).filePath("Data/first-start.tmp")));
    ASSERT_TRUE(QFile::exists(marker)) << "the first start's encryption is still to come";

    // The next start finishes the first one: the tables are encrypted and the
    // marker goes; then it waits at the login.
    output.clear();
    {
        QProcess next;
        startProgram(next, "Ossira5", {});
        ASSERT_TRUE(next.waitForStarted(10000));
        const bool waiting = waitUntilWaiting(next, [&] { return !QFile::exists(marker); }, output);
        stopChild(next);
        ASSERT_TRUE(waiting) << "the next start did not come to the login:\n" << output.toStdString();
    }
    EXPECT_FALSE(plainSqlite(QDir(d.program).filePath("Data/tables.db")));
    EXPECT_FALSE(plainSqlite(QDir(d.program).filePath("Data/private.db")));
    d.installed = true;
}

// The start-up steps of the program on the installation (the third start),
// then the login window with the initial password.
TEST_F(LabDay, TheSuperuserLogsInWithTheInitialPassword) {
    ASSERT_NO_FATAL_FAILURE(needInstallation());
    Day& d = day();
    d.previousCurrent = QDir::currentPath();
    d.previousDataHome = qgetenv("XDG_DATA_HOME");
    QDir::setCurrent(d.program);
    qputenv("XDG_DATA_HOME", QDir(d.program).filePath("home").toUtf8());
    platform::shell::setProgramFolderForTesting(d.program);
    Settings = TConfig{};
    dialogs = std::make_unique<ScriptedDialogs>();
    EXPECT_FALSE(EnsureInstallation().databaseCreated) << "the installation was laid out again";
    {
        TdmInit init;
        init.showMessage = [](const QString& m) { platform::ui::Dialogs::message(m); };
        CheckDatabaseVersion(init, QStringLiteral(OSSIRA5_VERSION));
        EXPECT_EQ(InitLanguage(init).language, "eng");
        RunRestructureScript(init, LanguageTablesCopied(), {});
        dm = std::make_unique<TDM>();
        RunStatParamsUpgrade(init);
    }
    db = std::make_unique<platform::db::Connection>("labday");
    db->setAliasName("Ossira5");
    db->setPrivateTables({"OsParam", "Users41"});
    db->connect();

    UserLevel = 0;
    Tf_PWS login(dm->OssiraConnection);
    ASSERT_TRUE(uitest::showActive(&login));
    ASSERT_NO_FATAL_FAILURE(enter(login.Edit2));
    uitest::keyClicks(login.Edit2, d.user);
    ASSERT_NO_FATAL_FAILURE(enter(login.Edit1));
    uitest::keyClicks(login.Edit1, d.password);
    login.BitBtn1->click();
    QApplication::processEvents();
    EXPECT_EQ(UserLevel, 1) << takeMessages().join(" | ").toStdString();
    EXPECT_EQ(CurrentUserName, d.user);
    EXPECT_EQ(takeMessages(), QStringList());
    d.loggedIn = UserLevel == 1;
}

// A first-trimester combined record dated by the GA tool (its scan date
// typed) and a second-trimester quadruple record dated by the last period,
// both typed through the shipped design and saved.
TEST_F(LabDay, AFirstAndASecondTrimesterRecordAreTypedAndSaved) {
    ASSERT_NO_FATAL_FAILURE(needLogin());
    form = std::make_unique<TMainForm>();
    ASSERT_TRUE(uitest::showActive(form.get()));
    takeMessages();
    // The examination the window appends on the new installation is no line
    // of the list and is not flagged for the shared database.
    EXPECT_EQ(valueOf("SELECT COUNT(*) FROM OsPatient").toInt(), 1);
    form->PageControl1->setCurrentWidget(form->TabSheet1);
    QApplication::processEvents();
    EXPECT_EQ(form->DBGrid1->datasetModel().rowCount(), 0);
    EXPECT_EQ(valueOf("SELECT COUNT(*) FROM OsPatient WHERE Exportflag = 1").toInt(), 0);

    struct Entry {
        const char* control;
        const char* text;
        bool fromList = false; // chosen from a lookup list, not typed
    };
    const struct {
        const char* code;
        const char* lastName;
        const char* firstName;
        QDate dob;
        GaToolEntry dating;
        std::vector<Entry> entries;
        QStringList shown; // the figures kept for the later steps
    } records[] = {
        {"LD-1", "Erste", "Mia", QDate(1991, 1, 10),
         {"date_CRLRobinson", "2.3.26", kSampleDate, "value_CRLRobinson", "60", "RadioButton1", "Rechner_CRLRobinson",
          "labday-ga-crl-date.png"},
         {{"DBEDTWeight", "64"}, {"DBEDTNTMax", "1.9"}, {"Ultrasoner_ID", "EXAMPLE SONOGRAPHER", true},
          {"DBEDTFB", "50"}, {"DBEDTPAPP", "0.9"}},
         {"DBEDTGAWSample", "DBEDTGADIWSample", "DBEDTFBMoM", "DBEDTPAPPMoM", "DBEDTNTCorrMoM",
          "SrcPatRiskCombinedRiskDbTxt", "SrcPatRiskBioChemRiskDbTxt", "SrcPatRiskAgeRiskDbTxt"}},
        {"LD-2", "Zweite", "Lea", QDate(1991, 8, 17),
         {"date_LMP", "10/11/2025", kLmp, nullptr, {}, "RadioButton6", "Rechner_LMP", "labday-ga-lmp-date.png"},
         {{"DBEDTWeight", "64"}, {"DBEDTAFP", "30"}, {"DBEDTHCG", "60000"}, {"DBEDTUE3", "0.7"}, {"DBEDTInh", "0.25"}},
         {"DBEDTGAWSample", "DBEDTGADIWSample", "DBEDTAFPMoM", "DBEDTHCGMoM", "DBEDTUE3MoM", "DBEDTInhMoM",
          "SrcPatRiskBioChemRiskDbTxt", "SrcPatRiskAgeRiskDbTxt"}},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.lastName);
        click(form->BitBtn1);
        typeText("DBEDTPatientCode", r.code);
        typeText("DBEDTLastName", r.lastName);
        typeText("DBEDTFirstName", r.firstName);
        typeDate("dbdtp_DOB", r.dob);
        typeDate("dbdtp_SampleDate", kSampleDate);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(datedByGaTool(r.dating));
        for (const Entry& e : r.entries)
            e.fromList ? choose(e.control, e.text) : typeText(e.control, e.text);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(takeMessages(), QStringList());
        ASSERT_NO_FATAL_FAILURE(saveAndKeep(r.code, r.lastName, r.shown));
    }
    EXPECT_EQ(valueOf("SELECT COUNT(*) FROM OsPatient WHERE PatientCode IN ('LD-1', 'LD-2')").toInt(), 2);
    keepPicture(*form, "labday-main-window.png");
}

// Tab through the Patient tab of the shipped design, on a new record: each
// panel's controls come row by row, each row from left to right as the
// window shows them (the marker values, then their MoMs), and a row of
// values typed with Tab between them lands in the fields it was meant for.
// The record is deleted again.
TEST_F(LabDay, TabGoesThroughTheRowsOfThePatientTabAsTheyAreTyped) {
    ASSERT_NO_FATAL_FAILURE(needRecords());
    click(form->BitBtn1);
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    QApplication::processEvents();
    // What the eye reads: on each panel in turn, the controls that take the
    // focus by Tab, by their row and then their place in the row.
    QStringList reading;
    for (int n = 1;; ++n) {
        auto* panel = qobject_cast<QWidget*>(form->FindComponent(QStringLiteral("Panel%1").arg(n)));
        if (!panel)
            break;
        if (panel->parentWidget() != form->TabSheet2 || !panel->isVisible())
            continue;
        std::vector<QWidget*> controls;
        for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                controls.push_back(w);
        std::sort(controls.begin(), controls.end(), [](QWidget* a, QWidget* b) {
            return std::make_pair(a->y(), a->x()) < std::make_pair(b->y(), b->x());
        });
        for (QWidget* w : controls)
            reading << w->objectName();
    }
    ASSERT_GT(reading.size(), 20) << reading.join(" ").toStdString();
    for (const char* meant : {"DBEDTNTMax", "Ultrasoner_ID", "DBEDTAFP", "DBEDTHCG", "DBEDTAFPMoM", "DBEDTInhMoM"})
        ASSERT_TRUE(reading.contains(QLatin1String(meant))) << meant << ": " << reading.join(" ").toStdString();
    // The walk by Tab from the first control on, nothing typed.
    auto* first = component<QWidget>(reading.front());
    ASSERT_NO_FATAL_FAILURE(enter(first));
    QStringList walked{reading.front()};
    for (int i = 1; i < reading.size(); ++i) {
        uitest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        // A date picker's or a list's own line edit stands for its control.
        while (now && now->objectName().isEmpty() && now->parentWidget())
            now = now->parentWidget();
        walked << (now ? now->objectName() : QStringLiteral("(none)"));
    }
    EXPECT_EQ(walked.join(" ").toStdString(), reading.join(" ").toStdString());
    const auto at = [&](const char* name) { return walked.indexOf(QLatin1String(name)); };
    EXPECT_EQ(at("DBEDTHCG"), at("DBEDTAFP") + 1);
    EXPECT_EQ(at("DBEDTAFP"), at("Ultrasoner_ID") + 1); // from the ultrasound rows to the markers
    EXPECT_GT(at("DBEDTAFPMoM"), at("DBEDTInh"));
    EXPECT_EQ(takeMessages(), QStringList());

    // A row of values typed with Tab between them.
    auto* afp = component<QLineEdit>("DBEDTAFP");
    ASSERT_NO_FATAL_FAILURE(enter(afp));
    uitest::keyClicks(afp, QStringLiteral("32.1"));
    uitest::keyClick(afp, Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), component<QWidget>("DBEDTHCG"));
    uitest::keyClicks(QApplication::focusWidget(), QStringLiteral("18000"));
    uitest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), component<QWidget>("DBEDTFB"));
    EXPECT_EQ(takeMessages(), QStringList()) << "a question about a typed MoM";
    EXPECT_DOUBLE_EQ(dm->TblPatMark["AFP"].asFloat(), 32.1);
    EXPECT_DOUBLE_EQ(dm->TblPatMark["HCG"].asFloat(), 18000);
    EXPECT_NE(dm->TblPatMark["AFPMoM"].asFloat(), 18000);

    dialogs->reply(platform::ui::Button::Yes);
    click(form->BitBtn2);
    EXPECT_EQ(valueOf("SELECT COUNT(*) FROM OsPatMark WHERE HCG = 18000").toInt(), 0) << "the record was not deleted";
    takeMessages();
}

// The figures the window showed, against the calculation called on the
// saved records by itself: the GA by its formula, the MoMs and risks by the
// record calculation on a data module of their own.
TEST_F(LabDay, TheShownFiguresAreThoseOfTheCalculation) {
    ASSERT_NO_FATAL_FAILURE(needRecords());
    form.reset(); // the program closed and started again
    dm.reset();
    dm = std::make_unique<TDM>();
    // The scan of the first record was on its sampling day; the second is dated by its last period.
    qint32 weeks[2] = {}, days[2] = {};
    ASSERT_TRUE(GAFromCRLRobinson(weeks[0], days[0], 60));
    GAFromLMP(weeks[1], days[1], DayNumber(kSampleDate), DayNumber(kLmp), 28);
    for (int i = 0; i < 2; ++i) {
        const TypedRecord& r = record(i);
        SCOPED_TRACE(r.lastName.toStdString());
        EXPECT_EQ(r.shown.at("DBEDTGAWSample").trimmed().toInt(), weeks[i]);
        EXPECT_EQ(r.shown.at("DBEDTGADIWSample").trimmed().toInt(), days[i]);

        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", r.patId));
        SetRiskAtDeliveryFromRecord(dm->TblPatPreg);
        CalcRecordRisks({dm->TblPatient, dm->TblPatPreg, dm->TblPatMark, dm->TblPatScan, dm->TblPatRisk,
                         dm->TblMedList, dm->TblWeightRegr, dm->tblNTMedians, dm->TblTests, dm->TblCalcs});
        for (const auto& [control, text] : r.shown) {
            SCOPED_TRACE(control.toStdString());
            if (control.endsWith("MoM")) {
                const QString column = control.mid(5); // DBEDT<column>
                platform::db::Dataset& row = column.startsWith("NT") ? dm->TblPatScan : dm->TblPatMark;
                ASSERT_FALSE(row[column].isNull());
                EXPECT_NEAR(text.toDouble(), row[column].asFloat(), 0.005 + 1e-9) << text.toStdString();
            } else if (control.startsWith("SrcPatRisk")) {
                const QString column = control.mid(10).chopped(5); // SrcPatRisk<column>DbTxt
                ASSERT_FALSE(dm->TblPatRisk[column].isNull());
                EXPECT_EQ(text.trimmed(), QStringLiteral("1:%1").arg(dm->TblPatRisk[column].asInteger()));
            }
        }
    }
    day().recalculated = !HasFailure();
}

// Both reports and a batch of the two, written as PDF files, read by
// pdfinfo and pdftotext: a page each, the patient, her risks and the
// laboratory's letterhead as shipped; every printed report archived.
TEST_F(LabDay, BothReportsAndABatchOfTheTwoArePrintedToPdf) {
    ASSERT_NO_FATAL_FAILURE(needRecords());
    const QString out = QDir(day().program).filePath("printed");
    ASSERT_TRUE(QDir().mkpath(out));
    PdfDialogs pdf(out);
    Tf_reptriple report(*dm);
    const auto expectReport = [&](const QString& page, const TypedRecord& r) {
        EXPECT_TRUE(page.contains(r.lastName)) << page.toStdString();
        EXPECT_TRUE(page.contains("EXAMPLE LABORATORY OF PRENATAL SCREENING")) << page.toStdString();
        for (const char* risk : {"SrcPatRiskBioChemRiskDbTxt", "SrcPatRiskAgeRiskDbTxt"})
            EXPECT_TRUE(page.contains(r.shown.at(risk).trimmed())) << risk << " " << page.toStdString();
    };
    for (int i = 0; i < 2; ++i) {
        report.PrintPatientReport(record(i).patId);
        ASSERT_EQ(pdf.previews.size(), size_t(i + 1)) << takeMessages().join(" | ").toStdString();
        const PopplerPages read = ReadWithPoppler(pdf.previews.back());
        ASSERT_EQ(read.count, 1) << pdf.previews.back().toStdString();
        expectReport(read.texts.value(0), record(i));
    }
    report.PrintReportBatch({record(0).patId, record(1).patId});
    EXPECT_EQ(takeMessages(), QStringList());
    const PopplerPages batch = ReadWithPoppler(QDir(out).filePath("printer.pdf"));
    platform::ui::test::keepScreenshotFile(QDir(out).filePath("printer.pdf"), "labday-batch.pdf");
    ASSERT_EQ(batch.count, 2);
    ASSERT_EQ(batch.texts.size(), 2);
    for (int i = 0; i < 2; ++i)
        expectReport(batch.texts[i], record(i));
    EXPECT_EQ(valueOf("SELECT COUNT(*) FROM OsPatHistReports").toInt(), 4);
    EXPECT_EQ(valueOf("SELECT SUM(ReportCount) FROM OsPatPreg").toInt(), 4);
}

// The export of the two records to a spreadsheet, read back by openpyxl.
TEST_F(LabDay, TheRecordsAreExportedToAWorkbook) {
    ASSERT_NO_FATAL_FAILURE(needRecords());
    if (QProcess::execute("/usr/bin/python3", {"-c", "import openpyxl"}) != 0)
        GTEST_SKIP() << "python3 with openpyxl (Debian python3-openpyxl) is not installed: the workbook cannot be read";
    for (const char* f : {"PatientCode", "LastName"})
        exec("UPDATE OsStatParams SET Checked = TRUE WHERE ParameterTable = 'OsPatient' AND ParameterField = :f", {{"f", f}});
    exec("UPDATE OsStatParams SET Checked = TRUE WHERE ParameterTable = 'OsPatPreg' AND ParameterField = 'SampleDate'");
    exec("UPDATE OsStatParams SET Checked = TRUE WHERE ParameterTable = 'OsPatRisks' AND ParameterField = 'BioChemRisk'");
    platform::db::Table statParams(db.get(), "tblStatParams", "OsStatParams");
    statParams.afterOpen = TableAfterOpenEncryption;
    statParams.open();
    const TExportSQL sql = BuildExportSQL(*db, statParams, LoadExportColumns(*db), TExportFormat::Excel, {});
    statParams.close();
    ASSERT_TRUE(sql.UnknownName.isEmpty()) << sql.UnknownName.toStdString();
    TExportJob job;
    job.Sql = sql.Sql + "\n order by OsPatient_PatientCode";
    job.Titles = sql.Titles;
    job.Format = TExportFormat::Excel;
    job.FileName = QDir(day().program).filePath("export.xlsx");
    job.Total = 2;
    ASSERT_EQ(RunExport(*db, job), TExportResult::Written);

    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import sys, openpyxl\n"
                  "for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):\n"
                  "    print('|'.join(v.strftime('%Y-%m-%d') if hasattr(v, 'strftime') else str(v) for v in row))\n",
                  job.FileName});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList rows = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3) << rows.join("\n").toStdString();
    const QStringList titles = rows[0].split('|');
    const int code = titles.indexOf("Patient number"), name = titles.indexOf("Name"),
              date = titles.indexOf("Sample date"), risk = titles.indexOf("Biochemical risk T21");
    ASSERT_TRUE(code >= 0 && name >= 0 && date >= 0 && risk >= 0) << rows[0].toStdString();
    for (int i = 0; i < 2; ++i) {
        const QStringList cells = rows[i + 1].split('|');
        SCOPED_TRACE(rows[i + 1].toStdString());
        ASSERT_EQ(cells.size(), titles.size());
        EXPECT_EQ(cells[code], record(i).patientCode);
        EXPECT_EQ(cells[name], record(i).lastName);
        EXPECT_EQ(cells[date], kSampleDate.toString(Qt::ISODate)); // a date cell
        EXPECT_EQ(QStringLiteral("1:%1").arg(cells[risk].toDouble()),
                  record(i).shown.at("SrcPatRiskBioChemRiskDbTxt").trimmed());
    }
}

// The analyser's lines written into the download table by the built tool
// (a Windows-1252 file, as the analyser writes it), then imported: a new
// patient with her AFP and free beta-hCG stored.
TEST_F(LabDay, TheAnalyserLinesAreFilledInByTheToolAndImported) {
    ASSERT_NO_FATAL_FAILURE(needLogin());
    const QString csv = QDir(day().program).filePath("results.csv");
    ASSERT_NO_FATAL_FAILURE(writeOwnFile(csv, "Lastname,Firstname,Date,Time,Analyt,Result,Birth,PatID,LabID\r\n"
                                              "M\xFCller,Ann,2026-03-02,2026-03-02 10:00:00,AFP,30,1990-01-01,LD-3,\r\n"
                                              "M\xFCller,Ann,2026-03-02,2026-03-02 10:05:00,FB1,50,1990-01-01,LD-3,\r\n"));
    QProcess tool;
    startProgram(tool, "kvtfill", {csv});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(tool.readAll());
    ASSERT_EQ(tool.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("2 results written into KVT_REC4")) << said.toStdString();

    CurrentUserName = day().user;
    TdmKORDL download(*dm);
    NoQuestions answers;
    ASSERT_EQ(KORVENTADownload(download, answers, nullptr), TImportResult::Finished)
        << takeMessages().join(" | ").toStdString();
    EXPECT_EQ(takeMessages().join(" | "), "The Download procedure has been finished successfully.\n"
                                          "The validated records were stored in the OSSIRA database.");
    const QVariant preg = valueOf("SELECT g.PatPreg_ID FROM OsPatPreg g, OsPatient p WHERE g.Pat_ID = p.Pat_ID AND "
                                  "p.PatientCode = 'LD-3'");
    ASSERT_FALSE(preg.isNull()) << "no pregnancy of LD-3: " << takeMessages().join(" | ").toStdString();
    EXPECT_EQ(valueOf("SELECT LastName FROM OsPatient WHERE PatientCode = 'LD-3'").toString(), QStringLiteral("M\u00FCller"));
    EXPECT_DOUBLE_EQ(valueOf("SELECT AFP FROM OsPatMark WHERE PatPreg_ID = :g", {{"g", preg}}).toDouble(), 30);
    EXPECT_DOUBLE_EQ(valueOf("SELECT FB FROM OsPatMark WHERE PatPreg_ID = :g", {{"g", preg}}).toDouble(), 50);
    EXPECT_EQ(valueOf("SELECT COUNT(*) FROM KVT_REC4").toInt(), 0) << "every line was taken";
}

// The companion's monthly export from its main window, with a test key set
// in the installation's settings: the container saved by the hand-off
// dialog, opened by the receiving side's private key, and the rows seen in
// the export's viewer.
TEST_F(LabDay, TheSharedDatabaseExportRunsAndItsViewerShowsTheRows) {
    ASSERT_NO_FATAL_FAILURE(needRecords());
    const platform::crypto::RsaKeyPair keys = platform::crypto::generateRsaKeyPair(1024);
    const QString settings = DefaultTablePasswordConfigPath();
    {
        platform::shell::IniFile ini(settings);
        ini.writeString("SharedDatabase", "PublicKeyModulus", keyText(keys.publicKey.modulus));
        ini.writeString("SharedDatabase", "PublicKeyExponent", keyText(keys.publicKey.exponent));
        ini.saveOwnerOnly();
    }
    EXPECT_EQ(QFileInfo(settings).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    const harvel::TSharedDbInstallation installation = harvel::LoadSharedDbInstallation(settings);
    ASSERT_EQ(installation.PublicKey.modulus, keys.publicKey.modulus);
    const int flagged = valueOf("SELECT COUNT(*) FROM OsPatient WHERE ExportFlag = 1").toInt();
    EXPECT_GE(flagged, 2) << "the saved records are flagged for the export";

    const int exportLogRows = valueOf("SELECT COUNT(*) FROM OsSDBExports").toInt();
    // The companion's Export button; in its hand-off dialog the container is
    // saved into a folder chosen in the folder dialog.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const QString sent = QDir(day().program).filePath("sent");
    ASSERT_TRUE(QDir().mkpath(sent));
    Companion companion;
    ASSERT_EQ(companion.dm.ConnectError(), QString());
    harvel::TMainForm& window = companion.window;
    bool handedOff = false, folderChosen = false;
    whenModal<harvel::TFileActionsForm>([&](harvel::TFileActionsForm* handOff) {
        handedOff = true;
        keepPicture(*handOff, "labday-harvel-hand-off.png");
        // The language file's texts, not the built-in placeholders ("#...").
        for (const QAbstractButton* b : std::initializer_list<const QAbstractButton*>{handOff->REmail, handOff->RSave,
                                                                                     handOff->BDoAction})
            EXPECT_FALSE(b->text().startsWith(u'#')) << b->text().toStdString();
        whenModal<QFileDialog>([&](QFileDialog* folders) {
            auto* typed = folders->findChild<QLineEdit*>("fileNameEdit");
            if (!typed) {
                ADD_FAILURE() << "the folder dialog has no name box";
                folders->reject();
                return;
            }
            folderChosen = true;
            typed->setFocus();
            typed->clear();
            uitest::keyClicks(typed, sent);
            static_cast<QDialog*>(folders)->accept(); // as its Choose button
        });
        handOff->RSave->click();
        handOff->BDoAction->click();
        if (handOff->isVisible()) {
            ADD_FAILURE() << "the hand-off dialog stayed: " << dialogs->texts().join(" | ").toStdString();
            handOff->reject();
        }
    });
    FolderShown shown;
    QDesktopServices::setUrlHandler("file", &shown, "open");
    window.bExport->click();
    QApplication::processEvents();
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(QDir(shown.url.toLocalFile()).canonicalPath(), QDir(sent).canonicalPath())
        << "the folder of the saved container is shown";
    ASSERT_TRUE(handedOff) << "no hand-off dialog: " << takeMessages().join(" | ").toStdString();
    EXPECT_TRUE(folderChosen);
    const QStringList containers = QDir(sent).entryList({"*.oxp"}, QDir::Files);
    ASSERT_EQ(containers.size(), 1) << takeMessages().join(" | ").toStdString();
    const QString container = QDir(sent).filePath(containers[0]);
    EXPECT_EQ(QFileInfo(container).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(valueOf("SELECT COUNT(*) FROM OsPatient WHERE ExportFlag = 1").toInt(), 0);
    EXPECT_GT(valueOf("SELECT COUNT(*) FROM OsSDBExports").toInt(), exportLogRows) << "the export is not logged";
    keepPicture(window, "labday-harvel-main-window.png");

    // The receiving side opens it with its private key: the files of the
    // export, without the patients' names.
    QFile file(container);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QTemporaryDir received;
    harvel::DecryptExportFile(file.readAll(), received.filePath("export.zip"), keys.privateKey, std::nullopt);
    QStringList names;
    QByteArray everything;
    for (const QString& path : harvel::UnzipToFolder(received.filePath("export.zip"), received.path())) {
        names << QFileInfo(path).fileName();
        QFile part(path);
        EXPECT_TRUE(part.open(QIODevice::ReadOnly)) << path.toStdString();
        everything += part.readAll();
    }
    for (const char* expected : {"Metadata.xml", "FileList.xml", "OsPatient.xml", "OsPatMark.xml"})
        EXPECT_TRUE(names.contains(QLatin1String(expected))) << expected << " not in " << names.join(", ").toStdString();
    for (const TypedRecord& r : day().records)
        EXPECT_FALSE(everything.contains(r.lastName.toUtf8())) << r.lastName.toStdString() << " left the laboratory";

    // Its viewer, from the companion's button, shows the exported patients.
    ASSERT_TRUE(window.BViewExportedData->isEnabled());
    int viewedPatients = -1;
    whenModal<harvel::TViewExportedDataForm>([&](harvel::TViewExportedDataForm* viewer) {
        QApplication::processEvents();
        if (auto* grid = viewer->Grid("OsPatient"))
            viewedPatients = grid->datasetModel().rowCount();
        keepPicture(*viewer, "labday-harvel-viewer.png");
        viewer->reject();
    });
    window.BViewExportedData->click();
    QApplication::processEvents();
    EXPECT_EQ(viewedPatients, flagged) << takeMessages().join(" | ").toStdString();
}

// The companion's main window opened on the installation (its first
// activation sets up its tables), and a new lot recorded by its wizard with
// the instrument typed into it.
TEST_F(LabDay, TheCompanionsWizardStoresANewLotWithItsInstrument) {
    ASSERT_NO_FATAL_FAILURE(needLogin());
    Companion companion;
    ASSERT_EQ(companion.dm.ConnectError(), QString());
    harvel::TMainForm& window = companion.window;
    EXPECT_EQ(takeMessages().join(" | ").toStdString(), "");

    harvel::Tf_NewRecrd wizard(companion.dm, &window);
    wizard.show();
    wizard.FormActivate();
    wizard.ComboBox1->setCurrentIndex(wizard.ComboBox1->findText("AFP"));
    ASSERT_TRUE(wizard.Button1->isEnabled()) << "AFP is not in the wizard's marker list";
    wizard.Button1Click();
    QLineEdit* instrument = wizard.ComboBox2->lineEdit();
    ASSERT_NE(instrument, nullptr);
    instrument->setFocus();
    instrument->selectAll();
    uitest::keyClick(instrument, Qt::Key_Backspace);
    uitest::keyClicks(instrument, "KORVENTA 2000");
    wizard.Edit1->setFocus(); // the instrument box is left
    uitest::keyClicks(wizard.Edit1, "AF2603-01");
    wizard.wwDBDateTimePicker1->setFocus();
    // In the order of the workstation's dates.
    uitest::keyClicks(wizard.wwDBDateTimePicker1,
                      uitest::typedAs(QDate(2026, 3, 1), wizard.wwDBDateTimePicker1->displayFormat()));
    // A marker without a lot before has no unit yet: the unit of the median lists.
    const int unit = wizard.ComboBox3->findText("ng/ml", Qt::MatchFixedString);
    ASSERT_GE(unit, 0) << "no unit ng/ml in the wizard's list";
    wizard.ComboBox3->setCurrentIndex(unit);
    QApplication::processEvents();
    keepPicture(wizard, "labday-harvel-new-lot.png");
    ASSERT_TRUE(wizard.AdvGlassButton1->isEnabled())
        << "instrument " << wizard.ComboBox2->currentText().toStdString() << ", lot " << wizard.Edit1->text().toStdString()
        << ", start " << wizard.wwDBDateTimePicker1->text().toStdString() << ", unit "
        << wizard.ComboBox3->currentText().toStdString();
    EXPECT_TRUE(wizard.AdvGlassButton1Click()) << takeMessages().join(" | ").toStdString();
    EXPECT_EQ(valueOf("SELECT Instrument FROM OsLots WHERE LOTNumber = 'AF2603-01'").toString(), "KORVENTA 2000");
    EXPECT_EQ(valueOf("SELECT StartDate FROM OsLots WHERE LOTNumber = 'AF2603-01'").toDate(), QDate(2026, 3, 1));
    EXPECT_FALSE(valueOf("SELECT ID_Instrument FROM OsLots WHERE LOTNumber = 'AF2603-01'").isNull());
}

// The stored figures of a record, every column of its pregnancy, scan,
// marker and risk rows but those that name the record or its times; the
// values as text, so that a difference shows what it is.
std::map<QString, QString> storedFigures(TDM& dm) {
    static const QStringList notFigures{"Pat_ID",      "PatPreg_ID",  "PatScan_ID",     "PatMark_ID",   "PatRisk_ID",
                                        "PatientCode", "SampleCode",  "CreatedDate",    "CalculationDate",
                                        "UserAbbrev",  "ReportCount", "Selected",       "ReportDate"};
    std::map<QString, QString> figures;
    for (platform::db::Dataset* row : std::initializer_list<platform::db::Dataset*>{&dm.TblPatPreg, &dm.TblPatScan,
                                                                                     &dm.TblPatMark, &dm.TblPatRisk})
        for (const auto& f : row->fields())
            if (!f->isCalculated() && !notFigures.contains(f->fieldName(), Qt::CaseInsensitive))
                figures[row->name() + "." + f->fieldName()] =
                    f->isNull() ? QStringLiteral("(null)") : f->value().toString();
    return figures;
}

// What one record's figures differ in, one line each.
QStringList differences(const std::map<QString, QString>& a, const std::map<QString, QString>& b) {
    QStringList out;
    for (const auto& [column, value] : a)
        if (b.count(column) == 0 || b.at(column) != value)
            out << column + ": " + value + " / " + (b.count(column) ? b.at(column) : QStringLiteral("(none)"));
    return out;
}

// A first- and a second-trimester record typed through the shipped design in
// several orders of their fields (the sonographer, the ultrasound with its
// date, the NT, the markers, the weight first or last): each order stores
// the figures that every other order stores and that a Re-calculate of the
// record gives, and shows and prints the NT and the combined risk.
TEST_F(LabDay, TheFiguresOfARecordDoNotDependOnTheOrderItsFieldsAreTypedIn) {
    ASSERT_NO_FATAL_FAILURE(needLogin());
    form = std::make_unique<TMainForm>();
    ASSERT_TRUE(uitest::showActive(form.get()));
    takeMessages();

    struct Entry {
        enum Kind { Typed, FromList, Ultrasound } kind;
        const char* control; // the edit or list; for the ultrasound its CRL
        const char* text;
    };
    const Entry sonographer{Entry::FromList, "Ultrasoner_ID", "EXAMPLE SONOGRAPHER"};
    const Entry ultrasound{Entry::Ultrasound, nullptr, "60"}; // CRL 60 mm: 12+2 at the scan
    const Entry nt{Entry::Typed, "DBEDTNTMax", "2.0"};
    const Entry weightEntry{Entry::Typed, "DBEDTWeight", "64"};
    const Entry fb{Entry::Typed, "DBEDTFB", "40"}, papp{Entry::Typed, "DBEDTPAPP", "2.0"};
    const Entry afp{Entry::Typed, "DBEDTAFP", "30"}, hcg{Entry::Typed, "DBEDTHCG", "60000"};
    const Entry ue3{Entry::Typed, "DBEDTUE3", "0.7"}, inh{Entry::Typed, "DBEDTInh", "0.25"};
    const struct Case {
        const char* name;
        QDate dob, sampleDate, scanDate;
        bool combined; // the combined risk with the NT is one of its risks
        std::vector<std::vector<Entry>> orders;
    } cases[] = {
        {"first trimester", QDate(1992, 2, 2), QDate(2026, 12, 14), QDate(2026, 12, 14), true,
         {{ultrasound, fb, papp, nt, weightEntry, sonographer},
          {weightEntry, sonographer, nt, fb, papp, ultrasound},
          {nt, ultrasound, sonographer, papp, fb, weightEntry},
          {papp, weightEntry, fb, sonographer, ultrasound, nt}}},
        // Sampled four weeks after the scan that dated the pregnancy and measured the NT.
        {"second trimester", QDate(1991, 8, 17), QDate(2026, 12, 14), QDate(2026, 11, 16), false,
         {{ultrasound, afp, hcg, ue3, inh, nt, sonographer, weightEntry},
          {weightEntry, sonographer, nt, inh, ue3, hcg, afp, ultrasound},
          {afp, nt, ultrasound, hcg, sonographer, weightEntry, ue3, inh}}},
    };
    const QString out = QDir(day().program).filePath("typing-orders");
    ASSERT_TRUE(QDir().mkpath(out));
    PdfDialogs pdf(out);
    Tf_reptriple report(*dm);
    int typed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, QString> first;
        for (size_t order = 0; order < c.orders.size(); ++order) {
            SCOPED_TRACE("order " + std::to_string(order + 1));
            const QString code = QStringLiteral("ORD-%1").arg(++typed);
            click(form->BitBtn1);
            typeText("DBEDTPatientCode", code);
            typeText("DBEDTLastName", "Reihenfolge");
            typeText("DBEDTFirstName", code);
            typeDate("dbdtp_DOB", c.dob);
            typeDate("dbdtp_SampleDate", c.sampleDate);
            ASSERT_FALSE(HasFatalFailure());
            for (const Entry& e : c.orders[order]) {
                if (e.kind == Entry::Ultrasound)
                    ASSERT_NO_FATAL_FAILURE(datedByGaTool({"date_CRLRobinson", {}, c.scanDate, "value_CRLRobinson",
                                                           QLatin1String(e.text), "RadioButton1", "Rechner_CRLRobinson",
                                                           "labday-ga-crl-order.png"}));
                else if (e.kind == Entry::FromList)
                    choose(e.control, e.text);
                else
                    typeText(e.control, e.text);
                ASSERT_FALSE(HasFatalFailure()) << (e.control ? e.control : "ultrasound");
            }
            EXPECT_EQ(takeMessages(), QStringList());
            click(form->BitBtn3);
            ASSERT_TRUE(form->DataSaved) << takeMessages().join(" | ").toStdString();
            const int patId = dm->TblPatient["Pat_ID"].asInteger();
            const std::map<QString, QString> stored = storedFigures(*dm);
            const QString shownNT = shownText("DBEDTNTCorrMoM");
            auto* combinedDisplay = component<platform::ui::DBText>("SrcPatRiskCombinedRiskDbTxt");
            ASSERT_NE(combinedDisplay, nullptr);
            const QString shownCombined = combinedDisplay->text();
            EXPECT_FALSE(dm->TblPatScan["NTCorrMoM"].isNull()) << "no NT MoM";
            EXPECT_FALSE(shownNT.trimmed().isEmpty()) << "the NT MoM is not shown";
            if (c.combined) {
                EXPECT_GT(dm->TblPatRisk["CombinedRisk"].asInteger(), 0) << "no combined risk";
                EXPECT_EQ(shownCombined.trimmed(), QStringLiteral("1:%1").arg(dm->TblPatRisk["CombinedRisk"].asInteger()));
            }

            // The same record re-calculated gives what the typing stored.
            dialogs->reply(platform::ui::Button::Yes);
            click(form->btnRecalc);
            click(form->BitBtn3);
            ASSERT_TRUE(form->DataSaved) << takeMessages().join(" | ").toStdString();
            EXPECT_EQ(takeMessages(), QStringList{"Re-calculation deletes your previous median. Do you want to proceed?"});
            EXPECT_EQ(differences(stored, storedFigures(*dm)).join("\n").toStdString(), "")
                << "typed and re-calculated differ";
            // And every order what the first stored.
            if (order == 0)
                first = stored;
            else
                EXPECT_EQ(differences(first, stored).join("\n").toStdString(), "") << "the orders differ";

            // The printed report names the NT MoM and the combined risk as the window shows them.
            report.PrintPatientReport(patId);
            ASSERT_FALSE(pdf.previews.empty()) << takeMessages().join(" | ").toStdString();
            const PopplerPages page = ReadWithPoppler(pdf.previews.back());
            ASSERT_EQ(page.count, 1);
            const QString text = page.texts.value(0);
            if (c.combined) {
                EXPECT_TRUE(text.contains(shownNT.trimmed())) << shownNT.toStdString() << "\n" << text.toStdString();
                EXPECT_TRUE(text.contains(shownCombined.trimmed())) << shownCombined.toStdString() << "\n"
                                                                    << text.toStdString();
            }
            ASSERT_TRUE(uitest::showActive(form.get()));
        }
    }
}

// A reprint after the risk-date settings were swapped (the first trimester
// at term, the second at the sampling date) and the program started again:
// the page's age and risk texts, its chart and the main window keep the basis
// each record's risks were calculated with, and the window says that the
// record needs a Re-calculate; once re-calculated, all three take the new one.
TEST_F(LabDay, AReprintAfterTheRiskDateSettingsChangedKeepsTheBasisOfTheStoredRisks) {
    ASSERT_NO_FATAL_FAILURE(needRecords());
    const auto writeRiskDates = [&](bool firstAtTerm, bool secondAtTerm) {
        for (const auto& [entry, atTerm] : {std::pair{"Delivery 1st", firstAtTerm}, std::pair{"Delivery 2nd", secondAtTerm}})
            exec("UPDATE OsConfig SET BoolValue = :b WHERE Section = 'RiskDate' AND \"Entry\" = :e",
                 {{"b", atTerm}, {"e", QLatin1String(entry)}});
    };
    // The shipped settings again, also when a check below stops the step.
    const auto restore = qScopeGuard([&] { writeRiskDates(false, true); });
    const auto setRiskDates = [&](bool firstAtTerm, bool secondAtTerm) {
        writeRiskDates(firstAtTerm, secondAtTerm);
        // The program closed and started again, as after a change of the settings.
        form.reset();
        dm.reset();
        dm = std::make_unique<TDM>();
        form = std::make_unique<TMainForm>();
        ASSERT_TRUE(uitest::showActive(form.get()));
        takeMessages();
    };
    ASSERT_NO_FATAL_FAILURE(setRiskDates(true, false));
    ASSERT_TRUE(Settings.DeliveryRisk1st);
    ASSERT_FALSE(Settings.DeliveryRisk2nd);

    const QString out = QDir(day().program).filePath("reprinted");
    ASSERT_TRUE(QDir().mkpath(out));
    PdfDialogs pdf(out);
    Tf_reptriple report(*dm);
    // What the window and the page show of the record on screen.
    struct Shown {
        QString riskTime, page; // the window's risk time (its more-data window), the printed page
        double windowAge = 0, chartAge = 0, curveAt35 = 0;
        bool notice = false;
    };
    const auto shownFor = [&](int patId) {
        Shown s;
        if (!dm->TblPatient.locate("Pat_ID", patId)) {
            ADD_FAILURE() << "no patient " << patId;
            return s;
        }
        QApplication::processEvents();
        // The fields the window's controls show them by.
        s.riskTime = dm->TblPatRisk["_RiskAtTerm"].asString();
        s.windowAge = dm->TblPatPreg["_AgeSampleTerm"].asFloat();
        s.notice = form->lbRiskBasisNotice->isVisible();
        const qsizetype printed = pdf.previews.size();
        report.PrintPatientReport(patId);
        if (pdf.previews.size() != printed + 1) {
            ADD_FAILURE() << "no report: " << takeMessages().join(" | ").toStdString();
            return s;
        }
        s.page = ReadWithPoppler(pdf.previews.back()).texts.value(0);
        if (const auto* chart = report.Component("ppTeeChart"); chart && chart->chart.series.size() == 9) {
            if (!chart->chart.series[3].points.empty())
                s.chartAge = chart->chart.series[3].points.front().x;
            if (chart->chart.series[4].points.size() > size_t(35 - Settings.MinAgeWarning))
                s.curveAt35 = chart->chart.series[4].points[size_t(35 - Settings.MinAgeWarning)].y;
        }
        return s;
    };
    const auto expectBasis = [&](const Shown& s, int pregId, bool atTerm, bool needsRecalc) {
        const double age = valueOf(QStringLiteral("SELECT %1 FROM OsPatPreg WHERE PatPreg_ID = :p")
                                       .arg(atTerm ? "AgeDelivery" : "AgeSampling"),
                                   {{"p", pregId}})
                               .toDouble();
        const QString caption = GetText(atTerm ? 400150 : 400276, atTerm ? "Age at delivery" : "Age at sample date");
        const QString other = GetText(atTerm ? 400276 : 400150, atTerm ? "Age at sample date" : "Age at delivery");
        EXPECT_EQ(s.riskTime.toStdString(),
                  GetText(atTerm ? 350097 : 350098, atTerm ? "at term" : "at sampling date").toStdString());
        EXPECT_DOUBLE_EQ(s.windowAge, age);
        EXPECT_EQ(s.notice, needsRecalc);
        EXPECT_TRUE(s.page.contains(caption)) << s.page.toStdString();
        EXPECT_FALSE(s.page.contains(other)) << s.page.toStdString();
        EXPECT_EQ(s.page.contains(GetText(350097, "at term")), atTerm) << s.page.toStdString();
        EXPECT_DOUBLE_EQ(s.chartAge, age);
        // At 35 the curve is the term curve, or above it at the sampling date.
        const double term35 = 1.0 / AgeRiskT21AtTerm(35);
        if (atTerm)
            EXPECT_DOUBLE_EQ(s.curveAt35, term35);
        else
            EXPECT_GT(s.curveAt35, term35 * 1.1);
    };

    // Calculated under the shipped settings: the first record at the
    // sampling date, the second at term; reprinted as they were calculated.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(record(i).lastName.toStdString());
        const Shown s = shownFor(record(i).patId);
        expectBasis(s, record(i).pregId, i == 1, true);
        EXPECT_TRUE(s.page.contains(record(i).shown.at("SrcPatRiskAgeRiskDbTxt").trimmed())) << s.page.toStdString();
    }
    EXPECT_EQ(takeMessages(), QStringList());
    keepPicture(*form, "labday-risk-basis-notice.png");

    // The first record re-calculated: at term now, in all three.
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", record(0).patId));
    QApplication::processEvents();
    dialogs->reply(platform::ui::Button::Yes);
    click(form->btnRecalc);
    click(form->BitBtn3);
    ASSERT_TRUE(form->DataSaved) << takeMessages().join(" | ").toStdString();
    EXPECT_EQ(takeMessages(), QStringList{"Re-calculation deletes your previous median. Do you want to proceed?"});
    EXPECT_EQ(valueOf("SELECT RiskAtTerm1st FROM OsPatRisks WHERE PatPreg_ID = :p", {{"p", record(0).pregId}}).toInt(), 1);
    {
        SCOPED_TRACE("re-calculated");
        expectBasis(shownFor(record(0).patId), record(0).pregId, true, false);
    }
    platform::ui::test::keepScreenshotFile(pdf.previews.back(), "labday-reprint-at-term.pdf");

    // Back under the shipped settings, re-calculated as it was.
    ASSERT_NO_FATAL_FAILURE(setRiskDates(false, true));
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", record(0).patId));
    QApplication::processEvents();
    EXPECT_TRUE(form->lbRiskBasisNotice->isVisible());
    dialogs->reply(platform::ui::Button::Yes);
    click(form->btnRecalc);
    click(form->BitBtn3);
    ASSERT_TRUE(form->DataSaved) << takeMessages().join(" | ").toStdString();
    takeMessages();
    EXPECT_FALSE(form->lbRiskBasisNotice->isVisible());
}

// The maintenance runner started before the main program with a one-line
// script: it runs it on the installation and ends with status 0.
TEST_F(LabDay, TheMaintenanceRunnerRunsAOneLineScript) {
    ASSERT_NO_FATAL_FAILURE(needLogin());
    form.reset(); // the main program is closed for its maintenance
    dm.reset();
    const QString ini = QDir(day().program).filePath("Ravelin.INI");
    ASSERT_NO_FATAL_FAILURE(writeOwnFile(ini, "[General]\r\nCaption=OSSIRA\r\nDBAlias=Ossira5\r\n"
                                              "[SQL]\r\n01=UPDATE OsConfig SET StringValue = 'Maintained' WHERE "
                                              "Section = 'Report' AND \"Entry\" = 'Letterhead3';\r\n"));
    QProcess ravelin;
    startProgram(ravelin, "Ravelin", {"FIRSTSTART"}, QProcess::SeparateChannels);
    ASSERT_TRUE(ravelin.waitForStarted(10000));
    const bool ended = ravelin.waitForFinished(120000);
    if (!ended)
        stopChild(ravelin);
    ASSERT_TRUE(ended) << "the runner still waits after two minutes";
    EXPECT_EQ(ravelin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ravelin.exitCode(), 0) << ravelin.readAllStandardError().toStdString();
    EXPECT_EQ(valueOf("SELECT StringValue FROM OsConfig WHERE Section = 'Report' AND \"Entry\" = 'Letterhead3'")
                  .toString(),
              "Maintained");
}

// The programs hold keys, the server's password and patient data: none of
// them may leave a core file. The limit is 0 from their first step on.
TEST_F(LabDay, TheProgramsWriteNoCoreFile) {
    for (const char* name : {"Ossira5", "Harvel", "Ravelin"}) {
        SCOPED_TRACE(name);
        QProcess child;
        qputenv("OSSIRA_PAUSE_AT", "started");
        startProgram(child, name, {});
        qunsetenv("OSSIRA_PAUSE_AT");
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        while (!output.contains("paused at started") && child.state() == QProcess::Running && clock.elapsed() < 30000) {
            child.waitForReadyRead(200);
            output += child.readAll();
        }
        ASSERT_TRUE(output.contains("paused at started")) << output.toStdString();
        QFile limits(QStringLiteral("/proc/%1/limits").arg(child.processId()));
        ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
        QString coreLine;
        for (const QString& line : QString::fromLatin1(limits.readAll()).split('\n'))
            if (line.startsWith("Max core file size"))
                coreLine = line;
        stopChild(child);
        const QStringList fields = coreLine.mid(QStringLiteral("Max core file size").size()).simplified().split(' ');
        ASSERT_GE(fields.size(), 2) << coreLine.toStdString();
        EXPECT_EQ(fields[0], "0") << coreLine.toStdString();
        EXPECT_EQ(fields[1], "0") << coreLine.toStdString();
    }
}

} // namespace
} // namespace ossira5::test

#include "labday_tests.moc"
