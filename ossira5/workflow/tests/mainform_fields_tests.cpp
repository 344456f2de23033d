// Field exits that start the recalculation, range constraints of the design
// and the run-time fields of the miscellaneous-data table.
#include "mainformfixture.h"

#include "calc/calcglobals.h"
#include "core/windows/righttoleft.h"
#include "core/translation.h"

#include "db/dberror.h"
#include "ui/dbcheckbox.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"

#include <QLabel>

#include "ui/tests/testinput.h"

using namespace ossira5;
using namespace ossira5::test;
using namespace platform::ui;

namespace {

using Request = std::pair<int, QString>;

// Reduces the recorded requests to level and field name, in recorded order, so a test can compare
// the whole sequence and notice a surplus cascade as well as a missing one.
std::vector<Request> requests(const TMainForm& f) {
    std::vector<Request> r;
    for (const auto& q : f.RecalcRequests)
        r.emplace_back(q.Level, q.FieldName);
    return r;
}

// Writes seven design rows with different control kinds and CalculationSensitive levels, then
// leaves the window unbuilt. A test can still alter the design before it calls build(), which
// reads it.
class FieldExitTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // A fatal assertion in the base SetUp() returns only from that function. Without this
        // check the rows below would be written on top of a fixture that was not set up.
        if (HasFatalFailure())
            return;
        panel(1, 2, {{"Width", 700}, {"Height", 400}});
        int top = 0;
        // The counter grows before it is used, so the rows lie at 30, 60 and so on up to 210. It
        // also serves as TabOrder, which keeps the tab order equal to the order of the calls.
        const auto row = [&](int type, const char* source, const char* fieldName, const char* name, int level) {
            top += 30;
            field({{"ZType", type}, {"ZPanel", 1}, {"TableName", source}, {"FieldName", fieldName},
                   {"ControlName", name}, {"CalculationSensitive", level}, {"Left", 100}, {"Top", top},
                   {"Width", 120}, {"Height", 22}, {"TabOrder", top}});
        };
        row(1, "SrcPatPreg", "Weight", "DBEdtWeight", 5);
        row(1, "SrcPatPreg", "Cigarettes", "DBEdtCigarettes", 2); // a date-picker level on an edit
        row(1, "SrcPat", "FirstName", "DBEdtFirstName", 9);      // no such level
        row(3, "SrcPatPreg", "SampleDate", "dtpSample", 2);
        row(4, "SrcPatPreg", "Diabetes", "chkDiabetes", 5);
        row(2, "SrcPat", "Race_ID", "cboRace", 6);
        row(14, "SrcPatPreg", "SampleCode", "DBEdtCode", 7);
        field({{"ZType", 2}, {"ZPanel", 1}, {"TableName", "SrcPat"}, {"FieldName", "Race_ID"}, {"ControlName", "cboRace"},
               {"LookupTableName", "OsOrigin"}, {"LookupField", "Race_ID"}, {"LookupDisplay", "Race"},
               {"visible", false}});
    }
    void build() {
        MainFormTest::build();
        // The lookup design row needs its lookup columns.
    }
    // Selects the old content first so that the typed text replaces it instead of being added to
    // it. leave() is part of the helper because the value is stored and the exit handler runs only
    // when the focus goes.
    void type(QWidget* w, const QString& text) {
        enter(w);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->selectAll();
        uitest::keyClicks(w, text);
        leave();
    }
};

