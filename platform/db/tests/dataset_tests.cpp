// Table datasets on a real database folder: states, navigation in index order,
// editing, locate and keys, bookmarks, filters, fields and events.
#include "dbfixture.h"

#include "db/datasource.h"
#include "db/dberror.h"
#include "db/query.h"

using namespace dbtest;

namespace {

// Gives each test an open OsPatient with five rows. They are entered in the order P3, P1, P5, P2,
// P4, while sorting by last name without case or by code gives P1 to P5, so the order of a walk
// tells whether an index is in force.
class TableTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        // When the base set-up stopped, t stays null and no row is posted.
        if (setUpStopped())
            return;
        t = std::make_unique<Table>(conn.get(), "TblPatient", "OsPatient.adt");
        t->open();
        const struct {
            const char* last;
            const char* first;
            QDate dob;
            const char* code;
        } rows[] = {
            {"Miller", "Anna", {1990, 5, 1}, "P3"},
            {"adams", "Beth", {1985, 1, 20}, "P1"},
            {"Zorn", "Carla", {1979, 12, 31}, "P5"},
            {"Baker", "Dora", {2000, 2, 29}, "P2"},
            {"Miller", "Eva", {1995, 7, 7}, "P4"},
        };
        // The automatic keys follow this order, 1 for Anna to 5 for Eva, which is why a later test
        // expects 6 for the next row.
        for (const auto& r : rows)
            addPatient(*t, r.last, r.first, r.dob, QString::fromLatin1(r.code));
        // Posting leaves the cursor on the row added last; the tests start on Anna, the first in
        // natural order.
        t->first();
    }

    // Reads one field down the whole dataset under the index and filter in force. It moves the
    // cursor and leaves it on the last row, so a test that needs its place has to locate again.
    // Stepping onto the last row does not yet set eof; the next() after it does, so that row is
    // included.
    QStringList walk(const QString& field) {
        QStringList out;
        for (t->first(); !t->eof(); t->next())
            out << t->field(field).asString();
        return out;
    }

    std::unique_ptr<Table> t;
};

TEST_P(TableTest, WalksInTheOrderOfTheCurrentIndex) {
    EXPECT_EQ(walk("FirstName"), QStringList({"Anna", "Beth", "Carla", "Dora", "Eva"})); // natural order
    // Compared by character codes, "adams" would come after "Zorn", since small letters follow the
    // capitals. Its place at the front shows that the index's own comparison is used.
    t->setIndexName("IXLASTNAME"); // case-insensitive index
    EXPECT_EQ(walk("LastName"), QStringList({"adams", "Baker", "Miller", "Miller", "Zorn"}));
    // The order can also be chosen by the fields of an index instead of its name.
    t->setIndexFieldNames("PatCode");
    EXPECT_EQ(walk("PatCode"), QStringList({"P1", "P2", "P3", "P4", "P5"}));
    EXPECT_EQ(t->recordCount(), 5);
}

TEST_P(TableTest, NavigationFlagsAndRecordNumbers) {
    t->setIndexFieldNames("PatCode");
    t->first();
    EXPECT_TRUE(t->bof());
    EXPECT_FALSE(t->eof());
    EXPECT_EQ(t->recNo(), 1);
    // A move before the first row leaves the cursor where it is and keeps bof set, so the field
    // can still be read.
    t->prior();
    EXPECT_TRUE(t->bof());
    EXPECT_EQ(t->field("PatCode").asString(), "P1");
    t->last();
    // last() sets eof at once, though the cursor is on a valid row. A walk that steps there with
    // next() sees eof one step later.
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->recNo(), 5);
    t->next();
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->field("PatCode").asString(), "P5"); // stays on the last row
    QStringList back;
    // The mirror image of walk(): bof is cleared by last() and set again by the prior() that finds
    // no row before P1, so P1 is listed once.
    for (t->last(); !t->bof(); t->prior())
        back << t->field("PatCode").asString();
    EXPECT_EQ(back, QStringList({"P5", "P4", "P3", "P2", "P1"}));
    t->first();
    // The result is the number of rows moved: from record 1 three steps lead to record 4.
    EXPECT_EQ(t->moveBy(3), 3);
    EXPECT_EQ(t->field("PatCode").asString(), "P4");
    EXPECT_EQ(t->recNo(), 4);
}

TEST_P(TableTest, NullKeysSortFirstAndAreWalkedBothWays) {
    t->setIndexFieldNames("LastSampleDate");
    // Two rows get a date; the other three keep null and come first.
    t->locate("PatCode", "P2");
    // The date is the current index's key, so this post moves the row to another place in the very
    // order being walked.
    t->edit();
    t->field("LastSampleDate").setValue(QDate(2020, 1, 1));
    t->post();
    t->locate("PatCode", "P5");
    t->edit();
    t->field("LastSampleDate").setValue(QDate(2019, 1, 1));
    t->post();
    const QStringList forward = walk("PatCode");
    // 2019 for P5 comes before 2020 for P2. The order among the three null rows is left open here.
    EXPECT_EQ(forward.mid(3), QStringList({"P5", "P2"}));
    QStringList back;
    for (t->last(); !t->bof(); t->prior())
        back.prepend(t->field("PatCode").asString());
    // Going back must meet the three rows of equal null keys in exactly the reverse order, so both
    // directions have to break the tie the same way.
    EXPECT_EQ(back, forward);
    // Record numbers count the rows with null keys as well: 5 for the last and 1 for the first.
    t->last();
    EXPECT_EQ(t->recNo(), 5);
    t->first();
    EXPECT_EQ(t->recNo(), 1);
}

TEST_P(TableTest, EditPostAndCancel) {
    t->locate("PatCode", "P3");
    t->edit();
    EXPECT_EQ(t->state(), DataSetState::Edit);
    t->field("Weight").setValue(61.5);
    t->field("Smoker").setValue(true);
    EXPECT_TRUE(t->modified());
    t->post();
    EXPECT_EQ(t->state(), DataSetState::Browse);

    t->edit();
    t->field("Weight").setValue(99.0);
    // The old value is the one from before this edit, 61.5 as posted above, and cancel() brings it
    // back.
    EXPECT_DOUBLE_EQ(t->field("Weight").oldValue().toDouble(), 61.5);
    t->cancel();
    EXPECT_DOUBLE_EQ(t->field("Weight").asFloat(), 61.5);

    // A second Table reads the row from the database for itself, so this checks what was stored
    // and not what t still holds in memory.
    Table other(conn.get(), "other", "OsPatient");
    other.open();
    ASSERT_TRUE(other.locate("PatCode", "P3"));
    EXPECT_DOUBLE_EQ(other.field("Weight").asFloat(), 61.5);
    EXPECT_TRUE(other.field("Smoker").asBoolean());
    // A field the edit never touched is still null and was not written as 0.
    EXPECT_TRUE(other.field("Fetuses").isNull());
}

TEST_P(TableTest, AppendFillsTheAutoIncrementKeyAndDeleteMovesOn) {
    t->setIndexFieldNames("PatCode");
    addPatient(*t, "New", "Row", {2001, 1, 1}, "P6");
    // The key given by the database is in the row right after the post, without a refresh, and the
    // cursor stays on the new row.
    EXPECT_EQ(t->field("Pat_ID").asInteger(), 6);
    EXPECT_EQ(t->field("PatCode").asString(), "P6");
    EXPECT_EQ(t->recordCount(), 6);

    ASSERT_TRUE(t->locate("PatCode", "P3"));
    t->deleteRecord();
    EXPECT_EQ(t->field("PatCode").asString(), "P4"); // the next row becomes current
    // The last row is now P6. Deleting it leaves P1, P2, P4 and P5.
    t->last();
    t->deleteRecord();
    EXPECT_EQ(t->field("PatCode").asString(), "P5"); // at the end, the prior one
    EXPECT_EQ(t->recordCount(), 4);
}

