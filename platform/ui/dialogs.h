#pragma once
// The dialog service: every modal message and question of the programs goes
// through Dialogs, which hands it to the installed handler. The standard
// handler shows a message box; tests install ScriptedDialogs
// (scripteddialogs.h), which answers from a script and records what was shown.
#include <QFlags>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace platform::ui {

enum class DialogType { Plain, Information, Warning, Error, Confirmation };

// The buttons of a message box. Their declaration order is the order in
// which a box lays them out and gives them the callers' captions.
enum class Button : unsigned {
    None = 0,
    Yes = 1u << 0,
    No = 1u << 1,
    Ok = 1u << 2,
    Cancel = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
    All = 1u << 7,
    NoToAll = 1u << 8,
    YesToAll = 1u << 9,
    Help = 1u << 10,
};
Q_DECLARE_FLAGS(Buttons, Button)

struct DialogRequest {
    DialogType type = DialogType::Plain;
    QString caption;            // empty: the standard caption of the type
    QString text;
    Buttons buttons = Button::Ok;
    QStringList buttonCaptions; // for the buttons in standard order; surplus buttons keep their own captions
    QWidget* parent = nullptr;  // null: the active window
};

// The buttons of a set in standard order.
std::vector<Button> buttonsInOrder(Buttons buttons);
// The button that Enter presses: Ok, else Yes, else the first button.
Button defaultButtonOf(Buttons buttons);
// The button that Escape or closing the box presses: Cancel, else No, else
// Ok; None when the set has none of them.
Button escapeButtonOf(Buttons buttons);
// The caption a box of that type shows when the request names none.
QString standardCaption(DialogType type);
// The English caption of a button ("Yes", "No to All", ...).
QString buttonText(Button button);

class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    // Shows the request modally and returns the pressed button.
    virtual Button ask(const DialogRequest& request) = 0;
};

class Dialogs {
public:
    // The general form: returns the pressed button (one of request.buttons).
    static Button show(const DialogRequest& request);

    // A plain message with an OK button.
    static void message(const QString& text, QWidget* parent = nullptr);
    static void info(const QString& text, const QString& caption = {}, QWidget* parent = nullptr);
    static void warning(const QString& text, const QString& caption = {}, QWidget* parent = nullptr);
    static void error(const QString& text, const QString& caption = {}, QWidget* parent = nullptr);
    static Button question(const QString& text, const QString& caption = {},
                           Buttons buttons = Buttons(Button::Yes) | Button::No,
                           const QStringList& buttonCaptions = {}, QWidget* parent = nullptr);

    // Installs the handler that answers from now on (null: the standard
    // message box) and returns the one it replaces.
    static DialogHandler* setHandler(DialogHandler* handler);
    static DialogHandler* handler();
};

// The standard handler: a modal message box.
DialogHandler& messageBoxHandler();

} // namespace platform::ui

Q_DECLARE_OPERATORS_FOR_FLAGS(platform::ui::Buttons)
