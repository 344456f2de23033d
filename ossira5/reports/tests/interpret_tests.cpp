// The interpretation rules on a database: the conditions of one rule over
// fields of every kind and over settings, the choice among the rules of a
// group, and the filling of the statement.
#include "reportfixture.h"

#include "reports/interpret.h"
#include "reports/statementformat.h"

#include "core/config.h"
#include "core/tablepasswords.h"

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

// On both engines: the rules' statements quote "Group".
class InterpretRules : public test::ReportFixture, public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    dbtest::EngineKind engineKind() const override { return GetParam(); }
    void SetUp() override {
        ReportFixture::SetUp();
        // A skip or a fatal failure in the base SetUp leaves just that function, so it has to be
        // checked here before the rest uses a database that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        addExamination(1, {{"LastName", "Rule"}, {"Race_ID", 3}}, {{"SampleDate", QDate(2026, 3, 2)}});
        // One row supplies the kinds of field that the conditions compare: text, integer, Boolean,
        // float and date. It is written before build(), so the data module opens on these values.
        exec("UPDATE OsPatRisks SET Comment1 = '2.6', CombinedRisk = 120, Validated = :t, AgeRisk = 1.5, CorrespondingRiskAge = 1.5, "
             "ValidatedDate = :d WHERE Pat_ID = 1",
             {{"t", true}, {"d", QDate(2026, 3, 4)}});
        exec("UPDATE OsPatMark SET AFP = 31.5 WHERE Pat_ID = 1");
        build();
        // EvaluateConditions gets a rule id and no patient: the values come from the records on
        // which the data module stands, so patient 1 must be the current one.
        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
        WriteConfigInt(dm->TblConfig, QStringLiteral("Cut Off"), QStringLiteral("T21"), 250);
        // The limit is stored as text on purpose, for the case that compares a text setting as a
        // number.
        WriteConfigString(dm->TblConfig, QStringLiteral("Report"), QStringLiteral("Limit"), QStringLiteral("130"));
        // The rules of each test alone, without the default rule set.
        system("DELETE FROM InterpretDetail", {});
        // The conditions went first because they refer to their rule by Interpret_ID.
        system("DELETE FROM Interpret", {});
        interp = std::make_unique<TInterpreter>(dm->SystemConnection, InterpretRecords::of(*dm));
    }
    void TearDown() override {
        // The interpreter was built on the data module's connection and records, so it is released
        // before the base fixture takes down what it set up.
        interp.reset();
        ReportFixture::TearDown();
    }
    // Runs a statement on the system connection, where the rules are kept; the examinations are
    // changed through exec instead. Inside this class the name hides the C library's system().
    void system(const QString& sql, const test::Params& params) {
        platform::db::Query q(&dm->SystemConnection, "rules");
        q.setSql(sql);
        for (const auto& [name, v] : params)
            q.setParam(name, v);
        ExecuteWithStatementPasswords(q);
    }
    // The defaults make a valid rule for group 1 and test "t21", so a test names just what it is
    // about. The designated initializers must follow the order of these fields; moving a field
    // breaks the calls.
    struct Rule {
        int group = 1;
        const char* test = "t21";
        const char* text = "statement";
        const char* origin = "OsPatRisks";
        // Names of the fields that fill the slots of the text, in the order of the slots; at most
        // five are stored.
        QStringList dp{};
        // The format at an index belongs to the field at the same index in dp and turns its value
        // into text before it goes into the slot.
        QStringList formats{};
        int textId = 0;
    };
    // Inserts one rule and returns its id. The ids count up from 1, so the order of the calls is
    // the id order on which the choice among the rules of a group depends.
    int addRule(const Rule& r) {
        const int id = ++lastRule;
        test::Params p{{"id", id}, {"g", r.group}, {"t", QString::fromUtf8(r.test)}, {"x", QString::fromUtf8(r.text)},
                       {"tid", r.textId}, {"o", QString::fromUtf8(r.origin)}};
        QString cols, vals;
        // The five column pairs are written for each rule. value(n) past the end of a list gives
        // an empty text, so unused slots are stored empty instead of being left out.
        for (int n = 0; n < 5; ++n) {
            cols += QStringLiteral(", DP%1, format_DP%1").arg(n + 1);
            vals += QStringLiteral(", :d%1, :f%1").arg(n + 1);
            p.push_back({QStringLiteral("d%1").arg(n + 1), r.dp.value(n)});
            p.push_back({QStringLiteral("f%1").arg(n + 1), r.formats.value(n)});
        }
        // Each part of the column list begins with a comma, so it can follow Origin directly:
        // "Origin, DP1, format_DP1, DP2" and so on. Group is an SQL keyword and needs its quotes.
        system(QStringLiteral("INSERT INTO Interpret (Interpret_ID, \"Group\", GroupActive, Test, InterpretationText, "
                              "InterpretationText_ID, Origin%1) VALUES (:id, :g, TRUE, :t, :x, :tid, :o%2)")
                   .arg(cols, vals),
               p);
        return id;
    }
    // Adds one condition to a rule. It compares either with value or, when value is an invalid
    // QVariant, with the setting named by reference as "kind|section|entry".
    void addCondition(int rule, const char* table, const char* field, const char* op, const QVariant& value,
                      const char* reference = "") {
        system("INSERT INTO InterpretDetail (Interpret_ID, TableName, FieldName, Operator, CompareValue, "
               "CompareTableValue) VALUES (:id, :t, :f, :o, :v, :r)",
               {{"id", rule}, {"t", QString::fromUtf8(table)}, {"f", QString::fromUtf8(field)},
                {"o", QString::fromUtf8(op)}, {"v", value}, {"r", QString::fromUtf8(reference)}});
    }

    std::unique_ptr<TInterpreter> interp;
    // GoogleTest makes a new fixture object for each test, so the ids start again at 1, matching
    // the emptied tables.
    int lastRule = 0;
};

