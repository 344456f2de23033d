// The main data module on a real installation: a default database laid out
// beside a temporary program folder and encrypted as at the first start.
#include "core/config.h"
#include "core/dm.h"
#include "installeddatabase.h"
#include "core/dminit.h"
#include "core/installation.h"
#include "core/serverconfig.h"
#include "core/settings.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/connection.h"
#include "dbfixture.h"
#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/query.h"
#include "shell/paths.h"
#include "ui/dbgrid.h"
#include "ui/scripteddialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace ossira5;
using namespace platform::db;

namespace {

// Runs on the database folder and, with a test server, on a database of the
// server named in the installation's settings.
class DmTest : public ::testing::TestWithParam<dbtest::EngineKind>, protected test::InstalledDatabase {
protected:
    void SetUp() override { install(GetParam()); }
    void TearDown() override {
        dm.reset();
        uninstall();
    }

    // One row in each record table; `last` null leaves the patient nameless.
    void addExamination(int patId, const QVariant& last, const QVariant& sampleDate) {
        InstalledDatabase::addExamination(patId, {{"LastName", last}},
                                          {{"PregSerialNum", 1}, {"SampleDate", sampleDate}, {"Fetuses", 1},
                                           {"CycleLength", 28}, {"PrevT21", -1}});
    }

    void createDm() { dm = std::make_unique<TDM>(); }

