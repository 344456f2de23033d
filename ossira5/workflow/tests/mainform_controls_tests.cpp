// Every data-bound control type of the design, driven through the real
// widgets: typing changes the record's field, moving through the records
// changes the control.
#include "mainformfixture.h"

#include "core/translation.h"

#include "db/dberror.h"
#include "db/table.h"
#include "ui/colors.h"
#include "ui/dbcheckbox.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbmemo.h"
#include "ui/tests/datetyping.h"
#include "ui/dbtext.h"
#include "ui/tag.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include "ui/tests/testinput.h"

using namespace ossira5;
using namespace ossira5::test;
using namespace platform::ui;

namespace {

// One design row for each control type on two panels. The rows are only written here; each test
// calls build() to turn them into widgets, then finds these by name. A row without a ControlName
// gets a name made from its field, such as DBEDTLastName or dbdtp_DOB, so renaming a field here
// breaks the lookups below.
class ControlsTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the design must
        // not be written on top of a half-made fixture.
        if (HasFatalFailure())
            return;
        panel(1, 2, {{"Width", 700}, {"Height", 400}});
        panel(2, 3, {{"Top", 30}, {"Width", 700}, {"Height", 300}});
        const Columns common{{"Width", 120}, {"Height", 22}, {"Datenmodulname", "DM"}, {"DescriptionLeft", 10}};
        // Appends the shared columns after the row's own. The memo with its Height of 80 and the
        // risk text with its DescriptionLeft of 20 therefore name that column twice, their own
        // value first.
        const auto row = [&](Columns c) {
            c.insert(c.end(), common.begin(), common.end());
            field(c);
        };
        // DontTranslate keeps "Last name" as the caption; the caption test finds the label by that
        // very text.
        row({{"ZType", 1}, {"ZPanel", 1}, {"TableName", "SrcPat"}, {"FieldName", "LastName"}, {"Left", 100},
             {"Top", 10}, {"TabOrder", 1}, {"Description", "Last name"}, {"Description_ID", 0},
             {"DontTranslate", true}, {"DescriptionTop", 12}});
        // ZType 14 gives a DBAltEdit, where ZType 1 gives a plain DBEdit. TabOrder 2 puts it
        // straight after the last name, which the tab order check relies on.
        row({{"ZType", 14}, {"ZPanel", 1}, {"TableName", "SrcPatPreg"}, {"FieldName", "SampleCode"}, {"Left", 100},
             {"Top", 40}, {"TabOrder", 2}, {"Description", "Sample code"}, {"Description_ID", 400131},
             {"DescriptionTop", 42}});
        row({{"ZType", 3}, {"ZPanel", 1}, {"TableName", "SrcPat"}, {"FieldName", "DOB"}, {"Left", 100}, {"Top", 70},
             {"TabOrder", 3}, {"Description", "Born"}, {"DescriptionTop", 72}});
        row({{"ZType", 4}, {"ZPanel", 1}, {"TableName", "SrcPatPreg"}, {"FieldName", "Diabetes"},
             {"ControlName", "chkDiabetes"}, {"Left", 100}, {"Top", 100}, {"TabOrder", 4}, {"Description", "Diabetes"},
             {"DontTranslate", true}});
        // The condition leaves two of the three origins, so the count of the combo shows whether
        // it was applied. ControlName also names the caption label, lbl_cboOrigin.
        row({{"ZType", 2}, {"ZPanel", 1}, {"TableName", "SrcPat"}, {"FieldName", "Race_ID"}, {"Left", 100},
             {"Top", 130}, {"TabOrder", 5}, {"LookupTableName", "OsOrigin"}, {"LookupField", "Race_ID"},
             {"LookupDisplay", "Race"}, {"whereCondition", "Race_ID < 3"}, {"Description", "Origin"},
             {"DescriptionTop", 132}, {"ControlName", "cboOrigin"}});
        row({{"ZType", 7}, {"ZPanel", 1}, {"TableName", "SrcPat"}, {"FieldName", "Comment"}, {"Left", 300},
             {"Top", 10}, {"Height", 80}, {"ControlName", "memComment"}, {"Scroll", 2}, {"TabOrder", 6}});
        row({{"ZType", 8}, {"ZPanel", 2}, {"TableName", "srcPatMisc"}, {"FieldName", "ClinDoc"}, {"Left", 100},
             {"Top", 10}, {"Height", 40}, {"TabOrder", 1}, {"Description", "Doctor"}, {"DescriptionTop", 12}});
        // A risk text is display only and is named after table and field together:
        // SrcPatRiskBioChemRiskDbTxt.
        row({{"ZType", 5}, {"ZPanel", 2}, {"TableName", "SrcPatRisk"}, {"FieldName", "BioChemRisk"}, {"Top", 60},
             {"TabOrder", 2}, {"DescriptionLeft", 20}, {"Description", "Risk"}, {"DescriptionTop", 62}});
        // ReadOnly and AddCalcButton sit on one edit, so its aqua colour and the button
        // btn_edWeight with tag 1 are both checked on it.
        row({{"ZType", 1}, {"ZPanel", 2}, {"TableName", "SrcPatPreg"}, {"FieldName", "Weight"}, {"Left", 100},
             {"Top", 90}, {"TabOrder", 3}, {"ReadOnly", true}, {"AddCalcButton", 1}, {"ControlName", "edWeight"}});
    }
};

