/*
 * Checks block-wise copying, folder listing and version lookup on real files in temporary folders.
 * The copy tests share a fixture that gives each test a fresh folder with a source and a target
 * path. They write known bytes, copy them, then compare the target's bytes or the folder's
 * listing, so that a leftover file counts as a failure too.
 */
#include "core/fileutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace ossira5;

namespace {

// The i / 251 term breaks the 256-byte period of i * 7, so a dropped or repeated block changes the
// bytes. Byte 0 is 0, byte 256 is (1792 + 1) & 0xFF = 1, and byte 10000 is (70000 + 39) & 0xFF =
// 151.
QByteArray pattern(int size) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return b;
}

// A failed ASSERT returns from this helper only; the calling test goes on.
void write(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(content), content.size());
}

// The text for an unreadable file keeps it apart from an empty one, which the size 0 case needs.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class CopyFileBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        source = dir.filePath("source.adt");
        target = dir.filePath("target.adt");
    }
    // Hidden files are listed so that a temporary file with a leading dot is seen; folders are
    // left out.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir dir;
    QString source, target;
};

TEST_F(CopyFileBlocksTest, CopiesEveryByteOfFilesAroundTheBlockSize) {
    for (int size : {0, 1, 9999, 10000, 10001, 25000}) {
        write(source, pattern(size));
        // Without this, later rounds would replace a file instead of creating one.
        QFile::remove(target);
        QString error;
        EXPECT_TRUE(CopyFileBlocks(source, target, true, &error)) << size << error.toStdString();
        EXPECT_EQ(read(target), pattern(size)) << size;
    }
    EXPECT_EQ(entries(), QStringList({"source.adt", "target.adt"})); // no temporary file left
}

TEST_F(CopyFileBlocksTest, WithoutOverwriteAnExistingFileIsKeptAndThatCountsAsSuccess) {
    write(source, "new");
    write(target, "old");
    EXPECT_TRUE(CopyFileBlocks(source, target, false));
    EXPECT_EQ(read(target), "old");
    EXPECT_TRUE(CopyFileBlocks(source, target, true));
    EXPECT_EQ(read(target), "new");
}

TEST_F(CopyFileBlocksTest, FailuresNameTheCopyAndLeaveNoFile) {
    QString error;
    EXPECT_FALSE(CopyFileBlocks(dir.filePath("missing.adt"), target, true, &error));
    EXPECT_TRUE(error.contains("missing.adt")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(target));

    write(source, "data");
    EXPECT_FALSE(CopyFileBlocks(source, dir.filePath("no/such/folder/x.adt"), true, &error));
    EXPECT_FALSE(CopyFileBlocks(source, dir.path(), true, &error)); // a folder is no file
    EXPECT_EQ(entries(), QStringList({"source.adt"}));
}

// A file-size limit makes the writes fail part of the way, as a full disk does.
TEST_F(CopyFileBlocksTest, AShortWriteFailsAndKeepsTheOldDestination) {
    write(source, pattern(50000));
    write(target, "the previous contents");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    rlimit small = saved;
    small.rlim_cur = 25000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool copied = CopyFileBlocks(source, target, true, &error);
    // Restored before the checks, because the limit holds for the whole process, its log output
    // included.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(copied);
    EXPECT_TRUE(error.contains("writing failed")) << error.toStdString();
    EXPECT_EQ(read(target), "the previous contents");
    EXPECT_EQ(entries(), QStringList({"source.adt", "target.adt"}));
}

TEST(FindFiles, ListsMatchingFilesOfOneFolder) {
    QTemporaryDir dir;
    for (const char* name : {"OsPatient.adi", "ospreg.ADI", "OsPatient.adt", "notes.txt"})
        write(dir.filePath(name), "x");
    // Matches *.adi by name but is a folder, so it must not be listed.
    QDir(dir.path()).mkpath("folder.adi");
    QDir(dir.path()).mkpath("sub");
    write(dir.filePath("sub/deep.adi"), "x");

    // The entry already present shows that matches are appended.
    QStringList list{"kept"};
    FindFiles(list, dir.path(), "*.adi");
    EXPECT_EQ(list, QStringList({"kept", dir.path() + "/OsPatient.adi", dir.path() + "/ospreg.ADI"}));

    // A trailing slash must not be doubled in the results, and the pattern ignores case.
    QStringList withSlash;
    FindFiles(withSlash, dir.path() + "/", "OSPATIENT.*");
    EXPECT_EQ(withSlash, QStringList({dir.path() + "/OsPatient.adi", dir.path() + "/OsPatient.adt"}));

    QStringList none;
    FindFiles(none, dir.filePath("missing"), "*");
    FindFiles(none, dir.path(), "../*");
    EXPECT_TRUE(none.isEmpty());
}

TEST(FileVersion, OnlyTheRunningProgramHasOne) {
    const QString version = GetFileVersionText();
    ASSERT_EQ(version.split('.').size(), 4) << version.toStdString();
    EXPECT_EQ(GetFileVersionText(QCoreApplication::applicationFilePath()), version);
    QTemporaryDir dir;
    write(dir.filePath("other"), "x");
    EXPECT_EQ(GetFileVersionText(dir.filePath("other")), "");
    EXPECT_EQ(GetFileVersionText(dir.filePath("missing")), "");
}

} // namespace
