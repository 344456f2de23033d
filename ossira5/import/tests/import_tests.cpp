// The whole import on a fixture database with scripted answers.
#include "importfixture.h"

#include <QCoreApplication>
#include <cmath>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

namespace ossira5::test {
namespace {

// Scripted answer to a replicate question: it hands back the second entry of the group's own list,
// which is what the group holds there and not the position 1. The group must have at least two
// lines, since the index is not checked. A negative answer stands for cancelling, as
// CancelledReplicateChoiceEndsTheImport shows.
int chooseSecond(const TReplicateGroup& g, const std::vector<TKvtLine>&) { return g.lines[1]; }

// Two rows that share an ID but name different analytes must become one patient with one
// pregnancy, each result landing in its own marker column. The rows are no replicates, so the test
// scripts no answer for them.
TEST_F(ImportTest, NewPatientFromTwoRowsOfOneId) {
    // The second result is written as 12,5 with a decimal comma and is therefore quoted, because a
    // bare comma would end the CSV field. The test expects it back as 12.5.
    fill("Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,35.5,1990-04-02,N1,\n"
         "Roe,Ann,2026-03-01,2026-03-01 10:05:00,HCG,\"12,5\",1990-04-02,N1,\n");
    // The count is taken before the run and compared as a difference, so the check does not depend
    // on how many patients the fixture starts with.
    const int patientsBefore = count("SELECT COUNT(*) FROM OsPatient");
    ASSERT_EQ(runImport(), TImportResult::Finished) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient"), patientsBefore + 1);
    const int patId = count("SELECT Pat_ID FROM OsPatient WHERE PatientCode = 'N1'");
    EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = :p", {{"p", patId}}).toString(), "Roe");
    EXPECT_EQ(value("SELECT DOB FROM OsPatient WHERE Pat_ID = :p", {{"p", patId}}).toDate(), QDate(1990, 4, 2));
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = :p", {{"p", patId}}), 1);
    const int pregId = count("SELECT PatPreg_ID FROM OsPatPreg WHERE Pat_ID = :p", {{"p", patId}});
    EXPECT_EQ(value("SELECT SampleDate FROM OsPatPreg WHERE PatPreg_ID = :g", {{"g", pregId}}).toDate(),
              QDate(2026, 3, 1));
    EXPECT_DOUBLE_EQ(markValue(pregId, "AFP").toDouble(), 35.5);
    EXPECT_DOUBLE_EQ(markValue(pregId, "HCG").toDouble(), 12.5);
    // The rows carry a birth date and a sample date but no age, so a value here shows that the
    // saving worked the age out and did not merely copy the columns.
    EXPECT_FALSE(value("SELECT AgeSampling FROM OsPatPreg WHERE PatPreg_ID = :g", {{"g", pregId}}).isNull());
    // A new patient needs exactly one row in each of these dependent tables as well: none would
    // leave the record incomplete, two would mean that the second analyte row created them again.
    // The marker row is covered by the two values read above.
    for (const char* t : {"OsPatScan", "OsPatBirth", "OsPatRisks", "OspatMisc"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Pat_ID = :p").arg(QLatin1String(t)),
                        {{"p", patId}}),
                  1)
            << t;
    // Both the download lines and the work rows must be gone after a finished run. A line left
    // over would be offered again at the next import.
    EXPECT_EQ(kvtLines(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsKORVal"), 0);
    EXPECT_FALSE(dl->KorValTable.active()) << "the import's datasets are closed at the end";
}

// The analyser's names of the default marker table, with the plausible
// limits the data module derives from the default medians.
class ImportOfShippedMarkers : public ImportTest {
protected:
    // Builds the data module and the import module a second time on top of the base fixture, so
    // that this fixture works with the limits described above.
    void SetUp() override {
        ImportTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here. Without the check the lines below would go on with a fixture that
        // was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The import module is built on the data module by reference, so it has to go first and is
        // made again only once the new data module exists. In the opposite order it would refer to
        // a destroyed object.
        dl.reset();
        dm.reset();
        createDm();
        dl = std::make_unique<TdmKORDL>(*dm);
    }
    // A value inside the shipped plausible range of a map entry.
    double plausible(size_t entry) {
        // The range is looked up by position, so `entry` must follow the order of the analyte name
        // map, which is the order the list in the first test below is written in.
        const TValueRange r = ReadValueRanges(dm->TblConfig)[entry];
        // The geometric mean lies between two positive limits even when they are far apart: 1 and
        // 100 give 10. With a lower limit of 0 the root would be 0, so a tenth of the upper limit
        // is taken instead, for example 5 for 0 to 50.
        return r.min > 0 ? std::sqrt(r.min * r.max) : r.max / 10;
    }
};

// Sends one plausible value per marker through the whole import and reads it back from the column
// paired with its analyte name. A name mapped to a neighbouring entry would show up as a value in
// the wrong column.
TEST_F(ImportOfShippedMarkers, EveryMarkerIsStoredUnderTheNameTheMarkerTableGivesIt) {
    // Entry order: AFP, HCG, uE3, free beta-hCG, PAPP-A, inhibin.
    const std::vector<std::pair<QString, const char*>> lines{{"AFP", "AFP"}, {"HCG", "HCG"}, {"UE3", "UE3"},
                                                             {"FB1", "FB"},  {"PAPP", "PAPP"}, {"INH", "Inh"}};
    // Checked before anything is imported: if an analyte name were missing from the marker table
    // or listed twice, the later comparisons would fail for a reason that has nothing to do with
    // the saving.
    for (const auto& [analyte, column] : lines)
        ASSERT_EQ(value("SELECT COUNT(*) FROM OsMarkers WHERE KORVENTAName = :k", {{"k", analyte}}).toInt(), 1)
            << analyte.toStdString() << " is the default marker table's name";
    QString csv;
    std::vector<double> values;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The value is rounded to three significant digits before it is kept, because the CSV text
        // is made from the kept number. The root of 1000, 31.6227766, becomes 31.6 in both places;
        // unrounded, the text would carry fewer digits than the expected value and the exact
        // comparison would fail.
        values.push_back(QString::number(plausible(i), 'g', 3).toDouble());
        // The index also sets the minute, giving 10:00 to 10:05, and the chained arg calls fill
        // the lowest remaining place each time. All lines name the same patient, so they are read
        // back from one pregnancy.
        csv += QStringLiteral("Six,Sal,2026-03-01,2026-03-01 10:0%1:00,%2,%3,1990-04-02,S6,\n")
                   .arg(i)
                   .arg(lines[i].first)
                   .arg(values.back());
    }
    // The second-trimester free beta-hCG goes into the same column.
    csv += "Two,Tia,2026-03-01,2026-03-01 11:00:00,FB2," + QString::number(values[3]) + ",1991-05-06,T2,\n";
    fill(csv);
    ASSERT_EQ(runImport(), TImportResult::Finished) << dialogs.texts().join("\n").toStdString();
    const int six = count("SELECT g.PatPreg_ID FROM OsPatPreg g, OsPatient p WHERE g.Pat_ID = p.Pat_ID AND "
                          "p.PatientCode = 'S6'");
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_DOUBLE_EQ(markValue(six, lines[i].second).toDouble(), values[i]) << lines[i].first.toStdString();
    // The FB2 line reused the value of entry 3, the one made for FB1. Finding it in column FB of
    // the other patient shows that both analyte names lead to the same column.
    const int two = count("SELECT g.PatPreg_ID FROM OsPatPreg g, OsPatient p WHERE g.Pat_ID = p.Pat_ID AND "
                          "p.PatientCode = 'T2'");
    EXPECT_DOUBLE_EQ(markValue(two, "FB").toDouble(), values[3]);
    EXPECT_EQ(kvtLines(), 0) << "every line was accepted and saved";
}

// Only the Parameter text of the two markers is changed here while their KORVENTAName stays, and
// the map entry must still collect both names. The letter U+00DF is given by its code point, so
// the test does not depend on how the source is encoded.
TEST_F(ImportOfShippedMarkers, TheCompanionsNamesOfFreeBetaHcgAreFoundToo) {
    // The companion's set-up renames the two free beta-hCG markers.
    exec(QStringLiteral("UPDATE OsMarkers SET Parameter = :p WHERE KORVENTAName = 'FB1'"),
         {{"p", QString("f") + QChar(0x00DF) + "hCG 1st"}});
    exec(QStringLiteral("UPDATE OsMarkers SET Parameter = :p WHERE KORVENTAName = 'FB2'"),
         {{"p", QString("f") + QChar(0x00DF) + "hCG 2nd"}});
    // The map is loaded again after the two updates, because what was read earlier would not show
    // the renamed markers.
    dl->LoadAnalyteNameMap();
    EXPECT_EQ(dl->AnalyteNameMap[3], (QStringList{"FB1", "FB2"}));
    // Either name of the shared entry must give index 3, and PAPP must stay at 4: a second name
    // widens its entry and does not push the following ones along.
    EXPECT_EQ(AnalyteIndex(dl->AnalyteNameMap, "FB2"), 3);
    EXPECT_EQ(AnalyteIndex(dl->AnalyteNameMap, "PAPP"), 4);
}

// With no lines the run has its own result, distinct from Finished and Cancelled, tells the user
// so, and still leaves the work table closed.
TEST_F(ImportTest, AnEmptyDownloadTableEndsAtOnce) {
    EXPECT_EQ(runImport(), TImportResult::NothingToImport);
    EXPECT_TRUE(dialogs.texts().join("\n").contains("There are no analyser results to import."));
    EXPECT_FALSE(dl->KorValTable.active());
}

TEST_F(ImportTest, ThreeLineReplicateGroupKeepsTheChosenResult) {
    // The three rows agree in patient, date and analyte and differ in time and result, which makes
    // them one replicate group. The results 30, 31 and 32 are all different so that the stored
    // value tells which row was chosen.
    fill("Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,,R1,\n"
         "Roe,Ann,2026-03-01,2026-03-01 10:01:00,AFP,31,,R1,\n"
         "Roe,Ann,2026-03-01,2026-03-01 10:02:00,AFP,32,,R1,\n");
    // Scripted answers form a queue that the questions use up one by one. A test has to push as
    // many as it expects questions, in the order in which they come.
    answers.replicates.push_back(chooseSecond);
    ASSERT_EQ(runImport(), TImportResult::Finished);
    const int pregId = count("SELECT g.PatPreg_ID FROM OsPatPreg g, OsPatient p WHERE g.Pat_ID = p.Pat_ID AND "
                             "p.PatientCode = 'R1'");
    EXPECT_DOUBLE_EQ(markValue(pregId, "AFP").toDouble(), 31);
    EXPECT_EQ(kvtLines(), 0) << "the lines not chosen go with the saved one";
}

TEST_F(ImportTest, CancelledReplicateChoiceEndsTheImport) {
    fill("Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,,R1,\n"
         "Roe,Ann,2026-03-01,2026-03-01 10:01:00,AFP,31,,R1,\n");
    // An answer of -1 names no line and ends the run as Cancelled.
    answers.replicates.push_back([](const TReplicateGroup&, const std::vector<TKvtLine>&) { return -1; });
    EXPECT_EQ(runImport(), TImportResult::Cancelled);
    EXPECT_TRUE(dialogs.texts().join("\n").contains("Import user-terminated"));
    EXPECT_EQ(kvtLines(), 2);
    // Cancelling does not take back the marking: both lines remain in the download table and keep
    // Replicant = 1.
    EXPECT_EQ(count("SELECT COUNT(*) FROM KVT_REC4 WHERE Replicant = 1"), 2);
    EXPECT_FALSE(dl->KorValTable.active());
}

// One ID arrives with two spellings of the last name. Once a name is chosen for the whole group,
// both rows must go to a single patient and not to one per spelling.
TEST_F(ImportTest, InconsistentNamesSettledInStepTwo) {
    fill("Miller,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,,C1,\n"
         "Muller,Ann,2026-03-01,2026-03-01 10:01:00,HCG,20,,C1,\n");
    // The callback counts a return of 0 from UseNameForAll as success and passes that on as true.
    // The first row of the group is the one applied, which is why Miller and not Muller is
    // expected below.
    answers.inconsistencies.push_back([](TInconsistencyCase& c) { return c.UseNameForAll(c.group().front()) == 0; });
    ASSERT_EQ(runImport(), TImportResult::Finished);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE PatientCode = 'C1'"), 1);
    EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE PatientCode = 'C1'").toString(), "Miller");
}

// Step 2 finds two set birth dates of one identification that differ
// wherever the rows without one stand, in either form; the birth date the
// user chooses is the one stored. Rows whose birth dates are only set once
// go on to step 3, which compares them with a stored patient's.
class ImportBirthDatesTest : public ImportTest {
protected:
    // Runs a table of birth date arrangements through both import forms, each from an emptied
    // database, and checks three things: whether the step-2 window came, whether the step-3
    // question came, and which birth date was stored.
    void birthDatesOfOneIdentification() {
        const QString b90 = QStringLiteral("1990-01-01"), b91 = QStringLiteral("1991-06-01");
        // The last three cases have a stored patient born 1990-01-01. Rows with 1990 and 1991 are
        // settled in step 2 on 1990, which then agrees with the stored date, so step 3 stays
        // silent. A lone 1991 passes step 2 and differs from the stored date, so only step 3 asks.
        const struct {
            std::array<QString, 3> births; // of the lines AFP, HCG, UE3 in table order
            bool inconsistent;
            bool stored = false;           // a patient with the code and DOB 1990-01-01 exists
            bool mismatch = false;         // step 3 asks about that patient
        } cases[] = {
            {{"", b90, b91}, true},
            {{"", b91, b90}, true},
            {{b90, "", b91}, true},
            {{b91, "", b90}, true},
            {{b90, b91, ""}, true},
            {{b91, b90, ""}, true},
            {{"", b90, b90}, false},
            {{"", "", b91}, false},
            {{"", "", ""}, false},
            {{"", b90, b91}, true, true},
            {{"", b90, ""}, false, true},
            {{"", b91, ""}, false, true, true},
        };
        for (const auto& c : cases)
            for (const TImportForm form : {TImportForm::LineByLine, TImportForm::Set}) {
                SCOPED_TRACE((QStringList(c.births.begin(), c.births.end()).join(" / ") +
                              (c.stored ? ", stored patient" : "") +
                              (form == TImportForm::Set ? ", set form" : ", line by line"))
                                 .toStdString());
                // Rows that depend on a patient are deleted before the patient. Starting each
                // round empty keeps a patient stored by one form from being met as a returning one
                // by the next.
                for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc", "OsPatPreg",
                                      "OsPatient", "KVT_REC4"})
                    exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
                if (c.stored) {
                    // addExamination gives the patient the given Pat_ID and a pregnancy numbered
                    // 1000 above it, here 1001. The sample date lies more than a year before the
                    // rows, so they belong to a new pregnancy and no question about a stored value
                    // is due.
                    addExamination(1, "Roe", "Ann", QDate(1990, 1, 1), QDate(2025, 1, 10));
                    exec("UPDATE OsPatient SET PatientCode = 'BD' WHERE Pat_ID = 1");
                }
                // The rows above were changed by direct SQL, so the open patient dataset has to be
                // read again before the import uses it.
                dm->TblPatient.refresh();
                const char* analytes[] = {"AFP", "HCG", "UE3"};
                QString csv;
                // The index fills both the minute and the last digit of the result: row 1 is taken
                // at 10:01 with the result 31. An empty birth date leaves an empty field. The
                // analytes differ, so the rows are not taken for replicates.
                for (int i = 0; i < 3; ++i)
                    csv += QStringLiteral("Roe,Ann,2026-03-01,2026-03-01 10:0%1:00,%2,3%1,%3,BD,\n")
                               .arg(i)
                               .arg(QLatin1String(analytes[i]), c.births[static_cast<size_t>(i)]);
                fill(csv);
                // The script is replaced as a whole, so an answer that the previous case left
                // unused cannot be taken for one of this case.
                answers = ScriptedAnswers{};
                // Collects the birth date of each row the step-2 window presents. It stays empty
                // when the window does not appear.
                std::vector<QDate> shown;
                // The user takes the name and birth date of the 1990 row.
                answers.inconsistencies.push_back([&](TInconsistencyCase& ic) {
                    for (int i : ic.group())
                        shown.push_back(ic.row(i).birth);
                    // Takes the first row dated 1990-01-01, wherever it stands in the group, so
                    // the outcome is the same for every order of the rows.
                    for (int i : ic.group())
                        if (ic.row(i).birth == QDate(1990, 1, 1))
                            return ic.UseNameForAll(i) == 0;
                    // Every case that expects the window contains a 1990 row, so this is reached
                    // only when the window shows something unexpected. The false answer then keeps
                    // the case from passing unnoticed.
                    return false;
                });
                if (c.mismatch)
                    answers.mismatches.push_back({false, TMismatchOption::StoredData, {}});
                // The dialog texts add up over all rounds. Remembering their number lets the
                // failure message show only those of this run.
                const qsizetype texts = dialogs.texts().size();
                ASSERT_EQ(KORVENTADownload(*dl, answers, nullptr, settings, form), TImportResult::Finished)
                    << dialogs.texts().mid(texts).join("\n").toStdString();
                // One answer was pushed in every case, so the queue is empty exactly when the
                // window was shown. This catches a missing window as well as a needless one.
                EXPECT_EQ(answers.inconsistencies.empty(), c.inconsistent) << "the step-2 window";
                if (c.inconsistent) {
                    // The row without a birth date must be among those shown too, so three are
                    // expected although only two of them disagree.
                    EXPECT_EQ(shown.size(), 3u) << "every row of the identification is shown";
                }
                EXPECT_TRUE(answers.mismatches.empty()) << "the step-3 question";
                EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE PatientCode = 'BD'"), 1);
                // An agreed or a stored date gives 1990-01-01; otherwise the one date set in the
                // rows counts. For an empty, an empty and a 1991 field that is 1991-06-01. With no
                // date at all `expected` stays a null date, which is also what a NULL column
                // converts to.
                QDate expected;
                if (c.inconsistent || c.stored)
                    expected = QDate(1990, 1, 1);
                else
                    for (const QString& b : c.births)
                        if (!b.isEmpty())
                            expected = QDate::fromString(b, Qt::ISODate);
                EXPECT_EQ(value("SELECT DOB FROM OsPatient WHERE PatientCode = 'BD'").toDate(), expected);
            }
    }
};

TEST_F(ImportBirthDatesTest, TwoSetBirthDatesOfOneIdentificationShowTheWindowInAnyOrder) {
    birthDatesOfOneIdentification();
}

// Repeats the same cases on the server engine. Only engineKind differs, so a failure in this
// fixture alone points to the server path.
class ImportBirthDatesServerTest : public ImportBirthDatesTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

TEST_F(ImportBirthDatesServerTest, TwoSetBirthDatesOfOneIdentificationShowTheWindowInAnyOrder) {
    birthDatesOfOneIdentification();
}

// The code is stored as AbC, the rows say abc and ABC, and the second row has no name. Both must
// find the stored patient by the code without regard to case, and both results go into the
// pregnancy sampled one day later.
TEST_F(ImportTest, CaseOnlyCodeDifferenceAndIdOnlyRowGoToTheStoredPatient) {
    addExamination(1, "Stored", "Sue", QDate(1988, 1, 1), QDate(2026, 3, 2));
    exec("UPDATE OsPatient SET PatientCode = 'AbC' WHERE Pat_ID = 1");
    fill("Stored,Sue,2026-03-01,2026-03-01 10:00:00,AFP,30,1988-01-01,abc,\n"
         ",,2026-03-01,2026-03-01 10:01:00,HCG,20,,ABC,\n");
    ASSERT_EQ(runImport(), TImportResult::Finished);
    // The comparison in upper case would also count a second patient created under another
    // spelling of the code. The next check makes sure that the stored spelling was not overwritten
    // by that of the rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE UPPER(PatientCode) = 'ABC'"), 1);
    EXPECT_EQ(value("SELECT PatientCode FROM OsPatient WHERE Pat_ID = 1").toString(), "AbC");
    EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = 1").toString(), "Stored");
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = 1"), 1);
    EXPECT_DOUBLE_EQ(markValue(1001, "AFP").toDouble(), 30);
    EXPECT_DOUBLE_EQ(markValue(1001, "HCG").toDouble(), 20);
}

// The rows carry the ID of a stored patient under another last name. The user asks for a new ID,
// picks one that is in use, is asked again and then gives a free one.
TEST_F(ImportTest, MismatchAsksOnceAndRefusesATakenId) {
    addExamination(1, "Stored", "Sue", QDate(1988, 1, 1), QDate(2026, 3, 2));
    addExamination(2, "Other", "Olga", QDate(1980, 1, 1), QDate(2026, 1, 2));
    exec("UPDATE OsPatient SET PatientCode = 'M1' WHERE Pat_ID = 1");
    exec("UPDATE OsPatient SET PatientCode = 'TAKEN' WHERE Pat_ID = 2");
    fill("Wrong,Sue,2026-03-01,2026-03-01 10:00:00,AFP,30,1988-01-01,M1,\n"
         "Wrong,Sue,2026-03-01,2026-03-01 10:01:00,HCG,20,1988-01-01,M1,\n");
    // The first answer is written in lower case while the stored code is TAKEN, so its refusal
    // also shows that codes are compared without regard to case.
    answers.mismatches.push_back({false, TMismatchOption::ImportWithID, "taken"});
    answers.mismatches.push_back({false, TMismatchOption::ImportWithID, "M1NEW"});
    ASSERT_EQ(runImport(), TImportResult::Finished);
    // Both questions belong to the first row: the mismatch itself and the repeat after the refused
    // ID. A third would mean that the second row had been asked about separately.
    ASSERT_EQ(answers.mismatchAsked.size(), 2u) << "the second row of the ID follows the first one's answer";
    EXPECT_EQ(answers.mismatchAsked[1], std::make_pair(QString("taken"), 2));
    const int patId = count("SELECT Pat_ID FROM OsPatient WHERE PatientCode = 'M1NEW'");
    // Pat_ID 1 and 2 are the stored patients, so the new code must belong to a later number. The
    // test stops here if it does not, since the following counts would look at the wrong patient.
    ASSERT_GT(patId, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = :p", {{"p", patId}}), 1);
    EXPECT_TRUE(markValue(1001, "AFP").isNull()) << "the stored patient is untouched";
}

// The same patient comes back more than a year later. The new value needs a pregnancy of its own,
// and neither the value nor the sample date of the old one may change.
TEST_F(ImportTest, ReturningPatientGetsANewPregnancyAndTheOldOneIsUntouched) {
    addExamination(1, "Back", "Bea", QDate(1985, 2, 2), QDate(2025, 1, 10));
    exec("UPDATE OsPatient SET PatientCode = 'B1' WHERE Pat_ID = 1");
    exec("UPDATE OsPatMark SET AFP = 40 WHERE PatPreg_ID = 1001");
    fill("Back,Bea,2026-03-01,2026-03-01 10:00:00,AFP,55,1985-02-02,B1,\n");
    ASSERT_EQ(runImport(), TImportResult::Finished);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = 1"), 2);
    EXPECT_DOUBLE_EQ(markValue(1001, "AFP").toDouble(), 40);
    EXPECT_EQ(value("SELECT SampleDate FROM OsPatPreg WHERE PatPreg_ID = 1001").toDate(), QDate(2025, 1, 10));
    // The highest number is the pregnancy just made. Had none been made, this would be 1001 again
    // and the value read would be 40 instead of 55.
    const int newPreg = count("SELECT MAX(PatPreg_ID) FROM OsPatPreg WHERE Pat_ID = 1");
    EXPECT_DOUBLE_EQ(markValue(newPreg, "AFP").toDouble(), 55);
}

// Shifts the sample date against a stored one of 2026-03-01. The rows of 2026-01-20 and 2026-04-10
// make a second pregnancy and leave AFP at 40; the row of 2026-03-11 counts as the same sample and
// replaces it with 50.
TEST_F(ImportTest, DateWindowOfTheSameSample) {
    // 40 days before the stored sample is another sample now, as is 40 days after.
    for (const int days : {-40, 40, 10}) {
        SCOPED_TRACE(days);
        for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc", "OsPatPreg",
                              "OsPatient"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        addExamination(1, "Win", "Wanda", QDate(1985, 2, 2), QDate(2026, 3, 1));
        exec("UPDATE OsPatient SET PatientCode = 'W1' WHERE Pat_ID = 1");
        exec("UPDATE OsPatMark SET AFP = 40 WHERE PatPreg_ID = 1001");
        dm->TblPatient.refresh();
        const QString d = QDate(2026, 3, 1).addDays(days).toString(Qt::ISODate);
        // The same place is filled twice, once for the date column and once inside the date-time,
        // so both always name the same day.
        fill(QStringLiteral("Win,Wanda,%1,%1 10:00:00,AFP,50,1985-02-02,W1,\n").arg(d));
        // Only a row that falls into the stored pregnancy meets a stored AFP and raises the
        // question. For the other two offsets no answer is scripted, since none should be asked
        // for.
        if (days == 10)
            answers.existing.push_back(true);
        ASSERT_EQ(runImport(), TImportResult::Finished);
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = 1"), days == 10 ? 1 : 2);
        EXPECT_DOUBLE_EQ(markValue(1001, "AFP").toDouble(), days == 10 ? 50 : 40);
        EXPECT_TRUE(answers.existing.empty());
    }
}

// Answering false keeps the stored AFP, yet the rejected line must still leave the download table.
// The HCG line beside it meets an empty column, so it is stored without a question.
TEST_F(ImportTest, ExistingValueKeptDropsTheLine) {
    addExamination(1, "Keep", "Kay", QDate(1985, 2, 2), QDate(2026, 3, 1));
    exec("UPDATE OsPatient SET PatientCode = 'K1' WHERE Pat_ID = 1");
    exec("UPDATE OsPatMark SET AFP = 40 WHERE PatPreg_ID = 1001");
    exec("UPDATE OsPatRisks SET BioChemRisk = 250 WHERE PatPreg_ID = 1001");
    fill("Keep,Kay,2026-03-02,2026-03-02 10:00:00,AFP,41,1985-02-02,K1,\n"
         "Keep,Kay,2026-03-02,2026-03-02 10:00:00,HCG,41,1985-02-02,K1,\n");
    answers.existing.push_back(false);
    ASSERT_EQ(runImport(), TImportResult::Finished);
    EXPECT_DOUBLE_EQ(markValue(1001, "AFP").toDouble(), 40);
    EXPECT_DOUBLE_EQ(markValue(1001, "HCG").toDouble(), 41);
    // Nothing was replaced, so the stored risk stays, although a value was added to the same
    // record. ReplacedValueClearsMomsAndRisks shows the opposite case.
    EXPECT_EQ(count("SELECT BioChemRisk FROM OsPatRisks WHERE PatPreg_ID = 1001"), 250);
    EXPECT_EQ(kvtLines(), 0);
}

// The MoM and the risk were computed from the old value of 40. Once 45 takes its place they would
// describe a value that is no longer stored, so both must become NULL.
TEST_F(ImportTest, ReplacedValueClearsMomsAndRisks) {
    addExamination(1, "Repl", "Rita", QDate(1985, 2, 2), QDate(2026, 3, 1));
    exec("UPDATE OsPatient SET PatientCode = 'P1' WHERE Pat_ID = 1");
    exec("UPDATE OsPatMark SET AFP = 40, AFPMoM = 1.1 WHERE PatPreg_ID = 1001");
    exec("UPDATE OsPatRisks SET BioChemRisk = 250 WHERE PatPreg_ID = 1001");
    fill("Repl,Rita,2026-03-02,2026-03-02 10:00:00,AFP,45,1985-02-02,P1,\n");
    answers.existing.push_back(true);
    ASSERT_EQ(runImport(), TImportResult::Finished);
    EXPECT_DOUBLE_EQ(markValue(1001, "AFP").toDouble(), 45);
    EXPECT_TRUE(markValue(1001, "AFPMoM").isNull());
    EXPECT_TRUE(value("SELECT BioChemRisk FROM OsPatRisks WHERE PatPreg_ID = 1001").isNull());
}

// On both engines: on a server the writes of the saving wait to go with
// the statements that follow, and the new records' rows table by table.
class ImportFailureTest : public ImportTest {
protected:
    void errorInTheMiddleOfTheSaving();
};

class ImportFailureServerTest : public ImportFailureTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

TEST_F(ImportFailureTest, ErrorInTheMiddleOfTheSavingLeavesTheDatabaseAsBefore) { errorInTheMiddleOfTheSaving(); }
TEST_F(ImportFailureServerTest, ErrorInTheMiddleOfTheSavingLeavesTheDatabaseAsBefore) {
    errorInTheMiddleOfTheSaving();
}

void ImportFailureTest::errorInTheMiddleOfTheSaving() {
    // The third new patient duplicates a stored one (name, birth date and
    // sample date): the rule refuses it after the first two were written
    // (the first through the record tables, the second by the set form).
    addExamination(1, "Dup", "Dora", QDate(1985, 2, 2), QDate(2026, 3, 1));
    // The first two patients are new and could be saved alone. The last one agrees with the stored
    // patient in name, birth date and sample date, so the run must fail only after it has already
    // written something.
    fill("Aaa,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,F1,\n"
         "Bbb,Bea,2026-03-01,2026-03-01 10:00:00,AFP,32,1991-01-01,F3,\n"
         "Dup,Dora,2026-03-01,2026-03-01 10:00:00,AFP,31,1985-02-02,F2,\n");
    const int patients = count("SELECT COUNT(*) FROM OsPatient");
    const int pregnancies = count("SELECT COUNT(*) FROM OsPatPreg");
    const int marks = count("SELECT COUNT(*) FROM OsPatMark");
    EXPECT_EQ(runImport(), TImportResult::Failed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient"), patients);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg"), pregnancies);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatMark"), marks);
    // All three lines are still there, including those of the two patients that had been written
    // before the failure, so the user can run the same import again.
    EXPECT_EQ(kvtLines(), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsKORVal"), 3) << "the work rows stay";
    // A failed save must not leave the patient dataset in edit or insert, or the second run below
    // would start from a half-entered record.
    EXPECT_EQ(dm->TblPatient.state(), platform::db::DataSetState::Browse);
    // Once the stored patient is gone the same lines import without doubling.
    exec("DELETE FROM OsPatient WHERE Pat_ID = 1");
    dm->TblPatient.refresh();
    ASSERT_EQ(runImport(), TImportResult::Finished);
    // Exactly three patients show that the work rows left by the failed run were not imported in
    // addition to the lines read again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE PatientCode IN ('F1', 'F2', 'F3')"), 3);
    EXPECT_EQ(kvtLines(), 0);
}

// The duplicate check runs where the patient row's save runs it, against
// what is stored by then: a second new patient of the run, or a patient
// renamed by the import, with the names, birth date and sample date of
// another is refused, in either form; another sample date is no duplicate.
// On a server the set form answers the checks of a page of rows from one
// read of the page's names and from what it wrote since.
class ImportDuplicatesTest : public ImportTest {
protected:
    void duplicatesMadeByTheRunItself();
};

class ImportDuplicatesServerTest : public ImportDuplicatesTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

TEST_F(ImportDuplicatesTest, DuplicatesMadeByTheRunItselfAreRefusedInBothForms) { duplicatesMadeByTheRunItself(); }
TEST_F(ImportDuplicatesServerTest, DuplicatesMadeByTheRunItselfAreRefusedInBothForms) {
    duplicatesMadeByTheRunItself();
}

// Drives a table of duplicate cases through the import. A refused case must store nothing at all,
// not even the earlier patients of the run, and an accepted one must add exactly its own patients.
void ImportDuplicatesTest::duplicatesMadeByTheRunItself() {
    // New patients of a first page of rows, so that the patients of the case
    // come on a page the set form writes on its own.
    QString firstPage;
    // The number is padded to three digits, giving Fill000 to Fill499 with the codes F000 to F499.
    // The names used in the second-page cases, such as Twin, Same and Zanew, sort behind these.
    for (int i = 0; i < 500; ++i)
        firstPage += QStringLiteral("Fill%1,Fay,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,F%1,\n").arg(i, 3, 10, QChar('0'));
    const struct {
        const char* what;
        const char* lines;
        TMismatchOption rename; // the answer to the mismatch of the renamed patient, if any
        TImportResult result;
        bool secondPage = false;
    } cases[] = {
        {"two new patients alike",
         "Twin,Tess,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,W1,\n"
         "Twin,Tess,2026-03-01,2026-03-01 10:00:00,AFP,31,1990-01-01,W2,\n",
         TMismatchOption::None, TImportResult::Failed},
        {"two new patients alike but for the sample date",
         "Twin,Tess,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,W1,\n"
         "Twin,Tess,2026-03-09,2026-03-09 10:00:00,AFP,31,1990-01-01,W2,\n",
         TMismatchOption::None, TImportResult::Finished},
        {"a stored patient renamed like another",
         "Same,Sam,2026-03-01,2026-03-01 10:00:00,AFP,30,1980-01-01,RN,\n", TMismatchOption::ImportedData,
         TImportResult::Failed},
        {"a stored patient renamed like a new one of the run",
         "Anew,Ada,2026-03-01,2026-03-01 10:00:00,AFP,29,1980-01-01,AN,\n"
         "Anew,Ada,2026-03-01,2026-03-01 10:00:00,AFP,30,1980-01-01,RN,\n",
         TMismatchOption::ImportedData, TImportResult::Failed},
        {"two new patients alike on a second page",
         "Twin,Tess,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,W1,\n"
         "Twin,Tess,2026-03-01,2026-03-01 10:00:00,AFP,31,1990-01-01,W2,\n",
         TMismatchOption::None, TImportResult::Failed, true},
        {"a stored patient renamed like a new one of the run on a second page",
         "Zanew,Ada,2026-03-01,2026-03-01 10:00:00,AFP,29,1980-01-01,AN,\n"
         "Zanew,Ada,2026-03-01,2026-03-01 10:00:00,AFP,30,1980-01-01,RN,\n",
         TMismatchOption::ImportedData, TImportResult::Failed, true},
        {"new patients alike but for the birth date on a second page",
         "Twin,Tess,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,W1,\n"
         "Twin,Tess,2026-03-01,2026-03-01 10:00:00,AFP,31,1990-01-02,W2,\n",
         TMismatchOption::None, TImportResult::Finished, true},
        {"two new patients alike, named outside Windows-1252, on a second page",
         "\u0141\u0119cka,Zo\u00eb \u0396\u03c9\u03ae,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,W1,\n"
         "\u0141\u0119cka,Zo\u00eb \u0396\u03c9\u03ae,2026-03-01,2026-03-01 10:00:00,AFP,31,1990-01-01,W2,\n",
         TMismatchOption::None, TImportResult::Failed, true},
        {"new patients named outside Windows-1252 but for one letter",
         "\u0141\u0119cka,Zo\u00eb,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,W1,\n"
         "\u0141\u0119cko,Zo\u00eb,2026-03-01,2026-03-01 10:00:00,AFP,31,1990-01-01,W2,\n",
         TMismatchOption::None, TImportResult::Finished},
        {"a new patient alike a stored one on a second page",
         "Same,Sam,2026-03-01,2026-03-01 10:00:00,AFP,30,1980-01-01,S2,\n", TMismatchOption::None,
         TImportResult::Failed, true},
    };
    // On the server the set form (the line-by-line form is the reference it is checked against above).
    std::vector<TImportForm> forms{TImportForm::Set};
    // The set form runs on both engines; the line-by-line form is put in front of it only on the
    // local one.
    if (engineKind() == dbtest::EngineKind::Local)
        forms.insert(forms.begin(), TImportForm::LineByLine);
    for (const auto& c : cases)
        for (const TImportForm form : forms) {
            SCOPED_TRACE(std::string(c.what) + (form == TImportForm::Set ? ", set form" : ", line by line"));
            for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc", "OsPatPreg",
                                  "OsPatient", "KVT_REC4"})
                exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
            // Both stored patients share birth date and sample date and differ only in name.
            // Giving patient 2, whose code is RN, the name Same, Sam therefore makes a complete
            // duplicate of patient 1, while the rename alone would be allowed.
            addExamination(1, "Same", "Sam", QDate(1980, 1, 1), QDate(2026, 3, 1));
            addExamination(2, "Other", "Olga", QDate(1980, 1, 1), QDate(2026, 3, 1));
            exec("UPDATE OsPatient SET PatientCode = 'RN' WHERE Pat_ID = 2");
            dm->TblPatient.refresh();
            // The case text is converted from UTF-8 because some names contain letters outside
            // Windows-1252. The 500 filling rows are put in front only for the second-page cases.
            fill((c.secondPage ? firstPage : QString()) + QString::fromUtf8(c.lines));
            answers = ScriptedAnswers{};
            // Only the rename cases carry a code that belongs to a patient of another name, so
            // only they need an answer to the mismatch question.
            if (c.rename != TMismatchOption::None)
                answers.mismatches.push_back({false, c.rename, {}});
            // Counted after the two stored patients were put back, so the comparison below covers
            // only what this run added.
            const int patients = count("SELECT COUNT(*) FROM OsPatient");
            const qsizetype shown = dialogs.texts().size();
            EXPECT_EQ(KORVENTADownload(*dl, answers, nullptr, settings, form), c.result)
                << dialogs.texts().mid(shown).join("\n").toStdString();
            if (c.result == TImportResult::Failed) {
                // A run can fail for many reasons. The wording makes sure that it was the
                // duplicate rule that refused this one.
                EXPECT_TRUE(dialogs.texts().mid(shown).join("\n").contains("identical name"));
                EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient"), patients) << "nothing stored";
                // The rename must be undone together with everything else, so patient 2 still has
                // the old name.
                EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = 2").toString(), "Other");
            } else {
                // Each accepted case brings two new patients, and the filling rows add 500 more.
                // The second-page case with differing birth dates thus ends at the earlier count
                // plus 502.
                EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient"), patients + 2 + (c.secondPage ? 500 : 0));
            }
        }
}

