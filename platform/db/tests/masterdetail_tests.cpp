// Master/detail links: the detail follows the master's row, fills its link
// fields on insert, and an edit of an empty detail starts a new row.
#include "dbfixture.h"

#include "db/datasource.h"
#include "db/dberror.h"
#include "db/pgengine.h"

using namespace dbtest;

namespace {

class MasterDetailTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        if (setUpStopped())
            return;
        TableDef preg;
        preg.name = "OsPatPreg";
        preg.columns = {{"PatPreg_ID", FieldType::AutoInc, 0},
                        {"Pat_ID", FieldType::Integer, 0},
                        {"PregSerialNum", FieldType::SmallInt, 0},
                        {"Remark", FieldType::FixedText, 30}};
        preg.indexes = {{"IXPAT", {"Pat_ID", "PregSerialNum"}, false, false, false}};
        conn->createTable(preg);

        pat = std::make_unique<Table>(conn.get(), "TblPatient", "OsPatient");
        pat->setIndexFieldNames("PatCode");
        srcPat = std::make_unique<DataSource>(pat.get(), "SrcPat");
        preg_ = std::make_unique<Table>(conn.get(), "TblPatPreg", "OsPatPreg");
        preg_->setIndexFieldNames("PAT_ID;PREGSERIALNUM");
        preg_->setMasterSource(srcPat.get(), "Pat_ID");
        pat->open();
        preg_->open();
        addPatient(*pat, "A", "One", {1990, 1, 1}, "C1");
        addPatient(*pat, "B", "Two", {1991, 1, 1}, "C2");
        addPatient(*pat, "C", "Three", {1992, 1, 1}, "C3");
        // Two pregnancies for C1, one for C2, none for C3.
        pat->locate("PatCode", "C1");
        addPregnancy(2, "second");
        addPregnancy(1, "first");
        pat->locate("PatCode", "C2");
        addPregnancy(1, "only");
    }

    void addPregnancy(int serial, const QString& remark) {
        preg_->append();
        preg_->field("PregSerialNum").setValue(serial);
        preg_->field("Remark").setValue(remark);
        preg_->post();
    }

    QStringList remarks() {
        QStringList out;
        for (preg_->first(); !preg_->eof(); preg_->next())
            out << preg_->field("Remark").asString();
        return out;
    }

    std::unique_ptr<Table> pat;
    std::unique_ptr<DataSource> srcPat;
    std::unique_ptr<Table> preg_;
};

TEST_P(MasterDetailTest, DetailFollowsTheMastersRow) {
    pat->first();
    EXPECT_EQ(remarks(), QStringList({"first", "second"}));
    EXPECT_EQ(preg_->recordCount(), 2);
    pat->next();
    EXPECT_EQ(remarks(), QStringList({"only"}));
    pat->next();
    EXPECT_TRUE(preg_->isEmpty());
    EXPECT_EQ(preg_->recordCount(), 0);
}

TEST_P(MasterDetailTest, InsertFillsTheLinkField) {
    pat->locate("PatCode", "C3");
    const int patId = pat->field("Pat_ID").asInteger();
    addPregnancy(1, "new");
    EXPECT_EQ(preg_->field("Pat_ID").asInteger(), patId);
    EXPECT_EQ(remarks(), QStringList({"new"}));
}

TEST_P(MasterDetailTest, EditOnAnEmptyDetailStartsAnInsert) {
    pat->locate("PatCode", "C3");
    preg_->edit();
    EXPECT_EQ(preg_->state(), DataSetState::Insert);
    EXPECT_EQ(preg_->field("Pat_ID").asInteger(), pat->field("Pat_ID").asInteger());
    preg_->cancel();
    EXPECT_TRUE(preg_->isEmpty());
}

TEST_P(MasterDetailTest, AMasterMovePostsThePendingDetailEdit) {
    pat->locate("PatCode", "C2");
    preg_->edit();
    preg_->field("Remark").setValue("changed");
    pat->first();
    EXPECT_EQ(preg_->state(), DataSetState::Browse);
    pat->locate("PatCode", "C2");
    EXPECT_EQ(remarks(), QStringList({"changed"}));
}

