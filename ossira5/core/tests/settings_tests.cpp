// Loading the settings record from the configuration table.
#include "configfixture.h"

#include "core/config.h"
#include "core/settings.h"
#include "core/settingscatalog.h"
#include "core/settings_rows.h"

#include "db/connection.h"
#include "db/engine.h"

#include <cstring>
#include <functional>

namespace ossira5::test {
namespace {

// Checks how the configuration table turns into the global Settings record: rows go in through
// store(), the loader runs, and the fields are compared with what the rows or the catalogue's
// defaults call for. Settings outlives a single test, so it has to be put back to a fresh TConfig
// before each load; a value left by an earlier one could otherwise pass for a loaded one. The
// catalogue tests walk the setting rows themselves, while the later ones pin literal names, the
// overall window with its weekly counts, and the marker limits that loading writes back into the
// table.
class SettingsTest : public ConfigFixture {
protected:
    // The base fixture is set up first, since hiding its SetUp without calling it would leave the
    // table helpers unprepared; only then is the shared record reset.
    void SetUp() override {
        ConfigFixture::SetUp();
        Settings = TConfig{};
    }
    void load() { LoadSettings(config, medianLists, noMedians); }

    // Stands in for the median calculation where a test has no interest in the limits: any day,
    // marker and multiple gives 0. It must be a callable, because LoadMarkerLimits throws
    // std::invalid_argument for an empty function.
    ValueFromMoMFn noMedians = [](int, int, platform::db::Dataset&, double) { return 0.0; };
};

// Joins four catalogue groups into one list, whose positions EveryStoredValueReachesItsOwnField
// uses to make its values distinct. The rows of MarkerUnitSettings() are not among them, so a test
// that wants those has to walk them separately.
std::vector<SettingRow> plainRows() {
    std::vector<SettingRow> rows;
    for (auto group : {SettingsBeforeGAWindow(), SettingsTruncation(), SettingsAfterMarkerLimits(),
                       SettingsAfterMinRecords()})
        rows.insert(rows.end(), group.begin(), group.end());
    return rows;
}

std::string nameOf(const SettingRow& row) { return std::string(row.section) + "/" + row.entry; }

// Whether the row's field holds `value` (given as the row's own type).
bool holds(const SettingRow& row, const QVariant& value) {
    // The visitor is instantiated for each setting type, and `if constexpr` keeps only the
    // comparison that fits the field. A new setting type without its own branch would fall into
    // the last one and be compared as a string.
    return std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            // The row reaches its field through an accessor applied to the global record, so the
            // answer reflects Settings at the moment of the call, not at the time the row list was
            // built.
            auto& f = t.field(Settings);
            if constexpr (std::is_same_v<T, BoolSetting>)
                return f == value.toBool();
            else if constexpr (std::is_same_v<T, IntSetting>)
                return f == value.toInt();
            else if constexpr (std::is_same_v<T, ByteSetting>)
                return f == static_cast<quint8>(value.toInt());
            else if constexpr (std::is_same_v<T, DoubleSetting>)
                return f == value.toDouble();
            else if constexpr (std::is_same_v<T, SingleSetting>)
                return f == static_cast<float>(value.toDouble());
            else
                return f == value.toString();
        },
        row.target);
}

// Gives the catalogue's default in the form holds() takes. Strings need their own branch because
// the default is held as UTF-8 text and has to become a QString before it is compared with the
// field.
QVariant defaultOf(const SettingRow& row) {
    return std::visit(
        [](const auto& t) {
            if constexpr (std::is_same_v<std::decay_t<decltype(t)>, StringSetting>)
                return QVariant(QString::fromUtf8(t.defaultValue));
            else
                return QVariant(t.defaultValue);
        },
        row.target);
}

