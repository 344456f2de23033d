// The export run on an installed database: every row or the chosen ones, the
// lookup texts and typed values in the file, the progress and its cancel.
#include "exportfixture.h"

#include "export/exportrun.h"

#include <QDir>
#include <QFile>

namespace ossira5::test {
namespace {

class ExportRun : public ExportFixture {
protected:
    TExportJob job(TExportFormat format) {
        tick({"OsPatient.PatientCode", "OsPatient.LastName", "OsPatient.Race_ID", "OsPatPreg.SampleDate",
              "OsPatPreg.Weight"});
        const TExportSQL s = build(format);
        TExportJob j;
        j.Sql = s.Sql + "\n order by OsPatient_PatientCode";
        j.Titles = s.Titles;
        j.Format = format;
        j.FileName = QDir(program.path()).filePath("export.txt");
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
    j.RecNos = {3, 1};
    ASSERT_EQ(RunExport(*db, j), TExportResult::Written);
    const QList<QByteArray> lines = file(j.FileName).split('\n');
    ASSERT_EQ(lines.size(), 4); // title, two rows, the end
    EXPECT_TRUE(lines[1].startsWith("\"M\xFC"));
    EXPECT_TRUE(lines[2].startsWith("\"Cole\""));
}

TEST_P(ExportRun, ACancelledExportLeavesNoFile) {
    TExportJob j = job(TExportFormat::SPSS);
    j.FileName = QDir(program.path()).filePath("export.sav");
    for (int i = 4; i < 1200; ++i)
        addExamination(i, {{"LastName", "X"}, {"PatientCode", QStringLiteral("Q-%1").arg(i)}, {"Race_ID", 1}},
                       {{"PregSerialNum", 1}});
    int calls = 0;
    EXPECT_EQ(RunExport(*db, j, [&](qint64 done, qint64) { ++calls; return done < 500; }), TExportResult::Cancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(QFile::exists(j.FileName));
    EXPECT_EQ(QDir(program.path()).entryList({"*.sav*", ".export*"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_P(ExportRun, AnUnwritableFolderIsAnErrorNamingTheFile) {
    TExportJob j = job(TExportFormat::Excel);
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