    std::unique_ptr<TDM> dm;
};

TEST_P(DmTest, CreateOpensTheTablesAndReadsTheTexts) {
    createDm();
    const char* kind = GetParam() == dbtest::EngineKind::Server ? "server" : "local";
    EXPECT_EQ(dm->OssiraConnection.engine().kind(), kind);
    EXPECT_EQ(dm->SystemConnection.engine().kind(), kind);
    EXPECT_TRUE(dm->MediansCurrent);
    EXPECT_TRUE(dm->ProtocolMatch);
    for (Table* t : {&dm->TblPatient, &dm->TblPatPreg, &dm->TblPatMark, &dm->TblRefer, &dm->TblPatList,
                     &dm->TblDateMasks, &dm->TblProtocols, &dm->tblLock})
        EXPECT_TRUE(t->active()) << t->name().toStdString();
    // Tag 1, the tables of other windows, and the statement tables closed again.
    for (Table* t : {&dm->TblMenuItems, &dm->TblOsParam, &dm->tblUsers, &dm->TblMedPerc, &dm->tblDesigns,
                     &dm->TblHistReports, &dm->InterpretTable, &dm->TblInterPretDetail})
        EXPECT_FALSE(t->active()) << t->name().toStdString();
    EXPECT_TRUE(dm->QryPatList.active());
    EXPECT_EQ(dm->YesText, "Yes");
    EXPECT_EQ(dm->NoText, "No");
    EXPECT_EQ(dm->DontKnowText, "Unknown");
    EXPECT_EQ(dm->NasalBoneTextUnknown, "Unknown");
    EXPECT_TRUE(dm->StatementCode16.isEmpty()); // only the customer variant has statement codes
    EXPECT_EQ(dm->TblPatient["DOB"].editMask, "99.99.9999");
    EXPECT_EQ(dm->AdsSettings1.DateFormat, "dd.MM.yyyy");
    EXPECT_EQ(DM, dm.get());
    EXPECT_TRUE(HelpFile.endsWith("/Data/Ossira5Help.pdf")) << HelpFile.toStdString();
    // The list's statement went to the user's data folder.
    EXPECT_TRUE(dm->patListSqlPath().startsWith(program.filePath("home") + "/")) << dm->patListSqlPath().toStdString();
    EXPECT_TRUE(QFile::exists(dm->patListSqlPath()));
}

TEST_P(DmTest, TheCustomerVariantKeepsItsDefaultsWhereRowsAreMissing) {
    exec("UPDATE OsConfig SET IntValue = 424 WHERE Section = 'Language' AND \"Entry\" = 'Specialversion'");
    exec("DELETE FROM OsYesNo WHERE YesNo_ID = -1");
    exec("INSERT INTO Interpret (Interpret_ID, InterpretationText) VALUES (21, 'Z21')");
    createDm();
    EXPECT_EQ(dm->YesText, "Yes");
    EXPECT_EQ(dm->DontKnowText, "?");
    EXPECT_EQ(dm->StatementCode21, "Z21");
    EXPECT_EQ(dm->StatementCode16, "Y28");
    EXPECT_EQ(dm->StatementCode26, "Y33");
}

TEST_P(DmTest, TheConfigurationShowsTheGeneralRowsAndThoseOfTheCurrentProtocol) {
    exec("INSERT INTO OsConfig (Section, \"Entry\", IntValue, ZProtocol) VALUES ('T', 'General', 1, NULL), "
         "('T', 'A', 2, 40101), ('T', 'B', 3, 40201)");
    const struct {
        int protocol;
        int general, a, b;
    } cases[] = {{40101, 1, 2, -7}, {40201, 1, -7, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        exec("UPDATE OsConfig SET IntValue = :p WHERE Section = 'Used Markers' AND \"Entry\" = 'Protocol'",
             {{"p", c.protocol}});
        createDm();
        EXPECT_EQ(Settings.Protocol, c.protocol);
        EXPECT_EQ(ReadConfigInt(dm->TblConfig, "T", "General", -7), c.general);
        EXPECT_EQ(ReadConfigInt(dm->TblConfig, "T", "A", -7), c.a);
        EXPECT_EQ(ReadConfigInt(dm->TblConfig, "T", "B", -7), c.b);
        dm.reset();
    }
}

TEST_P(DmTest, TheStartDeletesOnlyExaminationsThatHoldNothing) {
    const struct {
        int patId;
        const char* entry; // a statement that gives the examination something, or none
        bool kept;
    } cases[] = {
        {1, nullptr, false},
        {2, "UPDATE OsPatient SET LastName = '   ' WHERE Pat_ID = 2", false},
        {3, "UPDATE OsPatient SET PatientCode = 'P-3' WHERE Pat_ID = 3", true},
        {4, "UPDATE OsPatient SET DOB = '1980-01-02' WHERE Pat_ID = 4", true},
        {5, "UPDATE OsPatPreg SET SampleDate = '2024-05-06' WHERE Pat_ID = 5", true},
        {6, "UPDATE OsPatMark SET AFP = 31.5 WHERE Pat_ID = 6", true},
        {7, "UPDATE OsPatScan SET CRL1 = 55 WHERE Pat_ID = 7", true},
        {8, "UPDATE OsPatBirth SET DeliveryDate1 = '2024-11-30' WHERE Pat_ID = 8", true},
        {9, "UPDATE OsPatRisks SET Comment = 'see letter' WHERE Pat_ID = 9", true},
        {10, "UPDATE OspatMisc SET ClinDoc = 'Dr A' WHERE Pat_ID = 10", true},
        {11, "UPDATE OsPatient SET FirstName = 'Eva' WHERE Pat_ID = 11", true},
        // Every column that is not a key, a link or the program's own value is an entry.
        {12, "UPDATE OsPatient SET Hospital = 'St. Anna' WHERE Pat_ID = 12", true},
        {13, "UPDATE OsPatient SET Note = 'call back' WHERE Pat_ID = 13", true},
        {14, "UPDATE OsPatScan SET NTMax = 1.9 WHERE Pat_ID = 14", true},
        {15, "UPDATE OsPatBirth SET OutcomeDetails = 'twins' WHERE Pat_ID = 15", true},
        {16, "UPDATE OsPatPreg SET FertDate = '2024-02-01' WHERE Pat_ID = 16", true},
        {17, "UPDATE OsPatient SET FirstName = '  ' WHERE Pat_ID = 17", false},
        // The program's own values: the defaults of a new row, the marks, the stamps.
        {18, "UPDATE OsPatPreg SET Smoking = -1, Diabetes = -1, IVF = -1, ReportCount = 0, "
             "CreatedDate = '2024-01-01 10:00:00', UserAbbrev = 'ADMIN' WHERE Pat_ID = 18", false},
        {19, "UPDATE OsPatient SET Race_ID = 2, Selected = 1, Exportflag = 1 WHERE Pat_ID = 19", false},
        {20, "UPDATE OsPatBirth SET AmnioDetail_ID = 1, Caryotype_ID = 1, Delivery1_ID = 1, DeliverySex1 = 1 "
             "WHERE Pat_ID = 20", false},
        {21, "UPDATE OsPatScan SET Nasal1 = -1 WHERE Pat_ID = 21", false},
        // A default that the user changed is an entry.
        {22, "UPDATE OsPatPreg SET Fetuses = 2 WHERE Pat_ID = 22", true},
        {23, "UPDATE OsPatScan SET Nasal1 = 1 WHERE Pat_ID = 23", true},
    };
    for (const auto& c : cases) {
        addExamination(c.patId, QVariant(), QVariant());
        if (c.entry)
            exec(c.entry);
    }
    // A second, empty pregnancy of a patient with data stays with its patient.
    exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, PregSerialNum) VALUES (5, 2005, 2)");
    // A row linked to its patient only (no pregnancy id) counts for the patient.
    addExamination(24, QVariant(), QVariant());
    exec("INSERT INTO OsPatMark (Pat_ID, AFP) VALUES (24, 40)");
    createDm();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE Pat_ID = 24"), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patId);
        const QString p = QString::number(c.patId);
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE Pat_ID = " + p), c.kept ? 1 : 0);
        for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Pat_ID = %2").arg(QLatin1String(child), p)),
                      c.kept ? 1 : 0)
                << child;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = 5"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID NOT IN (SELECT Pat_ID FROM OsPatient)"), 0);
    // The purge of the next start finds nothing more.
    dm.reset();
    const int before = count("SELECT COUNT(*) FROM OsPatient");
    createDm();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient"), before);
    for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE PatPreg_ID NOT IN (SELECT PatPreg_ID FROM "
                                       "OsPatPreg) OR Pat_ID NOT IN (SELECT Pat_ID FROM OsPatient)")
                            .arg(QLatin1String(child))),
                  0)
            << child;
}