TEST_P(TableTest, LocateOptionsAndMisses) {
    t->setIndexFieldNames("PatCode");
    t->locate("PatCode", "P2");
    // Without options the comparison minds case, so "ADAMS" does not find "adams".
    EXPECT_FALSE(t->locate("LastName", "ADAMS"));
    EXPECT_EQ(t->field("PatCode").asString(), "P2"); // a miss leaves the cursor
    EXPECT_TRUE(t->locate("LastName", "ADAMS", {.caseInsensitive = true}));
    EXPECT_EQ(t->field("FirstName").asString(), "Beth");
    // A partial key matches the start of the text, "Zo" in "Zorn". It still minds case, as the
    // miss with "zo" below shows.
    EXPECT_TRUE(t->locate("LastName", "Zo", {.partialKey = true}));
    EXPECT_EQ(t->field("FirstName").asString(), "Carla");
    EXPECT_FALSE(t->locate("LastName", "zo", {.partialKey = true}));
    // All the fields named must match in one row, so Anna Miller (P3) is passed over for Eva
    // Miller (P4).
    EXPECT_TRUE(t->locate({"LastName", "FirstName"}, {"Miller", "Eva"}));
    EXPECT_EQ(t->field("PatCode").asString(), "P4");
    EXPECT_TRUE(t->locate("Fetuses", QVariant())); // null matches null
    // A field name that does not exist is an error, not a miss, so a misspelling cannot pass for
    // "no such row".
    EXPECT_THROW(t->locate("NoSuchField", 1), DbError);
}

TEST_P(TableTest, FindKeyUsesTheLeadingFieldsOfTheIndex) {
    t->setIndexName("IXLASTNAME");
    // One value for an index that goes on with the first name: the fields left out match anything,
    // and both Millers qualify.
    EXPECT_TRUE(t->findKey({"miller"})); // the index ignores case
    EXPECT_EQ(t->field("FirstName").asString(), "Anna"); // first in index order
    // The second value narrows the search to Eva; as with locate, the miss after it leaves the
    // cursor on her row.
    EXPECT_TRUE(t->findKey({"Miller", "Eva"}));
    EXPECT_EQ(t->field("PatCode").asString(), "P4");
    EXPECT_FALSE(t->findKey({"Nobody"}));
    EXPECT_EQ(t->field("PatCode").asString(), "P4");
}

TEST_P(TableTest, BookmarksSurviveMovesAndNoticeDeletes) {
    t->locate("PatCode", "P4");
    const Bookmark b = t->bookmark();
    t->first();
    t->gotoBookmark(b);
    EXPECT_EQ(t->field("PatCode").asString(), "P4");
    // The cursor moves on to a neighbouring row, but the bookmark stands for the deleted row and
    // must not lead to whatever took its place.
    t->deleteRecord();
    EXPECT_FALSE(t->bookmarkValid(b));
    EXPECT_THROW(t->gotoBookmark(b), DbError);
}

TEST_P(TableTest, FilterTextRestrictsTheRows) {
    t->setIndexFieldNames("PatCode");
    // The two Millers, P3 and P4, match the name, and Zorn, born in 1979, matches the date. Dates
    // are written in the filter as quoted year-month-day text.
    t->setFilter("LastName = 'Miller' OR DOB < '1980-01-01'");
    t->setFiltered(true);
    EXPECT_EQ(walk("PatCode"), QStringList({"P3", "P4", "P5"}));
    EXPECT_EQ(t->recordCount(), 3);
    // A new text takes effect at once while filtering is on. Smoker is null in these rows, and
    // null does not equal false, so no row is left although the first condition alone holds for
    // all five.
    t->setFilter("Fetuses = NULL AND Smoker = false");
    EXPECT_EQ(t->recordCount(), 0);
    t->setFilter("Fetuses = NULL");
    EXPECT_EQ(t->recordCount(), 5);
    t->setFiltered(false);
    EXPECT_EQ(t->recordCount(), 5);
    // The unfinished text is accepted while filtering is off; the error comes when filtering is
    // turned on.
    t->setFilter("LastName = ");
    EXPECT_THROW(t->setFiltered(true), DbError);
}

TEST_P(TableTest, FixedTextDropsTrailingBlanksAndRefusesOverlongValues) {
    t->locate("PatCode", "P1");
    t->edit();
    // The two blanks inside the name stay and the three at the end go.
    t->field("LastName").setValue("von  Berg   ");
    t->post();
    EXPECT_EQ(t->field("LastName").asString(), "von  Berg");
    t->edit();
    try {
        // LastName is 20 wide, so 21 characters are refused already by setValue, before any post,
        // and the field keeps the value it had.
        t->field("LastName").setValue(QString(21, 'x'));
        FAIL() << "an overlong value was accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrValueTooLong);
        EXPECT_TRUE(e.text().contains("LastName"));
    }
    EXPECT_EQ(t->field("LastName").asString(), "von  Berg");
    t->field("LastName").setValue(QString(20, 'x')); // exactly the width
    t->post();
    EXPECT_EQ(t->field("LastName").asString().size(), 20);
}

TEST_P(TableTest, DuplicateKeyOnAUniqueIndexIsRefusedAndTheEditKept) {
    t->append();
    t->field("LastName").setValue("Dup");
    // P1 belongs to Beth, and the index on PatCode is unique.
    t->field("PatCode").setValue("P1");
    try {
        t->post();
        FAIL() << "a duplicate key was accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrDuplicateKey);
        EXPECT_TRUE(e.operation().contains("OsPatient"));
    }
    // The refused row stays in the dataset with what was typed, so changing the code is enough to
    // post it. The count of 6 below shows it was stored once.
    EXPECT_EQ(t->state(), DataSetState::Insert);
    EXPECT_EQ(t->field("LastName").asString(), "Dup");
    t->field("PatCode").setValue("P9");
    t->post();
    EXPECT_EQ(countRows("OsPatient"), 6);
}

