#include "quadruplerecord.h"

#include <QDate>
#include <cstdio>
#include <stdexcept>

namespace benchsupport {

using namespace ossira5;
using platform::db::Table;

namespace {

void set(Table& t, const std::vector<std::pair<const char*, QVariant>>& columns) {
    t.edit();
    for (const auto& [c, v] : columns)
        t[QLatin1String(c)].setValue(v);
}

} // namespace

void FillQuadrupleRecord(TDM& dm, TMainForm& form, bool filled, const platform::ui::ScriptedDialogs& dialogs) {
    // Shown on an empty database, the window already holds an empty
    // examination, and New beside it is refused as its duplicate; that
    // examination is filled then. A filled installation keeps the record
    // of an earlier run.
    if (filled && dm.TblPatient.locate(QStringLiteral("LastName"), QStringLiteral("Quadrat"))) {
        form.RecalcFromLevel(1, QStringLiteral("GAWSample"));
        return;
    }
    if (filled || dm.TblPatient.isEmpty())
        form.BitBtn1Click();
    std::fprintf(stderr, "filling patient %s, pregnancy %s\n", qPrintable(dm.TblPatient["Pat_ID"].asString()),
                 qPrintable(dm.TblPatPreg["PatPreg_ID"].asString()));
    set(dm.TblPatient, {{"LastName", "Quadrat"}, {"FirstName", "Lea"}, {"DOB", QDate(1991, 8, 17)}});
    set(dm.TblPatPreg, {{"SampleDate", QDate(2026, 3, 2)}, {"SampleCode", "Q-1"}, {"GAWSample", 16},
                        {"GADIWSample", 0}, {"Weight", 64.0}});
    set(dm.TblPatMark, {{"AFP", 30.0}, {"HCG", 60000.0}, {"UE3", 0.7}, {"Inh", 0.25}});
    if (!dm.PostAll())
        throw std::runtime_error("the quadruple record was not saved");
    form.RecalcFromLevel(1, QStringLiteral("GAWSample"));
    if (dm.TblPatRisk["BioChemRisk"].asInteger() <= 0)
        throw std::runtime_error("the quadruple record got no risk");
    form.BitBtn3Click();
    for (const QString& text : dialogs.texts())
        std::fprintf(stderr, "message while filling the record: %s\n", qPrintable(text));
}

} // namespace benchsupport
