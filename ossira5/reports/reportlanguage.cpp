// The report in the referring doctor's language. The language is switched in
// memory for the time of one report: the doctor's texts are loaded in place
// of the laboratory's and loaded back afterwards. The shared setting
// Language/Language is never written for it, so another workstation starting
// meanwhile keeps its language and a report that fails cannot leave the
// doctor's language stored. The language-dependent lookup tables of the data
// folder are shared by every workstation and stay in the laboratory's
// language: the report reads its lookup texts from the doctor's language
// folder instead (doctorlookups.h), for as long as the doctor's language is
// loaded, and from the data folder again afterwards.
#include "patientreport.h"

#include "doctorlookups.h"

#include "core/config.h"
#include "core/dm.h"
#include "core/settings.h"
#include "core/translation.h"

#include "db/table.h"
#include "report/report.h"

#include <QDebug>

namespace ossira5 {

namespace {

// The language the program's texts are in now.
QString LaboratoryLanguage(TDM& dm) {
    if (!Settings.Language.Language.isEmpty())
        return Settings.Language.Language;
    const QString stored = ReadConfigString(dm.TblConfig, QStringLiteral("Language"), QStringLiteral("Language"), QString());
    return stored.isEmpty() ? QString::fromLatin1(kFallbackLanguage) : stored;
}

// The doctor's report language: empty when the doctor has none or the
// languages table does not know it.
QString ReportLanguageOfDoctor(TDM& dm) {
    if (dm.TblPatPreg.isEmpty())
        return {};
    const QVariant referId = dm.TblPatPreg[QStringLiteral("Refer1_ID")].value();
    if (referId.isNull())
        return {};
    platform::db::Table& refer = dm.TblRefer;
    if (!refer.active())
        refer.open();
    if (!refer.locate(QStringLiteral("Refer_ID"), referId))
        return {};
    const int languageId = refer[QStringLiteral("Language_ID")].asInteger();
    if (languageId <= 0)
        return {};
    platform::db::Table& languages = dm.TBLExistLanguages;
    if (!languages.active())
        languages.open();
    if (!languages.locate(QStringLiteral("Language_ID"), languageId))
        return {};
    return languages[QStringLiteral("Language")].asString().trimmed();
}

} // namespace

void Tf_reptriple::TranslateReport() {
    // A label whose text the language lacks keeps its caption: a printed
    // report shows no marker of a missing text.
    ppReport.translateLabels([](int tag, const QString& caption) {
        const QString t = GetText(tag, caption);
        return t.startsWith(QLatin1String("##")) ? caption : t;
    });
}

void Tf_reptriple::ApplyDoctorLanguage() {
    DoctorLanguage.clear();
    DoctorLanguageActive = false;
    SavedLanguage = LaboratoryLanguage(m_dm);
    DoctorLanguage = ReportLanguageOfDoctor(m_dm);
    if (DoctorLanguage.isEmpty() || DoctorLanguage == SavedLanguage) {
        TranslateReport();
        return;
    }
    if (!LoadLanguageLibrary(DoctorLanguage)) {
        // The doctor's language has no texts here: the report is printed in
        // the laboratory's language.
        qWarning().noquote() << QStringLiteral("print the report in %1: the language has no texts, the report is "
                                               "printed in %2")
                                    .arg(DoctorLanguage, SavedLanguage);
        DoctorLanguage.clear();
        LoadLanguageLibrary(SavedLanguage);
        TranslateReport();
        return;
    }
    m_savedFarEast = Settings.Language.FarEast;
    m_savedSettingsLanguage = Settings.Language.Language;
    Settings.Language.Language = DoctorLanguage;
    Settings.Language.FarEast = IsFarEastLanguage(DoctorLanguage);
    DoctorLanguageActive = true;
    TranslateReport();
    RefreshRecordTables();
    m_doctorLookups->Use(ppReport, m_sources, m_dm.OssiraConnection, DoctorLanguage);
}

void Tf_reptriple::RestoreLaboratoryLanguage(bool refreshTables) {
    m_doctorLookups->Restore(ppReport);
    if (!DoctorLanguageActive)
        return;
    DoctorLanguageActive = false;
    Settings.Language.Language = m_savedSettingsLanguage;
    Settings.Language.FarEast = m_savedFarEast;
    if (!LoadLanguageLibrary(SavedLanguage))
        qWarning().noquote() << QStringLiteral("load the texts of %1 again after the report: the language has no "
                                               "texts")
                                    .arg(SavedLanguage);
    if (refreshTables)
        RefreshRecordTables();
}

} // namespace ossira5