TEST_P(TableTest, AnEventThatRaisesRefusesTheOperation) {
    // Runs before anything is written, so throwing here stops the post and leaves the dataset in
    // Edit with the refused value still in the field.
    t->beforePost = [](Dataset& ds) {
        if (ds.field("Weight").asFloat() > 300)
            throw DbError("check weight", ErrRefused, "implausible weight");
    };
    t->locate("PatCode", "P2");
    t->edit();
    t->field("Weight").setValue(400.0);
    EXPECT_THROW(t->post(), DbError);
    EXPECT_EQ(t->state(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(t->field("Weight").asFloat(), 400.0);
    t->cancel();
    EXPECT_TRUE(t->field("Weight").isNull());
    // Asked of the database directly, past the dataset, to show that the refused 400 never reached
    // it.
    EXPECT_EQ(conn->engine().select("SELECT COUNT(*) FROM OsPatient WHERE Weight IS NOT NULL", {}).rows[0][0].toInt(), 0);

    t->beforeDelete = [](Dataset&) { throw DbError("delete", ErrRefused, "in use"); };
    EXPECT_THROW(t->deleteRecord(), DbError);
    EXPECT_EQ(countRows("OsPatient"), 5);
    // The handler would refuse every delete on t, so it has to be taken off before the one that
    // should succeed.
    t->beforeDelete = nullptr; // detached again
    t->deleteRecord();
    EXPECT_EQ(countRows("OsPatient"), 4);
}

TEST_P(TableTest, FieldValidationAndChangeEvents) {
    int changes = 0;
    // The handler sees the new value in the field itself. When it throws, the field goes back to
    // the value before, here from -1 to 50.
    t->field("Weight").onValidate = [](Field& f) {
        if (f.asFloat() < 0)
            throw DbError("validate weight", ErrRefused, "negative");
    };
    t->field("Weight").onChange = [&](Field&) { ++changes; };
    t->edit();
    t->field("Weight").setValue(50.0);
    EXPECT_THROW(t->field("Weight").setValue(-1.0), DbError);
    EXPECT_DOUBLE_EQ(t->field("Weight").asFloat(), 50.0);
    // The change event ran for 50.0 but not for the refused -1.0.
    EXPECT_EQ(changes, 1);
    // Fetuses has no handler here: the field itself refuses text that cannot be turned into its
    // number type.
    EXPECT_THROW(t->field("Fetuses").setValue("abc"), DbError); // not a number
    t->post();
}

TEST_P(TableTest, SettingAFieldOutsideEditIsAnError) {
    // Setting a value does not start an edit by itself; the dataset has to be put into Edit or
    // Insert first.
    EXPECT_THROW(t->field("Weight").setValue(1.0), DbError);
}

TEST_P(TableTest, EventsRunInOrderAndMayPostOtherDatasets) {
    conn->createTable([] {
        TableDef d;
        d.name = "OsLog";
        d.columns = {{"ID", FieldType::AutoInc, 0}, {"Text", FieldType::Memo, 0}};
        return d;
    }());
    Table log(conn.get(), "log", "OsLog");
    log.open();
    QStringList order;
    t->beforePost = [&](Dataset&) { order << "beforePost"; };
    // Posts to a second table while t is still inside its own post, so the two datasets must not
    // disturb each other's state.
    t->afterPost = [&](Dataset& ds) {
        order << "afterPost";
        log.append();
        log.field("Text").setValue(ds.field("PatCode").asString());
        log.post();
    };
    // The place for default values: it runs before afterInsert, and what it sets does not mark the
    // row as modified.
    t->onNewRecord = [&](Dataset& ds) {
        order << "onNewRecord";
        ds.field("Fetuses").setValue(1);
    };
    t->afterInsert = [&](Dataset&) { order << "afterInsert"; };
    t->beforeScroll = [&](Dataset&) { order << "beforeScroll"; };
    t->afterScroll = [&](Dataset&) { order << "afterScroll"; };
    t->append();
    EXPECT_FALSE(t->modified()); // defaults alone are no change
    EXPECT_EQ(t->field("Fetuses").asInteger(), 1);
    t->field("PatCode").setValue("P7");
    t->next(); // a move posts the pending edit first
    // The append itself raises no scroll events. next() first finishes the post, with both its
    // events, and only then announces and makes the move.
    EXPECT_EQ(order, QStringList({"onNewRecord", "afterInsert", "beforePost", "afterPost", "beforeScroll",
                                  "afterScroll"}));
    EXPECT_EQ(log.recordCount(), 1);
    log.first();
    EXPECT_EQ(log.field("Text").asString(), "P7");

    // An unchanged new row is dropped by CheckBrowseMode.
    t->append();
    // The row holds only the default from onNewRecord, so there is nothing worth storing. The
    // count stays at 6, the five rows and P7.
    t->checkBrowseMode();
    EXPECT_EQ(countRows("OsPatient"), 6);
}

TEST_P(TableTest, CalculatedAndLookupFields) {
    conn->createTable([] {
        TableDef d;
        d.name = "OsYesNo";
        d.columns = {{"YesNo_ID", FieldType::Integer, 0}, {"Description", FieldType::FixedText, 20}};
        return d;
    }());
    Table yesNo(conn.get(), "TblYesNo", "OsYesNo");
    yesNo.open();
    for (const auto& [id, text] : std::vector<std::pair<int, QString>>{{1, "Yes"}, {0, "No"}, {-1, "Unknown"}}) {
        yesNo.append();
        yesNo.field("YesNo_ID").setValue(id);
        yesNo.field("Description").setValue(text);
        yesNo.post();
    }
    // Fields can be added only while the table is closed, so the calculated and lookup fields are
    // defined between this close and the open below.
    t->close();
    t->addCalculatedField("_Initials", FieldType::FixedText, 4);
    // Takes the value of Fetuses in the current row, finds the OsYesNo row with that YesNo_ID and
    // shows its Description.
    t->addLookupField("_FetusText", FieldType::FixedText, 20, "Fetuses", &yesNo, "YesNo_ID", "Description");
    int calcRuns = 0;
    // Fills the calculated field for the current row. Setting it is allowed here without an edit,
    // unlike a data field.
    t->onCalcFields = [&](Dataset& ds) {
        ++calcRuns;
        ds.field("_Initials").setValue(ds.field("FirstName").asString().left(1) + ds.field("LastName").asString().left(1));
    };
    t->open();
    t->setIndexFieldNames("PatCode");
    t->first();
    // Beth adams gives "B" and "a"; the letters are taken as stored. Dora Baker gives "DB" below.
    EXPECT_EQ(t->field("_Initials").asString(), "Ba");
    // No number of fetuses is recorded for this row, so the lookup has nothing to find and is
    // null.
    EXPECT_TRUE(t->field("_FetusText").isNull());
    t->edit();
    t->field("Fetuses").setValue(1);
    EXPECT_EQ(t->field("_FetusText").asString(), "Yes"); // recalculated while editing
    t->post();
    t->next();
    EXPECT_EQ(t->field("_Initials").asString(), "DB");
    // How often the event runs is not fixed; the test asks only that it ran.
    EXPECT_GT(calcRuns, 0);
    EXPECT_THROW(t->addCalculatedField("_Late", FieldType::Integer), DbError); // only while closed
}

// While the engine holds its reads, a lookup is read once a key; a write
// through the engine to the lookup table, a range on it and the end of the
// hold read it again (a write to another table does not). Another
// connection's commit shows once the hold ends.
TEST_P(TableTest, LookupsAreReusedOnlyWhileReadsAreHeldAndTheirTableWasNotWritten) {
    conn->createTable([] {
        TableDef d;
        d.name = "OsYesNo";
        d.columns = {{"YesNo_ID", FieldType::Integer, 0}, {"Description", FieldType::FixedText, 20}};
        d.indexes = {{"ID", {"YesNo_ID"}}};
        return d;
    }());
    conn->engine().execute("INSERT INTO OsYesNo (YesNo_ID, Description) VALUES (1, 'Yes'), (0, 'No')", {});
    Table yesNo(conn.get(), "TblYesNo", "OsYesNo");
    yesNo.open();
    auto other = newConnection();
    other->connect();
    const auto describe = [&](int id) { return yesNo.lookup("YesNo_ID", {id}, "Description").toString(); };
    // The connection is a parameter because it decides the outcome: a write through conn's engine
    // is noticed by the hold, one through other's is not.
    const auto rename = [](Connection& c, int id, const char* text) {
        c.engine().execute("UPDATE OsYesNo SET Description = ? WHERE YesNo_ID = ?", {QString::fromLatin1(text), id});
    };
    {
        // The hold lasts to the end of this block. The lookups inside it show step by step what is
        // kept and what makes it be read again.
        HeldReads held(conn->engine());
        EXPECT_EQ(describe(1), "Yes");
        rename(*other, 1, "Ja");
        EXPECT_EQ(describe(1), "Yes"); // kept while the reads are held
        // Writes through the holding engine, but to OsPatient, so the description kept from
        // OsYesNo stays.
        conn->engine().execute("UPDATE OsPatient SET Weight = 61 WHERE PatCode = 'P1'", {});
        EXPECT_EQ(describe(1), "Yes"); // another table was written
        rename(*conn, 0, "Nein");      // a write through the engine
        // The write changed row 0, but what was kept for the whole table is dropped. The lookup of
        // 1 is read again and so shows the other connection's "Ja" too.
        EXPECT_EQ(describe(1), "Ja");
        EXPECT_EQ(describe(0), "Nein");
        yesNo.setIndexName("ID");
        // The range applies to the current index, hence the setIndexName before it. From 1 to 1 it
        // leaves out row 0, whose kept "Nein" must no longer answer.
        yesNo.setRange({1}, {1});
        EXPECT_EQ(describe(0), ""); // outside the range now
        yesNo.cancelRange();
        EXPECT_EQ(describe(0), "Nein");
    }
    // The block above has ended the hold, so the other connection's commit shows in the next
    // lookup.
    rename(*other, 1, "Oui");
    EXPECT_EQ(describe(1), "Oui");
    HeldReads again(conn->engine());
    // Nothing has been looked up in the new hold yet, so the lookup after this goes to the
    // database and cannot return "Oui".
    rename(*other, 1, "Si");
    EXPECT_EQ(describe(1), "Si"); // nothing kept from an earlier hold
}

// Kept rows answer every locate, key search, lookup, count and position as
// the table's statements do, on each engine's comparison of text.
TEST_P(TableTest, KeptRowsAnswerAsTheStatementsDo) {
    // Two names starting with Ö and ö, on which the engines' ways of ignoring case may differ.
    // What counts is that kept rows give the same answer as statements on the same engine.
    addPatient(*t, QStringLiteral("Özil"), "Fay", {1988, 3, 3}, "P6");
    addPatient(*t, QStringLiteral("özdemir"), QStringLiteral("Gül"), {1991, 4, 4}, "P7");
    const struct {
        QStringList fields;
        QVariantList values;
        LocateOptions options;
    } locates[] = {
        {{"LastName"}, {"Miller"}, {}},
        {{"LastName"}, {"miller"}, {}},
        {{"LastName"}, {"MILLER"}, {.caseInsensitive = true}},
        {{"LastName"}, {"Zo"}, {.partialKey = true}},
        {{"LastName"}, {"zo"}, {.partialKey = true}},
        {{"LastName"}, {"zO"}, {.caseInsensitive = true, .partialKey = true}},
        {{"LastName"}, {QStringLiteral("özil")}, {.caseInsensitive = true}}, // the local engine folds A to Z only
        {{"LastName"}, {QStringLiteral("ÖZ")}, {.caseInsensitive = true, .partialKey = true}},
        {{"LastName", "FirstName"}, {"Miller", "Eva"}, {}},
        {{"LastName", "FirstName"}, {"Miller", "Ida"}, {}},
        {{"Fetuses"}, {QVariant()}, {}},
        {{"DOB"}, {QDate(2000, 2, 29)}, {}},
        {{"DOB"}, {"2000-02-29"}, {}},
        {{"PatCode"}, {"P9"}, {}},
    };
    // Runs one fixed series of questions and collects the answers as text. It sets the index, the
    // cursor and the filter itself, so both runs start alike and differ only in whether rows are
    // kept.
    const auto answers = [&] {
        QStringList out;
        t->setIndexName("IXLASTNAME");
        for (const auto& l : locates) {
            // Every search starts on the first row, so a miss shows as "-1". A hit gives code and
            // position: Miller, the third row by name, gives "P33".
            t->first();
            out << (t->locate(l.fields, l.values, l.options) ? t->field("PatCode").asString() : "-") +
                       QString::number(t->recNo());
        }
        for (const char* name : {"miller", "ZORN", "Nobody"})
            out << (t->findKey({QString::fromLatin1(name)}) ? t->field("PatCode").asString() : "-");
        // A code in the wrong case and a number asked of a text field, where the comparison in
        // memory could easily differ from the database's.
        for (const QVariant& code : {QVariant("P4"), QVariant("p4"), QVariant(7)})
            out << t->lookup("PatCode", {code}, "FirstName").toString();
        t->last();
        out << t->field("PatCode").asString() << QString::number(t->recNo()) << QString::number(t->recordCount());
        // Brings a comparison with null and one by text order into the count and the walk.
        t->setFilter("Weight = NULL AND PatCode > 'P3'");
        t->setFiltered(true);
        out << QString::number(t->recordCount()) << walk("PatCode").join(',');
        // Turned off again, or the second run would start on the filtered rows.
        t->setFiltered(false);
        return out;
    };
    // Taken before KeptRows exists, so these are the answers of the statements. Joined into one
    // text, a difference shows all the answers side by side.
    const std::string read = answers().join(" | ").toStdString();
    KeptRows kept{t.get()};
    EXPECT_EQ(answers().join(" | ").toStdString(), read);
}

// Kept rows are read once: another connection's writes are not seen while
// they are kept, the table's own writes, a refresh and a new order are; a
// table of more rows than are kept is read as usual.
TEST_P(TableTest, KeptRowsAreReadOnceAndFollowTheTablesOwnWritesAndOrder) {
    auto other = newConnection();
    other->connect();
    // Goes past the datasets, straight to the engine of the connection given, so t is not told of
    // the change.
    const auto rename = [](Connection& c, const char* code, const char* first) {
        c.engine().execute("UPDATE OsPatient SET FirstName = ? WHERE PatCode = ?",
                           {QString::fromLatin1(first), QString::fromLatin1(code)});
    };
    // Locates the row and reads its name, or gives an empty text when the code is not found. It
    // moves the cursor of t.
    const auto firstNameOf = [&](const char* code) {
        return t->locate("PatCode", QString::fromLatin1(code)) ? t->field("FirstName").asString() : QString();
    };
    {
        KeptRows kept{t.get()};
        EXPECT_EQ(firstNameOf("P1"), "Beth");
        rename(*other, "P1", "Bea");
        EXPECT_EQ(firstNameOf("P1"), "Beth"); // kept
        EXPECT_EQ(t->lookup("PatCode", {"P1"}, "FirstName").toString(), "Beth");
        t->locate("PatCode", "P2");
        t->edit();
        t->field("FirstName").setValue("Dana");
        // Reading again after its own post also brings in the other connection's "Bea", which had
        // been hidden until now.
        t->post(); // a write of the table: read again
        EXPECT_EQ(t->field("FirstName").asString(), "Dana");
        EXPECT_EQ(firstNameOf("P1"), "Bea");
        rename(*other, "P1", "Bella");
        t->refresh();
        EXPECT_EQ(firstNameOf("P1"), "Bella");
        rename(*other, "P1", "Berta");
        t->setIndexFieldNames("PatCode"); // another order: read again, in it
        EXPECT_EQ(walk("PatCode"), QStringList({"P1", "P2", "P3", "P4", "P5"}));
        EXPECT_EQ(firstNameOf("P1"), "Berta");
        t->locate("PatCode", "P3");
        // P3 is the third row by code but the first in natural order, so the position follows the
        // new order as well.
        EXPECT_EQ(t->recNo(), 3);
    }
    rename(*other, "P1", "Bo");
    EXPECT_EQ(firstNameOf("P1"), "Bo"); // no longer kept

    // A recursive query makes the rows in one statement, with the codes M1, M2 and so on. Together
    // with the five already there, the table is five rows over the limit.
    exec(QStringLiteral("INSERT INTO OsPatient (LastName, PatCode) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                        "SELECT i + 1 FROM n WHERE i < %1) SELECT 'Many', 'M' || i FROM n")
             .arg(Table::kKeptRowsMax));
    KeptRows kept{t.get()};
    EXPECT_EQ(firstNameOf("P1"), "Bo");
    rename(*other, "P1", "Bianca");
    EXPECT_EQ(firstNameOf("P1"), "Bianca"); // too many rows to keep: read as usual
    // The count is of the whole table and is not cut off at the number of rows that can be kept.
    EXPECT_EQ(t->recordCount(), 5 + Table::kKeptRowsMax);
}

TEST_P(TableTest, DataSourcesHearRowAndStateChanges) {
    DataSource src(t.get(), "SrcPat");
    int rowChanges = 0, fieldChanges = 0, stateChanges = 0;
    // A null field means that the row as a whole changed, by a move for instance; otherwise it is
    // the one field whose value was set.
    src.onDataChange = [&](DataSource&, Field* f) { f ? ++fieldChanges : ++rowChanges; };
    src.onStateChange = [&](DataSource&) { ++stateChanges; };
    t->next();
    EXPECT_EQ(rowChanges, 1);
    t->edit();
    t->field("Weight").setValue(70.0);
    EXPECT_EQ(fieldChanges, 1);
    t->post();
    EXPECT_EQ(stateChanges, 2); // edit, browse
    // Two moves follow with the controls disabled; enabling them again sends one row notice,
    // however many moves there were.
    t->disableControls();
    t->next();
    t->next();
    const int before = rowChanges;
    t->enableControls();
    EXPECT_EQ(rowChanges, before + 1);
}

// While values are held, a control that shows values hears nothing until
// the last hold ends, then once that the row changed, and sees the values
// left; the source's own event and other listeners hear every notice at
// once. A message shown meanwhile brings the controls up to date first.
TEST_P(TableTest, HeldValuesReachTheControlsOnceWhenTheLastHoldEnds) {
    DataSource src(t.get(), "SrcPat");
    int controlNotices = 0, linkNotices = 0, sourceEvents = 0;
    std::vector<QVariant> seen;
    // Starts as a real field, so finding null later proves that the notice itself said the whole
    // row changed.
    Field* changedField = &t->field("PatCode");
    DataSource::Listener control;
    // This flag makes the listener one that waits while values are held. The link below leaves it
    // unset and is told at once.
    control.showsValues = true;
    control.dataChanged = [&](Field* f) {
        ++controlNotices;
        changedField = f;
        // Notes the weight as it is when the notice arrives, to show which of the passing values a
        // control gets to see.
        seen.push_back(t->field("Weight").value());
    };
    src.addListener(control);
    DataSource::Listener link;
    link.dataChanged = [&](Field*) { ++linkNotices; };
    src.addListener(link);
    src.onDataChange = [&](DataSource&, Field*) { ++sourceEvents; };
    {
        const ValuesHeld outer;
        {
            // Holds nest: when this one ends the outer one is still there, so the 70 set inside it
            // stays unannounced.
            const ValuesHeld inner;
            t->edit();
            t->field("Weight").setValue(70.0);
        }
        EXPECT_EQ(controlNotices, 0); // the outer hold goes on
        t->field("Weight").setValue(71.0);
        t->post();
        t->next();
        EXPECT_EQ(controlNotices, 0);
        EXPECT_GE(linkNotices, 3);
        EXPECT_EQ(sourceEvents, linkNotices);
        // Back to the row that was edited, because the control reads the current row when the hold
        // ends, and the weight checked below belongs to this one.
        t->prior();
    }
    // An ASSERT, since seen.back() below needs at least one entry.
    ASSERT_EQ(controlNotices, 1);
    EXPECT_EQ(changedField, nullptr);
    // The control saw 71, the value left at the end, and never the 70 that stood there for a
    // moment.
    EXPECT_EQ(seen.back().toDouble(), 71.0);

    {
        const ValuesHeld held;
        t->edit();
        t->field("Weight").setValue(72.0);
        // Delivers the waiting notice in the middle of the hold. The hold itself goes on, so the
        // cancel below has its notice kept back in turn.
        DataSource::showWaitingValues();
        EXPECT_EQ(controlNotices, 2);
        EXPECT_EQ(seen.back().toDouble(), 72.0);
        // Sets the weight back from 72 to 71, which is one more change the control has not heard
        // of.
        t->cancel();
        DataSource::showWaitingValues();
        EXPECT_EQ(controlNotices, 3);
    }
    EXPECT_EQ(controlNotices, 3); // nothing was left waiting
    EXPECT_EQ(seen.back().toDouble(), 71.0);
}

TEST_P(TableTest, TransactionsAreAllOrNothing) {
    conn->beginTransaction();
    addPatient(*t, "T1", "A", {2000, 1, 1}, "T1");
    addPatient(*t, "T2", "B", {2000, 1, 1}, "T2");
    conn->rollback();
    EXPECT_EQ(countRows("OsPatient"), 5);
    // inTransaction rolls back when the work throws and passes the error on. T3, posted without
    // trouble, goes with the refused row.
    EXPECT_THROW(conn->inTransaction([&] {
        addPatient(*t, "T3", "C", {2000, 1, 1}, "T3");
        addPatient(*t, "T4", "D", {2000, 1, 1}, "P1"); // duplicate code: the whole set goes
    }),
                 DbError);
    EXPECT_EQ(t->state(), DataSetState::Insert); // the refused row is still being edited
    // Has to come before the walk, because a move would first try to post the refused row again.
    t->cancel();
    EXPECT_EQ(countRows("OsPatient"), 5);
    // The five rows in the order they were entered: the dataset has dropped the rolled-back rows
    // it had shown itself.
    EXPECT_EQ(walk("PatCode"), QStringList({"P3", "P1", "P5", "P2", "P4"})); // no rolled-back rows shown
    conn->inTransaction([&] { addPatient(*t, "T5", "E", {2000, 1, 1}, "T5"); });
    EXPECT_EQ(countRows("OsPatient"), 6);
}

// Rows posted in a transaction hold, once posted, what a read of them from
// the database gives (the server sends them with the commit).
TEST_P(TableTest, RowsPostedInATransactionHoldWhatIsStored) {
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 123));
    // Chosen for what storing may change: blanks at the end of fixed text, empty text against
    // null, a sum with no exact short decimal form, a very small number, milliseconds and a line
    // break.
    const QVariant values[][6] = {
        {"Trailing  ", 71.25, true, 2, when, QString("two\nlines ä")},
        {"", 0.1 + 0.2, false, 0, QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QVariant()},
        {QVariant(), 1e-300, QVariant(), QVariant(), QVariant(), QString()},
    };
    const char* fields[] = {"FirstName", "Weight", "Smoker", "Fetuses", "Created", "Remark"};
    std::vector<QVariantList> posted;
    std::vector<qint64> keys;
    conn->inTransaction([&] {
        for (const auto& row : values) {
            t->append();
            t->field("LastName").setValue("Posted");
            for (int i = 0; i < 6; ++i)
                t->field(fields[i]).setValue(row[i]);
            t->post();
            // Read inside the transaction, so the key must be known as soon as post() returns,
            // even where the row is sent later.
            keys.push_back(t->field("Pat_ID").asInteger());
            // Notes what the dataset holds after the post rather than what was given. The first
            // name, for one, may have lost its trailing blanks by now.
            QVariantList now;
            for (const char* f : fields)
                now << t->field(f).value();
            posted.push_back(now);
        }
        // An edit of an existing row in the same transaction, so that changes are covered as well
        // as appends.
        t->locate("PatCode", "P2");
        t->edit();
        t->field("Weight").setValue(58.5);
        t->post();
        EXPECT_EQ(t->field("Weight").asFloat(), 58.5);
        EXPECT_EQ(t->field("DOB").asDate(), QDate(2000, 2, 29)); // the columns the edit left
    });
    EXPECT_LT(keys[0], keys[1]);
    EXPECT_LT(keys[1], keys[2]);
    Table other(conn.get(), "other", "OsPatient");
    other.open();
    for (size_t r = 0; r < keys.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_TRUE(other.locate("Pat_ID", keys[r]));
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(other.field(fields[i]).value(), posted[r][i]) << fields[i];
            // Checked apart from the value, because a null text and an empty one compare as equal.
            EXPECT_EQ(other.field(fields[i]).isNull(), posted[r][i].isNull()) << fields[i];
        }
    }
    ASSERT_TRUE(other.locate("PatCode", "P2"));
    EXPECT_EQ(other.field("Weight").asFloat(), 58.5);
    // A row appended after the transaction takes a larger key.
    addPatient(*t, "After", "Z", {2000, 1, 1}, "P9");
    // Keys used in the transaction are not handed out again by an append outside it.
    EXPECT_GT(t->field("Pat_ID").asInteger(), keys[2]);
}

