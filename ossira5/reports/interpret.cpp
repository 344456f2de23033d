/*
 * Chooses an interpretation text by testing rules against the current rows of the patient datasets
 * and the settings, then fills in its values. GetInterpretationStatement walks the rules of a
 * group and test, and the first one that passes conditionsHold goes to FormatStatement. A
 * condition takes its left side from GetComp1 and its right side from GetCompareValue, and
 * ConditionHolds compares the two as numbers. The statement's own values come through GetDPValue
 * instead, which throws where the condition side mostly shows a message and carries on. No dataset
 * is moved to another record here, so the caller must have placed them on the right rows
 * beforehand.
 */
#include "interpret.h"

#include "statementformat.h"

#include "calc/gaformulas.h"
#include "calc/riskrounding.h"
#include "core/config.h"
#include "core/settingscatalog.h"
#include "core/dm.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/field.h"
#include "db/query.h"
#include "db/table.h"
#include "rules/riskbounds.h"
#include "ui/dialogs.h"

#include <cmath>

namespace ossira5 {

using platform::db::Dataset;
using platform::db::Field;
using platform::db::FieldType;
using platform::db::Query;
using platform::ui::Dialogs;

// Stores addresses of the module's datasets, so `dm` must outlive the result; the support address
// is a text taken once, at this call.
InterpretRecords InterpretRecords::of(TDM& dm) {
    InterpretRecords r;
    r.patient = &dm.TblPatient;
    r.preg = &dm.TblPatPreg;
    r.mark = &dm.TblPatMark;
    r.birth = &dm.TblPatBirth;
    r.scan = &dm.TblPatScan;
    r.risks = &dm.TblPatRisk;
    r.config = &dm.TblConfig;
    r.supportAddress = SupportAddressText(dm.TblConfig);
    return r;
}

// "Float|Risk|CutOff" gives the item "float" and leaves "Risk|CutOff". The last item of a list has
// no bar after it and would be lost, so callers take it from `list` themselves.
void SplitFirstItem(QString& list, QString& firstItem) {
    const qsizetype bar = list.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        firstItem.clear();
        list.clear();
        return;
    }
    firstItem = list.left(bar).toLower();
    list = list.mid(bar + 1);
}

// A listed name whose dataset pointer is null is treated like an unknown name. The settings table
// is not in the list, so callers that accept it must handle it before coming here.
Dataset* GetTable(const QString& tableName, const InterpretRecords& records) {
    const struct {
        const char* name;
        Dataset* dataset;
    } tables[] = {{"OsPatient", records.patient}, {"OsPatPreg", records.preg},   {"OsPatMark", records.mark},
                  {"OsPatBirth", records.birth},  {"OsPatScan", records.scan},   {"OsPatRisks", records.risks}};
    for (const auto& t : tables)
        if (tableName.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0 && t.dataset)
            return t.dataset;
    // The first "%s" is the table, a second one the support address.
    QString text = GetText(400028, QStringLiteral("CompareText did not find %s, please contact %s. Maybe not all "
                                                  "interpretation statements will appear in your report!"));
    // Each pass fills the first "%s" still left, so the order of the two values matters; a
    // translation with a single slot simply drops the address.
    for (const QString& value : {tableName, records.supportAddress}) {
        const qsizetype at = text.indexOf(QLatin1String("%s"));
        if (at >= 0)
            text.replace(at, 2, value);
    }
    Dialogs::message(text);
    return nullptr;
}

