/*
 * Both binders are empty, so calling them registers no event handlers.
 */
#include "rules_markers.h"
#include "dm.h"

namespace ossira5 {

void BindMarkerRules(TDM&) {}

void BindMarkerFieldRules(TDM&) {}

} // namespace ossira5
