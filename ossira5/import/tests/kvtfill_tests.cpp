// kvtfill: an analyser's file into the download table of an installation.
#include "importfixture.h"

#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace ossira5::test {
namespace {

// The lone byte FC is not valid UTF-8, which is how the third case is told from the second; all
// three must give the same name.
TEST(DecodeAnalyserFile, ReadsUtf8WithOrWithoutMarkAndWindows1252) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBFLastname\nM\xC3\xBCller\n")},
        {"UTF-8", QByteArray("Lastname\nM\xC3\xBCller\n")},
        {"Windows-1252", QByteArray("Lastname\r\nM\xFCller\r\n")},
    };
    for (const auto& c : cases) {
        const QString text = DecodeAnalyserFile(c.bytes, "f.csv");
        EXPECT_TRUE(text.contains(QStringLiteral("M\u00FCller"))) << c.what << ": " << text.toStdString();
        // A mark left in the text would become part of the first column's name.
        EXPECT_FALSE(text.startsWith(QChar(0xFEFF))) << c.what;
    }
}

// After a UTF-8 mark the byte FC is an error, although the same byte in an unmarked file is read
// as Windows-1252. The control character's literal is split because the B would otherwise be read
// as part of the hex escape. The zero byte needs an explicit length, as the text would otherwise
// end there.
TEST(DecodeAnalyserFile, RefusesBytesItCannotReadAndNamesTheLine) {
    const struct {
        const char* what;
        QByteArray bytes;
        const char* line;
    } cases[] = {
        {"a broken sequence after the UTF-8 mark", QByteArray("\xEF\xBB\xBFLastname\nM\xC3\xBCller\nM\xFCller\n"),
         "line 3"},
        {"a byte Windows-1252 leaves unassigned", QByteArray("Lastname\nM\xFCller\nX\x81Y\n"), "line 3"},
        {"a control character", QByteArray("Lastname\nA\x01" "B\n", 13), "line 2"},
        {"a zero byte", QByteArray("Lastname\nA\0B\n", 12), "line 2"},
    };
    for (const auto& c : cases) {
        try {
            DecodeAnalyserFile(c.bytes, "f.csv");
            // Reached only when decoding did not throw.
            ADD_FAILURE() << c.what << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QLatin1String(c.line))) << c.what << ": " << e.what();
            EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains("f.csv")) << e.what();
        }
    }
}

class KvtFillTest : public ImportTest {
protected:
    // A connection of its own, opened as kvtfill opens the installation.
    std::unique_ptr<platform::db::Connection> kvtfillConnection() {
        auto c = std::make_unique<platform::db::Connection>("kvtfill");
        OpenInstallationDatabase(*c);
        return c;
    }
    const QString header = QStringLiteral("Lastname,Firstname,Date,Time,Analyt,Result,Birth,PatID,LabID\n");
};

TEST_F(KvtFillTest, FillsTheEncryptedDownloadTableOfAnInstallation) {
    auto c = kvtfillConnection();
    // The trailing comma stands for an empty lab ID and keeps the line at nine fields. The return
    // value is the number of lines written.
    EXPECT_EQ(FillDownloadTable(*c, header + "Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,T1,\n", "f.csv"), 1);
    EXPECT_EQ(kvtLines(), 1);
}

TEST_F(KvtFillTest, AnExactDuplicateLineIsRefusedWithItsLineAndNothingIsWritten) {
    auto c = kvtfillConnection();
    const QString line = "Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,T1,\n";
    const QString other = "Doe,Jo,2026-03-01,2026-03-01 10:00:00,AFP,31,1990-01-01,T2,\n";
    // Turns a refusal into its message; an empty text means the lines were written.
    const auto refusal = [&](const QString& text) -> QString {
        try {
            FillDownloadTable(*c, text, "f.csv");
        } catch (const std::runtime_error& e) {
            return QString::fromLocal8Bit(e.what());
        }
        return {};
    };
    // Given twice in the file: its second line is named, nothing is written.
    EXPECT_TRUE(refusal(header + line + other + line).contains("f.csv, line 4")) << refusal(header + line + other + line).toStdString();
    // The first two lines were good, yet none of them stays: a refusal covers the whole file.
    EXPECT_EQ(kvtLines(), 0);
    // This fill is also the preparation for the next case, which needs the line to be stored
    // already.
    EXPECT_EQ(refusal(header + line), QString());
    // Already in the table.
    const QString again = refusal(header + other + line);
    EXPECT_TRUE(again.contains("f.csv, line 3")) << again.toStdString();
    EXPECT_TRUE(again.contains("already in KVT_REC4")) << again.toStdString();
    EXPECT_EQ(kvtLines(), 1);
}

// The built tool beside an installation made by the first start, as a user runs it.
TEST_F(KvtFillTest, TheToolFillsTheTableOfTheInstallationBesideIt) {
    const QString tool = program.filePath("kvtfill");
    // The tool has to stand in the program folder to find the installation beside it. A hard link
    // fails across file systems, and then a copy is made.
    if (::link(KVTFILL_BINARY, QFile::encodeName(tool).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(KVTFILL_BINARY), tool));
    }
    QFile csv(program.filePath("results.csv"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    // Windows-1252, as the analyser writes it.
    csv.write("Lastname,Firstname,Date,Time,Analyt,Result,Birth,PatID,LabID\r\n"
              "M\xFCller,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,T1,\r\n");
    // Closing writes out buffered bytes, so the child process sees the complete file.
    csv.close();
    QProcess child;
    // Error output is merged in, so a failed run shows its reason in the assertion message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(tool, {csv.fileName()});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("1 results written into KVT_REC4")) << output.toStdString();
    // Reading the name back shows that the single byte FC went through decoding and storage as the
    // right letter.
    EXPECT_EQ(value("SELECT Lastname FROM KVT_REC4").toString(), QStringLiteral("M\u00FCller"));
}

} // namespace
} // namespace ossira5::test