TEST_F(FieldExitTest, LeavingAChangedControlStartsTheCascadeAtItsLevel) {
    // row() gives the combo no lookup columns, so they are filled in here by control name. This
    // has to come before build(), since the window takes its controls from these rows.
    exec("UPDATE Fields SET LookupTableName = 'OsOrigin', LookupField = 'Race_ID', LookupDisplay = 'Race' "
         "WHERE ControlName = 'cboRace'");
    build();
    dm->TblPatient.locate("Pat_ID", 1);
    auto* weight = component<DBEdit>("DBEdtWeight");
    type(weight, "64");
    EXPECT_DOUBLE_EQ(dm->TblPatPreg["Weight"].asFloat(), 64.0);
    // Comparing the whole list shows that one exit made exactly one request, with the level taken
    // from the design row and the name of the field that changed.
    EXPECT_EQ(requests(*form), (std::vector<Request>{{5, "Weight"}}));

    // Entering and leaving again without a change starts nothing.
    enter(weight);
    leave();
    EXPECT_EQ(form->RecalcRequests.size(), 1u);

    // A date-picker level on an edit, a level outside 1..7: no cascade.
    type(component<DBEdit>("DBEdtCigarettes"), "3");
    // The value reaches the row although no cascade runs: storing an edit does not depend on its
    // level.
    EXPECT_EQ(dm->TblPatPreg["Cigarettes"].asInteger(), 3);
    // Level 9 leaves the edit without any exit handler, in line with ExitHandlerForLevel, which
    // gives an empty one outside 1 to 7. For the level 2 edit above, only the missing request is
    // checked.
    EXPECT_FALSE(component<DBEdit>("DBEdtFirstName")->onExit);
    type(component<DBEdit>("DBEdtFirstName"), "Ida");
    EXPECT_EQ(dm->TblPatient["FirstName"].asString(), "Ida");
    EXPECT_EQ(form->RecalcRequests.size(), 1u);

    // A date picker at level 2.
    auto* sample = component<DBDateEdit>("dtpSample");
    enter(sample);
    // Only the day is selected, so "09" replaces it and the month and year stay as stored. The
    // expected 2024-03-09 therefore relies on the fixture's sample date lying in March 2024.
    sample->setSelectedSection(QDateTimeEdit::DaySection);
    uitest::keyClicks(sample, "09");
    leave();
    EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), QDate(2024, 3, 9));
    EXPECT_EQ(requests(*form).back(), Request(2, "SampleDate"));

    // A changed check box never starts the cascade.
    const size_t before = form->RecalcRequests.size();
    auto* diabetes = component<DBCheckBox>("chkDiabetes");
    enter(diabetes);
    uitest::keyClick(diabetes, Qt::Key_Space);
    leave();
    // The space key unticks a box that was ticked for this patient. The 0 proves that a change was
    // really stored, so the unchanged request count below is not just the result of nothing having
    // happened.
    EXPECT_EQ(dm->TblPatPreg["Diabetes"].asInteger(), 0);
    EXPECT_EQ(form->RecalcRequests.size(), before);

    // A lookup combo at level 6, the right-to-left edit at level 7.
    auto* race = component<DBLookupCombo>("cboRace");
    enter(race);
    uitest::keyClick(race, Qt::Key_Up); // from Caucasian, the last by name, to Asian
    leave();
    EXPECT_EQ(requests(*form).back(), Request(6, "Race_ID"));
    // A row of ZType 14 gives a DBAltEdit here. The next test expects the same class from a row of
    // ZType 1 once the right-to-left locale is set.
    type(component<DBAltEdit>("DBEdtCode"), "X-9");
    EXPECT_EQ(dm->TblPatPreg["SampleCode"].asString(), "X-9");
    EXPECT_EQ(requests(*form).back(), Request(7, "SampleCode"));
}

TEST_F(FieldExitTest, UnderARightToLeftLocaleEveryEditStillStartsTheCascade) {
    exec("UPDATE Fields SET LookupTableName = 'OsOrigin', LookupField = 'Race_ID', LookupDisplay = 'Race' "
         "WHERE ControlName = 'cboRace'");
    // Must precede build(), because the class of the edits and the layout direction are settled
    // while the window is made and first activated.
    SetMiddleEastLocaleForTesting(true);
    build();
    EXPECT_EQ(form->layoutDirection(), Qt::RightToLeft);
    // The mirrored position checked below exists only after the first activation, so this tells a
    // missing activation apart from a wrong calculation.
    EXPECT_TRUE(form->FirstActivationDone);
    auto* weight = dynamic_cast<DBAltEdit*>(form->FindComponent("DBEdtWeight"));
    ASSERT_NE(weight, nullptr); // the right-to-left edit
    // Mirrored at the first activation: x becomes parent width - x - width.
    EXPECT_EQ(weight->x(), 700 - 100 - 120);
    type(weight, "66");
    EXPECT_EQ(requests(*form), (std::vector<Request>{{5, "Weight"}}));
}

TEST_F(FieldExitTest, ExitHandlersByLevel) {
    exec("UPDATE Fields SET LookupTableName = 'OsOrigin', LookupField = 'Race_ID', LookupDisplay = 'Race' "
         "WHERE ControlName = 'cboRace'");
    build();
    // 0 and 8 are the nearest values outside the valid range 1 to 7; -1 and 100 lie further out.
    // The level is printed on failure, since the loop would otherwise hide which one broke.
    for (int level : {0, 8, -1, 100})
        EXPECT_FALSE(form->ExitHandlerForLevel(level)) << level;
    for (int level = 1; level <= 7; ++level)
        EXPECT_TRUE(form->ExitHandlerForLevel(level)) << level;
}

