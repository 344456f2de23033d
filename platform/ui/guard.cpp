/*
 * Catches what a handler throws in two steps: standard exceptions are worded by
 * operationErrorText, others get a fixed sentence, since they offer no text.
 */
#include "guard.h"

#include "dialogs.h"

#include "db/connectionlost.h"

#include <exception>

namespace platform::ui {

void showErrorsOf(const std::function<void()>& work, db::LostOutcome lost) {
    try {
        work();
    } catch (const std::exception& e) {
        Dialogs::error(db::operationErrorText({}, e, lost));
    } catch (...) {
        Dialogs::error(QStringLiteral("The operation failed with an error of unknown kind."));
    }
}

} // namespace platform::ui
