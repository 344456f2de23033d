/*
 * Compares the unit set for each marker with the unit stored for its median list and words the
 * differences as a message. FindUnitDisagreements prepares one query and runs it once per marker
 * that has a list; UnitDisagreementText turns the findings into lines. The database is only read.
 */
#include "unitcheck.h"

#include "settings.h"
#include "tablepasswords.h"

#include "db/query.h"

namespace ossira5 {

namespace {

// For comparison only. simplified() turns tabs and line breaks into blanks, so removing blanks
// removes all white space: "ng / mL" and "NG/ml" both become "ng/ml".
QString folded(const QString& unit) {
    QString u = unit.simplified().toLower();
    u.remove(QLatin1Char(' '));
    return u;
}

// The unit of one list and analyte from the prepared statement `q`.
QString listUnit(platform::db::Query& q, qint32 list, const QString& analyte) {
    // The query is reused, so the previous result is closed before new parameters are set.
    q.close();
    q.setParam(QStringLiteral("list"), list);
    // Matches the UPPER in the statement, so "uE3" is looked up as "UE3".
    q.setParam(QStringLiteral("analyte"), analyte.toUpper());
    q.open();
    // Only the first row counts. A missing row and a blank unit both give an empty string.
    const QString unit = q.isEmpty() ? QString() : q.fields().front()->asString().trimmed();
    q.close();
    return unit;
}

void prepareUnitQuery(platform::db::Query& q) {
    // Set before the first open, as the hook runs ahead of it.
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("SELECT Unit FROM OsMedlists WHERE MedianList = :list AND UPPER(Analyte) = :analyte"));
}

} // namespace

QString MedianListUnit(platform::db::Connection& connection, qint32 list, const QString& analyte) {
    platform::db::Query q(&connection, QStringLiteral("the unit of a median list"));
    prepareUnitQuery(q);
    return listUnit(q, list, analyte);
}

QList<TUnitDisagreement> FindUnitDisagreements(platform::db::Connection& connection) {
    const TConfigUnits& units = Settings.Units;
    // The two names differ for free rows such as "FB 1st", which the lists call "FB1".
    const struct {
        const char* marker;   // the Units entry
        const char* analyte;  // the median lists' analyte
        QString setting;
        qint32 list;
    } markers[] = {{"AFP", "AFP", units.AFP, Settings.MedianListAFP},
                   {"HCG", "HCG", units.HCG, Settings.MedianListHCG},
                   {"uE3", "uE3", units.uE3, Settings.MedianListuE3},
                   {"Inh", "Inh", units.Inh, Settings.MedianListInh},
                   {"PAPP", "PAPP", units.PAPP, Settings.MedianListPAPP},
                   {"FB 1st", "FB1", units.FB1st, Settings.MedianListFB1st},
                   {"FB 2nd", "FB2", units.FB2nd, Settings.MedianListFB2nd}};
    platform::db::Query q(&connection, QStringLiteral("the units of the median lists"));
    prepareUnitQuery(q);
    QList<TUnitDisagreement> found;
    for (const auto& m : markers) {
        if (m.list <= 0)
            continue; // switched off, or no list
        const QString unit = listUnit(q, m.list, QLatin1String(m.analyte));
        // A list without a unit gives nothing to compare, but an empty setting against a list with
        // a unit is reported.
        if (unit.isEmpty() || folded(unit) == folded(m.setting))
            continue;
        // The units go into the message as written, not in their folded form.
        found.push_back({QLatin1String(m.marker), m.setting.trimmed(), m.list, unit});
    }
    return found;
}

QString UnitDisagreementText(const QList<TUnitDisagreement>& found) {
    if (found.isEmpty())
        return {};
    QStringList lines;
    lines << QStringLiteral("The unit set for these markers is not the unit of their median list in force; their "
                            "values, medians and MoMs are in the list's unit, which the report prints:");
    // The order of the arg calls matters: the first fills both %1 and the %2, and each later one
    // fills the lowest number left, %3 and then %4.
    for (const TUnitDisagreement& d : found)
        lines << QStringLiteral("- %1: the setting Units / %1 is \"%2\", the median list %3 is in \"%4\".")
                     .arg(d.marker, d.setting.isEmpty() ? QStringLiteral("(empty)") : d.setting)
                     .arg(d.list)
                     .arg(d.listUnit);
    lines << QStringLiteral("Set each Units entry to the unit of its list in the settings (section Units).");
    return lines.join(u'\n');
}

} // namespace ossira5
