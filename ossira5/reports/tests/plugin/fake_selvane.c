/*
 * A report plug-in for the tests, written in C against the public header: it
 * writes the ids and the design into label 1, hides label 2, makes label 3
 * bold red, and fills rich text 1 with plain and rich text 2 with formatted
 * text. Label 4 gets the number of labels and rich texts it was given.
 */
#include "reports/reportplugins.h"

#include <stdio.h>

#define EXPORT __attribute__((visibility("default")))

static const ReportPluginApi* api;

EXPORT int32_t OssiraReportPluginInit(const ReportPluginApi* program) {
    api = program;
    return REPORT_PLUGIN_VERSION;
}

EXPORT void Berechne(ReportLabel* l1, ReportLabel* l2, ReportLabel* l3, ReportLabel* l4, ReportLabel* l5,
                     ReportLabel* l6, ReportLabel* l7, ReportLabel* l8, ReportLabel* l9, ReportLabel* l10,
                     ReportLabel* l11, ReportLabel* l12, ReportLabel* l13, ReportLabel* l14, ReportLabel* l15,
                     ReportMemo* m1, ReportMemo* m2, ReportMemo* m3, ReportMemo* m4, ReportMemo* m5, ReportMemo* m6,
                     ReportMemo* m7, ReportMemo* m8, ReportMemo* m9, ReportMemo* m10, int32_t patId, int32_t pregId,
                     const char* designName) {
    ReportLabel* labels[15] = {l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11, l12, l13, l14, l15};
    ReportMemo* memos[10] = {m1, m2, m3, m4, m5, m6, m7, m8, m9, m10};
    int nLabels = 0, nMemos = 0, i;
    char text[200];
    if (!api || api->version != REPORT_PLUGIN_VERSION)
        return;
    for (i = 0; i < 15; ++i)
        nLabels += labels[i] != 0;
    for (i = 0; i < 10; ++i)
        nMemos += memos[i] != 0;
    snprintf(text, sizeof text, "plug-in %d/%d %s", (int)patId, (int)pregId, designName);
    api->setLabelCaption(l1, text);
    api->setLabelVisible(l2, 0);
    api->setLabelFont(l3, "DejaVu Serif", 11.0, 1, 0, 0xFF0000);
    snprintf(text, sizeof text, "%d labels, %d rich texts", nLabels, nMemos);
    api->setLabelCaption(l4, text);
    api->setMemoText(m1, "Laboratory note from the plug-in.");
    api->setMemoRichText(m2, "<p><b>Bold</b> plug-in text</p>");
}
