// The rules that two workstations meet at one moment: the unique patient,
// the unique doctor code and the doctor still named by an examination. The
// other workstation is this test program run again as a child process on the
// installation (the folder, or the server its settings name); it stops in its
// save's transaction right after its check, and goes on while this one saves.
#include "rules_patient_testdm.h"

#include "core/tests/pausedworkstation.h"

#include "rules/rules_patient.h"
#include "rules/rules_refer.h"

#include "db/dberror.h"
#include "db/table.h"


using namespace ossira5;
using namespace platform::db;

namespace {

constexpr const char* kOtherFolder = "OSSIRA_RULES_OTHER_WORKSTATION"; // its program folder
constexpr const char* kOtherAction = "OSSIRA_RULES_OTHER_ACTION";

constexpr int kDoctor = 5;
const QDate kSampled(2026, 3, 2);

// What either workstation does, on the examination of patient `patId`.
void typePatient(TDM& dm, int patId) {
    ASSERT_TRUE(dm.TblPatient.locate("Pat_ID", patId));
    dm.TblPatient.edit();
    dm.TblPatient["LastName"].setValue(QStringLiteral("Øberg-Şahin"));
    dm.TblPatient["FirstName"].setValue(QStringLiteral("Zoë"));
    dm.TblPatient["DOB"].setValue(QDate(1991, 4, 17));
}
void assignDoctor(TDM& dm, int patId) {
    ASSERT_TRUE(dm.TblPatient.locate("Pat_ID", patId));
    dm.TblPatPreg.edit();
    dm.TblPatPreg["Refer1_ID"].setValue(kDoctor);
}
void typeDoctor(TDM& dm) {
    if (!dm.TblRefer.active())
        dm.TblRefer.open();
    dm.TblRefer.append();
    dm.TblRefer["DoctorCode"].setValue(QStringLiteral("DR-ØST"));
    dm.TblRefer["LastName"].setValue(QStringLiteral("Østergård"));
}
void locateDoctor(TDM& dm) {
    if (!dm.TblRefer.active())
        dm.TblRefer.open();
    ASSERT_TRUE(dm.TblRefer.locate("Refer_ID", kDoctor));
}

// Run as a child process: the other workstation does the action its
// environment names on patient 12 and succeeds without a message.
TEST(RulesOtherWorkstation, Acts) {
    const QString folder = qEnvironmentVariable(kOtherFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by Engines/TwoWorkstationsRulesTest.*";
    platform::shell::setProgramFolderForTesting(folder);
    qputenv("XDG_DATA_HOME", (folder + "/home-other").toUtf8());
    platform::ui::ScriptedDialogs dialogs;
    EnsureInstallation();
    {
        TDM other;
        const QString action = qEnvironmentVariable(kOtherAction);
        if (action == "save-patient") {
            typePatient(other, 12);
            EXPECT_TRUE(other.PostAll());
        } else if (action == "assign-doctor") {
            assignDoctor(other, 12);
            EXPECT_TRUE(other.PostAll());
        } else if (action == "save-doctor") {
            typeDoctor(other);
            other.TblRefer.post();
        } else if (action == "delete-doctor") {
            locateDoctor(other);
            other.TblRefer.deleteRecord();
        } else {
            ADD_FAILURE() << action.toStdString();
        }
    }
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join("\n").toStdString();
    platform::shell::setProgramFolderForTesting({});
}

class TwoWorkstationsRulesTest : public test::RulesDmTest, public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    void SetUp() override {
        install(GetParam());
        if (IsSkipped() || HasFatalFailure())
            return;
        resetFlags();
        // Each workstation's examination, sampled on one day, names not typed yet.
        for (const int patId : {11, 12})
            InstalledDatabase::addExamination(
                patId, {{"LastName", QVariant()}, {"FirstName", QVariant()}, {"DOB", QVariant()}, {"Exportflag", 0}},
                {{"PregSerialNum", 1}, {"SampleDate", kSampled}, {"Fetuses", 1}, {"CycleLength", 28}, {"PrevT21", -1}});
        exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, LastName) VALUES (:i, 'DR-5', 'Nowak')", {{"i", kDoctor}});
        createDm();
    }