namespace {

// The value of a field on its dataset's current row, typed by the field; no
// value for a type outside the list (after the message).
QVariant typedValue(const Field& f, const QString& tableName, const InterpretRecords& records) {
    switch (f.dataType()) {
    case FieldType::FixedText:
    case FieldType::Memo:
        return f.asString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        return f.asInteger();
    case FieldType::Boolean:
        return f.asBoolean();
    case FieldType::Double:
        return f.asFloat();
    case FieldType::Date:
    case FieldType::DateTime:
        // Dates become text such as "05.03.2020". That is no number to readNumber, so a date field
        // on the left side of a condition ends in an InterpretError, and so does a null date with
        // its empty text.
        return f.isNull() ? QString() : f.asDate().toString(QStringLiteral("dd.MM.yyyy"));
    default:
        Dialogs::message(QStringLiteral("GetComp1 does not know the type of ") + f.fieldName() + QStringLiteral(" in ") +
                         tableName + QStringLiteral(", please contact ") + records.supportAddress +
                         QStringLiteral(". Maybe not all interpretations statements will appear in your report"));
        return {};
    }
}

// A number as the rules write it ("2.6"; a decimal comma is read as well).
bool readNumber(const QString& text, double& out) {
    // The text is tried as it stands first, and the comma is exchanged only if that fails: "2,6"
    // becomes 2.6, while "1.234,5" turns into "1.234.5" and is refused. Texts such as "inf" or
    // "nan" are refused by the finite check.
    bool ok = false;
    QString t = text.trimmed();
    out = t.toDouble(&ok);
    if (!ok) {
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        out = t.toDouble(&ok);
    }
    return ok && std::isfinite(out);
}

// The number a comparison uses for a value; false when the value has none.
//
// A record's Boolean compares as a number: true is 1 and false 0, so a rule
// tests a Boolean field with "= 1" or "= 0" (or "<> 0"). A comparison value
// that is text (a string setting) compares as the number it reads as; a text
// that is no number, and no value at all (a missing field or setting), make
// the condition not hold, whatever the operator.
bool comparisonNumber(const QVariant& v, double& out) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        out = v.toBool() ? 1.0 : 0.0;
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        out = v.toDouble();
        return true;
    case QMetaType::QString:
        return readNumber(v.toString(), out);
    default:
        return false;
    }
}

QVariant fieldValue(Dataset& ds, const QString& fieldName, const QString& tableName, const InterpretRecords& records) {
    const Field* f = ds.findField(fieldName);
    if (!f) {
        Dialogs::message(QStringLiteral("GetComp1 did not find datatype of ") + fieldName + QStringLiteral(" in ") +
                         tableName + QStringLiteral(". Please contact ") + records.supportAddress +
                         QStringLiteral(", maybe not all interpretation statements will appear in your report"));
        return {};
    }
    return typedValue(*f, tableName, records);
}

} // namespace

// An unknown table yields 0 and not an invalid value, so its condition is still compared: "< 5"
// holds there, whereas a missing field makes the condition fail. Two messages appear, one from
// GetTable and one from here.
QVariant GetComp1(const QString& tableName, const QString& fieldName, const InterpretRecords& records) {
    Dataset* ds = GetTable(tableName, records);
    if (!ds) {
        Dialogs::message(QStringLiteral("GetTable could not find ") + tableName + QStringLiteral(", please contact ") +
                         records.supportAddress +
                         QStringLiteral(". Maybe not all interpretations statements will appear in your report"));
        return 0;
    }
    return fieldValue(*ds, fieldName, tableName, records);
}

// The defaults double as the sign for "not found", so a setting really stored as -1 is announced
// as missing too.
QVariant GetComp2(int kind, const QString& section, const QString& entry, const InterpretRecords& records) {
    if (!records.config)
        return {};
    QVariant v;
    bool missing = false;
    switch (kind) {
    case 2: {
        const qint32 i = ReadConfigInt(*records.config, section, entry, -1);
        missing = i == -1;
        v = i;
        break;
    }
    case 3: {
        const double d = ReadConfigFloat(*records.config, section, entry, -1.0);
        missing = d == -1.0;
        v = d;
        break;
    }
    case 4: {
        const QString s = ReadConfigString(*records.config, section, entry, QString());
        missing = s.isEmpty();
        v = s;
        break;
    }
    default:
        return {};
    }
    // The default is still returned after the message. A missing number therefore takes part in
    // the comparison as -1, but a missing text is empty, reads as no number and makes the
    // condition fail.
    if (missing)
        Dialogs::message(QStringLiteral("GetComp2 could not find ") + entry + QStringLiteral(" in ") + section +
                         QStringLiteral(". Please contact ") + records.supportAddress +
                         QStringLiteral(". Maybe not all interpretation statements will be displayed correct in your "
                                        "report!"));
    return v;
}

