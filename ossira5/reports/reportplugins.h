/*
 * The entry that the patient report calls in a laboratory's report plug-in
 * library (include this header from C or C++ when writing one).
 *
 * A template that has the variable var_DLL is handed to the library
 * "Selvane", one that has var2_DLL to "Selvane2". The library is the shared
 * object libSelvane.so (or Selvane.so) in the program folder and is loaded by
 * that full path only, never through the system's library search; it is
 * loaded before and released right after each report.
 *
 * Entries, with C linkage:
 * - "OssiraReportPluginInit" of type ReportPluginInitEntry: called first
 *   with the program's functions; returns the interface version the library
 *   was written for (REPORT_PLUGIN_VERSION). A library without it, or with
 *   another version, is not called.
 * - "Berechne" of type BerechneEntry: the 28 arguments, the labels 1 to 15
 *   and the rich texts 1 to 10 of the template's plug-in block (null where
 *   the template has none), the patient id, the pregnancy id and the name of
 *   the report design (UTF-8). It returns nothing.
 *
 * Labels and rich texts are opaque handles, valid only during the call, and
 * changed only through the functions of ReportPluginApi. No C++ exception
 * may leave an entry.
 */
#ifndef OSSIRA5_REPORTS_REPORTPLUGINS_H
#define OSSIRA5_REPORTS_REPORTPLUGINS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define REPORT_PLUGIN_VERSION 1

typedef struct ReportLabel ReportLabel;
typedef struct ReportMemo ReportMemo;

typedef struct ReportPluginApi {
    int32_t version;    /* REPORT_PLUGIN_VERSION */
    int32_t size;       /* sizeof(ReportPluginApi) of the program */
    /* The label's caption (UTF-8). */
    void (*setLabelCaption)(ReportLabel* label, const char* caption);
    /* Shows (non-zero) or hides (zero) the label. */
    void (*setLabelVisible)(ReportLabel* label, int32_t visible);
    /* The label's font: family (UTF-8; null keeps it), size in points (0 or
       less keeps it), bold and italic (0 or 1), colour 0xRRGGBB (-1 keeps it). */
    void (*setLabelFont)(ReportLabel* label, const char* family, double pointSize, int32_t bold, int32_t italic,
                         int32_t color);
    /* The rich text's whole content as plain text (UTF-8). */
    void (*setMemoText)(ReportMemo* memo, const char* text);
    /* The rich text's whole content as formatted text (HTML, UTF-8). */
    void (*setMemoRichText)(ReportMemo* memo, const char* html);
} ReportPluginApi;

typedef int32_t ReportPluginInitEntry(const ReportPluginApi* api);

typedef void BerechneEntry(ReportLabel* label1, ReportLabel* label2, ReportLabel* label3, ReportLabel* label4,
                           ReportLabel* label5, ReportLabel* label6, ReportLabel* label7, ReportLabel* label8,
                           ReportLabel* label9, ReportLabel* label10, ReportLabel* label11, ReportLabel* label12,
                           ReportLabel* label13, ReportLabel* label14, ReportLabel* label15, ReportMemo* memo1,
                           ReportMemo* memo2, ReportMemo* memo3, ReportMemo* memo4, ReportMemo* memo5,
                           ReportMemo* memo6, ReportMemo* memo7, ReportMemo* memo8, ReportMemo* memo9,
                           ReportMemo* memo10, int32_t patId, int32_t pregId, const char* designName);

#ifdef __cplusplus
}
#endif

#endif
