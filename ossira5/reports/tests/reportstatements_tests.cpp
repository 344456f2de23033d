// The statements of the default rule set on printed reports, read back from
// the PDF: above and below the trisomy 21 cut-off, in the order of the memo,
// with the style of their rule; the NT statement; the comments; and the
// choice of one statement per group.
#include "reportfixture.h"

#include "reports/doctorlookups.h"
#include "reports/reportstatements.h"

#include "core/config.h"
#include "core/languagetables.h"
#include "core/tablepasswords.h"
#include "core/translation.h"
#include "report/report.h"
#include "report/reporterror.h"

#include <QTextBlock>
#include <QTextCursor>

namespace ossira5::test {
namespace {

class ReportStatementsTest : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loadEnglishTexts();
        if (HasFatalFailure())
            return;
    }
    void TearDown() override {
        FreeLanguageIds();
        LoadLanguageLibrary({});
        ReportFixture::TearDown();
    }
    // The page text of the report of the patient, blanks and line breaks made single blanks.
    QString printed(int patId) {
        const qsizetype before = pdf.previews.size();
        report->PrintPatientReport(patId);
        if (pdf.previews.size() != before + 1)
            return {};
        const QStringList pages = PdfPageTexts(pdf.previews.back());
        return pages.join(QStringLiteral(" ")).simplified();
    }
    // The examination's NT median set (the sonographer's set, which the
    // calculation's data module gives the scan).
    void setNTMedian(int set) {
        exec("UPDATE OsPatScan SET ID_NTMedian = :s", {{"s", set}});
        dm->TblPatScan.refresh();
    }
    void setCutOff(int t21) {
        WriteConfigInt(dm->TblConfig, QStringLiteral("Cut Off"), QStringLiteral("T21"), t21);
    }
    void system(const QString& sql) {
        platform::db::Query q(&dm->SystemConnection, "rules");
        q.setSql(sql);
        ExecuteWithStatementPasswords(q);
    }
    platform::report::Element& memo(const char* name) {
        platform::report::Element* e = report->Component(QLatin1String(name));
        if (!e)
            throw std::runtime_error(name);
        return *e;
    }
};

const char* const kAbove = "Trisomy 21: the combined risk of 1:203 is at or above the cut-off of 1:250 (screen positive).";
const char* const kBelow = "Trisomy 21: the combined risk of 1:203 is below the cut-off of 1:150 (screen negative).";
const char* const kNT = "A combined risk with NT assumes that all ultrasound measurements were made";
const char* const kGeneral = "The risks are statistical estimates, not a diagnosis.";

