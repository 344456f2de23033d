/*
 * Lets a library from the program folder write into the labels and rich texts of a report
 * template. CallReportPlugin loads the library, collects the block's elements as opaque handles,
 * passes kApi to the init entry and, if the versions agree, calls the main entry once. During that
 * call control comes back through the function pointers in kApi, which turn the handles into
 * elements again and change them directly.
 */
#include "reportplugins.h"

#include "patientreport.h"

#include "core/dm.h"

#include "db/table.h"
#include "report/report.h"
#include "shell/library.h"

#include <QDebug>
#include <QTextDocument>

// The handles are the report's elements.
struct ReportLabel {};
struct ReportMemo {};

namespace ossira5 {

using platform::report::Element;

namespace {

// Reverses the reinterpret_cast made in CallReportPlugin, so a handle that did not come from an
// Element pointer must never get here.
Element* element(ReportLabel* h) { return reinterpret_cast<Element*>(h); }
Element* element(ReportMemo* h) { return reinterpret_cast<Element*>(h); }

QString utf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Nothing a plug-in calls may let an exception out.
template <typename F>
void guarded(const char* what, F&& f) noexcept {
    // The callers are entered from the library's code, so an exception must end here. As the
    // function is noexcept, one that got past both handlers would end the program.
    try {
        f();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("report plug-in: %1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("report plug-in: %1 failed").arg(QLatin1String(what));
    }
}

extern "C" void setLabelCaption(ReportLabel* label, const char* caption) {
    guarded("set a label's caption", [&] {
        if (label)
            element(label)->text = utf8(caption);
    });
}

extern "C" void setLabelVisible(ReportLabel* label, int32_t visible) {
    if (label)
        element(label)->visible = visible != 0;
}

extern "C" void setLabelFont(ReportLabel* label, const char* family, double pointSize, int32_t bold, int32_t italic,
                             int32_t color) {
    guarded("set a label's font", [&] {
        if (!label)
            return;
        Element* e = element(label);
        if (family && *family)
            e->font.setFamily(utf8(family));
        // Both limits are exclusive and a NaN fails the comparison too; the old size then stays.
        if (pointSize > 0 && pointSize < 1000)
            e->font.setPointSizeF(pointSize);
        // Bold and italic have no value that keeps the old setting, so each call writes both.
        e->font.setBold(bold != 0);
        e->font.setItalic(italic != 0);
        if (color >= 0)
            e->color = QColor::fromRgb(static_cast<QRgb>(color & 0xFFFFFF));
    });
}

extern "C" void setMemoText(ReportMemo* memo, const char* text) {
    guarded("set a rich text", [&] {
        if (memo)
            element(memo)->document().setPlainText(utf8(text));
    });
}

extern "C" void setMemoRichText(ReportMemo* memo, const char* html) {
    guarded("set a rich text", [&] {
        if (memo)
            element(memo)->setRichText(utf8(html));
    });
}

// Filled by position, so the order must match the fields of ReportPluginApi. Its static storage
// keeps the address valid after init returns, when the library calls through it from Berechne.
const ReportPluginApi kApi = {REPORT_PLUGIN_VERSION, sizeof(ReportPluginApi), setLabelCaption, setLabelVisible,
                              setLabelFont,          setMemoText,             setMemoRichText};

} // namespace

void Tf_reptriple::CallReportPlugin(const QString& variableName, const QString& library) {
    if (!TemplateHasComponent(variableName))
        return;
    // Only the library of that name in the program folder, by its full path.
    const QString file = platform::shell::PluginLibrary::locate(library);
    // Declared outside the try blocks so that the library stays loaded until the function returns,
    // also while an exception thrown by its code is being handled.
    std::unique_ptr<platform::shell::PluginLibrary> lib;
    try {
        lib = platform::shell::PluginLibrary::load(file);
    } catch (const std::exception& e) {
        // Without its library the block keeps what the template gave it.
        qInfo().noquote() << QString::fromLocal8Bit(e.what());
        return;
    }
    auto* init = lib->function<ReportPluginInitEntry>("OssiraReportPluginInit");
    auto* entry = lib->function<BerechneEntry>("Berechne");
    if (!init || !entry) {
        qWarning().noquote() << QStringLiteral("report plug-in %1: the entry %2 is missing, the report is printed "
                                               "without it")
                                    .arg(file, QLatin1String(init ? "Berechne" : "OssiraReportPluginInit"));
        return;
    }
    // Any name but Selvane, in whatever case, gets the second set of names: for Selvane2 the third
    // label is lb2_DLL3 and the third rich text rich_DLL3.
    const bool first = library.compare(QLatin1String("Selvane"), Qt::CaseInsensitive) == 0;
    const QString labelName = first ? QStringLiteral("lb_DLL%1") : QStringLiteral("lb2_DLL%1");
    const QString memoName = first ? QStringLiteral("Memo_DLL%1") : QStringLiteral("rich_DLL%1");
    ReportLabel* labels[15];
    ReportMemo* memos[10];
    for (int i = 0; i < 15; ++i) {
        Element* e = Component(labelName.arg(i + 1));
        // An element of another kind is passed as null, like a missing one, because the callbacks
        // cast the handle back without checking its kind.
        labels[i] = e && e->kind() == platform::report::ElementKind::Label ? reinterpret_cast<ReportLabel*>(e) : nullptr;
    }
    for (int i = 0; i < 10; ++i) {
        Element* e = Component(memoName.arg(i + 1));
        memos[i] = e && e->kind() == platform::report::ElementKind::Memo ? reinterpret_cast<ReportMemo*>(e) : nullptr;
    }
    const int32_t patId = m_dm.TblPatient.isEmpty() ? 0 : m_dm.TblPatient[QStringLiteral("Pat_ID")].asInteger();
    const int32_t pregId = m_dm.TblPatPreg.isEmpty() ? 0 : m_dm.TblPatPreg[QStringLiteral("PatPreg_ID")].asInteger();
    const QByteArray design = DesignName.toUtf8();
    try {
        const int32_t version = init(&kApi);
        if (version != REPORT_PLUGIN_VERSION) {
            qWarning().noquote() << QStringLiteral("report plug-in %1: interface version %2, the program has %3; the "
                                                   "report is printed without it")
                                        .arg(file)
                                        .arg(version)
                                        .arg(REPORT_PLUGIN_VERSION);
            return;
        }
        entry(labels[0], labels[1], labels[2], labels[3], labels[4], labels[5], labels[6], labels[7], labels[8],
              labels[9], labels[10], labels[11], labels[12], labels[13], labels[14], memos[0], memos[1], memos[2],
              memos[3], memos[4], memos[5], memos[6], memos[7], memos[8], memos[9], patId, pregId, design.constData());
    } catch (...) {
        // A library that breaks its contract: the report prints what the block holds.
        qWarning().noquote() << QStringLiteral("report plug-in %1 failed").arg(file);
    }
    // The library is released here, also after a failure.
}

} // namespace ossira5
