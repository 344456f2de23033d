#pragma once
// Another workstation stopped in the middle of an action: this test program
// run again as a child process with one test of its own, which stops where
// the program names a pause point (OSSIRA_PAUSE_AT) until it is told to go
// on (SIGCONT).
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <initializer_list>
#include <thread>
#include <utility>

namespace ossira5::test {

class PausedWorkstation {
public:
    // Starts the test `filter` in `folder` with the variables `env` and waits
    // until it stands at `point`; a fatal failure with its output when it
    // ends before.
    void start(const QString& folder, const QString& filter, const char* point,
               std::initializer_list<std::pair<const char*, QString>> env) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : env)
            e.insert(QLatin1String(name), value);
        e.insert(QStringLiteral("OSSIRA_PAUSE_AT"), QLatin1String(point));
        m_process.setProcessEnvironment(e);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setWorkingDirectory(folder);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
        ASSERT_TRUE(m_process.waitForStarted());
        while (!m_output.contains("paused at") && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            m_output += m_process.readAll();
        }
        ASSERT_TRUE(m_output.contains("paused at")) << m_output.toStdString();
    }

    // Runs `here` on this workstation while the other stands at its point; the
    // other goes on a moment later, while `here` may be waiting for it.
    template <typename F>
    void whileItStands(F&& here) {
        const auto pid = static_cast<pid_t>(m_process.processId());
        std::thread goOn([pid] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            ::kill(pid, SIGCONT);
        });
        here();
        goOn.join();
    }
    // Lets it go on at once.
    void goOn() { ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT); }

    // Waits for its end: its one test passed.
    void expectPassed() {
        ASSERT_TRUE(m_process.waitForFinished(120000));
        m_output += m_process.readAll();
        EXPECT_EQ(m_process.exitCode(), 0) << m_output.toStdString();
        EXPECT_TRUE(m_output.contains("[  PASSED  ] 1 test")) << m_output.toStdString();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace ossira5::test