// Of the first four lines only the AFP of U1 can be stored. The others are unreadable, out of
// range or of an unknown analyte, and a further line arrives during the run. The clean-up may
// remove only what was saved.
TEST_F(ImportTest, CleanUpKeepsUnprocessedLines) {
    fill("Ok,Olga,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,U1,\n"
         "Ok,Olga,2026-03-01,2026-03-01 10:00:00,HCG,pos,1990-01-01,U1,\n"
         "Big,Bert,2026-03-01,2026-03-01 10:00:00,AFP,100000.5,1990-01-01,U2,\n"
         "Odd,Otto,2026-03-01,2026-03-01 10:00:00,XYZ,3,1990-01-01,U3,\n");
    // Lena's line is added after the rows were validated, so the run knows nothing about it. A
    // clean-up that emptied the whole table would lose it.
    answers.validate = [this](TValidation& v) {
        v.ValidateAll();
        // A line the analyser writes while the import runs.
        fill("Late,Lena,2026-03-01,2026-03-01 11:00:00,AFP,33,1990-01-01,U4,\n");
        return true;
    };
    ASSERT_EQ(runImport(), TImportResult::Finished);
    EXPECT_TRUE(dialogs.texts().join("\n").contains("\"pos\""));
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE PatientCode = 'U1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE PatientCode IN ('U2', 'U3', 'U4')"), 0);
    // Five lines were written in total and one was saved, which leaves four.
    EXPECT_EQ(kvtLines(), 4) << "the unreadable, the out-of-range, the unknown and the late line stay";
    // U1 had two lines. The one left is the HCG line with pos, so the clean-up goes by the single
    // line and not by the patient.
    EXPECT_EQ(count("SELECT COUNT(*) FROM KVT_REC4 WHERE PatID = 'U1'"), 1);
}

