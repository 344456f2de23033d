// The export run on an installed database: every row or the chosen ones, the
// lookup texts and typed values in the file, the progress and its cancel.
#include "exportfixture.h"

#include "export/exportrun.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace ossira5::test {
namespace {

// Both helpers work in the fixture's program folder: job prepares a statement from the catalogue,
// file reads the result back as raw bytes, so that encoding and line ends are compared too.
class ExportRun : public ExportFixture {
protected:
    TExportJob job(TExportFormat format) {
        // The ticks go into the catalogue table, and build reads the columns from there, so they
        // have to be set before it is called.
        tick({"OsPatient.PatientCode", "OsPatient.LastName", "OsPatient.Race_ID", "OsPatPreg.SampleDate",
              "OsPatPreg.Weight"});
        const TExportSQL s = build(format);
        TExportJob j;
        // Row numbers count in the statement's order; without a fixed order the tests could not
        // tell which examination row 3 is.
        j.Sql = s.Sql + "\n order by OsPatient_PatientCode";
        j.Titles = s.Titles;
        j.Format = format;
        j.FileName = QDir(program.path()).filePath("export.txt");
        // Fits the fixture's three examinations; a test that adds more sets its own total where it
        // matters.
        j.Total = 3;
        return j;
    }
    QByteArray file(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

TEST_P(ExportRun, AllRowsOrTheChosenOnesInTheStatementsOrder) {
    TExportJob j = job(TExportFormat::ASCII);
    ASSERT_EQ(RunExport(*db, j), TExportResult::Written);
    EXPECT_EQ(file(j.FileName), QByteArray("\"Name\";\"Patient number\";\"Ethnic origin\";\"Sample date\";\"Weight\"\r\n"
                                           "\"M\xFCller\";\"P-1\";\"Caucasian\";01.03.2026;61,5\r\n"
                                           "\"Berg\";\"P-2\";\"Asian\";02.03.2026;\r\n"
                                           "\"Cole\";\"P-3\";\"Caucasian\";03.03.2026;70\r\n"));
    j.AllRows = false;
    // Numbers count from 1. Given as 3, 1 the rows still come out as Müller, then Cole: the
    // statement sets the order, not this list.
    j.RecNos = {3, 1};
    ASSERT_EQ(RunExport(*db, j), TExportResult::Written);
    const QList<QByteArray> lines = file(j.FileName).split('\n');
    ASSERT_EQ(lines.size(), 4); // title, two rows, the end
    EXPECT_TRUE(lines[1].startsWith("\"M\xFC"));
    EXPECT_TRUE(lines[2].startsWith("\"Cole\""));
}

// Rows read a run at a time from the engine: the chosen rows on either side
// of where a run ends are those of the whole export; a column the engine
// declares no type for takes the type of its values, a parameter its value.
TEST_P(ExportRun, ChosenRowsAcrossTheReadRunsAndColumnsWithoutADeclaredType) {
    for (int i = 4; i <= 1300; ++i) {
        Params pregnancy{{"PregSerialNum", 1}, {"SampleDate", QDate(2026, 3, 1).addDays(i % 300)}};
        if (i % 3)
            pregnancy.emplace_back("Weight", 50.0 + i % 40 + 0.25);
        // Four digits make the text order equal the number order: unpadded, Q-10 would sort before
        // Q-4. As P sorts before Q, the fixture's three rows stay in front and examination i is
        // row i.
        addExamination(i, {{"LastName", QStringLiteral("X%1").arg(i)}, {"PatientCode", QStringLiteral("Q-%1").arg(i, 4, 10, QChar('0'))},
                           {"Race_ID", 1 + i % 3}},
                       pregnancy);
    }
    TExportJob j = job(TExportFormat::ASCII);
    j.Total = 1300;
    ASSERT_EQ(RunExport(*db, j), TExportResult::Written);
    const QList<QByteArray> all = file(j.FileName).split('\n');
    ASSERT_EQ(all.size(), 1302); // the titles, every row, the end
    j.AllRows = false;
    // Deliberately unsorted, with the first and last row and neighbours such as 255, 256, 257.
    const std::vector<qint64> chosen{1300, 1, 255, 256, 257, 999, 1000, 1001, 1256, 1257};
    j.RecNos = chosen;
    ASSERT_EQ(RunExport(*db, j), TExportResult::Written);
    const QList<QByteArray> some = file(j.FileName).split('\n');
    std::vector<qint64> sorted = chosen;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(some.size(), qsizetype(sorted.size()) + 2);
    // The titles take index 0, so row 255 of the full export is all[255], while the k-th chosen
    // row is some[k + 1].
    for (std::size_t k = 0; k < sorted.size(); ++k)
        EXPECT_EQ(some[qsizetype(k) + 1], all[qsizetype(sorted[k])]) << "row " << sorted[k];

    TExportJob typed;
    typed.Sql = "select Pat_ID * 2 as Twice, LastName || '!' as Shout, Pat_ID / 4.0 as Quarter from OsPatient "
                "where PatientCode <> :skip order by Pat_ID";
    // The key is in capitals and the statement says :skip, so the name has to match regardless of
    // case. Without P-2, 1299 rows remain; with the titles and the end that makes 1301 lines.
    typed.Params = {{"SKIP", "P-2"}};
    typed.Format = TExportFormat::ASCII;
    typed.FileName = QDir(program.path()).filePath("typed.txt");
    ASSERT_EQ(RunExport(*db, typed), TExportResult::Written);
    const QList<QByteArray> lines = file(typed.FileName).split('\n');
    ASSERT_EQ(lines.size(), 1301);
    EXPECT_EQ(lines[0], "\"Twice\";\"Shout\";\"Quarter\"\r");
    EXPECT_EQ(lines[1], "2;\"M\xFCller!\";0,25\r");
    // Patient 2 is left out, so the second row is patient 3: 3 * 2 = 6 and 3 / 4 = 0,75.
    EXPECT_EQ(lines[2], "6;\"Cole!\";0,75\r");
    EXPECT_EQ(lines[1299], "2600;\"X1300!\";325\r");
}

TEST_P(ExportRun, ACancelledExportLeavesNoFile) {
    TExportJob j = job(TExportFormat::SPSS);
    j.FileName = QDir(program.path()).filePath("export.sav");
    for (int i = 4; i < 1200; ++i)
        addExamination(i, {{"LastName", "X"}, {"PatientCode", QStringLiteral("Q-%1").arg(i)}, {"Race_ID", 1}},
                       {{"PregSerialNum", 1}});
    int calls = 0;
    // The callback goes on below 500 rows and stops from there. A single call therefore means that
    // the first report already came at 500 or more.
    EXPECT_EQ(RunExport(*db, j, [&](qint64 done, qint64) { ++calls; return done < 500; }), TExportResult::Cancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(QFile::exists(j.FileName));
    // Hidden files are listed too, so a leftover temporary file whose name begins with .export
    // would be found.
    EXPECT_EQ(QDir(program.path()).entryList({"*.sav*", ".export*"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_P(ExportRun, AnUnwritableFolderIsAnErrorNamingTheFile) {
    TExportJob j = job(TExportFormat::Excel);
    // The folder "missing" is not created, so the file cannot be written there.
    j.FileName = QDir(program.path()).filePath("missing/export.xlsx");
    try {
        RunExport(*db, j);
        FAIL() << "no error";
    } catch (const platform::exportfile::ExportError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("missing/export.xlsx")) << e.what();
    }
}

INSTANTIATE_ON_BOTH_ENGINES(ExportRun);

} // namespace
} // namespace ossira5::test
