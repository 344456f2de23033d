// Walks over many pages in every kind of order (duplicate keys, nulls,
// case-insensitive and descending indexes), both ways, against the engine's
// own ORDER BY of the same order.
#include "dbfixture.h"

#include "db/engine.h"

using namespace dbtest;

namespace {

class PagingTest : public DbFixture {
protected:
    static constexpr int kRows = 3000;

    void SetUp() override {
        DbFixture::SetUp();
        if (setUpStopped())
            return;
        TableDef d;
        d.name = "Paged";
        d.columns = {{"Id", FieldType::AutoInc, 0}, {"A", FieldType::FixedText, 10}, {"B", FieldType::Integer, 0}};
        d.indexes = {{"IXAB", {"A", "B"}, false, true, false}, {"IXBDESC", {"B"}, false, false, true}};
        conn->createTable(d);
        Table t(conn.get(), "t", "Paged");
        t.open();
        // Six keys repeat over 3000 rows (a walk reads pages growing from a
        // hundred rows to the longest): two differ only in case, one is null.
        const char* names[] = {"x", "X", "y", nullptr, "Z", "a"};
        conn->inTransaction([&] {
            for (int i = 0; i < kRows; ++i) {
                t.append();
                if (names[i % 6])
                    t["A"].setValue(QString::fromLatin1(names[i % 6]));
                if (i % 7 != 0)
                    t["B"].setValue((i * 37) % 5);
                t.post();
            }
        });
    }

    // The ids in `order`: "A" ascending without case, then B, or B descending.
    QList<int> expected(const QString& index) {
        Engine& e = conn->engine();
        const QString rk = e.rowKeyColumn();
        const QString order = index == "IXAB"      ? e.caseInsensitive("\"A\"") + ", \"B\", " + rk
                              : index == "IXBDESC" ? "\"B\" DESC, " + rk
                                                   : rk;
        QList<int> ids;
        for (const auto& r : e.select("SELECT \"Id\" FROM " + e.qualifiedTable("Paged") + " ORDER BY " + order, {}).rows)
            ids << r[0].toInt();
        return ids;
    }

    QList<int> walk(const QString& index, bool backwards) {
        Table t(conn.get(), "t", "Paged");
        t.setIndexName(index);
        t.open();
        QList<int> ids;
        if (backwards) {
            for (t.last(); !t.bof(); t.prior())
                ids.prepend(t["Id"].asInteger());
        } else {
            for (t.first(); !t.eof(); t.next())
                ids << t["Id"].asInteger();
        }
        return ids;
    }
};

TEST_P(PagingTest, EveryOrderWalksTheSameRowsBothWays) {
    for (const QString index : {"", "IXAB", "IXBDESC"}) {
        const QList<int> want = expected(index);
        ASSERT_EQ(want.size(), kRows);
        EXPECT_EQ(walk(index, false), want) << index.toStdString();
        EXPECT_EQ(walk(index, true), want) << index.toStdString();
    }
}

// A long walk that turns back reads the rows behind it again in order, and
// the row fields are read from where the walk left them.
TEST_P(PagingTest, AWalkThatTurnsBackMeetsTheSameRows) {
    for (const QString index : {"", "IXAB"}) {
        Table t(conn.get(), "t", "Paged");
        t.setIndexName(index);
        t.open();
        const QList<int> want = expected(index);
        ASSERT_EQ(t.moveBy(2500), 2500);
        ASSERT_EQ(t["Id"].asInteger(), want[2500]) << index.toStdString();
        QList<int> back;
        for (int k = 0; k < 2400; ++k) {
            t.prior();
            back << t["Id"].value().toInt();
        }
        QList<int> wantBack;
        for (int k = 2499; k >= 100; --k)
            wantBack << want[k];
        EXPECT_EQ(back, wantBack) << index.toStdString();
        EXPECT_EQ(t.recNo(), 101);
        t.moveBy(50);
        EXPECT_EQ(t["Id"].asInteger(), want[150]) << index.toStdString();
    }
}

TEST_P(PagingTest, DeleteMovesToTheNextRowInTheOrder) {
    Table t(conn.get(), "t", "Paged");
    t.setIndexName("IXAB");
    t.open();
    const QList<int> want = expected("IXAB");
    t.moveBy(300);
    ASSERT_EQ(t["Id"].asInteger(), want[300]);
    t.deleteRecord();
    EXPECT_EQ(t["Id"].asInteger(), want[301]);
}

INSTANTIATE_ON_BOTH_ENGINES(PagingTest);

} // namespace
