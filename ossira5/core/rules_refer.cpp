/*
 * Neither binder touches the data module; both bodies are empty.
 */
#include "rules_refer.h"
#include "dm.h"

namespace ossira5 {

void BindReferRules(TDM&) {}

void BindReferFieldRules(TDM&) {}

} // namespace ossira5
