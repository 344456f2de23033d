/*
 * Carries one maintenance run from the first showing of the window to its closing. Showing queues
 * the run on the event loop; while it works it reports through callbacks that write into the
 * window, and its result stays in m_outcome, which closing reads to decide what follows. m_started
 * lets the run begin once, m_running keeps the window open meanwhile, and m_finished tells that
 * the outcome counts. Log and batch output share one memo, so a partial output line is held back
 * until it is complete or has to make way.
 */
#include "windows/runnerwindow.h"

#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ravelin {

using platform::ui::guarded;

using platform::ui::Button;
using platform::ui::Dialogs;

TForm1::TForm1(QStringList parameters, QString programFolder, QString workingFolder)
    : m_parameters(std::move(parameters)), m_programFolder(std::move(programFolder)),
      m_workingFolder(std::move(workingFolder)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("OSSIRA"));
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    OutputMemo = new QPlainTextEdit(this);
    OutputMemo->setObjectName(QStringLiteral("OutputMemo"));
    OutputMemo->setReadOnly(true);
    OutputMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Hidden until a completed run fills it; until then OutputMemo has the space that the two
    // later share equally.
    Memo1->setVisible(false);
    BitBtn1 = new QPushButton(QStringLiteral("Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setEnabled(false);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(OutputMemo, 1);
    layout->addWidget(Memo1, 1);
    layout->addWidget(BitBtn1, 0, Qt::AlignRight);
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can be shown more than once, and a later showing must not start a second run.
    if (m_started)
        return;
    m_started = true;
    // The run starts once the window is on the screen.
    QTimer::singleShot(0, this, guarded([this] { Button1Click(); }));
}

void TForm1::appendLog(const QString& text) {
    // Output still waiting for its line end came before this text and has to stand above it;
    // otherwise it would appear below a later log line.
    flushOutput();
    OutputMemo->appendPlainText(text);
}

// The pieces may be cut anywhere: "on\ntw" followed by "o\n" adds "  on" at once, keeps "tw", and
// then adds "  two".
void TForm1::appendOutput(const QString& text) {
    // The batch's output goes in by whole lines, each a line of its own below the log.
    m_pendingOutput += text;
    qsizetype end;
    while ((end = m_pendingOutput.indexOf(QLatin1Char('\n'))) >= 0) {
        OutputMemo->appendPlainText(QStringLiteral("  ") + m_pendingOutput.left(end));
        // The line end is removed with its line. If it stayed, the next search would find it at
        // position 0 and the loop would not end.
        m_pendingOutput.remove(0, end + 1);
    }
}

void TForm1::flushOutput() {
    if (!m_pendingOutput.isEmpty())
        OutputMemo->appendPlainText(QStringLiteral("  ") + m_pendingOutput);
    m_pendingOutput.clear();
}

void TForm1::Button1Click() {
    // Set before the run, because a warning's dialog handles events and a close could arrive in
    // the middle of the work; closeEvent refuses it while this is true.
    m_running = true;
    RunEvents events;
    events.caption = [this](const QString& caption) { setWindowTitle(caption); };
    events.log = [this](const QString& text) { appendLog(text); };
    events.output = [this](const QString& text) { appendOutput(text); };
    events.warning = [this](const QString& text) { Dialogs::warning(text, {}, this); };
    MaintenanceRun run(m_programFolder, m_workingFolder, std::move(events));
    m_outcome = run.run();
    // Has to be false before the close() calls below, which closeEvent would otherwise ignore.
    m_running = false;
    m_finished = true;
    BitBtn1->setEnabled(true);
    // The last output may have no line end; it is shown before any failure message comes up.
    flushOutput();
    if (!m_outcome.completed) {
        // Also for the one who started the program (an installer with FIRSTSTART).
        qWarning("Ravelin: %s", qPrintable(m_outcome.failure));
        // An unattended first start ends at once, with the failure as its status.
        if (IsFirstStart(m_parameters)) {
            close();
            return;
        }
        // The window stays open after this message, so the log can still be read and the user
        // closes it.
        Dialogs::error(m_outcome.failure, QStringLiteral("Maintenance"), this);
        return;
    }
    Memo1->setPlainText(m_outcome.finalMessage.join(QLatin1Char('\n')));
    Memo1->setVisible(true);
    Label1->setText(QStringLiteral("Your installation path is: ") + m_outcome.installationFolder);
    Label2->setText(QStringLiteral("Your database path is: ") + m_outcome.databaseFolder);
    if (IsFirstStart(m_parameters))
        close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_running) {
        event->ignore();
        return;
    }
    // Accepted before the question below, so its answer decides only about the main program; a No
    // does not keep the window open.
    event->accept();
    // Without an installation folder in the outcome there is no place to start the main program
    // from, so nothing is asked either.
    if (IsFirstStart(m_parameters) || m_outcome.installationFolder.isEmpty())
        return;
    if (!m_outcome.completed &&
        Dialogs::question(QStringLiteral("The maintenance did not finish:\n%1\n\nStart Ossira5 anyway?")
                              .arg(m_outcome.failure),
                          QStringLiteral("Maintenance"), Button::Yes | Button::No, {}, this) != Button::Yes)
        return;
    startMainProgram();
}

// Called while the window closes. The exception is caught here and shown, since it must not pass
// through Qt's event handling.
void TForm1::startMainProgram() {
    try {
        MainProgramStarter(m_outcome.installationFolder).Execute();
    } catch (const std::exception& e) {
        Dialogs::error(QStringLiteral("Ossira5 could not be started: %1").arg(QString::fromStdString(e.what())),
                       QStringLiteral("Maintenance"), this);
    }
}

} // namespace ravelin
