// The handlers of the record's controls on the real window: the calendar
// button, the keys of the GA edits, the date shortcuts and completion, and
// the edit lock at drop-downs and clicks.
#include "mainformfixture.h"

#include "core/windows/calendarwindow.h"
#include "core/dm.h"
#include "core/translation.h"

#include "db/table.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/tag.h"
#include "ui/tests/testinput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

namespace ossira5::test {
namespace {

using namespace platform::ui;

// Gives each test one panel with five controls on sampling date, birth date, GA weeks, LMP and
// origin. The design rows are only data until a test calls build(), so a test that needs other
// table contents changes them before that call.
class HandlersTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        if (HasFatalFailure())
            return;
        panel(1, 2, {{"Width", 700}, {"Height", 300}});
        // Counts the rows laid out. The braced list is evaluated from left to right, so Top uses
        // the count before TabOrder raises it: the first row gets Top 10 and TabOrder 1, the
        // second Top 40 and TabOrder 2.
        int order = 0;
        const auto row = [&](int type, const char* table, const char* column, const char* name, int calc) {
            field({{"ZType", type}, {"ZPanel", 1}, {"TableName", table}, {"FieldName", column}, {"ControlName", name},
                   {"Left", 100}, {"Top", 10 + 30 * order}, {"Width", 120}, {"Height", 22}, {"TabOrder", ++order},
                   {"Datenmodulname", "DM"}, {"AddCalcButton", calc}});
        };
        // Type 1 gives an edit, 2 a lookup combo and 3 a date picker. A row without a control name
        // is found in the tests as DBEDT plus its field name, as in DBEDTSampleDate. The last
        // argument asks for a button beside the edit: 1 for the calendar, 2 for the GA tool, 0 for
        // none.
        row(1, "SrcPatPreg", "SampleDate", "", 1);
        row(1, "SrcPat", "DOB", "", 0);
        row(1, "SrcPatPreg", "GAWSample", "edWeeks", 2);
        row(3, "SrcPatPreg", "LMP", "dtLMP", 0);
        row(2, "SrcPat", "Race_ID", "cboOrigin", 0);
        // The helper above has no parameters for the lookup columns, so they are filled in
        // afterwards; the combo is the one row of type 2 it made.
        exec("UPDATE Fields SET LookupTableName = 'OsOrigin', LookupField = 'Race_ID', LookupDisplay = 'Race' "
             "WHERE ZType = 2");
    }
    // The tag looked for is the AddCalcButton value of the design row.
    QPushButton* calcButton(int tag) {
        for (auto* b : form->findChildren<QPushButton*>())
            if (platform::ui::tag(b) == tag)
                return b;
        ADD_FAILURE() << "no calculator button of tag " << tag;
        return nullptr;
    }
    DBEdit* sampleDate() { return component<DBEdit>("DBEDTSampleDate"); }
    // Runs the pending events so that the controls show the record before a test reads them.
    void atPatient(int pat) {
        dm->TblPatient.locate("Pat_ID", pat);
        QApplication::processEvents();
    }
    static QString dateText(const QDate& d) { return d.toString("dd.MM.yyyy"); }
};

