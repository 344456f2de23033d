#pragma once
// A second workstation for the report tests: this test program run again as
// a child process on the installation, which does its work with a data
// module of its own and writes down what its report preview showed and every
// message. On a server it has a program folder of its own with the
// installation's settings (its server); on the local engine it is a second
// process on the same installation.
#include "reportfixture.h"

#include "core/tablepasswordconfig.h"

#include "shell/paths.h"
#include "ui/scripteddialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>
#include <utility>

namespace ossira5::test {

inline constexpr const char* kWorkstation = "OSSIRA_SECOND_WORKSTATION";   // its program folder
inline constexpr const char* kShown = "OSSIRA_SECOND_WORKSTATION_SHOWN"; // where it writes what it showed

// The report preview of the second workstation: each preview's title and the
// last name of the patient it shows are noted, its pages written to the PDF
// file beside the notes. `pause`, when set, is called in the first preview.
class SecondWorkstationPreview final : public platform::report::PrintDialogs {
public:
    SecondWorkstationPreview(QString file, TDM*& dm) : m_file(std::move(file)), m_dm(dm) { m_old = setHandler(this); }
    ~SecondWorkstationPreview() override { setHandler(m_old); }
    void preview(platform::report::Report& report, QPrinter&) override {
        titles << report.title();
        if (m_dm && !m_dm->TblPatient.isEmpty())
            patients << m_dm->TblPatient[QStringLiteral("LastName")].asString();
        platform::report::printToPdf(report, m_file);
        if (pause && titles.size() == 1)
            pause();
    }
    bool choosePrinter(QPrinter&) override { return false; }
    QStringList titles, patients;
    std::function<void()> pause;

private:
    QString m_file;
    TDM*& m_dm;
    PrintDialogs* m_old = nullptr;
};

// In the child: waits (up to a minute) until the parent writes `file`.
inline void WaitForFile(const QString& file) {
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(file) && waited.elapsed() < 60000)
        QThread::msleep(20);
}

// In the child: the second workstation on the installation of its program
// folder runs `work` on its data module (with `pause` called in its first
// preview), then writes down the titles of what its preview showed, a line
// "--messages--" and every message; and the patients shown, a line each, in
// the file beside with ".patients" appended.
inline void AsSecondWorkstation(const std::function<void(TDM&)>& work, std::function<void()> pause = {}) {
    const QString folder = qEnvironmentVariable(kWorkstation);
    platform::shell::setProgramFolderForTesting(folder);
    qputenv("XDG_DATA_HOME", (folder + "/home-2").toUtf8());
    platform::ui::ScriptedDialogs dialogs;
    EnsureInstallation();
    TDM* current = nullptr;
    SecondWorkstationPreview preview(qEnvironmentVariable(kShown) + QStringLiteral(".pdf"), current);
    preview.pause = std::move(pause);
    {
        TDM dm;
        current = &dm;
        work(dm);
        current = nullptr;
    }
    QFile out(qEnvironmentVariable(kShown));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write((preview.titles.join(u'\n') + QStringLiteral("\n--messages--\n") + dialogs.texts().join(u'\n')).toUtf8());
    QFile patients(qEnvironmentVariable(kShown) + QStringLiteral(".patients"));
    ASSERT_TRUE(patients.open(QIODevice::WriteOnly));
    patients.write(preview.patients.join(u'\n').toUtf8());
    platform::shell::setProgramFolderForTesting({});
}

// In the parent: the second workstation's child process.
class SecondWorkstation {
public:
    // `program` is the installation's program folder, `own` an empty folder
    // that becomes the second workstation's program folder on a server.
    SecondWorkstation(dbtest::EngineKind kind, const QString& program, const QString& own)
        : m_program(program), m_folder(program) {
        if (kind != dbtest::EngineKind::Server)
            return;
        m_folder = own;
        const QString settings = QDir(own).filePath(QStringLiteral("tablepasswords.ini"));
        QFile::remove(settings);
        EXPECT_TRUE(QFile::copy(DefaultTablePasswordConfigPath(), settings));
        QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QDir(own).mkpath(QStringLiteral("Designs"));
        QFile::copy(QDir(program).filePath(QStringLiteral("Designs/logo.bmp")),
                    QDir(own).filePath(QStringLiteral("Designs/logo.bmp")));
    }
    ~SecondWorkstation() {
        if (m_child.state() != QProcess::NotRunning) {
            m_child.kill();
            m_child.waitForFinished();
        }
    }
    SecondWorkstation(const SecondWorkstation&) = delete;
    SecondWorkstation& operator=(const SecondWorkstation&) = delete;

    const QString& folder() const { return m_folder; }
    // A file of the installation's program folder, for the two to meet at.
    QString file(const QString& name) const { return QDir(m_program).filePath(name); }

    // Starts the child test `filter` with `more` in its environment.
    void start(const char* filter, const QList<std::pair<QString, QString>>& more = {}) {
        QFile::remove(file(QStringLiteral("shown.txt")));
        QFile::remove(file(QStringLiteral("shown.txt.patients")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kWorkstation, m_folder);
        env.insert(kShown, file(QStringLiteral("shown.txt")));
        for (const auto& [name, value] : more)
            env.insert(name, value);
        m_child.setProcessEnvironment(env);
        m_child.setProcessChannelMode(QProcess::MergedChannels);
        m_child.setWorkingDirectory(m_folder);
        m_child.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=") + QLatin1String(filter)});
        EXPECT_TRUE(m_child.waitForStarted());
    }
    // Whether `name` appeared in the program folder within a minute (false
    // at once when the child ended before).
    bool waitFor(const QString& name) {
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(file(name)) && waited.elapsed() < 60000)
            if (m_child.waitForFinished(20))
                return QFile::exists(file(name));
        return QFile::exists(file(name));
    }
    // The patients the child's preview showed, in order (after finish()).
    QStringList shownPatients() const {
        QFile f(file(QStringLiteral("shown.txt.patients")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(f.readAll());
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    // Waits for the child's end; returns what it wrote down.
    QString finish() {
        EXPECT_TRUE(m_child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(m_child.readAll());
        EXPECT_EQ(m_child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        QFile shown(file(QStringLiteral("shown.txt")));
        EXPECT_TRUE(shown.open(QIODevice::ReadOnly)) << output.toStdString();
        return QString::fromUtf8(shown.readAll());
    }
    // start() and finish().
    QString run(const char* filter) {
        start(filter);
        return finish();
    }

private:
    QString m_program, m_folder;
    QProcess m_child;
};

// The report fixture with a folder for the second workstation (its program
// folder on a server).
class TwoWorkstationsReportFixture : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(second.isValid());
    }
    QTemporaryDir second;
};

} // namespace ossira5::test
