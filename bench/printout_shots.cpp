// The laboratory's letterhead and support address on a new installation, in
// pictures: the real program's windows on an installation made by the first
// start, logged in with the initial superuser password. The settings window
// sets the letterhead, the support address and the fewest records of the
// median and weight-regression calculations and is grabbed on the
// letterhead, the support address and the analyser import; after the
// restart (a new data module reads the settings again) the patient report,
// the median printout, the weight-regression printout and the statistics
// printout are printed through the program's print path to PDF files, and
// the first page of each becomes a PNG through pdftoppm.
//
//   printout_shots <folder>
//
// The analyser import's steps 2, 3 and 5 are grabbed with the installation's
// texts.
//
// Writes settings-letterhead.png, settings-support.png, settings-import.png,
// import_step2.png, import_step3.png, import_step5.png
// and patient-report, medians-printout, weight-regression-printout and
// statistics-printout, each as .pdf and as .png (its first page), into
// <folder>. Run it under xvfb-run with QT_QPA_PLATFORM=xcb for the fonts of a
// desktop (tools/screenshots.sh).
#include "benchinstall.h"
#include "quadruplerecord.h"

#include "core/dm.h"
#include "ui/tests/testinput.h"
#include "core/globals.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "core/windows/login.h"
#include "import/importdecisions.h"
#include "import/windows/assignmentwindow.h"
#include "import/windows/inconsistencieswindow.h"
#include "import/windows/validationwindow.h"
#include "medians/windows/medianwindow.h"
#include "reports/patientreport.h"
#include "medians/windows/weightregressionwindow.h"
#include "settings/protocoldatamodule.h"
#include "settings/windows/settingswindow.h"
#include "statistics/windows/recordidcombobox.h"
#include "statistics/windows/statisticresultwindow.h"
#include "statistics/windows/statistics.h"
#include "workflow/mainform.h"

#include "db/query.h"
#include "report/output.h"
#include "shell/inifile.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include "ui/typeddateedit.h"
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTableWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using namespace ossira5;
using platform::ui::Button;

void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// The print path's preview answered as a user who prints it to a PDF file.
class PrintToPdf final : public platform::report::PrintDialogs {
public:
    PrintToPdf() { m_old = setHandler(this); }
    ~PrintToPdf() override { setHandler(m_old); }
    void preview(platform::report::Report& report, QPrinter&) override {
        if (m_file.isEmpty())
            throw std::runtime_error("a printout came where none was expected");
        platform::report::printToPdf(report, m_file);
        m_file.clear();
    }
    bool choosePrinter(QPrinter&) override { return false; }
    // The next printout goes to `file`.
    void expect(const QString& file) {
        QFile::remove(file);
        m_file = file;
    }

private:
    QString m_file;
    PrintDialogs* m_old = nullptr;
};

// The first page of `pdf` as <folder>/<name>.png.
void renderFirstPage(const QString& pdf, const QString& folder, const char* name,
                     const platform::ui::ScriptedDialogs& dialogs) {
    if (!QFile::exists(pdf))
        throw std::runtime_error("no printout " + pdf.toStdString() + "; the messages: " +
                                 dialogs.texts().join("; ").toStdString());
    const QString out = QDir(folder).filePath(QLatin1String(name));
    const int rc = QProcess::execute(QStringLiteral("pdftoppm"), {"-png", "-r", "80", "-f", "1", "-l", "1",
                                                                  "-singlefile", pdf, out});
    if (rc != 0)
        throw std::runtime_error("pdftoppm failed on " + pdf.toStdString());
    std::printf("wrote %s.png\n", qPrintable(out));
}

void grab(QWidget& w, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QLatin1String(name));
    if (!w.grab().save(path, "PNG"))
        throw std::runtime_error("could not write " + path.toStdString());
    std::printf("wrote %s\n", qPrintable(path));
}

// The report designs' pictures beside the built program, as an installation
// has them.
void copyDesigns(const QString& programFolder) {
    const QDir from(QCoreApplication::applicationDirPath() + QStringLiteral("/Designs"));
    const QDir to(QDir(programFolder).filePath(QStringLiteral("Designs")));
    if (!QDir().mkpath(to.path()))
        throw std::runtime_error("create the designs folder " + to.path().toStdString());
    const QStringList names = from.entryList(QDir::Files);
    if (names.isEmpty())
        throw std::runtime_error("no designs beside the program in " + from.path().toStdString());
    for (const QString& name : names)
        if (!QFile::exists(to.filePath(name)) && !QFile::copy(from.filePath(name), to.filePath(name)))
            throw std::runtime_error("copy the design file " + name.toStdString());
}