TEST_F(HandlersTest, TheCalendarButtonWritesTheChosenSamplingDateOnlyOnOk) {
    build();
    atPatient(1);
    QPushButton* calendar = calcButton(1);
    ASSERT_NE(calendar, nullptr);
    // The order matters: the first case stores 20 February, and the second chooses 5 January but
    // cancels, so 20 February must still be there.
    const struct {
        bool ok;
        QDate chosen;
        QDate stored;
    } cases[] = {{true, QDate(2024, 2, 20), QDate(2024, 2, 20)}, {false, QDate(2024, 1, 5), QDate(2024, 2, 20)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ok);
        // Queued before the click, because click() stays in the calendar's own event loop until
        // the window closes; the lambda runs inside that loop, while its references are still
        // valid.
        QTimer::singleShot(0, [&] {
            ASSERT_NE(CalendarForm, nullptr);
            CalendarForm->Calendar1->setSelectedDate(c.chosen);
            (c.ok ? CalendarForm->OkBtn : CalendarForm->CancelBtn)->click();
        });
        calendar->click();
        QApplication::processEvents();
        EXPECT_EQ(dm->TblPatPreg.state(), platform::db::DataSetState::Browse);
        // Reads the record again, so that the comparison is with the stored date and not with a
        // value still held in memory.
        dm->TblPatPreg.refresh();
        EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), c.stored);
        EXPECT_EQ(sampleDate()->text(), dateText(c.stored));
    }
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(HandlersTest, ALetterInTheGAWeeksAsksForTheGAToolAndDigitsAreTyped) {
    // The tool refuses only for want of a sampling date, so patient 1 must have none before the
    // window is built.
    exec("UPDATE OsPatPreg SET SampleDate = NULL WHERE Pat_ID = 1");
    build();
    atPatient(1);
    auto* weeks = component<DBEdit>("edWeeks");
    enter(weeks);
    // The message in the shipped English texts, as a laboratory reads it.
    loadShippedEnglishTexts();
    if (HasFatalFailure())
        return;
    const QString noSample = QStringLiteral("Date of sampling is required to use this tool");
    // The counts are running totals, as the keys go into the same edit one after another: the two
    // digits add no message, the letter makes it 1 and the space 2.
    const struct {
        const char* key;
        int messages;
    } cases[] = {{"1", 0}, {"2", 0}, {"x", 1}, {" ", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        uitest::keyClicks(weeks, c.key);
        EXPECT_EQ(dialogs->texts().size(), c.messages);
        if (c.messages > 0) {
            EXPECT_EQ(dialogs->texts().back(), noSample);
        }
    }
    EXPECT_EQ(weeks->text(), "12"); // the characters that asked for the tool are not typed
    // The GA tool button says the same.
    calcButton(2)->click();
    // Two messages from the keys and one from the button.
    EXPECT_EQ(dialogs->texts().size(), 3);
}

TEST_F(HandlersTest, CtrlDigitsWriteTodayOrDaysBeforeAndLeavingSavesTheDate) {
    build();
    for (int n : {0, 1, 3, 5}) {
        SCOPED_TRACE(n);
        atPatient(2);
        auto* dob = component<DBEdit>("DBEDTDOB");
        enter(dob);
        // Qt numbers its digit keys consecutively, so Key_0 + 3 is Key_3, which must write the
        // date three days ago.
        uitest::keyClick(dob, Qt::Key_0 + n, QString::number(n), Qt::ControlModifier);
        const QDate expected = QDate::currentDate().addDays(-n);
        EXPECT_EQ(dob->text(), dateText(expected));
        // The shortcut is checked in the edit's text first; leaving the edit then has to carry the
        // date into the field.
        leave();
        EXPECT_EQ(dm->TblPatient["DOB"].asDate(), expected);
    }
    // Ctrl with another digit changes nothing.
    atPatient(2);
    auto* dob = component<DBEdit>("DBEDTDOB");
    enter(dob);
    // The last round stored today minus 5, so a shortcut on 7 would show up as a different date.
    const QString before = dob->text();
    uitest::keyClick(dob, Qt::Key_7, "7", Qt::ControlModifier);
    EXPECT_EQ(dob->text(), before);
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(HandlersTest, ADayTypedAloneBecomesAFullDate) {
    build();
    atPatient(1);
    auto* sample = sampleDate();
    enter(sample);
    sample->selectAll();
    uitest::keyClicks(sample, "04");
    const QDate today = QDate::currentDate();
    // The day completes to its latest occurrence that is not in the future: typed on 10 March, 04
    // gives 4 March; typed on 2 March, it gives 4 February. The text is checked before the edit is
    // left, so the completion has to happen while typing.
    QDate expected(today.year(), today.month(), 4);
    if (today.day() < 4)
        expected = expected.addMonths(-1);
    EXPECT_EQ(sample->text(), dateText(expected));
    leave();
    EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), expected);
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(HandlersTest, OnALockedRecordThePickerAndTheLookupListSayWhyAndChangeNothing) {
    // This method makes the record fail the check of medians and protocol, which is what locks it.
    exec("UPDATE OsPatPreg SET GAMethod_ID = 10 WHERE Pat_ID = 1");
    build();
    // Going to patient 2 first makes the step to patient 1 a real change of record, wherever
    // build() left the window.
    atPatient(2);
    atPatient(1);
    ASSERT_FALSE(dm->MediansCurrent && dm->ProtocolMatch) << "the record is not locked";
    auto* picker = component<DBDateEdit>("dtLMP");
    auto* combo = component<DBLookupCombo>("cboOrigin");
    ASSERT_TRUE(picker && combo);
    enter(picker);
    uitest::mouseClick(picker, QPoint(picker->width() - 5, picker->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(dialogs->texts().size(), 1); // one message for the click that drops the calendar down
    EXPECT_TRUE(picker->isReadOnly());
    combo->showPopup();
    QApplication::processEvents();
    EXPECT_EQ(dialogs->texts().size(), 2);
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_EQ(dm->TblPatient.state(), platform::db::DataSetState::Browse);
    // Once the record may be changed, the picker is writable and the list opens.
    atPatient(2);
    ASSERT_TRUE(dm->MediansCurrent && dm->ProtocolMatch);
    // This click lands in the text and not on the drop-down button, so no calendar lies open when
    // the list is tried next.
    uitest::mouseClick(picker, QPoint(5, picker->height() / 2));
    QApplication::processEvents();
    EXPECT_FALSE(picker->isReadOnly());
    combo->showPopup();
    QApplication::processEvents();
    EXPECT_TRUE(combo->view()->isVisible());
    combo->hidePopup();
    EXPECT_EQ(dialogs->texts().size(), 2);
}

TEST_F(HandlersTest, OnALockedRecordTheLookupComboTakesNoKeyThatChangesIt) {
    exec("UPDATE OsPatPreg SET GAMethod_ID = 10 WHERE Pat_ID = 1");
    build();
    atPatient(2);
    atPatient(1);
    ASSERT_FALSE(dm->MediansCurrent && dm->ProtocolMatch) << "the record is not locked";
    auto* combo = component<DBLookupCombo>("cboOrigin");
    // With a single entry no key could move the choice, and the checks below would prove nothing.
    ASSERT_TRUE(combo && combo->count() > 1);
    enter(combo);
    // Both are kept because the entry shown and the value in the field could change independently.
    const QVariant stored = combo->field()->value();
    const int index = combo->currentIndex();
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Delete}) {
        SCOPED_TRACE(key);
        uitest::keyClick(combo, key);
        // A letter can choose an entry by its text, so it is tried after each of the other keys.
        uitest::keyClick(combo, Qt::Key_C, "c");
        EXPECT_EQ(combo->currentIndex(), index);
        EXPECT_EQ(combo->field()->value(), stored);
    }
    EXPECT_TRUE(combo->isReadOnly());
    EXPECT_GE(dialogs->texts().size(), 1);
    leave();
    EXPECT_EQ(dm->TblPatient.state(), platform::db::DataSetState::Browse);
    // Once the record may be changed, the keys choose again.
    atPatient(2);
    ASSERT_TRUE(dm->MediansCurrent && dm->ProtocolMatch);
    enter(combo);
    const int before = combo->currentIndex();
    // Moves towards an entry that exists: in a list of 4, index 1 goes down and index 3, the last,
    // goes up.
    uitest::keyClick(combo, before + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_FALSE(combo->isReadOnly());
    EXPECT_NE(combo->currentIndex(), before);
}

} // namespace
} // namespace ossira5::test
