// The patient, pregnancy and birth rules of the main data module on a real
// default database: new-row defaults, the duplicate check, the export flag,
// the user stamp, smoking, the referring doctor's code and the calculated fields.
#include "rules_patient_testdm.h"

#include "rules/rules_patient.h"
#include "db/dberror.h"

#include <QDateTime>

using namespace ossira5;
using namespace platform::db;

namespace {

// Runs the record rules through the data module's own tables on an installed database. A test
// inserts its examinations with SQL, creates the data module so that its tables open on those
// rows, then edits and posts through the tables. Field values are read from the row being edited,
// stored values with a separate SQL query, which is how a refused save can be told from a
// completed one. Settings and the user name are globals that the rules read while they run, so the
// tests set them just before the step they affect.
class PatientRulesTest : public test::RulesDmTest {};

const QDate kDob(1990, 6, 15);
const QDate kSample(2026, 1, 10);

TEST_F(PatientRulesTest, NewRowsGetTheirDefaults) {
    createDm();
    // Set after the data module exists, so the expected 3 shows that the default is read when the
    // row is appended.
    Settings.DefaultRace = 3;
    Table& pat = dm->TblPatient;
    pat.append();
    EXPECT_EQ(pat["Race_ID"].asInteger(), 3);
    pat["LastName"].setValue("Neu");
    pat.post();

    Table& preg = dm->TblPatPreg;
    // A second of slack on either side keeps the comparison with CreatedDate from failing when the
    // stored time is rounded or cut to whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    preg.append();
    const struct {
        const char* column;
        // The null QVariant for GAMethod_ID is an expectation too: outside the sequential protocol
        // a new pregnancy starts without a method. The last part of the test shows the other case.
        QVariant expected;
    } pregDefaults[] = {{"ReportCount", 0}, {"PrevT21", -1}, {"PrevT18", -1}, {"Smoking", -1}, {"Diabetes", -1},
                        {"IVF", -1},        {"Fetuses", 1},  {"CycleLength", 28}, {"GAMethod_ID", QVariant()}};
    for (const auto& d : pregDefaults)
        EXPECT_EQ(preg[QLatin1String(d.column)].value(), d.expected) << d.column;
    EXPECT_GE(preg["CreatedDate"].asDateTime(), before);
    EXPECT_LE(preg["CreatedDate"].asDateTime(), QDateTime::currentDateTime().addSecs(1));
    // Posted, not cancelled, so that the birth row appended next has a stored pregnancy to belong
    // to.
    preg.post();

    Table& birth = dm->TblPatBirth;
    birth.append();
    for (const char* column : {"AmnioDetail_ID", "Caryotype_ID", "Delivery1_ID", "DeliverySex1"})
        EXPECT_EQ(birth[QLatin1String(column)].asInteger(), 1) << column;
    birth.cancel();

    // Under the sequential protocol a new pregnancy is of the sequential method.
    Settings.Protocol = kSequentialProtocol;
    preg.append();
    EXPECT_EQ(preg["GAMethod_ID"].asInteger(), kSequentialGAMethod);
    preg.cancel();
}

TEST_F(PatientRulesTest, AFirstDuplicateIsRefusedAndKeepsWhatTheUserTyped) {
    addExamination(1, "Muster", "Eva", kDob, kSample);
    addExamination(2, "Other", "Eva", kDob, kSample);
    createDm();
    // An empty examination made after the start: a refused save deletes nothing.
    addExamination(3, QString(), QString(), QVariant(), QVariant());
    // Turns the names into real SQL nulls, whichever way the null strings were inserted. The row
    // is added behind the open patient table, so the count further down can tell whether a refused
    // save removes empty records.
    exec("UPDATE OsPatient SET LastName = NULL, FirstName = NULL WHERE Pat_ID = 3");

    // Patient 2 already shares first name, date of birth and sampling date with patient 1, so
    // changing the last name alone completes the duplicate.
    gotoPatient(2);
    Table& pat = dm->TblPatient;
    pat.edit();
    pat["LastName"].setValue("Muster");
    try {
        pat.post();
        // Reached only when post returns without throwing. FAIL leaves the test at once, because
        // the checks below make sense only after a refusal.
        FAIL() << "the duplicate was saved";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrRefused);
        EXPECT_TRUE(e.message().contains("Patient with identical name, date of birth and date of sampling already exists"))
            << e.message().toStdString();
    }
    // The refusal must leave the row in edit state with the typed name in it, while the query on
    // the next lines still finds the old name in the database.
    EXPECT_EQ(pat.state(), DataSetState::Edit);
    EXPECT_EQ(pat["LastName"].asString(), "Muster");
    EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = 2").toString(), "Other");
    EXPECT_EQ(value("SELECT COUNT(*) FROM OsPatient WHERE Pat_ID = 3").toInt(), 1);

