// The import's decisions on plain values.
#include "import/importdecisions.h"

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

// The defaults give every line the same person and sample date and an empty lab ID, so two lines
// differ only in what a test passes.
TKvtLine line(qint64 key, const char* id, const char* analyt, const char* result, const char* last = "Doe",
              const char* first = "Jane", const char* lab = "") {
    TKvtLine l;
    l.key = key;
    l.patId = QLatin1String(id);
    l.labId = QLatin1String(lab);
    l.analyt = QLatin1String(analyt);
    l.result = QLatin1String(result);
    l.lastname = QLatin1String(last);
    l.firstname = QLatin1String(first);
    l.date = QDate(2026, 3, 1);
    return l;
}

TEST(KorSteps, ResultTexts) {
    struct Case {
        const char* text;
        TResultKind kind;
        double value;
    };
    // A leading "<" or ">" is dropped and the limit itself becomes the value, so "<0.5" gives 0.5.
    // The sign alone counts as no result, like an empty text, while a doubled sign or a comma
    // mixed with a point is unreadable.
    const Case cases[] = {{"<0.5", TResultKind::Number, 0.5},    {">2000", TResultKind::Number, 2000},
                          {"0,75", TResultKind::Number, 0.75},   {"0.75", TResultKind::Number, 0.75},
                          {"n.d.", TResultKind::NoResult, 0},    {"", TResultKind::NoResult, 0},
                          {"<", TResultKind::NoResult, 0},       {">", TResultKind::NoResult, 0},
                          {"pos", TResultKind::Unreadable, 0},   {"1,2.3", TResultKind::Unreadable, 0},
                          {"<<3", TResultKind::Unreadable, 0},   {" 12 ", TResultKind::Number, 12}};
    for (const Case& c : cases) {
        const TParsedResult r = ParseImportedResult(QLatin1String(c.text));
        EXPECT_EQ(r.kind, c.kind) << c.text;
        // The value is compared for numbers only; the zeros in the other cases are fillers and
        // promise nothing.
        if (c.kind == TResultKind::Number) {
            EXPECT_DOUBLE_EQ(r.value, c.value) << c.text;
        }
    }
}

TEST(KorSteps, ThreeLineGroupKeepsTheChosenLine) {
    // Keys 1, 2 and 4 share both ID and analyte. Key 3 has another ID and key 5 another analyte,
    // so these two stay outside the group.
    const std::vector<TKvtLine> lines{line(1, "A1", "AFP", "10"), line(2, "A1", "AFP", "11"),
                                      line(3, "B2", "AFP", "5"), line(4, "A1", "AFP", "12"),
                                      line(5, "A1", "HCG", "9")};
    const auto groups = GroupReplicates(lines, false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].number, 1);
    // Groups hold positions in the vector, counted from 0, whereas the copied rows and the
    // siblings carry keys: position 3 here is key 4 below.
    EXPECT_EQ(groups[0].lines, (std::vector<int>{0, 1, 3}));
    const auto out = CopyUsableLines(lines, groups, {1}, false);
    // Three rows remain from five lines: the chosen one with result 11 and the two ungrouped ones.
    // The keys passed over, 1 and 4, are kept as siblings under the chosen key 2.
    ASSERT_EQ(out.rows.size(), 3u);
    EXPECT_DOUBLE_EQ(out.rows[0].analyt, 11);
    EXPECT_EQ(out.rows[0].kvtLine, 2);
    ASSERT_EQ(out.siblings.size(), 1u);
    EXPECT_EQ(out.siblings[0].first, 2);
    EXPECT_EQ(out.siblings[0].second, (std::vector<qint64>{1, 4}));
}

TEST(KorSteps, LabIdAsIdentification) {
    const std::vector<TKvtLine> lines{line(1, "P1", "AFP", "1", "Doe", "Jane", "L9"),
                                      line(2, "P2", "AFP", "2", "Doe", "Jane", "L9")};
    // By patient ID these are two people with one result each. With the flag set, the shared lab
    // ID makes them replicates, and the copied row then carries L9 as its patient ID. Grouping and
    // copying get the same flag.
    EXPECT_TRUE(GroupReplicates(lines, false).empty());
    const auto groups = GroupReplicates(lines, true);
    ASSERT_EQ(groups.size(), 1u);
    const auto out = CopyUsableLines(lines, groups, {0}, true);
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(out.rows[0].patId, "L9");
}

// Rows share the first name and, by default, the analyte, and have no birth date. Two default rows
// with one ID therefore count as replicates, which matters wherever names are merged.
TWorkRow row(const char* id, const char* last, const char* analyt = "AFP", QDate birth = {}) {
    TWorkRow r;
    r.patId = QLatin1String(id);
    r.lastname = QLatin1String(last);
    r.firstname = QStringLiteral("Jane");
    r.analytName = QLatin1String(analyt);
    r.birth = birth;
    return r;
}