// "Float|Risk|CutOff" is split into type "float", section "risk" and entry "CutOff"; the section
// arrives in lower case. A reference without any bar has an empty type and gives no value, without
// a message.
QVariant GetConfigReference(const QString& reference, const InterpretRecords& records) {
    QString rest = reference;
    QString type, section;
    SplitFirstItem(rest, type);
    SplitFirstItem(rest, section);
    const int kind = type == QLatin1String("integer") ? 2
                     : type == QLatin1String("float") ? 3
                     : type == QLatin1String("string") ? 4
                                                       : 0;
    if (!kind)
        return {};
    return GetComp2(kind, section, rest, records);
}

// A CompareValue that is set always comes out as a float; only the settings branch can give an
// integer, a text or no value.
QVariant GetCompareValue(const QString& /*compareTableName*/, const QString& compareTableValue,
                         const QVariant& compareValue, const InterpretRecords& records) {
    if (compareValue.isValid() && !compareValue.isNull())
        return compareValue.toDouble();
    return GetConfigReference(compareTableValue, records);
}

// A text on the left is converted before the operator is looked at, so a text that is no number
// throws even when the operator is one that would hold anyway.
bool ConditionHolds(const QString& op, const QVariant& v1In, const QVariant& v2) {
    QVariant v1 = v1In;
    if (v1.typeId() == QMetaType::QString) {
        // A record text compares as the nearest integer of the number it
        // holds, halves to the even neighbour ("2.6" is 3).
        double d = 0;
        if (!readNumber(v1.toString(), d))
            throw InterpretError(QStringLiteral("The value \"%1\" of a condition is no number.").arg(v1.toString()));
        // Only the left side is rounded, and only when it is text: "2.6" satisfies "= 3", "2.5"
        // becomes 2, while a float field of 2.6 keeps its decimals, as does a comparison setting
        // of "2.6".
        v1 = static_cast<qlonglong>(RoundHalfEvenInt(d));
    }
    const QString o = op.trimmed();
    const bool known = o == QLatin1String("<") || o == QLatin1String(">") || o == QLatin1String("<=") ||
                       o == QLatin1String(">=") || o == QLatin1String("<>") || o == QLatin1String("=");
    // Decided before the values are read as numbers, so an empty or unknown operator holds even
    // when a side has no value.
    if (!known)
        return true;
    double a = 0, b = 0;
    if (!comparisonNumber(v1, a) || !comparisonNumber(v2, b))
        return false;
    if (o == QLatin1String("<"))
        return a < b;
    if (o == QLatin1String(">"))
        return a > b;
    if (o == QLatin1String("<="))
        return a <= b;
    if (o == QLatin1String(">="))
        return a >= b;
    if (o == QLatin1String("<>"))
        return a != b;
    // Only "=" is left at this point. The floats are compared exactly, without a tolerance.
    return a == b;
}