// A post the database refuses in a transaction (here an update of a row
// another connection deleted meanwhile, a duplicate key of a new row) fails
// the transaction with the post's operation and row named, stores nothing of
// it, and leaves the refused row in the dataset to be posted again.
TEST_P(TableTest, ARefusedPostFailsItsTransactionAndStaysToBePostedAgain) {
    t->locate("PatCode", "P4");
    const qint64 gone = t->field("Pat_ID").asInteger();
    // The edit starts while the row still exists; the other connection deletes it before the post.
    t->edit();
    t->field("Weight").setValue(60.0);
    auto other = newConnection();
    other->connect();
    other->engine().execute("DELETE FROM OsPatient WHERE Pat_ID = ?", {gone}); // not minding the lock
    Table appended(conn.get(), "appended", "OsPatient");
    appended.open();
    try {
        conn->inTransaction([&] {
            // A row with nothing wrong goes first, to show that it is undone together with the
            // refused update.
            addPatient(appended, "Kept", "A", {2000, 1, 1}, "T1");
            t->post();
        });
        ADD_FAILURE() << "the update of a deleted row was accepted";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().contains("post the changes of")) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains("deleted by another user")) << e.text().toStdString();
        // On the server the statement may go out well after the post that caused it, so the
        // message has to name the row by its key.
        if (onServer()) { // sent later: which row it was
            EXPECT_TRUE(e.text().contains(QStringLiteral("(row %1)").arg(gone))) << e.text().toStdString();
        }
    }
    EXPECT_FALSE(conn->inTransaction());
    // Five rows less the one the other connection deleted. T1 is not among them.
    EXPECT_EQ(countRows("OsPatient"), 4); // the appended row went with the transaction
    EXPECT_EQ(t->state(), DataSetState::Edit);
    EXPECT_EQ(t->field("Weight").asFloat(), 60.0);
    // The row no longer exists, so the edit is given up; posting it again would be refused again.
    t->cancel();

    EXPECT_THROW(conn->inTransaction([&] { addPatient(appended, "Dup", "B", {2000, 1, 1}, "P1"); }), DbError);
    EXPECT_EQ(appended.state(), DataSetState::Insert);
    EXPECT_EQ(appended.field("LastName").asString(), "Dup");
    // A free code is all the refused row needs. It goes in with a transaction of its own and
    // brings the count from 4 to 5.
    appended.field("PatCode").setValue("T2");
    conn->inTransaction([&] { appended.post(); });
    EXPECT_EQ(countRows("OsPatient"), 5);
}