TEST_F(SettingsTest, EmptyConfigurationGivesEveryDefault) {
    load();
    const auto rows = plainRows();
    // Pins the size of the catalogue, so that a row dropped by mistake is noticed; the loops below
    // would simply skip it. Whoever adds or removes a setting has to change this number too.
    EXPECT_EQ(rows.size() + MarkerUnitSettings().size(), 218u);
    for (const auto& row : rows)
        EXPECT_TRUE(holds(row, defaultOf(row))) << nameOf(row);
    for (const auto& row : MarkerUnitSettings())
        EXPECT_TRUE(holds(row, defaultOf(row))) << nameOf(row);

    // Spelled out once more here, for the values that are easy to get wrong.
    const auto& s = Settings;
    EXPECT_TRUE(s.PreferHCG);
    // The f suffix matters: 365.2425 has no exact binary form, so the float nearest to it differs
    // from the double, and a comparison with the plain double literal would fail.
    EXPECT_EQ(s.Units.GregorianYear, 365.2425f);
    EXPECT_EQ(s.Units.HCG, "mIU/mL");
    EXPECT_EQ(s.Units.AFP, "ng/ml");
    EXPECT_EQ(s.Language.FontCharSet, 1);
    EXPECT_EQ(s.Language.FontName, "MS Sans Serif");
    EXPECT_EQ(s.DisplayFormats.HCG, "0");
    EXPECT_EQ(s.FontsAndColors.Color2printout, "$0000FBFB");
    EXPECT_EQ(s.MoMTruncInhMax, 2.5);
    EXPECT_EQ(s.MoMTruncInhMin, 0.7);
    EXPECT_EQ(s.MoMTruncNTMin, 0.000001);
    EXPECT_EQ(s.T21MinRiskMax, 50000);
    EXPECT_EQ(s.GAMinAFPNTD, 105);
    EXPECT_EQ(s.OssiraF.ReportT21LowRisk,
              QString::fromUtf8("Risque INFERIEUR au seuil de 1/250 (pas d\u00B4indication biologique de caryotype "
                                "foetal)."));
    for (double foot : s.Report.Foot)
        EXPECT_EQ(foot, 0.25);
    for (qint32 list : {s.MedianListAFP, s.MedianListFB1st, s.MedianListFB2nd, s.MedianListHCG, s.MedianListuE3,
                        s.MedianListPAPP, s.MedianListInh})
        EXPECT_EQ(list, -1);
    EXPECT_EQ(s.GAMinOverall, 98);
    EXPECT_EQ(s.GAMaxOverall, 160);
    // The default window of days 98 to 160 covers the whole weeks 98 / 7 = 14 to 160 / 7 = 22, so
    // the weeks before 14 get 0 and the others the default of 200.
    for (int week = TWeekCounts::FirstWeek; week <= TWeekCounts::LastWeek; ++week)
        EXPECT_EQ(s.MinRecords[week], week >= 14 ? 200 : 0) << week;
    EXPECT_FALSE(s.Language.FarEast); // not a setting
    EXPECT_TRUE(s.StartPage.SearchCaption.isEmpty());
    // Only the limits were written: the markers' and the measurements'.
    EXPECT_EQ(rowCount(), 14 + 2 * static_cast<int>(cfg::MeasurementBounds.size()));
}

TEST_F(SettingsTest, EveryStoredValueReachesItsOwnField) {
    const auto rows = plainRows();
    std::vector<QVariant> values;
    // Each row gets a value that differs from its default or carries its index, so a number or
    // text that lands in another row's field shows up. Row 12, for example, gets 1012, 12.5, 12.25
    // or "v12", depending on its type.
    for (size_t i = 0; i < rows.size(); ++i) {
        const int n = static_cast<int>(i);
        const QVariant v = std::visit(
            [&](const auto& t) -> QVariant {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, BoolSetting>)
                    return !t.defaultValue;
                else if constexpr (std::is_same_v<T, IntSetting>)
                    return 1000 + n;
                else if constexpr (std::is_same_v<T, ByteSetting>)
                    return 177;
                else if constexpr (std::is_same_v<T, DoubleSetting>)
                    return n + 0.5;
                else if constexpr (std::is_same_v<T, SingleSetting>)
                    return n + 0.25;
                else
                    return QStringLiteral("v%1").arg(n);
            },
            rows[i].target);
        // The column follows from the setting's type: integers and bytes share IntValue, doubles
        // and singles share FloatValue. A value stored in another column would not be the one the
        // loader reads for that row.
        const char* column = std::visit(
            [](const auto& t) {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, BoolSetting>)
                    return "BoolValue";
                else if constexpr (std::is_same_v<T, IntSetting> || std::is_same_v<T, ByteSetting>)
                    return "IntValue";
                else if constexpr (std::is_same_v<T, StringSetting>)
                    return "StringValue";
                else
                    return "FloatValue";
            },
            rows[i].target);
        // An entry longer than the Entry column cannot be stored: it keeps its default.
        const bool storable = std::strlen(rows[i].entry) <= 20;
        if (storable)
            store(rows[i].section, rows[i].entry, {{column, v}});
        // The list has to stay in step with the rows, so an entry that was not stored still adds
        // an element, namely its default.
        values.push_back(storable ? v : defaultOf(rows[i]));
    }
    load();
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(holds(rows[i], values[i])) << nameOf(rows[i]);
}

