// An export killed while it writes, in a child process of its own: what it
// leaves is its owner's only whatever the umask (the file and everything
// beside it), nothing stands under the target's name, and the next export
// into the folder removes what was left; the file it puts in place is 0600.
#include "export/stagedfile.h"
#include "export/tablewriter.h"
#include "export/writers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::exportfile;

namespace {

const std::vector<ExportColumn> kColumns = {{"Name", ValueKind::Text}, {"Born", ValueKind::Date},
                                            {"AFP MoM", ValueKind::Float}, {"Fetuses", ValueKind::Integer}};

QVariantList row(int i) {
    return {QString::fromUtf8("Müller-Łukasiewicz %1").arg(i), QDate(1990, 1, 1).addDays(i % 5000), 1.25 + i % 7,
            qint64(1 + i % 2)};
}

// The texts hold letters beyond Windows-1252: the text file is written in UTF-8.
WriterOptions utf8() {
    WriterOptions o;
    o.textEncoding = TextEncoding::Utf8;
    return o;
}

// Every entry below `folder` (hidden ones too) with its permission bits.
std::vector<std::pair<QString, unsigned>> modesBelow(const QString& folder) {
    std::vector<std::pair<QString, unsigned>> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        out.emplace_back(path, st.st_mode & 0777);
    }
    return out;
}

class KilledExport : public ::testing::TestWithParam<FileFormat> {};

TEST_P(KilledExport, LeavesOnlyPrivateFilesAndTheNextExportRemovesThem) {
    const FileFormat format = GetParam();
    QTemporaryDir dir;
    const QString target = dir.filePath("patients" + extensionOf(format));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::umask(0); // what the file's own modes give, not the umask
        try {
            auto w = makeWriter(format, target, utf8());
            w->begin(kColumns);
            for (int i = 0; i < 20000; ++i)
                w->addRow(row(i));
            const char b = 1;
            (void)!::write(ready[1], &b, 1);
            ::pause(); // killed here, in the middle of the export
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the export failed: %s\n", e.what());
        }
        _exit(3);
    }
    ::close(ready[1]); // a child that ends before it is ready closes the pipe
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1) << "the child ended before it was ready";
    const auto left = modesBelow(dir.path());
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing under the target's name before the export is whole";
    bool staged = false;
    for (const auto& [path, mode] : left) {
        const bool folder = QFileInfo(path).isDir();
        EXPECT_EQ(mode, folder ? 0700u : 0600u) << path.toStdString();
        staged = staged || QFileInfo(path).fileName() == QFileInfo(target).fileName();
    }
    EXPECT_TRUE(staged) << "the export writes its file in a work folder";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(modesBelow(dir.path()).empty()) << "the killed export left its work folder";

    // The next export into the folder, under another name: what the killed one left goes.
    const QString next = dir.filePath("next" + extensionOf(format));
    auto w = makeWriter(format, next, utf8());
    w->begin(kColumns);
    w->addRow(row(1));
    w->finish();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(next).fileName()});
    struct stat st {};
    ::stat(QFile::encodeName(next).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, KilledExport,
                         ::testing::Values(FileFormat::Sqlite, FileFormat::Xlsx, FileFormat::Sav, FileFormat::Rtf,
                                           FileFormat::Text),
                         [](const ::testing::TestParamInfo<FileFormat>& info) {
                             return extensionOf(info.param).mid(1).toStdString();
                         });

// Whatever the umask, a finished SQLite export is its owner's only and no
// file of the engine's own (journal, temporary) stays beside it.
TEST(FinishedExport, TheSqliteFileIsPrivateUnderAnOpenUmask) {
    QTemporaryDir dir;
    const QString target = dir.filePath("open.sqlite");
    const mode_t before = ::umask(0);
    {
        auto w = makeWriter(FileFormat::Sqlite, target, {});
        w->begin(kColumns);
        for (int i = 0; i < 100; ++i)
            w->addRow(row(i));
        w->finish();
    }
    ::umask(before);
    const auto left = modesBelow(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().first, target);
    EXPECT_EQ(left.front().second, 0600u);
}

// A work folder still held by a running export is left to it.
TEST(AbandonedWrites, AFolderHeldByALiveExportStays) {
    QTemporaryDir dir;
    const QString target = dir.filePath("live.sqlite");
    auto live = makeWriter(FileFormat::Sqlite, target, {});
    live->begin(kColumns);
    live->addRow(row(1));
    EXPECT_EQ(StagedFile::RemoveAbandonedWrites(dir.path()), 0);
    auto other = makeWriter(FileFormat::Text, dir.filePath("other.txt"), {});
    other->begin(kColumns);
    other->finish();
    live->finish();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"live.sqlite", "other.txt"}));
}

} // namespace