QVariant GetDPValue(const QString& reference, const QString& tableName, const InterpretRecords& records) {
    if (reference.isEmpty())
        return QString();
    // Must come before GetTable, which does not know the settings table and would show a message.
    if (tableName.toUpper() == QLatin1String("OSCONFIG"))
        return GetConfigReference(reference, records);
    Dataset* ds = GetTable(tableName, records);
    if (!ds)
        throw InterpretError(QStringLiteral("The value %1 names the table \"%2\", which a statement cannot read.")
                                 .arg(reference, tableName));
    if (reference.startsWith(QLatin1Char('^'))) {
        const qsizetype bar = reference.indexOf(QLatin1Char('|'));
        // For "^Kind|a|b" the bar is at 5, so mid(1, 4) gives "Kind"; without a bar the length -1
        // takes everything after the "^".
        const QString name = reference.mid(1, bar < 0 ? -1 : bar - 1);
        const Field* f = ds->findField(name);
        if (!f)
            throw InterpretError(QStringLiteral("The value %1 names the field \"%2\", which %3 does not have.")
                                     .arg(reference, name, tableName));
        // A field holding 3 gives 2, and one holding 0 gives -1; no range is checked here.
        return f->asInteger() - 1;
    }
    const Field* f = ds->findField(reference);
    if (!f)
        throw InterpretError(
            QStringLiteral("The value %1 names a field which %2 does not have.").arg(reference, tableName));
    return typedValue(*f, tableName, records);
}

namespace {

// The value as the integer a "%d" format takes: a float or a number text to
// the nearest integer (halves to even), a Boolean 1 or 0.
QVariant asIntegerArg(const QVariant& v, const QString& format) {
    double d = 0;
    // Integers skip the detour through double, which cannot hold every 64-bit value exactly.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    if (comparisonNumber(v, d))
        return static_cast<qlonglong>(RoundHalfEvenInt(d));
    throw StatementFormatError(QStringLiteral("The value \"%1\" does not fit the format \"%2\".").arg(v.toString(), format));
}

// Accepts what comparisonNumber accepts, so "2,6" fits a float format while an empty text throws.
QVariant asFloatArg(const QVariant& v, const QString& format) {
    double d = 0;
    if (comparisonNumber(v, d))
        return d;
    throw StatementFormatError(QStringLiteral("The value \"%1\" does not fit the format \"%2\".").arg(v.toString(), format));
}

// Any other format takes the value's text.
QVariant asTextArg(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString:
        return v;
    case QMetaType::Double:
        // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 prints as
        // "0.3". Trailing zeros are dropped, so 2.50 becomes "2.5".
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return v.toString();
    default:
        return QString();
    }
}

} // namespace

namespace {

// The tables of the five values of a statement from its Origin
// "table1|table2|...": the last one named serves the values after it.
void originTables(const QString& origin, QString (&tables)[5]) {
    // "OsPatMark|OsPatRisks" gives "ospatmark" for the first value and "OsPatRisks" for the other
    // four. Items before a bar come out in lower case and the last keeps its case, so these names
    // must be compared without regard to case. An empty origin gives five empty names.
    QString list = origin;
    for (int n = 0; n < 5; ++n) {
        if (list.contains(QLatin1Char('|')))
            SplitFirstItem(list, tables[n]);
        else
            tables[n] = list;
    }
}

} // namespace