void execSql(TDM& dm, const QString& sql, const QList<std::pair<QString, QVariant>>& params) {
    platform::db::Query q(&dm.OssiraConnection, "shots");
    q.setSql(sql);
    for (const auto& [name, value] : params)
        q.setParam(name, value);
    ExecuteWithStatementPasswords(q);
}

// The initial superuser of the first start, as its message gives it.
void logIn(TDM& dm, platform::ui::ScriptedDialogs& dialogs) {
    const platform::shell::IniFile ini(DefaultTablePasswordConfigPath());
    Tf_PWS login(dm.OssiraConnection);
    login.show();
    settle();
    login.Edit2->setText(ini.readString("InitialUser", "UserName"));
    login.Edit1->setText(ini.readString("InitialUser", "Password"));
    login.BitBtn1Click();
    if (UserLevel != 1)
        throw std::runtime_error("the initial superuser could not log in: " + dialogs.texts().join("; ").toStdString());
}

// 300 mothers of known weight with AFP on the median exp(1.4 + 0.02·GA),
// GA 98..132 days, sampled in 2026, each with her AFP MoM.
void addMeasurements(TDM& dm) {
    for (int i = 0; i < 300; ++i) {
        const int ga = 98 + i % 35;
        const double weight = 50 + i % 50;
        const double spread = 0.8 + 0.4 * ((i * 37) % 100) / 100.0;
        const double afp = std::exp(1.4 + 0.02 * ga) * spread;
        const int pat = 9001 + i, preg = 19001 + i;
        execSql(dm, "INSERT INTO OsPatient (Pat_ID, LastName, Race_ID) VALUES (:p, :n, 5)",
                {{"p", pat}, {"n", QStringLiteral("M%1").arg(i)}});
        execSql(dm,
                "INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, GASample, Fetuses, SampleDate, GAMethod_ID, Weight, "
                "PregSerialNum) VALUES (:g, :p, :ga, 1, :d, 4, :w, 1)",
                {{"g", preg}, {"p", pat}, {"ga", ga}, {"d", QDate(2026, 1, 5).addDays(i)}, {"w", weight}});
        execSql(dm, "INSERT INTO OsPatMark (PatPreg_ID, Pat_ID, AFP, AFPMoM) VALUES (:g, :p, :v, :m)",
                {{"g", preg}, {"p", pat}, {"v", afp}, {"m", spread * (0.3 + 35.0 / weight)}});
        for (const char* child : {"OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            execSql(dm, QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :g)").arg(QLatin1String(child)),
                    {{"p", pat}, {"g", preg}});
    }
}

QTreeWidgetItem* entry(Tf_settings& w, const char* caption) {
    for (int s = 0; s < w.TreeView1->topLevelItemCount(); ++s)
        for (int e = 0; e < w.TreeView1->topLevelItem(s)->childCount(); ++e)
            if (w.TreeView1->topLevelItem(s)->child(e)->text(0) == QLatin1String(caption))
                return w.TreeView1->topLevelItem(s)->child(e);
    throw std::runtime_error(std::string("the settings window shows no entry ") + caption);
}