    // Through PostAll the message is shown and the typed name stays in the row.
    EXPECT_FALSE(dm->PostAll());
    // An assertion that ends the test, since back() on an empty list would be undefined behaviour.
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_TRUE(dialogs.shown().back().text.contains("identical name")) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(pat.state(), DataSetState::Edit);
    EXPECT_EQ(pat["LastName"].asString(), "Muster");
    pat.cancel();
}

// Both patients carry the same name and date of birth, and only the sampling dates, a week apart,
// keep them from being duplicates. Saving each one unchanged but for a note shows that the check
// leaves out the patient's own row; otherwise each would collide with herself.
TEST_F(PatientRulesTest, ReSavingAPatientIsNotADuplicateOfItself) {
    addExamination(1, "Muster", "Eva", kDob, kSample);
    addExamination(2, "Muster", "Eva", kDob, kSample.addDays(7)); // another sampling date
    createDm();
    for (const int id : {1, 2}) {
        SCOPED_TRACE(id);
        gotoPatient(id);
        dm->TblPatient.edit();
        dm->TblPatient["Note"].setValue("checked");
        EXPECT_NO_THROW(dm->TblPatient.post());
        EXPECT_EQ(value("SELECT Note FROM OsPatient WHERE Pat_ID = :p", {{"p", id}}).toString(), "checked");
    }
}