// Appends in a transaction go to the server together, as statements of
// several rows: a row the database refuses among them fails the transaction
// with that row's post named, and none of them is stored; rows it does not
// refuse are all stored as posted. (The keys of the rows come in growing
// blocks, each block's statement sending the rows waiting before it.)
TEST_P(TableTest, ARowRefusedAmongManyAppendsIsNamedAndNoneIsStored) {
    Table appended(conn.get(), "appended", "OsPatient");
    appended.open();
    const int before = countRows("OsPatient");
    QVariant refusedKey;
    try {
        conn->inTransaction([&] {
            for (int i = 0; i < 40; ++i) {
                addPatient(appended, "Many", QString::number(i), {2000, 1, 1},
                           i == 27 ? QStringLiteral("P1") : QStringLiteral("M%1").arg(i));
                // Reached only if the post of the duplicate returned, as it does where rows are
                // sent later. Where the post itself throws, refusedKey stays empty, and the check
                // that needs it is made on the server alone.
                if (i == 27)
                    refusedKey = appended.field("Pat_ID").value();
            }
        });
        ADD_FAILURE() << "the duplicate key was accepted";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().contains("post a new row to")) << e.text().toStdString();
        if (onServer()) { // sent later: which row it was
            EXPECT_TRUE(e.text().contains(QStringLiteral("(row %1)").arg(refusedKey.toLongLong())))
                << e.text().toStdString();
        }
    }
    EXPECT_FALSE(conn->inTransaction());
    // The 27 rows before the duplicate are gone as well, whether or not they had been sent
    // already.
    EXPECT_EQ(countRows("OsPatient"), before);
    // The post that met the refusal (the refused row's, or a later one whose
    // statement sent the waiting rows) keeps its row to be posted again.
    EXPECT_EQ(appended.state(), DataSetState::Insert);
    // Gives up the refused row so that the same Table can append the next forty.
    appended.cancel();

    conn->inTransaction([&] {
        for (int i = 0; i < 40; ++i)
            addPatient(appended, "Many", QString::number(i), {2000, 1, 1}, QStringLiteral("N%1").arg(i));
    });
    EXPECT_EQ(countRows("OsPatient"), before + 40);
    Table stored(conn.get(), "stored", "OsPatient");
    stored.open();
    // A sample of the forty with both ends and two neighbours from the middle. Name and code are
    // both made from i, so values that slipped to another row would show.
    for (int i : {0, 1, 31, 32, 39}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(stored.locate("PatCode", QStringLiteral("N%1").arg(i)));
        EXPECT_EQ(stored.field("FirstName").asString(), QString::number(i));
        EXPECT_EQ(stored.field("DOB").asDate(), QDate(2000, 1, 1));
    }
}

