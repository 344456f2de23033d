// What the record rules show on a real (headless) main window: the patient's
// position, the re-calculation button and the locked GA method control.
#include "rules_patient_testdm.h"

#include "rules/rules_patient.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

using namespace ossira5;
using namespace platform::db;

namespace {

class MainFormRulesTest : public test::RulesDmTest {
protected:
    void SetUp() override {
        RulesDmTest::SetUp();
        mainForm.setObjectName("MainForm");
        label6->setObjectName("Label6");
        recalc->setObjectName("btnRecalc");
        method->setObjectName("GAMethod_ID");
        sampleWeeks->setObjectName("DBEDTGAWSample");
        recalc->setEnabled(false);
    }

    QWidget mainForm;
    QLabel* label6 = new QLabel(&mainForm);
    QPushButton* recalc = new QPushButton(&mainForm);
    QLineEdit* method = new QLineEdit(&mainForm);
    QLineEdit* sampleWeeks = new QLineEdit(&mainForm);
};

TEST_F(MainFormRulesTest, PagingShowsThePositionAndOffersARecalculationForOtherLists) {
    addExamination(1, "Alder", "Eva", QDate(1990, 6, 15), QDate(2026, 1, 10));
    addExamination(2, "Birk", "Ida", QDate(1991, 6, 15), QDate(2026, 1, 12));
    exec("UPDATE OsPatMark SET AFPMedianList = 3 WHERE Pat_ID = 2");
    createDm();
    ASSERT_EQ(FindMainForm(), &mainForm);
    Settings.MedianListAFP = 2;

    gotoPatient(1);
    dm->TblPatient.first();
    const int first = dm->TblPatient["Pat_ID"].asInteger();
    EXPECT_EQ(label6->text(), "1/2");
    EXPECT_EQ(recalc->isEnabled(), first == 2);
    dm->TblPatient.next();
    EXPECT_EQ(label6->text(), "2/2");
    // Patient 2's marker row uses AFP list 3 while list 2 is active.
    EXPECT_TRUE(recalc->isEnabled());
    // The button is never disabled by paging.
    dm->TblPatient.prior();
    EXPECT_TRUE(recalc->isEnabled());
}

TEST_F(MainFormRulesTest, ARiskModeOtherThanTheSettingsOffersARecalculation) {
    addExamination(1, "Alder", "Eva", QDate(1990, 6, 15), QDate(2026, 1, 10), {{"GASample", 84}});
    exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, PregSerialNum, GASample) VALUES (1, 1002, 2, 84)");
    exec("INSERT INTO OsPatRisks (Pat_ID, PatPreg_ID, RiskAtTerm1st) VALUES (1, 1002, 1)");
    exec("UPDATE OsPatRisks SET RiskAtTerm1st = 0 WHERE PatPreg_ID = 1001");
    createDm();
    Settings.StartSecondTrim = 98;
    Settings.DeliveryRisk1st = false; // first-trimester risks at sampling
    dm->TblPatPreg.first();
    EXPECT_FALSE(recalc->isEnabled()); // stored 0 agrees with the setting
    dm->TblPatPreg.next();             // stored at term: disagrees
    EXPECT_TRUE(recalc->isEnabled());
}

TEST_F(MainFormRulesTest, ThePregnancysCalculationLocksTheMethodAndSetsTheGAControls) {
    addExamination(1, "Alder", "Eva", QDate(1990, 6, 15), QDate(2026, 1, 10), {{"GAMethod_ID", 5}});
    createDm();
    dm->TblPatPreg.refresh();
    EXPECT_FALSE(method->isEnabled());
    EXPECT_FALSE(sampleWeeks->isEnabled()); // method 5 locks the GA at sampling
    exec("UPDATE OsPatPreg SET GAMethod_ID = 3");
    dm->TblPatPreg.refresh();
    EXPECT_FALSE(method->isEnabled());
    EXPECT_TRUE(sampleWeeks->isEnabled());
}

} // namespace
