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

} // namespace
