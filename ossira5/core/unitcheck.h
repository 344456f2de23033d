#pragma once
// A marker's value, median and MoM are in the unit of the median list they
// were computed with, which the report prints beside them; the Units
// settings name the unit the laboratory works in. Where the settings and the
// list in force disagree, this finds those markers so that the start and the
// settings window can say so.
#include <QString>
#include <QStringList>

namespace platform::db {
class Connection;
}

namespace ossira5 {

struct TUnitDisagreement {
    QString marker;      // as the Units settings name it ("AFP", "FB 1st", ...)
    QString setting;     // the Units setting's unit
    qint32 list = 0;     // the median list in force
    QString listUnit;    // its unit
};

// The unit of the median list `list` for the analyte (as the lists name it:
// "AFP", "HCG", "uE3", "Inh", "PAPP", "FB1", "FB2"), trimmed; empty for a
// list without a unit or without a row of that analyte.
QString MedianListUnit(platform::db::Connection& connection, qint32 list, const QString& analyte);

// Every marker whose Units setting (of the settings record) differs from the
// unit of its median list in force (Settings' active lists; a marker
// switched off, or a list without a unit, is not compared). Units compare
// without regard to case and blanks ("ng/ml" is "ng/mL").
QList<TUnitDisagreement> FindUnitDisagreements(platform::db::Connection& connection);

// The message that names them (empty when there are none): what the report
// prints, what the list holds, and what to set.
QString UnitDisagreementText(const QList<TUnitDisagreement>& found);

} // namespace ossira5