TEST_F(ControlsTest, EachControlTypeShowsItsFieldAndFollowsTheRecord) {
    build();
    auto* last = component<DBEdit>("DBEDTLastName");
    auto* code = component<DBAltEdit>("DBEDTSampleCode");
    auto* dob = component<DBDateEdit>("dbdtp_DOB");
    auto* diabetes = component<DBCheckBox>("chkDiabetes");
    auto* origin = component<DBLookupCombo>("cboOrigin");
    auto* memo = component<DBMemo>("memComment");
    auto* doctor = component<DBRichEdit>("DBRichEditClinDoc");
    auto* risk = component<DBText>("SrcPatRiskBioChemRiskDbTxt");
    auto* weight = component<DBEdit>("edWeight");
    // Checked together before the first use, since a missing or wrongly typed control would
    // otherwise crash the test instead of failing it.
    ASSERT_TRUE(last && code && dob && diabetes && origin && memo && doctor && risk && weight);

    EXPECT_EQ(last->parentWidget(), component<QWidget>("Panel1"));
    EXPECT_EQ(last->geometry(), QRect(100, 10, 120, 22));
    EXPECT_EQ(origin->count(), 2); // the where condition of the design
    // Reads the same nine widgets for each record, so the second call passes only if every control
    // has changed with the record.
    const auto expectRow = [&](const char* lastName, const char* sampleCode, QDate born, Qt::CheckState diab,
                               const char* race, const char* comment, const char* doc, const char* riskText,
                               const char* weightText) {
        EXPECT_EQ(last->text(), lastName);
        EXPECT_EQ(code->text(), sampleCode);
        EXPECT_EQ(dob->shownDate(), born);
        EXPECT_EQ(diabetes->checkState(), diab);
        EXPECT_EQ(origin->currentText(), race);
        EXPECT_EQ(memo->toPlainText(), comment);
        EXPECT_EQ(doctor->toPlainText(), doc);
        EXPECT_EQ(risk->text(), riskText);
        EXPECT_EQ(weight->text(), weightText);
    };
    // Only the patient table is moved. Sample code, diabetes, doctor, risk and weight belong to
    // other tables, so their new values show that those tables follow the patient.
    dm->TblPatient.locate("Pat_ID", 1);
    expectRow("Adler", "S-1", QDate(1990, 3, 15), Qt::Checked, "Caucasian", "note of Adler", "Dr. 1", "25250", "61.5");
    dm->TblPatient.locate("Pat_ID", 2);
    expectRow("Brandt", "S-2", QDate(1985, 11, 2), Qt::Unchecked, "Asian", "note of Brandt", "Dr. 2", "25500", "72.0");
}

// The date of birth shown, 05.05.1990, typed over with 16.05.1990 however
// the user begins and left with Tab, is the date stored, under the C,
// German and US English locales.
TEST_F(ControlsTest, ADateOfBirthTypedOverTheShownOneIsTheOneStored) {
    build();
    auto& patient = dm->TblPatient;
    patient.locate("Pat_ID", 1);
    auto* dob = component<DBDateEdit>("dbdtp_DOB");
    ASSERT_NE(dob, nullptr);
    for (const auto& [name, locale] : uitest::workstationLocales()) {
        uitest::DefaultLocale workstation(locale);
        for (const auto& c : uitest::kTypeOverCases) {
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            patient.edit();
            // Puts the start value back for each combination. The pass before stored 16.05.1990,
            // and without this a pass that stores nothing would still find the expected date.
            patient["DOB"].setValue(c.how == uitest::TypeOver::Empty ? QVariant() : QVariant(QDate(1990, 5, 5)));
            patient.post();
            enter(dob);
            uitest::typeOver(dob, c.how, QStringLiteral("16.05.1990"));
            // Tab is the user's way out of the field; the focus must really have gone before the
            // stored date is read.
            uitest::keyClick(dob, Qt::Key_Tab);
            EXPECT_FALSE(dob->hasFocus());
            // Day 16 cannot be a month, so a locale that swaps day and month cannot reach this
            // date by chance.
            EXPECT_EQ(patient["DOB"].asDate(), QDate(1990, 5, 16));
        }
    }
}