// A false answer from the validation step ends the run as Cancelled before anything is stored, and
// the line stays for a later import.
TEST_F(ImportTest, CancelledValidationStoresNothing) {
    fill("Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,V1,\n");
    answers.validate = [](TValidation&) { return false; };
    EXPECT_EQ(runImport(), TImportResult::Cancelled);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE PatientCode = 'V1'"), 0);
    EXPECT_EQ(kvtLines(), 1);
}

// The same kind of nameless row is imported twice under different codes. With the setting the code
// becomes the last name, without it the name stays NULL instead of being filled with something
// made up.
TEST_F(ImportTest, NamelessNewPatientGetsItsIdOnlyWithCreateName) {
    fill(",,2026-03-01,2026-03-01 10:00:00,AFP,30,,Z1,\n");
    settings.createNameFromPatId = true;
    ASSERT_EQ(runImport(), TImportResult::Finished);
    EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE PatientCode = 'Z1'").toString(), "Z1");
    fill(",,2026-03-01,2026-03-01 10:00:00,AFP,30,,Z2,\n");
    settings.createNameFromPatId = false;
    ASSERT_EQ(runImport(), TImportResult::Finished);
    EXPECT_TRUE(value("SELECT LastName FROM OsPatient WHERE PatientCode = 'Z2'").isNull());
}

