/*
 * A laboratory library for the tests of the user buttons and the close hook,
 * written in C against the public header. Each call appends one line to the
 * file named by HOOKS_TEST_LOG: the entry's name, then its arguments.
 * "ClickUserBtn3" is left out on purpose (a library may serve fewer buttons).
 */
#include "workflow/hooklibraries.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

static void put(FILE* f, const OutsideValue* v) {
    int i;
    switch (v->type) {
    case OUTSIDE_EMPTY: fputs("|E", f); break;
    case OUTSIDE_STRING: fprintf(f, "|S:%s", v->as.string.text); break;
    case OUTSIDE_INTEGER: fprintf(f, "|I:%lld", (long long)v->as.integer); break;
    case OUTSIDE_FLOAT: {
        /* With a full stop whatever the locale the program runs under. */
        locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
        locale_t before = uselocale(c);
        fprintf(f, "|F:%g", v->as.real);
        uselocale(before);
        freelocale(c);
        break;
    }
    case OUTSIDE_DATETIME:
        fprintf(f, "|D:%04d-%02d-%02d %02d:%02d:%02d", (int)v->as.dateTime.year, (int)v->as.dateTime.month,
                (int)v->as.dateTime.day, (int)v->as.dateTime.hour, (int)v->as.dateTime.minute,
                (int)v->as.dateTime.second);
        break;
    case OUTSIDE_BOOLEAN: fprintf(f, "|B:%d", (int)v->as.boolean); break;
    case OUTSIDE_INT_ARRAY:
        fputs("|A:", f);
        for (i = 0; i < v->as.intArray.count; ++i)
            fprintf(f, i ? ",%d" : "%d", (int)v->as.intArray.items[i]);
        break;
    default: fprintf(f, "|?%d", (int)v->type); break;
    }
}

static FILE* openLog(void) {
    const char* path = getenv("HOOKS_TEST_LOG");
    return path ? fopen(path, "a") : NULL;
}

static void click(const char* name, OutsideValue* v1, OutsideValue* v2, OutsideValue* v3, OutsideValue* v4,
                  OutsideValue* v5, OutsideValue* v6, OutsideValue* v7, OutsideValue* v8, OutsideValue* v9,
                  OutsideValue* v10, OutsideValue* v11) {
    const OutsideValue* all[11];
    int i;
    FILE* f = openLog();
    if (!f)
        return;
    all[0] = v1; all[1] = v2; all[2] = v3; all[3] = v4; all[4] = v5; all[5] = v6;
    all[6] = v7; all[7] = v8; all[8] = v9; all[9] = v10; all[10] = v11;
    fputs(name, f);
    for (i = 0; i < 11; ++i)
        put(f, all[i]);
    fputc('\n', f);
    fclose(f);
}

#define CLICK_ENTRY(n)                                                                                           \
    EXPORT void ClickUserBtn##n(OutsideValue* v1, OutsideValue* v2, OutsideValue* v3, OutsideValue* v4,          \
                                OutsideValue* v5, OutsideValue* v6, OutsideValue* v7, OutsideValue* v8,          \
                                OutsideValue* v9, OutsideValue* v10, OutsideValue* v11) {                        \
        click("ClickUserBtn" #n, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11);                                 \
    }

CLICK_ENTRY(1)
CLICK_ENTRY(2)
CLICK_ENTRY(4)

EXPORT void Action(int32_t patId, int32_t pregId) {
    FILE* f = openLog();
    if (!f)
        return;
    fprintf(f, "Action|%d|%d\n", (int)patId, (int)pregId);
    fclose(f);
}