QString FormatStatement(const QString& text, const QString (&dp)[5], const QString (&formatDp)[5],
                        const QString& origin, const InterpretRecords& records) {
    QString tables[5];
    originTables(origin, tables);
    QVariantList texts;
    QChar signs[5]; // a risk beyond its display bounds: '>' or '<'
    for (int n = 0; n < 5; ++n) {
        // The value is read before its format is looked at, so a reference to an unknown field
        // throws even if the slot has no format.
        QVariant v = GetDPValue(dp[n], tables[n], records);
        const QString& f = formatDp[n];
        if (f.isEmpty()) {
            // The empty text keeps position n of `texts` in step with slot n and with signs[n].
            texts << QString();
            continue;
        }
        // A risk of the risk row is quoted as the report and the main window
        // show it: within the bounds of its kind.
        if (tables[n].compare(QLatin1String("OsPatRisks"), Qt::CaseInsensitive) == 0 &&
            !dp[n].startsWith(QLatin1Char('^')) && !v.isNull()) {
            double d = 0;
            const auto bounds = RiskDisplayBounds(dp[n]);
            // Values that round to 0 or below, and references without display bounds, are printed
            // unchanged.
            if (bounds && comparisonNumber(v, d) && ToNearest(d) > 0) {
                const TBoundedRisk shown = BoundRisk(ToNearest(d), *bounds);
                // Within the bounds the sign is null, and the value keeps its own decimals; only a
                // value beyond them is exchanged for the bound.
                if (!shown.sign.isNull()) {
                    signs[n] = shown.sign;
                    // A float stays a float; an integer or a number text becomes an integer. The
                    // formats below convert either one.
                    v = v.typeId() == QMetaType::Double ? QVariant(static_cast<double>(shown.shown))
                                                        : QVariant(static_cast<qlonglong>(shown.shown));
                }
            }
        }
        // The last character of the format chooses the conversion: "%.2f" takes a float and "%3D"
        // an integer, while a format with words after the placeholder is judged by the last letter
        // of those words.
        const QChar last = f.back().toLower();
        const QVariant arg = last == QLatin1Char('d')   ? asIntegerArg(v, f)
                             : last == QLatin1Char('f') ? asFloatArg(v, f)
                                                        : asTextArg(v);
        texts << FormatText(f, {arg});
    }
    QList<qsizetype> starts;
    // `starts` receives the position in `out` at which each slot's text begins.
    QString out = FormatText(text, texts, &starts);
    // The sign goes before the "1:" that the text writes before the slot
    // ("1:%s" gives ">1:50"), or with "1:" before a slot that has none.
    for (qsizetype slot = std::min<qsizetype>(starts.size(), 5) - 1; slot >= 0; --slot) {
        // The slots are taken from last to first, because an insertion shifts everything behind it
        // and would spoil the start positions still to be used.
        const QChar sign = signs[slot];
        if (sign.isNull())
            continue;
        // In "Risk 1:50" the slot starts at 7 and "1:" stands at 5, so the sign goes in at 5:
        // "Risk >1:50". In "Risk 50" it starts at 5 with no "1:" before it, so ">1:" is inserted
        // there. The test for 2 keeps the look back inside the text.
        const qsizetype at = starts[slot];
        if (at >= 2 && QStringView(out).mid(at - 2, 2) == QLatin1String("1:"))
            out.insert(at - 2, sign);
        else
            out.insert(at, sign + QStringLiteral("1:"));
    }
    return out;
}

// --- the questions ---

TInterpreter::TInterpreter(platform::db::Connection& system, InterpretRecords records, bool keepRules)
    : m_records(std::move(records)), m_interpret(std::make_unique<Query>(&system, QStringLiteral("InterpretRules"))),
      m_detail(std::make_unique<Query>(&system, QStringLiteral("InterpretConditions"))), m_keepRules(keepRules) {
    // "Group" is a keyword of SQL: quoted wherever it is named.
    m_interpret->setSql(QStringLiteral("SELECT * FROM Interpret WHERE \"Group\" = :grp AND Test = :test "
                                       "ORDER BY \"Group\", Interpret_ID"));
    // No order is asked for: all conditions have to hold, so their order decides only which
    // message or exception comes first.
    m_detail->setSql(QStringLiteral("SELECT * FROM InterpretDetail WHERE Interpret_ID = :id"));
    m_interpret->beforeOpen = EnableQueryEncryption;
    m_detail->beforeOpen = EnableQueryEncryption;
}

TInterpreter::~TInterpreter() = default;

// Columns DP1 to DP5 and format_DP1 to format_DP5 land in array places 0 to 4, the same places
// originTables fills.
TInterpreter::Rule TInterpreter::ruleOf(Dataset& q) {
    Rule r;
    r.id = q[QStringLiteral("Interpret_ID")].asInteger();
    r.textId = q[QStringLiteral("InterpretationText_ID")].asInteger();
    r.text = q[QStringLiteral("InterpretationText")].asString();
    for (int n = 0; n < 5; ++n) {
        r.dp[n] = q[QStringLiteral("DP%1").arg(n + 1)].asString();
        r.formats[n] = q[QStringLiteral("format_DP%1").arg(n + 1)].asString();
    }
    r.origin = q[QStringLiteral("Origin")].asString();
    return r;
}

