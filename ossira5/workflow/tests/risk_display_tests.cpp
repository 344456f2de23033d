// The risk displays (one in N, clipped and coloured by the cut-off) and the
// edit lock of a record that may not be changed, on the real window.
#include "mainformfixture.h"

#include "workflow/riskdisplay.h"

#include "core/dm.h"

#include "db/table.h"
#include "ui/colors.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbtext.h"

#include <QApplication>
#include "ui/tests/testinput.h"

using namespace ossira5;
using namespace ossira5::test;
using namespace platform::ui;

namespace {

// Returns the bounds in argument order Min, Max, T21, T18, NTD. Each is the N of a risk of one in
// N, so Min, the lowest risk, is the larger number (10000) and Max, the highest, the smaller one
// (50). The cases below pass -1 for a value that is not configured.
TMinMax cutOffs(qint32 min, qint32 max, qint32 t21, qint32 t18, qint32 ntd) {
    TMinMax m;
    m.Min = min;
    m.Max = max;
    m.T21 = t21;
    m.T18 = t18;
    m.NTDRiskCO = ntd;
    return m;
}

TEST(RiskDisplayFormat, TextColourAndVisibilityForRisksAroundTheCutOffs) {
    // T21 (250) and T18 (100) lie apart on purpose: a value between them, such as 150, is red
    // against one and green against the other, so the colour tells which cut-off was applied.
    const TMinMax configured = cutOffs(10000, 50, 250, 100, 50);
    const TMinMax noBounds = cutOffs(-1, -1, 250, 100, 50);
    const TMinMax noCutOff = cutOffs(10000, 50, -1, -1, -1);
    // An empty optional means that the formatter gives no colour and the display keeps its own. It
    // compares equal only to another empty optional, so a colour returned by mistake fails the
    // case.
    const std::optional<TColor> keeps;
    const struct {
        const char* what;
        TMinMax m;
        const char* field;
        qint64 value;
        TRiskDisplay::Kind kind;
        // An unclipped risk starts with a space where a clipped one has "<" or ">". The sign
        // refers to the risk and not to N: 25000 lies beyond Min 10000, a smaller risk, and gives
        // "<1:10000"; 20 lies beyond Max 50, a greater risk, and gives ">1:50".
        const char* text;
        std::optional<TColor> color;
    } cases[] = {
        {"just above the T21 cut-off: high", configured, "BioChemRisk", 249, TRiskDisplay::Shown, " 1:249", clRed},
        {"at the cut-off counts as high", configured, "BioChemRisk", 250, TRiskDisplay::Shown, " 1:250", clRed},
        {"just below the cut-off: low", configured, "CombinedRisk", 251, TRiskDisplay::Shown, " 1:251", clLime},
        {"beyond Min: clipped, low", configured, "BioChemRisk", 25000, TRiskDisplay::Shown, "<1:10000", clLime},
        {"Min itself is shown", configured, "BioChemRisk", 10000, TRiskDisplay::Shown, " 1:10000", clLime},
        {"beyond Max: clipped, high", configured, "BioChemRisk", 20, TRiskDisplay::Shown, ">1:50", clRed},
        {"Max itself is shown", configured, "BioChemRisk", 50, TRiskDisplay::Shown, " 1:50", clRed},
        {"no risk: hidden", configured, "BioChemRisk", 0, TRiskDisplay::Hidden, "", clBtnFace},
        // The trisomy 18 risks use T18 (150 would be high against T21 250).
        {"T18 biochemical", configured, "BioChemRiskT18", 150, TRiskDisplay::Shown, " 1:150", clLime},
        {"T18 combined, any case", configured, "combinedriskt18", 90, TRiskDisplay::Shown, " 1:90", clRed},
        {"T18 twin column uses T21", configured, "BioChemRiskT18_F2", 150, TRiskDisplay::Shown, " 1:150", clRed},
        // The NTD risk: its own cut-off for the clipping side, its colour kept.
        {"NTD high", configured, "NTDRisk", 20, TRiskDisplay::Shown, ">1:50", keeps},
        {"NTD low", configured, "NTDRisk", 60, TRiskDisplay::Shown, " 1:60", keeps},
        {"NTD clipped low", configured, "ntdrisk", 20000, TRiskDisplay::Shown, "<1:10000", keeps},
        {"NTD none", configured, "NTDRisk", 0, TRiskDisplay::Hidden, "", clBtnFace},
        // Bounds not configured: the column's own text, never "0".
        {"no bounds", noBounds, "BioChemRisk", 345, TRiskDisplay::Plain, "345", keeps},
        {"no bounds, no risk", noBounds, "BioChemRisk", 0, TRiskDisplay::Plain, "", keeps},
        // No cut-off: neither red nor green, clipped at both bounds.
        {"no cut-off, high end", noCutOff, "BioChemRisk", 20, TRiskDisplay::Shown, ">1:50", clBtnFace},
        {"no cut-off, middle", noCutOff, "BioChemRisk", 300, TRiskDisplay::Shown, " 1:300", clBtnFace},
        {"no cut-off, low end", noCutOff, "BioChemRisk", 20000, TRiskDisplay::Shown, "<1:10000", clBtnFace},
        {"no cut-off, NTD", noCutOff, "NTDRisk", 300, TRiskDisplay::Shown, " 1:300", keeps},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the text the column itself would show. A Plain result passes it
        // through, as with 345, except that a value of 0 arrives here as "0" and has to come back
        // empty.
        const TRiskDisplay d = FormatRiskDisplay(c.m, QLatin1String(c.field), c.value, QString::number(c.value));
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.Text, QLatin1String(c.text));
        EXPECT_EQ(d.Color, c.color);
    }
}