// The row is four days later than the stored sample and still belongs to it. With the setting off
// its value is stored but its date is not taken over.
TEST_F(ImportTest, SamplingDateKeptWithoutTheSetting) {
    addExamination(1, "Date", "Dina", QDate(1985, 2, 2), QDate(2026, 3, 1));
    exec("UPDATE OsPatient SET PatientCode = 'D1' WHERE Pat_ID = 1");
    fill("Date,Dina,2026-03-05,2026-03-05 10:00:00,AFP,30,1985-02-02,D1,\n");
    settings.useSamplingDate = false;
    ASSERT_EQ(runImport(), TImportResult::Finished);
    EXPECT_EQ(value("SELECT SampleDate FROM OsPatPreg WHERE PatPreg_ID = 1001").toDate(), QDate(2026, 3, 1));
    EXPECT_DOUBLE_EQ(markValue(1001, "AFP").toDouble(), 30);
}

// The script names a column that does not exist, so it cannot run unnoticed: whether it was
// executed shows in the result of the import and in the messages.
TEST_F(ImportTest, PreDownloadScriptRunsOnlyWhenAllowedAndReportsErrors) {
    fill("Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,S1,\n");
    // The script is looked for in the folder of the database, so the test has to write it there.
    QFile script(dm->OssiraConnection.folder() + "/PreDownload.sql");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("UPDATE KVT_REC4 SET NoSuchColumn = 1");
    script.close();
    // Cancelling at the validation keeps the line in the download table, so the second run has
    // something to import as well.
    answers.validate = [](TValidation&) { return false; };
    EXPECT_EQ(runImport(), TImportResult::Cancelled) << "not run without the setting";
    // Said, with the setting that would run it, not passed over in silence.
    const QStringList said = dialogs.texts().filter("PreDownload.sql");
    // Exactly one message may mention the script, so the user is told once and not at several
    // steps.
    ASSERT_EQ(said.size(), 1) << dialogs.texts().join("\n").toStdString();
    EXPECT_TRUE(said.front().contains(QDir::toNativeSeparators(script.fileName())));
    EXPECT_TRUE(said.front().contains("was not run: the setting \"Run PreDownload.sql\" (Import/Export) is off"))
        << said.front().toStdString();
    settings.runPreDownload = true;
    // With the setting on, the failing script ends the run as Failed. The scripted validation
    // would have given Cancelled, so the run stopped before reaching it.
    EXPECT_EQ(runImport(), TImportResult::Failed);
    EXPECT_TRUE(dialogs.texts().join("\n").contains("NoSuchColumn", Qt::CaseInsensitive))
        << dialogs.texts().join("\n").toStdString();
    EXPECT_FALSE(dl->KorValTable.active());
}

