// The ZIP writer: what the archive holds, in which order and form, the file
// check, the progress, and what a failed write leaves behind.
#include "archive/zipwriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace platform::archive;

namespace {

struct StoredFile {
    QString name;
    QByteArray data;
    int method = -1;
};

// Every entry of the archive at `path`, read back in archive order.
std::vector<StoredFile> readArchive(const QString& path) {
    int err = 0;
    // ZIP_CHECKCONS adds libzip's consistency checks, so opening the archive is itself a test of
    // what the writer produced.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    EXPECT_NE(za, nullptr) << "libzip error " << err;
    std::vector<StoredFile> out;
    // EXPECT_NE records the failure but does not stop, so the null handle must not reach the calls
    // below. The caller then sees an empty list.
    if (!za)
        return out;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        // st.size is the uncompressed size, and zip_fread delivers uncompressed bytes, so the data
        // compares directly with the source file for stored and deflated entries alike.
        QByteArray data(static_cast<qsizetype>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
            zip_fclose(f);
        }
        // st.name points into memory of the open archive; the QString copy is what outlives
        // zip_close.
        out.push_back({QString::fromUtf8(st.name), data, static_cast<int>(st.comp_method)});
    }
    zip_close(za);
    return out;
}

class ZipWriterTest : public ::testing::Test {
protected:
    // Creates a source file below the temporary folder, with any folders its name needs, and
    // returns the full path to hand to addFile. Sources lie outside "out", so they don't show up
    // when a test lists that folder.
    QString file(const QString& name, const QByteArray& data) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    QString target() const { return dir.filePath("out/backup.zip"); }

    QTemporaryDir dir;
    // The archive's folder has to exist before a write: a missing one is an error, as a test below
    // expects. It starts empty, so whatever is listed there later came from a writer.
    void SetUp() override { QDir().mkpath(dir.filePath("out")); }
};

TEST_F(ZipWriterTest, FilesAreStoredUncompressedUnderTheirNamesInTheOrderAdded) {
    const QByteArray text = QByteArray("compressible line\n").repeated(200);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end: 4 bytes of escapes and 7 of " binary" make 11.
    const QByteArray binary("\x00\x01\xff\xfe binary", 11);
    ZipWriter w(target());
    w.addFile(file("z.txt", text), "prog/z.txt");
    w.addFile(file("a.bin", binary), "data/a.bin");
    w.addFile(file("empty", {}), "data/reports/empty");
    EXPECT_EQ(w.write(), 3);

    const auto stored = readArchive(target());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].name, "prog/z.txt");
    EXPECT_EQ(stored[1].name, "data/a.bin");
    EXPECT_EQ(stored[2].name, "data/reports/empty");
    EXPECT_EQ(stored[0].data, text);
    EXPECT_EQ(stored[1].data, binary);
    EXPECT_TRUE(stored[2].data.isEmpty());
    for (const auto& s : stored)
        EXPECT_EQ(s.method, ZIP_CM_STORE) << s.name.toStdString();
    // Hidden entries are listed too, so a temporary file left beside the archive would fail this
    // comparison.
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"backup.zip"});
}

TEST_F(ZipWriterTest, DeflateCompressesWhenAsked) {
    const QByteArray text = QByteArray("compressible line\n").repeated(200);
    ZipWriter w(target());
    w.setCompression(Compression::Deflate);
    w.addFile(file("z.txt", text), "z.txt");
    w.write();
    const auto stored = readArchive(target());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(stored[0].data, text);
    // The text is 18 bytes repeated 200 times, 3600 in all. The whole archive, headers included,
    // has to come out smaller.
    EXPECT_LT(QFileInfo(target()).size(), text.size());
}

