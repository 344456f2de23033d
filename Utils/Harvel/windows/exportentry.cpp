// The export's entry until the export itself is part of the program.
#include "exportentry.h"

#include "core/datamain.h"

#include "ui/dialogs.h"

namespace harvel {

void RunSharedDbExportFromMenu(SharedDbExportAction, TDM&, const SharedDbExportControls& controls) {
    platform::ui::Dialogs::info(QStringLiteral("The shared-database export is not available yet."), {}, controls.window);
}

} // namespace harvel