// Prepares only the panel. Each test adds its own edits through edit(), because the limits in the
// design rows are what is being tested.
class RangeTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        if (HasFatalFailure())
            return;
        panel(1, 2, {{"Width", 700}, {"Height", 400}});
    }
    // Writes an edit without a ControlName, so the window names it after its field. Level 5 makes
    // an accepted change show up as a request, which lets a test see that a refused one starts
    // none. Call it before build().
    void edit(const char* fieldName, Columns limits, int top) {
        Columns c{{"ZType", 1}, {"ZPanel", 1}, {"TableName", "SrcPatPreg"}, {"FieldName", fieldName},
                  {"CalculationSensitive", 5}, {"Left", 100}, {"Top", top}, {"Width", 100}, {"Height", 22},
                  {"TabOrder", top}};
        c.insert(c.end(), limits.begin(), limits.end());
        field(c);
    }
};

TEST_F(RangeTest, AnOutOfRangeValueIsRefusedWithItsMessageAndTheFieldKeepsItsValue) {
    edit("Weight", {{"fixMin", 30}, {"fixMax", 200}, {"ErrString", "Weight 30 to 200 kg"}, {"ErrString_ID", 400777}},
         10);
    edit("SampleCode", {}, 40);
    build();
    dm->TblPatient.locate("Pat_ID", 1);
    auto* code = component<DBEdit>("DBEDTSampleCode");
    enter(code);
    code->selectAll();
    uitest::keyClicks(code, "kept");
    auto* weight = component<DBEdit>("DBEDTWeight");
    // Moving the focus here is also the exit from the code edit, for which there is no leave()
    // call. Its change is stored and its request recorded before the weight is typed.
    enter(weight);
    weight->selectAll();
    uitest::keyClicks(weight, "250");
    leave();
    ASSERT_EQ(dialogs->texts(), QStringList{GetText(400777, "Weight 30 to 200 kg")});
    EXPECT_TRUE(FieldRangeError);
    // 61.5 is the stored weight of patient 1. Both the field and the text of the edit have to
    // return to it, or the screen would show a value that the row does not hold.
    EXPECT_DOUBLE_EQ(dm->TblPatPreg["Weight"].asFloat(), 61.5);
    EXPECT_EQ(weight->text(), "61.5");
    // The other change of the row stays; the refused value starts no cascade.
    EXPECT_EQ(dm->TblPatPreg["SampleCode"].asString(), "kept");
    EXPECT_EQ(requests(*form), (std::vector<Request>{{5, "SampleCode"}}));
    // The focus went back to the refused edit.
    QApplication::processEvents();
    // Pending events are processed first, so that a focus change still waiting in the queue has
    // taken effect before the focus is looked at.
    EXPECT_TRUE(weight->hasFocus());

    // A value in range passes and clears the flag.
    weight->selectAll();
    // No enter() is needed, as the edit has had the focus since the refusal.
    uitest::keyClicks(weight, "75");
    leave();
    EXPECT_FALSE(FieldRangeError);
    EXPECT_DOUBLE_EQ(dm->TblPatPreg["Weight"].asFloat(), 75.0);
    // The list of dialog texts keeps growing during a test, so 1 means that the accepted value
    // added no message to the earlier refusal.
    EXPECT_EQ(dialogs->texts().size(), 1);
}