TEST_F(PatientRulesTest, TheDuplicateCheckComparesEveryValueAndMatchesNullOnlyWithNull) {
    addExamination(1, "Muster", "Eva", kDob, kSample);
    addExamination(2, "O'Brien", "Eva", QVariant(), kSample); // no date of birth; a quote in the name
    addExamination(3, "Empty", "Record", QVariant(), kSample); // emptied below: a record left on screen
    // Leaves patient 3 with no name and no date of birth. Together with the null sampling dates
    // set in the loop she equals the empty new record of the last case in every compared value,
    // and that record must still be saved.
    exec("UPDATE OsPatient SET LastName = NULL, FirstName = NULL, DOB = NULL WHERE Pat_ID = 3");
    createDm();
    const struct {
        const char* what;
        QVariant last, first, dob;
        bool refused;
    } cases[] = {
        {"all equal", "Muster", "Eva", kDob, true},
        {"another first name", "Muster", "Eva-Maria", kDob, false},
        {"another date of birth", "Muster", "Eva", kDob.addDays(1), false},
        {"no date of birth against one", "Muster", "Eva", QVariant(), false},
        {"no date of birth against none", "O'Brien", "Eva", QVariant(), true},
        {"a date of birth against none", "O'Brien", "Eva", kDob, false},
        // An empty new record beside another empty one identifies nobody.
        {"an empty record against an empty one", QVariant(), QVariant(), QVariant(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new patient; the current pregnancy's sampling date is the one compared.
        gotoPatient(1);
        Table& pat = dm->TblPatient;
        pat.append();
        pat["LastName"].setValue(c.last);
        pat["FirstName"].setValue(c.first);
        pat["DOB"].setValue(c.dob);
        // The new patient has no pregnancy yet: the sampling date compared is null,
        // so give the stored ones a null date for this check.
        exec("UPDATE OsPatPreg SET SampleDate = NULL");
        // The flag starts again for each case, so a refusal in one row of the table cannot count
        // for the next.
        bool refused = false;
        try {
            pat.post();
        } catch (const DbError&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused);
        // Both ways out bring the table back to the three original patients. A refused row is
        // still being inserted and is cancelled; a saved one is deleted by the key it received.
        // Left in place, a saved patient could become the duplicate that a later case runs into.
        if (refused)
            pat.cancel();
        else
            exec("DELETE FROM OsPatient WHERE Pat_ID = :p", {{"p", pat["Pat_ID"].value()}});
        // Gives the stored pregnancies one common date again, also that of patient 3. The next
        // round sets them to null once more, after it has moved to patient 1.
        exec("UPDATE OsPatPreg SET SampleDate = :d", {{"d", kSample}});
    }
}

// The duplicate check on both engines: another patient of the same name and
// date of birth is a duplicate when any of her examinations has the sampling
// date of the current one (null only matching null).
class DuplicateCheckTest : public test::RulesDmTest, public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    // Does not call the base SetUp, which would install the default database, but installs the
    // engine of the test parameter and then resets the flags as the base does. The inherited
    // TearDown fits both.
    void SetUp() override {
        install(GetParam());
        resetFlags();
    }
};

TEST_P(DuplicateCheckTest, AnotherPatientsExaminationOfTheSameSamplingDateIsADuplicate) {
    addExamination(1, "Muster", "Eva", kDob, kSample);
    // A second pregnancy 30 days after the first. It lets the cases show that the check looks
    // through all of the other patient's examinations and not just one of them.
    exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, PregSerialNum, SampleDate) VALUES (1, 1101, 2, :d)",
         {{"d", kSample.addDays(30)}});
    addExamination(2, "Other", "Eva", kDob, kSample);
    addExamination(3, "Undated", "Eva", kDob, QVariant());
    createDm();
    // The date in each case is given to patient 2, who is then renamed to match patient 1 or 3.
    // Patient 1 has examinations on kSample and 30 days later, patient 3 has one without a date.
    // So "Undated" with no date is refused, and the same name with kSample is saved. "MUSTER" is
    // saved because names are compared with regard to letter case on both engines.
    const struct {
        const char* what;
        QVariant last, first, dob, sample;
        bool refused;
    } cases[] = {
        {"her first examination's date", "Muster", "Eva", kDob, kSample, true},
        {"her second examination's date", "Muster", "Eva", kDob, kSample.addDays(30), true},
        {"a date of none of hers", "Muster", "Eva", kDob, kSample.addDays(1), false},
        {"no date against dated ones", "Muster", "Eva", kDob, QVariant(), false},
        {"no date against none", "Undated", "Eva", kDob, QVariant(), true},
        {"a date against none", "Undated", "Eva", kDob, kSample, false},
        {"the name in other letter case", "MUSTER", "Eva", kDob, kSample, false},
        {"another date of birth", "Muster", "Eva", kDob.addDays(1), kSample, false},
        {"her own examination", "Other", "Eva", kDob, kSample, false},
    };
    Table& pat = dm->TblPatient;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The date is changed with SQL, outside the data module. The patient table is refreshed
        // first and patient 2 made current, then the pregnancy table is refreshed, since the
        // duplicate check uses the sampling date of the current pregnancy.
        exec("UPDATE OsPatPreg SET SampleDate = :d WHERE Pat_ID = 2", {{"d", c.sample}});
        pat.refresh();
        gotoPatient(2);
        dm->TblPatPreg.refresh();
        // Stops the test if the pregnancy on screen does not carry the case's date, because the
        // outcome below would then say nothing about the case.
        ASSERT_EQ(dm->TblPatPreg["SampleDate"].value(), c.sample);
        pat.edit();
        pat["LastName"].setValue(c.last);
        pat["FirstName"].setValue(c.first);
        pat["DOB"].setValue(c.dob);
        bool refused = false;
        try {
            pat.post();
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrRefused);
            refused = true;
            // Takes the row out of edit state, so that the next round can refresh the table and
            // move to patient 2 again.
            pat.cancel();
        }
        EXPECT_EQ(refused, c.refused);
        // Undoes a save that went through. Without it the next case would start from a patient 2
        // who already has the changed name or date of birth.
        exec("UPDATE OsPatient SET LastName = 'Other', FirstName = 'Eva', DOB = :d WHERE Pat_ID = 2", {{"d", kDob}});
    }
}

INSTANTIATE_ON_BOTH_ENGINES(DuplicateCheckTest);

