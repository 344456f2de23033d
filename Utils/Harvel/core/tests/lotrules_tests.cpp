#include "harvelfixture.h"

#include "core/gridfilter.h"
#include "core/lotrules.h"
#include "core/markerhistory.h"
#include "core/newlot.h"

#include "db/query.h"
#include "db/table.h"
#include "ui/scripteddialogs.h"

namespace harvel::test {
namespace {

using platform::db::Table;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;

class LotTest : public HarvelDatabase {
protected:
    void SetUp() override {
        HarvelDatabase::SetUp();
        if (HasFatalFailure())
            return;
        setUpDatabase();
        BindLotRules(*dm);
        dm->tbl_OsLots.close();
        dm->tbl_OsLots.setIndexName("MarkerID_StartDate");
        dm->tbl_OsLots.open();
    }
    // Moves the lot grid's table to the lot.
    void gotoLot(const QString& lot) { ASSERT_TRUE(dm->tbl_OsLots.locate("LOTNumber", lot)) << lot.toStdString(); }
    QDate endOf(const QString& lot) { return value("SELECT EndDate FROM OsLots WHERE LOTNumber = :l", {{"l", lot}}).toDate(); }
};

// ValidateLotRecord over one table of lot sets and edits.
TEST_F(LotTest, ValidateLotRecordChecksOrderRequiredFieldsAndTheFuture) {
    const QDate today(2024, 6, 15);
    struct Case {
        const char* name;
        const char* lot;          // the lot edited
        int editMarker;           // LotEditMarker of the edit
        QVariant start, end;      // the new dates (invalid QVariant: leave)
        const char* instrument;   // nullptr: leave
        int want;
        const char* message;
    };
    // AFP: A1 2024-01-01..2024-01-31, A2 2024-02-01..2024-02-29, A3 2024-03-01..open.
    const QVariant none{}, empty = QVariant(QMetaType::fromType<QDate>());
    const Case cases[] = {
        {"an unchanged closed lot", "A2", 0, none, none, nullptr, 0, nullptr},
        {"unknown instrument", "A2", 0, none, none, "unknown", 2, "Please enter marker, unit, instrument, start date"},
        {"no start date on an edited lot", "A2", 1, empty, none, nullptr, 2, "Please enter marker, unit, instrument, start date"},
        {"earliest lot's start moved, compared only with others", "A1", 1, QDate(2023, 12, 20), none, nullptr, 0, nullptr},
        {"start before the previous end", "A2", 1, QDate(2024, 1, 20), none, nullptr, 3, "Startdate needs to be > Enddate of previous lot"},
        {"start after the end", "A2", 1, QDate(2024, 3, 5), none, nullptr, 1, "Startdate needs to be < Enddate"},
        {"open lot's start not after the latest end", "A3", 1, QDate(2024, 2, 20), none, nullptr, 3,
         "Startdate must be > than start- and enddate of previous lot"},
        {"open lot's start moved on", "A3", 1, QDate(2024, 3, 10), none, nullptr, 0, nullptr},
        {"a second open lot", "A2", 2, none, empty, nullptr, 6, "Only one Lot may have an empty EndDate"},
        {"end before start", "A2", 2, none, QDate(2024, 1, 15), nullptr, 1, "Startdate must not be > Enddate"},
        {"end not after the previous end", "A2", 3, QDate(2024, 1, 10), QDate(2024, 1, 20), nullptr, 4,
         "Enddate must not be < Enddate of previous lot"},
        {"start not after the previous end, both edited", "A2", 3, QDate(2024, 1, 31), QDate(2024, 2, 20), nullptr, 3,
         "Startdate must be greater than the Enddate of the previous lot"},
        {"end reaching the next start", "A2", 2, none, QDate(2024, 3, 1), nullptr, 5, "Enddate must be < then next startdate"},
        {"end shortened", "A2", 2, none, QDate(2024, 2, 20), nullptr, 0, nullptr},
        {"the only lot's start after its end", "U1", 1, QDate(2024, 3, 1), none, nullptr, 1,
         "Startdate needs to be < Enddate"},
        {"the only lot's start moved within its dates", "U1", 1, QDate(2024, 1, 10), none, nullptr, 0, nullptr},
        {"the open lot closed", "A3", 2, none, QDate(2024, 6, 1), nullptr, 0, nullptr},
        {"start in the future", "A3", 1, QDate(2024, 6, 16), none, nullptr, 7, "Startdate must not be in the future"},
        {"start on today", "A3", 1, today, none, nullptr, 0, nullptr},
        {"both dates in the future", "A3", 3, QDate(2024, 7, 1), QDate(2024, 8, 1), nullptr, 8, "Enddate must not be in the future"},
    };
    addLot(1, "AFP", QDate(2024, 1, 1), QDate(2024, 1, 31), "A1");
    addLot(1, "AFP", QDate(2024, 2, 1), QDate(2024, 2, 29), "A2");
    addLot(1, "AFP", QDate(2024, 3, 1), QVariant(), "A3");
    addLot(2, "HCG", QDate(2024, 1, 1), QVariant(), "H1"); // another marker's lots do not count
    addLot(3, "uE3", QDate(2024, 1, 1), QDate(2024, 1, 31), "U1"); // its marker's only lot
    dm->tbl_OsLots.refresh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogs dialogs;
        gotoLot(QLatin1String(c.lot));
        dm->tbl_OsLots.edit();
        if (c.start.isValid())
            dm->tbl_OsLots.field("StartDate").setValue(c.start);
        if (c.end.isValid())
            dm->tbl_OsLots.field("EndDate").setValue(c.end);
        if (c.instrument)
            dm->tbl_OsLots.field("Instrument").setValue(QLatin1String(c.instrument));
        LotEditMarker = c.editMarker;
        EXPECT_EQ(ValidateLotRecord(*dm, today), c.want);
        if (c.message) {
            ASSERT_FALSE(dialogs.texts().isEmpty());
            EXPECT_EQ(dialogs.texts().last(), QLatin1String(c.message));
        } else {
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
        }
        if (c.want == 8) {
            EXPECT_EQ(dialogs.texts().size(), 2); // both future dates are named
        }
        dm->tbl_OsLots.cancel();
    }
}

TEST_F(LotTest, ANewLotWithoutStartDatePassesTheRequiredCheck) {
    ScriptedDialogs dialogs;
    dm->tbl_OsLots.append();
    for (const auto& [f, v] : {std::pair{"Marker", "AFP"}, {"Unit", "ng/ml"}, {"Instrument", "KORVENTA 1"}})
        dm->tbl_OsLots.field(QLatin1String(f)).setValue(QLatin1String(v));
    dm->tbl_OsLots.field("Marker_ID").setValue(1);
    EXPECT_EQ(ValidateLotRecord(*dm), 0);
    dm->tbl_OsLots.cancel();
}

TEST_F(LotTest, ARefusedPostStoresNothingAndHoldsTheRow) {
    addLot(1, "AFP", QDate(2024, 1, 1), QVariant(), "A1");
    dm->tbl_OsLots.refresh();
    ScriptedDialogs dialogs;
    gotoLot("A1");
    dm->tbl_OsLots.edit();
    dm->tbl_OsLots.field("StartDate").setValue(QDate::currentDate().addDays(3));
    LotEditMarker = 1;
    EXPECT_THROW(dm->tbl_OsLots.post(), PostRefused);
    EXPECT_EQ(dm->tbl_OsLots.state(), platform::db::DataSetState::Browse);
    EXPECT_FALSE(ScrollAllowed);
    EXPECT_FALSE(ExportAttempted);
    EXPECT_EQ(value("SELECT StartDate FROM OsLots WHERE LOTNumber = 'A1'").toDate(), QDate(2024, 1, 1));
    EXPECT_THROW(dm->tbl_OsLots.next(), PostRefused); // the row is held until the user clicks
    // A posted lot counts as the work of this activation, and its ids follow its texts.
    ScrollAllowed = true;
    dm->tbl_OsLots.edit();
    dm->tbl_OsLots.field("Instrument").setValue("Other");
    dm->tbl_OsLots.field("Unit").setValue("IU/ml");
    dialogs.reply(Button::Yes);
    dm->tbl_OsLots.post();
    EXPECT_TRUE(ExportAttempted);
    EXPECT_EQ(value("SELECT ID_Instrument FROM OsLots WHERE LOTNumber = 'A1'").toInt(), kOtherInstrumentId);
    EXPECT_EQ(value("SELECT ID_Unit FROM OsLots WHERE LOTNumber = 'A1'").toInt(), 2);
}

TEST_F(LotTest, TheOnlyLotOfAMarkerKeepsItsStartBeforeItsEnd) {
    addLot(3, "uE3", QDate(2024, 1, 1), QDate(2024, 1, 31), "U1");
    dm->tbl_OsLots.refresh();
    ScriptedDialogs dialogs;
    gotoLot("U1");
    dm->tbl_OsLots.edit();
    dm->tbl_OsLots.field("StartDate").setValue(QDate(2024, 3, 1));
    LotEditMarker = 1;
    EXPECT_THROW(dm->tbl_OsLots.post(), PostRefused);
    EXPECT_EQ(dialogs.texts().join(" | "), "Startdate needs to be < Enddate");
    EXPECT_EQ(value("SELECT StartDate FROM OsLots WHERE LOTNumber = 'U1'").toDate(), QDate(2024, 1, 1));
}

// Two workstations save an open lot of one marker at one moment. The other
// one's save holds its marker from its check to its write (its claim taken on
// a second connection here): this one's save meanwhile is refused with a
// message and keeps the typed lot; once the other's lot is stored, this one's
// check sees it and refuses a second open lot.
TEST_F(LotTest, TwoWorkstationsSavingALotOfOneMarkerAtOneMomentAreCheckedOneAfterTheOther) {
    addLot(1, "AFP", QDate(2024, 1, 1), QDate(2024, 1, 31), "A1");
    dm->tbl_OsLots.refresh();
    ScriptedDialogs dialogs;
    Table& lots = dm->tbl_OsLots;
    const auto typeOpenLot = [&lots] {
        lots.append();
        for (const auto& [f, v] : {std::pair{"Marker", "AFP"}, {"Unit", "ng/ml"}, {"Instrument", "KORVENTA 1"},
                                   {"LOTNumber", "B2"}})
            lots.field(QLatin1String(f)).setValue(QLatin1String(v));
        lots.field("Marker_ID").setValue(1);
        lots.field("StartDate").setValue(QDate(2024, 2, 1));
    };
    typeOpenLot();
    {
        const auto otherSaving = installed.db->engine().lockTable(LotClaimName(1), true);
        LotEditMarker = 2;
        EXPECT_THROW(lots.post(), PostRefused);
        EXPECT_EQ(dialogs.texts().join(" | "), "Another workstation is saving a lot of this marker at this moment. "
                                               "The lot was not saved: save it again in a moment.");
        EXPECT_EQ(lots.state(), platform::db::DataSetState::Insert);
        EXPECT_EQ(lots.field("LOTNumber").asString(), "B2");
        // The new-lot wizard's save of that marker is refused as well, and writes nothing.
        lots.cancel();
        EXPECT_EQ(SaveNewLot(*dm, NewLot{1, "AFP", QDate(2024, 2, 1), "W3", "KORVENTA 1", "ng/ml"}),
                  SaveOutcome::Refused);
        EXPECT_EQ(dialogs.texts().size(), 2);
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = 'W3'"), 0);
        addLot(1, "AFP", QDate(2024, 2, 1), QVariant(), "O2"); // the other one's write
        // This one saves another marker's lots meanwhile.
        EXPECT_NO_THROW(dm->AdsConnection.engine().lockTable(LotClaimName(2), true));
    }
    typeOpenLot();
    LotEditMarker = 2;
    EXPECT_THROW(lots.post(), PostRefused);
    EXPECT_EQ(dialogs.texts().last(), "Only one Lot may have an empty EndDate");
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE Marker_ID = 1 AND EndDate IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = 'B2'"), 0);
}

TEST(UnitPlausible, ComparesTheDecimalExponentOfTheMedian) {
    struct Case {
        int marker;
        double average, conv;
        bool want;
    };
    // A median within a factor of ten of its marker's decade passes; the
    // wrong units the check is for are a factor of a thousand away.
    const Case cases[] = {
        {1, 25, 1, true},        // AFP ng/ml: log10 1.40 in the decade 1
        {1, 38, 1, true},        // the demonstration median at 16 weeks: 1.58
        {1, 35, 1, true},        // 1.54: the upper half of the decade is no other unit
        {1, 150, 1, true},       // late in the second trimester
        {1, 38, 826, false},     // mIU/ml
        {1, 38, 1000, false},    // ng/l
        {2, 25000, 1, true},     // HCG mIU/ml: 4.40
        {2, 25000, 0.001, false},// IU/ml: 25, 1.40
        {3, 1.2, 1, true},       // uE3 ng/ml: 0.08
        {3, 1.2, 288, false},    // pmol/l
        {7, 0.17, 1, true},      // inhibin A ng/ml, the unit of the program's medians
        {7, 0.17, 1000, false},  // a pg/ml lot over medians in ng/ml
        {7, 180, 1, false},      // medians stored in pg/ml
        {1, 0.4, 1, false},      // a small average is compared too
        {1, -5, 1, true},        // a non-positive average: nothing to compare
        {8, 1.5, 1, true},       // NT has no unit check
        {1, 25, 0, false},       // a factor of 0 makes nothing sensible
        {4, 3.0, 1, true},       // PAPP-A mIU/ml: 0.48
        {4, 3.0, 1000, false},   // mIU/l
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnitPlausible(c.marker, c.average, c.conv), c.want) << c.marker << " " << c.average << " " << c.conv;
}

TEST_F(LotTest, TheUnitCheckAveragesThePositiveMediansOfRecentSamples) {
    const QDate today(2024, 6, 15);
    const auto sample = [&](int id, const QDate& date, const QVariant& afp, int trimester, const QVariant& fb) {
        installed.addExamination(id, {}, {{"SampleDate", date}});
        exec("UPDATE OsPatMark SET AFPMedian = :a, FBMedian = :f, FBTrimester = :t WHERE Pat_ID = :p",
             {{"a", afp}, {"f", fb}, {"t", trimester}, {"p", id}});
    };
    EXPECT_FALSE(AverageRecentMedian(*dm, 1, today).has_value());
    EXPECT_TRUE(CheckUnitAgainstMedians(*dm, 1, 826, today)); // no samples: nothing to compare
    sample(1, QDate(2024, 6, 1), 20.0, 1, 2.0);
    sample(2, QDate(2024, 3, 16), 30.0, 2, 40.0);
    sample(3, QDate(2024, 3, 15), 1000.0, 1, 1000.0); // three months back: too old
    sample(4, QDate(2024, 6, 10), -4.0, 1, 0.0);      // non-positive stored medians count as none
    EXPECT_DOUBLE_EQ(*AverageRecentMedian(*dm, 1, today), 25.0);
    EXPECT_DOUBLE_EQ(*AverageRecentMedian(*dm, 5, today), 2.0);
    EXPECT_DOUBLE_EQ(*AverageRecentMedian(*dm, 6, today), 40.0);
    EXPECT_TRUE(CheckUnitAgainstMedians(*dm, 1, 1, today));
    EXPECT_FALSE(CheckUnitAgainstMedians(*dm, 1, 826, today));
}

TEST(GridFilter, TheConditionsOfTheSlotsCombineInSlotOrder) {
    EXPECT_EQ(FilterCondition("Marker", FilterPick::Value, "AFP"), "Marker = 'AFP'");
    EXPECT_EQ(FilterCondition("LotNumber", FilterPick::Value, "O'Brien"), "LotNumber = 'O''Brien'");
    EXPECT_EQ(FilterCondition("Unit", FilterPick::Empty), "Unit= NULL");
    EXPECT_EQ(FilterCondition("Unit", FilterPick::NotEmpty), "Unit<> NULL");
    EXPECT_EQ(FilterCondition("Unit", FilterPick::All), "");
    EXPECT_EQ(FilterCondition("Unit", FilterPick::Clear), "");
    EXPECT_EQ(CombineFilterParts({}), "");
    EXPECT_EQ(CombineFilterParts({"Marker = 'AFP'", "", "", ""}), "Marker = 'AFP'");
    EXPECT_EQ(CombineFilterParts({"", "Unit = 'ng/ml'", "", ""}), "Unit = 'ng/ml'");
    EXPECT_EQ(CombineFilterParts({"Marker = 'AFP'", "Unit = 'ng/ml'", "", ""}), "(Marker = 'AFP') AND (Unit = 'ng/ml')");
    EXPECT_EQ(CombineFilterParts({"Marker = 'AFP'", "", "LotNumber = 'X'", "Instrument = 'Other'"}),
              "(Marker = 'AFP') AND (LotNumber = 'X') AND (Instrument = 'Other')");
    QString field;
    int slot = -1;
    EXPECT_TRUE(FilterSlotOfColumn(6, field, slot));
    EXPECT_EQ(field, "Instrument");
    EXPECT_EQ(slot, 3);
    EXPECT_FALSE(FilterSlotOfColumn(3, field, slot));
}

TEST_F(LotTest, BuildGridFilterFiltersTheGridAndThePrintout) {
    addLot(1, "AFP", QDate(2024, 1, 1), QVariant(), "A1", "Other", "ng/ml");
    addLot(2, "HCG", QDate(2024, 1, 1), QVariant(), "H1", "Other", "mIU/ml");
    addLot(2, "HCG", QDate(2023, 1, 1), QDate(2023, 12, 31), "H0", "Other", QVariant());
    dm->tbl_OsLots.refresh();
    BuildGridFilter(*dm, "Marker", 0, FilterPick::Value, "HCG");
    EXPECT_EQ(dm->tbl_OsLots.recordCount(), 2);
    BuildGridFilter(*dm, "Unit", 1, FilterPick::Empty);
    EXPECT_EQ(dm->tbl_OsLots.filter(), "(Marker = 'HCG') AND (Unit= NULL)");
    EXPECT_EQ(dm->tbl_OsLots.recordCount(), 1);
    dm->tbl_Print_Lots.open();
    EXPECT_EQ(dm->tbl_Print_Lots.recordCount(), 1);
    BuildGridFilter(*dm, "Unit", 1, FilterPick::All);
    EXPECT_EQ(dm->tbl_OsLots.filter(), "Marker = 'HCG'");
    EXPECT_EQ(dm->tbl_OsLots.recordCount(), 2);
    BuildGridFilter(*dm, "Marker", 0, FilterPick::Clear);
    EXPECT_EQ(dm->tbl_OsLots.recordCount(), 3);
}

// The wizard's save rules and their boundaries.
TEST_F(LotTest, ANewLotClosesTheOpenLotTheDayBefore) {
    ScriptedDialogs dialogs;
    NewLot lot{1, "AFP", QDate(2024, 1, 15), "L1", "KORVENTA 1", "ng/ml"};
    EXPECT_EQ(SaveNewLot(*dm, lot), SaveOutcome::Saved); // the first lot of a marker closes nothing
    EXPECT_EQ(LatestLotOf(*dm, 1).lotNumber, "L1");
    EXPECT_EQ(LatestLotOf(*dm, 1).idUnit.toInt(), 1);
    EXPECT_EQ(LatestLotOf(*dm, 1).idInstrument.toInt(), 1); // the shared database's number of "KORVENTA 1"
    lot.start = QDate(2024, 3, 1);
    lot.lotNumber = "L2";
    EXPECT_EQ(SaveNewLot(*dm, lot), SaveOutcome::Saved);
    EXPECT_EQ(endOf("L1"), QDate(2024, 2, 29));
    EXPECT_FALSE(endOf("L2").isValid());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();

    lot.lotNumber = "L3";
    struct Case {
        QDate start;
        SaveOutcome want;
        const char* message;
    };
    const Case refused[] = {
        {QDate(), SaveOutcome::InvalidDate, "Please enter a valid date"},
        {QDate(2024, 3, 1), SaveOutcome::NotInOrder, "Startdate not in sorting order"},
        {QDate(2024, 2, 10), SaveOutcome::NotInOrder, "Startdate not in sorting order"},
    };
    for (const Case& c : refused) {
        lot.start = c.start;
        EXPECT_EQ(SaveNewLot(*dm, lot), c.want);
        EXPECT_EQ(dialogs.texts().last(), QLatin1String(c.message));
    }
    // After the latest start but not after the latest end date.
    exec("UPDATE OsLots SET EndDate = :d WHERE LOTNumber = 'L1'", {{"d", QDate(2024, 3, 5)}});
    lot.start = QDate(2024, 3, 4);
    EXPECT_EQ(SaveNewLot(*dm, lot), SaveOutcome::NotAfterPreviousEnd);
    EXPECT_EQ(dialogs.texts().last(), "Startdate must be greater than the Enddate of the previous lot");
    lot.start = QDate(2024, 3, 6);
    EXPECT_EQ(SaveNewLot(*dm, lot), SaveOutcome::Saved);
    EXPECT_EQ(endOf("L2"), QDate(2024, 3, 5));
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE Marker_ID = 1 AND EndDate IS NULL"), 1);
}

TEST_F(LotTest, ARefusedNewLotLeavesTheOpenLotOpen) {
    ScriptedDialogs dialogs;
    addLot(1, "AFP", QDate(2024, 1, 1), QVariant(), "L1");
    // A start in the future is refused by the lot rules on the post.
    NewLot lot{1, "AFP", QDate::currentDate().addDays(2), "L2", "KORVENTA 1", "ng/ml"};
    EXPECT_EQ(SaveNewLot(*dm, lot), SaveOutcome::Refused);
    EXPECT_EQ(dialogs.texts().last(), "Startdate must not be in the future");
    EXPECT_FALSE(endOf("L1").isValid());
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots"), 1);
    // A unit out of line with the medians: Cancel stores nothing.
    installed.addExamination(1, {}, {{"SampleDate", QDate::currentDate()}});
    exec("UPDATE OsPatMark SET AFPMedian = 25");
    lot.start = QDate::currentDate();
    lot.unit = "mIU/ml"; // conv 826
    dialogs.reply(Button::Cancel);
    EXPECT_EQ(SaveNewLot(*dm, lot), SaveOutcome::UnitCancelled);
    EXPECT_EQ(dialogs.texts().last(), "Please check if your unit is correct");
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots"), 1);
    dialogs.reply(Button::Ok);
    EXPECT_EQ(SaveNewLot(*dm, lot), SaveOutcome::Saved);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots"), 2);
}

// The history's cell change goes through the lot grid's table, its rules
// and its field events; it changes every equal row, and a row the rules
// refuse keeps what is stored.
TEST_F(LotTest, TheHistoryChangesEveryEqualRowThroughTheLotRules) {
    addLot(3, "uE3", QDate(2024, 1, 1), QDate(2024, 1, 31), "U1");
    addLot(3, "uE3", QDate(2024, 1, 1), QDate(2024, 1, 31), "U1"); // a copy of the row
    addLot(3, "uE3", QDate(2024, 2, 1), QVariant(), "U2");
    addLot(1, "AFP", QDate(2024, 1, 1), QVariant(), "A1");
    dm->tbl_OsLots.refresh();
    // The grid shows only AFP and stands on its lot; the change leaves it so.
    BuildGridFilter(*dm, "Marker", 0, FilterPick::Value, "AFP");
    gotoLot("A1");
    ScriptedDialogs dialogs;
    auto list = MarkerHistoryQuery(*dm, 3);
    list->open();
    ASSERT_EQ(list->recordCount(), 3);
    const TDatensatz first = RowValues(*list);
    QVariant v;
    ASSERT_TRUE(ValueOfEditText("LOTNumber", "U'; DROP TABLE x --", v));
    TLotCellSave saved = SaveLotCell(*dm, first, "LOTNumber", v);
    EXPECT_EQ(saved.Changed, 2);
    EXPECT_FALSE(saved.Refused);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = :l", {{"l", v}}), 2);
    EXPECT_TRUE(dm->tbl_OsLots.filtered());
    EXPECT_EQ(dm->tbl_OsLots.field("LOTNumber").asString().trimmed(), "A1");
    list->close();
    list->open();
    ASSERT_TRUE(list->locate("LotNumber", "U2"));
    // The open lot's start before the end of the lot before it: refused, as in the grid.
    ASSERT_TRUE(ValueOfEditText("StartDate", "2024-01-15", v));
    saved = SaveLotCell(*dm, RowValues(*list), "StartDate", v);
    EXPECT_TRUE(saved.Refused);
    EXPECT_EQ(saved.Changed, 0);
    EXPECT_EQ(dialogs.texts().join(" | "), "Startdate must be > than start- and enddate of previous lot");
    EXPECT_EQ(value("SELECT StartDate FROM OsLots WHERE LOTNumber = 'U2'").toDate(), QDate(2024, 2, 1));
    EXPECT_TRUE(ScrollAllowed) << "the grid is not held by the history's refusal";
    ASSERT_TRUE(ValueOfEditText("EndDate", "2024-02-20", v));
    EXPECT_EQ(SaveLotCell(*dm, RowValues(*list), "EndDate", v).Changed, 1); // an empty end date matches as empty
    EXPECT_EQ(endOf("U2"), QDate(2024, 2, 20));
    // The unit's id follows the text, as in the grid.
    list->close();
    list->open();
    ASSERT_TRUE(list->locate("LotNumber", "U2"));
    dialogs.reply(Button::Yes);
    EXPECT_EQ(SaveLotCell(*dm, RowValues(*list), "Unit", QStringLiteral("IU/ml")).Changed, 1);
    EXPECT_EQ(value("SELECT ID_Unit FROM OsLots WHERE LOTNumber = 'U2'").toInt(), 2);
    EXPECT_FALSE(ValueOfEditText("StartDate", "32.13.2024", v));
    EXPECT_TRUE(ValueOfEditText("EndDate", "null", v));
    EXPECT_TRUE(v.isNull());
    EXPECT_THROW(SaveLotCell(*dm, first, "ID_OsLot = 1, Marker", v), std::invalid_argument);
    list->close();
    list->open();
    EXPECT_EQ(DeleteLotRows(*dm, RowValues(*list)), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots"), 2);
}

} // namespace
} // namespace harvel::test
