#pragma once
// StatRunProgress
// The progress of a statistic's run: nothing for a run that is done within a
// second; a longer one shows a window with the count of the measurements
// read, and lets the screen be painted meanwhile (the user's input waits).
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace ossira5 {

class StatRunProgress {
public:
    explicit StatRunProgress(QWidget* parent);
    ~StatRunProgress();
    StatRunProgress(const StatRunProgress&) = delete;
    StatRunProgress& operator=(const StatRunProgress&) = delete;

    // The measurements read so far.
    void Read(qint64 measurements);
    // The step now running, for example the drawing of the chart.
    void Step(const QString& text);
    // Whether the window is shown (the run has lasted over a second).
    bool Shown() const;

    static constexpr int kShowAfterMs = 1000;

private:
    void show(const QString& text);
    QWidget* m_parent;
    QElapsedTimer m_clock;
    QPointer<QProgressDialog> m_dialog;
};

} // namespace ossira5
