/*
 * The entries that the main window calls in a laboratory's own libraries
 * (include this header from C or C++ when writing such a library).
 *
 * Both libraries are shared objects with C entries in the platform's
 * standard C calling convention, loaded when they are needed and released
 * right after the call:
 *
 * - The user-button library "Vendrack" (libVendrack.so or Vendrack.so in the
 *   program folder), with the entries "ClickUserBtn1" to "ClickUserBtn4" of
 *   type ClickUserBtnEntry, one per user button. The first ten arguments are
 *   the button's parameter values 1 to 10 (OUTSIDE_EMPTY where none is set up);
 *   the eleventh is empty. A library may leave out buttons it does not serve.
 * - The close-hook library named by the setting DLL/Name (a bare name is
 *   looked for in the program folder, as lib<name>.so or <name>.so), with the
 *   entry "Action" of type CloseHookEntry: the Pat_ID of the current patient
 *   and the PatPreg_ID of the current pregnancy.
 *
 * The values are owned by the program and valid only during the call; what
 * an entry writes into them is not read back.
 */
#ifndef OSSIRA5_WORKFLOW_HOOKLIBRARIES_H
#define OSSIRA5_WORKFLOW_HOOKLIBRARIES_H

#include "shell/outsidevalue.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void ClickUserBtnEntry(OutsideValue* value1, OutsideValue* value2, OutsideValue* value3,
                               OutsideValue* value4, OutsideValue* value5, OutsideValue* value6,
                               OutsideValue* value7, OutsideValue* value8, OutsideValue* value9,
                               OutsideValue* value10, OutsideValue* unused);

typedef void CloseHookEntry(int32_t patId, int32_t pregId);

#ifdef __cplusplus
}
#endif

#endif
