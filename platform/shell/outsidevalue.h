/*
 * Values handed to an outside library: the C view of a variant, for the
 * writers of such libraries (include this header from C or C++).
 *
 * An entry receives pointers to OutsideValue records that the program owns
 * for the length of the call; texts and arrays are valid only until the entry
 * returns. The program does not read the records back.
 */
#ifndef PLATFORM_SHELL_OUTSIDEVALUE_H
#define PLATFORM_SHELL_OUTSIDEVALUE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of value a record holds (the value of OutsideValue.type). */
enum OutsideValueType {
    OUTSIDE_EMPTY = 0,     /* no value */
    OUTSIDE_STRING = 1,    /* as.string: UTF-8, NUL-terminated */
    OUTSIDE_INTEGER = 2,   /* as.integer */
    OUTSIDE_FLOAT = 3,     /* as.real */
    OUTSIDE_DATETIME = 4,  /* as.dateTime: local date and time of day */
    OUTSIDE_BOOLEAN = 5,   /* as.boolean: 0 false, 1 true */
    OUTSIDE_INT_ARRAY = 6  /* as.intArray: 32-bit integers */
};

typedef struct OutsideDateTime {
    int32_t year, month, day; /* month 1..12, day 1..31 */
    int32_t hour, minute, second, millisecond;
} OutsideDateTime;

typedef struct OutsideValue {
    int32_t type; /* an OutsideValueType */
    union {
        struct {
            const char* text;
            int32_t length; /* bytes, without the closing NUL */
        } string;
        int64_t integer;
        double real;
        OutsideDateTime dateTime;
        int32_t boolean;
        struct {
            const int32_t* items;
            int32_t count;
        } intArray;
    } as;
} OutsideValue;

#ifdef __cplusplus
}
#endif

#endif