// All steps work on patient 1 and build on one another without a reload. Text controls, the date
// and the memos write when they are left, so each is followed by leave(); the check box and the
// combo are checked without it.
TEST_F(ControlsTest, TypingIntoEachControlChangesItsField) {
    build();
    dm->TblPatient.locate("Pat_ID", 1);
    auto& patient = dm->TblPatient;
    auto& preg = dm->TblPatPreg;

    auto* last = component<DBEdit>("DBEDTLastName");
    enter(last);
    last->selectAll();
    uitest::keyClicks(last, "Anders");
    EXPECT_EQ(patient.state(), platform::db::DataSetState::Edit); // the first key began the edit
    EXPECT_EQ(patient["LastName"].asString(), "Adler");            // written when the edit is left
    leave();
    EXPECT_EQ(patient["LastName"].asString(), "Anders");

    auto* code = component<DBAltEdit>("DBEDTSampleCode");
    enter(code);
    // End puts the cursor behind the text and drops any selection, so that "b" is added to "S-1"
    // and does not replace it.
    uitest::keyClick(code, Qt::Key_End);
    uitest::keyClicks(code, "b");
    leave();
    EXPECT_EQ(preg["SampleCode"].asString(), "S-1b");

    auto* dob = component<DBDateEdit>("dbdtp_DOB");
    enter(dob);
    // With the year section selected the typed digits replace only the year: 15.03.1990 becomes
    // 15.03.1991, day and month staying as they were.
    dob->setSelectedSection(QDateTimeEdit::YearSection);
    uitest::keyClicks(dob, "1991");
    leave();
    EXPECT_EQ(patient["DOB"].asDate(), QDate(1991, 3, 15));

    auto* diabetes = component<DBCheckBox>("chkDiabetes");
    // The record began with the box checked, so one click must store 0.
    diabetes->click(); // as a click of the user
    EXPECT_EQ(preg["Diabetes"].asInteger(), 0);

    auto* origin = component<DBLookupCombo>("cboOrigin");
    enter(origin);
    // The list is ordered by name, and with the design's condition it holds Asian and then
    // Caucasian. One step up from Caucasian therefore gives Asian, whose Race_ID is 2.
    uitest::keyClick(origin, Qt::Key_Up); // from Caucasian to Asian, by name
    EXPECT_EQ(patient["Race_ID"].asInteger(), 2);
    // Delete empties the choice, and the field must become null rather than 0 or the key of some
    // row.
    uitest::keyClick(origin, Qt::Key_Delete);
    EXPECT_TRUE(patient["Race_ID"].isNull());

    auto* memo = component<DBMemo>("memComment");
    enter(memo);
    memo->selectAll();
    uitest::keyClicks(memo, "two");
    // In a memo Return belongs to the text and arrives in the field as a line feed.
    uitest::keyClick(memo, Qt::Key_Return);
    uitest::keyClicks(memo, "lines");
    leave();
    EXPECT_EQ(patient["Comment"].asString(), "two\nlines");

    auto* doctor = component<DBRichEdit>("DBRichEditClinDoc");
    enter(doctor);
    doctor->selectAll();
    uitest::keyClicks(doctor, "Dr. Who");
    leave();
    EXPECT_EQ(dm->tblPatMisc["ClinDoc"].asString(), "Dr. Who"); // a text column keeps the plain text

    // A read-only edit takes no keys and is aqua.
    auto* weight = component<DBEdit>("edWeight");
    EXPECT_TRUE(weight->isReadOnly());
    EXPECT_EQ(controlColor(weight), clAqua);
}