// The import's statements on the database server.
class ImportServerTest : public ImportTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

// Puts a returning patient with a code in other case, a replicate group, a new patient and an
// unreadable result into one run on the server. Of the four lines only the one with pos may
// remain.
TEST_F(ImportServerTest, ReplicatesNewAndReturningPatientsAndTheCleanUp) {
    addExamination(1, "Back", "Bea", QDate(1985, 2, 2), QDate(2025, 1, 10));
    exec("UPDATE OsPatient SET PatientCode = 'B1' WHERE Pat_ID = 1");
    fill("Back,Bea,2026-03-01,2026-03-01 10:00:00,AFP,55,1985-02-02,b1,\n"
         "Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,R1,\n"
         "Roe,Ann,2026-03-01,2026-03-01 10:01:00,AFP,31,1990-01-01,R1,\n"
         "Roe,Ann,2026-03-01,2026-03-01 10:02:00,HCG,pos,1990-01-01,R1,\n");
    answers.replicates.push_back(chooseSecond);
    ASSERT_EQ(runImport(), TImportResult::Finished) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = 1"), 2);
    const int pregId = count("SELECT g.PatPreg_ID FROM OsPatPreg g, OsPatient p WHERE g.Pat_ID = p.Pat_ID AND "
                             "p.PatientCode = 'R1'");
    EXPECT_DOUBLE_EQ(markValue(pregId, "AFP").toDouble(), 31);
    EXPECT_EQ(kvtLines(), 1) << "the unreadable line stays";
}

// ---- The set form against the line-by-line form ----