// Updates of one row by its key that wait in a transaction go to the server
// as statements of several rows (those of the same columns one after the
// other): a row the database refuses among them fails the transaction with
// that row's write named and its refusal told, and none of them is stored,
// in a transaction for work that is all or nothing as well; rows it does not
// refuse are all stored as written.
TEST_P(TableTest, ARowRefusedAmongManyUpdatesIsNamedAndNoneIsStored) {
    Engine& e = conn->engine();
    Table appended(conn.get(), "appended", "OsPatient");
    appended.open();
    // The rows to be updated are committed first, so a transaction that fails below undoes the
    // updates and not the rows.
    conn->inTransaction([&] {
        for (int i = 0; i < 40; ++i)
            addPatient(appended, "Many", QString::number(i), {2000, 1, 1}, QStringLiteral("M%1").arg(i));
    });
    std::vector<qint64> keys;
    // Sorted by Pat_ID, which follows the order of the appends, so keys[i] belongs to the row with
    // the code M and i.
    for (const QVariantList& v :
         e.select(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 'Many' ORDER BY %4")
                      .arg(e.rowKeyColumn(), e.qualifiedTable("OsPatient"), e.quoteIdentifier("LastName"),
                           e.quoteIdentifier("Pat_ID")),
                  {})
             .rows)
        keys.push_back(v.at(0).toLongLong());
    // An ASSERT, because the updates below index keys from 0 to 39.
    ASSERT_EQ(keys.size(), 40u);
    // One statement text serves every row and only the parameters differ, which is what lets
    // waiting updates be sent together.
    const QString sql = QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE %4 = ?")
                            .arg(e.qualifiedTable("OsPatient"), e.quoteIdentifier("FirstName"),
                                 e.quoteIdentifier("PatCode"), e.rowKeyColumn());
    // Counts the rows with this first name. Within a transaction it has a second use: being a
    // read, it makes the engine send the updates that wait.
    const auto edited = [&](const QString& firstName) {
        return e.select(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                            .arg(e.qualifiedTable("OsPatient"), e.quoteIdentifier("FirstName")),
                        {firstName})
            .rows.at(0)
            .at(0)
            .toInt();
    };
    // Queues forty updates. The row refusedAt gets the code P1, which Beth has, and the others get
    // free codes; -1 matches no row, so nothing is refused. The last argument is called when a
    // row's write is refused and notes its number in told.
    const auto write = [&](int refusedAt, std::vector<int>& told) {
        for (int i = 0; i < 40; ++i)
            e.executeLater(sql,
                           {QStringLiteral("Edited"), i == refusedAt ? QStringLiteral("P1") : QStringLiteral("E%1").arg(i),
                            keys[static_cast<size_t>(i)]},
                           QStringLiteral("write the row of M%1").arg(i), [&told, i] { told.push_back(i); });
        edited(QStringLiteral("Edited")); // a read sends them
    };
    // Both kinds of transaction are tried with the refused row first, in the middle and last among
    // the forty.
    for (const bool allOrNothing : {false, true})
        for (const int refusedAt : {0, 27, 39}) {
            SCOPED_TRACE(QStringLiteral("%1, row %2").arg(allOrNothing ? "all or nothing" : "a transaction").arg(refusedAt)
                             .toStdString());
            std::vector<int> told;
            const auto work = [&] { write(refusedAt, told); };
            try {
                allOrNothing ? conn->inAllOrNothingTransaction(work) : conn->inTransaction(work);
                ADD_FAILURE() << "the duplicate code was accepted";
            } catch (const DbError& error) {
                if (onServer()) { // sent later: which row it was
                    EXPECT_TRUE(error.text().contains(QStringLiteral("write the row of M%1:").arg(refusedAt)))
                        << error.text().toStdString();
                }
            }
            EXPECT_FALSE(conn->inTransaction());
            // No row kept the new name. With that, the codes are M0 to M39 again and the next
            // round starts from the same rows.
            EXPECT_EQ(edited(QStringLiteral("Edited")), 0);
            if (onServer()) {
                // The refusal is told once and for the right row; rows sent in the same statement
                // are not reported.
                EXPECT_EQ(told, std::vector<int>{refusedAt});
            }
        }
    std::vector<int> told;
    // The same updates without a duplicate, to show that the earlier refusals came from P1 alone.
    conn->inAllOrNothingTransaction([&] { write(-1, told); });
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(edited(QStringLiteral("Edited")), 40);
    for (const int i : {0, 31, 32, 39}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e.select(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                               .arg(e.quoteIdentifier("PatCode"), e.qualifiedTable("OsPatient"), e.rowKeyColumn()),
                           {keys[static_cast<size_t>(i)]})
                      .rows.at(0)
                      .at(0)
                      .toString(),
                  QStringLiteral("E%1").arg(i));
    }
}