TEST_F(ReportStatementsTest, AboveAndBelowTheTrisomy21CutOff) {
    addCombined(1, "Musterfrau");
    build();
    setNTMedian(1);

    const QString above = printed(1);
    ASSERT_FALSE(above.isEmpty());
    // With OSSIRA_REPORT_PAGES set the page is kept there as report-statements.pdf.
    if (const QString keep = qEnvironmentVariable("OSSIRA_REPORT_PAGES"); !keep.isEmpty()) {
        QFile::remove(QDir(keep).filePath(QStringLiteral("report-statements.pdf")));
        EXPECT_TRUE(QFile::copy(pdf.previews.back(), QDir(keep).filePath(QStringLiteral("report-statements.pdf"))));
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    const qsizetype a = above.indexOf(QLatin1String(kAbove));
    const qsizetype nt = above.indexOf(QLatin1String(kNT));
    EXPECT_GE(a, 0) << above.toStdString();
    EXPECT_GT(nt, a) << "the NT statement follows the statements\n" << above.toStdString();
    EXPECT_TRUE(above.contains(QLatin1String(kGeneral))) << above.toStdString();
    EXPECT_FALSE(above.contains(QLatin1String("below the cut-off of 1:250")));
    EXPECT_FALSE(above.contains(QLatin1String("##")));
    // The statement above the cut-off is bold and red, as its rule says.
    QTextDocument& tri21 = memo("Memo_Tri21").document();
    const QTextCharFormat first = tri21.begin().begin().fragment().charFormat();
    EXPECT_EQ(first.fontWeight(), QFont::Bold);
    EXPECT_EQ(first.foreground().color(), QColor(255, 0, 0));
    // The report font of var_calc.
    EXPECT_EQ(first.fontFamilies().toStringList().value(0), memo("var_calc").font.family());
    EXPECT_EQ(above.count(QLatin1String(kNT)), 1);
    EXPECT_EQ(memo("Memo_FMF").document().blockCount(), 2) << "the two disclaimer paragraphs";

    setCutOff(150);
    const QString below = printed(1);
    EXPECT_TRUE(below.contains(QLatin1String(kBelow))) << below.toStdString();
    EXPECT_FALSE(below.contains(QLatin1String("screen positive"))) << below.toStdString();
    EXPECT_GT(below.indexOf(QLatin1String(kNT)), below.indexOf(QLatin1String(kBelow)));
    const QTextCharFormat plain = memo("Memo_Tri21").document().begin().begin().fragment().charFormat();
    EXPECT_NE(plain.fontWeight(), QFont::Bold);
    EXPECT_EQ(plain.foreground().color(), QColor(0, 0, 0));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

TEST_F(ReportStatementsTest, ADesignWithTheHiddenNTMemoAppendsTheNTStatementToTrisomy21) {
    addCombined(1, "Musterfrau");
    build();
    setNTMedian(1);
    ASSERT_TRUE(report->SelectReportDesign());
    platform::report::Band* detail = report->ppReport.band(platform::report::BandKind::Detail);
    ASSERT_TRUE(detail);
    auto& hidden = detail->add(platform::report::ElementKind::Memo, QStringLiteral("Memo_FMFUnsichtbar"), QRectF(0, 0, 10, 5));
    hidden.visible = false;
    report->FillReportStatements();
    QTextDocument& tri21 = memo("Memo_Tri21").document();
    ASSERT_GE(tri21.blockCount(), 2);
    EXPECT_TRUE(tri21.begin().text().startsWith(QLatin1String("Trisomy 21: the combined risk of 1:203 is at or above")));
    EXPECT_TRUE(tri21.lastBlock().text().contains(QLatin1String("The laboratory can not be hold responsible")));
    EXPECT_EQ(tri21.toPlainText().count(QLatin1String(kNT)), 1);
    // The NT statement joins in the format of the insertion point: the statement's.
    QTextCursor end(&tri21);
    end.movePosition(QTextCursor::End);
    EXPECT_EQ(end.charFormat().foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(hidden.document().blockCount(), 2);
}

TEST_F(ReportStatementsTest, OneStatementPerGroupInTheOrderOfTheMemo) {
    addCombined(1, "Musterfrau");
    build();
    // A second rule in the group of the positive statement, after it: never
    // printed. A "stat" statement after the t21 statements. A group whose
    // first row's question fails: no statement, though a later row would answer.
    system("INSERT INTO Interpret (Interpret_ID, \"Group\", GroupActive, Test, InterpretationText, "
           "InterpretationText_ID, Bold, FontColor) VALUES (100, 10, TRUE, 't21', 'second of the group', 0, FALSE, 1)");
    system("INSERT INTO Interpret (Interpret_ID, \"Group\", GroupActive, Test, InterpretationText, "
           "InterpretationText_ID, Bold, FontColor) VALUES (101, 5, TRUE, 'stat', 'the stat statement', 0, FALSE, 12)");
    system("INSERT INTO Interpret (Interpret_ID, \"Group\", GroupActive, Test, InterpretationText, Origin, DP1, "
           "format_DP1, InterpretationText_ID, Bold, FontColor) VALUES (102, 60, TRUE, 't21', 'bad %s', 'OsPatient', "
           "'LastName', '%d', 0, FALSE, 1)");
    system("INSERT INTO Interpret (Interpret_ID, \"Group\", GroupActive, Test, InterpretationText, "
           "InterpretationText_ID, Bold, FontColor) VALUES (103, 60, TRUE, 't21', 'later row', 0, FALSE, 1)");
    const QString page = printed(1);
    const qsizetype a = page.indexOf(QLatin1String(kAbove));
    const qsizetype stat = page.indexOf(QLatin1String("the stat statement"));
    EXPECT_GE(a, 0) << page.toStdString();
    EXPECT_GT(stat, a) << "t21 first, then stat, though its group is lower";
    EXPECT_FALSE(page.contains(QLatin1String("second of the group")));
    EXPECT_FALSE(page.contains(QLatin1String("later row")));
    EXPECT_FALSE(page.contains(QLatin1String("bad ")));
    // The failing statement is announced.
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join("\n").toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(QLatin1String("group 60"))) << messages.texts()[0].toStdString();
}

TEST_F(ReportStatementsTest, ABatchCollectsTheFailingStatementsIntoOneMessage) {
    addCombined(1, "Alpha");
    addCombined(2, "Beta");
    addCombined(3, "Gamma");
    build();
    // A rule whose format does not fit its value: it fails for every report.
    system("INSERT INTO Interpret (Interpret_ID, \"Group\", GroupActive, Test, InterpretationText, Origin, DP1, "
           "format_DP1, InterpretationText_ID, Bold, FontColor) VALUES (102, 60, TRUE, 't21', 'bad %s', 'OsPatient', "
           "'LastName', '%d', 0, FALSE, 1)");
    WriteConfigString(dm->TblConfig, QStringLiteral("Report"), QStringLiteral("BatchDeviceType"), QStringLiteral("Screen"));
    report->PrintReportBatch({1, 2, 3});
    EXPECT_EQ(pdf.previews.size(), 3);
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join("\n").toStdString();
    const QString text = messages.texts()[0];
    for (const char* patient : {"Alpha, Eva", "Beta, Eva", "Gamma, Eva"})
        EXPECT_TRUE(text.contains(QLatin1String(patient) + QStringLiteral(": The interpretation statement of group 60")))
            << patient << "\n" << text.toStdString();
    // A single report still warns at once, and the batch's collection is over.
    printed(1);
    ASSERT_EQ(messages.texts().size(), 2);
    EXPECT_TRUE(messages.texts()[1].startsWith("The interpretation statement of group 60")) << messages.texts()[1].toStdString();
}

TEST_F(ReportStatementsTest, TheCentreSpecificNTStatementAndTheComments) {
    addCombined(1, "Musterfrau");
    exec("UPDATE OsPatRisks SET Comment = 'Checked twice.' WHERE Pat_ID = 1");
    exec("INSERT INTO OsCenterSpecificStatem (ID_OsNTMedians, Language, Statement) VALUES "
         "(2, 'eng', 'Our own NT curve.'), (2, 'DEU', 'Unsere eigene NT-Kurve.')");
    build();
    setNTMedian(2);
    report->SavedLanguage = QStringLiteral("ENG");
    // Without a matching row the NT memo is empty.
    platform::report::Element nt(platform::report::ElementKind::Memo, QStringLiteral("nt"));
    report->Statements().FillNTStatement(nt);
    EXPECT_EQ(nt.document().toPlainText(), QStringLiteral("Our own NT curve."));
    report->DoctorLanguage = QStringLiteral("fra");
    report->Statements().FillNTStatement(nt);
    EXPECT_EQ(nt.document().toPlainText(), QString());
    report->DoctorLanguage = QStringLiteral("deu");
    report->Statements().FillNTStatement(nt);
    EXPECT_EQ(nt.document().toPlainText(), QStringLiteral("Unsere eigene NT-Kurve."));

    report->DoctorLanguage.clear();
    const QString page = printed(1);
    EXPECT_TRUE(page.contains(QLatin1String("Our own NT curve."))) << page.toStdString();
    EXPECT_FALSE(page.contains(QLatin1String(kNT)));
    EXPECT_TRUE(page.contains(QLatin1String("Checked twice."))) << page.toStdString();
}


// The report in the referring doctor's language, switched in memory only.
class ReportLanguageTest : public ReportStatementsTest {
protected:
    void SetUp() override {
        ReportStatementsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QFile deu(QDir(program.path()).filePath(QStringLiteral("lang/deu.txt")));
        ASSERT_TRUE(deu.open(QIODevice::WriteOnly));
        deu.write("620101=Trisomie 21: das kombinierte Risiko von 1:%s liegt auf oder \xc3\xbc" "ber dem Grenzwert von 1:%s (auff\xc3\xa4llig).\n"
                  "400501=\xc3\xbc" "ber Grenzwert\n");
        deu.close();
        exec("INSERT INTO languages (Language_ID, Language) VALUES (2, 'deu'), (3, 'xyz')");
        exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, LastName, Language_ID) VALUES (20, 'DE', 'Dr. Deutsch', 2), "
             "(21, 'XY', 'Dr. Unknown', 3), (22, 'EN', 'Dr. English', 0)");
    }
    void addPatient(int patId, int referId) {
        addCombined(patId, QStringLiteral("Patient%1").arg(patId));
        exec("UPDATE OsPatPreg SET Refer1_ID = :r WHERE Pat_ID = :p", {{"r", referId}, {"p", patId}});
    }
    QVariant storedLanguage() {
        return value("SELECT StringValue FROM OsConfig WHERE Section = 'Language' AND Entry = 'Language'");
    }
    void expectLaboratoryLanguageBack() {
        EXPECT_FALSE(report->DoctorLanguageActive);
        EXPECT_EQ(GetText(400501, QStringLiteral("x")), QStringLiteral("above cut-off"));
        EXPECT_EQ(storedLanguage(), stored) << "the shared setting is never written";
    }
    // The lookup texts come from the doctor's language folder for that report
    // (on a server from the language's schema in the server database); the
    // data folder's shared tables are neither read for it nor changed.
    void lookupTextsFromTheDoctorsLanguage();
    static constexpr const char* kGerman = "Trisomie 21: das kombinierte Risiko von 1:203 liegt auf oder";
    QVariant stored;
};

