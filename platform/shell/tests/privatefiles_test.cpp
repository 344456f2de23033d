// Owner-only files and folders, and the work folders of processes that were
// killed while they worked.
#include "shell/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace platform::shell;

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Runs `body` with the most open umask, as a careless environment has it.
template <typename F>
void withOpenUmask(F body) {
    const mode_t old = ::umask(0);
    body();
    ::umask(old);
}

TEST(PrivateFilesTest, FilesAndFoldersAreTheOwnersOnlyWhateverTheUmask) {
    QTemporaryDir dir;
    withOpenUmask([&] {
        const QString empty = dir.filePath("empty.db");
        CreatePrivateFile(empty);
        EXPECT_EQ(modeOf(empty), 0600u);
        EXPECT_EQ(QFileInfo(empty).size(), 0);
        // A file already there is never taken over.
        EXPECT_THROW(CreatePrivateFile(empty), std::runtime_error);

        QFile written(dir.filePath("patients.csv"));
        OpenNewPrivateFile(written);
        EXPECT_EQ(modeOf(written.fileName()), 0600u);
        written.write("Müller;Ωmega\n");
        written.close();
        EXPECT_EQ(modeOf(written.fileName()), 0600u);

        const QString folder = dir.filePath("work");
        CreatePrivateFolder(folder);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_THROW(CreatePrivateFolder(folder), std::runtime_error);
    });
}

TEST(PrivateFilesTest, AWorkFolderIsPrivateAndGoesWithItsObject) {
    QTemporaryDir dir;
    QString path;
    withOpenUmask([&] {
        PrivateWorkFolder work(dir.path(), ".backup-");
        path = work.path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(".backup-"));
        EXPECT_EQ(modeOf(path), 0700u);
        QFile f(work.filePath("copy.db"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        work.moveOut("copy.db", dir.filePath("kept.db"));
        EXPECT_TRUE(QFile::exists(dir.filePath("kept.db")));
        // Another run sees a folder in use and leaves it.
        EXPECT_EQ(RemoveAbandonedWorkFolders(dir.path(), ".backup-"), 0);
        EXPECT_TRUE(QFileInfo(path).isDir());
    });
    EXPECT_FALSE(QFileInfo::exists(path));
}

// One byte from a child: its work folder is made.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

TEST(PrivateFilesTest, TheWorkFolderOfAKilledProcessIsRemovedByTheNextRun) {
    QTemporaryDir dir;
    Pipe ready;
    const pid_t child = ::fork();
    if (child == 0) {
        PrivateWorkFolder work(dir.path(), ".export-");
        QFile f(work.filePath("half.sqlite"));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(4096, 'p'));
        f.close();
        const char b = 1;
        (void)!::write(ready.fds[1], &b, 1);
        ::pause(); // killed here, its work half done
        _exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready.fds[0], &b, 1), 1);
    const QStringList made = QDir(dir.path()).entryList({".export-*"}, QDir::Dirs | QDir::Hidden);
    ASSERT_EQ(made.size(), 1);
    // A folder of another prefix, and one still being made, are not touched.
    QDir(dir.path()).mkdir(".other-abc");
    QDir(dir.path()).mkdir(".export-making");
    EXPECT_EQ(RemoveAbandonedWorkFolders(dir.path(), ".export-"), 0) << "the living child's folder was taken";

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(RemoveAbandonedWorkFolders(dir.path(), ".export-"), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(made.front())));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(".export-making")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(".other-abc")));
    // A folder left without its hold long ago (its process ended while making it) goes too.
    const QByteArray old = QFile::encodeName(dir.filePath(".export-making"));
    struct utimbuf times {1000000000, 1000000000};
    ASSERT_EQ(::utime(old.constData(), &times), 0);
    EXPECT_EQ(RemoveAbandonedWorkFolders(dir.path(), ".export-"), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(".export-making")));
}

TEST(PrivateFilesTest, AFileIsWrittenWholeForItsOwnerOnlyAndAnExistingOneIsKeptWhenAsked) {
    QTemporaryDir dir;
    withOpenUmask([&] {
        const QString path = dir.filePath("1001_1.raf");
        ASSERT_TRUE(WritePrivateFile(path, "first report", true));
        EXPECT_EQ(modeOf(path), mode_t(0600));
        // Kept: the second writer learns of the file and changes nothing.
        EXPECT_FALSE(WritePrivateFile(path, "second report", false));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "first report");
        f.close();
        // Replaced: a file that was open to others becomes private with its new content.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        EXPECT_TRUE(WritePrivateFile(path, "replaced", true));
        EXPECT_EQ(modeOf(path), mode_t(0600));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "replaced");
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"1001_1.raf"});
    });
}

TEST(PrivateFilesTest, AFileThatCannotBeWrittenIsReportedWithItsName) {
    QTemporaryDir dir;
    try {
        WritePrivateFile(dir.filePath("missing/1001_1.raf"), "x", true);
        FAIL() << "a file in a missing folder was reported as written";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing/1001_1.raf"), std::string::npos) << e.what();
    }
}

TEST(PrivateFilesTest, FoldersAreMadePrivateAndWhatWasWrittenBeforeIsRestricted) {
    QTemporaryDir dir;
    withOpenUmask([&] {
        const QString reports = dir.filePath("Data/reports");
        MakePrivateFolder(reports);
        EXPECT_EQ(modeOf(reports), mode_t(0700));
        // An existing folder open to others, with files of before.
        ASSERT_EQ(::chmod(QFile::encodeName(reports).constData(), 0755), 0);
        for (const char* name : {"4_1.raf", "4_2.raf"}) {
            QFile f(QDir(reports).filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("%PDF");
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0644), 0);
        }
        ASSERT_TRUE(QDir(reports).mkdir("sub"));
        ASSERT_TRUE(QFile::link(QDir(reports).filePath("4_1.raf"), QDir(reports).filePath("link.raf")));
        EXPECT_EQ(RestrictFolderToOwner(reports), 3);
        EXPECT_EQ(modeOf(reports), mode_t(0700));
        EXPECT_EQ(modeOf(QDir(reports).filePath("4_1.raf")), mode_t(0600));
        EXPECT_EQ(modeOf(QDir(reports).filePath("4_2.raf")), mode_t(0600));
        EXPECT_EQ(modeOf(QDir(reports).filePath("sub")), mode_t(0777)); // not ours to change
        EXPECT_EQ(RestrictFolderToOwner(reports), 0);            // done once
        EXPECT_EQ(RestrictFolderToOwner(dir.filePath("none")), 0);
        MakePrivateFolder(reports); // an existing private folder stays
        EXPECT_EQ(modeOf(reports), mode_t(0700));
    });
}

} // namespace