// Fails means that the evaluation threw InterpretError, which is a different result from a
// condition that does not hold.
enum Outcome { Holds, DoesNotHold, Fails };

TEST_P(InterpretRules, ConditionsOverFieldsAndSettings) {
    const QVariant none; // CompareValue empty: the reference is used
    // The cases compare with the row from SetUp, where CombinedRisk is 120. A missing setting
    // counts as -1, so 120 > -1 holds and one message is added. In the last case the second
    // condition would throw on its date; getting DoesNotHold shows that it was not evaluated after
    // the first one failed.
    const struct {
        const char* what;
        // In order: table, field, operator, value to compare with, and the setting reference used
        // when the value is empty.
        std::vector<std::tuple<const char*, const char*, const char*, QVariant, const char*>> conditions;
        Outcome outcome;
        // How many messages this case must add, so that a fallback value cannot be used silently.
        int messages;
    } cases[] = {
        {"integer <", {{"OsPatRisks", "CombinedRisk", "<", 250, ""}}, Holds, 0},
        {"integer < equal", {{"OsPatRisks", "CombinedRisk", "<", 120, ""}}, DoesNotHold, 0},
        {"integer >", {{"OsPatRisks", "CombinedRisk", ">", 119, ""}}, Holds, 0},
        {"integer > equal", {{"OsPatRisks", "CombinedRisk", ">", 120, ""}}, DoesNotHold, 0},
        {"integer <=", {{"OsPatRisks", "CombinedRisk", "<=", 120, ""}}, Holds, 0},
        {"integer <= below", {{"OsPatRisks", "CombinedRisk", "<=", 119, ""}}, DoesNotHold, 0},
        {"integer >=", {{"OsPatRisks", "CombinedRisk", ">=", 120, ""}}, Holds, 0},
        {"integer >= above", {{"OsPatRisks", "CombinedRisk", ">=", 121, ""}}, DoesNotHold, 0},
        {"integer <>", {{"OsPatRisks", "CombinedRisk", "<>", 121, ""}}, Holds, 0},
        {"integer <> equal", {{"OsPatRisks", "CombinedRisk", "<>", 120, ""}}, DoesNotHold, 0},
        {"integer =", {{"OSPATRISKS", "combinedrisk", "=", 120, ""}}, Holds, 0},
        {"integer = other", {{"OsPatRisks", "CombinedRisk", "=", 121, ""}}, DoesNotHold, 0},
        {"an unknown operator leaves the result", {{"OsPatRisks", "CombinedRisk", "=>", 1, ""}}, Holds, 0},
        {"text 2.6 is 3", {{"OsPatRisks", "Comment1", "=", 3, ""}}, Holds, 0},
        {"text 2.6 is not below 3", {{"OsPatRisks", "Comment1", "<", 3, ""}}, DoesNotHold, 0},
        {"text that is no number", {{"OsPatient", "LastName", "=", 1, ""}}, Fails, 0},
        {"Boolean true is 1", {{"OsPatRisks", "Validated", "=", 1, ""}}, Holds, 0},
        {"Boolean true is not 0", {{"OsPatRisks", "Validated", "=", 0, ""}}, DoesNotHold, 0},
        {"float", {{"OsPatRisks", "AgeRisk", ">", 1.4, ""}}, Holds, 0},
        {"float equal", {{"OsPatRisks", "AgeRisk", "=", 1.5, ""}}, Holds, 0},
        {"float not above", {{"OsPatRisks", "AgeRisk", ">", 1.5, ""}}, DoesNotHold, 0},
        {"date", {{"OsPatRisks", "ValidatedDate", ">", 0, ""}}, Fails, 0},
        {"setting", {{"OsPatRisks", "CombinedRisk", "<=", none, "integer|Cut Off|T21"}}, Holds, 0},
        {"setting in upper case", {{"OsPatRisks", "CombinedRisk", ">", none, "INTEGER|CUT OFF|T21"}}, DoesNotHold, 0},
        {"missing setting is -1", {{"OsPatRisks", "CombinedRisk", ">", none, "integer|Cut Off|T99"}}, Holds, 1},
        {"text setting as number", {{"OsPatRisks", "CombinedRisk", "<", none, "string|Report|Limit"}}, Holds, 0},
        {"unknown kind of setting", {{"OsPatRisks", "CombinedRisk", "<>", none, "bool|Cut Off|T21"}}, DoesNotHold, 0},
        {"missing field", {{"OsPatRisks", "NoSuchField", "<>", 1, ""}}, DoesNotHold, 1},
        {"table outside the list compares 0", {{"OsTests", "CombinedRisk", "=", 0, ""}}, Holds, 2},
        {"no conditions", {}, Holds, 0},
        {"all must hold",
         {{"OsPatRisks", "CombinedRisk", "<", 250, ""}, {"OsPatRisks", "AgeRisk", ">", 2, ""}},
         DoesNotHold,
         0},
        {"the first that fails ends the reading",
         {{"OsPatRisks", "CombinedRisk", ">", 250, ""}, {"OsPatRisks", "ValidatedDate", ">", 0, ""}},
         DoesNotHold,
         0},
    };
    for (const auto& c : cases) {
        // A rule of its own for each case; the rules of the earlier cases stay in the table but
        // are not read, as the evaluation goes by rule id.
        const int rule = addRule({});
        for (const auto& [table, field, op, value, reference] : c.conditions)
            addCondition(rule, table, field, op, value, reference);
        // The messages collect over the whole test, so each case is measured by the difference.
        const qsizetype before = messages.texts().size();
        Outcome got = Fails;
        try {
            // An exception leaves got at Fails. One of another type than InterpretError is not
            // caught here and fails the test.
            got = interp->EvaluateConditions(rule) ? Holds : DoesNotHold;
        } catch (const InterpretError&) {
            got = Fails;
        }
        EXPECT_EQ(got, c.outcome) << c.what;
        EXPECT_EQ(messages.texts().size() - before, c.messages) << c.what << ": " << messages.texts().join(" / ").toStdString();
    }
    // The messages name what is missing.
    const QString all = messages.texts().join(QStringLiteral("\n"));
    // Section and entry were given as "Cut Off" and "T99": the message shows the section in lower
    // case and the entry as written.
    EXPECT_TRUE(all.contains(QStringLiteral("GetComp2 could not find T99 in cut off"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("GetComp1 did not find datatype of NoSuchField in OsPatRisks")));
    EXPECT_TRUE(all.contains(QStringLiteral("CompareText did not find OsTests")));
    EXPECT_TRUE(all.contains(QStringLiteral("GetTable could not find OsTests")));
}

// Rules are tried by group and id, and the first whose conditions hold supplies the text. The
// order of the addRule calls below is therefore part of the test.
TEST_P(InterpretRules, TheFirstRuleThatHoldsInOrderOfGroupAndId) {
    const int above = addRule({.text = "above"});
    addCondition(above, "OsPatRisks", "CombinedRisk", "<=", QVariant(), "integer|Cut Off|T21");
    const int alsoAbove = addRule({.text = "also above"});
    addCondition(alsoAbove, "OsPatRisks", "CombinedRisk", "<=", 200);
    addRule({.text = "below"}); // no conditions: the fallback
    addRule({.group = 2, .text = "another group"});
    addRule({.test = "t18", .text = "another test"});
    // Both conditional rules hold here (120 <= 250 and 120 <= 200), and the lower id wins.
    EXPECT_EQ(interp->GetInterpretationStatement(1, 1, QStringLiteral("t21")), QStringLiteral("above"));
    EXPECT_EQ(interp->GetInterpretationStatement(1, 2, QStringLiteral("t21")), QStringLiteral("another group"));
    EXPECT_EQ(interp->GetInterpretationStatement(1, 1, QStringLiteral("t18")), QStringLiteral("another test"));
    // No rule exists for group 3; that gives an empty statement and not an error.
    EXPECT_EQ(interp->GetInterpretationStatement(1, 3, QStringLiteral("t21")), QString());

    // The first rule now compares 120 <= 100 and drops out, while 120 <= 200 still holds. The
    // interpreter was not rebuilt, so the setting must be read anew on each call.
    WriteConfigInt(dm->TblConfig, QStringLiteral("Cut Off"), QStringLiteral("T21"), 100);
    EXPECT_EQ(interp->GetInterpretationStatement(1, 1, QStringLiteral("t21")), QStringLiteral("also above"));
    // With a risk of 300 neither 300 <= 110 nor 300 <= 200 holds, which leaves the rule without
    // conditions.
    WriteConfigInt(dm->TblConfig, QStringLiteral("Cut Off"), QStringLiteral("T21"), 110);
    exec("UPDATE OsPatRisks SET CombinedRisk = 300 WHERE Pat_ID = 1");
    // exec writes past the open table, so the table has to read the new risk before the rules can
    // see it.
    dm->TblPatRisk.refresh();
    EXPECT_EQ(interp->GetInterpretationStatement(1, 1, QStringLiteral("t21")), QStringLiteral("below"));
}

// The form of the reference decides where the value comes from: "^field|table" is a lookup, three
// parts with osconfig name a setting, and a plain name is a field of the given table. Table names
// are accepted in lower case.
TEST_P(InterpretRules, ValueReferences) {
    const InterpretRecords& r = interp->records();
    // The patient's Race_ID is 3, so the expected 2 shows that the result is not the raw id.
    EXPECT_EQ(GetDPValue(QStringLiteral("^Race_ID|Races"), QStringLiteral("OsPatient"), r), QVariant(2));
    // An empty reference gives an empty text, not an invalid QVariant; unused slots of a rule rely
    // on this.
    EXPECT_EQ(GetDPValue(QString(), QStringLiteral("OsPatient"), r), QVariant(QString()));
    EXPECT_EQ(GetDPValue(QStringLiteral("integer|Cut Off|T21"), QStringLiteral("osconfig"), r), QVariant(250));
    EXPECT_EQ(GetDPValue(QStringLiteral("CombinedRisk"), QStringLiteral("ospatrisks"), r), QVariant(120));
    EXPECT_THROW(GetDPValue(QStringLiteral("^NoField|x"), QStringLiteral("OsPatient"), r), InterpretError);

    QString list = QStringLiteral("OsPatMark|OsPatRisks"), first;
    // Takes the first name off the list in place. The name comes back in lower case, while the
    // rest of the list keeps its spelling.
    SplitFirstItem(list, first);
    EXPECT_EQ(first, QStringLiteral("ospatmark"));
    EXPECT_EQ(list, QStringLiteral("OsPatRisks"));
    // With no "|" left, both the item and the list come back empty: OsPatRisks is not handed out
    // as an item.
    SplitFirstItem(list, first);
    EXPECT_EQ(first, QString());
    EXPECT_EQ(list, QString());
}

// Each rule has a group of its own, so the group number in the calls below selects exactly one of
// them.
TEST_P(InterpretRules, StatementsOfMixedTablesTranslationAndBadFormats) {
    // AFP is a field of OsPatMark and the other two are fields of OsPatRisks, so the values must
    // be found across both tables of the origin.
    addRule({.text = "AFP %s, risk 1:%s (%s)",
             .origin = "OsPatMark|OsPatRisks",
             .dp = {"AFP", "CombinedRisk", "CorrespondingRiskAge"},
             .formats = {"%.2f", "%d", "%.1f"}});
    // A translation that is missing: the English text without the marker.
    addRule({.group = 2, .text = "Untranslated ## note", .textId = 999999});
    // A value that does not fit its format, and a text whose slot does not fit its text.
    addRule({.group = 3, .text = "%s", .dp = {"Comment1"}, .formats = {"%d"}});
    addRule({.group = 4, .text = "%s", .dp = {"ValidatedDate"}, .formats = {"%d"}});
    // The value has already become text through its own format, so the text's slot must be %s; %d
    // there is refused.
    addRule({.group = 5, .text = "risk %d", .dp = {"CombinedRisk"}, .formats = {"%d"}});
    addRule({.group = 6, .text = "%s and %s", .dp = {"CombinedRisk"}, .formats = {"%d"}});
    // A risk beyond its display bounds (the age risk of 1:1.5 above 1:50) is
    // quoted as the main window shows it, after the text's "1:" or with it.
    addRule({.group = 7, .text = "age risk 1:%s, combined 1:%s", .origin = "OsPatRisks",
             .dp = {"AgeRisk", "CombinedRisk"}, .formats = {"%.0f", "%d"}});
    addRule({.group = 8, .text = "age risk %s", .origin = "OsPatRisks", .dp = {"AgeRisk"}, .formats = {"%d"}});

    EXPECT_EQ(interp->GetInterpretationStatement(1, 1, QStringLiteral("t21")), QStringLiteral("AFP 31.50, risk 1:120 (1.5)"));
    EXPECT_EQ(interp->GetInterpretationStatement(1, 2, QStringLiteral("t21")), QStringLiteral("Untranslated ## note"));
    // Comment1 holds the text 2.6, which %d quotes as the rounded 3.
    EXPECT_EQ(interp->GetInterpretationStatement(1, 3, QStringLiteral("t21")), QStringLiteral("3"));
    EXPECT_THROW(interp->GetInterpretationStatement(1, 4, QStringLiteral("t21")), StatementFormatError);
    EXPECT_THROW(interp->GetInterpretationStatement(1, 5, QStringLiteral("t21")), StatementFormatError);
    // The sixth has an empty second value: the slot gets the empty text.
    EXPECT_EQ(interp->GetInterpretationStatement(1, 6, QStringLiteral("t21")), QStringLiteral("120 and "));
    // The text's own "1:" gives way to the bounded form, so the result reads ">1:50" and not
    // "1:>1:50". The 120 is within its bounds and stays as formatted.
    EXPECT_EQ(interp->GetInterpretationStatement(1, 7, QStringLiteral("t21")),
              QStringLiteral("age risk >1:50, combined 1:120"));
    EXPECT_EQ(interp->GetInterpretationStatement(1, 8, QStringLiteral("t21")), QStringLiteral("age risk >1:50"));
}

// Runs each of the tests above once for each engine; engineKind() hands the parameter to the
// fixture.
INSTANTIATE_ON_BOTH_ENGINES(InterpretRules);

} // namespace
} // namespace ossira5
