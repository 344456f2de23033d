// The referring-doctor, protocol, exclusion, date-mask and parameter-table
// rules of the main data module on a real default database.
#include "rules_patient_testdm.h"

#include "rules/rules_refer.h"
#include "db/dberror.h"
#include "db/table.h"

using namespace ossira5;
using namespace platform::db;

namespace {

// Tests the rules of the data module's smaller tables, chiefly those that run when a doctor is
// saved or deleted. Doctors are inserted with SQL before the data module opens its tables, then
// changed through TblRefer, and the outcome is read back with SQL. A refusal arrives as a DbError
// with code ErrRefused and leaves the row in edit state, so a test that expects one has to cancel
// before it moves on. The protocol cases turn a protocol's number and trimester flags into the
// global marker set, which is filled when the protocol table opens.
class ReferRulesTest : public test::RulesDmTest {
protected:
    void SetUp() override {
        RulesDmTest::SetUp();
        exec("DELETE FROM OsRefer"); // the cases' own doctors, without the examples a new database ships
    }
    void addDoctor(int id, const char* code, const QVariant& qualification = {}, const QVariant& ntMedian = {}) {
        exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, NTQualification, ID_NTMedian) VALUES (:i, :c, :q, :n)",
             {{"i", id}, {"c", QLatin1String(code)}, {"q", qualification}, {"n", ntMedian}});
    }
    // Saves the doctor `id` with one column changed; the refusal's message, empty when saved.
    QString saveDoctor(int id, const char* column, const QVariant& v) {
        // After a refusal the row stays in edit state, and the caller has to cancel it. The locate
        // is checked with EXPECT because the ASSERT macros return without a value and cannot be
        // used in a function that returns a string.
        Table& refer = dm->TblRefer;
        EXPECT_TRUE(refer.locate("Refer_ID", id));
        refer.edit();
        refer[QLatin1String(column)].setValue(v);
        try {
            refer.post();
            return {};
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrRefused);
            return e.message();
        }
    }
};

// The two groups start differently: the triple and double designs are set to -1, while the
// quadruple ones stay null. A plain integer read could hide that difference, so the second loop
// asks for null explicitly.
TEST_F(ReferRulesTest, ANewDoctorUsesTheDefaultDesigns) {
    createDm();
    Table& refer = dm->TblRefer;
    refer.append();
    for (const char* c : {"TripleDesign_idx", "TripleNTDesign_idx", "DoubleDesign_idx", "DoubleNTDesign_idx"})
        EXPECT_EQ(refer[QLatin1String(c)].value(), QVariant(-1)) << c;
    for (const char* c : {"QuadrupleDesign_idx", "QuadrupleNTDesign_idx"})
        EXPECT_TRUE(refer[QLatin1String(c)].isNull()) << c;
    refer.cancel();
}