TEST_F(ReportLanguageTest, TheDoctorsLanguageForTheReportOnly) {
    addPatient(1, 20);
    build();
    setNTMedian(1);
    stored = storedLanguage();
    const QString page = printed(1);
    EXPECT_TRUE(page.contains(QString::fromUtf8(kGerman))) << page.toStdString();
    EXPECT_TRUE(page.contains(QString::fromUtf8("\xc3\xbc" "ber Grenzwert"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QLatin1String(kAbove)));
    // A statement the language lacks keeps its English text, without a marker.
    EXPECT_TRUE(page.contains(QLatin1String(kGeneral))) << page.toStdString();
    EXPECT_FALSE(page.contains(QLatin1String("##") + QLatin1String(kGeneral)));
    expectLaboratoryLanguageBack();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

// The lookup texts come from the doctor's language folder for that report;
// the data folder's shared tables are neither read for it nor changed.
void ReportLanguageTest::lookupTextsFromTheDoctorsLanguage() {
    addPatient(1, 20); // German
    addPatient(2, 22); // no report language
    exec("UPDATE OsPatPreg SET Smoking = 1");
    exec("UPDATE OsPatient SET Race_ID = 3");
    {
        const QString folder = QDir(db->folder()).filePath(QStringLiteral("deu"));
        ASSERT_TRUE(QDir().mkpath(folder));
        platform::db::Connection deu(QStringLiteral("deu"));
        deu.setConnectPath(folder);
        deu.connect();
        for (const char* t : {"OsYesNo", "OsOrigin", "OsGamethod"}) {
            db->engine().enableEncryption(QLatin1String(t), MainTablePassword());
            deu.createTable(db->engine().tableDef(QLatin1String(t)));
        }
        deu.engine().execute("INSERT INTO OsYesNo (YesNo_ID, Description) VALUES (1, 'Ja'), (0, 'Nein')", {});
        deu.engine().execute("INSERT INTO OsOrigin (Race_ID, Race) VALUES (3, 'Asiatisch')", {});
        deu.engine().execute("INSERT INTO OsGamethod (GAMethod_ID, GAMethod) VALUES (4, 'SSL (Robinson)')", {});
    }
    // On a server the folder's tables go into the language's schema, where
    // every workstation reads them; once.
    const bool server = db->engine().kind() == "server";
    EXPECT_EQ(PublishLanguageFolders(*db), server ? QStringList{"deu"} : QStringList{});
    EXPECT_EQ(PublishLanguageFolders(*db), QStringList{});
    if (server) {
        ASSERT_TRUE(QDir(QDir(db->folder()).filePath(QStringLiteral("deu"))).removeRecursively())
            << "the server's texts must not need the folder";
    }
    build();
    {
        // The record tables' lookup fields (a laboratory's design may print
        // them) answer from the doctor's tables too, and their own afterwards.
        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
        platform::report::Report r;
        platform::report::DatasetPipeline preg(dm->TblPatPreg);
        r.setPipeline(QStringLiteral("_preg"), &preg);
        TDoctorLookupTables lookups;
        lookups.Use(r, {{QStringLiteral("_preg"), &dm->TblPatPreg}}, dm->OssiraConnection, QStringLiteral("deu"));
        EXPECT_EQ(lookups.Active(), 1);
        EXPECT_EQ(r.pipeline("_preg")->text(QStringLiteral("_GAMethode"), {}), QStringLiteral("SSL (Robinson)"));
        EXPECT_EQ(r.pipeline("_preg")->text(QStringLiteral("Weight"), QStringLiteral("0.0")), QStringLiteral("64.0"));
        lookups.Restore(r);
        EXPECT_EQ(r.pipeline("_preg"), &preg);
        EXPECT_EQ(r.pipeline("_preg")->text(QStringLiteral("_GAMethode"), {}), QStringLiteral("CRL (Robinson)"));
        lookups.Use(r, {{QStringLiteral("_preg"), &dm->TblPatPreg}}, dm->OssiraConnection, QStringLiteral("fra"));
        EXPECT_EQ(lookups.Active(), 0) << "a language without a folder keeps the data folder's texts";
    }
    setNTMedian(1);
    stored = storedLanguage();
    const QString german = printed(1);
    EXPECT_TRUE(german.contains(QLatin1String("Ja"))) << german.toStdString();
    EXPECT_TRUE(german.contains(QLatin1String("Asiatisch"))) << german.toStdString();
    EXPECT_FALSE(german.contains(QLatin1String("Asian"))) << german.toStdString();
    expectLaboratoryLanguageBack();
    // The next report, of a doctor without a language, prints the data folder's texts.
    const QString english = printed(2);
    EXPECT_TRUE(english.contains(QLatin1String("Asian"))) << english.toStdString();
    EXPECT_TRUE(english.contains(QLatin1String("Yes"))) << english.toStdString();
    EXPECT_FALSE(english.contains(QLatin1String("Asiatisch")));
    EXPECT_EQ(value("SELECT Race FROM OsOrigin WHERE Race_ID = 3"), QVariant(QStringLiteral("Asian")));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

TEST_F(ReportLanguageTest, LookupTextsFromTheDoctorsLanguageFolder) { lookupTextsFromTheDoctorsLanguage(); }

class ServerReportLanguageTest : public ReportLanguageTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

TEST_F(ServerReportLanguageTest, LookupTextsFromTheDoctorsLanguageOnTheServer) { lookupTextsFromTheDoctorsLanguage(); }

TEST_F(ReportLanguageTest, TheLaboratorysLanguageIsBackWhenPrintingFails) {
    addPatient(1, 20);
    build();
    stored = storedLanguage();
    struct Failing final : platform::report::PrintDialogs {
        Failing() { old = setHandler(this); }
        ~Failing() override { setHandler(old); }
        void preview(platform::report::Report&, QPrinter&) override {
            seen = GetText(400501, QStringLiteral("x"));
            throw platform::report::ReportError(QStringLiteral("show the preview"), QStringLiteral("no printer"));
        }
        bool choosePrinter(QPrinter&) override { return false; }
        PrintDialogs* old = nullptr;
        QString seen;
    } failing;
    report->PrintPatientReport(1);
    EXPECT_EQ(failing.seen, QString::fromUtf8("\xc3\xbc" "ber Grenzwert")) << "printed in the doctor's language";
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QLatin1String("no printer"))) << messages.texts()[0].toStdString();
    expectLaboratoryLanguageBack();
}

TEST_F(ReportLanguageTest, EachReportOfABatchInItsDoctorsLanguage) {
    addPatient(1, 20); // German
    addPatient(2, 21); // a language without texts: the laboratory's
    addPatient(3, 22); // no report language
    addPatient(4, 20);
    build();
    stored = storedLanguage();
    WriteConfigString(dm->TblConfig, QStringLiteral("Report"), QStringLiteral("BatchDeviceType"), QStringLiteral("Screen"));
    report->PrintReportBatch({1, 2, 3, 4});
    ASSERT_EQ(pdf.previews.size(), 4);
    QStringList pages;
    for (const QString& p : pdf.previews)
        pages << PdfPageTexts(p).join(QStringLiteral(" ")).simplified();
    // The batch runs in the order of the patient table.
    for (const QString& page : pages) {
        const bool german = page.contains(QLatin1String("Patient1")) || page.contains(QLatin1String("Patient4"));
        EXPECT_EQ(page.contains(QString::fromUtf8(kGerman)), german) << page.toStdString();
        EXPECT_EQ(page.contains(QLatin1String(kAbove)), !german) << page.toStdString();
    }
    expectLaboratoryLanguageBack();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

} // namespace
} // namespace ossira5::test
