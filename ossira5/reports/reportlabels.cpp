#include "reportlabels.h"

#include "designkind.h"
#include "patientreport.h"
#include "statementformat.h"

#include "calc/ages.h"
#include "calc/calcglobals.h"

#include "core/config.h"
#include "core/dm.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/translation.h"
#include "core/unitcheck.h"

#include "db/table.h"

#include <QHash>

namespace ossira5 {

using platform::report::Element;
using platform::report::ElementKind;

namespace {

QString aboveText() { return GetText(400501, QStringLiteral("above cut-off")); }
QString belowText() { return GetText(400502, QStringLiteral("below CutOff")); }

void setText(Tf_reptriple& r, const char* name, const QString& text) {
    if (Element* e = r.Component(QLatin1String(name)))
        e->text = text;
}

// An integer column of the current row (0 when empty or there is no row).
int intOf(platform::db::Dataset& t, const char* column) {
    if (t.isEmpty())
        return 0;
    const auto* f = t.findField(QLatin1String(column));
    return f ? f->asInteger() : 0;
}

double floatOf(platform::db::Dataset& t, const char* column) {
    if (t.isEmpty())
        return 0;
    const auto* f = t.findField(QLatin1String(column));
    return f ? f->asFloat() : 0;
}

// The label's own text id with its English caption.
QString ownText(Tf_reptriple& r, const char* name, const char* english) {
    Element* e = r.Component(QLatin1String(name));
    return GetText(e ? e->tag : 0, QLatin1String(english));
}

} // namespace

// One rule for every cut-off, as the main window colours the risk and the
// statements word it: a risk 1:N at or above the cut-off 1:C (N <= C), or a
// MoM at or above its cut-off, is "above cut-off" (screen positive).
QString Tri21CutOffText(int n, int cutOff) {
    if (n <= 0)
        return {};
    return n <= cutOff ? aboveText() : belowText();
}

QString Tri18CutOffText(int n, int cutOff) {
    if (n == 0)
        return {};
    return n <= cutOff ? aboveText() : belowText();
}

QString NTDCutOffText(double mom, double cutOff) {
    if (mom <= 0)
        return {};
    return mom >= cutOff ? aboveText() : belowText();
}

QString NuchalCutOffText(int n, int cutOff) {
    if (n < 1)
        return {};
    return n <= cutOff ? aboveText() : belowText();
}

void FillHeaderLines(Tf_reptriple& r) {
    // An empty line keeps the template's own caption.
    const QString* lines[] = {&LetterheadLine1, &LetterheadLine2, &LetterheadLine3};
    const char* names[] = {"lb_Header1", "lb_Header2", "lb_Header3"};
    for (int i = 0; i < 3; ++i)
        if (!lines[i]->isEmpty())
            setText(r, names[i], *lines[i]);
}

TMarkerUnits ReadMarkerUnits(Tf_reptriple& r) {
    TDM& dm = r.dm();
    auto& config = dm.TblConfig;
    auto& mark = dm.TblPatMark;
    // The unit of the median list the record's MoM was computed with (the
    // marker row's list of the marker); for a list without a unit, or a
    // record without its list, the Units entry, and for an entry without its
    // row as the settings record has it (its built-in default).
    const auto unit = [&](TMarker m, const char* listColumn, const char* analyte, const char* entry,
                          const QString& setting) {
        if (!ReportMarkers.contains(m))
            return QString();
        const qint32 list = mark.active() && !mark.isEmpty() ? intOf(mark, listColumn) : 0;
        const QString listUnit =
            list > 0 ? MedianListUnit(dm.OssiraConnection, list, QLatin1String(analyte)) : QString();
        return !listUnit.isEmpty() ? listUnit
                                   : ReadConfigString(config, QStringLiteral("Units"), QLatin1String(entry), setting);
    };
    const TConfigUnits& s = Settings.Units;
    TMarkerUnits u;
    u.AFP = unit(TMarker::AFP, "AFPMedianList", "AFP", "AFP", s.AFP);
    u.Inh = unit(TMarker::Inh, "InhMedianList", "Inh", "Inh", s.Inh);
    u.HCG = unit(TMarker::HCG, "HCGMedianList", "HCG", "HCG", s.HCG);
    u.uE3 = unit(TMarker::uE3, "UE3MedianList", "uE3", "uE3", s.uE3);
    u.PAPP = unit(TMarker::PAPP, "PAPPAMedianList", "PAPP", "PAPP", s.PAPP);
    u.FB = unit(TMarker::FB1st, "FBMedianList", "FB1", "FB 1st", s.FB1st);
    if (ReportMarkers.contains(TMarker::FB2nd))
        u.FB = unit(TMarker::FB2nd, "FBMedianList", "FB2", "FB 2nd", s.FB2nd);
    return u;
}

namespace {

// The columns of the scan's sonographer (the OsRefer row of Ultrasoner_ID);
// empty texts without one. TblRefer is put back where it stood.
QStringList sonographerColumns(Tf_reptriple& r, std::initializer_list<const char*> columns) {
    TDM& dm = r.dm();
    platform::db::Table& refer = dm.TblRefer;
    QStringList texts;
    for (size_t i = 0; i < columns.size(); ++i)
        texts << QString();
    if (dm.TblPatScan.isEmpty() || dm.TblPatScan[QStringLiteral("Ultrasoner_ID")].isNull())
        return texts;
    if (!refer.active())
        refer.open();
    const platform::db::Bookmark at = refer.bookmark();
    if (refer.locate(QStringLiteral("Refer_ID"), dm.TblPatScan[QStringLiteral("Ultrasoner_ID")].value())) {
        int i = 0;
        for (const char* c : columns)
            texts[i++] = refer[QLatin1String(c)].asString().trimmed();
    }
    if (at.valid && refer.bookmarkValid(at))
        refer.gotoBookmark(at);
    return texts;
}

} // namespace

QString GetNTQualification(Tf_reptriple& r) { return sonographerColumns(r, {"NTQualification"})[0]; }

QString GetSonographerName(Tf_reptriple& r) {
    const QStringList c = sonographerColumns(r, {"Title", "FirstName", "LastName"});
    QStringList parts;
    for (const QString& p : c)
        if (!p.isEmpty())
            parts << p;
    return parts.join(QLatin1Char(' '));
}

QString MissingRiskText(Tf_reptriple& r, const QString& riskColumn) {
    TDM& dm = r.dm();
    platform::db::Table& risk = dm.TblPatRisk;
    if (risk.isEmpty() || !risk.findField(riskColumn))
        return {};
    if (risk[riskColumn].asFloat() > 0)
        return {};
    if (const auto* date = risk.findField(QStringLiteral("CalculationDate")); !date || date->isNull())
        return QStringLiteral("not calculated");
    // A risk whose test was chosen but gave none lacks parameters (the test's
    // row or the rows of its model): with the markers measured, nothing else
    // leaves it without a value.
    const QString noParameters = QStringLiteral("not calculated: no parameters for this risk");
    // The risks chosen by a test of the protocol keep the test's id; none was
    // chosen when the protocol has no test for the markers measured.
    static const QHash<QString, QString> testColumns{{QStringLiteral("BioChemRisk"), QStringLiteral("BioChemRiskTest_ID")},
                                                     {QStringLiteral("CombinedRisk"), QStringLiteral("CombinedRiskTest_ID")},
                                                     {QStringLiteral("BioChemRiskT18"), QStringLiteral("BioChemRiskT18Test_ID")},
                                                     {QStringLiteral("CombinedRiskT18"), QStringLiteral("CombinedRiskT18Test_ID")}};
    if (const auto test = testColumns.constFind(riskColumn); test != testColumns.cend()) {
        if (intOf(risk, test->toLatin1().constData()) == 0)
            return QStringLiteral("not calculated: no test of the protocol for the markers measured");
        return noParameters;
    }
    if (riskColumn == QLatin1String("NTDRisk") && floatOf(dm.TblPatMark, "AFPCorrMoM") <= 0)
        return QStringLiteral("not calculated: no AFP MoM");
    if (riskColumn == QLatin1String("AgeRisk"))
        return QStringLiteral("not calculated: no age");
    return noParameters;
}

namespace {

// `value` of `field` as the page prints it: by the display format of the
// template's first data text of that field with one; else the value itself.
double printedOnPage(Tf_reptriple& r, const char* field, double value) {
    for (const Element* e : r.ppReport.elements())
        if (e->kind() == ElementKind::DBText && !e->displayFormat.isEmpty() &&
            e->field.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
            return PrintedNumber(platform::report::FormatNumber(e->displayFormat, value), value);
    return value;
}

} // namespace

int RiskTimeFlag(Tf_reptriple& r) {
    TDM& dm = r.dm();
    return StoredRiskAtTerm(dm.TblPatPreg, dm.TblPatRisk) ? 1 : 0;
}

QString GetRiskTimeText(Tf_reptriple& r) {
    return RiskTimeFlag(r) == 1 ? GetText(350097, QStringLiteral("at term"))
                                : GetText(350098, QStringLiteral("at sample date:"));
}

QString GetRisksHeading(Tf_reptriple& r) { return GetText(400278, QStringLiteral("Risks")) + " " + GetRiskTimeText(r); }

void SwitchHcgColumn(Tf_reptriple& r) {
    if (r.DesignKind != kDesignTriple && r.DesignKind != kDesignTripleNT)
        return;
    const auto relabel = [&](int from, int to, const char* english, const char* value, const char* mom) {
        for (Element* e : r.ppReport.elements())
            if (e->kind() == ElementKind::Label && e->tag == from) {
                e->tag = to;
                e->text = GetText(to, QLatin1String(english));
            }
        if (Element* e = r.Component(QStringLiteral("db_HCG")))
            e->field = QLatin1String(value);
        if (Element* e = r.Component(QStringLiteral("db_HCGKorr")))
            e->field = QLatin1String(mom);
    };
    if (ReportMarkers.contains(TMarker::HCG))
        relabel(400342, 73, "HCG", "HCG", "HCGCorrMoM");
    if (ReportMarkers.contains(TMarker::FB2nd))
        relabel(73, 400342, "FB", "FB", "FBCorrMoM");
}

void UpdateLmpVisibility(Tf_reptriple& r) {
    Element* label = r.Component(QStringLiteral("lb_LMP"));
    Element* text = r.Component(QStringLiteral("tx_LMP"));
    if (!label || !text)
        return;
    auto& preg = r.dm().TblPatPreg;
    const bool shown = !preg.isEmpty() && intOf(preg, "GAMethod_ID") == 2 && !preg[QStringLiteral("LMP")].isNull() &&
                       preg[QStringLiteral("LMP")].asDate().isValid();
    label->visible = text->visible = shown;
}

void FillReportLabels(Tf_reptriple& r) {
    TDM& dm = r.dm();
    const TMarkerUnits u = ReadMarkerUnits(r);
    setText(r, "lb_AFPUnit", u.AFP);
    setText(r, "lb_HCGUnit", ReportMarkers.contains(TMarker::HCG) ? u.HCG : u.FB);
    setText(r, "lb_ue3Unit", u.uE3);
    setText(r, "lb_InhibinUnit", u.Inh);
    setText(r, "lb_PAPPAUnit", u.PAPP);
    setText(r, "lb_fbUnit", u.FB);

    if (r.TemplateHasComponent(QStringLiteral("lb_Qualification")))
        setText(r, "lb_Qualification", GetNTQualification(r));
    if (r.TemplateHasComponent(QStringLiteral("lb_Sonographer")))
        setText(r, "lb_Sonographer", GetSonographerName(r));
    const int flag = RiskTimeFlag(r);
    setText(r, "lb_AgeAtSampleTerm", flag != 0 ? GetText(400150, QStringLiteral("Age at delivery"))
                                               : GetText(400276, QStringLiteral("Age at sample date")));
    // The age beside it is the one its caption names.
    if (Element* age = r.Component(QStringLiteral("tx_Age")))
        age->field = QLatin1String(flag != 0 ? "AgeDelivery" : "AgeSampling");
    const QString riskTime = GetRiskTimeText(r);
    for (const char* name : {"lb_AtSampleTerm", "lb_AtSampleTerm2", "lb_AtSampleTerm3", "lb_AtSampleTerm4"})
        setText(r, name, riskTime);
    setText(r, "lb_OverallRisk", QStringLiteral(" 1:") + QString::number(Settings.T21OverallAgeRisk));
    setText(r, "lb_Tri21RiskAtSampleTerm", ownText(r, "lb_Tri21RiskAtSampleTerm", "Tr.21 risk") + " " + riskTime);
    setText(r, "lb_Tri18RiskAtSampleTerm", ownText(r, "lb_Tri18RiskAtSampleTerm", "Tr.18 risk") + " " + riskTime);
    setText(r, "lb_AgeRiskTermSample", ownText(r, "lb_AgeRiskTermSample", "Age risk") + " " + riskTime);

    auto& risk = dm.TblPatRisk;
    setText(r, "lb_aboveBelowTri21CutOff", Tri21CutOffText(intOf(risk, "BioChemRisk"), Settings.CutOffT21));
    if (ReportMarkers.contains(TMarker::NT))
        setText(r, "lb_aboveBelowTri18CutOff", Tri18CutOffText(intOf(risk, "CombinedRiskT18"), Settings.CutOffT18));
    // The MoM as the page prints it beside the statement (a MoM of 2.4974
    // prints 2.50, which is at a cut-off of 2.50).
    setText(r, "lb_aboveBelowNTDCutOff",
            NTDCutOffText(printedOnPage(r, "AFPCorrMoM", floatOf(dm.TblPatMark, "AFPCorrMoM")), Settings.NTDMoMCO));
    setText(r, "lb_aboveBelowNuchalCutOff", NuchalCutOffText(intOf(risk, "CombinedRisk"), Settings.CutOffT21));
    // A risk line without a value says why: lb_NoRisk_<risk column>.
    for (Element* e : r.ppReport.elements())
        if (e->kind() == ElementKind::Label && e->name().startsWith(QLatin1String(kNoRiskPrefix), Qt::CaseInsensitive))
            e->text = MissingRiskText(r, e->name().mid(qsizetype(qstrlen(kNoRiskPrefix))));

    SwitchHcgColumn(r);
    r.OpenReferQuery();
    UpdateLmpVisibility(r);
    setText(r, "lb_RisksAtSampleTerm", GetRisksHeading(r));
    setText(r, "lb_Versionsnr", VersionText);
}

} // namespace ossira5
