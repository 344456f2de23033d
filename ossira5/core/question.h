#pragma once
// A message box with the callers' button captions, through the dialog service.
#include "ui/dialogs.h"

#include <QString>
#include <QStringList>

namespace ossira5 {

using platform::ui::Button;
using platform::ui::Buttons;
using platform::ui::DialogType;

// Shows `message` modally with the given caption, type and buttons; the
// buttons take the texts of `buttonCaptions` in their standard order (as many
// as the list has; surplus buttons keep their standard captions). Returns the
// pressed button. Callers pass translated texts, e.g. the texts of 5021 "yes"
// and 5022 "no".
Button ShowQuestion(const QString& message, const QString& caption, DialogType type,
                    const QStringList& buttonCaptions, Buttons buttons);

} // namespace ossira5