// Rows written together in a transaction (on a server, inserts and updates
// that wait go as statements of many rows) are stored exactly as the same
// rows written one at a time: texts with quotes, backslashes, control
// characters, letters outside Windows-1252 and what looks like JSON or a
// parameter, empty texts and empty values, doubles at their limits, dates
// and times.
TEST_P(TableTest, RowsWrittenTogetherAreStoredAsRowsWrittenAlone) {
    Engine& e = conn->engine();
    // Null values that still carry a type, so a write has to take them as null and not as the
    // type's empty value. The numeric one also serves for the yes/no field and the whole number.
    const QVariant noText{QMetaType(QMetaType::QString)}, noDate{QMetaType(QMetaType::QDate)},
        noNumber{QMetaType(QMetaType::Double)}, noTime{QMetaType(QMetaType::QDateTime)};
    struct Row {
        QVariant last, first, dob, weight, smoker, fetuses, created, remark;
    };
    // Row by row: quotes, backslashes and control breaks; letters of several scripts with the
    // lowest finite double; empty and null values next to each other; text that looks like JSON or
    // a parameter, with a long remark.
    const std::vector<Row> rows{
        {"O'Brien \"Jr\"", "back\\slash\\\\", QDate(2000, 1, 1), 1e-300, true, 3,
         QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0, 123)), "line\nbreak\ttab\r"},
        {QString::fromUtf8("\xc3\x86r\xc3\xb8 \xc5\x81\xc3\xb3" "d\xc5\xba"), QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"),
         QDate(1900, 2, 28), -1.7976931348623157e308, false, 0, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), " "},
        {"", noText, noDate, 0.1, noNumber, noNumber, noTime, QString::fromUtf8("\x01\x1f\x7f")},
        {"{\"a\":[1,null]}", "$1 null ?", QDate(2024, 2, 29), 123456789.123456789, true, -5, noTime, QString(5000, 'x')},
    };
    const QString columns = QStringList{e.quoteIdentifier("LastName"), e.quoteIdentifier("FirstName"),
                                        e.quoteIdentifier("DOB"),      e.quoteIdentifier("Weight"),
                                        e.quoteIdentifier("Smoker"),   e.quoteIdentifier("Fetuses"),
                                        e.quoteIdentifier("Created"),  e.quoteIdentifier("Remark")}
                                .join(", ");
    // Nine parameters: the eight columns listed above, in that order, and then the code.
    const QString insert = QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                               .arg(e.qualifiedTable("OsPatient"), columns, e.quoteIdentifier("PatCode"));
    const QString update = QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ?, %5 = ? WHERE %6 = ?")
                               .arg(e.qualifiedTable("OsPatient"), e.quoteIdentifier("FirstName"),
                                    e.quoteIdentifier("Weight"), e.quoteIdentifier("Created"),
                                    e.quoteIdentifier("Remark"), e.rowKeyColumn());
    // The order must be that of columns, since the insert matches parameters by position.
    const auto values = [](const Row& r) {
        return QVariantList{r.last, r.first, r.dob, r.weight, r.smoker, r.fetuses, r.created, r.remark};
    };
    // Each row three times, then updated with the values of the next row.
    const auto write = [&](const QString& prefix, bool together) {
        // The one point where the two ways differ: the same statement and parameters are either
        // queued or executed at once.
        const auto run = [&](const QString& sql, const QVariantList& params) {
            together ? e.executeLater(sql, params, QStringLiteral("write a row")) : static_cast<void>(e.execute(sql, params));
        };
        // Reads the row keys of one prefix in the order of the codes, so that a key's position
        // tells which row it came from.
        const auto keys = [&] {
            std::vector<qint64> out;
            for (const QVariantList& v : e.select(QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIKE ? ORDER BY %3")
                                                      .arg(e.rowKeyColumn(), e.qualifiedTable("OsPatient"),
                                                           e.quoteIdentifier("PatCode")),
                                                  {prefix + '%'})
                                         .rows)
                out.push_back(v.at(0).toLongLong());
            return out;
        };
        const auto work = [&] {
            // The code is the prefix and a two-digit number, i * 3 + copy: row 2, copy 1 gives
            // "A07". Two digits keep the text order equal to the number order, and the three
            // copies of a row stand next to each other.
            for (int copy = 0; copy < 3; ++copy)
                for (size_t i = 0; i < rows.size(); ++i)
                    run(insert, values(rows[i]) << QStringLiteral("%1%2").arg(prefix).arg(i * 3 + copy, 2, 10, QChar('0')));
            const std::vector<qint64> written = keys(); // a read sends what waits
            ASSERT_EQ(written.size(), rows.size() * 3);
            for (size_t k = 0; k < written.size(); ++k) {
                // k / 3 is the row the copy was made from, and the one after it supplies the new
                // values. For k = 7 that is row 3; for k = 11 it wraps around to row 0.
                const Row& next = rows[(k / 3 + 1) % rows.size()];
                run(update, {next.first, next.weight, next.created, next.remark, written[k]});
            }
        };
        together ? conn->inAllOrNothingTransaction(work) : work();
    };
    // The two sets differ in the first letter of their codes, so each can be read back by its
    // prefix and the codes do not clash.
    write(QStringLiteral("A"), false);
    write(QStringLiteral("T"), true);
    const auto stored = [&](const QString& prefix) {
        std::vector<QVariantList> out;
        for (QVariantList v : e.select(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 LIKE ? ORDER BY %2")
                                           .arg(columns, e.quoteIdentifier("PatCode"), e.qualifiedTable("OsPatient")),
                                       {prefix + '%'})
                                  .rows) {
            // Drops the prefix, so that "A07" and "T07" both become "07" and the rows can be
            // compared column by column.
            v.last() = v.last().toString().mid(1);
            out.push_back(v);
        }
        return out;
    };
    const std::vector<QVariantList> alone = stored(QStringLiteral("A")), together = stored(QStringLiteral("T"));
    ASSERT_EQ(alone.size(), rows.size() * 3);
    ASSERT_EQ(together.size(), alone.size());
    for (size_t k = 0; k < alone.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(together[k].size(), alone[k].size());
        for (qsizetype c = 0; c < alone[k].size(); ++c) {
            SCOPED_TRACE(c);
            // Null is compared apart from the value, because an empty text and a null one would
            // count as equal.
            EXPECT_EQ(together[k][c].isNull(), alone[k][c].isNull());
            EXPECT_EQ(together[k][c], alone[k][c]);
        }
    }
    // What the rows were given, as one of them shows it.
    EXPECT_EQ(alone[0][1].toString(), rows[1].first.toString()) << "updated with the next row's values";
    // Position 3 is the first copy of row 1. The update does not set LastName, so it still has its
    // own last name. This and the check above make sure that two sets damaged in the same way do
    // not pass as equal.
    EXPECT_EQ(alone[3][0].toString(), rows[1].last.toString());
}

TEST_P(TableTest, DatesAndDateTimesRoundTrip) {
    t->locate("PatCode", "P2");
    EXPECT_EQ(t->field("DOB").asDate(), QDate(2000, 2, 29));
    t->edit();
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 123));
    // The time goes down to the millisecond, and a second Table reads it back, so a loss in
    // storing would show.
    t->field("Created").setValue(when);
    t->field("Remark").setValue(QString("line one\nline two ä"));
    t->post();
    Table other(conn.get(), "other", "OsPatient");
    other.open();
    other.locate("PatCode", "P2");
    EXPECT_EQ(other.field("Created").asDateTime(), when);
    EXPECT_EQ(other.field("Remark").asString(), "line one\nline two ä");
    EXPECT_EQ(other.field("DOB").displayText(), "29.02.2000");
    // The format belongs to this field object and changes the text it displays; until it is set,
    // dates show as day.month.year.
    other.field("DOB").displayFormat = "yyyy/mm/dd";
    EXPECT_EQ(other.field("DOB").displayText(), "2000/02/29");
}

