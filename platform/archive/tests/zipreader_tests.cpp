// Reading archives of bare file names back, and refusing any other entry.
#include "archive/zipreader.h"
#include "archive/zipwriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::archive;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that can't be opened gives the same empty array as an empty file, so only a comparison
// with non-empty content proves that the file exists.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ZipReader, ExtractsBareNamesInArchiveOrder)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("b.xml"), "second");
    // Larger than the 65536-byte buffer of extractZipToFolder, so this entry takes more than one
    // pass of its read loop.
    writeFile(dir.filePath("a.xml"), QByteArray(100000, 'x'));
    ZipWriter writer(dir.filePath("t.zip"));
    writer.setCompression(Compression::Deflate);
    // Added against the alphabet, so a reader that sorted the names would fail the order checks
    // below.
    writer.addFile(dir.filePath("b.xml"), "b.xml");
    writer.addFile(dir.filePath("a.xml"), "a.xml");
    writer.write();
    QDir(dir.path()).mkdir("out");
    EXPECT_EQ(zipEntryNames(dir.filePath("t.zip")), QStringList({"b.xml", "a.xml"}));
    const QStringList paths = extractZipToFolder(dir.filePath("t.zip"), dir.filePath("out"));
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[0], dir.filePath("out/b.xml"));
    EXPECT_EQ(readFile(paths[0]), QByteArray("second"));
    EXPECT_EQ(readFile(paths[1]), QByteArray(100000, 'x'));
}

TEST(ZipReader, RefusesEntriesThatAreNotBareFileNames)
{
    for (const char* name : {"../evil.xml", "sub/a.xml", "/etc/a.xml", "..", "c:a.xml"}) {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.xml"), "x");
        ZipWriter writer(dir.filePath("t.zip"));
        // The acceptable entry comes first: an extraction that checked each name only when its
        // turn came would already have written ok.xml before refusing the second one, and the
        // empty-folder check would fail.
        writer.addFile(dir.filePath("a.xml"), "ok.xml");
        writer.addFile(dir.filePath("a.xml"), name);
        writer.write();
        QDir(dir.path()).mkdir("out");
        EXPECT_THROW(extractZipToFolder(dir.filePath("t.zip"), dir.filePath("out")), ArchiveError) << name;
        EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty()) << name; // nothing written at all
    }
}

TEST(ZipReader, ADamagedArchiveIsAnError)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("t.zip"), "PK not an archive");
    EXPECT_THROW(zipEntryNames(dir.filePath("t.zip")), ArchiveError);
    // A missing file fails in the same zip_open call as a damaged one and is reported through the
    // same exception type.
    EXPECT_THROW(zipEntryNames(dir.filePath("missing.zip")), ArchiveError);
}

} // namespace