TEST_F(RangeTest, WhichDesignRowsRegisterWhichLimits) {
    edit("Weight", {{"fixMin", 0}, {"fixMax", 10}, {"ErrString", "w"}}, 10);
    // Two fixed limits of 0 count as no limit and register nothing. A minimum of 0 does count in
    // the row above, where the maximum is 10.
    edit("Fetuses", {{"fixMin", 0}, {"fixMax", 0}, {"ErrString", "none"}}, 40);
    edit("Cigarettes", {{"varMax", "Limits-MaxCig-IntValue"}, {"ErrString", "c %d %d"}, {"ErrString_ID", 0}}, 70);
    edit("CycleLength", {{"varMin", "Limits-MinCycle-IntValue"}, {"varMax", "Limits-MaxCycle-IntValue"},
                         {"fixMin", 20}, {"fixMax", 40}, {"varConstrDivider", 10}, {"ErrString", "both"}},
         100);
    build();
    // Weight gives one record, Fetuses none, Cigarettes one and CycleLength two, which makes 4.
    // The assertion is fatal because the lines below index into the list.
    ASSERT_EQ(form->ConstraintList.size(), 4u);
    const auto& w = form->ConstraintList[0];
    // Compares addresses: the record has to point to the data module's own field object, not to a
    // copy or another field of the same name.
    EXPECT_EQ(w.Field, &dm->TblPatPreg["Weight"]);
    EXPECT_EQ(w.fixMin, 0);
    EXPECT_EQ(w.fixMax, 10);
    // The name was made from the field name. The other tests find this edit as "DBEDTWeight", so
    // the component lookup ignores case.
    EXPECT_EQ(w.ControlName, "DBEdtWeight");
    const auto& c = form->ConstraintList[1];
    EXPECT_EQ(c.Field, &dm->TblPatPreg["Cigarettes"]);
    EXPECT_EQ(c.varMax, "Limits-MaxCig-IntValue");
    EXPECT_EQ(c.ErrString, ""); // text id 0 translates to nothing
    // A row with both kinds appends the variable record, then the fixed one.
    EXPECT_EQ(form->ConstraintList[2].varMin, "Limits-MinCycle-IntValue");
    EXPECT_EQ(form->ConstraintList[2].divider, 10);
    EXPECT_EQ(form->ConstraintList[3].fixMin, 20);
    EXPECT_EQ(form->ConstraintList[3].varMin, "");
}

TEST_F(RangeTest, ConfiguredLimitsAreReadAtTheCheckWithTheirDivider) {
    // A variable limit names section, entry and column of the configuration, joined by hyphens.
    // "Limits-MinCig-IntValue" is thus the IntValue that config("Limits", "MinCig", ...) writes
    // below.
    edit("Cigarettes",
         {{"varMin", "Limits-MinCig-IntValue"}, {"varMax", "Limits-MaxCig-IntValue"}, {"varConstrDivider", 10},
          {"ErrString", "Cigarettes between %d and %d"}, {"ErrString_ID", 400778}},
         10);
    edit("Weight", {{"varMin", "Limits-MinWeight-FloatValue"}, {"varMax", "Limits-MaxWeight-FloatValue"},
                    {"ErrString", "Weight %.1f..%.1f"}, {"ErrString_ID", 400779}},
         40);
    config("Limits", "MinCig", {{"IntValue", 10}});
    // Divided by 10, the limits are 1 and 40.5. The field holds whole numbers, so the message
    // gives 40 as the upper limit: 40 passes and 41 is refused.
    config("Limits", "MaxCig", {{"IntValue", 405}});
    config("Limits", "MinWeight", {{"FloatValue", 35.5}});
    config("Limits", "MaxWeight", {{"FloatValue", 180.25}});
    build();
    dm->TblPatient.locate("Pat_ID", 1);
    // The cases run in order in one window, and each starts from the value the one before left.
    // After 40 is accepted, the refused 41 and 0 both have to bring back 40. Reordering them
    // changes what is tested.
    const struct {
        const char* control;
        const char* typed;
        bool refused;
        const char* message;
    } cases[] = {
        {"DBEDTCigarettes", "40", false, nullptr},
        {"DBEDTCigarettes", "41", true, "Cigarettes between 1 and 40"},
        {"DBEDTCigarettes", "0", true, "Cigarettes between 1 and 40"},
        {"DBEDTWeight", "35.5", false, nullptr},
        // The limits with the weight's one decimal, inwards: 180.3 would be refused.
        {"DBEDTWeight", "35.4", true, "Weight 35.5..180.2"},
        {"DBEDTWeight", "180.3", true, "Weight 35.5..180.2"},
        {"DBEDTWeight", "180.2", false, nullptr},
    };
    for (const auto& c : cases) {
        auto* e = component<DBEdit>(c.control);
        const QString before = e->text();
        const qsizetype shown = dialogs->texts().size();
        enter(e);
        e->selectAll();
        uitest::keyClicks(e, c.typed);
        leave();
        EXPECT_EQ(FieldRangeError, c.refused) << c.control << " " << c.typed;
        if (c.refused) {
            ASSERT_EQ(dialogs->texts().size(), shown + 1) << c.typed;
            // The translated format with the limits (no language is loaded: the default text).
            EXPECT_TRUE(dialogs->texts().back().endsWith(c.message)) << dialogs->texts().back().toStdString();
            EXPECT_EQ(e->text(), before);
        } else {
            EXPECT_EQ(dialogs->texts().size(), shown) << c.typed;
            EXPECT_EQ(e->text(), c.typed);
        }
    }
    // Limits missing from the configuration (both -1) check nothing.
    exec("DELETE FROM OsConfig WHERE Section = 'Limits'");
    // The rows were deleted by SQL behind the open table's back, so it has to be read again. The
    // window is not rebuilt: the limits are looked up at each check, and 99 now passes where 41
    // was refused.
    dm->TblConfig.refresh();
    auto* cig = component<DBEdit>("DBEDTCigarettes");
    enter(cig);
    cig->selectAll();
    uitest::keyClicks(cig, "99");
    leave();
    EXPECT_FALSE(FieldRangeError);
    EXPECT_EQ(dm->TblPatPreg["Cigarettes"].asInteger(), 99);
}

