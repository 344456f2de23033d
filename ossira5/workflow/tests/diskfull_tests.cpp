// The record toolbar of the main window on a local installation whose disk
// runs full while it is open (a small file system of the test's own child
// process): what the user is told, that nothing of the refused work is kept
// half, and that the first Save or New once there is space again works.
#include "mainformfixture.h"

#include "db/table.h"
#include "shell/tests/smallfilesystem.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>

namespace ossira5::test {
namespace {

using namespace platform::db;
using platform::shell::test::FillFileSystem;
using platform::shell::test::ExpectPassesOnSmallFileSystem;
using platform::shell::test::SmallFileSystem;

// Runs on the small file system only (started by DiskFull.*).
class DiskFullChild : public MainFormTest {
protected:
    void SetUp() override {
        if (SmallFileSystem().isEmpty())
            GTEST_SKIP() << "run by DiskFull.ASaveAndANewOnAFullDiskSayItOnceAndStoreOnceThereIsSpace";
        MainFormTest::SetUp();
    }
    void click(QPushButton* b) {
        b->click();
        QApplication::processEvents();
    }
    // The disk full from now on: the database's log emptied first (as after
    // a quiet moment), so that the next commit must grow it.
    void fillDisk() {
        dm->OssiraConnection.engine().execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {});
        filler = FillFileSystem(SmallFileSystem());
    }
    void freeDisk() { ASSERT_TRUE(QFile::remove(filler)); }
    static void expectFullDiskSaid(const QString& text) {
        EXPECT_TRUE(text.contains("There is no space left on the disk that holds the database")) << text.toStdString();
        EXPECT_TRUE(text.contains("Nothing was saved.")) << text.toStdString();
        EXPECT_FALSE(text.contains("restore")) << text.toStdString();
        EXPECT_FALSE(text.contains("transaction is already")) << text.toStdString();
    }
    QString filler;
};

TEST_F(DiskFullChild, SaveAndNew) {
    build();
    click(form->BitBtn1);
    ASSERT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
    const int pat = dm->TblPatient["Pat_ID"].asInteger();
    const int patients = scalar("SELECT COUNT(*) FROM OsPatient").toInt();
    dm->TblPatient.edit();
    dm->TblPatient["LastName"].setValue(QStringLiteral("Łukasiewicz"));
    dm->TblPatPreg.edit();
    dm->TblPatPreg["SampleDate"].setValue(QDate(2024, 5, 6));
    form->DataSaved = false;

    fillDisk();
    click(form->BitBtn3);
    ASSERT_EQ(dialogs->texts().size(), 1) << dialogs->texts().join("\n---\n").toStdString();
    expectFullDiskSaid(dialogs->texts().front());
    EXPECT_TRUE(dialogs->texts().front().contains("press Save again once there is space on the disk"))
        << dialogs->texts().front().toStdString();
    EXPECT_FALSE(form->DataSaved);
    EXPECT_FALSE(dm->OssiraConnection.inTransaction());
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), QStringLiteral("Łukasiewicz")); // the entries are kept
    // A second Save on the full disk says the same, once.
    click(form->BitBtn3);
    ASSERT_EQ(dialogs->texts().size(), 2) << dialogs->texts().join("\n---\n").toStdString();
    expectFullDiskSaid(dialogs->texts().back());
    // New on the full disk first saves the record on screen: refused the
    // same way, it keeps the entries and makes no record.
    click(form->BitBtn1);
    ASSERT_EQ(dialogs->texts().size(), 3) << dialogs->texts().join("\n---\n").toStdString();
    expectFullDiskSaid(dialogs->texts().back());
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), QStringLiteral("Łukasiewicz"));

    freeDisk();
    click(form->BitBtn3);
    EXPECT_EQ(dialogs->texts().size(), 3) << dialogs->texts().join("\n---\n").toStdString();
    EXPECT_TRUE(form->DataSaved);
    EXPECT_EQ(scalar("SELECT LastName FROM OsPatient WHERE Pat_ID = :p", {{"p", pat}}).toString(),
              QStringLiteral("Łukasiewicz"));
    EXPECT_EQ(scalar("SELECT SampleDate FROM OsPatPreg WHERE Pat_ID = :p", {{"p", pat}}).toDate(), QDate(2024, 5, 6));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient").toInt(), patients);
    click(form->BitBtn1);
    EXPECT_EQ(dialogs->texts().size(), 3) << dialogs->texts().join("\n---\n").toStdString();
    // One new examination, whole.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient").toInt(), patients + 1);
    const int added = dm->TblPatient["Pat_ID"].asInteger();
    for (const char* table : {"OsPatPreg", "OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Pat_ID = :p").arg(QLatin1String(table)),
                         {{"p", added}})
                      .toInt(),
                  1)
            << table;
}

TEST(DiskFull, ASaveAndANewOnAFullDiskSayItOnceAndStoreOnceThereIsSpace) {
    ExpectPassesOnSmallFileSystem(QStringLiteral("DiskFullChild.SaveAndNew"), 48);
}

} // namespace
} // namespace ossira5::test