class DmListTest : public DmTest {
protected:
    void SetUp() override {
        DmTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addExamination(1, "Smith", QDate(2024, 3, 1));
        addExamination(2, "Jones", QDate(2024, 5, 1));
        addExamination(3, "Brown", QDate(2024, 4, 1));
        exec("DELETE FROM OsPatRisks WHERE Pat_ID = 3"); // no risk row: not an examination of the list
        createDm();
        ASSERT_TRUE(listFolder.isValid());
        dm->patListSqlFolder = listFolder.path();
    }
    QStringList listedNames() {
        QStringList names;
        for (dm->QryPatList.first(); !dm->QryPatList.eof(); dm->QryPatList.next())
            names << dm->QryPatList["LastName"].asString();
        return names;
    }
    QString fromLine() {
        for (const auto& line : dm->QryPatList.sql().split('\n'))
            if (line.startsWith("FROM "))
                return line;
        return {};
    }
    QTemporaryDir listFolder;
};

TEST_P(DmListTest, TheDefaultOrderComesFromPatListAndNoneListsEveryExamination) {
    dm->RefreshPatientList("", "", "", "");
    // Rows of one sample date stay in one order: the examination's key follows.
    EXPECT_TRUE(dm->QryPatList.sql().endsWith("ORDER BY OsPatPreg.SampleDate DESC, OsPatPreg.PatPreg_ID DESC"));
    EXPECT_EQ(listedNames(), QStringList({"Jones", "Smith"}));
    EXPECT_EQ(Settings.StartPage.SearchCaption, GetText(400008, "Name"));

    // No order of the caller: the examinations in the order they were entered.
    dm->RefreshPatientList("(None)", "", "", "");
    EXPECT_TRUE(dm->QryPatList.sql().endsWith("ORDER BY OsPatPreg.PatPreg_ID"));
    EXPECT_EQ(listedNames(), QStringList({"Smith", "Jones"}));
    // A search keeps the order the engine finds its rows in.
    dm->RefreshPatientList("(None)", "OsPatient", "AND UPPER(OsPatient.LastName) LIKE :pText", "%");
    EXPECT_FALSE(dm->QryPatList.sql().contains("ORDER BY"));
    EXPECT_FALSE(dm->QryPatList.readsByPages());
    QStringList names = listedNames();
    names.sort();
    EXPECT_EQ(names, QStringList({"Jones", "Smith"}));

    QFile written(dm->patListSqlPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), dm->QryPatList.sql());
}

// A list longer than a few of the pages it is read by: its end, a jump to
// any line and the grid over it show the rows a walk from the top shows.
// Runs of equal sort values (sample dates, last names) cross the page
// boundaries (every 256 rows); the pages in the middle, more than a page
// from both ends, are found by the values of the sort column.
class DmLongListTest : public DmTest {
protected:
    static constexpr int kRows = 1300;
    void SetUp() override {
        DmTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto add = [&](int i) {
                // Sample dates in runs of 60, last names in runs of 90 (each
                // run's first three letters its own); some pregnancies have
                // no sample date.
                const QVariant date = i % 97 == 0 ? QVariant() : QVariant(QDate(2024, 1, 1).addDays((i - 1) / 60));
                InstalledDatabase::addExamination(i, {{"LastName", QStringLiteral("N%1me").arg((i - 1) / 90, 2, 10, QChar('0'))}},
                                                  {{"PregSerialNum", 1}, {"SampleDate", date}, {"Fetuses", 1}});
        };
        add(1); // opens the tables with their passwords
        db->inTransaction([&] {
            for (int i = 2; i <= kRows; ++i)
                add(i);
        });
        createDm();
        ASSERT_TRUE(listFolder.isValid());
        dm->patListSqlFolder = listFolder.path();
    }
    // The list's examinations from its first row on.
    QList<int> walk() {
        QList<int> ids;
        auto& list = dm->QryPatList;
        for (list.first(); !list.eof(); list.next())
            ids << list["PatPreg_ID"].asInteger();
        return ids;
    }
    // The same statement read as it runs, not by pages.
    QList<int> statementRows() {
        Query q(&dm->OssiraConnection, "plain");
        q.beforeOpen = EnableQueryEncryption;
        q.setSql(dm->QryPatList.sql());
        q.open();
        QList<int> ids;
        for (; !q.eof(); q.next())
            ids << q["PatPreg_ID"].asInteger();
        return ids;
    }
    QTemporaryDir listFolder;
};