TEST_P(TableTest, QueriesWithNamedParametersAndSqlFunctions) {
    Query q(conn.get(), "qry");
    q.setSql("SELECT LastName, DOB, YEAR(DOB) AS Y FROM OsPatient WHERE DOB >= :from AND LastName <> :name "
             "ORDER BY DOB");
    EXPECT_EQ(q.paramNames(), QStringList({"from", "name"}));
    // Parameter names are matched without regard to case: "FROM" sets :from.
    q.setParam("FROM", QDate(1990, 1, 1));
    q.setParam("name", "Baker");
    q.open();
    // Three patients were born in 1990 or later, and Baker is left out by name. The two Millers
    // remain, Anna first as the older.
    EXPECT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.field("LastName").asString(), "Miller");
    EXPECT_EQ(q.field("DOB").asDate(), QDate(1990, 5, 1));
    EXPECT_EQ(q.field("Y").asInteger(), 1990);
    EXPECT_TRUE(q.locate("LastName", "miller", {.caseInsensitive = true}));
    // The rows of a query can be read and searched but not edited.
    EXPECT_THROW(q.edit(), DbError);
    EXPECT_THROW(q.setParam("nope", 1), DbError);
    q.close();

    Query upd(conn.get(), "upd");
    // Two statements in one text that share :c, so one setParam serves both.
    upd.setSql("UPDATE OsPatient SET Weight = :w WHERE PatCode = :c; UPDATE OsPatient SET Smoker = TRUE WHERE PatCode = :c");
    upd.setParam("w", 55.5);
    upd.setParam("c", "P1'; DROP TABLE OsPatient; --"); // only ever a value
    // Nothing has this text as its code, so neither statement changes a row. The update after it
    // shows that the table is still there.
    EXPECT_EQ(upd.execSql(), 0);
    upd.setParam("c", "P1");
    // The result adds up the rows of both statements, one each.
    EXPECT_EQ(upd.execSql(), 2);
    // Read through the engine, without a field in between, the yes/no column comes back as the
    // number 1.
    EXPECT_EQ(conn->engine().select("SELECT Weight, Smoker FROM OsPatient WHERE PatCode='P1'", {}).rows[0],
              QVariantList({55.5, 1LL}));
}

TEST_P(TableTest, SchemaChangesAtRunTime) {
    // Closed for the change of the table; the open below reads the columns anew and finds Height.
    t->close();
    conn->engine().addColumn("OsPatient", {"Height", FieldType::Double, 0});
    conn->engine().createIndex("OsPatient", {"IXHEIGHT", {"Height"}, false, false, false});
    t->setIndexName("IXHEIGHT");
    t->open();
    EXPECT_NE(t->findField("Height"), nullptr);
    EXPECT_EQ(t->recordCount(), 5);
    // Table, index and column definitions are found whatever the case of the name asked for.
    const TableDef def = conn->engine().tableDef("ospatient");
    ASSERT_NE(def.index("ixlastname"), nullptr);
    EXPECT_TRUE(def.index("IXLASTNAME")->caseInsensitive);
    EXPECT_TRUE(def.index("IXCODE")->unique);
    EXPECT_EQ(def.column("LastName")->size, 20);
    EXPECT_EQ(def.column("Pat_ID")->type, FieldType::AutoInc);
    EXPECT_EQ(def.column("Smoker")->type, FieldType::Boolean);
    EXPECT_EQ(def.column("Created")->type, FieldType::DateTime);
    EXPECT_THROW(conn->engine().tableDef("NoTable"), DbError);
}

// Starts without the five patients, since these tests look at how fields are found and kept, not
// at rows.
class FieldObjectTest : public DbFixture {};

TEST_P(FieldObjectTest, FieldObjectsSurviveCloseAndOpen) {
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    Field* f = &t.field("LastName");
    t.close();
    t.open();
    // The same address, not just an equal field: a pointer to a field taken before the close may
    // be used after the next open.
    EXPECT_EQ(&t.field("LastName"), f);
}

TEST(DateTimeFormat, FormatLettersBecomeValuesAndOtherTextStaysLiteral) {
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 123));
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"dd.mm.yyyy", "29.02.2024"},
        {"yyyy-mm-dd hh:nn:ss", "2024-02-29 23:59:58"},
        {"hh:mm", "23:59"}, // m right after an hour means minutes
        {"d/m/yy", "29/2/24"},
        {"yyyy-mm-ddThh:nn", "2024-02-29T23:59"}, // a letter that is no format letter stays as typed
        {"dd mmm yyyy", "29 Feb 2024"},
    };
    // No database is needed here. A single d or m has no leading zero, as in "29/2/24"; nn means
    // minutes wherever it stands, while mm does so only after an hour.
    for (const auto& c : cases)
        EXPECT_EQ(formatDateTime(QString::fromLatin1(c.format), when), QString::fromLatin1(c.expected)) << c.format;
}

TEST_P(FieldObjectTest, FieldsAreFoundByAnySpellingOfTheirName) {
    Table t(conn.get(), "t", "OsPatient");
    // Added before the open and found by the same rules as a data field, in any case of its name.
    Field& full = t.addCalculatedField("_FullName", FieldType::FixedText, 40);
    t.open();
    Field& last = t.field("LastName");
    const struct {
        const char* asked;
        const Field* expected;
    } cases[] = {
        {"LastName", &last}, {"lastname", &last}, {"LASTNAME", &last}, {"lAsTnAmE", &last},
        {"_FullName", &full}, {"_fullname", &full}, {"LastNam", nullptr}, {"", nullptr},
    };
    // findField answers null when there is no such name. The start of a name, "LastNam", and an
    // empty name find nothing.
    for (const auto& c : cases)
        EXPECT_EQ(t.findField(c.asked), c.expected) << c.asked;
}

TEST_P(FieldObjectTest, TwoColumnsOfOneNameShareOneFieldAndADataFieldHidesACalculatedOne) {
    Query q(conn.get(), "qry");
    // A calculated field whose name the query's column B also has, but for its case. While that
    // column exists it goes before the calculated one.
    q.addCalculatedField("b", FieldType::Integer, 0);
    q.setSql("SELECT 1 AS A, 2 AS a, 3 AS B");
    q.open();
    ASSERT_NE(q.findField("A"), nullptr);
    EXPECT_EQ(q.findField("A"), q.findField("a"));
    EXPECT_EQ(q.field("a").asInteger(), 2); // the later column's value
    EXPECT_EQ(q.field("b").kind(), FieldKind::Data);
    EXPECT_EQ(q.field("B").asInteger(), 3);
    q.close();
    // The same Query is opened with a different set of columns, so what it finds by name has to be
    // worked out again.
    q.setSql("SELECT 4 AS a");
    q.open();
    EXPECT_EQ(q.field("A").asInteger(), 4);
    EXPECT_EQ(q.field("b").kind(), FieldKind::Calculated); // no column B now
}

TEST_P(FieldObjectTest, AColumnGoneAfterReopenIsNoLongerFound) {
    // The Table is made before its database table exists; the name is needed only at the open.
    Table t(conn.get(), "t", "Slim");
    conn->engine().createTable({"Slim", {{"A", FieldType::Integer, 0}, {"B", FieldType::Integer, 0}}, {}});
    t.open();
    ASSERT_NE(t.findField("b"), nullptr);
    t.close();
    // The table is replaced by one with C in place of B while t is closed. The next open must
    // forget B and still find A.
    conn->engine().dropTable("Slim");
    conn->engine().createTable({"Slim", {{"A", FieldType::Integer, 0}, {"C", FieldType::Integer, 0}}, {}});
    t.open();
    EXPECT_EQ(t.findField("B"), nullptr);
    // field() throws for a name it cannot find, where findField() gives null.
    EXPECT_THROW(t.field("b"), DbError);
    EXPECT_NE(t.findField("c"), nullptr);
    EXPECT_NE(t.findField("a"), nullptr);
}

// Gives the TEST_P bodies their engines: without these lines they would have no parameter to run
// with.
INSTANTIATE_ON_BOTH_ENGINES(TableTest);
INSTANTIATE_ON_BOTH_ENGINES(FieldObjectTest);

} // namespace
