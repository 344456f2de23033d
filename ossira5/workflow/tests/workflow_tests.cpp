// The daily work in the main window of a new installation, through its
// controls: a record created, typed, saved, left, found again in the list by
// name and by date, opened from the list, the list sorted by a title, the
// record deleted; and a save that the duplicate check refuses.
#include "defaultdesign.h"

#include "core/dm.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/query.h"
#include "db/table.h"
#include "ui/datetext.h"

#include <QApplication>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>

namespace ossira5::test {
namespace {

using platform::ui::Button;

// The search combo's positions for the shipped list columns.
constexpr int kSearchSampleDate = 0;
constexpr int kSearchLastName = 3;
constexpr int kListTab = 0, kPatientTab = 1;

class WorkflowTest : public DefaultDesignTest {
protected:
    QVariant stored(const QString& sql, const Columns& params) { return scalar(sql, params); }
    int rowsOf(const char* table, int pat) {
        return stored(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Pat_ID = :p").arg(QLatin1String(table)),
                      {{"p", pat}})
            .toInt();
    }
    void showTab(int index) {
        form->PageControl1->setCurrentIndex(index);
        QApplication::processEvents();
    }
    // A date as the workstation writes it (the date format of the settings).
    static QString shortDate(QDate d) { return QLocale::c().toString(d, platform::ui::workstationDateFormat()); }
    static constexpr const char* kRecordTables[] = {"OsPatient", "OsPatPreg", "OsPatMark", "OsPatScan",
                                                    "OsPatRisks", "OsPatBirth", "OspatMisc"};
};

TEST_F(WorkflowTest, ATypedRecordIsSavedFoundOpenedSortedAndDeleted) {
    const QDate dob(1988, 6, 14), sample(2024, 5, 6);
    build();
    click(form->BitBtn1);
    ASSERT_EQ(form->PageControl1->currentIndex(), kPatientTab);
    typeText("DBEDTLastName", "Chevalier");
    typeText("DBEDTFirstName", "Ines");
    typeDate("dbdtp_DOB", dob);
    typeDate("dbdtp_SampleDate", sample);
    typeText("DBEDTSampleCode", "S-3");
    click(form->BitBtn3);
    EXPECT_TRUE(form->DataSaved);
    EXPECT_EQ(takeMessages(), QStringList());
    const int pat = dm->TblPatient["Pat_ID"].asInteger();
    const Columns key{{"p", pat}};
    EXPECT_EQ(stored("SELECT LastName FROM OsPatient WHERE Pat_ID = :p", key).toString(), "Chevalier");
    EXPECT_EQ(stored("SELECT FirstName FROM OsPatient WHERE Pat_ID = :p", key).toString(), "Ines");
    EXPECT_EQ(stored("SELECT DOB FROM OsPatient WHERE Pat_ID = :p", key).toDate(), dob);
    EXPECT_EQ(stored("SELECT SampleDate FROM OsPatPreg WHERE Pat_ID = :p", key).toDate(), sample);
    EXPECT_EQ(stored("SELECT SampleCode FROM OsPatPreg WHERE Pat_ID = :p", key).toString(), "S-3");

    // The list, newest sample first as the shipped list orders it.
    showTab(kListTab);
    EXPECT_EQ(listNames(), QStringList({"Chevalier", "Brandt", "Adler"}));
    // Another examination opened from the list, then back to the list.
    doubleClickListLine(2);
    ASSERT_EQ(form->PageControl1->currentIndex(), kPatientTab);
    EXPECT_EQ(shownText("DBEDTLastName"), "Adler");
    showTab(kListTab);

    // Found by the start of the name in any case, and opened.
    searchList(kSearchLastName, "cHEV");
    ASSERT_EQ(listNames(), QStringList({"Chevalier"}));
    doubleClickListLine(0);
    ASSERT_EQ(form->PageControl1->currentIndex(), kPatientTab);
    EXPECT_EQ(dm->TblPatient["Pat_ID"].asInteger(), pat);
    EXPECT_EQ(shownText("DBEDTLastName"), "Chevalier");
    EXPECT_EQ(shownText("DBEDTFirstName"), "Ines");
    EXPECT_EQ(shownDate("dbdtp_DOB"), dob);
    EXPECT_EQ(shownDate("dbdtp_SampleDate"), sample);
    EXPECT_EQ(shownText("DBEDTSampleCode"), "S-3");

    // Found by the sample date.
    showTab(kListTab);
    const struct {
        QDate date;
        QStringList names;
    } byDate[] = {{sample, {"Chevalier"}}, {QDate(2024, 3, 1), {"Adler"}}, {QDate(2023, 1, 1), {}}};
    for (const auto& c : byDate) {
        SCOPED_TRACE(shortDate(c.date).toStdString());
        searchList(kSearchSampleDate, shortDate(c.date));
        EXPECT_EQ(listNames(), c.names);
    }

    // Sorted by the name title, one way and then the other; the search is dropped.
    clickListTitle("LastName");
    const QStringList once = listNames();
    clickListTitle("LastName");
    const QStringList twice = listNames();
    QStringList ascending{"Adler", "Brandt", "Chevalier"}, descending{"Chevalier", "Brandt", "Adler"};
    EXPECT_TRUE((once == ascending && twice == descending) || (once == descending && twice == ascending))
        << once.join(",").toStdString() << " then " << twice.join(",").toStdString();

    // Deleted from the list.
    searchList(kSearchLastName, "chev");
    ASSERT_EQ(listNames(), QStringList({"Chevalier"}));
    dialogs->reply(Button::Yes);
    click(form->BitBtn2);
    EXPECT_EQ(dialogs->pendingReplies(), 0);
    EXPECT_EQ(takeMessages(), QStringList({GetText(400014, "Delete this record?")}));
    for (const char* t : kRecordTables)
        EXPECT_EQ(rowsOf(t, pat), 0) << t;
    searchList(kSearchLastName, "");
    QStringList left = listNames();
    left.sort();
    EXPECT_EQ(left, QStringList({"Adler", "Brandt"}));
}

TEST_F(WorkflowTest, ARefusedSaveKeepsWhatWasTypedInTheControlsAndTheRows) {
    // Name, date of birth and sample date of the examination of Adler.
    const QDate dob(1990, 3, 15), sample(2024, 3, 1), corrected(2024, 3, 9);
    const QString refused = GetText(400476, "Can not save: Patient with identical name, date of birth and date "
                                            "of sampling already exists.");
    build();
    click(form->BitBtn1);
    const int pat = dm->TblPatient["Pat_ID"].asInteger();
    typeDate("dbdtp_SampleDate", sample);
    typeText("DBEDTSampleCode", "S-9");
    typeText("DBEDTLastName", "Adler");
    typeText("DBEDTFirstName", "Eva");
    typeDate("dbdtp_DOB", dob);
    // The date of birth completes the duplicate: its field exit runs the
    // cascade, whose save of the pregnancy saves the patient row first, and
    // that save is refused.
    const QStringList atExit = takeMessages();
    ASSERT_EQ(atExit.size(), 1);
    EXPECT_TRUE(atExit.front().endsWith(refused)) << atExit.front().toStdString();
    const auto expectTyped = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(shownText("DBEDTLastName"), "Adler");
        EXPECT_EQ(shownText("DBEDTFirstName"), "Eva");
        EXPECT_EQ(shownDate("dbdtp_DOB"), dob);
        EXPECT_EQ(shownDate("dbdtp_SampleDate"), sample);
        EXPECT_EQ(shownText("DBEDTSampleCode"), "S-9");
        EXPECT_EQ(dm->TblPatient["Pat_ID"].asInteger(), pat);
        EXPECT_EQ(dm->TblPatient["LastName"].asString(), "Adler");
        EXPECT_EQ(dm->TblPatient["DOB"].asDate(), dob);
        EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), sample);
        EXPECT_EQ(dm->TblPatPreg["SampleCode"].asString(), "S-9");
        EXPECT_EQ(stored("SELECT COUNT(*) FROM OsPatient WHERE LastName = 'Adler'", {}).toInt(), 1);
    };

    click(form->BitBtn3);
    EXPECT_EQ(takeMessages(), QStringList({refused}));
    expectTyped("after Save");

    // Leaving for the list posts and is refused the same way; back on the
    // record, nothing typed is lost.
    showTab(kListTab);
    EXPECT_EQ(takeMessages(), QStringList({refused}));
    showTab(kPatientTab);
    expectTyped("after the list tab");

    // With another sample date the same record is saved. (The first key in
    // the pregnancy's control still saves the patient row first, against the
    // old sample date, and repeats the refusal; the typing goes on.)
    typeDate("dbdtp_SampleDate", corrected);
    for (const QString& text : takeMessages())
        EXPECT_TRUE(text.endsWith(refused)) << text.toStdString();
    click(form->BitBtn3);
    EXPECT_EQ(takeMessages(), QStringList());
    EXPECT_EQ(dm->TblPatient.state(), platform::db::DataSetState::Browse);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM OsPatient WHERE LastName = 'Adler'", {}).toInt(), 2);
    EXPECT_EQ(stored("SELECT SampleDate FROM OsPatPreg WHERE Pat_ID = :p", {{"p", pat}}).toDate(), corrected);
}

} // namespace
} // namespace ossira5::test