TEST_P(DmLongListTest, TheEndAndAJumpAnywhereShowTheRowsOfAWalkFromTheTop) {
    struct Case {
        const char* order;
        const char* table;
    };
    for (const Case c : {Case{"", ""}, Case{"(None)", ""}, Case{"ORDER BY OsPatPreg.SampleDate", "OsPatPreg"},
                         Case{"ORDER BY OsPatient.LastName DESC", "OsPatient"}}) {
        SCOPED_TRACE(std::string(c.order) + " / " + c.table);
        dm->RefreshPatientList(c.order, c.table, "", "");
        auto& list = dm->QryPatList;
        ASSERT_TRUE(list.readsByPages());
        const QList<int> rows = walk();
        ASSERT_EQ(rows.size(), kRows);
        EXPECT_EQ(rows, statementRows());
        EXPECT_EQ(list.recordCount(), kRows);
        EXPECT_EQ(list.positionCount(), kRows);

        // The end, and back from it over the page boundaries.
        list.last();
        QList<int> back;
        for (; !list.bof(); list.prior())
            back.prepend(list["PatPreg_ID"].asInteger());
        EXPECT_EQ(back, rows);
        list.last();
        EXPECT_EQ(list.recNo(), kRows);

        // Jumps to lines on either side of the boundaries, then on from there;
        // the middle first, as a scroll bar dragged there on opening.
        dm->RefreshPatientList(c.order, c.table, "", "");
        for (int recNo : {kRows / 2, 1, 255, 256, 257, 300, 511, 512, 513, 600, 767, 768, 769, 1000, 1024, kRows}) {
            SCOPED_TRACE(recNo);
            list.moveToRecNo(recNo);
            EXPECT_EQ(list.recNo(), recNo);
            EXPECT_EQ(list["PatPreg_ID"].asInteger(), rows[recNo - 1]);
            list.next();
            if (recNo < kRows)
                EXPECT_EQ(list["PatPreg_ID"].asInteger(), rows[recNo]);
            else
                EXPECT_TRUE(list.eof());
        }
        EXPECT_GT(list.pagesFoundByValue(), 0);

        // A grid on the list has a line for every row, read where it is shown.
        platform::ui::DatasetModel grid;
        grid.setDataSource(&dm->SrcPatList);
        ASSERT_EQ(grid.rowCount(), kRows);
        for (int line : {kRows - 1, kRows / 2, 256, 255, 0, kRows - 101, kRows - 100})
            EXPECT_EQ(grid.fieldValueAt(line, "PatPreg_ID").toInt(), rows[line]) << line;
        for (int line = kRows - 1; line >= 0; --line) // back from the end line by line
            ASSERT_EQ(grid.fieldValueAt(line, "PatPreg_ID").toInt(), rows[line]) << line;
        EXPECT_EQ(list.bookmark().key, grid.bookmarkAt(grid.currentRow()).key);
    }
}

// What the list found and kept of its order (pages, boundaries of the sort
// column, the row count) follows examinations added and deleted by another
// connection: the pages read after them are those of the rows as they are.
TEST_P(DmLongListTest, JumpsAfterAnotherConnectionsWritesShowTheRowsAsTheyAreThen) {
    dm->RefreshPatientList("", "", "", "");
    auto& list = dm->QryPatList;
    list.moveToRecNo(kRows / 2);
    list.moveToRecNo(kRows / 3);
    const int found = list.pagesFoundByValue();
    EXPECT_GT(found, 0);

    // Newest-first order: examinations of newer dates before the middle,
    // and one of the run across the middle deleted.
    db->inTransaction([&] {
        for (int i = kRows + 1; i <= kRows + 40; ++i)
            InstalledDatabase::addExamination(i, {{"LastName", QStringLiteral("New")}},
                                              {{"PregSerialNum", 1}, {"SampleDate", QDate(2030, 1, 1)}});
    });
    const int middle = value("SELECT PatPreg_ID FROM OsPatPreg WHERE SampleDate = :d ORDER BY PatPreg_ID",
                             {{"d", QDate(2024, 1, 1).addDays(kRows / 2 / 60)}})
                           .toInt();
    for (const char* table : {"OsPatient", "OsPatPreg", "OsPatMark", "OsPatScan", "OsPatRisks"})
        exec(QStringLiteral("DELETE FROM %1 WHERE Pat_ID = :p").arg(QLatin1String(table)), {{"p", middle - 1000}});

    const QList<int> rows = statementRows();
    ASSERT_EQ(rows.size(), kRows + 39);
    for (int recNo : {kRows / 2, kRows / 3, kRows / 2 + 300, 2 * kRows / 3}) {
        SCOPED_TRACE(recNo);
        list.moveToRecNo(recNo);
        EXPECT_EQ(list["PatPreg_ID"].asInteger(), rows[recNo - 1]);
    }
    EXPECT_GT(list.pagesFoundByValue(), found);
    EXPECT_EQ(list.positionCount(), kRows + 39);
}

