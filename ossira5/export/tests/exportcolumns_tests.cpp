// The export statement from the catalogue on an installed database: the
// ticked columns, their lookups, the refusal of names the database does not
// have, the tick marks stored with and without ExactCheck, and the date range.
#include "exportfixture.h"

#include "export/exportdates.h"
#include "export/exportrun.h"

#include "db/query.h"

#include <QLocale>

namespace ossira5::test {
namespace {

// Adds nothing to ExportFixture; the class of its own gives these tests their suite name and lets
// them be instantiated together.
class ExportColumns : public ExportFixture {};
INSTANTIATE_ON_BOTH_ENGINES(ExportColumns);

TEST_P(ExportColumns, ListsHoldTheExportableRowsOfEachTableInCatalogueOrder) {
    const TExportLists lists = LoadExportColumns(*db);
    for (int n = 0; n < kExportLists; ++n)
        EXPECT_FALSE(lists[n].empty()) << n;
    // The lists are ordered by StatParam_ID, so this is the exportable OsPatient row with the
    // lowest id.
    EXPECT_EQ(lists[0].front().ParameterField, "LastName");
    for (const auto& list : lists)
        for (const TExportItem& item : list)
            EXPECT_NE(item.ParameterField, "UlmIndex"); // not offered to the export
}

TEST_P(ExportColumns, TickedColumnsAndLookupsMakeAStatementThatOpens) {
    // Smoking is ticked before Weight here but comes after it in the titles below: the columns
    // follow the catalogue, not the order of ticking.
    tick({"OsPatient.LastName", "OsPatient.Race_ID", "OsPatPreg.Smoking", "OsPatPreg.Weight"});
    const TExportSQL s = build();
    EXPECT_TRUE(s.UnknownName.isEmpty());
    EXPECT_EQ(s.Titles, (QStringList{"Name", "Ethnic origin", "Weight", "Smoking"}));
    EXPECT_TRUE(s.Sql.contains("LEFT OUTER JOIN \"OsOrigin\" L1 ON (OsPatient.\"Race_ID\"= L1.\"Race_ID\")")) << s.Sql.toStdString();
    // Smoking is the fourth column but the second lookup, so its alias is L2; LastName and Weight
    // take no number.
    EXPECT_TRUE(s.Sql.contains("LEFT OUTER JOIN \"OsYesNo\" L2 ON (OsPatPreg.\"Smoking\"= L2.\"YesNo_ID\")"));
    EXPECT_FALSE(s.Sql.contains("\"Smoking\" AS \"OsPatPreg_Smoking\",")); // the last column has no comma
    platform::db::Query q(db.get(), "q");
    q.beforeOpen = EnableQueryEncryption;
    // The column alias <table>_<column> can be used for sorting, which makes the first row
    // predictable for the checks below.
    q.setSql(s.Sql + "\n order by OsPatient_LastName");
    q.open();
    ASSERT_EQ(q.recordCount(), 3);
    q.first();
    EXPECT_EQ(q.fields()[0]->asString(), "Berg");
    EXPECT_EQ(q.fields()[1]->asString(), "Asian");
    // The lookup's text is exported, not the code stored in OsPatPreg.
    EXPECT_EQ(q.fields()[3]->asString(), "No");
    // A code without its lookup row keeps its record, with an empty text.
    exec("UPDATE OsPatient SET Race_ID = NULL WHERE Pat_ID = 2");
    // The statement has to run again to see the update. All three records must still be there; an
    // inner join to OsOrigin would drop the one without a code.
    q.close();
    q.open();
    ASSERT_EQ(q.recordCount(), 3);
    q.first();
    EXPECT_TRUE(q.fields()[1]->isNull());
}

TEST_P(ExportColumns, NothingTickedGivesAStatementWithoutColumns) {
    // The window refuses it (the local engine would too; the server opens it).
    const TExportSQL s = build();
    EXPECT_TRUE(s.Titles.isEmpty());
    // With no ticked item no column line stands between "select " and " from OsPatient", and the
    // two are joined by the line feed.
    EXPECT_TRUE(s.Sql.startsWith("select \n from OsPatient"));
}

TEST_P(ExportColumns, ACatalogueNameTheDatabaseDoesNotHaveIsNamedAndNotQuotedIn) {
    // The last member is the expected UnknownName. An unknown lookup table has no columns at all,
    // so both of its names fail, and the shown field is reported because it is checked before the
    // key: "NoSuchTable.Race".
    struct Case {
        const char* column;
        const char* value;
        const char* named;
    } cases[] = {
        {"ParameterField", "LastName\" FROM Users41 --", "OsPatient.LastName\" FROM Users41 --"},
        {"ExportLookupTable", "NoSuchTable", "NoSuchTable.Race"},
        {"ExportLookupKeyField", "Nope", "OsOrigin.Nope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Each round first gives the row valid names throughout, which undoes the previous case
        // and leaves a single wrong name to be found.
        exec("UPDATE OsStatParams SET ParameterField = 'Race_ID', ExportLookupTable = 'OsOrigin', ExportLookupField = "
             "'Race', ExportLookupKeyField = 'Race_ID', Checked = TRUE WHERE ParameterTable = 'OsPatient' AND "
             "StatParam_ID = 17");
        // Only the column name is put into the text. The value is bound, so the quote mark in the
        // first case reaches the catalogue as it is.
        exec(QStringLiteral("UPDATE OsStatParams SET %1 = :v WHERE StatParam_ID = 17").arg(c.column), {{"v", c.value}});
        EXPECT_EQ(build().UnknownName, c.named);
    }
}

TEST_P(ExportColumns, AccessTitlesHaveNoPlusOrPoint) {
    // Description_ID 0 makes the title come from the description itself instead of a translated
    // text. Only the two signs are replaced, the blanks around the plus stay.
    exec("UPDATE OsStatParams SET Description = 'Gest.age + CRL', Description_ID = 0, Checked = TRUE "
         "WHERE ParameterTable = 'OsPatScan' AND ParameterField = 'GACRLScan'");
    EXPECT_EQ(build(TExportFormat::Access).Titles, QStringList{"Gest_age _ CRL"});
    EXPECT_EQ(build(TExportFormat::Excel).Titles, QStringList{"Gest.age + CRL"});
}

TEST_P(ExportColumns, TickMarksAreStoredUpToTheLastTickedOneUnlessExactCheck) {
    // The lists' second items stand ticked in the catalogue but not in the window.
    const TExportLists lists = [&] {
        TExportLists l = LoadExportColumns(*db);
        for (auto& list : l)
            for (auto& item : list)
                item.Checked = false;
        // With one ticked item the count is complete at the very first item, so the rest of the
        // first list and all later lists lie past the last ticked one.
        l[0][0].Checked = true; // OsPatient.LastName, the only ticked item
        return l;
    }();
    const QString second = "OsPatient." + lists[0][1].ParameterField;
    const QString laterFirst = "OsPatPreg." + lists[1][0].ParameterField;
    const QString laterSecond = "OsPatPreg." + lists[1][1].ParameterField;
    for (bool exact : {false, true}) {
        SCOPED_TRACE(exact);
        // The marks are set again in each round, because the round before may have cleared them.
        tick({second, laterFirst, laterSecond});
        // StoreTickMark returns at once on a closed table, so without this no mark would be
        // written.
        tblStatParams->open();
        BuildExportSQL(*db, *tblStatParams, lists, TExportFormat::Excel, {false, exact});
        tblStatParams->close();
        EXPECT_TRUE(checked("OsPatient.LastName"));
        EXPECT_EQ(checked(second), !exact);      // past the last ticked item: written only with ExactCheck
        EXPECT_FALSE(checked(laterFirst));        // the first item of a later list is always written
        EXPECT_EQ(checked(laterSecond), !exact);
    }
    // SaveExportSettings clears every stored mark first.
    tick({laterSecond});
    tblStatParams->open();
    // ExactCheck is off, so the loop never reaches the second item of the later list; its mark can
    // only have gone through the clearing. The mark of LastName is set after it.
    BuildExportSQL(*db, *tblStatParams, lists, TExportFormat::Excel, {true, false});
    tblStatParams->close();
    EXPECT_FALSE(checked(laterSecond));
    EXPECT_TRUE(checked("OsPatient.LastName"));
}

TEST(ExportDates, CheckDateRange) {
    // The German format puts the day first with points between the parts, which is how the texts
    // below are written. 31.02.2026 has that form but is no day of the calendar, so it counts as
    // invalid.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        const char *from, *to;
        int result;
    } cases[] = {
        {"", "", 0},           {"01.03.2026", "", 0},           {"", "01.03.2026", 0},
        {"01.03.2026", "01.03.2026", 0}, {"01.03.2026", "02.03.2026", 0}, {"31.02.2026", "", 1},
        {"", "x", 2},          {"x", "32.01.2026", 3},          {"02.03.2026", "01.03.2026", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckDateRange(c.from, c.to), c.result) << c.from << " - " << c.to;
    QLocale::setDefault(QLocale::system());
}

TEST_P(ExportColumns, TheDateRangeIsInclusiveAndBound) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    tick({"OsPatient.PatientCode"});
    const TExportSQL s = build();
    auto rows = [&](const QString& from, const QString& to) {
        // The statement has no WHERE of its own, so the condition line can simply follow it. Kind
        // 0 is the date of sampling.
        const TDateCondition c = BuildDateCondition(0, from, to);
        platform::db::Query q(db.get(), "q");
        q.beforeOpen = EnableQueryEncryption;
        q.setSql(s.Sql + "\n" + c.Line);
        // Params holds just the bounds that were given, which are also the ones the line names.
        for (auto it = c.Params.begin(); it != c.Params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.open();
        QStringList codes;
        for (q.first(); !q.eof(); q.next())
            codes << q.fields()[0]->asString();
        // The statement sets no order, so the codes are sorted before they are compared.
        codes.sort();
        return codes;
    };
    // Equal bounds select exactly that day. The open ranges below include P-2 as well, so both
    // ends count as inside.
    EXPECT_EQ(rows("02.03.2026", "02.03.2026"), QStringList{"P-2"});
    EXPECT_EQ(rows("", "02.03.2026"), (QStringList{"P-1", "P-2"}));
    EXPECT_EQ(rows("02.03.2026", ""), (QStringList{"P-2", "P-3"}));
    // Kind 4 is the last entry of the table, the date of scan; with the from-date empty only the
    // upper bound is written.
    EXPECT_TRUE(BuildDateCondition(4, "", "01.01.2026").Line.contains("OsPatScan.ScanDate <= :DateTo"));
    QLocale::setDefault(QLocale::system());
}

} // namespace
} // namespace ossira5::test
