/*
 * Packs the arguments into one request for the dialog service and passes on the button it returns.
 */
#include "question.h"

namespace ossira5 {

Button ShowQuestion(const QString& message, const QString& caption, DialogType type,
                    const QStringList& buttonCaptions, Buttons buttons) {
    platform::ui::DialogRequest r;
    r.type = type;
    r.caption = caption;
    r.text = message;
    r.buttons = buttons;
    r.buttonCaptions = buttonCaptions;
    return platform::ui::Dialogs::show(r);
}

} // namespace ossira5