    // The other workstation does `action` and stops at `point` in its
    // transaction; `here` runs on this one while it stands there, and the
    // other goes on a moment later, while `here` may be waiting for it.
    void whileTheOtherStandsAt(const char* action, const char* point, const std::function<void()>& here) {
        test::PausedWorkstation other;
        other.start(program.path(), QStringLiteral("RulesOtherWorkstation.Acts"), point,
                    {{kOtherFolder, program.path()}, {kOtherAction, QString::fromLatin1(action)}});
        if (HasFatalFailure())
            return;
        other.whileItStands(here);
        other.expectPassed();
    }
    // No examination names a doctor that is not there.
    void expectNoExaminationWithoutItsDoctor() {
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg g WHERE g.Refer1_ID IS NOT NULL AND NOT EXISTS "
                        "(SELECT 1 FROM OsRefer r WHERE r.Refer_ID = g.Refer1_ID)"),
                  0);
    }
};

// Both workstations type the same new patient (names, date of birth, one
// sampling day) and save: the second save meets the first as it would on one
// workstation, refused with the rule's message and its typing kept.
TEST_P(TwoWorkstationsRulesTest, TheSamePatientSavedOnTwoWorkstationsAtOneMomentIsStoredOnce) {
    typePatient(*dm, 11);
    bool saved = true;
    whileTheOtherStandsAt("save-patient", "patient-checked", [&] { saved = dm->PostAll(); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE FirstName = 'Zoë'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE Pat_ID = 12 AND FirstName = 'Zoë'"), 1);
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts().join("\n").toStdString();
    // The rule's own text (without a language file, its default text, marked as such)
    EXPECT_TRUE(dialogs.shown().front().text.contains(
        "Can not save: Patient with identical name, date of birth and date of sampling already exists."))
        << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(dm->TblPatient.state(), DataSetState::Edit);
    EXPECT_EQ(dm->TblPatient["FirstName"].asString(), "Zoë");
}

// Both workstations add a doctor of one code: the second save is refused
// with the rule's message (not an engine's error) and its row kept to correct.
TEST_P(TwoWorkstationsRulesTest, TheSameDoctorCodeSavedOnTwoWorkstationsAtOneMomentIsStoredOnce) {
    typeDoctor(*dm);
    QString refusal;
    whileTheOtherStandsAt("save-doctor", "doctor-code-checked", [&] {
        try {
            dm->TblRefer.post();
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrRefused);
            refusal = e.message();
        }
    });
    EXPECT_TRUE(refusal.endsWith("Please enter a unique name for the referring doctor in the field doctorcode"))
        << refusal.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsRefer WHERE DoctorCode = 'DR-ØST'"), 1);
    EXPECT_EQ(dm->TblRefer.state(), DataSetState::Insert);
    dm->TblRefer.cancel();
}

// A doctor deleted on one workstation while the other saves an examination
// that it assigns to that doctor, in either order: whichever comes second
// meets what the first stored, and no examination is left naming nobody.
TEST_P(TwoWorkstationsRulesTest, ADoctorDeletedWhileAnotherWorkstationAssignsItLeavesNoExaminationWithoutItsDoctor) {
    // The other assigns; this one deletes: refused, the doctor stays.
    locateDoctor(*dm);
    QString refusal;
    whileTheOtherStandsAt("assign-doctor", "doctor-assigned-checked", [&] {
        try {
            dm->TblRefer.deleteRecord();
        } catch (const DbError& e) {
            refusal = e.message();
        }
    });
    EXPECT_EQ(refusal, "Deletion not possible: There are pregnancies assigned to this referring physician");
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsRefer WHERE Refer_ID = :i", {{"i", kDoctor}}), 1);
    EXPECT_EQ(count("SELECT Refer1_ID FROM OsPatPreg WHERE Pat_ID = 12"), kDoctor);
    expectNoExaminationWithoutItsDoctor();

    // The other one's examination takes another doctor again; then the other
    // deletes while this one assigns: this save is refused and keeps what was typed.
    exec("UPDATE OsPatPreg SET Refer1_ID = NULL");
    assignDoctor(*dm, 11);
    bool saved = true;
    whileTheOtherStandsAt("delete-doctor", "doctor-delete-checked", [&] { saved = dm->PostAll(); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsRefer WHERE Refer_ID = :i", {{"i", kDoctor}}), 0);
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts().join("\n").toStdString();
    EXPECT_TRUE(dialogs.shown().front().text.contains("deleted on another workstation"))
        << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(dm->TblPatPreg.state(), DataSetState::Edit);
    expectNoExaminationWithoutItsDoctor();
}

INSTANTIATE_ON_BOTH_ENGINES(TwoWorkstationsRulesTest);

} // namespace