// One fixture with what the set form works out without the record tables'
// rules: replicates, an inconsistent name, mismatches (one answered with the
// imported name on a record locked by old medians), values already stored
// (one kept, two replaced: their MoMs and risks cleared and the risk row's
// save run again, once for a patient whose export flag is 0, whose pregnancy
// the patient's save then stores without its own rules), returning patients
// (the first new pregnancy through the record tables, which are then used
// for the rest of that patient's rows, a later one from their pattern), a code that differs only in case, new patients (one with
// two rows, one nameless, one whose row clears derived values), a referring
// doctor's code taken and one kept under the lock, a patient with two
// pregnancies, a date of birth a century late, none at all, ages at delivery
// from a due date or none, a pregnancy without a marker row, an analyte that
// is none of the markers and an unreadable result. It is imported once in
// each form from the same start, with the default settings and with "Use
// sampling date" off and "Create Name from PatID" on; everything stored must
// be the same.
class ImportFormsTest : public ImportTest {
protected:
    // Brings the database and the scripted answers to one fixed start. It is called before each
    // form and each group of settings, so whatever the previous import changed has to be removed
    // or set again here.
    void prepare() {
        for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc", "OsPatPreg",
                              "OsPatient", "KVT_REC4"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // The referring doctor is not among the tables emptied above, so the row is deleted before
        // it is inserted; a second call would otherwise insert the same key again.
        exec("DELETE FROM OsRefer WHERE Refer_ID = 900");
        exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, LastName) VALUES (900, 'DOC9', 'Nine')");
        struct StoredPatient {
            int id;
            const char* last;
            const char* first;
            QVariant dob;
            QDate sample;
            const char* code;
        };
        // The pregnancy of each patient is numbered 1000 above its id, and the updates below rely
        // on that: 1006 is the pregnancy of Lock, 1014 that of Flag. A patient added here needs an
        // id that keeps both numbers free.
        const StoredPatient stored[] = {
            {1, "Keep", "Kay", QDate(1985, 2, 2), QDate(2026, 3, 1), "K1"},
            {2, "Stored", "Sue", QDate(1988, 1, 1), QDate(2026, 3, 1), "S1"},
            {3, "Match", "Mia", QDate(1981, 5, 5), QDate(2026, 3, 3), "M1"},
            {4, "Back", "Bea", QDate(1985, 2, 2), QDate(2025, 1, 10), "B1"},
            {5, "Case", "Cleo", QDate(1992, 7, 7), QDate(2026, 3, 2), "AbC"},
            {6, "Lock", "Lou", QDate(1979, 9, 9), QDate(2026, 3, 1), "L1"},
            {7, "Refer", "Rita", QDate(1983, 3, 3), QDate(2026, 3, 1), "R2"},
            {8, "Twice", "Tia", QDate(1987, 7, 7), QDate(2026, 1, 5), "T2"},
            {9, "Noreg", "Ned", QVariant(QMetaType(QMetaType::QDate)), QDate(2026, 3, 1), "NR"},
            {10, "Future", "Fay", QDate(2095, 5, 5), QDate(2026, 3, 1), "F2"},
            {11, "Edd", "Eve", QDate(1990, 10, 10), QDate(2026, 3, 1), "E1"},
            {12, "Eddno", "Eva", QDate(1990, 11, 11), QDate(2026, 3, 1), "E2"},
            {13, "Nomark", "Nora", QDate(1991, 1, 1), QDate(2026, 3, 1), "NM"},
            {14, "Flag", "Fred", QDate(1984, 4, 4), QDate(2026, 3, 1), "FL"},
            {15, "Zeta", "Zoe", QDate(1986, 6, 6), QDate(2025, 2, 2), "Z1"},
        };
        for (const StoredPatient& p : stored) {
            addExamination(p.id, p.last, p.first, p.dob, p.sample);
            exec("UPDATE OsPatient SET PatientCode = :c WHERE Pat_ID = :p", {{"c", p.code}, {"p", p.id}});
        }
        // These pregnancies already hold an AFP, so their rows raise the question about a stored
        // value. The MoMs and risks set beside it make it visible whether a replacement cleared
        // them and a refusal left them alone.
        exec("UPDATE OsPatMark SET AFP = 40, AFPMoM = 1.1, AFPCorrMoM = 1.05 WHERE PatPreg_ID IN (1001, 1002)");
        exec("UPDATE OsPatMark SET AFP = 50, AFPMoM = 1.2, AFPCorrMoM = 1.15, HCGCorrMoM = 0.9 WHERE PatPreg_ID = 1014");
        exec("UPDATE OsPatRisks SET BioChemRisk = 250, AgeRisk = 300, TripleTest = 280 WHERE PatPreg_ID IN (1001, "
             "1002, 1014)");
        exec("UPDATE OsPatient SET Exportflag = 1 WHERE Pat_ID = 14");
        // The locked record: computed with a median list that is no longer active.
        exec("UPDATE OsPatMark SET AFPMedianList = :l, AFPCorrMoM = 1.3 WHERE PatPreg_ID = 1006",
             {{"l", Settings.MedianListAFP + 2}});
        // Both pregnancies point to doctor 900 but carry the outdated text OLD. The import should
        // bring in that doctor's code DOC9 for 1007, while 1006 is locked and has to keep OLD.
        exec("UPDATE OsPatPreg SET Refer1_ID = 900, Refer1 = 'OLD' WHERE PatPreg_ID IN (1006, 1007)");
        // A second pregnancy, and due dates.
        exec("INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, PregSerialNum, SampleDate) VALUES (1108, 8, 2, '2026-03-01')");
        // The pregnancy was inserted by plain SQL, which makes no dependent rows, so they are
        // added by hand. It is sampled on 2026-03-01 and the patient's first one on 2026-01-05, so
        // the patient's two lines go to different pregnancies.
        for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth"})
            exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (8, 1108)").arg(QLatin1String(t)));
        // Pregnancies 1011 and 1012 have the same gestational age and differ only in the due date.
        // The first should end with an age at delivery, the second without one.
        exec("UPDATE OsPatPreg SET GAWSample = 16, EDD = '2026-08-01' WHERE PatPreg_ID = 1011");
        exec("UPDATE OsPatPreg SET GAWSample = 16 WHERE PatPreg_ID = 1012");
        exec("DELETE FROM OsPatMark WHERE PatPreg_ID = 1013");
        // The changes above went past the datasets, so the open ones must be read again; a closed
        // one reads current rows when it is opened.
        for (platform::db::Table* t : {&dm->TblPatient, &dm->TblPatPreg, &dm->TblPatMark, &dm->TblPatRisk})
            if (t->active())
                t->refresh();
        // The order of these lines is not the order in which the questions come. Keep and Stored
        // stand at the top and Flag near the end, yet the answers below are queued for Flag, Keep
        // and Stored, that is by last name.
        fill("Keep,Kay,2026-03-02,2026-03-02 10:00:00,AFP,41,1985-02-02,K1,\n"
             "Keep,Kay,2026-03-02,2026-03-02 10:01:00,HCG,41,1985-02-02,K1,\n"
             "Keep,Kay,2026-03-02,2026-03-02 10:02:00,XYZ,3,1985-02-02,K1,\n"
             "Stored,Sue,2026-03-02,2026-03-02 10:00:00,AFP,45,1988-01-01,S1,\n"
             "Stored,Sue,2026-03-02,2026-03-02 10:01:00,UE3,\"1,5\",1988-01-01,S1,\n"
             "Match,Other,2026-03-03,2026-03-03 10:00:00,AFP,33,1981-05-05,M1,\n"
             "Back,Bea,2026-03-01,2026-03-01 10:00:00,AFP,55,1985-02-02,B1,\n"
             "Case,Cleo,2026-03-02,2026-03-02 10:00:00,HCG,22,1992-07-07,abc,\n"
             ",,2026-03-02,2026-03-02 10:01:00,AFP,23,,ABC,\n"
             ",,2026-03-02,2026-03-02 10:01:00,AFP,24,,Q9,\n"
             "Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,R1,\n"
             "Roe,Ann,2026-03-01,2026-03-01 10:01:00,AFP,31,1990-01-01,R1,\n"
             "Roe,Ann,2026-03-01,2026-03-01 10:02:00,AFP,32,1990-01-01,R1,\n"
             "Roe,Ann,2026-03-01,2026-03-01 10:03:00,HCG,pos,1990-01-01,R1,\n"
             "Miller,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,,C1,\n"
             "Muller,Ann,2026-03-01,2026-03-01 10:01:00,HCG,20,,C1,\n"
             "New,Nia,2026-03-04,2026-03-04 10:00:00,HCG,125,1995-03-03,N1,\n"
             "New,Nia,2026-03-04,2026-03-04 10:01:00,AFP,40,1995-03-03,N1,\n"
             "Locke,Lou,2026-03-02,2026-03-02 10:00:00,AFP,35,1979-09-09,L1,\n"
             "Refer,Rita,2026-03-02,2026-03-02 10:00:00,AFP,36,1983-03-03,R2,\n"
             "Twice,Tia,2026-01-07,2026-01-07 10:00:00,AFP,37,1987-07-07,T2,\n"
             "Twice,Tia,2026-03-02,2026-03-02 10:00:00,HCG,38,1987-07-07,T2,\n"
             "Noreg,Ned,2026-03-02,2026-03-02 10:00:00,AFP,39,,NR,\n"
             "Future,Fay,2026-03-02,2026-03-02 10:00:00,AFP,40,,F2,\n"
             "Edd,Eve,2026-03-02,2026-03-02 10:00:00,AFP,41,1990-10-10,E1,\n"
             "Eddno,Eva,2026-03-02,2026-03-02 10:00:00,AFP,42,1990-11-11,E2,\n"
             "Nomark,Nora,2026-03-02,2026-03-02 10:00:00,AFP,43,1991-01-01,NM,\n"
             "Flag,Fred,2026-03-02,2026-03-02 10:00:00,AFP,55,1984-04-04,FL,\n"
             ",,2026-03-01,2026-03-01 10:00:00,HCG,44,,Z1,\n");
        answers = ScriptedAnswers{};
        // Roe's three AFP lines form the only replicate group, and the second of them, 31, is the
        // one kept.
        answers.replicates.push_back(chooseSecond);
        answers.inconsistencies.push_back([](TInconsistencyCase& c) { return c.UseNameForAll(c.group().front()) == 0; });
        // Locke (the imported name on the locked record), then Match.
        answers.mismatches.push_back({false, TMismatchOption::ImportedData, {}});
        answers.mismatches.push_back({false, TMismatchOption::StoredData, {}});
        answers.existing = {true, false, true}; // Flag and Stored take the imported value, Keep keeps its own
        answers.validate = [](TValidation& v) {
            v.ValidateAll();
            // A new patient's row edited in the grid: its derived values are cleared too.
            for (int i = 0; i < v.Count(); ++i)
                if (TWorkRow r = v.Row(i); r.patId == QLatin1String("N1") && r.analytName == QLatin1String("AFP")) {
                    // Row() fills a local copy, so the change takes effect only through SetRow.
                    // The flag is set on a new patient, who has no derived values from before, to
                    // see that both forms handle it alike.
                    r.delRisk = 1;
                    v.SetRow(i, r);
                }
            return true;
        };
        // The marker set the last calculation left: the risk row's save goes by it.
        AvailableMarkers = TMarkerSet();
        // The set is filled again for each form, because it influences how the risk row is saved
        // and a difference left by the first form would show up as a false mismatch.
        for (TMarker m : {TMarker::AFP, TMarker::HCG, TMarker::uE3})
            AvailableMarkers.include(m);
    }

    // Every row of the record tables and of the import's tables, without the
    // keys the engine gives (a row names its patient by code) and the time
    // of creation.
    QStringList stored() {
        // The second form starts from emptied tables but may be given other key numbers, and the
        // time stamps differ in any case. These columns would make equal results look unequal, so
        // they are left out.
        const QStringList skipped{"Pat_ID",     "PatPreg_ID", "PatMark_ID", "PatScan_ID", "PatRisk_ID",
                                  "PatBirth_ID", "PatMisc_ID", "ZKorVal",    "KVTLine",    "CreatedDate", "CalculationDate"};
        // Rows are ordered by patient code and then by pregnancy key. The key itself may differ
        // between the forms, but the order of one patient's pregnancies does not depend on its
        // value, so rows with the same content meet at the same place.
        const std::vector<std::pair<QString, QString>> reads{
            {"OsPatient", "SELECT * FROM OsPatient ORDER BY PatientCode"},
            {"OsPatPreg", "SELECT p.PatientCode AS Owner, t.* FROM OsPatPreg t JOIN OsPatient p ON p.Pat_ID = t.Pat_ID "
                          "ORDER BY p.PatientCode, t.PatPreg_ID"},
            {"OsKORVal", "SELECT * FROM OsKORVal ORDER BY ZKorVal"},
            {"KVT_REC4", "SELECT * FROM KVT_REC4 ORDER BY Lastname, Firstname, \"Time\", Analyt"}};
        std::vector<std::pair<QString, QString>> all = reads;
        for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            all.emplace_back(QLatin1String(t), QStringLiteral("SELECT p.PatientCode AS Owner, t.* FROM %1 t JOIN OsPatient "
                                                              "p ON p.Pat_ID = t.Pat_ID ORDER BY p.PatientCode, t.PatPreg_ID")
                                                   .arg(QLatin1String(t)));
        QStringList out;
        for (const auto& [table, sql] : all) {
            platform::db::Query q(db.get(), "dump");
            // The hook has to be set before open(), since that is when it runs.
            q.beforeOpen = EnableQueryEncryption;
            q.setSql(sql);
            q.open();
            for (; !q.eof(); q.next()) {
                QStringList cells;
                // Without a sample date the ages are reckoned to the moment of the save.
                const bool agesToNow = table == QLatin1String("OsPatPreg") && q["SampleDate"].isNull();
                // Ages of a pregnancy without a sample date depend on the moment of saving, so
                // they are replaced by a fixed text. Whether such an age is NULL is still
                // compared.
                for (const auto& f : q.fields()) {
                    if (skipped.contains(f->fieldName(), Qt::CaseInsensitive))
                        continue;
                    const QVariant v = f->value();
                    const bool age = f->fieldName() == QLatin1String("AgeSampling") ||
                                     f->fieldName() == QLatin1String("AgeDelivery");
                    // NULL is written out as the word null, so it differs from an empty text,
                    // which leaves nothing after the equals sign. Doubles get 17 significant
                    // digits, enough to tell any two different values apart, so even a difference
                    // in the last bit is found.
                    cells << f->fieldName() + '=' +
                                 (v.isNull()                            ? QStringLiteral("null")
                                  : age && agesToNow                    ? QStringLiteral("(to the save)")
                                  : v.typeId() == QMetaType::Double     ? QString::number(v.toDouble(), 'g', 17)
                                                                        : v.toString());
                }
                out << table + ": " + cells.join(QStringLiteral(" | "));
            }
        }
        return out;
    }

    // The fixture imported line by line and then, from the same start, in
    // the set form; the two must have stored the same. Returns what was stored.
    QStringList importInBothForms(const TImportSettings& with) {
        // Index 0 holds the line-by-line result and index 1 that of the set form. The first one is
        // returned as the reference.
        std::array<QStringList, 2> result;
        for (const TImportForm form : {TImportForm::LineByLine, TImportForm::Set}) {
            SCOPED_TRACE(form == TImportForm::Set ? "set form" : "line by line");
            prepare();
            EXPECT_EQ(KORVENTADownload(*dl, answers, nullptr, with, form), TImportResult::Finished)
                << dialogs.texts().join("\n").toStdString();
            // An answer left over would mean that the fixture no longer raises the question it was
            // built for, and the comparison would then pass without testing it.
            EXPECT_TRUE(answers.replicates.empty() && answers.inconsistencies.empty() && answers.mismatches.empty() &&
                        answers.existing.empty())
                << "every question was asked";
            result[form == TImportForm::Set ? 1 : 0] = stored();
        }
        // The marker set made by prepare() is cleared so that it does not outlast the comparison.
        AvailableMarkers = TMarkerSet();
        // Two empty dumps would be equal too, so a minimum number of rows is demanded first.
        EXPECT_GT(result[0].size(), 80);
        EXPECT_EQ(result[0].size(), result[1].size()) << result[1].join('\n').toStdString();
        // The loop stops at the shorter dump, because the size check above only reports a
        // difference and does not end the test. Comparing row by row shows just those that differ.
        for (qsizetype i = 0; i < std::min(result[0].size(), result[1].size()); ++i)
            EXPECT_EQ(result[1][i].toStdString(), result[0][i].toStdString());
        return result[0];
    }

    // Runs the comparison under two groups of settings. It also checks single values, because two
    // forms that make the same mistake would still agree with each other.
    void importInBothForms() {
        {
            SCOPED_TRACE("the default settings");
            const QStringList lineByLine = importInBothForms(TImportSettings{});
            // The fixture reached what it is for (the database holds the set form's result).
            const QString all = lineByLine.join('\n');
            EXPECT_TRUE(all.contains("Result=pos")) << "the unreadable line stays";
            EXPECT_DOUBLE_EQ(markValue(1001, "AFP").toDouble(), 40) << "the kept value";
            EXPECT_DOUBLE_EQ(markValue(1002, "AFP").toDouble(), 45) << "the replaced value";
            EXPECT_TRUE(markValue(1002, "AFPMoM").isNull()) << "the replaced value's MoM cleared";
            EXPECT_TRUE(value("SELECT BioChemRisk FROM OsPatRisks WHERE PatPreg_ID = 1014").isNull());
            EXPECT_DOUBLE_EQ(markValue(1005, "AFP").toDouble(), 23) << "the code that differs in case";
            EXPECT_EQ(value("SELECT FirstName FROM OsPatient WHERE Pat_ID = 3").toString(), "Mia") << "the stored name kept";
            EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = 6").toString(), "Lock")
                << "the locked record keeps its last name";
            EXPECT_EQ(value("SELECT Refer1 FROM OsPatPreg WHERE PatPreg_ID = 1006").toString(), "OLD");
            // The code was taken from doctor 900 through the stored Refer1_ID; the imported line
            // itself names no doctor.
            EXPECT_EQ(value("SELECT Refer1 FROM OsPatPreg WHERE PatPreg_ID = 1007").toString(), "DOC9");
            // The date was stored as 2095-05-05, which lies after the sample. The saving moves it
            // back by a hundred years and keeps day and month.
            EXPECT_EQ(value("SELECT DOB FROM OsPatient WHERE Pat_ID = 10").toDate(), QDate(1995, 5, 5));
            // Without a birth date no age can be worked out, so the column must be NULL and not 0.
            EXPECT_TRUE(value("SELECT AgeSampling FROM OsPatPreg WHERE PatPreg_ID = 1009").isNull());
            EXPECT_FALSE(value("SELECT AgeDelivery FROM OsPatPreg WHERE PatPreg_ID = 1011").isNull());
            EXPECT_TRUE(value("SELECT AgeDelivery FROM OsPatPreg WHERE PatPreg_ID = 1012").isNull());
            EXPECT_DOUBLE_EQ(value("SELECT AFP FROM OsPatMark WHERE PatPreg_ID = 1013").toDouble(), 43)
                << "the pregnancy without a marker row gets one";
            // The HCG line of 2026-03-02 went to the patient's second pregnancy, sampled the day
            // before, and not to the first one of January.
            EXPECT_DOUBLE_EQ(value("SELECT HCG FROM OsPatMark WHERE PatPreg_ID = 1108").toDouble(), 38);
            EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = 4"), 2) << "the returning patient";
            EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = 15"), 2) << "the returning patient";
            EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE PatientCode IN ('R1', 'C1', 'N1', 'Q9')"), 4)
                << lineByLine.filter("OsPatient:").join('\n').toStdString();
            EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE PatientCode = 'C1'").toString(), "Miller");
            EXPECT_TRUE(value("SELECT LastName FROM OsPatient WHERE PatientCode = 'Q9'").isNull());
            EXPECT_DOUBLE_EQ(value("SELECT m.AFP FROM OsPatMark m JOIN OsPatient p ON p.Pat_ID = m.Pat_ID WHERE "
                                   "p.PatientCode = 'N1'")
                                 .toDouble(),
                             40);
            EXPECT_TRUE(all.contains("AnalytName=XYZ")) << "the row of an unknown analyte stays";
        }
        {
            SCOPED_TRACE("without the sampling date, with the name from PatID");
            TImportSettings with;
            with.useSamplingDate = false;
            with.createNameFromPatId = true;
            importInBothForms(with);
            EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE PatientCode = 'Q9'").toString(), "Q9");
            // Keep's HCG line is dated 2026-03-02 and was stored in this pregnancy, yet with the
            // setting off the sample date stays as it was.
            EXPECT_EQ(value("SELECT SampleDate FROM OsPatPreg WHERE PatPreg_ID = 1001").toDate(), QDate(2026, 3, 1));
        }
    }
};