// The laboratory's own settings typed into the Configuration tab and saved.
void setLaboratorySettings(TDM& dm, platform::ui::ScriptedDialogs& dialogs) {
    const struct {
        const char* caption;
        QLineEdit* Tf_settings::*editor;
        const char* text;
    } typed[] = {
        {"Report letterhead, line 1", &Tf_settings::Edit4, "CITY HOSPITAL PRENATAL SCREENING LABORATORY"},
        {"Report letterhead, line 2", &Tf_settings::Edit4, "12 Harbour Road, 4021 Northport"},
        {"Report letterhead, line 3", &Tf_settings::Edit4, "Phone +44 20 7946 0018, screening@cityhospital.example"},
        {"Statistics printout: title", &Tf_settings::Edit4, "CITY HOSPITAL"},
        {"Statistics printout: name", &Tf_settings::Edit4, "Prenatal Screening Laboratory"},
        {"Statistics printout: telephone and fax", &Tf_settings::Edit4, "Phone +44 20 7946 0018, fax +44 20 7946 0019"},
        {"Statistics printout: street", &Tf_settings::Edit4, "12 Harbour Road"},
        {"Statistics printout: post code and town", &Tf_settings::Edit4, "4021 Northport"},
        {"Support mail address", &Tf_settings::Edit4, "screening-support@cityhospital.example"},
        {"Fewest records for a weight regression", &Tf_settings::Edit1, "20"},
        {"Fewest records for a median, week 14", &Tf_settings::Edit1, "40"},
        {"Fewest records for a median, week 15", &Tf_settings::Edit1, "40"},
        {"Fewest records for a median, week 16", &Tf_settings::Edit1, "40"},
        {"Fewest records for a median, week 17", &Tf_settings::Edit1, "40"},
        {"Fewest records for a median, week 18", &Tf_settings::Edit1, "40"},
    };
    TdmProt prot(dm);
    Tf_settings w(dm, prot);
    bool restarted = false;
    w.restartProgram = [&] { restarted = true; };
    w.show();
    settle();
    for (const auto& t : typed) {
        w.TreeView1->setCurrentItem(entry(w, t.caption));
        QLineEdit* edit = w.*t.editor;
        edit->setText(QString::fromUtf8(t.text));
        edit->setModified(true);
    }
    w.TreeView1->setCurrentItem(entry(w, "Use the LabID as identification"));
    dialogs.reply(Button::Yes).reply(Button::Ok);
    w.BitBtn1Click();
    if (!restarted)
        throw std::runtime_error("the settings were not saved: " + dialogs.texts().join("; ").toStdString());
}

// The Configuration tab on the letterhead, the support address and the import.
void grabSettings(TDM& dm, const QString& folder) {
    TdmProt prot(dm);
    Tf_settings w(dm, prot);
    w.resize(760, 520);
    w.show();
    settle();
    w.PageControl1->setCurrentIndex(1);
    const struct {
        const char* caption;
        const char* file;
    } shots[] = {{"Report letterhead, line 1", "settings-letterhead.png"},
                 {"Support mail address", "settings-support.png"},
                 {"Use the LabID as identification", "settings-import.png"}};
    for (const auto& shot : shots) {
        QTreeWidgetItem* item = entry(w, shot.caption);
        w.TreeView1->collapseAll();
        w.TreeView1->expandItem(item->parent());
        w.TreeView1->setCurrentItem(item);
        w.TreeView1->scrollToItem(item);
        settle();
        grab(w, folder, shot.file);
    }
    w.reject();
}

TWorkRow importRow(const char* id, const char* last, const char* analyt, double value) {
    TWorkRow r;
    r.patId = QLatin1String(id);
    r.lastname = QLatin1String(last);
    r.firstname = QStringLiteral("Jane");
    r.analytName = QLatin1String(analyt);
    r.analyt = value;
    return r;
}

// Three steps of the analyser import with the installation's texts, each
// grabbed once shown and then answered.
void grabImportSteps(const QString& folder, platform::ui::ScriptedDialogs& dialogs) {
    {
        // Step 2: the names of one patient's lines differ.
        TDownloadForm2a form;
        std::vector<TWorkRow> rows{importRow("A", "Miller", "AFP", 31.5), importRow("A", "Muller", "HCG", 52000),
                                   importRow("A", "Miler", "uE3", 0.8)};
        TInconsistencyCase c(rows, {0, 1, 2}, [](const QString&) { return false; });
        QTimer::singleShot(0, [&] {
            settle();
            grab(form, folder, "import_step2.png");
            form.wwDBGrid1->setCurrentCell(0, 0);
            form.BtnAllLines->click();
        });
        if (!form.Resolve(c))
            throw std::runtime_error("the import's step 2 was not settled");
    }
    {
        // Step 3: the line's name differs from the stored patient's, and the
        // proposed identification is taken.
        TDownloadForm2b form;
        const TWorkRow row = importRow("M1", "Wrong", "AFP", 31.5);
        const TPatientInfo patient{4, "M1", "Right", "Jane", QDate(1990, 1, 1)};
        QTimer::singleShot(0, [&] {
            settle();
            grab(form, folder, "import_step3.png");
            form.Edit1->setText("M3");
            form.BtnNextNoMatchData->click();
        });
        form.ShowMismatchDialog(row, patient, "M2", 3);
    }
    {
        // Step 5: the validation, one value out of its range.
        TDownloadForm3 form;
        std::vector<TWorkRow> rows{importRow("A", "Doe", "AFP", 31.5), importRow("B", "Roe", "AFP", 250000)};
        rows[0].accepted = 1; // within the import's value limits; the second is not
        TRowsInMemory shown(rows);
        TValidation v(shown);
        QTimer::singleShot(0, [&] {
            form.wwDBGrid4->setCurrentCell(0, 0);
            form.BtnValidate->click();
            form.wwDBGrid4->setCurrentCell(1, 0);
            form.BtnValidate->click();
            form.wwDBGrid4->clearSelection(); // both rows in their colours
            settle();
            grab(form, folder, "import_step5.png");
            dialogs.reply(Button::Yes);
            form.BtnNext->click();
        });
        form.Validate(v, {});
    }
}