TEST(KorSteps, InconsistentNamesOfOneId) {
    // The two rows of A have different analytes, so one person can own both and taking over a name
    // is allowed.
    std::vector<TWorkRow> rows{row("A", "Miller"), row("A", "Muller", "HCG"), row("B", "Smith")};
    const auto group = FindInconsistentGroup(rows);
    ASSERT_EQ(group, (std::vector<int>{0, 1}));
    // The case changes the caller's rows directly, as the check of rows[1] shows, so the vector
    // has to outlive it. The function passed in tells whether an ID is already taken.
    TInconsistencyCase c(rows, group, [](const QString&) { return false; });
    EXPECT_FALSE(c.Settled());
    EXPECT_EQ(c.UseNameForAll(0), 0);
    EXPECT_TRUE(c.Settled());
    EXPECT_EQ(rows[1].lastname, "Miller");
    EXPECT_TRUE(FindInconsistentGroup(rows).empty());
}

TEST(KorSteps, UseNameForAllRefusedForReplicates) {
    std::vector<TWorkRow> rows{row("A", "Miller"), row("A", "Muller")};
    TInconsistencyCase c(rows, FindInconsistentGroup(rows), [](const QString& code) { return code == "TAKEN"; });
    // Both rows are AFP, so one name would leave one patient with two AFP results. The call is
    // refused and the names stay as they were; a new ID for one row is the way out.
    EXPECT_EQ(c.UseNameForAll(0), 350141);
    EXPECT_EQ(rows[1].lastname, "Muller");
    EXPECT_EQ(c.SetNewId(1, ""), 350118);
    EXPECT_EQ(c.SetNewId(1, "TAKEN"), 350119);
    EXPECT_EQ(c.SetNewId(1, "A2"), 0);
    EXPECT_TRUE(c.Settled());
    EXPECT_EQ(rows[1].patId, "A2");
}

TEST(KorSteps, TwoSetBirthDatesConflictWhereverTheEmptyOneStands) {
    const QDate a(1990, 1, 1), b(1991, 6, 1);
    // An empty date agrees with both others although these contradict each other, so comparing
    // only neighbours, or only with the first row, would miss the conflict in some of these
    // orders. The group returned includes the row without a date.
    const std::vector<std::vector<QDate>> orders{{{}, a, b}, {a, {}, b}, {a, b, {}}, {{}, b, a}};
    for (const auto& births : orders) {
        std::vector<TWorkRow> rows;
        for (const QDate& d : births)
            rows.push_back(row("A", "Doe", "AFP", d));
        EXPECT_EQ(FindInconsistentGroup(rows), (std::vector<int>{0, 1, 2}));
    }
    EXPECT_TRUE(FindInconsistentGroup({row("A", "Doe"), row("A", "Doe", "HCG", a), row("A", "Doe", "UE3", a)}).empty());
}

TEST(KorSteps, EmptyBirthDateDoesNotConflict) {
    EXPECT_FALSE(RowsConflict(row("A", "Doe", "AFP", QDate(1990, 1, 1)), row("A", "Doe", "HCG")));
    EXPECT_TRUE(RowsConflict(row("A", "Doe", "AFP", QDate(1990, 1, 1)), row("A", "Doe", "HCG", QDate(1990, 1, 2))));
    // Names are compared with regard to case, unlike the patient IDs in the assignment below.
    EXPECT_TRUE(RowsConflict(row("A", "Doe"), row("A", "doe")));
}

TEST(KorSteps, AssignmentOfRows) {
    const TPatientInfo p{7, "AbC1", "Doe", "Jane", QDate(1990, 5, 5)};
    // An ID that differs only in case is no conflict, and the assignment replaces it with the
    // stored spelling.
    TWorkRow caseOnly = row("abc1", "Doe");
    EXPECT_FALSE(AssignmentConflicts(caseOnly, p));
    AssignWithoutQuestion(caseOnly, p);
    EXPECT_EQ(caseOnly.zPatient, 7);
    EXPECT_EQ(caseOnly.patId, "AbC1");
    EXPECT_EQ(caseOnly.useDBName, true);

    TWorkRow idOnly = row("ABC1", "");
    // The helper fills in a first name, which has to go for the row to hold nothing but its ID.
    idOnly.firstname.clear();
    EXPECT_FALSE(AssignmentConflicts(idOnly, p));
    AssignWithoutQuestion(idOnly, p);
    EXPECT_EQ(idOnly.zPatient, 7) << "a row with only an ID belongs to the patient of that code";
    EXPECT_EQ(idOnly.useDBName, true);

    TWorkRow fresh = row("NEW", "Roe");
    AssignWithoutQuestion(fresh, std::nullopt);
    EXPECT_EQ(fresh.zPatient, kNewPatient);

    EXPECT_TRUE(AssignmentConflicts(row("ABC1", "Dough"), p));
    // The last name is empty and the first name agrees, so the birth date alone causes this
    // conflict.
    TWorkRow otherBirth = row("ABC1", "", "AFP", QDate(1991, 1, 1));
    EXPECT_TRUE(AssignmentConflicts(otherBirth, p));
}