TEST_F(MainFormTest, RunTimeFieldsOfTheMiscellaneousTable) {
    panel(1, 2);
    // A lookup field on the miscellaneous row, made before the table opens.
    field({{"ZType", 0}, {"CreateAtRuntime", true}, {"FieldDef_Berechnet", 1}, {"FieldDefs_FieldType", "ftString"},
           {"FieldKind", "fkLookup"}, {"ControlName", "tblPatMiscCVSText"}, {"FieldName", "CVSText"},
           {"KeyFields", "CVS"}, {"LookupDataset", "TblYesNo"}, {"LookupKeyField", "YesNo_ID"},
           {"LookupResultField", "Description"}, {"FieldDefs_Size", 20}, {"ZProtocol", 99999}});
    // A data field: the table's own column.
    field({{"ZType", 0}, {"CreateAtRuntime", true}, {"FieldDef_Berechnet", 2}, {"FieldDefs_FieldType", "FTSTRING"},
           {"FieldKind", "FKDATA"}, {"ControlName", "tblPatMiscClinAddress1"}, {"FieldName", "ClinAddress1"}});
    // Without a component name: no field.
    field({{"ZType", 0}, {"CreateAtRuntime", true}, {"FieldDef_Berechnet", 3}, {"FieldDefs_FieldType", "FTSTRING"},
           {"FieldKind", "FKLOOKUP"}, {"FieldName", "Nameless"}, {"KeyFields", "CVS"}});
    // This label shows CVSText, a field that is there only because of the first row above. It
    // proves that run-time fields are ready before the controls that use them are filled.
    field({{"ZType", 5}, {"ZPanel", 1}, {"TableName", "srcPatMisc"}, {"FieldName", "CVSText"}, {"ControlName", "txtCVS"},
           {"Top", 10}, {"Width", 80}, {"Height", 17}});
    build();
    ASSERT_NE(dm->tblPatMisc.findField("CVSText"), nullptr);
    EXPECT_EQ(dm->tblPatMisc.findField("Nameless"), nullptr);
    EXPECT_TRUE(dm->tblPatMisc.active());
    dm->TblPatient.locate("Pat_ID", 2);
    // The lookup takes CVS from the patient's row, finds the same YesNo_ID in TblYesNo and returns
    // its Description: 1 gives "Yes".
    EXPECT_EQ(dm->tblPatMisc["CVSText"].asString(), "Yes"); // CVS 1
    EXPECT_EQ(component<QLabel>("txtCVS")->text(), "Yes");
    // Moving to another patient is enough to change the label, as the miscellaneous row follows
    // the patient and the lookup is worked out anew.
    dm->TblPatient.locate("Pat_ID", 1);
    EXPECT_EQ(component<QLabel>("txtCVS")->text(), "No");
}

TEST_F(MainFormTest, ARunTimeDataFieldWithoutItsColumnStopsTheWindow) {
    field({{"ZType", 0}, {"CreateAtRuntime", true}, {"FieldDefs_FieldType", "FTINTEGER"}, {"FieldKind", "FKDATA"},
           {"ControlName", "tblPatMiscNoSuch"}, {"FieldName", "NoSuchColumn"}});
    // build() is bypassed so that the constructor can run inside the try block below. The data
    // module it needs is therefore made by hand.
    makeDataModule();
    try {
        TMainForm f;
        ADD_FAILURE() << "the window was built";
    } catch (const platform::db::DbError& e) {
        EXPECT_TRUE(e.operation().contains("NoSuchColumn")) << e.text().toStdString();
    }
    // A constructor that throws never gets its destructor run, so the global pointer must not be
    // left pointing to the half-built window.
    EXPECT_EQ(MainForm, nullptr);
}

} // namespace