// Follows a chain of saves that starts at the pregnancy: its post writes the export flag, last
// sampling date and last sample code to the patient, and that patient save in turn stamps the
// pregnancy with the user. Here the sampling date moves from 10 to 13 January, and the patient
// must show the 13th.
TEST_F(PatientRulesTest, SavingAPregnancyMarksThePatientForExportAndCarriesTheLastSample) {
    addExamination(1, "Muster", "Eva", kDob, kSample);
    createDm();
    CurrentUserName = "anna";
    Table& preg = dm->TblPatPreg;
    preg.edit();
    preg["SampleDate"].setValue(kSample.addDays(3));
    preg["SampleCode"].setValue("S-77");
    preg.post();
    EXPECT_EQ(value("SELECT Exportflag FROM OsPatient WHERE Pat_ID = 1").toInt(), 1);
    EXPECT_EQ(value("SELECT LastSampleDate FROM OsPatient WHERE Pat_ID = 1").toDate(), kSample.addDays(3));
    EXPECT_EQ(value("SELECT LastSampleCode FROM OsPatient WHERE Pat_ID = 1").toString(), "S-77");
    // The patient's save stamped the pregnancy with the user.
    EXPECT_EQ(value("SELECT UserAbbrev FROM OsPatPreg WHERE Pat_ID = 1").toString(), "anna");
    // The user stamp goes back into the pregnancy that has just been posted, so this makes sure
    // the row is not left in edit state by it.
    EXPECT_EQ(preg.state(), DataSetState::Browse);

    // A birth row's save marks the patient too.
    exec("UPDATE OsPatient SET Exportflag = 0");
    // The flag was reset with SQL, so the open patient row has to be read again to hold 0 as well.
    // The 1 found afterwards then comes from the birth row's save.
    dm->TblPatient.refresh();
    dm->TblPatBirth.edit();
    dm->TblPatBirth["DeliveryWeek1"].setValue(39);
    dm->TblPatBirth.post();
    EXPECT_EQ(value("SELECT Exportflag FROM OsPatient WHERE Pat_ID = 1").toInt(), 1);
}

TEST_F(PatientRulesTest, APregnancyTakesItsDoctorsCodeWhenSaved) {
    addExamination(1, "Muster", "Eva", kDob, kSample);
    exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, LastName) VALUES (7, 'DR-A', 'Alder'), (8, 'DR-B', 'Birk')");
    createDm();
    CurrentUserName = "ben";
    Table& preg = dm->TblPatPreg;
    // Puts the doctors' table on a known row and remembers it. The pregnancy refers to doctor 8,
    // and finding that doctor's code must not move the cursor a user sees in the doctors' window.
    dm->TblRefer.first();
    const QVariant referBefore = dm->TblRefer["Refer_ID"].value();
    preg.edit();
    preg["Refer1_ID"].setValue(8);
    preg.post();
    EXPECT_EQ(value("SELECT Refer1 FROM OsPatPreg WHERE Pat_ID = 1").toString(), "DR-B");
    EXPECT_EQ(value("SELECT UserAbbrev FROM OsPatPreg WHERE Pat_ID = 1").toString(), "ben");
    EXPECT_EQ(dm->TblRefer["Refer_ID"].value(), referBefore); // the doctors' cursor stays
}

TEST_F(PatientRulesTest, CigarettesAndSmokingFollowEachOther) {
    addExamination(1, "Muster", "Eva", kDob, kSample);
    createDm();
    Table& preg = dm->TblPatPreg;
    preg.edit();
    // The steps build on each other within one edit, so their order matters. A count sets Smoking
    // to 1 or, when it is 0, to 0. Setting Smoking clears the count: after 3 cigarettes, a Smoking
    // of -1 ends as 0 with a null count, while a Smoking of 1 stays 1 with a null count.
    const struct {
        const char* what;
        const char* column;
        QVariant value;
        QVariant smoking, cigarettes;
    } steps[] = {
        {"five cigarettes", "Cigarettes", 5, 1, 5},
        {"no cigarettes", "Cigarettes", 0, 0, 0},
        {"cigarettes again", "Cigarettes", 5, 1, 5},
        {"a non-smoker", "Smoking", 0, 0, QVariant()},
        {"cigarettes, then unknown smoking", "Cigarettes", 3, 1, 3},
        {"unknown smoking clears the count", "Smoking", -1, 0, QVariant()},
        {"a smoker keeps no count", "Smoking", 1, 1, QVariant()},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        preg[QLatin1String(s.column)].setValue(s.value);
        EXPECT_EQ(preg["Smoking"].value(), s.smoking);
        EXPECT_EQ(preg["Cigarettes"].value(), s.cigarettes);
    }
    preg.cancel();
}