TEST_F(ControlsTest, CaptionLabelsAndButtonsOfTheDesign) {
    build();
    auto* label = component<QLabel>("lbl_cboOrigin");
    EXPECT_EQ(label->text(), GetText(0, "Origin")); // translated, id 0: empty
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(platform::ui::tag(label), -1);
    // Edit captions: untranslated when the design says so, else by the text id.
    QLabel* lastLabel = nullptr;
    // The design row of the last name has no ControlName, so its label is searched for by its text
    // among the labels of the panel.
    for (auto* l : component<QWidget>("Panel1")->findChildren<QLabel*>())
        if (l->text() == "Last name")
            lastLabel = l;
    ASSERT_NE(lastLabel, nullptr);
    // The left edge of 10 comes from the columns shared by all rows, the top of 12 from the row
    // itself.
    EXPECT_EQ(lastLabel->pos(), QPoint(10, 12));
    EXPECT_FALSE(lastLabel->isHidden());
    // The calculator button beside the weight edit: square, tagged, named.
    auto* calc = component<QWidget>("btn_edWeight");
    // Left is the edit's left plus its width plus a gap of 5, 100 + 120 + 5 = 225. The top is that
    // of the edit, and both sides take its height of 22.
    EXPECT_EQ(calc->geometry(), QRect(100 + 120 + 5, 90, 22, 22));
    EXPECT_EQ(platform::ui::tag(calc), 1);
    // The memo's scroll bars by the design's Scroll code.
    auto* memo = component<DBMemo>("memComment");
    // Scroll 2 means a vertical bar only; the edge case test below covers Scroll 4, which shows
    // none.
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The date of birth's calendar opens 45 years back over a blank date.
    EXPECT_EQ(component<DBDateEdit>("dbdtp_DOB")->popupStartYear(), QDate::currentDate().year() - 45);
    // The tab order of the design within the panel.
    const auto nextStop = [](QWidget* w) {
        // Walks the focus chain past widgets that Tab does not stop at, such as labels. The chain
        // is a ring, so the comparison with w ends the loop when there is no other stop.
        QWidget* n = w->nextInFocusChain();
        while (n != w && !(n->focusPolicy() & Qt::TabFocus))
            n = n->nextInFocusChain();
        return n;
    };
    EXPECT_EQ(nextStop(component<QWidget>("DBEDTLastName")), component<QWidget>("DBEDTSampleCode"));
}

// Collects design rows that are incomplete or unusual in a single build. The order of the fields
// matters: the risk text on panel 5 has to be the last one built, because RiskTextLeft keeps the
// value of the latest.
TEST_F(MainFormTest, DesignEdgeCasesOfTheControlBuilders) {
    // Panels are made for n = 1 .. the number of rows: five rows for Panel5.
    for (int n = 1; n <= 4; ++n)
        panel(n, 2, {{"CenterVertikal", false}});
    // The only panel with CenterVertikal set. Despite the name it centres left to right: caption
    // and risk text on it get their left from the panel's width of 400.
    panel(5, 3, {{"Width", 400}, {"CenterVertikal", true}});
    // AgeDelivery in any case binds the calculated age at term.
    field({{"ZType", 1}, {"ZPanel", 1}, {"TableName", "SrcPatPreg"}, {"FieldName", "agedelivery"}, {"Left", 10},
           {"Top", 10}, {"Width", 50}, {"Height", 21}});
    // A name without a field: empty text.
    field({{"ZType", 1}, {"ZPanel", 1}, {"ControlName", "edFree"}, {"Left", 10}, {"Top", 40}, {"Width", 50},
           {"Height", 21}, {"DescriptionLeft", 0}, {"DescriptionTop", 40}, {"Description", "hidden"},
           {"DontTranslate", true}});
    // A memo with Scroll 4: no scroll bars.
    field({{"ZType", 7}, {"ZPanel", 1}, {"ControlName", "memNone"}, {"TableName", "SrcPat"}, {"FieldName", "Comment"},
           {"Scroll", 4}, {"Left", 10}, {"Top", 70}, {"Width", 50}, {"Height", 40}});
    // A centred caption on panel 5 (width 400): left = 400 / 2 - 65 / 2.
    field({{"ZType", 1}, {"ZPanel", 5}, {"ControlName", "edCentred"}, {"TableName", "SrcPat"},
           {"FieldName", "FirstName"}, {"Datenmodulname", "DM"}, {"Left", 10}, {"Top", 10}, {"Width", 50},
           {"Height", 21}, {"DescriptionTop", 14}, {"Description", "First"}, {"DontTranslate", true}});
    // A risk text without both cut-off entries adds no cut-off record.
    field({{"ZType", 5}, {"ZPanel", 1}, {"TableName", "SrcPatRisk"}, {"FieldName", "NTDRisk"},
           {"cutOffEntryMax", "MaxRisk"}, {"Top", 120}, {"Width", 60}, {"Height", 17}});
    // Names both cut-off entries, unlike the NTDRisk row above, so this is the one risk text that
    // gets a cut-off record.
    field({{"ZType", 5}, {"ZPanel", 5}, {"TableName", "SrcPatRisk"}, {"FieldName", "BioChemRisk"},
           {"ControlName", "txtT21"}, {"cutOffEntryMin", "MinRisk"}, {"cutOffEntryMax", "MaxRisk"}, {"Top", 50},
           {"Width", 60}, {"Height", 17}});
    // The design holds only the entry names; the numbers are looked up under them in the "Cut Off"
    // section, so MinRisk becomes Min = 10000 and MaxRisk becomes Max = 50.
    config("Cut Off", "MinRisk", {{"IntValue", 10000}});
    config("Cut Off", "MaxRisk", {{"IntValue", 50}});
    config("Cut Off", "T21", {{"IntValue", 250}});
    // Removes the entries for T18 and NTDMoMCO so that their default of -1 can be seen in the
    // record below.
    exec("DELETE FROM OsConfig WHERE Section = 'Cut Off' AND Entry IN ('T18', 'NTDMoMCO')"); // missing entries
    build();
    // The design wrote "agedelivery" in lower case, yet both the control's name and its bound
    // field are those of the calculated age.
    EXPECT_EQ(component<DBEdit>("DBEDT_AgeSampleTerm")->dataField(), "_AgeSampleTerm");
    EXPECT_EQ(component<DBEdit>("edFree")->text(), "");
    EXPECT_TRUE(component<QLabel>("lbl_edFree")->isHidden()); // Left 0
    auto* memo = component<DBMemo>("memNone");
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* centred = component<QLabel>("lbl_edCentred");
    // Whole-number halves: 400 / 2 = 200 less 65 / 2 = 32 puts the caption at 168. The design gave
    // it no left of its own.
    EXPECT_EQ(centred->pos(), QPoint(200 - 32, 14));
    // Two risk texts were designed but only the one with both entries may be listed.
    ASSERT_EQ(form->RiskCutOffList.size(), 1u);
    const TMinMax& m = form->RiskCutOffList.front();
    EXPECT_EQ(m.DataField, "BioChemRisk");
    EXPECT_EQ(m.ControlName, "txtT21");
    EXPECT_EQ(m.Min, 10000);
    EXPECT_EQ(m.Max, 50);
    EXPECT_EQ(m.T21, 250);
    EXPECT_EQ(m.T18, -1);
    EXPECT_DOUBLE_EQ(m.NTDMoMCO, -1.0);
    // Centred on Panel5: RiskTextLeft is the Left of the risk text built last.
    EXPECT_DOUBLE_EQ(form->RiskTextLeft, 400 / 2 - 60 / 2);
}