TEST_F(ZipWriterTest, TheCheckLeavesFilesOutAndTheProgressCountsOnlyTheOthers) {
    ZipWriter w(target());
    w.addFile(file("a.txt", "a"), "a.txt");
    // The refused file stands between two accepted ones, so b.txt must be reported with index 1
    // and a count of 2, not with its position among the added files.
    w.addFile(file("help.chm", "h"), "help.chm");
    w.addFile(file("b.txt", QByteArray(200000, 'b')), "b.txt");
    w.checkFile = [](const ZipEntry& e) { return !e.storedName.endsWith(".chm"); };
    std::vector<ZipProgress> seen;
    w.onProgress = [&](const ZipProgress& p) { seen.push_back(p); };
    EXPECT_EQ(w.write(), 2);

    const auto stored = readArchive(target());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].name, "b.txt");
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].totalPercent, seen[i - 1].totalPercent);
        // filePercent starts again with each file, so it may only be compared between reports on
        // the same file, while totalPercent must never fall.
        if (seen[i].fileIndex == seen[i - 1].fileIndex) {
            EXPECT_GE(seen[i].filePercent, seen[i - 1].filePercent);
        }
    }
    for (const auto& p : seen) {
        EXPECT_EQ(p.fileCount, 2);
        EXPECT_NE(p.storedName, "help.chm");
    }
    // Halfway: the first file done, the second not begun.
    const auto secondStart = std::find_if(seen.begin(), seen.end(), [](const ZipProgress& p) { return p.fileIndex == 1; });
    // Has to be an ASSERT, since the iterator is dereferenced next.
    ASSERT_NE(secondStart, seen.end());
    // The total goes by files, not bytes: one of two files done is 50, although a.txt has 1 byte
    // and b.txt 200000.
    EXPECT_EQ(secondStart->totalPercent, 50);
    EXPECT_EQ(secondStart->filePercent, 0);
    EXPECT_EQ(seen.back().totalPercent, 100);
    EXPECT_EQ(seen.back().filePercent, 100);
}

TEST_F(ZipWriterTest, ANameAddedTwiceIsStoredOnce) {
    ZipWriter w(target());
    w.addFile(file("first", "1"), "same");
    w.addFile(file("second", "2"), "same");
    EXPECT_EQ(w.write(), 1);
    const auto stored = readArchive(target());
    ASSERT_EQ(stored.size(), 1u);
    // The first file added under a name wins; the later one is dropped without an error and isn't
    // counted by write().
    EXPECT_EQ(stored[0].data, "1");
}

TEST_F(ZipWriterTest, AnArchiveWithoutFilesIsAValidEmptyArchive) {
    ZipWriter w(target());
    w.addFile(file("only.chm", "h"), "only.chm");
    w.checkFile = [](const ZipEntry&) { return false; };
    // By default libzip leaves no file behind for an archive without entries, so the existence of
    // the file is checked as well as its being readable.
    EXPECT_EQ(w.write(), 0);
    ASSERT_TRUE(QFile::exists(target()));
    EXPECT_TRUE(readArchive(target()).empty());
}

TEST_F(ZipWriterTest, AFailedWriteNamesTheFileAndKeepsTheOldArchive) {
    {
        ZipWriter old(target());
        old.addFile(file("old.txt", "old backup"), "old.txt");
        old.write();
    }
    ZipWriter w(target());
    w.addFile(file("a.txt", "a"), "a.txt");
    // The path is built without file(), so nothing exists there. a.txt goes before it, which makes
    // the write fail with a good file already accepted.
    w.addFile(dir.filePath("gone.txt"), "gone.txt");
    try {
        w.write();
        FAIL() << "a missing file was archived";
    } catch (const ArchiveError& e) {
        EXPECT_TRUE(e.operation().contains("gone.txt")) << e.text().toStdString();
    }
    // The earlier archive must still be readable with its own entry, and the listing below shows
    // that the failed write left nothing beside it.
    const auto stored = readArchive(target());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "old.txt");
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"backup.zip"});
}

TEST_F(ZipWriterTest, AnArchiveInAMissingFolderIsAnErrorNamingTheArchive) {
    ZipWriter w(dir.filePath("no/such/folder/b.zip"));
    w.addFile(file("a.txt", "a"), "a.txt");
    try {
        w.write();
        FAIL() << "wrote into a missing folder";
    } catch (const ArchiveError& e) {
        EXPECT_TRUE(e.operation().contains("no/such/folder/b.zip")) << e.text().toStdString();
    }
}

