#pragma once
// The progress of a long step of a window: nothing for a step done within a
// moment; a longer one shows a modal window with what is being done and a
// Cancel button. Every report of progress lets the pending events through
// (timers, painting, other programs' messages): the user's input only once
// the progress window shows, and then only that window takes it, so the
// window whose step runs cannot be used meanwhile. When the progress window
// goes, the window of the step is active again.
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <stdexcept>

class QWidget;

namespace platform::ui {

// Thrown by WorkProgress::step when the user cancelled the step.
class WorkCancelled : public std::runtime_error {
public:
    WorkCancelled() : std::runtime_error("cancelled by the user") {}
};

class WorkProgress {
public:
    // `title`: the progress window's title (the window's own, as a rule);
    // `cancelText`: its button's caption.
    WorkProgress(QWidget* parent, QString title, QString cancelText);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // Reports what is being done and lets the events through, unless it did
    // so less than kEventsEveryMs ago; throws WorkCancelled once the user
    // cancelled.
    void step(const QString& text);
    static constexpr int kEventsEveryMs = 40;
    // Whether the progress window shows.
    bool shown() const;
    // The progress window, while it shows (null before and after).
    QProgressDialog* dialog() const { return m_dialog; }

    // How long a step runs before its window shows, in milliseconds.
    static int showAfterMs();
    // For tests: the window shows after `ms` (a negative value: the default).
    static void setShowAfterMsForTesting(int ms);

private:
    QWidget* m_parent;
    QString m_title;
    QString m_cancelText;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceEvents; // since the events were last let through
    QPointer<QProgressDialog> m_dialog;
};

} // namespace platform::ui