TEST_F(ImportFormsTest, TheSetFormStoresWhatTheLineByLineFormStored) { importInBothForms(); }

class ImportFormsServerTest : public ImportFormsTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

TEST_F(ImportFormsServerTest, TheSetFormStoresWhatTheLineByLineFormStored) { importInBothForms(); }

// ---- Two workstations on one folder ----

constexpr const char* kChildFolder = "OSSIRA_IMPORT_CHILD_FOLDER";

// Another workstation: this test program running `test` as a child on the
// installation in `folder` (with `more` in its environment), started and
// waited for until it writes child.ready there; stopped by stopChild.
// Empty when it started, else why not.
QString startChild(QProcess& child, const QString& folder, const QString& test,
                   const QList<std::pair<QString, QString>>& more = {}) {
    // The same folder serves several children one after another. An old child.ready would report
    // the new child as ready before it holds anything, and an old child.stop would let it end at
    // once.
    QFile::remove(folder + "/child.ready");
    QFile::remove(folder + "/child.stop");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFolder, folder);
    for (const auto& [name, value] : more)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    // Error output goes into the same channel, so readAll() in the failure messages shows
    // everything the child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
    if (!child.waitForStarted())
        return QStringLiteral("the child did not start");
    QElapsedTimer t;
    t.start();
    // The short wait for the end of the child also serves as the pause between two looks at the
    // file. The loop ends when the file appears, when the child has ended early or after 30
    // seconds, so the file is checked once more below to tell these apart.
    while (!QFile::exists(folder + "/child.ready") && t.elapsed() < 30000 && !child.waitForFinished(20)) {
    }
    if (QFile::exists(folder + "/child.ready"))
        return {};
    // A child that is not ready must not be left running, as it could still take hold of the
    // installation later. Its output can be read completely once it has ended.
    child.kill();
    child.waitForFinished();
    return QStringLiteral("the child did not get ready: ") + QString::fromLocal8Bit(child.readAll());
}

// In the child: the installation of the folder is this process's; then
// child.ready is written and the child waits for child.stop.
void enterChildInstallation(const QString& folder) {
    // The program folder and the data directory have to be set before EnsureInstallation(), which
    // goes by them. The child gets a data directory of its own, so that the two processes share
    // only the installation.
    platform::shell::setProgramFolderForTesting(folder);
    qputenv("XDG_DATA_HOME", (folder + "/home-child").toUtf8());
    EnsureInstallation();
}
void readyUntilStopped(const QString& folder) {
    // Only the existence of the file counts, so it is closed without content. It must be written
    // after the caller has taken its lock or edit, because the parent goes on as soon as it sees
    // the file.
    QFile ready(folder + "/child.ready");
    if (ready.open(QIODevice::WriteOnly))
        ready.close();
    QElapsedTimer t;
    t.start();
    // The time limit lets the child end by itself when nobody writes child.stop, for instance
    // because the parent was aborted.
    while (!QFile::exists(folder + "/child.stop") && t.elapsed() < 30000)
        QThread::msleep(20);
}

// Tells the child to stop; true when it ended well.
bool stopChild(QProcess& child, const QString& folder) {
    QFile stop(folder + "/child.stop");
    if (!stop.open(QIODevice::WriteOnly))
        return false;
    stop.close();
    // Ending in time is not enough: the exit code of the test program is 0 only when no test
    // failed in the child.
    return child.waitForFinished(30000) && child.exitCode() == 0;
}

// Run as a child process: holds the import on the installation named by the
// environment until the stop file appears.
TEST(ImportChild, HoldsTheImport) {
    // Without the variable this is an ordinary run of the whole test program, where holding the
    // import would serve nothing, so the test is skipped.
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ImportTest.SecondWorkstationIsToldWhoHoldsTheImport";
    enterChildInstallation(folder);
    TDM dm;
    TdmKORDL dl(dm);
    // The text given here is what the other workstation is shown as the holder, and the parent
    // looks for it in its dialogs.
    dl.BeginRun(QStringLiteral("child at bench-2"));
    readyUntilStopped(folder);
    dl.EndRun();
    platform::shell::setProgramFolderForTesting({});
}

// A run that is refused as Busy must name the holder and leave the line alone. Once the child has
// ended, the same line must go through, which shows that the hold was released.
TEST_F(ImportTest, SecondWorkstationIsToldWhoHoldsTheImport) {
    fill("Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,30,1990-01-01,T1,\n");
    QProcess child;
    const QString failed = startChild(child, program.path(), "ImportChild.HoldsTheImport");
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    EXPECT_EQ(runImport(), TImportResult::Busy);
    EXPECT_TRUE(dialogs.texts().join("\n").contains("child at bench-2")) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(kvtLines(), 1);
    EXPECT_TRUE(stopChild(child, program.path())) << child.readAll().toStdString();
    // Once the other workstation is done, the import runs here.
    EXPECT_EQ(runImport(), TImportResult::Finished);
    EXPECT_EQ(kvtLines(), 0);
}

// Run as a child process: holds a row of the record named by the
// environment in edit (another workstation's edit) until the stop file appears.
constexpr const char* kChildEdit = "OSSIRA_IMPORT_CHILD_EDIT";

// The child's part of the edit test. It stays in edit between the two signal files, so the parent
// can rely on the row being held from child.ready until it asks for the stop.
TEST(ImportChild, EditsARecordRow) {
    const QString folder = qEnvironmentVariable(kChildFolder);
    const QString table = qEnvironmentVariable(kChildEdit);
    if (folder.isEmpty() || table.isEmpty())
        GTEST_SKIP() << "run by ImportEditTest.ARowAnotherWorkstationEditsRefusesTheSaving";
    enterChildInstallation(folder);
    TDM dm;
    // The record that the parent stored under Pat_ID 2 is located first, so that edit() works on a
    // row of that record whichever table is named.
    ASSERT_TRUE(dm.TblPatient.locate("Pat_ID", 2));
    platform::db::Dataset* row = dm.findDataset(table);
    ASSERT_NE(row, nullptr) << table.toStdString();
    row->edit();
    readyUntilStopped(folder);
    // The edit is given up without saving, so the row has not changed when the parent imports the
    // line again.
    row->cancel();
    platform::shell::setProgramFolderForTesting({});
}

// An imported value never goes into a record whose patient, pregnancy or
// marker row another workstation holds in edit: the saving is refused and
// stores nothing, in either form, and goes through once the edit has ended.
class ImportEditTest : public ImportTest {
protected:
    void refusedWhileAnotherWorkstationEdits();
};

TEST_F(ImportEditTest, ARowAnotherWorkstationEditsRefusesTheSaving) { refusedWhileAnotherWorkstationEdits(); }

class ImportEditServerTest : public ImportEditTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

TEST_F(ImportEditServerTest, ARowAnotherWorkstationEditsRefusesTheSaving) { refusedWhileAnotherWorkstationEdits(); }

// Goes through the patient, pregnancy and marker tables in both forms. Each round imports the line
// once while the row is held and once after its release, so the refusal can be traced to the edit
// alone.
void ImportEditTest::refusedWhileAnotherWorkstationEdits() {
    addExamination(2, "Stored", "Sue", QDate(1988, 1, 1), QDate(2026, 3, 1));
    exec("UPDATE OsPatient SET PatientCode = 'S1' WHERE Pat_ID = 2");
    dm->TblPatient.refresh();
    for (const char* table : {"TblPatient", "TblPatPreg", "TblPatMark"})
        for (const TImportForm form : {TImportForm::LineByLine, TImportForm::Set}) {
            SCOPED_TRACE(std::string(table) + (form == TImportForm::Set ? ", set form" : ", line by line"));
            // The previous round ended with an HCG of 12. Left in place it would raise the
            // question about a stored value, for which no answer is scripted here.
            exec("UPDATE OsPatMark SET HCG = NULL WHERE PatPreg_ID = 1002");
            exec("DELETE FROM KVT_REC4");
            fill("Stored,Sue,2026-03-02,2026-03-02 10:00:00,HCG,12,1988-01-01,S1,\n");
            QProcess child;
            const QString failed = startChild(child, program.path(), "ImportChild.EditsARecordRow",
                                              {{kChildEdit, QLatin1String(table)}});
            ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
            // The child's data module wrote the plausible limits of the default medians again.
            test::LeaveOutDerivedValueRanges(*dm);
            EXPECT_EQ(KORVENTADownload(*dl, answers, nullptr, settings, form), TImportResult::Failed)
                << dialogs.texts().join("\n").toStdString();
            EXPECT_TRUE(markValue(1002, "HCG").isNull()) << "nothing stored";
            EXPECT_EQ(kvtLines(), 1);
            EXPECT_TRUE(stopChild(child, program.path())) << child.readAll().toStdString();
            // The line refused above is still in the download table and is imported without being
            // written again.
            EXPECT_EQ(KORVENTADownload(*dl, answers, nullptr, settings, form), TImportResult::Finished);
            EXPECT_DOUBLE_EQ(markValue(1002, "HCG").toDouble(), 12);
        }
}