// Days are split into whole weeks and remaining days: 87 is 12 weeks and 3 days, 90 is 12 weeks
// and 6 days. The due date is counted back from 280 days: 196 days after sampling leaves 84, that
// is 12 weeks and 0 days.
TEST_F(PatientRulesTest, ThePregnancysCalculatedFields) {
    addExamination(1, "Muster", "Eva", kDob, kSample,
                   {{"GALMPSample", 87}, {"GAConception", 90}, {"Weight", 62.5}, {"GASample", 84},
                    {"AgeSampling", 35.5}, {"AgeDelivery", 36.0}, {"EDD", kSample.addDays(196)}});
    exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, Title, LastName) VALUES (7, 'DR-A', 'Dr.', 'Alder')");
    exec("UPDATE OsPatPreg SET Refer1_ID = 7");
    createDm();
    Table& preg = dm->TblPatPreg;
    EXPECT_EQ(dm->TblPatient["_NameVorname"].asString(), "Eva Muster");
    EXPECT_EQ(preg["_GAWLMPSample"].asInteger(), 12);
    EXPECT_EQ(preg["_GADIWLMPSample"].asInteger(), 3);
    EXPECT_EQ(preg["_GAWConceptionSample"].asInteger(), 12);
    EXPECT_EQ(preg["_GADIWConceptionSample"].asInteger(), 6);
    EXPECT_EQ(preg["_GAWEDDSample"].asInteger(), 12);
    EXPECT_EQ(preg["_GADIWEDDSAmple"].asInteger(), 0);
    EXPECT_EQ(preg["_Refer_TitleName"].asString(), "Dr. Alder");
    // The weight is formatted with the locale, so the expected text is built the same way and the
    // test does not depend on a decimal point or comma.
    EXPECT_EQ(preg["_stWeight"].asString(), QLocale().toString(62.5, 'f', 1) + " kg");

    // The age beside the stored risks: at the basis its risk row stores for
    // the trimester (GA 84 days is first trimester, below 98), and as the
    // settings say where the row stores -1. The global flag of the next
    // calculation always follows the settings.
    const struct {
        int stored1st, stored2nd;
        bool delivery1st, delivery2nd;
        int ga;
        double age;
    } ages[] = {{-1, -1, false, true, 84, 35.5}, {-1, -1, true, false, 84, 36.0}, {-1, -1, true, false, 120, 35.5},
                {-1, -1, false, true, 120, 36.0}, {0, 1, true, false, 84, 35.5},   {1, 0, false, true, 84, 36.0},
                {1, 0, false, true, 120, 35.5},   {0, 1, true, false, 120, 36.0}};
    // Two results are checked from one row, and they may differ. With stored values 0 and 1, GA 84
    // and delivery risk on for the first trimester, the age is 35.5 because the row stores
    // sampling, yet RiskAtDelivery is 1 because the setting says delivery.
    for (const auto& a : ages) {
        exec("UPDATE OsPatRisks SET RiskAtTerm1st = :a, RiskAtTerm2nd = :b", {{"a", a.stored1st}, {"b", a.stored2nd}});
        // The risk row was changed with SQL; the age is calculated from the open table, which has
        // to be read again first.
        dm->TblPatRisk.refresh();
        Settings.DeliveryRisk1st = a.delivery1st;
        Settings.DeliveryRisk2nd = a.delivery2nd;
        preg.edit();
        preg["GASample"].setValue(a.ga);
        EXPECT_DOUBLE_EQ(preg["_AgeSampleTerm"].asFloat(), a.age) << a.ga << " " << a.stored1st << " " << a.delivery1st;
        EXPECT_EQ(RiskAtDelivery, (a.ga < 98 ? a.delivery1st : a.delivery2nd) ? 1 : 0) << a.ga;
        // Drops the GA typed for this case, so that the pregnancy keeps its stored 84 days.
        preg.cancel();
    }

    // Without a weight, LMP GA or due date.
    preg.edit();
    preg["Weight"].clear();
    // A GA of 0 counts as not given: the week field becomes null and does not show week 0. The
    // cleared due date has the same effect on its own week field.
    preg["GALMPSample"].setValue(0);
    preg["EDD"].clear();
    EXPECT_EQ(preg["_stWeight"].asString(), "?");
    EXPECT_TRUE(preg["_GAWLMPSample"].isNull());
    EXPECT_TRUE(preg["_GAWEDDSample"].isNull());
    preg.cancel();
}