// Risk displays of three bounded risks and one without bounds.
class RiskDisplayTest : public MainFormTest {
protected:
    // The panel and field rows describe the window, so they are written here, before a test calls
    // build().
    void SetUp() override {
        MainFormTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so the failure has to be
        // asked for here before more rows are written.
        if (HasFatalFailure())
            return;
        panel(1, 2, {{"Width", 400}, {"Height", 300}});
        int top = 10;
        for (const char* column : {"BioChemRisk", "BioChemRiskT18", "NTDRisk", "CombinedRisk"}) {
            // CombinedRisk gets empty names for both cut-off entries. Its display therefore has no
            // bounds even when the configuration holds them, which the first window test relies
            // on.
            const bool bounded = QLatin1String(column) != QLatin1String("CombinedRisk");
            // No ControlName is given, so the control is found under a name made of table and
            // column, for example SrcPatRiskNTDRiskDbTxt; display() builds the same name. The
            // Width of 90 is what a display keeps while the risk formatting leaves it alone.
            field({{"ZType", 5}, {"ZPanel", 1}, {"TableName", "SrcPatRisk"}, {"FieldName", column}, {"Top", top},
                   {"Width", 90}, {"Height", 17}, {"DescriptionLeft", 20}, {"DescriptionTop", top}, {"Description", column},
                   {"DontTranslate", true}, {"cutOffEntryMin", bounded ? "T21MinRisk" : ""},
                   {"cutOffEntryMax", bounded ? "T21MaxRisk" : ""}});
            top += 30;
        }
    }
    // The same numbers as the configured bounds of the format test, so the same texts and colours
    // are expected from the window. The tests call this before build().
    void configureCutOffs() {
        config("Cut Off", "T21MinRisk", {{"IntValue", 10000}});
        config("Cut Off", "T21MaxRisk", {{"IntValue", 50}});
        config("Cut Off", "T21", {{"IntValue", 250}});
        config("Cut Off", "T18", {{"IntValue", 100}});
        config("Cut Off", "NTDRiskCO", {{"IntValue", 50}});
    }
    // Sets the risk column of the current record as the cascade does.
    void setRisk(const char* column, const QVariant& value) {
        auto& risk = dm->TblPatRisk;
        // The first call opens the edit and later calls go on in it, because the record is not
        // posted in between. The values stay pending until the test cancels.
        if (risk.state() == platform::db::DataSetState::Browse)
            risk.edit();
        risk[QLatin1String(column)].setValue(value);
        // Lets pending events run, so that the display has caught up before its text and size are
        // read.
        QApplication::processEvents();
    }
    DBText* display(const char* column) {
        return component<DBText>(QStringLiteral("SrcPatRisk%1DbTxt").arg(QLatin1String(column)));
    }
};