TEST(StoredPathOf, IsTheAbsolutePathWithoutItsRoot) {
    const struct {
        const char* path;
        const char* stored;
    } cases[] = {
        {"/opt/lab/db/a.txt", "opt/lab/db/a.txt"},
        {"/opt/lab/./db/../db/a.txt", "opt/lab/db/a.txt"},
        {"//opt/x", "opt/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storedPathOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.stored)) << c.path;
    // A relative path is resolved against the current directory before its root is taken off.
    EXPECT_EQ(storedPathOf("rel/x.txt"), storedPathOf(QDir::currentPath() + "/rel/x.txt"));
}

} // namespace

namespace {

// Every file and folder below `folder` with its permission bits.
std::vector<std::pair<QString, mode_t>> modesBelow(const QString& folder) {
    std::vector<std::pair<QString, mode_t>> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat describes a symbolic link itself instead of the file it points to.
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        out.emplace_back(path, st.st_mode & 0777);
    }
    return out;
}

} // namespace

// What a killed write leaves is its owner's only, whatever the umask, and the
// next write into the folder removes it.
TEST_F(ZipWriterTest, AKilledWriteLeavesOnlyPrivateFilesAndTheNextWriteRemovesThem) {
    const QByteArray patients = QByteArray("Muller;Zoe;1990-01-01\n").repeated(50000);
    // Both sources are written before the fork, so the child has only the archive to write.
    const QString first = file("a.db", patients), second = file("b.db", patients);
    QDir().mkpath(dir.filePath("out"));
    // The child sends one byte through this pipe once it has reached the wanted point, and the
    // parent's read blocks until then. No sleep or guessed delay is needed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    // In the child, a umask of 0 takes no permission bits away, so the modes found later are
    // exactly those the writer asked for.
    if (child == 0) {
        ::umask(0);
        ZipWriter w(target());
        w.addFile(first, "a.db");
        w.addFile(second, "b.db");
        // Stopped while the second file is written: libzip's temporary holds the first.
        w.onProgress = [&](const ZipProgress& p) {
            if (p.fileIndex == 1 && p.filePercent > 0) {
                // After sending the byte the child pauses inside the callback, so the unfinished
                // files stay on disk unchanged while the parent examines them.
                const char b = 1;
                (void)!::write(ready[1], &b, 1);
                ::pause();
            }
        };
        try {
            w.write();
        } catch (...) {
        }
        // _exit runs no destructors and no exit handlers. A normal return would let the child's
        // copy of the fixture delete the temporary folder that the parent is still using, and
        // would carry on with the test run in a second process.
        _exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    const auto left = modesBelow(dir.filePath("out"));
    qint64 bytes = 0;
    for (const auto& [path, mode] : left) {
        const bool folder = QFileInfo(path).isDir();
        // A folder needs the execute bit to be entered, hence 0700 against 0600 for files.
        EXPECT_EQ(mode, folder ? 0700u : 0600u) << path.toStdString();
        if (!folder)
            bytes += QFileInfo(path).size();
    }
    // One source has 22 * 50000 = 1100000 bytes. More than that on disk means that the first file
    // is there in full, stored uncompressed, and the mode checks covered real data.
    EXPECT_GT(bytes, patients.size()) << "the first file was not written yet";
    ::kill(child, SIGKILL);
    // SIGKILL gives the child no chance to clean up. Waiting for it makes sure it has ended before
    // the folder is looked at again and the next write begins.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Without leftovers at this point, the listing after the next write would prove nothing about
    // their removal.
    EXPECT_FALSE(modesBelow(dir.filePath("out")).empty());

    ZipWriter next(target());
    next.addFile(file("c.txt", "c"), "c.txt");
    next.write();
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"backup.zip"});
    struct stat st {};
    ::stat(QFile::encodeName(target()).constData(), &st);
    // The finished archive keeps the owner-only mode as well, not just the temporary files.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
