#pragma once
// The interpretation-statement rules: for a group and a test code, the
// statement of the first rule (in the order of group, then rule id) whose
// conditions all hold on the current examination, translated and with its
// values filled in. The rules are the rows of Interpret, their conditions the
// rows of InterpretDetail; both are only read. The stored statement SQL of a
// rule (SettingsConditionSQL) is never run.
//
// Values are variants: invalid (no value), text, integer, float, Boolean.
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>
#include <stdexcept>

namespace platform::db {
class Connection;
class Dataset;
class Field;
class Query;
} // namespace platform::db

namespace ossira5 {

class TDM;

// A failure that ends one question: the statement of that rule is not
// printed. The message names what failed.
class InterpretError : public std::runtime_error {
public:
    explicit InterpretError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The current examination's rows that a rule may name, and the settings.
struct InterpretRecords {
    platform::db::Dataset* patient = nullptr; // "OsPatient"
    platform::db::Dataset* preg = nullptr;    // "OsPatPreg"
    platform::db::Dataset* mark = nullptr;    // "OsPatMark"
    platform::db::Dataset* birth = nullptr;   // "OsPatBirth"
    platform::db::Dataset* scan = nullptr;    // "OsPatScan"
    platform::db::Dataset* risks = nullptr;   // "OsPatRisks"
    platform::db::Dataset* config = nullptr;  // OsConfig
    QString supportAddress;                   // ends the messages that ask to contact support

    static InterpretRecords of(TDM& dm);
};

// Splits the first item off a "|"-separated list: `firstItem` := the text
// before the first "|" in lower case, `list` := the text after it. Without a
// "|" both become empty.
void SplitFirstItem(QString& list, QString& firstItem);

// The record dataset a rule's table name (any case) stands for; null after a
// message for any other name.
platform::db::Dataset* GetTable(const QString& tableName, const InterpretRecords& records);

// The field's value on its table's current row, typed by the field: text,
// integer, Boolean, float, a date as text. A table outside the list gives
// the integer 0, a missing field or one of another type no value, each after
// a message.
QVariant GetComp1(const QString& tableName, const QString& fieldName, const InterpretRecords& records);

// A setting: kind 2 integer (default -1), 3 float (-1.0), 4 text (""); a
// default result is announced and used anyway. Another kind: no value.
QVariant GetComp2(int kind, const QString& section, const QString& entry, const InterpretRecords& records);
// A configuration reference "type|section|entry" (type and section in any
// case; the entry is everything after the second "|").
QVariant GetConfigReference(const QString& reference, const InterpretRecords& records);

// The comparison value of a condition: CompareValue when it is set, else the
// configuration reference CompareTableValue. CompareTableName is not used.
QVariant GetCompareValue(const QString& compareTableName, const QString& compareTableValue,
                         const QVariant& compareValue, const InterpretRecords& records);

// Whether `v1 op v2` holds (see the comparison in interpret.cpp). An
// operator outside the list holds. Throws InterpretError for a record text
// that is no number.
bool ConditionHolds(const QString& op, const QVariant& v1, const QVariant& v2);

// A value reference DPn of a statement, read from `tableName`: empty gives
// the empty text; table "OSCONFIG" a configuration reference; "^Field|..."
// that field's integer value minus 1; otherwise the field's value.
QVariant GetDPValue(const QString& reference, const QString& tableName, const InterpretRecords& records);

// The statement text filled with the five values, each formatted with its
// format (empty: the slot gets the empty text). Throws InterpretError or
// StatementFormatError when a value does not fit its format or the text's
// slots do not fit the five texts.
QString FormatStatement(const QString& text, const QString (&dp)[5], const QString (&formatDp)[5],
                        const QString& origin, const InterpretRecords& records);

// The questions on the rule tables of the system connection.
class TInterpreter {
public:
    // With `keepRules` every rule and condition is read at the first question
    // and kept for the life of the interpreter (a report, or a batch of
    // reports, during which the rule tables do not change); without it every
    // question reads the rules it asks for.
    TInterpreter(platform::db::Connection& system, InterpretRecords records, bool keepRules = false);
    ~TInterpreter();
    TInterpreter(const TInterpreter&) = delete;
    TInterpreter& operator=(const TInterpreter&) = delete;

    const InterpretRecords& records() const { return m_records; }

    // The statement for the group and the test code; empty when no rule
    // holds. The patient id is not used (the records stand on the current
    // examination). Throws InterpretError or StatementFormatError.
    QString GetInterpretationStatement(int patId, int group, const QString& test);

    // Whether all conditions of the rule hold (a rule without conditions
    // holds). A float that the rule's statement prints (a value of a "%f"
    // slot from the same table and field, or the same configuration
    // reference) is compared as printed: the statement never says "below
    // the cut-off of 2.50" of a MoM it prints as 2.50.
    bool EvaluateConditions(int interpretId);

private:
    // A rule row and a condition row as the questions read them.
    struct Rule {
        int id = 0;
        int textId = 0;
        QString text;
        QString dp[5], formats[5];
        QString origin;
    };
    struct Condition {
        QString table, field, compareTable, compareTableValue, op;
        QVariant compareValue;
    };
    const std::vector<Rule>& rulesOf(int group, const QString& test);
    bool conditionsHold(const Rule& rule);
    // `v` as the rule's statement prints the value `reference` of `table`
    // (read back from its text), else `v` itself.
    static QVariant asPrinted(const Rule& rule, const QString& table, const QString& reference, const QVariant& v);
    const std::vector<Condition>& conditionsOf(int interpretId);
    static Rule ruleOf(platform::db::Dataset& row);
    static Condition conditionOf(platform::db::Dataset& row);
    void readAllRules();

    InterpretRecords m_records;
    std::unique_ptr<platform::db::Query> m_interpret;
    std::unique_ptr<platform::db::Query> m_detail;
    bool m_keepRules;
    bool m_allRead = false; // kept rules: every rule and condition read
    std::map<std::pair<int, QString>, std::vector<Rule>> m_rules;
    std::map<int, std::vector<Condition>> m_conditions;
};

} // namespace ossira5