TEST_F(RiskDisplayTest, TheWindowShowsEachRiskAsOneInNColouredByItsCutOff) {
    // The cut-offs have to be stored before the window is built on them.
    configureCutOffs();
    build();
    ASSERT_FALSE(HasFatalFailure());
    // The displays stand at the caption's Left 20; a shown risk moves 30
    // further right at width 60.
    const int shownLeft = 20 + 30;
    // The rows run in order on one record, each starting from the display the row before left
    // behind. That is why 300 comes after the null and the 0: it shows that width, place and
    // colour return after hiding. T18 100 equals its cut-off and counts as high, while 150 is low
    // although it would be red against T21.
    const struct {
        const char* column;
        QVariant value;
        const char* text;
        TColor color;
        // A hidden risk has width 0, a shown one 60; neither is the 90 of the design.
        int width;
    } cases[] = {
        {"BioChemRisk", 249, " 1:249", clRed, 60},
        {"BioChemRisk", 251, " 1:251", clLime, 60},
        {"BioChemRisk", 25000, "<1:10000", clLime, 60},
        {"BioChemRisk", 20, ">1:50", clRed, 60},
        {"BioChemRisk", QVariant(), "", clBtnFace, 0}, // not computed: hidden, never "1:0"
        {"BioChemRisk", 0, "", clBtnFace, 0},
        {"BioChemRisk", 300, " 1:300", clLime, 60}, // shown again after a null
        {"BioChemRiskT18", 150, " 1:150", clLime, 60},
        {"BioChemRiskT18", 100, " 1:100", clRed, 60},
    };
    // setRisk writes to the current risk record, so patient 1 is made current first.
    dm->TblPatient.locate("Pat_ID", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(QLatin1String(c.column), c.value.toString()).toStdString());
        setRisk(c.column, c.value);
        DBText* d = display(c.column);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->text(), QLatin1String(c.text));
        EXPECT_EQ(controlColor(d), c.color);
        EXPECT_EQ(d->width(), c.width);
        // A hidden display has no width, so its position is left unchecked.
        if (c.width > 0) {
            EXPECT_EQ(d->x(), shownLeft);
        }
    }
    // The NTD display is clipped the same way and keeps its colour.
    DBText* ntd = display("NTDRisk");
    // The colour is read before the first change and compared after clipping at both bounds, so
    // the test does not depend on which colour it is.
    const TColor ntdColor = controlColor(ntd);
    setRisk("NTDRisk", 20);
    EXPECT_EQ(ntd->text(), ">1:50");
    setRisk("NTDRisk", 20000);
    EXPECT_EQ(ntd->text(), "<1:10000");
    EXPECT_EQ(controlColor(ntd), ntdColor);
    // A display without both cut-off entries shows the plain number.
    setRisk("CombinedRisk", 249);
    EXPECT_EQ(display("CombinedRisk")->text(), "249");
    // Drops the pending edit, so none of the values set above reaches the database.
    dm->TblPatRisk.cancel();
}

// Here nothing is edited: the displays must follow from moving between stored records alone.
TEST_F(RiskDisplayTest, TheStoredRisksOfEachRecordAreFormattedWhenTheRecordIsShown) {
    configureCutOffs();
    // Written before build(), so the window meets the null as stored data.
    exec("UPDATE OsPatRisks SET BioChemRisk = NULL WHERE Pat_ID = 2");
    build();
    ASSERT_FALSE(HasFatalFailure());
    dm->TblPatient.locate("Pat_ID", 1);
    EXPECT_EQ(display("BioChemRisk")->text(), "<1:10000"); // 25250
    EXPECT_EQ(controlColor(display("BioChemRisk")), clLime);
    // Moving from a clipped risk to a null one must clear the text and take the width away, or
    // patient 2 would appear with the risk of patient 1.
    dm->TblPatient.locate("Pat_ID", 2);
    EXPECT_EQ(display("BioChemRisk")->text(), "");
    EXPECT_EQ(display("BioChemRisk")->width(), 0);
}

TEST_F(RiskDisplayTest, WithoutCutOffRowsTheRiskShowsAsItsNumberUncoloured) {
    // A configuration without "Cut Off" rows (a new database has them).
    exec("DELETE FROM OsConfig WHERE Section = 'Cut Off'");
    build();
    ASSERT_FALSE(HasFatalFailure());
    dm->TblPatient.locate("Pat_ID", 1);
    DBText* d = display("BioChemRisk");
    // 25250 lies beyond the usual Min of 10000, yet without bounds nothing is clipped and the
    // number stands without "1:".
    EXPECT_EQ(d->text(), "25250");
    EXPECT_EQ(controlColor(d), clWindow); // never coloured
    EXPECT_EQ(d->width(), 90);
    // Null and 0 both give an empty text here, as in the "no bounds, no risk" case of the format
    // test.
    setRisk("BioChemRisk", QVariant());
    EXPECT_EQ(d->text(), "");
    setRisk("BioChemRisk", 0);
    EXPECT_EQ(d->text(), "");
    dm->TblPatRisk.cancel();
}