TEST_F(ReferRulesTest, TheDoctorCodeMustBeGivenAndUnique) {
    addDoctor(1, "DR-A");
    addDoctor(2, "DR-B");
    createDm();
    // Blanks alone count as empty. Doctor 1 may save her own code again, so the check leaves out
    // the row being saved. The rows build on each other: doctor 2 is first renamed to DR-C and
    // then to O'Neil, whose quote must reach the database unharmed. DR-A stays in use for the new
    // doctor at the end.
    const struct {
        const char* what;
        int id;
        QVariant code;
        const char* refusal; // part of the message, or null
    } cases[] = {
        {"empty", 2, QVariant(), "Identification must not be empty"},
        {"blank", 2, QString("  "), "Identification must not be empty"},
        {"another doctor's", 2, QString("DR-A"), "unique name for the referring doctor"},
        {"its own again", 1, QString("DR-A"), nullptr},
        {"a new one", 2, QString("DR-C"), nullptr},
        {"with a quote", 2, QString("O'Neil"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString refusal = saveDoctor(c.id, "DoctorCode", c.code);
        if (c.refusal) {
            EXPECT_TRUE(refusal.contains(QLatin1String(c.refusal))) << refusal.toStdString();
            EXPECT_EQ(dm->TblRefer.state(), DataSetState::Edit); // left for correction
            dm->TblRefer.cancel();
        } else {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
            EXPECT_EQ(value("SELECT DoctorCode FROM OsRefer WHERE Refer_ID = :i", {{"i", c.id}}), c.code);
            // A successful save also marks the doctor for export.
            EXPECT_EQ(value("SELECT Exportflag FROM OsRefer WHERE Refer_ID = :i", {{"i", c.id}}).toInt(), 1);
        }
    }

    // A new doctor with a code in use is refused too.
    Table& refer = dm->TblRefer;
    // An inserted row has no stored key yet to be told apart by, so this covers the check for new
    // doctors apart from the edits above.
    refer.append();
    refer["DoctorCode"].setValue("DR-A");
    EXPECT_THROW(refer.post(), DbError);
    refer.cancel();
}

TEST_F(ReferRulesTest, ACodeThatDiffersInCaseIsDecidedByTheDatabase) {
    addDoctor(1, "dr-a");
    createDm();
    // Asks the database itself whether it takes "dr-a" and "DR-A" for equal. The test thus fixes
    // no answer of its own, only that the rule and the database agree.
    const bool sameForTheDatabase = value("SELECT COUNT(*) FROM OsRefer WHERE DoctorCode = 'DR-A'").toInt() > 0;
    Table& refer = dm->TblRefer;
    refer.append();
    refer["DoctorCode"].setValue("DR-A");
    bool refused = false;
    try {
        refer.post();
    } catch (const DbError&) {
        refused = true;
        refer.cancel();
    }
    EXPECT_EQ(refused, sameForTheDatabase);
}

TEST_F(ReferRulesTest, TheNTMedianSetFollowsTheQualification) {
    addDoctor(1, "DR-A", "NT course 2024", QVariant());
    addDoctor(2, "DR-B", "NT course 2024", 2);
    addDoctor(3, "DR-C", QVariant(), 2);
    createDm();
    // The default set is read when a doctor is saved, so it can be chosen after the tables are
    // open. The saves below change just the last name; the median set is adjusted all the same.
    Settings.NTDefaultMedian = 1;
    const struct {
        int id;
        QVariant expected;
    } cases[] = {
        {1, 1},         // qualified without a set: the default set
        {2, 2},         // qualified with a set of its own: kept
        {3, QVariant()}, // not qualified: no set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(saveDoctor(c.id, "LastName", "Name").isEmpty());
        EXPECT_EQ(value("SELECT ID_NTMedian FROM OsRefer WHERE Refer_ID = :i", {{"i", c.id}}), c.expected);
    }
}

TEST_F(ReferRulesTest, ALockedRecordOnScreenDoesNotDiscardADoctorsSave) {
    addExamination(1, "Muster", "Eva", QDate(1990, 6, 15), QDate(2026, 1, 10),
                   {{"GAMethod_ID", kSequentialGAMethod}});
    addDoctor(1, "DR-A");
    createDm();
    // Works out the lock for the patient on screen, whose GA method 10 does not fit the protocol.
    // The assertion after it makes sure the record really is locked, as otherwise the doctor's
    // save would prove nothing.
    CheckRecalcAfterMedianChange(*dm, dm->TblPatient);
    ASSERT_FALSE(dm->ProtocolMatch);
    EXPECT_TRUE(saveDoctor(1, "LastName", "Alder").isEmpty());
    EXPECT_EQ(value("SELECT LastName FROM OsRefer WHERE Refer_ID = 1").toString(), "Alder");
}

TEST_F(ReferRulesTest, ADoctorInUseCannotBeDeleted) {
    addDoctor(1, "DR-A");
    addDoctor(2, "DR-B");
    addDoctor(3, "DR-C");
    addDoctor(4, "DR-D");
    addExamination(1, "Muster", "Eva", QDate(1990, 6, 15), QDate(2026, 1, 10), {{"Refer1_ID", 1}, {"Refer2_ID", 2}});
    // Needs no condition, as the database holds one examination. Doctors 1 and 2 are now in use as
    // the pregnancy's first and second referring doctor and doctor 3 through the scan; doctor 4 is
    // used nowhere and can go.
    exec("UPDATE OsPatScan SET Ultrasoner_ID = 3");
    createDm();
    const struct {
        int id;
        bool deleted;
    } cases[] = {{1, false}, {2, false}, {3, false}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(dm->TblRefer.locate("Refer_ID", c.id));
        QString refusal;
        try {
            dm->TblRefer.deleteRecord();
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrRefused);
            refusal = e.message();
        }
        EXPECT_EQ(refusal, c.deleted ? QString()
                                     : QStringLiteral("Deletion not possible: There are pregnancies assigned to this "
                                                      "referring physician"));
        EXPECT_EQ(value("SELECT COUNT(*) FROM OsRefer WHERE Refer_ID = :i", {{"i", c.id}}).toInt(), c.deleted ? 0 : 1);
        // A refused delete must also end its transaction, or the next delete in this loop would
        // start inside the old one.
        EXPECT_FALSE(dm->OssiraConnection.inTransaction());
    }
    // The window shows the refusal once the delete's transaction has ended
    // (DoctorEditorTest.ADoctorWithPregnanciesIsNotDeleted): the data module shows nothing.
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join("\n").toStdString();
}

TEST(ProtocolMarkers, OneDigitAMarkerFromTheMillionsDown) {
    using M = TMarker;
    const auto set = [](std::initializer_list<M> ms) {
        TMarkerSet s;
        for (M m : ms)
            s.include(m);
        return s;
    };
    // The digits stand, from the left, for AFP, HCG, uE3, PAPP, FB, Inh and NT; 0 and 1 take the
    // marker in, 2 to 9 leave it out. The FB digit gives FB1st, FB2nd, both or neither, depending
    // on the trimester flags. So 1110111 in the second trimester still has PAPP, and the number 1,
    // read as 0000001, holds every marker its flags allow.
    const struct {
        qint64 number;
        bool trim1, trim2;
        TMarkerSet expected;
    } cases[] = {
        {1111111, true, false, set({M::AFP, M::HCG, M::uE3, M::PAPP, M::FB1st, M::Inh, M::NT})},
        {1112111, true, true, set({M::AFP, M::HCG, M::uE3, M::FB1st, M::FB2nd, M::Inh, M::NT})}, // thousands 2: no PAPP
        {1110111, false, true, set({M::AFP, M::HCG, M::uE3, M::PAPP, M::FB2nd, M::Inh, M::NT})},
        {1111111, false, false, set({M::AFP, M::HCG, M::uE3, M::PAPP, M::Inh, M::NT})},
        {9999990, true, true, set({M::NT})}, // 2 to 9 leave the marker out
        {1, true, false, set({M::AFP, M::HCG, M::uE3, M::PAPP, M::FB1st, M::Inh, M::NT})}, // leading zeros count
        {2222222, true, true, set({})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProtocolMarkersOf(c.number, c.trim1, c.trim2).value(), c.expected.value()) << c.number;
}

TEST(ProtocolText, JoinsTheMarkersAsTheTableListsThem) {
    // The first two places are joined with " - " and the later ones with a bare hyphen. Empty
    // places are skipped together with their separator, so AFP followed by an empty second place
    // gives "AFP-uE3". An empty name keeps the space before the bracket.
    EXPECT_EQ(ProtocolDisplayText("Triple test", {"AFP", "HCG", "uE3", "", "", "", ""}), "Triple test (AFP - HCG-uE3)");
    EXPECT_EQ(ProtocolDisplayText("T", {"AFP", "", "uE3", "", "NT", "", ""}), "T (AFP-uE3-NT)");
    EXPECT_EQ(ProtocolDisplayText("", {"PAPP", "", "", "", "", "", ""}), " (PAPP)");
}

TEST_F(ReferRulesTest, TheProtocolTableSetsTheProtocolsMarkersWhenItOpens) {
    // Emptied first, so that the markers found below can only come from opening the table.
    ProtocolMarkers = TMarkerSet();
    createDm();
    // The default protocol 40101: every digit 1, FB in the first trimester.
    EXPECT_EQ(dm->TblProtocols["ZProtocol"].asInteger(), 40101);
    EXPECT_EQ(ProtocolMarkers.value(), 1 + 2 + 4 + 8 + 32 + 64 + 128);
    EXPECT_TRUE(dm->TblProtocols["_stProtocol"].asString().endsWith("(AFP - HCG-uE3-PAPP-FB-Inh-NT)"))
        << dm->TblProtocols["_stProtocol"].asString().toStdString();

    // Another protocol whose row is missing: the first row is used.
    dm->TblProtocols.close();
    exec("INSERT INTO OsProtocols (ZProtocol, Number, Trim1, Trim2, Marker1, Available) "
         "VALUES (10, 1112000, FALSE, TRUE, 'AFP', TRUE)");
    // No row has this number. Opening the table must then settle on the first row and not fail.
    Settings.Protocol = 77777;
    dm->TblProtocols.open();
    EXPECT_EQ(dm->TblProtocols.recNo(), 1);
    Settings.Protocol = 10;
    // The protocol is looked up when the table opens, so a changed setting takes effect only after
    // closing and opening it again.
    dm->TblProtocols.close();
    dm->TblProtocols.open();
    EXPECT_EQ(dm->TblProtocols["ZProtocol"].asInteger(), 10);
    // For 1112000 the 2 in the thousands drops PAPP, and the trimester flags replace FB1st by
    // FB2nd. Compared with the default protocol, 8 and 32 are gone and 16 has come in; the zeros
    // at the end keep the other markers.
    EXPECT_EQ(ProtocolMarkers.value(), 1 + 2 + 4 + 16 + 64 + 128);
}

TEST_F(ReferRulesTest, ExclusionsSavedByTheUserAreDeletableAndMasksGetTheirNames) {
    createDm();
    Table& ex = dm->tblExclusion;
    ex.append();
    ex["Name"].setValue("Own criterion");
    // The 0 is overwritten by the save: what a user adds is stored as deletable whatever the row
    // said before.
    ex["LoeschenErlaubt"].setValue(0);
    ex.post();
    EXPECT_EQ(value("SELECT LoeschenErlaubt FROM OsMedExcl WHERE Name = 'Own criterion'").toInt(), 1);

    Table& masks = dm->TblDateMasks;
    masks.append();
    masks["MaskName"].setValue("yyyy-mm-dd");
    masks["MaskName_ID"].setValue(999001); // no translation: the default text
    EXPECT_TRUE(masks["_MaskName"].asString().endsWith("yyyy-mm-dd")) << masks["_MaskName"].asString().toStdString();
    masks.cancel();
}

TEST_F(ReferRulesTest, TheParameterTableIsLeftEncryptedWithItsOwnPassword) {
    // The default database has no parameter table: a small one in the private file.
    {
        Table config(db.get(), "config", "OsConfig"); // the main password first
        config.afterOpen = TableAfterOpenEncryption;
        config.open();
        Table users(db.get(), "users", "Users41"); // the private file's password
        users.afterOpen = SecondPasswordAfterOpen;
        users.open();
        // Created while both tables are open, after each password has been supplied by its
        // handler. The block then ends and closes them before the data module opens its own.
        db->createTable({"OsParam", {{"Param_ID", FieldType::Integer}, {"K1", FieldType::Double}}, {}});
    }
    exec("INSERT INTO OsParam (Param_ID, K1) VALUES (1, 2.5)");
    createDm();
    Table& params = dm->TblOsParam;
    // The handler is attached here by hand, since it supplies the password the table needs when it
    // opens.
    params.afterOpen = SecondPasswordAfterOpen; // as the code that uses the table opens it
    params.open();
    ASSERT_TRUE(params.isEncrypted());
    // Closing encrypts it again; that the file is encrypted already is passed over.
    EXPECT_NO_THROW(params.close());
    EXPECT_FALSE(params.active());

    // A second table object reads the file afresh, so the value and the encryption are checked as
    // they were left by the close and not from the first object's state.
    Table check(db.get(), "check", "OsParam");
    check.afterOpen = SecondPasswordAfterOpen;
    check.open();
    EXPECT_TRUE(check.isEncrypted());
    EXPECT_EQ(check["K1"].asFloat(), 2.5); // readable with the second password
    check.close();
}

} // namespace
