#pragma once
// TForm1
// Ravelin's window: runs the maintenance when it is first shown, shows the
// run's log with the batch's output, the folders and the final message, and
// starts the main program when it is closed (unless started with FIRSTSTART;
// after a failed run only when the user chooses to).
#include "maintenancerun.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ravelin {

class TForm1 : public QWidget {
public:
    // `parameters`: the command line without the program's name.
    TForm1(QStringList parameters, QString programFolder, QString workingFolder);

    // The run is over (whatever its outcome).
    bool finished() const { return m_finished; }
    const RunOutcome& outcome() const { return m_outcome; }
    // The program's exit code: 0 unless the run failed.
    int exitCode() const { return m_finished && m_outcome.completed ? 0 : 1; }

    QLabel* Label1;
    QLabel* Label2;
    QPushButton* BitBtn1;
    QPlainTextEdit* OutputMemo; // the run's log and the batch's output
    QPlainTextEdit* Memo1;      // the final message, shown at the end

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Button1Click();
    void appendLog(const QString& text);
    void appendOutput(const QString& text);
    void flushOutput();
    void startMainProgram();

    QStringList m_parameters;
    QString m_programFolder;
    QString m_workingFolder;
    bool m_started = false;
    bool m_running = false;
    bool m_finished = false;
    QString m_pendingOutput; // the batch's output after its last line end
    RunOutcome m_outcome;
};

} // namespace ravelin