TInterpreter::Condition TInterpreter::conditionOf(Dataset& d) {
    // The values are matched to the members of Condition by position, so this order must follow
    // the struct's declaration. CompareValue stays a variant, because null (use the setting) must
    // remain distinct from 0.
    return {d[QStringLiteral("TableName")].asString(),         d[QStringLiteral("FieldName")].asString(),
            d[QStringLiteral("CompareTableName")].asString(),  d[QStringLiteral("CompareTableValue")].asString(),
            d[QStringLiteral("Operator")].asString(),          d[QStringLiteral("CompareValue")].value()};
}

void TInterpreter::readAllRules() {
    // Every rule and every condition in two statements, kept by group and
    // test code (in the order of group and id) and by rule.
    Query rules(m_interpret->connection(), QStringLiteral("InterpretAllRules"));
    rules.beforeOpen = EnableQueryEncryption;
    rules.setSql(QStringLiteral("SELECT * FROM Interpret ORDER BY \"Group\", Interpret_ID"));
    rules.open();
    for (rules.first(); !rules.eof() && !rules.isEmpty(); rules.next())
        m_rules[{rules[QStringLiteral("Group")].asInteger(), rules[QStringLiteral("Test")].asString()}].push_back(
            ruleOf(rules));
    rules.close();
    Query conditions(m_detail->connection(), QStringLiteral("InterpretAllConditions"));
    conditions.beforeOpen = EnableQueryEncryption;
    conditions.setSql(QStringLiteral("SELECT * FROM InterpretDetail"));
    conditions.open();
    for (conditions.first(); !conditions.eof() && !conditions.isEmpty(); conditions.next())
        m_conditions[conditions[QStringLiteral("Interpret_ID")].asInteger()].push_back(conditionOf(conditions));
    conditions.close();
    // Set even when both tables are empty, so that an empty rule set is not read again at every
    // question.
    m_allRead = true;
}

// With kept rules the returned reference stays valid as long as the interpreter. Otherwise the
// next call clears m_rules and the reference dangles, so a caller that goes on asking must copy
// the list.
const std::vector<TInterpreter::Rule>& TInterpreter::rulesOf(int group, const QString& test) {
    static const std::vector<Rule> none;
    if (m_keepRules) {
        if (!m_allRead)
            readAllRules();
        // The kept rules are found by the exact test code, upper and lower case included.
        const auto it = m_rules.find(std::make_pair(group, test));
        return it == m_rules.end() ? none : it->second;
    }
    std::vector<Rule> rules;
    Query& q = *m_interpret;
    // An earlier question that ended in an exception may have left the query open; it is closed
    // before new parameters are set.
    if (q.active())
        q.close();
    q.setParam(QStringLiteral("grp"), group);
    q.setParam(QStringLiteral("test"), test);
    q.open();
    for (q.first(); !q.eof() && !q.isEmpty(); q.next())
        rules.push_back(ruleOf(q));
    q.close();
    m_rules.clear();
    return m_rules[std::make_pair(group, test)] = std::move(rules);
}

// Follows the same pattern as rulesOf: without kept rules the map holds just the conditions of the
// rule asked for last, and the next call invalidates the reference.
const std::vector<TInterpreter::Condition>& TInterpreter::conditionsOf(int interpretId) {
    static const std::vector<Condition> none;
    if (m_keepRules) {
        if (!m_allRead)
            readAllRules();
        const auto it = m_conditions.find(interpretId);
        return it == m_conditions.end() ? none : it->second;
    }
    std::vector<Condition> conditions;
    Query& d = *m_detail;
    if (d.active())
        d.close();
    d.setParam(QStringLiteral("id"), interpretId);
    d.open();
    for (d.first(); !d.eof() && !d.isEmpty(); d.next())
        conditions.push_back(conditionOf(d));
    d.close();
    m_conditions.clear();
    return m_conditions[interpretId] = std::move(conditions);
}

