#pragma once
// A default installation with a few examinations, the catalogue and a
// connection on it, for the export's logic and its window.
#include "core/tests/installeddatabase.h"

#include "export/exportcolumns.h"

#include "core/dminit.h"
#include "core/translation.h"
#include "db/table.h"

#include <QDir>
#include <QFile>

#include <QDate>
#include <memory>

namespace ossira5::test {

// On the local engine, or on the server for the suites that run on both
// (INSTANTIATE_ON_BOTH_ENGINES; the server variant is skipped without one).
class ExportFixture : public ::testing::TestWithParam<dbtest::EngineKind>, protected InstalledDatabase {
protected:
    void SetUp() override {
        install(GetParam());
        if (IsSkipped() || HasFatalFailure())
            return;
        // Three examinations: one with umlauts, a decimal, a date and an
        // empty value; their sample dates 1, 2 and 3 March 2026.
        addExamination(1, {{"LastName", QString::fromUtf8("Müller")}, {"FirstName", "Anna"}, {"DOB", QDate(1990, 5, 4)},
                           {"PatientCode", "P-1"}, {"Race_ID", 1}},
                       {{"PregSerialNum", 1}, {"SampleDate", QDate(2026, 3, 1)}, {"Weight", 61.5}, {"Smoking", 1}});
        addExamination(2, {{"LastName", "Berg"}, {"FirstName", "Eva"}, {"PatientCode", "P-2"}, {"Race_ID", 3}},
                       {{"PregSerialNum", 1}, {"SampleDate", QDate(2026, 3, 2)}, {"Smoking", 0}});
        addExamination(3, {{"LastName", "Cole"}, {"FirstName", "Ida"}, {"PatientCode", "P-3"}, {"Race_ID", 1}},
                       {{"PregSerialNum", 1}, {"SampleDate", QDate(2026, 3, 3)}, {"Weight", 70.0}, {"Smoking", -1}});
        exec("UPDATE OsStatParams SET Checked = FALSE");
        // The shipped English texts, as the start-up loads them.
        const QDir lang(QStringLiteral(SUITE_SOURCE_DIR "/ossira5/lang"));
        ASSERT_TRUE(QDir(program.path()).mkpath("lang"));
        for (const char* f : {"textids.txt", "eng.txt"})
            ASSERT_TRUE(QFile::copy(lang.filePath(f), QDir(program.path()).filePath(QStringLiteral("lang/") + f)));
        TdmInit init;
        ASSERT_EQ(InitLanguage(init).language, "eng");
        tblStatParams = std::make_unique<platform::db::Table>(db.get(), "tblStatParams", "OsStatParams");
        tblStatParams->afterOpen = TableAfterOpenEncryption;
    }
    void TearDown() override {
        tblStatParams.reset();
        FreeLanguageIds();
        uninstall();
    }
    // Ticks the catalogue rows of these fields (table.field).
    void tick(const QStringList& fields) {
        for (const QString& f : fields)
            exec("UPDATE OsStatParams SET Checked = TRUE WHERE ParameterTable = :t AND ParameterField = :f",
                 {{"t", f.section('.', 0, 0)}, {"f", f.section('.', 1)}});
    }
    bool checked(const QString& field) {
        return value("SELECT Checked FROM OsStatParams WHERE ParameterTable = :t AND ParameterField = :f",
                     {{"t", field.section('.', 0, 0)}, {"f", field.section('.', 1)}})
            .toBool();
    }
    TExportSQL build(TExportFormat format = TExportFormat::Excel, TExportCheckOptions options = {}) {
        const TExportLists lists = LoadExportColumns(*db);
        tblStatParams->open();
        TExportSQL sql = BuildExportSQL(*db, *tblStatParams, lists, format, options);
        tblStatParams->close();
        return sql;
    }

    std::unique_ptr<platform::db::Table> tblStatParams;
};

} // namespace ossira5::test