// AsExpression changes what the query selects, but the combo must go on using the plain column
// name as its key, which is why the expression has to carry the alias Race_ID.
TEST_F(MainFormTest, ALookupComboKeepsItsKeyFieldWhenTheDesignSelectsAnExpression) {
    panel(1, 2);
    field({{"ZType", 2}, {"ZPanel", 1}, {"TableName", "SrcPat"}, {"FieldName", "Race_ID"}, {"Left", 10}, {"Top", 10},
           {"Width", 120}, {"Height", 22}, {"LookupTableName", "OsOrigin"}, {"LookupField", "Race_ID"},
           {"LookupDisplay", "Race"}, {"AsExpression", "Race_ID + 0 AS Race_ID"}});
    build();
    // Without a ControlName the combo is named after its field alone.
    auto* combo = component<DBLookupCombo>("Race_ID");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->lookupField(), "Race_ID");
    // No where condition here, so all three origins are listed.
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "Afro-Caribbean"); // ordered by the display column
    // The cast holds only while the combo's lookup data set is a Query; the check shows that the
    // expression reached the statement.
    EXPECT_TRUE(static_cast<platform::db::Query*>(combo->lookupDataSet())->sql().contains("Race_ID + 0 AS Race_ID"));
}

// The table name of a lookup becomes part of the SQL text, so a name that carries a second
// statement must stop the window from being built.
TEST_F(MainFormTest, ALookupDesignWithAStatementInAColumnNameIsRefused) {
    panel(1, 2);
    field({{"ZType", 2}, {"ZPanel", 1}, {"TableName", "SrcPat"}, {"FieldName", "Race_ID"},
           {"LookupTableName", "OsOrigin; DELETE FROM OsPatient"}, {"LookupField", "Race_ID"},
           {"LookupDisplay", "Race"}});
    // Only the data module is made here, not the whole window as build() does, so that the form's
    // constructor runs inside EXPECT_THROW.
    makeDataModule();
    EXPECT_THROW(TMainForm(), platform::db::DbError);
    // Both patients are still counted, so the DELETE in the table name had no effect on them.
    EXPECT_EQ(dm->TblPatient.recordCount(), 2);
}

} // namespace
