#pragma once
// StatRunProgress
// The progress of a statistic's run: the events that came meanwhile (timers,
// the screen's paint) get through at every step it hears of; a run that is
// not done within a second shows a window with the count of the measurements
// read and a Cancel button, which ends the run at its next step (the user's
// input waits until the window is shown).
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace ossira5 {

class StatRunProgress {
public:
    // The window shows once the run has lasted `showAfterMs`.
    explicit StatRunProgress(QWidget* parent, int showAfterMs = kShowAfterMs);
    ~StatRunProgress();
    StatRunProgress(const StatRunProgress&) = delete;
    StatRunProgress& operator=(const StatRunProgress&) = delete;

    // The measurements read so far, or kStatServerWorking while the server
    // works on the statistic. Both throw StatRunCancelled once the window's
    // Cancel was pressed.
    void Read(qint64 measurements);
    // The step now running, for example the drawing of the chart.
    void Step(const QString& text);
    // Whether the window is shown (the run has lasted over a second).
    bool Shown() const;

    static constexpr int kShowAfterMs = 1000;

private:
    int m_showAfterMs;
    void show(const QString& text);
    QWidget* m_parent;
    QElapsedTimer m_clock;
    QPointer<QProgressDialog> m_dialog;
};

} // namespace ossira5