TEST_P(DmLongListTest, AnExaminationWithoutItsLinkedRowsLeavesNoGapInTheRows) {
    // Two pregnancies lacking a row the list joins: the list has two rows
    // fewer than the pregnancies by which it is paged.
    exec("DELETE FROM OsPatRisks WHERE Pat_ID = 5");
    exec("DELETE FROM OsPatScan WHERE Pat_ID = 650");
    dm->RefreshPatientList("", "", "", "");
    auto& list = dm->QryPatList;
    const QList<int> rows = walk();
    ASSERT_EQ(rows.size(), kRows - 2);
    EXPECT_EQ(rows, statementRows());
    EXPECT_EQ(list.recordCount(), kRows - 2);
    list.last();
    QList<int> back;
    for (; !list.bof(); list.prior())
        back.prepend(list["PatPreg_ID"].asInteger());
    EXPECT_EQ(back, rows);

    // The grid's lines stand at the pregnancies' positions: its last line
    // shows the last row, and the lines after it go once the rows are seen
    // to end before them.
    platform::ui::DatasetModel grid;
    grid.setDataSource(&dm->SrcPatList);
    ASSERT_EQ(grid.rowCount(), kRows);
    EXPECT_EQ(grid.fieldValueAt(kRows - 1, "PatPreg_ID"), QVariant());
    QCoreApplication::processEvents();
    EXPECT_LT(grid.rowCount(), kRows);
    EXPECT_GE(grid.rowCount(), kRows - 2);
    EXPECT_EQ(grid.fieldValueAt(grid.rowCount() - 1, "PatPreg_ID").toInt(), rows.back());
    for (int line = grid.rowCount() - 1, i = rows.size() - 1; line >= grid.rowCount() - 300; --line, --i)
        ASSERT_EQ(grid.fieldValueAt(line, "PatPreg_ID").toInt(), rows[i]) << line;
}

// A walk reads the pages ahead in runs of several pages at once: an
// examination without its risks row and one with a second marker row within
// one run (as many rows as driving rows, one page's rows one too few, the
// next's one too many) still give every row once, in the statement's order,
// walked from the top, back from the end, and jumped to.
TEST_P(DmLongListTest, ARunOfPagesWithAMissingAndADoubledRowGivesEveryRowOnce) {
    exec("DELETE FROM OsPatRisks WHERE Pat_ID = 900");
    exec("INSERT INTO OsPatMark (PatPreg_ID, Pat_ID, SampleDate) VALUES (1700, 700, :d)", {{"d", QDate(2024, 3, 1)}});
    dm->RefreshPatientList("", "", "", "");
    auto& list = dm->QryPatList;
    const QList<int> rows = statementRows();
    ASSERT_EQ(rows.size(), kRows);
    EXPECT_EQ(walk(), rows);
    QList<int> back;
    for (list.last(); !list.bof(); list.prior())
        back.prepend(list["PatPreg_ID"].asInteger());
    EXPECT_EQ(back, rows);
    // Jumps all over, then a walk on from the middle.
    for (int recNo : {1000, 3, 700, 1299, 260, 520}) {
        list.moveToRecNo(recNo);
        EXPECT_NEAR(rows.indexOf(list["PatPreg_ID"].asInteger()), recNo - 1, 1) << recNo;
    }
    list.moveToRecNo(400);
    QList<int> on{list["PatPreg_ID"].asInteger()};
    for (list.next(); !list.eof(); list.next())
        on << list["PatPreg_ID"].asInteger();
    EXPECT_EQ(on, rows.mid(rows.indexOf(on.front())));
}

