// The edit lock on a real default database: stale medians, the protocol
// check, the configuration switch, the printing and recalculation exemptions,
// the per-field messages and the fields exempt from the lock.
#include "rules_patient_testdm.h"

#include "rules/editlock.h"

using namespace ossira5;
using namespace platform::db;

namespace {

class EditLockTest : public test::RulesDmTest {
protected:
    void SetUp() override {
        RulesDmTest::SetUp();
        addExamination(1, "Muster", "Eva", QDate(1990, 6, 15), QDate(2026, 1, 10));
    }
    // The marker row's lists and corrected MoMs, then the record read again.
    void setMarkers(const QString& assignments) {
        exec("UPDATE OsPatMark SET " + assignments);
        dm->TblPatMark.refresh();
    }
    void setMethod(const QVariant& method) {
        exec("UPDATE OsPatPreg SET GAMethod_ID = :m", {{"m", method}});
        dm->TblPatPreg.refresh();
    }
    void setRecalcRow(const QVariant& boolValue) {
        exec("DELETE FROM OsConfig WHERE Section = 'MedianCalc' AND \"Entry\" = 'RecalcAfterMedianChange'");
        if (boolValue.isValid())
            exec("INSERT INTO OsConfig (Section, \"Entry\", BoolValue) VALUES ('MedianCalc', 'RecalcAfterMedianChange', "
                 ":b)",
                 {{"b", boolValue}});
        dm->TblConfig.refresh();
    }
    bool check(const char* sender = "TblPatient") {
        Table& s = QLatin1String(sender) == QLatin1String("TblRefer") ? dm->TblRefer : dm->TblPatient;
        return CheckRecalcAfterMedianChange(*dm, s);
    }
    QString lockText(const char* source = "SrcPatPreg", const char* field = "Weight") {
        return CheckFieldLock(*dm, QLatin1String(source), QLatin1String(field));
    }
};

TEST_F(EditLockTest, AMarkerRowIsStaleOnlyWithAnOldListAboveOneAndAComputedMoM) {
    createDm();
    Settings.MedianListAFP = 2;
    const struct {
        const char* assignments;
        bool stale;
    } cases[] = {
        {"AFPMedianList = 1, AFPCorrMoM = 1.2", false}, // lists at most 1 never lock
        {"AFPMedianList = 3, AFPCorrMoM = 0", false},   // no MoM computed with it
        {"AFPMedianList = 3, AFPCorrMoM = NULL", false},
        {"AFPMedianList = 3, AFPCorrMoM = 1.2", true},
        {"AFPMedianList = 2, AFPCorrMoM = 1.2", false}, // the active list
        {"AFPMedianList = NULL, AFPCorrMoM = 1.2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignments);
        setMarkers(c.assignments);
        EXPECT_EQ(check(), !c.stale);
        EXPECT_EQ(dm->MediansCurrent, !c.stale);
        EXPECT_TRUE(dm->ProtocolMatch);
    }
    // A marker switched off (active list -1) never makes the record stale.
    Settings.MedianListAFP = -1;
    setMarkers("AFPMedianList = 3, AFPCorrMoM = 1.2");
    EXPECT_TRUE(check());
}

TEST_F(EditLockTest, EveryMarkerAndBothFBListsAreChecked) {
    createDm();
    Settings.MedianListAFP = Settings.MedianListInh = Settings.MedianListHCG = Settings.MedianListFB1st =
        Settings.MedianListFB2nd = Settings.MedianListPAPP = Settings.MedianListuE3 = 2;
    const char* cases[] = {
        "InhMedianList = 3, InhCorrMoM = 1.1", "HCGMedianList = 3, HCGCorrMoM = 1.1",
        "PAPPAMedianList = 3, PAPPCorrMoM = 1.1", "UE3MedianList = 3, UE3CorrMoM = 1.1",
        "FBMedianList = 3, FBCorrMoM = 1.1",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        setMarkers("InhMedianList = NULL, HCGMedianList = NULL, PAPPAMedianList = NULL, UE3MedianList = NULL, "
                   "FBMedianList = NULL");
        EXPECT_TRUE(check());
        setMarkers(c);
        EXPECT_FALSE(check());
    }
    // FB is stale when it differs from either active FB list.
    Settings.MedianListFB1st = 3;
    setMarkers("FBMedianList = 3, FBCorrMoM = 1.1");
    EXPECT_FALSE(check());
    Settings.MedianListFB2nd = 3;
    EXPECT_TRUE(check());
}

TEST_F(EditLockTest, TheConfigurationRowSwitchesTheChecks) {
    createDm();
    Settings.MedianListAFP = 2;
    setMarkers("AFPMedianList = 3, AFPCorrMoM = 1.2");
    setMethod(kSequentialGAMethod); // also out of protocol
    // True: nothing is ever locked.
    setRecalcRow(true);
    EXPECT_TRUE(check());
    EXPECT_TRUE(dm->MediansCurrent);
    EXPECT_TRUE(dm->ProtocolMatch);
    // False (or null): no median check, the protocol check still runs.
    for (const QVariant& v : {QVariant(false), QVariant(QMetaType(QMetaType::Bool))}) {
        setRecalcRow(v);
        EXPECT_FALSE(check());
        EXPECT_TRUE(dm->MediansCurrent);
        EXPECT_FALSE(dm->ProtocolMatch);
    }
    // Missing: both checks; the doctors' table skips the median check.
    setRecalcRow(QVariant());
    setMethod(3);
    EXPECT_FALSE(check());
    EXPECT_FALSE(dm->MediansCurrent);
    EXPECT_TRUE(check("TblRefer"));
    EXPECT_TRUE(dm->MediansCurrent);
}

TEST_F(EditLockTest, RecalculationAndPrintingExemptTheRecord) {
    createDm();
    Settings.MedianListAFP = 2;
    setMarkers("AFPMedianList = 3, AFPCorrMoM = 1.2");
    RecalcInProgress = true; // the medians count as current, the result stays
    EXPECT_FALSE(check());
    EXPECT_TRUE(dm->MediansCurrent);
    RecalcInProgress = false;

    setMethod(kSequentialGAMethod);
    PrintInProgress = true;
    EXPECT_TRUE(check());
    EXPECT_TRUE(dm->MediansCurrent);
    EXPECT_TRUE(dm->ProtocolMatch);
}

TEST_F(EditLockTest, TheProtocolCheckAndItsMessages) {
    createDm();
    const struct {
        const char* what;
        int protocol;
        QVariant method;
        bool newRecord;
        bool editable, protocolMatch;
        const char* message; // part of the per-field message, or null
    } cases[] = {
        {"method 10 outside the sequential protocol", 40101, kSequentialGAMethod, false, false, false,
         "Please select the sequential protocol"},
        {"method 10 while New runs", 40101, kSequentialGAMethod, true, true, true, nullptr},
        {"method 3 in the sequential protocol", kSequentialProtocol, 3, false, false, false,
         "can not be modified in the sequential protocol"},
        {"method 3 in the sequential protocol while New runs", kSequentialProtocol, 3, true, true, false,
         "can not be modified in the sequential protocol"},
        {"method 10 in the sequential protocol", kSequentialProtocol, kSequentialGAMethod, false, true, true, nullptr},
        {"no method outside it", 40101, QVariant(), false, true, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings.Protocol = c.protocol;
        NewRecordFlag = c.newRecord;
        setMethod(c.method);
        EXPECT_EQ(check(), c.editable);
        EXPECT_EQ(dm->ProtocolMatch, c.protocolMatch);
        const QString text = lockText();
        if (c.message)
            EXPECT_TRUE(text.contains(QLatin1String(c.message))) << text.toStdString();
        else
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    }
}

TEST_F(EditLockTest, StaleMediansGiveTheirMessageAndTheLockTableExemptsFields) {
    exec("INSERT INTO lock (Sourcename, FeldName) VALUES ('SrcPatPreg', 'Weight'), ('SrcPat', 'Comment')");
    createDm();
    Settings.MedianListAFP = 2;
    setMarkers("AFPMedianList = 3, AFPCorrMoM = 1.2");
    check();
    ASSERT_FALSE(dm->MediansCurrent);
    EXPECT_TRUE(lockText("SrcPatPreg", "Weight").isEmpty());
    EXPECT_TRUE(lockText("SrcPat", "Comment").isEmpty());
    const QString locked = lockText("SrcPatPreg", "SampleDate");
    EXPECT_TRUE(locked.contains("You have modified your medians")) << locked.toStdString();
    // The exemption is exact: another source with the same field is locked.
    EXPECT_FALSE(lockText("SrcPat", "Weight").isEmpty());
    EXPECT_FALSE(lockText("srcpatpreg", "Weight").isEmpty());
    // The lock table is left as the module keeps it.
    EXPECT_TRUE(dm->tblLock.active());

    // A record that is also out of protocol shows the protocol's message.
    setMethod(kSequentialGAMethod);
    check();
    EXPECT_TRUE(lockText("SrcPatPreg", "SampleDate").contains("Please select the sequential protocol"));
}

} // namespace
