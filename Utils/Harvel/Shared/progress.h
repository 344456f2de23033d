#pragma once
// The export's progress: one bar shared by its steps, a step text shown on a
// message control, and the pending events let through as it moves, so the
// window repaints. No widget here: the window hands in what it shows.
#include <QString>

#include <functional>
#include <memory>

namespace harvel {

class IProgressBar {
public:
    virtual ~IProgressBar() = default;
    virtual void SetMaximum(int maximum) = 0;
    virtual int Maximum() const = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Position() const = 0;
};

// A control that shows a text (a label, a panel).
using TextTarget = std::function<void(const QString&)>;
// Lets pending window events be handled.
using EventPump = std::function<void()>;

class IProgressNotifier {
public:
    virtual ~IProgressNotifier() = default;
    virtual void SetStepCount(int n) = 0;               // position 0, maximum n - 1
    virtual void ShowItem(const QString& item, const TextTarget& control) = 0; // step text + "[" + item + "]"
    virtual void Step() = 0;
    virtual void Complete() = 0;                        // position := maximum
    virtual int GetPosition() const = 0;
    virtual void SetPosition(int position) = 0;
};

class TProgressNotifier final : public IProgressNotifier {
public:
    TProgressNotifier(IProgressBar* bar, QString stepText, EventPump pump);
    void SetStepCount(int n) override;
    void ShowItem(const QString& item, const TextTarget& control) override;
    void Step() override;
    void Complete() override;
    int GetPosition() const override;
    void SetPosition(int position) override;

private:
    IProgressBar* m_bar;
    QString m_stepText;
    EventPump m_pump;
};

// Sets a control's text and lets pending events through.
void ShowText(const QString& text, const TextTarget& control, const EventPump& pump);

// A notifier for a new step, its text shown on the control at once.
std::unique_ptr<IProgressNotifier> NewProgressNotifier(IProgressBar* bar, const QString& stepText,
                                                       const TextTarget& control, const EventPump& pump);

// The first `width` characters of text, preceded by as many `fill`
// characters as make up `width`.
QString PadLeftStr(const QString& text, int width, QChar fill);

} // namespace harvel