// The list's first rows and the grid's first lines come without counting
// the rows: the grid paints its first lines alone, then counts and has a
// line for every row, each showing the row of its position. A move beyond
// the first lines before the count counts at once. (On the server a commit
// anywhere on it, of another workstation or another database, makes the
// list read its first page again, and count: there only the lines are
// checked.)
TEST_P(DmLongListTest, TheFirstLinesArePaintedBeforeTheRowsAreCounted) {
    constexpr int kFirst = platform::ui::DatasetModel::kBatch;
    const bool alone = GetParam() == dbtest::EngineKind::Local;
    const auto lastRow = [](Dataset& ds) {
        ds.last();
        return ds["PatPreg_ID"].asInteger();
    };
    for (const char* order : {"", "ORDER BY OsPatient.LastName DESC"}) {
        SCOPED_TRACE(order);
        dm->RefreshPatientList(order, *order ? "OsPatient" : "", "", "");
        const QList<int> rows = statementRows();
        ASSERT_EQ(rows.size(), kRows);
        auto& list = dm->QryPatList;
        QList<int> first;
        for (list.first(); !list.eof() && first.size() < kFirst; list.next())
            first << list["PatPreg_ID"].asInteger();
        EXPECT_EQ(first, rows.mid(0, kFirst));
        EXPECT_EQ(list.recNo(), kFirst + 1);
        EXPECT_TRUE(list.hasMoreThan(kFirst));
        EXPECT_TRUE(!alone || !list.positionCountKnown());
        list.first();

        platform::ui::DBGrid grid;
        grid.addColumn("PatPreg_ID", "Id", 60);
        grid.resize(300, 200);
        grid.setDataSource(&dm->SrcPatList);
        auto& model = grid.datasetModel();
        EXPECT_EQ(model.rowCount(), model.positionsPending() ? kFirst : kRows);
        EXPECT_TRUE(!alone || model.positionsPending());
        EXPECT_EQ(model.fieldValueAt(kFirst - 1, "PatPreg_ID").toInt(), rows[kFirst - 1]);
        // Shown: painted once the window is exposed, then counted in the
        // next turn of the event loop.
        grid.show();
        for (int turn = 0; turn < 20 && model.positionsPending(); ++turn)
            QCoreApplication::processEvents();
        EXPECT_FALSE(model.positionsPending());
        ASSERT_EQ(model.rowCount(), kRows);
        for (int line : {kRows - 1, kRows / 2, kFirst, kFirst - 1, 0})
            EXPECT_EQ(model.fieldValueAt(line, "PatPreg_ID").toInt(), rows[line]) << line;
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
        EXPECT_GT(grid.verticalScrollBar()->maximum(), kFirst);
        const QModelIndex bottom = grid.indexAt(QPoint(5, grid.viewport()->height() - 3));
        ASSERT_TRUE(bottom.isValid());
        EXPECT_EQ(bottom.data().toInt(), rows[bottom.row()]);

        // Not painted yet, the list moved to its end: the grid counts then.
        dm->RefreshPatientList(order, *order ? "OsPatient" : "", "", "");
        platform::ui::DBGrid hidden;
        hidden.addColumn("PatPreg_ID", "Id", 60);
        hidden.setDataSource(&dm->SrcPatList);
        EXPECT_TRUE(!alone || hidden.datasetModel().positionsPending());
        EXPECT_EQ(lastRow(list), rows.back());
        EXPECT_FALSE(hidden.datasetModel().positionsPending());
        EXPECT_EQ(hidden.datasetModel().rowCount(), kRows);
        EXPECT_EQ(hidden.datasetModel().currentRow(), kRows - 1);
        EXPECT_EQ(hidden.datasetModel().fieldValueAt(kRows - 1, "PatPreg_ID").toInt(), rows.back());

        // Ctrl+End typed into a grid not painted yet goes to the last line.
        dm->RefreshPatientList(order, *order ? "OsPatient" : "", "", "");
        platform::ui::DBGrid typed;
        typed.addColumn("PatPreg_ID", "Id", 60);
        typed.setDataSource(&dm->SrcPatList);
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::sendEvent(&typed, &end);
        EXPECT_EQ(typed.datasetModel().rowCount(), kRows);
        EXPECT_EQ(typed.currentIndex().row(), kRows - 1);
        EXPECT_EQ(list["PatPreg_ID"].asInteger(), rows.back());
    }
}

TEST_P(DmListTest, AnOrderTableStandsFirstAndOnce) {
    for (const QString table : {"OsPatRisks", "ospatrisks", "OsPatient"}) {
        SCOPED_TRACE(table.toStdString());
        dm->RefreshPatientList("ORDER BY OsPatRisks.PatRisk_ID DESC", table, "", "");
        const QString from = fromLine();
        EXPECT_TRUE(from.startsWith("FROM " + table + " CROSS JOIN ")) << from.toStdString();
        EXPECT_EQ(from.count(table, Qt::CaseInsensitive), 1) << from.toStdString();
        EXPECT_EQ(from.split(" CROSS JOIN ").size(), 5);
        EXPECT_EQ(listedNames(), QStringList({"Jones", "Smith"}));
    }
}

TEST_P(DmListTest, SearchValuesAreBoundAsParameters) {
    dm->RefreshPatientList("(None)", "", "AND UPPER(OsPatient.LastName) LIKE :pText", "SMI%");
    EXPECT_EQ(listedNames(), QStringList({"Smith"}));
    EXPECT_FALSE(dm->QryPatList.sql().contains("SMI"));

    // A date text in the locale's short format (one with a four-digit year).
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    const QString date = QLocale().toString(QDate(2024, 5, 1), QLocale::ShortFormat);
    dm->RefreshPatientList("(None)", "", "AND OsPatPreg.SampleDate = :pDate", date);
    QLocale::setDefault(previous);
    EXPECT_EQ(listedNames(), QStringList({"Jones"}));

    EXPECT_THROW(dm->RefreshPatientList("(None)", "", "AND OsPatPreg.SampleDate = :pDate", "no date"), DbError);
    EXPECT_FALSE(dm->QryPatList.active());
}