// An edit, a right-to-left edit, a date picker and a read-only edit of the
// design, in this tab order; the record of patient 1 has the method of the
// sequential protocol, which the current protocol may not change.
class EditLockTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        if (HasFatalFailure())
            return;
        panel(1, 2, {{"Width", 600}, {"Height", 300}});
        // Writes one control of the design. The type decides the class the tests ask for: 1 is a
        // DBEdit, 14 a DBAltEdit and 3 a DBDateEdit. The order becomes the tab order that Enter
        // follows.
        const auto row = [&](int type, const char* column, const char* name, int top, int order, bool readOnly) {
            field({{"ZType", type}, {"ZPanel", 1}, {"TableName", "SrcPatPreg"}, {"FieldName", column},
                   {"ControlName", name}, {"Left", 100}, {"Top", top}, {"Width", 120}, {"Height", 22},
                   {"TabOrder", order}, {"ReadOnly", readOnly}, {"Datenmodulname", "DM"}});
        };
        row(1, "Weight", "edWeight", 10, 1, false);
        row(14, "SampleCode", "edCode", 40, 2, false);
        row(3, "SampleDate", "dtSample", 70, 3, false);
        row(1, "Cigarettes", "edCigarettes", 100, 4, true);
        // Stored before build(), so the record already has this method when the window first shows
        // it.
        exec("UPDATE OsPatPreg SET GAMethod_ID = 10 WHERE Pat_ID = 1");
    }
    // Builds the window and stops on the locked record. Callers check HasFatalFailure()
    // afterwards, because an ASSERT in here returns to them and does not end the test.
    void buildOnLockedRecord() {
        build();
        ASSERT_FALSE(HasFatalFailure());
        // Going to patient 2 first makes the step to patient 1 a real change of record, even if
        // patient 1 was current after the build.
        dm->TblPatient.locate("Pat_ID", 2);
        dm->TblPatient.locate("Pat_ID", 1);
        // A record counts as locked as soon as one of the two flags is false; it is open to
        // editing when both are true.
        ASSERT_FALSE(dm->MediansCurrent && dm->ProtocolMatch) << "the record is not locked";
    }
    void type(QWidget* w, const QString& text) {
        uitest::keyClicks(w, text);
        QApplication::processEvents();
    }
    // Compared character by character with the end of the message, including the space before the
    // comma.
    static constexpr const char* kLockText =
        "Please select the sequential protocol , if you want to modify data for the selected patient";
};