TEST(KorSteps, NewPatientIdChecks) {
    // Both lookups ignore case, so the lower-case IDs below are found. An empty ID matches neither
    // and has its own code, 1; a stored ID gives 2, one used by another imported row 3, and a free
    // one 0.
    const auto exists = [](const QString& c) { return c.compare("STORED", Qt::CaseInsensitive) == 0; };
    const auto rows = [](const QString& c) { return c.compare("IMP7", Qt::CaseInsensitive) == 0; };
    EXPECT_EQ(CheckNewPatientID("", exists, rows), 1);
    EXPECT_EQ(CheckNewPatientID("stored", exists, rows), 2);
    EXPECT_EQ(CheckNewPatientID("imp7", exists, rows), 3);
    EXPECT_EQ(CheckNewPatientID("FREE", exists, rows), 0);
}

TEST(KorSteps, SameSampleIsThirtyDaysEitherWay) {
    const QDate stored(2026, 3, 1);
    struct Case {
        int days;
        bool same;
    };
    // The limit is exclusive in both directions: 29 days apart is still the same sample, 30 days
    // is not.
    for (const Case c : {Case{0, true}, Case{29, true}, Case{-29, true}, Case{30, false}, Case{-30, false},
                         Case{-40, false}, Case{40, false}})
        EXPECT_EQ(SameSample(stored, stored.addDays(c.days)), c.same) << c.days;
    EXPECT_TRUE(SameSample({}, {}));
    EXPECT_FALSE(SameSample(stored, {}));
    const std::vector<TStoredSample> samples{{1, QDate(2025, 3, 1), {}}, {2, QDate(2026, 3, 20), {}},
                                             {3, QDate(2026, 2, 20), {}}};
    // The result is a position, not a sample's ID, and -1 means none is near enough. From 1 March
    // the candidates lie 19 and 9 days away, so position 2 wins; from 15 March they lie 5 and 23
    // days away, so position 1 wins. By 1 June the nearest is 73 days off.
    EXPECT_EQ(NearestSample(samples, QDate(2026, 3, 1)), 2);
    EXPECT_EQ(NearestSample(samples, QDate(2026, 3, 15)), 1);
    EXPECT_EQ(NearestSample(samples, QDate(2026, 6, 1)), -1);
}

TEST(KorSteps, ValuesDifferAboveAHundredth) {
    EXPECT_FALSE(ValuesDiffer(2.505, 2.50));
    EXPECT_TRUE(ValuesDiffer(2.52, 2.50));
    // A zero on either side never counts as a difference, however large the other value is.
    EXPECT_FALSE(ValuesDiffer(2.52, 0));
    EXPECT_FALSE(ValuesDiffer(0, 2.5));
}

TEST(KorSteps, RangeBounds) {
    const TAnalyteNameMap map{QStringList{"AFP"}, {"HCG"}, {"UE3"}, {"FB1", "FB2"}, {"PAPPA"}, {"INHA"}};
    TValueRanges ranges;
    // Ranges follow the order of the name map, so index 1 is HCG, and AFP keeps its default of 0
    // to 100000 with both ends included.
    ranges[1].max = 1000000;
    EXPECT_EQ(CheckValueRange(map, ranges, "AFP", 100000), 1);
    EXPECT_EQ(CheckValueRange(map, ranges, "AFP", 100000.5), 0);
    EXPECT_EQ(CheckValueRange(map, ranges, "AFP", 0), 1);
    EXPECT_EQ(CheckValueRange(map, ranges, "AFP", -0.1), 0);
    EXPECT_EQ(CheckValueRange(map, ranges, "HCG", 500000), 1);
    EXPECT_EQ(CheckValueRange(map, ranges, "afp", 1), 0) << "analyte names are matched exactly";
    // An unknown name gives the same 0 as a value out of range, so the result alone does not tell
    // the two apart.
    EXPECT_EQ(CheckValueRange(map, ranges, "XYZ", 1), 0);
}

TEST(KorSteps, Validation) {
    std::vector<TWorkRow> rows{row("A", "Doe"), row("B", "Doe")};
    rows[0].accepted = 1;
    TRowsInMemory shown(rows);
    TValidation v(shown);
    // Row 1 is not accepted, so validating it is refused, and the refused attempt does not count
    // as use.
    EXPECT_EQ(v.Validate(1), 400039);
    EXPECT_FALSE(v.ValidationUsed());
    // The code is not zero although row 0 does get validated; a caller must not take it to mean
    // that nothing changed.
    EXPECT_EQ(v.ValidateAll(), 400040);
    EXPECT_TRUE(rows[0].validated);
    EXPECT_FALSE(rows[1].validated);
    v.DeleteValidation(0);
    EXPECT_FALSE(rows[0].validated);
}

} // namespace
} // namespace ossira5