TEST_P(DmListTest, AStatementFileThatCannotBeWrittenDoesNotCloseTheList) {
    QFile blocker(listFolder.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dm->patListSqlFolder = blocker.fileName() + "/below";
    dm->RefreshPatientList("", "", "", "");
    EXPECT_TRUE(dm->QryPatList.active());
    EXPECT_EQ(listedNames().size(), 2);
}

TEST_P(DmListTest, PostAllWithOnlyThePregnancyInEditPostsIt) {
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
    dm->TblPatPreg.edit();
    dm->TblPatPreg["Weight"].setValue(65.5);
    EXPECT_TRUE(dm->PostAll());
    EXPECT_EQ(dm->TblPatPreg.state(), DataSetState::Browse);
    EXPECT_DOUBLE_EQ(value("SELECT Weight FROM OsPatPreg WHERE Pat_ID = 1").toDouble(), 65.5);
}

TEST_P(DmListTest, ARefusedSaveKeepsTheTypedValuesAndWritesNothing) {
    platform::ui::ScriptedDialogs dialogs;
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
    dm->TblPatient.edit();
    dm->TblPatient["LastName"].setValue("Changed");
    dm->TblPatPreg.edit();
    dm->TblPatPreg["Weight"].setValue(70.0);
    dm->TblPatScan.edit();
    dm->TblPatScan["CRL1"].setValue(45.0);
    dm->TblPatScan.beforePost = [](Dataset&) { throw DbError("post TblPatScan", ErrRefused, "refused by rule"); };

    EXPECT_FALSE(dm->PostAll());
    EXPECT_EQ(dialogs.texts(), QStringList({"refused by rule"}));
    EXPECT_EQ(dm->TblPatient.state(), DataSetState::Edit);
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), "Changed");
    EXPECT_EQ(dm->TblPatPreg.state(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(dm->TblPatPreg["Weight"].asFloat(), 70.0);
    EXPECT_EQ(dm->TblPatScan.state(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(dm->TblPatScan["CRL1"].asFloat(), 45.0);
    EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = 1").toString(), "Smith");
    EXPECT_TRUE(value("SELECT Weight FROM OsPatPreg WHERE Pat_ID = 1").isNull());
    EXPECT_TRUE(value("SELECT CRL1 FROM OsPatScan WHERE Pat_ID = 1").isNull());

    // The kept values are saved once the rule lets them through.
    dm->TblPatScan.beforePost = nullptr;
    EXPECT_TRUE(dm->PostAll());
    EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = 1").toString(), "Changed");
    EXPECT_DOUBLE_EQ(value("SELECT Weight FROM OsPatPreg WHERE Pat_ID = 1").toDouble(), 70.0);
    EXPECT_DOUBLE_EQ(value("SELECT CRL1 FROM OsPatScan WHERE Pat_ID = 1").toDouble(), 45.0);
}

TEST_P(DmListTest, GestationalAgeInputsFollowTheMethod) {
    QWidget form;
    for (const char* name : {"dbedtcrlused", "dbdtp_ScandateUsed", "DBEDTGAWScanUsed", "DBEDTGADIWScanUsed",
                             "DBEDTGAWSample"}) // the form has no DBEDTGADIWSample
        (new QLineEdit(&form))->setObjectName(name);
    EXPECT_TRUE(TDM::HasComponentNamed(form, "DBEDTCRLUSED"));
    EXPECT_FALSE(TDM::HasComponentNamed(form, "DBEDTGADIWSample"));
    auto locked = [&](const char* name) {
        auto* w = form.findChild<QLineEdit*>(name);
        const bool disabled = !w->isEnabled();
        const QColor c = w->palette().color(QPalette::Base);
        EXPECT_EQ(c, disabled ? QColor(0, 255, 255) : QColor(255, 255, 255)) << name;
        return disabled;
    };
    const struct {
        QVariant method;
        bool crl, scanDate, scanGA, sampleGA;
    } cases[] = {
        {4, false, false, true, true},     {1, true, true, true, true},      {7, true, true, true, true},
        {9, true, true, true, true},       {QVariant(), false, false, false, false},
        {0, false, false, false, false},   {3, false, false, false, false},  {10, false, false, false, false},
    };
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method.toString().toStdString());
        // Start from the opposite of the expected state of the CRL edit.
        TDM::SetScanGAControls(form, !c.crl, !c.scanDate, !c.scanGA);
        TDM::SetSampleGAControls(form, !c.sampleGA);
        dm->TblPatPreg.edit();
        dm->TblPatPreg["GAMethod_ID"].setValue(c.method);
        dm->UpdateGAMethodControls(form);
        dm->TblPatPreg.cancel();
        EXPECT_EQ(locked("dbedtcrlused"), c.crl);
        EXPECT_EQ(locked("dbdtp_ScandateUsed"), c.scanDate);
        EXPECT_EQ(locked("DBEDTGAWScanUsed"), c.scanGA);
        EXPECT_EQ(locked("DBEDTGADIWScanUsed"), c.scanGA);
        EXPECT_EQ(locked("DBEDTGAWSample"), c.sampleGA);
    }
    // A method outside the table leaves every control as it is.
    TDM::SetScanGAControls(form, true, false, true);
    TDM::SetSampleGAControls(form, false);
    dm->TblPatPreg.edit();
    dm->TblPatPreg["GAMethod_ID"].setValue(11);
    dm->UpdateGAMethodControls(form);
    dm->TblPatPreg.cancel();
    EXPECT_TRUE(locked("dbedtcrlused"));
    EXPECT_FALSE(locked("dbdtp_ScandateUsed"));
    EXPECT_TRUE(locked("DBEDTGAWScanUsed"));
    EXPECT_FALSE(locked("DBEDTGAWSample"));
}

TEST_P(DmListTest, DataSourcesAreFoundByNameWithoutRegardToCase) {
    EXPECT_EQ(dm->DataSourceByName("srcpatpreg"), &dm->SrcPatPreg);
    EXPECT_EQ(dm->DataSourceByName("SRCPATMISC"), &dm->srcPatMisc);
    EXPECT_EQ(dm->DataSourceByName("SrcPatRisk"), &dm->SrcPatRisk);
    EXPECT_EQ(dm->DataSourceByName("SrcRefer"), nullptr); // not a record table
    EXPECT_EQ(dm->DataSourceByName(""), nullptr);
}

TEST_P(DmListTest, DateMasksAndTheBlankDateText) {
    EXPECT_EQ(dm->BlankDateText(), "  .  .    ");
    dm->SetDateEditMasks("99/99/99", "MM/dd/yy");
    EXPECT_EQ(dm->BlankDateText(), "  /  /  ");
    EXPECT_EQ(dm->TblPatPreg["SampleDate"].editMask, "99/99/99");
    EXPECT_EQ(dm->TblPatBirth["DeliveryDate1"].editMask, "99/99/99");
    EXPECT_TRUE(dm->TblPatPreg["CreatedDate"].editMask.isEmpty()); // a date and time, not a date
}

INSTANTIATE_ON_BOTH_ENGINES(DmTest);
INSTANTIATE_ON_BOTH_ENGINES(DmListTest);
INSTANTIATE_ON_BOTH_ENGINES(DmLongListTest);

// A server installation whose server the test stops and starts again (a
// server of its own): the save says in the program's words that the record
// was not saved, keeps the entries, and saves them once the server is back.
class DmServerOutageTest : public ::testing::Test, protected test::InstalledDatabase {
protected:
    void SetUp() override {
        installOnOwnServer(server);
        if (IsSkipped() || HasFatalFailure())
            return;
        InstalledDatabase::addExamination(1, {{"LastName", "Smith"}},
                                          {{"PregSerialNum", 1}, {"SampleDate", QDate(2024, 3, 1)}, {"Fetuses", 1}});
        dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        dm.reset();
        uninstall();
    }
    dbtest::OwnTestServer server; // goes last, after the database on it
    std::unique_ptr<TDM> dm;
};

TEST_F(DmServerOutageTest, ASaveDuringAnOutageKeepsTheEntriesAndSavesThemOnceTheServerIsBack) {
    platform::ui::ScriptedDialogs dialogs;
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
    dm->TblPatient.edit();
    dm->TblPatient["LastName"].setValue("Changed");
    dm->TblPatPreg.edit();
    dm->TblPatPreg["Weight"].setValue(70.0);
    server.halt();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(dm->PostAll());
        ASSERT_EQ(dialogs.texts().size(), attempt);
        const QString text = dialogs.texts().back();
        EXPECT_TRUE(text.startsWith("The record was not saved: the connection to the database server was lost"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("press Save again once the server is back")) << text.toStdString();
        EXPECT_EQ(dm->TblPatient.state(), DataSetState::Edit);
        EXPECT_EQ(dm->TblPatient["LastName"].asString(), "Changed");
        EXPECT_EQ(dm->TblPatPreg.state(), DataSetState::Edit);
        EXPECT_DOUBLE_EQ(dm->TblPatPreg["Weight"].asFloat(), 70.0);
    }
    server.resume();
    EXPECT_TRUE(dm->PostAll()) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(dialogs.texts().size(), 2);
    // The test's own connection sat idle through the outage: its next
    // operation connects again first.
    EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = 1").toString(), "Changed");
    EXPECT_DOUBLE_EQ(value("SELECT Weight FROM OsPatPreg WHERE Pat_ID = 1").toDouble(), 70.0);
}

} // namespace