TEST_F(SettingsTest, NamesAreReadExactlyAsWritten) {
    // A reference to the global record, not a copy: the lambdas below look through it after each
    // load, and the assignment of a new TConfig in the loop changes the same object.
    const auto& s = Settings;
    const struct {
        const char* section;
        const char* entry;
        const char* column;
        QVariant value;
        std::function<bool()> holds;
    } cases[] = {
        {"2nd Trimester", "Prefer  HCG", "BoolValue", false, [&] { return !s.PreferHCG; }},
        {"2nd Trimester", "Prefer HCG", "BoolValue", false, [&] { return s.PreferHCG; }}, // one blank: another entry
        {"FontANDColors", "Color1printout", "StringValue", "$00112233",
         [&] { return s.FontsAndColors.Color1printout == "$00112233"; }},
        {"DisplayFormats", "FB 1st", "StringValue", "0.000", [&] { return s.DisplayFormats.FB1st == "0.000"; }},
        {"Units", "FB 2nd", "StringValue", "mIU/mL", [&] { return s.Units.FB2nd == "mIU/mL"; }},
        {"GAMinMax", "FB Max 1st", "IntValue", 90, [&] { return s.GAMaxFB1st == 90; }},
        {"Report", "foot triple nt A4let", "FloatValue", 0.5, [&] { return s.Report.Foot[10] == 0.5; }},
        {"RiskDate", "Delivery 1st", "BoolValue", true, [&] { return s.DeliveryRisk1st; }},
        {"Units", "GregorianYear", "FloatValue", 365.25, [&] { return s.Units.GregorianYear == 365.25f; }},
        {"Language", "FontCharSet", "IntValue", 177, [&] { return s.Language.FontCharSet == 177; }},
        // The T21 inhibin entries never take effect.
        {"MoMTruncation", "InhMaxT21", "FloatValue", 9.0, [&] { return s.MoMTruncInhMax == 2.5; }},
        {"MoMTruncation", "InhMinT21", "FloatValue", 0.01, [&] { return s.MoMTruncInhMin == 0.7; }},
        // An active list is kept for a switched-on marker and cleared for a switched-off one.
        {"ActMedian", "AFP", "IntValue", 4, [&] { return s.MedianListAFP == 4; }},
        {"ActMedian", "FB1st", "IntValue", 4, [&] { return s.MedianListFB1st == -1; }},
        {"ActMedian", "PAPP", "BoolValue", true, [&] { return s.MedianAppliedPAPP && s.MedianListPAPP == -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.entry);
        // Each case stands alone. Without the empty table and the fresh record, the row of an
        // earlier case, such as the two-blank "Prefer  HCG", would still decide the result of the
        // next one.
        raw.emptyTable();
        Settings = TConfig{};
        store(c.section, c.entry, {{c.column, c.value}});
        load();
        EXPECT_TRUE(c.holds());
    }
}

// The overall window runs from the earliest to the latest day of the switched-on markers that
// count, and only the weeks inside it keep a minimum record count. With the first trimester alone
// it is 56 to 97, hence weeks 8 to 13.
TEST_F(SettingsTest, OverallWindowAndWeeklyCountsFollowTheSwitchedOnMarkers) {
    const Columns on{{"BoolValue", true}}, off{{"BoolValue", false}};
    const struct {
        const char* name;
        std::vector<std::pair<QString, Columns>> settings; // "Section/Entry" -> columns
        // The weeks are the window's days divided by 7, cut to the range the counts can hold. In
        // the last case 21 / 7 = 3 and 175 / 7 = 25 become 5 and 22, while the days themselves
        // stay 21 and 175.
        int min, max, firstWeek, lastWeek;                 // weeks with a count; none when first > last
    } cases[] = {
        {"defaults", {}, 98, 160, 14, 22},
        {"first trimester only",
         {{"1st Trimester/FB", on}, {"1st Trimester/PAPP", on}, {"1st Trimester/NT", on}, {"2nd Trimester/AFP", off},
          {"2nd Trimester/Inh", off}, {"2nd Trimester/HCG", off}, {"2nd Trimester/FB", off}},
         56, 97, 8, 13},
        {"all off",
         {{"2nd Trimester/AFP", off}, {"2nd Trimester/Inh", off}, {"2nd Trimester/HCG", off},
          {"2nd Trimester/FB", off}},
         0, 0, 1, 0},
        {"uE3 takes no part", {{"2nd Trimester/uE3", on}, {"GAMinMax/uE3 Min", {{"IntValue", 70}}}}, 98, 160, 14, 22},
        {"window beyond the counts",
         {{"1st Trimester/FB", on}, {"GAMinMax/FB Min 1st", {{"IntValue", 21}}},
          {"GAMinMax/Inh Max", {{"IntValue", 175}}}},
         21, 175, 5, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        raw.emptyTable();
        Settings = TConfig{};
        // These three counts are stored in every case to show that the window decides: week 8
        // keeps its 80 only where the window reaches it, and the count for week 3, which lies
        // below the array's first week, must have no effect.
        store("MedianCalc", "MinRecord14", {{"IntValue", 150}});
        store("MedianCalc", "MinRecord8", {{"IntValue", 80}});
        store("MedianCalc", "MinRecord3", {{"IntValue", 30}});
        // The name is split at its first slash, and everything after it is the entry, blanks
        // included: "GAMinMax/FB Min 1st" gives "GAMinMax" and "FB Min 1st".
        for (const auto& [name, columns] : c.settings)
            store(name.section('/', 0, 0), name.section('/', 1), columns);
        load();
        EXPECT_EQ(Settings.GAMinOverall, c.min);
        EXPECT_EQ(Settings.GAMaxOverall, c.max);
        for (int week = TWeekCounts::FirstWeek; week <= TWeekCounts::LastWeek; ++week) {
            const bool counted = week >= c.firstWeek && week <= c.lastWeek;
            // Being outside the window comes first: a stored count there still gives 0, as for
            // week 8 with the default window. Inside it, weeks without a row of their own get 200.
            const int expected = !counted ? 0 : week == 14 ? 150 : week == 8 ? 80 : 200;
            EXPECT_EQ(Settings.MinRecords[week], expected) << "week " << week;
        }
    }
    // Weeks 4 and 23 are the neighbours of the range 5 to 22; the index is checked, so a wrong
    // week throws and does not touch other memory.
    EXPECT_THROW(Settings.MinRecords[4], std::out_of_range);
    EXPECT_THROW(Settings.MinRecords[23], std::out_of_range);
}

TEST_F(SettingsTest, MarkerLimitsAreTakenAtTheWindowEndsAndWrittenBack) {
    // All seven markers get list 3, also those switched off by default, so that the calls below
    // can tell a kept list from a cleared one.
    for (const char* marker : {"AFP", "Inh", "FB1st", "FB2nd", "HCG", "uE3", "PAPP"})
        store("ActMedian", marker, {{"IntValue", 3}});
    store("MinMax", "MaxMedianMultiplier", {{"FloatValue", 4.0}});
    struct Call {
        int ga, marker;
        double mom;
        qint32 listAtCall;
    };
    std::vector<Call> calls;
    // Indexed by the marker number the callback receives, so the order is binding: 0 AFP, 1 HCG, 2
    // uE3, 3 FB 1st, 4 FB 2nd, 5 PAPP-A, 6 Inh.
    const qint32* lists[] = {&Settings.MedianListAFP,   &Settings.MedianListHCG,  &Settings.MedianListuE3,
                             &Settings.MedianListFB1st, &Settings.MedianListFB2nd, &Settings.MedianListPAPP,
                             &Settings.MedianListInh};
    // Records each call and returns a number that reveals its arguments: day 126, marker 1 and
    // multiple 0.2 give 1260 + 1 + 0.2 = 1261.2, the HCG minimum expected below. The list is read
    // during the call, which shows that switched-off markers are already at -1 before any limit is
    // worked out.
    const ValueFromMoMFn value = [&](int ga, int marker, platform::db::Dataset& lists_, double mom) {
        EXPECT_EQ(&lists_, &medianLists);
        calls.push_back({ga, marker, mom, *lists[marker]});
        return ga * 10 + marker + mom;
    };
    LoadSettings(config, medianLists, value);

    // AFP, Inh, HCG, FB 2nd, FB 1st, PAPP-A, uE3: lower limits, then upper limits.
    const Call expected[] = {
        {98, 0, 0.2, 3},  {98, 6, 0.2, 3},  {126, 1, 0.2, 3}, {126, 4, 0.2, 3}, {97, 3, 0.2, -1},
        {56, 5, 0.2, -1}, {98, 2, 0.2, -1}, {126, 0, 4.0, 3}, {160, 6, 4.0, 3}, {98, 1, 4.0, 3},
        {98, 4, 4.0, 3},  {56, 3, 4.0, -1}, {97, 5, 4.0, -1}, {126, 2, 4.0, -1},
    };
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].ga, expected[i].ga);
        EXPECT_EQ(calls[i].marker, expected[i].marker);
        EXPECT_EQ(calls[i].mom, expected[i].mom);
        EXPECT_EQ(calls[i].listAtCall, expected[i].listAtCall);
    }
    const struct {
        const char* entry;
        double field;
        double value;
    } limits[] = {
        {"AFPMinValue", Settings.AFPMinValue, 980.2},   {"InhMinValue", Settings.InhMinValue, 986.2},
        {"HCGMinValue", Settings.HCGMinValue, 1261.2},  {"FB2MinValue", Settings.FB2MinValue, 1264.2},
        {"FB1MinValue", Settings.FB1MinValue, 973.2},   {"PAPPMinValue", Settings.PAPPMinValue, 565.2},
        {"uE3MinValue", Settings.uE3MinValue, 982.2},   {"AFPMaxValue", Settings.AFPMaxValue, 1264.0},
        {"InhMaxValue", Settings.InhMaxValue, 1610.0},  {"HCGMaxValue", Settings.HCGMaxValue, 985.0},
        {"FB2MaxValue", Settings.FB2MaxValue, 988.0},   {"FB1MaxValue", Settings.FB1MaxValue, 567.0},
        {"PAPPMaxValue", Settings.PAPPMaxValue, 979.0}, {"uE3MaxValue", Settings.uE3MaxValue, 1266.0},
    };
    // Each limit has to agree in two places, the field of the record and the row written to the
    // table, since either could be filled without the other.
    for (const auto& l : limits) {
        SCOPED_TRACE(l.entry);
        EXPECT_DOUBLE_EQ(l.field, l.value);
        EXPECT_DOUBLE_EQ(stored("MinMax", l.entry, "FloatValue").toDouble(), l.value); // a general row
    }
    const int rows = rowCount();
    // Again with the same values: nothing is written (two workstations
    // starting at once hold none of the rows for each other).
    platform::db::Engine& engine = config.connection()->engine();
    // The generation is read after the first load and compared after the second; it moves with a
    // write to the table, so it also reveals a row rewritten with the same value, which a row
    // count cannot.
    const quint64 written = engine.tableWriteGeneration(QStringLiteral("OsConfig"));
    LoadMarkerLimits(config, medianLists, value);
    EXPECT_EQ(engine.tableWriteGeneration(QStringLiteral("OsConfig")), written);
    // One value changed: its row is updated, no row is added.
    const ValueFromMoMFn changed = [&](int ga, int marker, platform::db::Dataset& lists_, double mom) {
        return marker == 0 && mom < 1 ? 1.5 : value(ga, marker, lists_, mom);
    };
    LoadMarkerLimits(config, medianLists, changed);
    EXPECT_GT(engine.tableWriteGeneration(QStringLiteral("OsConfig")), written);
    EXPECT_DOUBLE_EQ(stored("MinMax", "AFPMinValue", "FloatValue").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(stored("MinMax", "HCGMinValue", "FloatValue").toDouble(), 1261.2);
    EXPECT_EQ(rowCount(), rows);
    // An empty function is refused with std::invalid_argument, not the std::bad_function_call that
    // calling it would raise.
    EXPECT_THROW(LoadMarkerLimits(config, medianLists, ValueFromMoMFn{}), std::invalid_argument);
}

} // namespace
} // namespace ossira5::test