TEST_F(PatientRulesTest, TheCustomerVariantsTexts) {
    addExamination(1, "Muster", "Eva", kDob, kSample,
                   {{"Fetuses", 2}, {"Cigarettes", 5}, {"GAWSample", 12}, {"GADIWSample", 0}, {"Diabetes", -1},
                    {"OvStim", 1}});
    // Has to be written before the data module is created, so that the variant is already in the
    // configuration when the module starts.
    exec("UPDATE OsConfig SET IntValue = 424 WHERE Section = 'Language' AND \"Entry\" = 'Specialversion'");
    createDm();
    Table& preg = dm->TblPatPreg;
    preg.refresh(); // the texts are read after the tables open
    // With an empty text the comparisons below would also hold for fields that were never filled.
    ASSERT_FALSE(dm->YesText.isEmpty());
    EXPECT_EQ(preg["_stIsMultiplePreg"].asString(), dm->YesText);
    EXPECT_EQ(preg["_stCigarettes"].asString(), QString(" 5 cig./jour"));
    EXPECT_EQ(preg["_stWeekOfPregnancy"].asString(), QString::fromUtf8("12 \u00e8me"));
    EXPECT_EQ(preg["_stGestationAge"].asString(), "12.0");
    EXPECT_EQ(preg["_stIsDiabetes"].asString(), dm->DontKnowText);
    EXPECT_EQ(preg["_stStimOv"].asString(), dm->YesText);
    preg.edit();
    preg["GADIWSample"].setValue(3);
    preg["Cigarettes"].setValue(0);
    // The week of pregnancy is the one in progress: 12 weeks and 0 days is still shown as 12, 12
    // weeks and 3 days as 13. The gestation age beside it keeps the completed weeks, with the days
    // after the point, so "12.3" is 12 weeks and 3 days and no decimal fraction.
    EXPECT_EQ(preg["_stWeekOfPregnancy"].asString(), QString::fromUtf8("13 \u00e8me"));
    EXPECT_EQ(preg["_stGestationAge"].asString(), "12.3");
    EXPECT_EQ(preg["_stCigarettes"].asString(), dm->NoText);
    preg.cancel();
}

TEST_F(PatientRulesTest, TheLastNameOfALockedPatientKeepsItsValue) {
    // GA method 10 outside the sequential protocol locks the record.
    addExamination(1, "Muster", "Eva", kDob, kSample, {{"GAMethod_ID", kSequentialGAMethod}});
    createDm();
    gotoPatient(1);
    dm->TblPatient.first(); // the after-scroll event computes the lock
    EXPECT_FALSE(dm->ProtocolMatch);
    Table& pat = dm->TblPatient;
    pat.edit();
    // Setting the name of a locked patient raises no error; the field simply reads "Muster" again
    // afterwards. Code that sets it cannot rely on an exception to notice the lock.
    pat["LastName"].setValue("Changed");
    pat["FirstName"].setValue("Eve");
    EXPECT_EQ(pat["LastName"].asString(), "Muster");
    EXPECT_EQ(pat["FirstName"].asString(), "Eve"); // other fields are the windows' business
    pat.cancel();

    // An unlocked record takes the new name.
    exec("UPDATE OsPatPreg SET GAMethod_ID = 3");
    // Both tables are read again before first() is called, because the scroll event works out the
    // lock from the current pregnancy and would otherwise still see method 10.
    pat.refresh();
    dm->TblPatPreg.refresh();
    pat.first();
    EXPECT_TRUE(dm->ProtocolMatch);
    pat.edit();
    pat["LastName"].setValue("Changed");
    EXPECT_EQ(pat["LastName"].asString(), "Changed");
    pat.cancel();
}

} // namespace