// With the format "%.2f" a value of 2.496 prints as "2.50" and is compared as 2.5, so "< 2.5" does
// not hold. Integers and texts pass through untouched, and the display bounds that FormatStatement
// puts on risks play no part here.
QVariant TInterpreter::asPrinted(const Rule& r, const QString& table, const QString& reference, const QVariant& v) {
    if (v.typeId() != QMetaType::Double || reference.isEmpty())
        return v;
    QString tables[5];
    originTables(r.origin, tables);
    for (int n = 0; n < 5; ++n) {
        const QString& f = r.formats[n];
        // The first slot matching both table and reference decides, so a value printed twice is
        // compared with the digits of its earlier "f" slot. A "^Field" reference does not match
        // the plain field name.
        if (f.isEmpty() || f.back().toLower() != QLatin1Char('f') ||
            tables[n].compare(table, Qt::CaseInsensitive) != 0 || r.dp[n].compare(reference, Qt::CaseInsensitive) != 0)
            continue;
        try {
            return PrintedNumber(FormatText(f, {v}), v.toDouble());
        } catch (const StatementFormatError&) {
            return v; // the statement's own formatting says what is wrong
        }
    }
    return v;
}

bool TInterpreter::conditionsHold(const Rule& r) {
    // The loop runs over a reference into m_conditions, so nothing called inside it may ask
    // conditionsOf for another rule.
    for (const Condition& c : conditionsOf(r.id)) {
        const QVariant v1 = asPrinted(r, c.table, c.field, GetComp1(c.table, c.field, m_records));
        QVariant v2 = GetCompareValue(c.compareTable, c.compareTableValue, c.compareValue, m_records);
        // Only a value taken from a setting is rounded to its printed form; a CompareValue written
        // in the condition is used as stored.
        if (c.compareValue.isNull())
            v2 = asPrinted(r, QStringLiteral("OsConfig"), c.compareTableValue, v2);
        // The first failure ends the check, so later conditions are not read and their messages do
        // not appear.
        if (!ConditionHolds(c.op, v1, v2))
            return false;
    }
    return true;
}

bool TInterpreter::EvaluateConditions(int interpretId) {
    // Even if no row has this id, the conditions stored under it are still tested, just without
    // printed rounding; with none of those either, the answer is true.
    Rule rule;
    rule.id = interpretId;
    // A query of its own leaves m_interpret, which is prepared for group and test, untouched.
    Query q(m_interpret->connection(), QStringLiteral("InterpretRule"));
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("SELECT * FROM Interpret WHERE Interpret_ID = :id"));
    q.setParam(QStringLiteral("id"), interpretId);
    q.open();
    if (!q.isEmpty())
        rule = ruleOf(q);
    q.close();
    return conditionsHold(rule);
}

QString TInterpreter::GetInterpretationStatement(int /*patId*/, int group, const QString& test) {
    // A copy: evaluating the conditions may read (and keep) other rows.
    const std::vector<Rule> rules = rulesOf(group, test);
    // An exception from any rule leaves the whole question, so the rules after it are not tried.
    for (const Rule& r : rules) {
        if (!conditionsHold(r))
            continue;
        // A rule without a text id keeps its English text (GetText gives
        // nothing for the id 0).
        const QString text = r.textId > 0 ? GetText(r.textId, r.text) : r.text;
        // Uses the rule's own references and formats, the same ones asPrinted consulted, so the
        // text shows the digits its conditions were judged by.
        QString result = FormatStatement(text, r.dp, r.formats, r.origin, m_records);
        // A text without translation comes marked "##": only that leading marker goes.
        if (result.startsWith(QLatin1String("##")))
            result.remove(0, 2);
        return result;
    }
    // A rule that holds but has an empty text gives an empty result too, so callers cannot tell
    // the two cases apart.
    return {};
}

} // namespace ossira5