TEST_F(EditLockTest, TheFirstKeyOnALockedRecordShowsWhyAndLeavesTheEditReadOnly) {
    buildOnLockedRecord();
    ASSERT_FALSE(HasFatalFailure());
    auto* weight = component<DBEdit>("edWeight");
    auto* code = component<DBAltEdit>("edCode");
    auto* date = component<DBDateEdit>("dtSample");
    ASSERT_TRUE(weight && code && date);

    enter(weight);
    type(weight, "7");
    ASSERT_EQ(dialogs->texts().size(), 1);
    // The text by its id; the test installation marks texts it lacks with "##".
    EXPECT_TRUE(dialogs->texts().front().endsWith(QLatin1String(kLockText))) << dialogs->texts().front().toStdString();
    // The refused key leaves three things as they were: the edit is read-only, its text is still
    // the stored 61.5, and the table has not entered the edit state.
    EXPECT_TRUE(weight->isReadOnly());
    EXPECT_EQ(weight->text(), "61.5");
    EXPECT_EQ(dm->TblPatPreg.state(), platform::db::DataSetState::Browse);
    // Navigation keys are no typing: no message.
    uitest::keyClick(weight, Qt::Key_Right);
    EXPECT_EQ(dialogs->texts().size(), 1);
    // Enter moves on without a message.
    uitest::keyClick(weight, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(dialogs->texts().size(), 1);
    // The edit code has tab order 2, next after weight with 1, so the lock does not hold up moving
    // by Enter.
    EXPECT_TRUE(code->hasFocus());

    // The right-to-left edit and the date picker are locked the same way.
    type(code, "X");
    // The dialogs add up over the test: one from weight and one from this key make 2.
    EXPECT_EQ(dialogs->texts().size(), 2);
    EXPECT_TRUE(code->isReadOnly());
    EXPECT_EQ(code->text(), "S-1");
    uitest::keyClick(code, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(date->hasFocus());
    // Backspace brings no text and 5 does, yet both would change the date. Each refused key gives
    // its own message, so the count goes from 2 to 4.
    for (int key : {int(Qt::Key_Backspace), int(Qt::Key_5)})
        uitest::keyClick(date, key, key == Qt::Key_5 ? QStringLiteral("5") : QString());
    EXPECT_EQ(dialogs->texts().size(), 4);
    EXPECT_TRUE(date->isReadOnly());
    EXPECT_EQ(date->shownDate(), QDate(2024, 3, 1));
    // The focus is taken away before the fields are read, so that a value handed over on leaving
    // would show up in the checks.
    leave();
    EXPECT_EQ(dm->TblPatPreg["Weight"].asFloat(), 61.5);
    EXPECT_EQ(dm->TblPatPreg["SampleCode"].asString(), "S-1");
    EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), QDate(2024, 3, 1));
}

TEST_F(EditLockTest, AnUnlockedRecordIsEditableAgainButTheDesignsReadOnlyEditStaysReadOnly) {
    buildOnLockedRecord();
    ASSERT_FALSE(HasFatalFailure());
    auto* weight = component<DBEdit>("edWeight");
    auto* cigarettes = component<DBEdit>("edCigarettes");
    ASSERT_TRUE(weight && cigarettes);
    enter(weight);
    // Locks the edit first. The later part then shows that the read-only state is taken back, and
    // not just that it was never set.
    type(weight, "7");
    ASSERT_TRUE(weight->isReadOnly());
    enter(cigarettes);
    type(cigarettes, "3");
    EXPECT_TRUE(cigarettes->isReadOnly());
    // The number is remembered, not fixed, as what counts is that no message is added once the
    // record is unlocked.
    const int messages = static_cast<int>(dialogs->texts().size());

    leave();
    dm->TblPatient.locate("Pat_ID", 2);
    ASSERT_TRUE(dm->MediansCurrent && dm->ProtocolMatch);
    enter(weight);
    // With the whole text selected, "80" replaces the old weight; otherwise the digits would be
    // inserted into it.
    weight->selectAll();
    type(weight, "80");
    EXPECT_FALSE(weight->isReadOnly());
    EXPECT_EQ(weight->text(), "80");
    enter(cigarettes);
    type(cigarettes, "3");
    EXPECT_TRUE(cigarettes->isReadOnly()); // the design's read-only edit
    leave();
    // leave() has handed the typed text to the field, while the 3 typed into the read-only edit
    // has left Cigarettes at 0.
    EXPECT_EQ(dm->TblPatPreg["Weight"].asFloat(), 80.0);
    EXPECT_EQ(dm->TblPatPreg["Cigarettes"].asInteger(), 0);
    EXPECT_EQ(static_cast<int>(dialogs->texts().size()), messages);
}

TEST_F(EditLockTest, AFieldListedInTheLockTableStaysEditableOnALockedRecord) {
    // The exception names one source and field, and is stored before build(). Weight has the same
    // source but another field, so it stays locked.
    exec("INSERT INTO lock (Sourcename, FeldName) VALUES ('SrcPatPreg', 'SampleCode')");
    buildOnLockedRecord();
    ASSERT_FALSE(HasFatalFailure());
    auto* code = component<DBAltEdit>("edCode");
    auto* weight = component<DBEdit>("edWeight");
    enter(code);
    code->selectAll();
    type(code, "S9");
    // Typing into the excepted field must give no message, which makes the single one after weight
    // below the first of the test.
    EXPECT_TRUE(dialogs->texts().isEmpty());
    EXPECT_EQ(code->text(), "S9");
    enter(weight);
    type(weight, "7");
    EXPECT_EQ(dialogs->texts().size(), 1); // the other fields stay locked
    EXPECT_TRUE(weight->isReadOnly());
}

} // namespace