// A value the database refuses among many written together (the marker rows
// of stored examinations, on a server one statement of several rows) fails
// the saving, in either form, with the row it was for named, stores nothing
// and leaves the lines to be corrected; once the cause is gone the same lines
// go through.
class ImportRefusedTest : public ImportTest {
protected:
    void aRefusedRowAmongManyIsNamed();
};

TEST_F(ImportRefusedTest, ARowTheDatabaseRefusesAmongManyIsNamedAndNothingIsStored) { aRefusedRowAmongManyIsNamed(); }

class ImportRefusedServerTest : public ImportRefusedTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

TEST_F(ImportRefusedServerTest, ARowTheDatabaseRefusesAmongManyIsNamedAndNothingIsStored) {
    aRefusedRowAmongManyIsNamed();
}

// Stores 41 patients and imports values for 40 of them, with one value that a unique index
// refuses. The failure has to point to that one row although many are written together.
void ImportRefusedTest::aRefusedRowAmongManyIsNamed() {
    constexpr int kPatients = 40, kRefused = 29;
    // One patient more than is imported is stored: number 41 owns the value that the refused line
    // collides with.
    for (int i = 1; i <= kPatients + 1; ++i) {
        addExamination(i, "Stored", QStringLiteral("S%1").arg(i), QDate(1988, 1, 1), QDate(2026, 3, 1));
        exec(QStringLiteral("UPDATE OsPatient SET PatientCode = 'C%1' WHERE Pat_ID = %1").arg(i));
    }
    // Marker values unique: the last patient's, not imported, is the one the refused line repeats.
    exec(QStringLiteral("UPDATE OsPatMark SET AFP = 99 WHERE PatPreg_ID = %1").arg(1000 + kPatients + 1));
    // The other marker rows have no AFP yet, and NULL values do not collide in this index, so it
    // can be created now and starts to act once values are written.
    exec("CREATE UNIQUE INDEX refused_afp ON OsPatMark (AFP)");
    dm->TblPatient.refresh();
    QString csv;
    // The values run from 21 to 60 and are all different, except that patient 29 gets 99 instead
    // of 49. So exactly one row meets the 99 already stored for patient 41.
    for (int i = 1; i <= kPatients; ++i)
        csv += QStringLiteral("Stored,S%1,2026-03-02,2026-03-02 10:00:00,AFP,%2,1988-01-01,C%1,\n")
                   .arg(i)
                   .arg(i == kRefused ? 99 : 20 + i);
    // Remembered to show afterwards that the failed saving left the same marker row in place and
    // did not delete it and put in a new one.
    const QVariant refusedRow = value(QStringLiteral("SELECT PatMark_ID FROM OsPatMark WHERE PatPreg_ID = %1").arg(1000 + kRefused));
    for (const TImportForm form : {TImportForm::LineByLine, TImportForm::Set}) {
        SCOPED_TRACE(form == TImportForm::Set ? "set form" : "line by line");
        exec("DELETE FROM KVT_REC4");
        fill(csv);
        const qsizetype before = dialogs.texts().size();
        EXPECT_EQ(KORVENTADownload(*dl, answers, nullptr, settings, form), TImportResult::Failed);
        const QString shown = dialogs.texts().mid(before).join("\n");
        EXPECT_TRUE(shown.contains("OsPatMark", Qt::CaseInsensitive)) << shown.toStdString();
        // Only the set form is held to naming the patient's code; for the line-by-line form the
        // name of the table is enough.
        if (form == TImportForm::Set) { // the patient's code and the marker row
            EXPECT_TRUE(shown.contains(QStringLiteral("C%1").arg(kRefused))) << shown.toStdString();
        }
        // The first patient, the one just before the refused row, the refused one and the last:
        // nothing may remain of the rows that came before the failure either.
        for (const int i : {1, kRefused - 1, kRefused, kPatients}) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(markValue(1000 + i, "AFP").isNull()) << "nothing stored";
        }
        EXPECT_EQ(kvtLines(), kPatients);
        EXPECT_EQ(value(QStringLiteral("SELECT PatMark_ID FROM OsPatMark WHERE PatPreg_ID = %1").arg(1000 + kRefused)),
                  refusedRow);
    }
    // Without the index 99 may stand in two rows, so the unchanged lines from the last refused run
    // must now be accepted.
    exec("DROP INDEX refused_afp");
    EXPECT_EQ(KORVENTADownload(*dl, answers, nullptr, settings, TImportForm::Set), TImportResult::Finished)
        << dialogs.texts().join("\n").toStdString();
    EXPECT_DOUBLE_EQ(markValue(1000 + kRefused, "AFP").toDouble(), 99);
    EXPECT_DOUBLE_EQ(markValue(1000 + kPatients, "AFP").toDouble(), 20 + kPatients);
    EXPECT_EQ(kvtLines(), 0);
}

// ---- Random lines ----

TEST_F(ImportTest, RandomLinesWriteOnlyIntoThePatientsTheyName) {
    addExamination(1, "Fix", "Fay", QDate(1985, 2, 2), QDate(2026, 3, 1));
    exec("UPDATE OsPatient SET PatientCode = 'FX' WHERE Pat_ID = 1");
    exec("UPDATE OsPatMark SET AFP = 40 WHERE PatPreg_ID = 1001");
    addExamination(2, "Bystander", "Bo", QDate(1975, 2, 2), QDate(2026, 3, 1));
    exec("UPDATE OsPatient SET PatientCode = 'BY' WHERE Pat_ID = 2");
    exec("UPDATE OsPatMark SET AFP = 41, HCG = 7 WHERE PatPreg_ID = 1002");
    // The fixed seed produces the same lines on every run, so a failure can be repeated.
    QRandomGenerator rng(20261215);
    // The texts mix valid and invalid numbers, one too large for a double, a quote character, a
    // non-ASCII letter, a piece of SQL and a number longer than the ten characters kept of a
    // result. The code BY of the bystander is deliberately absent.
    const QStringList texts{"", "x", "FX", "fx", "<", ">", "n.d.", "1,5", "1.5.5", "-3", "1e308", "1e999", "nan",
                            "'; DROP TABLE OsPatient; --", "\"", "\xc3\x9f", " ", "12345678901"};
    const QStringList analytes{"AFP", "HCG", "UE3", "FBHCG", "PAPPA", "INHA", "afp", "", "ZZZ"};
    const auto pick = [&](const QStringList& l) { return l[static_cast<int>(rng.bounded(l.size()))]; };
    // Encloses a field in quotes and doubles those inside it, as CSV requires; a single quote
    // character becomes four. The text is taken by value because replace() changes it.
    const auto quoted = [](QString s) { return '"' + s.replace('"', "\"\"") + '"'; };
    QString csv;
    for (int i = 0; i < 120; ++i) {
        // About one line in five has no date. The others lie from 60 days before to 59 days after
        // the stored sample, so they fall inside as well as outside the span of the same sample.
        const QString date = rng.bounded(5) == 0 ? QString()
                                                 : QDate(2026, 3, 1).addDays(rng.bounded(-60, 60)).toString(Qt::ISODate);
        // Half of the results are numbers from -10 up to just below 199990, so some are negative
        // and some very large; the rest come from the list of odd texts.
        const QString result = rng.bounded(2) ? QString::number(rng.bounded(2e5) - 10.0, 'f', 2) : pick(texts);
        csv += QStringList{quoted(pick(texts).left(30)),
                           quoted(pick(texts).left(30)),
                           date,
                           QStringLiteral("2026-03-01 %1:%2:00").arg(rng.bounded(24), 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')),
                           quoted(pick(analytes)),
                           quoted(result.left(10)),
                           rng.bounded(3) == 0 ? QString() : QStringLiteral("1985-02-02"),
                           quoted(rng.bounded(3) ? QStringLiteral("FX") : pick(texts).left(30)),
                           QString()}
                   .join(',') +
               '\n';
    }
    fill(csv);
    // Nobody can say beforehand how many questions these lines raise, so more answers are queued
    // than there are lines. Unused ones are not checked here.
    for (int g = 0; g < 200; ++g)
        answers.replicates.push_back([](const TReplicateGroup& gr, const std::vector<TKvtLine>&) {
            return gr.lines.back();
        });
    for (int k = 0; k < 200; ++k) {
        answers.inconsistencies.push_back([](TInconsistencyCase& c) {
            // Rows are dropped from the end of the group until it no longer disagrees; each pass
            // takes one row out, so the loop comes to an end.
            while (!c.Settled())
                c.DontImport(c.group().back());
            return true;
        });
        answers.mismatches.push_back({false, TMismatchOption::DontImport, {}});
        answers.existing.push_back(k % 2 == 0);
    }
    const TImportResult r = runImport();
    // Either outcome is acceptable, since a random line may rightly be refused. Cancelled, Busy or
    // an empty import would be wrong.
    EXPECT_TRUE(r == TImportResult::Finished || r == TImportResult::Failed) << dialogs.texts().join("\n").toStdString();
    // The bystander is untouched; no pregnancy or marker row without its patient.
    EXPECT_DOUBLE_EQ(markValue(1002, "AFP").toDouble(), 41);
    EXPECT_DOUBLE_EQ(markValue(1002, "HCG").toDouble(), 7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE Pat_ID = 2"), 1);
    // These two counts hold after a failed run too: a pregnancy without its patient, or a marker
    // row whose pregnancy belongs to someone else, would be the trace of a saving that stopped
    // halfway.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg g WHERE NOT EXISTS (SELECT 1 FROM OsPatient p WHERE p.Pat_ID = "
                    "g.Pat_ID)"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatMark m WHERE NOT EXISTS (SELECT 1 FROM OsPatPreg g WHERE "
                    "g.PatPreg_ID = m.PatPreg_ID AND g.Pat_ID = m.Pat_ID)"),
              0);
    // One of the texts is a statement that would drop this table if it ever became part of the SQL
    // instead of a value.
    EXPECT_TRUE(db->tableExists("OsPatient"));
}

} // namespace
} // namespace ossira5::test