TEST_P(MasterDetailTest, PostingTheMasterKeepsTheDetailRow) {
    pat->locate("PatCode", "C1");
    preg_->last();
    ASSERT_EQ(preg_->field("Remark").asString(), "second");
    pat->edit();
    pat->field("FirstName").setValue("Renamed");
    pat->post();
    EXPECT_EQ(preg_->field("Remark").asString(), "second"); // the link values did not change
}

TEST_P(MasterDetailTest, ANewMasterWithoutKeyShowsNoDetailRows) {
    // An orphan row with a null link must not appear under a new master.
    conn->engine().execute("INSERT INTO OsPatPreg (Pat_ID, Remark) VALUES (NULL, 'orphan')", {});
    pat->append();
    EXPECT_TRUE(preg_->isEmpty());
    pat->cancel();
}

// Two details of one master read their rows together: on a server both
// first pages come in one exchange a move of the master (the master's rows
// are in its page already); each shows its own rows for every master row,
// the empty one included, also after a detail row was written meanwhile.
TEST_P(MasterDetailTest, TwoDetailsOfAMasterReadTheirRowsTogether) {
    TableDef note;
    note.name = "OsPatNote";
    note.columns = {{"Note_ID", FieldType::AutoInc, 0}, {"Pat_ID", FieldType::Integer, 0}, {"Note", FieldType::Memo, 0}};
    note.indexes = {{"IXPAT", {"Pat_ID"}, false, false, false}};
    conn->createTable(note);
    Table notes(conn.get(), "TblNote", "OsPatNote");
    notes.setIndexFieldNames("PAT_ID");
    notes.setMasterSource(srcPat.get(), "Pat_ID");
    notes.open();
    for (const char* code : {"C1", "C3"}) {
        pat->locate("PatCode", code);
        notes.append();
        notes.field("Note").setValue(QStringLiteral("note of %1 \u0141\u00F3d\u017A").arg(QLatin1String(code)));
        notes.post();
    }
    const auto shown = [&] {
        return remarks().join(u',') + u'|' + (notes.isEmpty() ? QString() : notes.field("Note").asString());
    };
    auto* server = dynamic_cast<PgEngine*>(&conn->engine());
    const auto walk = [&] {
        QStringList seen;
        std::vector<quint64> exchanges;
        pat->first();
        seen << shown();
        for (int i = 0; i < 2; ++i) {
            const quint64 before = server ? server->roundTrips() : 0;
            pat->next();
            exchanges.push_back(server ? server->roundTrips() - before : 0);
            seen << shown();
        }
        return std::pair{seen, exchanges};
    };
    walk(); // the statements are prepared
    const auto [seen, exchanges] = walk();
    EXPECT_EQ(seen, QStringList({"first,second|note of C1 \u0141\u00F3d\u017A", "only|",
                                 "|note of C3 \u0141\u00F3d\u017A"}));
    for (const quint64 n : exchanges)
        EXPECT_LE(n, 1u);
    // A row written between two moves is there at the next one.
    pat->locate("PatCode", "C2");
    notes.append();
    notes.field("Note").setValue("later");
    notes.post();
    pat->first();
    pat->next();
    EXPECT_EQ(shown(), "only|later");
}

INSTANTIATE_ON_BOTH_ENGINES(MasterDetailTest);

} // namespace

namespace {

class SourceLifetimeTest : public DbFixture {};

TEST_P(SourceLifetimeTest, ASourceMayGoBeforeTheDetailsThatFollowIt) {
    Table master(conn.get(), "m", "OsPatient");
    auto src = std::make_unique<DataSource>(&master, "src");
    auto detail = std::make_unique<Table>(conn.get(), "d", "OsPatient");
    detail->setIndexFieldNames("Pat_ID");
    detail->setMasterSource(src.get(), "Pat_ID");
    master.open();
    detail->open();
    src.reset();
    EXPECT_EQ(detail->masterSource(), nullptr);
    detail.reset(); // no access to the gone source
}

INSTANTIATE_ON_BOTH_ENGINES(SourceLifetimeTest);

} // namespace