int run(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create " + folder.toStdString());
    platform::ui::ScriptedDialogs dialogs;
    QTemporaryDir program;
    if (!program.isValid())
        throw std::runtime_error("no temporary program folder");
    benchsupport::CopyLanguageFiles(program.path());
    copyDesigns(program.path());
    benchsupport::InstallDefaultDatabase(program.path(), true);
    auto dm = std::make_unique<TDM>();
    logIn(*dm, dialogs);
    addMeasurements(*dm);
    setLaboratorySettings(*dm, dialogs);

    // The restart: the settings record is read again.
    dm.reset();
    Settings = TConfig{};
    dm = std::make_unique<TDM>();
    grabSettings(*dm, folder);
    grabImportSteps(folder, dialogs);

    PrintToPdf printer;
    const auto pdfOf = [&](const char* name) { return QDir(folder).filePath(QLatin1String(name) + ".pdf"); };
    {
        // The report of the run, as the program installs it at start.
        Tf_reptriple report(*dm);
        ReportEngine = &report;
        struct Uninstall {
            ~Uninstall() { ReportEngine = nullptr; }
        } uninstall;
        TMainForm form;
        form.show();
        settle();
        benchsupport::FillQuadrupleRecord(*dm, form, true, dialogs); // beside the measurements
        form.PageControl1->setCurrentIndex(1);
        settle();
        printer.expect(pdfOf("patient-report"));
        form.BitBtn7Click();
        renderFirstPage(pdfOf("patient-report"), folder, "patient-report", dialogs);
    }
    {
        TF_Mediane w(*dm);
        w.show();
        w.cbParameter->setCurrentIndex(w.cbParameter->findData(1)); // AFP
        w.BitBtn1->click();
        printer.expect(pdfOf("medians-printout"));
        w.BtnPrint->click();
        renderFirstPage(pdfOf("medians-printout"), folder, "medians-printout", dialogs);
    }
    {
        TF_WeightRegression w(*dm);
        w.show();
        w.cbParameter->setCurrentIndex(w.cbParameter->findData(1)); // AFP
        w.BitBtn1->click();
        printer.expect(pdfOf("weight-regression-printout"));
        w.BtnPrint->click();
        renderFirstPage(pdfOf("weight-regression-printout"), folder, "weight-regression-printout", dialogs);
    }
    {
        Tf_Statistics w(*dm);
        w.show();
        w.NewButtonClick();
        const int afp = w.DescripCombo->findText(QStringLiteral("AFP MoM"));
        if (afp < 0)
            throw std::runtime_error("the statistics offer no AFP MoM");
        w.DescripCombo->setCurrentIndex(afp);
        w.FromCheck->setChecked(true);
        w.FromDate->setDate(QDate(2026, 1, 1));
        w.ToCheck->setChecked(true);
        w.ToDate->setDate(QDate(2026, 12, 31));
        w.GroupCombo->setCurrentIndex(w.GroupCombo->findText(QStringLiteral("months"), Qt::MatchFixedString));
        w.MethodCombo->setCurrentIndex(w.MethodCombo->findText(QStringLiteral("Median"), Qt::MatchStartsWith));
        printer.expect(pdfOf("statistics-printout"));
        uitest::whenShown([&w] { return w.fRes; }, [&] {
            w.fRes->ToolButton5Click();
            w.fRes->close();
        });
        dialogs.reply(Button::No); // the question to save the definition
        if (!w.btnRunClick())
            throw std::runtime_error("the statistic did not run: " + dialogs.texts().join("; ").toStdString());
        renderFirstPage(pdfOf("statistics-printout"), folder, "statistics-printout", dialogs);
    }
    for (const QString& text : dialogs.texts())
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    dm.reset();
    benchsupport::UninstallDefaultDatabase();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: printout_shots <folder>\n");
        return 2;
    }
    try {
        return run(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "printout_shots: %s\n", e.what());
        return 1;
    }
}
