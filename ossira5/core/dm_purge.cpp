// The purge of examinations that hold nothing: rows that New left behind
// without anything being typed into them.
//
// What counts as entered is read from the tables' definitions: every column
// of the seven rows of an examination holds an entry unless it is a key (the
// engine's counter of its table), a link (the key of another record table:
// Pat_ID, PatPreg_ID) or a value the program writes by itself (below).
// A column added to a record table therefore counts as an entry at once.
#include "dm.h"

#include "db/engine.h"
#include "db/tabledef.h"

#include <QStringList>
#include <optional>

namespace ossira5 {

using platform::db::Engine;
using platform::db::FieldType;
using platform::db::TableDef;

namespace {

// The record tables of an examination: the patient, its pregnancy, then the
// pregnancy's rows.
constexpr const char* kPatientTable = "OsPatient";
constexpr const char* kPregnancyTable = "OsPatPreg";
constexpr const char* kPregnancyRows[] = {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"};

// A value the program writes into a row without anything being typed: the
// new-row defaults of the record rules, the marks of the list and of the
// export, the stamps of a save. `value` set: only that value is the
// program's (another one was chosen by the user); unset: any value is
// (times, values from the settings, marks).
struct ProgramValue {
    const char* table;
    const char* column;
    std::optional<int> value;
};

const ProgramValue kProgramValues[] = {
    {"OsPatient", "Race_ID", {}},        {"OsPatient", "Selected", {}},        {"OsPatient", "Exportflag", {}},
    {"OsPatPreg", "PregSerialNum", {}},  {"OsPatPreg", "ReportCount", 0},      {"OsPatPreg", "CreatedDate", {}},
    {"OsPatPreg", "PrevT21", -1},        {"OsPatPreg", "PrevT18", -1},         {"OsPatPreg", "GAMethod_ID", {}},
    {"OsPatPreg", "Smoking", -1},
    {"OsPatPreg", "Diabetes", -1},       {"OsPatPreg", "IVF", -1},             {"OsPatPreg", "Fetuses", 1},
    {"OsPatPreg", "CycleLength", 28},    {"OsPatPreg", "UserAbbrev", {}},      {"OsPatPreg", "User_ID", {}},
    {"OsPatPreg", "Selected", {}},       {"OsPatMark", "AFPMedianList", {}},   {"OsPatMark", "AFPWeightList", {}},
    {"OsPatMark", "HCGMedianList", {}},  {"OsPatMark", "HCGWeightList", {}},   {"OsPatMark", "UE3MedianList", {}},
    {"OsPatMark", "UE3WeightList", {}},  {"OsPatMark", "FBMedianList", {}},    {"OsPatMark", "FBWeightList", {}},
    {"OsPatMark", "PAPPAMedianList", {}}, {"OsPatMark", "PAPPAWeightList", {}}, {"OsPatMark", "InhMedianList", {}},
    {"OsPatMark", "InhWeightList", {}},  {"OsPatScan", "Nasal1", -1},          {"OsPatScan", "ExcludeAnencephaly", -1},
    {"OsPatRisks", "RiskAtTerm1st", {}}, {"OsPatRisks", "RiskAtTerm2nd", {}},  {"OsPatRisks", "T21CutOff", {}},
    {"OsPatRisks", "T18CutOff", {}},     {"OsPatRisks", "CalculationDate", {}}, {"OsPatBirth", "AmnioDetail_ID", 1},
    {"OsPatBirth", "Caryotype_ID", 1},   {"OsPatBirth", "Delivery1_ID", 1},    {"OsPatBirth", "DeliverySex1", 1},
};

const ProgramValue* programValue(const QString& table, const QString& column) {
    for (const auto& v : kProgramValues)
        if (table.compare(QLatin1String(v.table), Qt::CaseInsensitive) == 0 &&
            column.compare(QLatin1String(v.column), Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

// The keys of the record tables (their counters), which are links in the others.
QStringList recordKeys(const std::vector<TableDef>& defs) {
    QStringList keys;
    for (const auto& d : defs)
        for (const auto& c : d.columns)
            if (c.type == FieldType::AutoInc)
                keys << c.name.toUpper();
    return keys;
}

bool isText(FieldType t) { return t == FieldType::FixedText || t == FieldType::Memo; }

// "a column of the row of alias `a` holds an entry". Text columns hold one
// when they hold more than blanks, the others when they are not null (and,
// for a program value, not that value).
QString holdsSomething(const TableDef& def, const QStringList& keys, const QString& a) {
    QStringList parts;
    for (const auto& c : def.columns) {
        if (c.type == FieldType::AutoInc || keys.contains(c.name.toUpper()))
            continue;
        const ProgramValue* program = programValue(def.name, c.name);
        if (program && !program->value)
            continue;
        const QString column = a + u'.' + c.name;
        if (isText(c.type))
            parts << QStringLiteral("COALESCE(TRIM(%1), '') <> ''").arg(column);
        else if (program)
            parts << QStringLiteral("(%1 IS NOT NULL AND %1 <> %2)").arg(column).arg(*program->value);
        else
            parts << column + QStringLiteral(" IS NOT NULL");
    }
    return parts.isEmpty() ? QStringLiteral("(1 = 0)") : "(" + parts.join(" OR ") + ")";
}

// The patients that may hold nothing, found through the patient table's
// index over last name, first name and date of birth: no date of birth and
// each name null or blank (a text of blanks sorts before "!"); the full test
// follows on these few. Without those columns every patient is a candidate.
QString candidatePatients(const TableDef& patient) {
    for (const char* c : {"LastName", "FirstName", "DOB", "Pat_ID"})
        if (!patient.column(QLatin1String(c)))
            return QStringLiteral("SELECT Pat_ID FROM OsPatient");
    const QString rest = QStringLiteral(" AND (FirstName IS NULL OR FirstName < '!') AND DOB IS NULL");
    return QStringLiteral("SELECT Pat_ID FROM OsPatient WHERE LastName IS NULL") + rest +
           QStringLiteral(" UNION ALL SELECT Pat_ID FROM OsPatient WHERE LastName < '!'") + rest;
}

// The Pat_IDs of the patients whose examinations hold nothing and whose
// patient row `p` meets `patientCondition` (none when empty).
QString emptyPatients(Engine& engine, const QString& patientCondition) {
    std::vector<TableDef> defs{engine.tableDef(QLatin1String(kPatientTable)),
                               engine.tableDef(QLatin1String(kPregnancyTable))};
    for (const char* t : kPregnancyRows)
        defs.push_back(engine.tableDef(QLatin1String(t)));
    const QStringList keys = recordKeys(defs);

    QString sql = QStringLiteral("SELECT p.Pat_ID FROM OsPatient p WHERE p.Pat_ID IN (%1) AND ")
                      .arg(candidatePatients(defs[0])) +
                  (patientCondition.isEmpty() ? QString() : patientCondition + QStringLiteral(" AND ")) + "NOT " +
                  holdsSomething(defs[0], keys, "p");
    const QString pregOfPatient = QStringLiteral("SELECT g2.PatPreg_ID FROM OsPatPreg g2 WHERE g2.Pat_ID = p.Pat_ID");
    for (size_t i = 1; i < defs.size(); ++i) {
        const QString link = i == 1 ? QStringLiteral("c.Pat_ID = p.Pat_ID")
                                    : QStringLiteral("(c.Pat_ID = p.Pat_ID OR c.PatPreg_ID IN (%1))").arg(pregOfPatient);
        sql += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 c WHERE %2 AND %3)")
                   .arg(defs[i].name, link, holdsSomething(defs[i], keys, "c"));
    }
    return sql;
}

// "IN (1,2,3)" of program-made keys, written as numbers.
QString idList(const std::vector<qint64>& ids) {
    QStringList out;
    for (const qint64 id : ids)
        out << QString::number(id);
    return QStringLiteral("(%1)").arg(out.join(QLatin1Char(',')));
}

} // namespace

QString EmptyExaminationProbeSql(Engine& engine, const QString& patientCondition) {
    return emptyPatients(engine, patientCondition) + QStringLiteral(" LIMIT 1");
}

QString EmptyExaminationPatientsSql(Engine& engine, const QString& patientCondition) {
    return emptyPatients(engine, patientCondition);
}

namespace {
QString patientsCondition(const QString& patIdColumn, const std::vector<qint64>& patIds, const char* in) {
    if (patIds.empty())
        return {};
    return QStringLiteral("%1 %2 %3").arg(patIdColumn, QLatin1String(in), idList(patIds));
}
} // namespace

QString LeaveOutPatientsCondition(const QString& patIdColumn, const std::vector<qint64>& patIds) {
    return patientsCondition(patIdColumn, patIds, "NOT IN");
}

QString LeftOutPatientsCondition(const QString& patIdColumn, const std::vector<qint64>& patIds) {
    return patientsCondition(patIdColumn, patIds, "IN");
}

QString EmptyExaminationPurgeSql(Engine& engine, const std::vector<qint64>& patIds) {
    const QString patients = emptyPatients(engine, QStringLiteral("p.Pat_ID IN ") + idList(patIds));
    const QString pregnancies = QStringLiteral("SELECT PatPreg_ID FROM OsPatPreg WHERE Pat_ID IN (%1)").arg(patients);
    QStringList statements;
    for (const char* child : {"OsPatRisks", "OsPatBirth", "OsPatScan", "OsPatMark", "OspatMisc"})
        statements << QStringLiteral("DELETE FROM %1 WHERE PatPreg_ID IN (%2) OR Pat_ID IN (%3)")
                          .arg(QLatin1String(child), pregnancies, patients);
    statements << QStringLiteral("DELETE FROM OsPatPreg WHERE Pat_ID IN (%1)").arg(patients);
    statements << QStringLiteral("DELETE FROM OsPatient WHERE Pat_ID IN (%1)").arg(patients);
    return statements.join(";\n");
}

std::vector<std::pair<QString, qint64>> ExaminationRowsOf(Engine& engine, const std::vector<qint64>& patIds,
                                                          std::vector<qint64>* patientOfRow) {
    std::vector<std::pair<QString, qint64>> rows;
    if (patIds.empty())
        return rows;
    const QString ids = idList(patIds);
    const QString key = engine.rowKeyColumn();
    const auto add = [&](const QString& table, const QString& sql) {
        for (const QVariantList& row : engine.select(sql, {}).rows) {
            rows.emplace_back(table, row.value(0).toLongLong());
            if (patientOfRow)
                patientOfRow->push_back(row.value(1).toLongLong());
        }
    };
    for (const char* t : {kPatientTable, kPregnancyTable})
        add(QLatin1String(t), QStringLiteral("SELECT %1, Pat_ID FROM %2 WHERE Pat_ID IN %3")
                                  .arg(key, engine.qualifiedTable(QLatin1String(t)), ids));
    for (const char* t : kPregnancyRows) {
        const QString table = engine.qualifiedTable(QLatin1String(t));
        add(QLatin1String(t),
            QStringLiteral("SELECT c.%1, g.Pat_ID FROM %2 c, %3 g WHERE g.PatPreg_ID = c.PatPreg_ID AND g.Pat_ID IN %4 "
                           "UNION ALL SELECT %1, Pat_ID FROM %2 WHERE Pat_ID IN %4")
                .arg(key, table, engine.qualifiedTable(QLatin1String(kPregnancyTable)), ids));
    }
    return rows;
}

} // namespace ossira5
