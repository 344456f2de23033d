// The purge of examinations that hold nothing: rows that New left behind
// without anything being typed into them.
#include "dm.h"

#include <QStringList>

namespace ossira5 {

namespace {

// The columns a user fills in, per table; new-row defaults, keys, copied
// codes and computed results are not among them. Text columns count as empty
// when they hold only blanks.
struct EnteredColumns {
    const char* table;
    QStringList texts;
    QStringList others; // dates and numbers: empty when null
};

const EnteredColumns kPatient{"OsPatient",
                              {"PatientCode", "LastName", "FirstName", "MaidenName", "SocialSecurity", "Address1",
                               "Phone", "Comment"},
                              {"DOB"}};

const EnteredColumns kChildren[] = {
    {"OsPatPreg",
     {"SampleCode", "ChartCode"},
     {"SampleDate", "LMP", "EDD", "ConceptionDate", "Weight", "GASample", "Cigarettes", "Refer1_ID", "Refer2_ID"}},
    {"OsPatMark", {"SampleCode"}, {"SampleDate", "AFP", "HCG", "FB", "PAPP", "UE3", "Inh"}},
    {"OsPatScan", {}, {"ScanDate", "CRL1", "CRL2", "BPD1Int", "BPD2Int", "NT1", "NT2", "NT3", "Ultrasoner_ID"}},
    {"OsPatRisks", {"Comment", "Comment1"}, {}},
    {"OsPatBirth", {"OutcomeComment", "Karyotype1"}, {"DeliveryDate1", "DeliveryDate2"}},
    {"OspatMisc", {"ClinDoc", "ClinAddress1"}, {}},
};

// "one of the entered columns of alias a holds something"
QString holdsSomething(const EnteredColumns& t, const QString& a) {
    QStringList parts;
    for (const auto& c : t.texts)
        parts << QStringLiteral("COALESCE(TRIM(%1.%2), '') <> ''").arg(a, c);
    for (const auto& c : t.others)
        parts << QStringLiteral("%1.%2 IS NOT NULL").arg(a, c);
    return "(" + parts.join(" OR ") + ")";
}

// The Pat_IDs of the patients whose examinations hold nothing (but :keep).
QString emptyPatients(bool spareKept) {
    QString sql = QStringLiteral("SELECT p.Pat_ID FROM OsPatient p WHERE ") +
                  (spareKept ? QStringLiteral("p.Pat_ID <> :keep AND ") : QString()) + "NOT " +
                  holdsSomething(kPatient, "p");
    const QString pregOfPatient = QStringLiteral("SELECT g2.PatPreg_ID FROM OsPatPreg g2 WHERE g2.Pat_ID = p.Pat_ID");
    for (const auto& child : kChildren) {
        const QString table = QString::fromLatin1(child.table);
        const QString link = table == "OsPatPreg"
                                 ? QStringLiteral("c.Pat_ID = p.Pat_ID")
                                 : QStringLiteral("(c.Pat_ID = p.Pat_ID OR c.PatPreg_ID IN (%1))").arg(pregOfPatient);
        sql += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 c WHERE %2 AND %3)")
                   .arg(table, link, holdsSomething(child, "c"));
    }
    return sql;
}

} // namespace

QString EmptyExaminationPurgeSql(bool spareKept) {
    const QString patients = emptyPatients(spareKept);
    const QString pregnancies = QStringLiteral("SELECT PatPreg_ID FROM OsPatPreg WHERE Pat_ID IN (%1)").arg(patients);
    QStringList statements;
    for (const char* child : {"OsPatRisks", "OsPatBirth", "OsPatScan", "OsPatMark", "OspatMisc"})
        statements << QStringLiteral("DELETE FROM %1 WHERE PatPreg_ID IN (%2) OR Pat_ID IN (%3)")
                          .arg(QLatin1String(child), pregnancies, patients);
    statements << QStringLiteral("DELETE FROM OsPatPreg WHERE Pat_ID IN (%1)").arg(patients);
    statements << QStringLiteral("DELETE FROM OsPatient WHERE Pat_ID IN (%1)").arg(patients);
    return statements.join(";\n");
}

} // namespace ossira5
