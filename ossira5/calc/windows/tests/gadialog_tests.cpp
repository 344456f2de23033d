// The gestational-age dialog driven headless on the main data module of a
// default installation in a temporary folder: one examination sampled on
// 8 March 2026, the GA window 98 to 160 days (14 to 22 weeks).
#include "ui/tests/screenfit.h"
#include "calc/windows/gadialog.h"
#include "calc/windows/gadialog_dateedit.h"

#include "core/dm.h"
#include "core/translation.h"
#include "core/windows/helpviewer.h"
#include "core/windows/tests/helpviewer_pdf.h"
#include "rules/tests/rules_patient_testdm.h"
#include "ui/tests/datetyping.h"
#include "ui/tests/screenshots.h"
#include "ui/tests/testinput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace ossira5;
using platform::db::DataSetState;

namespace {

// The sampling date of the record that SetUp adds; most cases give their dates as a distance in
// days from it.
const QDate kSample(2026, 3, 8);
const QDate kScan(2026, 3, 1); // a week before sampling

// Indexed by method number, so entry 0 is unused. The spelling has to match buildControls()
// exactly, since object names are compared with their case.
const char* const kRadio[10] = {nullptr,        "Radiobutton7", "RadioButton6",  "RadioButton_Sample",
                                "RadioButton1", "RadioButton4", "RadioButton5",  "RadioButton8",
                                "RadioButton10", "RadioButton9"};

// Drives a real dialog on a real data module. Tests prepare the record with store(), show the
// dialog with open(), act through simulated keys, clicks and picked dates, and then read the
// fields, the collected messages and the levels handed to the callback.
class GADialogTest : public test::RulesDmTest {
public:
    // The order matters: the data module needs the examination in place, and the dialog needs the
    // data module with the patient selected.
    void SetUp() override {
        RulesDmTest::SetUp();
        addExamination(1, "Doe", "Jane", QDate(1990, 5, 1), kSample);
        createDm();
        gotoPatient(1);
        // 98 days are 14 weeks 0 days and 160 days are 22 weeks 6 days; the expected messages are
        // worded from these two values.
        Settings.GAMinOverall = 98;
        Settings.GAMaxOverall = 160;
        // Any value but the sequential protocol's id; two tests rely on a sequential record not
        // matching it.
        Settings.Protocol = 0;
        dm->MediansCurrent = true;
        dm->ProtocolMatch = true;
        // Takes the place of the main window's recalculation: each level is noted, and the field
        // name has to be empty.
        dialog = std::make_unique<Tf_Gesalter41>(*dm, [this](int level, const QString& field) {
            levels.push_back(level);
            EXPECT_TRUE(field.isEmpty());
        });
    }
    void TearDown() override {
        // The dialog works on the data module, so it has to go before the base class takes that
        // down.
        dialog.reset();
        RulesDmTest::TearDown();
    }

    platform::db::Table& preg() { return dm->TblPatPreg; }
    platform::db::Table& scan() { return dm->TblPatScan; }
    // Reads the current row, including values written but not yet posted, which is what the dialog
    // leaves behind after OK.
    QVariant pregValue(const char* f) { return preg()[QLatin1String(f)].value(); }
    QVariant scanValue(const char* f) { return scan()[QLatin1String(f)].value(); }
    // Stores values in the record before the dialog opens.
    static void store(platform::db::Table& row, const test::Params& values) {
        // Posting puts the row back into browse state, so the dialog finds a stored record and
        // later changes can be told from it.
        row.edit();
        for (const auto& [f, v] : values)
            row[f].setValue(v);
        row.post();
    }
    void open() {
        dialog->show();
        // Lets the events of showing the window run, so the controls are filled from the record
        // before the test acts.
        QApplication::processEvents();
    }

    template <class T>
    T* child(const char* name) {
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function returning void;
        // the name in the message tells which widget was not found.
        T* c = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    GADateEdit* picker(const char* name) { return child<GADateEdit>(name); }

    static void key(QWidget* w, int k, const QString& text = {}) {
        // Sent straight to the widget and handled before sendEvent returns, so no keyboard focus
        // is needed.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    }
    // Typing as the user: the edit's text is replaced key by key.
    void type(const char* name, const QString& text) {
        QLineEdit* e = edit(name);
        // Emptied by a key, not by setText(), which would reset the modified flag that OK uses to
        // decide what to store.
        e->selectAll();
        key(e, Qt::Key_Backspace);
        // The edit inserts the event's text, so one key code serves for all characters that are
        // not digits, as in "1x".
        for (const QChar c : text)
            key(e, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
    }
    void leave(const char* name) {
        // Runs what the dialog does on leaving an edit, without a second widget having to take the
        // focus.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit(name), &out);
    }
    // Picking a date as the user.
    void pick(const char* name, const QDate& d) { picker(name)->setDate(d); }
    void clearPicker(const char* name) {
        GADateEdit* p = picker(name);
        // Select all and Delete is the user's way to a blank picker; the check confirms that it
        // reads as blank afterwards.
        p->selectAll();
        key(p, Qt::Key_Delete);
        EXPECT_TRUE(p->isBlank());
    }
    void select(qint32 method) {
        QRadioButton* r = child<QRadioButton>(kRadio[method]);
        // Real mouse events are needed because the dialog filters the events of the radio buttons;
        // click() sends none. Any point inside the button would do.
        const QPointF at(4, 4);
        QMouseEvent press(QEvent::MouseButtonPress, at, r->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(r, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, r->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(r, &release);
    }
    // click() does nothing on a disabled button, so a locked control stays without effect here
    // too.
    void click(const char* name) { child<QPushButton>(name)->click(); }
    // Returns all checked methods, so a test sees a second checked button as well as none at all.
    std::vector<qint32> checkedMethods() {
        std::vector<qint32> checked;
        for (qint32 m = 1; m <= 9; ++m)
            if (child<QRadioButton>(kRadio[m])->isChecked())
                checked.push_back(m);
        return checked;
    }
    // The GA at sampling and the bookkeeping OK changes.
    std::vector<QVariant> outcome() {
        // Taken before and after a refused OK and compared as a whole, so a change in any of these
        // columns fails the test.
        return {pregValue("GASample"),    pregValue("GAWSample"),   pregValue("GADIWSample"),
                pregValue("GAMethod_ID"), pregValue("GACalculated"), scanValue("GAWScanUsed"),
                scanValue("ScanDateUsed"), scanValue("CRLUsed")};
    }
    // The messages shown, without the mark of a text the loaded language
    // lacks (the tests run without language files).
    QStringList shown() const {
        QStringList texts = dialogs.texts();
        for (QString& t : texts)
            if (t.startsWith(QLatin1String("##")))
                t.remove(0, 2);
        return texts;
    }
    // Empty when nothing was shown, so a wrong expectation fails with a readable difference
    // instead of reading the end of an empty list.
    QString lastMessage() const { return shown().isEmpty() ? QString() : shown().back(); }

    std::unique_ptr<Tf_Gesalter41> dialog;
    std::vector<int> levels;
};

// ---- each method applied by OK --------------------------------------------

struct MethodCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    qint32 method;
    // Enters the inputs after the method has been selected, in the order a user could take.
    std::function<void(GADialogTest&)> fill;
    qint32 weeks, days; // expected GA at sampling
    // The level OK passes on: 1 when the GA at sampling was typed, 6 when it was calculated.
    int level;
    // Further columns expected after OK, such as the GA in days and the scan the GA rests on.
    std::vector<std::pair<const char*, QVariant>> scanColumns, pregColumns;
};

class GADialogApply : public GADialogTest, public ::testing::WithParamInterface<MethodCase> {};

// The GAs are worked by hand from the formulas; a GA at the scan on 1 March
// moves on by the 7 days to the sampling on 8 March.
const MethodCase kApplyCases[] = {
    {"ScanGA", 1,
     [](GADialogTest& t) {
         // 15 * 7 + 2 = 107 days at the scan; 7 days later 114, which is 16 weeks 2 days.
         t.pick("date_Scan", kScan);
         t.type("week_Scan", "15");
         t.type("day_Scan", "2");
     },
     16, 2, 6, {{"GAScan", 107}, {"GAWScan", 15}, {"GADIWScan", 2}, {"GAWScanUsed", 15}, {"ScanDateUsed", kScan}},
     {}},
    {"LMP", 2, [](GADialogTest& t) { t.pick("date_LMP", kSample.addDays(-115)); }, 16, 3, 6,
     {{"ScanDateUsed", QVariant()}}, {{"GALMPSample", 115}, {"LMP", kSample.addDays(-115)}, {"CycleLength", 28}}},
    {"SampleGA", 3,
     [](GADialogTest& t) {
         // Typed for the sampling day itself, so nothing is added: 17 * 7 + 4 = 123 days. This is
         // the one case with level 1.
         t.type("week_Sample", "17");
         t.type("day_Sample", "4");
     },
     17, 4, 1, {}, {{"SampleDate", kSample}}},
    // CRL 84 mm: 14 weeks 0 days at the scan.
    {"CRLRobinson", 4,
     [](GADialogTest& t) {
         // 98 days at the scan and 105 at sampling. A CRL of 84 is also the upper end of the range
         // accepted for this edit, and 98 days the lower end of the GA window.
         t.pick("date_CRLRobinson", kScan);
         t.type("value_CRLRobinson", "84");
     },
     15, 0, 6,
     {{"CRL1", 84.0}, {"GACRLScan", 98}, {"GACRLSample", 105}, {"CRLUsed", 84.0}, {"GAWScanUsed", 14},
      {"GADIWScanUsed", 0}, {"ScanDateUsed", kScan}},
     {}},
    // BPD 40 mm: 18 weeks 1 day at the scan.
    {"BPDHadlock", 5,
     [](GADialogTest& t) {
         // 18 * 7 + 1 = 127 days at the scan and 134 at sampling, or 19 weeks 1 day.
         t.pick("date_BIP", kScan);
         t.type("value_BIPHadlock", "40");
     },
     19, 1, 6, {{"BPD1Int", 40.0}, {"GABPDScan", 127}, {"GABPDSample", 134}, {"GAWScanUsed", 18}, {"BPDDate", kScan}},
     {}},
    // Conception 106 days before sampling: 106 + 14 = 120 days.
    {"Conception", 6, [](GADialogTest& t) { t.pick("date_Conception", kSample.addDays(-106)); }, 17, 1, 6, {},
     {{"GAConception", 120}, {"ConceptionDate", kSample.addDays(-106)}}},
    // Due 160 days after sampling: 280 - 160 = 120 days.
    {"EDD", 7, [](GADialogTest& t) { t.pick("date_Delivery", kSample.addDays(160)); }, 17, 1, 6, {},
     {{"EDD", kSample.addDays(160)}}},
    {"BPDOwn", 8,
     [](GADialogTest& t) {
         // The GA comes from the typed weeks and days: 18 * 7 + 3 = 129, then 136 at sampling, or
         // 19 weeks 3 days. The measurement is expected only as stored.
         t.type("value_BIPOwn", "45");
         t.pick("Date_BIPOwn", kScan);
         t.type("ed_WeekBPDScan", "18");
         t.type("spin_DayBPDScan", "3");
     },
     19, 3, 6,
     {{"BPD2Int", 45.0}, {"GAWBPDOwnScan", 18}, {"GADIWBPDOwnScan", 3}, {"GABPDOwnScan", 129}, {"GABPDOwnSample", 136},
      {"GAWBPDOwnSample", 19}, {"GAWScanUsed", 18}, {"ScanDateUsed", kScan}},
     {}},
    {"CRLOwn", 9,
     [](GADialogTest& t) {
         // 14 * 7 + 1 = 99 days at the scan, 106 at sampling, or 15 weeks 1 day. Unlike the BPD
         // case, the measurement is also expected in CRLUsed.
         t.type("value_CRLOwn", "60");
         t.pick("date_CRLOwn", kScan);
         t.type("ed_WeekCRLScan", "14");
         t.type("spin_DayCRLScan", "1");
     },
     15, 1, 6,
     {{"CRL2", 60.0}, {"GAWCRLOwnScan", 14}, {"GACRLOWNScan", 99}, {"GACRLOWNSample", 106}, {"CRLUsed", 60.0},
      {"GAWScanUsed", 14}, {"ScanDateUsed", kScan}},
     {}},
};

// The path of a successful OK for each of the nine methods: select, fill in, confirm, then compare
// the closed dialog, the callback and the record.
TEST_P(GADialogApply, AValidInputIsAppliedAndStartsTheRecalculation) {
    const MethodCase& c = GetParam();
    open();
    select(c.method);
    EXPECT_EQ(checkedMethods(), std::vector<qint32>{c.method});
    // Selecting writes the method into the record at once, before OK.
    EXPECT_EQ(pregValue("GAMethod_ID").toInt(), c.method);
    c.fill(*this);
    click("BitBtn1");
    EXPECT_EQ(shown(), QStringList());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // One entry only: the recalculation is started exactly once.
    EXPECT_EQ(levels, std::vector<int>{c.level});
    EXPECT_EQ(pregValue("GAWSample").toInt(), c.weeks);
    EXPECT_EQ(pregValue("GADIWSample").toInt(), c.days);
    // The days must agree with the weeks and days stored beside them.
    EXPECT_EQ(pregValue("GASample").toInt(), 7 * c.weeks + c.days);
    EXPECT_EQ(pregValue("GACalculated").toInt(), 1);
    EXPECT_EQ(pregValue("GAMethod_ID").toInt(), c.method);
    for (const auto& [f, v] : c.scanColumns)
        EXPECT_EQ(scanValue(f), v) << f;
    for (const auto& [f, v] : c.pregColumns)
        EXPECT_EQ(pregValue(f), v) << f;
    // Nothing is posted by the dialog: the rows are still being edited.
    EXPECT_EQ(preg().state(), DataSetState::Edit);
    // Both rows stay open, so posting or discarding them is still up to the caller.
    EXPECT_EQ(scan().state(), DataSetState::Edit);
}

INSTANTIATE_TEST_SUITE_P(Methods, GADialogApply, ::testing::ValuesIn(kApplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- each method refusing an input ----------------------------------------

struct RefusalCase {
    const char* name;
    qint32 method;
    std::function<void(GADialogTest&)> fill;
    // Compared in full and as the only message, so a second warning after the first would fail the
    // case.
    const char* message;
};

class GADialogRefuse : public GADialogTest, public ::testing::WithParamInterface<RefusalCase> {};

// The wording in whole weeks, expected for the CRL and the EDD refusals: 98 / 7 = 14 and 160 / 7 =
// 22, remainder dropped.
const char* const kWeeksWindow = "Gestation age out of range: Allowed range: 14-22.";
// The wording with days, expected for the typed GA at sampling and for the conception date: 160 =
// 22 * 7 + 6.
const char* const kDaysWindow = "Gestation age out of range: Allowed range: 14+0 to 22+6 (weeks + days).";

const RefusalCase kRefusalCases[] = {
    {"ScanGAWithoutWeek", 1, [](GADialogTest& t) { t.pick("date_Scan", kScan); },
     "Please enter the gestational week on the day of ultrasound"},
    {"LMPWithoutDate", 2, [](GADialogTest&) {}, "Please enter a valid date"},
    {"SampleGABelowWindow", 3,
     [](GADialogTest& t) {
         // 13 * 7 + 6 = 97 days, one day below the lower limit of 98.
         t.type("week_Sample", "13");
         t.type("day_Sample", "6");
     },
     kDaysWindow},
    // CRL 38 mm on the sampling day: 10 weeks 3 days.
    {"CRLRobinsonBelowWindow", 4,
     [](GADialogTest& t) {
         // 10 * 7 + 3 = 73 days. The scan is on the sampling day, so nothing is added to bring it
         // nearer to the window.
         t.pick("date_CRLRobinson", kSample);
         t.type("value_CRLRobinson", "38");
     },
     kWeeksWindow},
    {"BPDHadlockWithoutMeasurement", 5, [](GADialogTest& t) { t.pick("date_BIP", kScan); },
     "Please enter a BPD measurement"},
    // Conception 60 days before sampling: 74 days.
    {"ConceptionBelowWindow", 6, [](GADialogTest& t) { t.pick("date_Conception", kSample.addDays(-60)); },
     kDaysWindow},
    // Due 300 days after sampling: -20 days, -2 weeks -6 days.
    {"EDDBeforePregnancy", 7, [](GADialogTest& t) { t.pick("date_Delivery", kSample.addDays(300)); }, kWeeksWindow},
    {"BPDOwnWithoutWeek", 8,
     [](GADialogTest& t) {
         // Measurement and date are given, but the GA of this method comes from the typed weeks,
         // so it cannot be calculated without them.
         t.type("value_BIPOwn", "45");
         t.pick("Date_BIPOwn", kScan);
     },
     "Please enter the gestational week on the day of ultrasound"},
    {"CRLOwnWithoutMeasurement", 9,
     [](GADialogTest& t) {
         // The opposite case: the weeks would be enough for a GA, yet the measurement is required
         // as well.
         t.pick("date_CRLOwn", kScan);
         t.type("ed_WeekCRLScan", "14");
     },
     "Please enter a CRL measurement"},
};

// A refused OK leaves the dialog open, calls nothing back and keeps the GA the record had.
TEST_P(GADialogRefuse, AnInvalidInputShowsItsMessageAndChangesNothing) {
    const RefusalCase& c = GetParam();
    // A complete earlier GA, 16 * 7 = 112 days, so that an emptied field can be told from an
    // untouched one.
    store(preg(), {{"GASample", 112}, {"GAWSample", 16}, {"GADIWSample", 0}, {"GAMethod_ID", 3}});
    open();
    select(c.method);
    c.fill(*this);
    // Taken after selecting and filling in, because both may already write to the record; only the
    // effect of OK is under test.
    const std::vector<QVariant> before = outcome();
    const QVariant eddBefore = pregValue("EDD");
    click("BitBtn1");
    EXPECT_EQ(shown(), QStringList{QString::fromLatin1(c.message)});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ(outcome(), before);
    EXPECT_EQ(pregValue("EDD"), eddBefore);
    EXPECT_EQ(pregValue("GAWSample").toInt(), 16);
}

INSTANTIATE_TEST_SUITE_P(Methods, GADialogRefuse, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the window -----------------------------------------------------------

TEST_F(GADialogTest, OpeningShowsTheRecordWithoutPendingRows) {
    // With no cycle length in the record the spin box is expected to show 28.
    store(preg(), {{"GAMethod_ID", 5}, {"CycleLength", QVariant()}});
    // A stored day of 0 is given on purpose: it is shown as an empty edit, unlike the 15 weeks
    // beside it.
    store(scan(), {{"BPD1Int", 40.0}, {"BPDDate", kScan}, {"GAWScan", 15}, {"GADIWScan", 0}});
    open();
    EXPECT_EQ(checkedMethods(), std::vector<qint32>{5});
    EXPECT_EQ(edit("value_BIPHadlock")->text(), "40");
    EXPECT_EQ(picker("date_BIP")->shownDate(), kScan);
    EXPECT_EQ(edit("week_Scan")->text(), "15");
    EXPECT_EQ(edit("day_Scan")->text(), ""); // a day 0 shows empty
    EXPECT_EQ(child<QSpinBox>("value_cylcus")->value(), 28);
    // Comes from the examination added in SetUp, not from a value stored here.
    EXPECT_EQ(picker("Date_Sample")->shownDate(), kSample);
    EXPECT_EQ(child<QLabel>("lb_PatName")->text(), "Jane Doe");
    for (qint32 m = 1; m <= 9; ++m)
        EXPECT_FALSE(dialog->IsPending(m)) << m;
    // Opening stored nothing.
    EXPECT_FALSE(preg().modified());
    // Filling the controls must not count as a change, or a mere look at the dialog would leave a
    // modified record.
    EXPECT_FALSE(scan().modified());
    EXPECT_TRUE(shown().isEmpty());
}

// Tab goes through the dialog as it is read: row by row, left to right,
// then the buttons; it never stops on a calculated display.
TEST_F(GADialogTest, TabGoesInReadingOrderAndPassesTheCalculatedDisplays) {
    open();
    // QApplication reports a focus widget only for an active window, so the test cannot go on
    // without one.
    ASSERT_TRUE(uitest::showActive(dialog.get()));
    QLineEdit* first = edit("value_CRLRobinson");
    first->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), first);
    std::vector<QWidget*> visited{first};
    // The bound ends the loop if the chain never returns to its start; the assertion below then
    // reports it.
    for (int i = 0; i < 120; ++i) {
        key(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        // Back at the start, so the ring is closed and each stop has been noted once.
        if (now == first)
            break;
        visited.push_back(now);
    }
    ASSERT_EQ(QApplication::focusWidget(), first) << "Tab did not come round";
    // Centres are compared, so widgets of different height in one row get nearly the same y.
    // Mapping to the dialog puts those inside the date group on the same scale.
    const auto at = [this](QWidget* w) { return w->mapTo(dialog.get(), w->rect().center()); };
    bool buttons = false;
    for (size_t i = 0; i < visited.size(); ++i) {
        QWidget* w = visited[i];
        SCOPED_TRACE(w->objectName().toStdString());
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_FALSE(e->isReadOnly()) << "Tab stopped on a display";
        }
        // From OK onwards the positions are not compared: the buttons stand in a column of their
        // own that starts again at the top.
        if (w == child<QPushButton>("BitBtn1"))
            buttons = true;
        if (buttons || i == 0)
            continue;
        // Within the rows: the same row further right, or a row further down.
        const QPoint before = at(visited[i - 1]), here = at(w);
        // Centres up to 10 pixels apart count as one row.
        const bool sameRow = std::abs(here.y() - before.y()) <= 10;
        EXPECT_TRUE(sameRow ? here.x() > before.x() : here.y() > before.y())
            << visited[i - 1]->objectName().toStdString() << " (" << before.x() << ", " << before.y() << ") then ("
            << here.x() << ", " << here.y() << ")";
    }
    EXPECT_TRUE(buttons);
    // The pairs the earlier order broke: the CRL's date is followed by its
    // row's buttons, the last period's date by its row, not the sample date.
    const auto next = [&](const char* name) {
        // Gives the name of the stop after the named one, or an empty string if that was the last
        // stop or was not visited, which then fails the comparison.
        for (size_t i = 0; i + 1 < visited.size(); ++i)
            if (visited[i]->objectName() == QLatin1String(name))
                return visited[i + 1]->objectName();
        return QString();
    };
    EXPECT_EQ(next("date_CRLRobinson"), "Rechner_CRLRobinson");
    EXPECT_EQ(next("date_LMP"), "Rechner_LMP");
}

// Dates typed into the dialog's pickers read as in the main window: a full
// stop, slash or dash ends a part, two-digit years fall into the 60-year
// window, the parts follow the column's display format, and a year that
// cannot be read is refused with a message.
TEST_F(GADialogTest, TypedDatesReadAsInTheMainWindow) {
    open();
    // Types a date as a user would: enter the picker, empty it, press the keys, leave it. The text
    // is read on leaving, so the result is taken after the focus-out event.
    const auto typeDate = [this](const char* name, const QString& text) {
        GADateEdit* p = picker(name);
        p->setFocus(Qt::TabFocusReason);
        // Sent by hand because setFocus() delivers no event while the window is not active.
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(p, &in);
        // Each case starts blank; otherwise the date of the previous case could pass for the
        // result of this one.
        p->setBlank();
        p->selectAll();
        key(p, Qt::Key_Delete);
        for (const QChar c : text) {
            const int k = c.isDigit() ? Qt::Key_0 + c.digitValue()
                          : c == u'.'  ? Qt::Key_Period
                          : c == u'/'  ? Qt::Key_Slash
                                       : Qt::Key_Minus;
            key(p, k, QString(c));
        }
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(p, &out);
        return p->shownDate();
    };
    // The same day with each separator, with and without leading zeros, and with two and four
    // digits for the year.
    const struct {
        const char* text;
        QDate expected;
    } cases[] = {
        {"01.03.2026", kScan}, {"1/3/26", kScan}, {"01-03-26", kScan}, {"1.3.2026", kScan},
        {"14.03.88", QDate(1988, 3, 14)}, // the window, not the year 88 or 1288
    };
    // Three pickers from different rows take the same five texts, since all of them should read
    // dates alike.
    for (const char* name : {"date_CRLRobinson", "date_BIP", "date_Scan"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.text);
            EXPECT_EQ(typeDate(name, QString::fromLatin1(c.text)), c.expected);
        }
    EXPECT_TRUE(shown().isEmpty()) << shown().join("|").toStdString();
    // The date is the row's: CRL 80 mm on 1 March is a week younger than at sampling.
    typeDate("date_CRLRobinson", QStringLiteral("01.03.26"));
    // Leaving the picker has already stored the date; neither the calculator nor OK was needed.
    EXPECT_EQ(scanValue("CRLDate").toDate(), kScan);
    type("value_CRLRobinson", QStringLiteral("80"));
    click("Rechner_CRLRobinson");
    EXPECT_FALSE(lastMessage().contains("out of range")) << lastMessage().toStdString();
    // Checks only the distance of 7 days between scan and sampling, not the GA the formula gives
    // for 80 mm.
    EXPECT_EQ(scanValue("GACRLScan").toInt() + 7, scanValue("GACRLSample").toInt());

    // A year of one or three digits is refused; the picker shows its date again.
    for (const char* text : {"14.03.202", "14.03.2"}) {
        SCOPED_TRACE(text);
        GADateEdit* p = picker("date_BIP");
        // A known date to fall back to, so the refusal can be checked against it.
        p->setShownDate(kScan);
        const auto before = shown().size();
        p->setFocus(Qt::TabFocusReason);
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(p, &in);
        // Puts the typing at the first part of the date, so that the digits replace the day and
        // not the month or year.
        p->setCurrentSectionIndex(0);
        p->setSelectedSection(QDateTimeEdit::DaySection);
        for (const QChar c : QString::fromLatin1(text))
            key(p, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_Period, QString(c));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(p, &out);
        // ASSERT, because the next line reads the last message; exactly one new message is
        // expected for each refused text.
        ASSERT_EQ(shown().size(), before + 1);
        EXPECT_TRUE(shown().back().contains("is not a date")) << shown().back().toStdString();
        EXPECT_EQ(p->shownDate(), kScan);
    }
}

// The record typed again: its LMP, 30.08.2026, is 15+2 at sampling on
// 15.12.2026; 20.08.2026 typed over it, however the user begins, gives 16+5
// when "=" is clicked, under the C, German and US English locales. A date
// that does not exist is refused with the row's name and the GA stays.
TEST_F(GADialogTest, TheLMPTypedOverTheShownOneGivesTheGAOfTheTypedDate) {
    // From 30 August to 15 December there are 107 days, 15 * 7 + 2; from 20 August there are 117,
    // 16 * 7 + 5.
    const QDate sampled(2026, 12, 15), shownLmp(2026, 8, 30), typedLmp(2026, 8, 20);
    // The shipped English texts, as a laboratory sees the dialog (and its picture).
    ASSERT_NO_FATAL_FAILURE(loadEnglishTexts(QStringLiteral(SUITE_SOURCE_DIR)));
    // The destructor frees the texts even if an ASSERT leaves the test early, so the next tests
    // run without them again.
    struct Release {
        ~Release() { FreeLanguageIds(); }
    } release;
    // The dialog from SetUp was built before the texts were loaded, so a new one is needed.
    dialog = std::make_unique<Tf_Gesalter41>(*dm, [this](int level, const QString&) { levels.push_back(level); });
    store(preg(), {{"SampleDate", sampled}, {"LMP", shownLmp}, {"CycleLength", 28}, {"GAMethod_ID", 2}});
    ASSERT_TRUE(uitest::showActive(dialog.get()));
    GADateEdit* lmp = picker("date_LMP");
    auto* calc = child<QPushButton>("Rechner_LMP");
    const auto clickCalc = [&] {
        calc->setFocus(Qt::MouseFocusReason); // as the click gives it: the focus leaves the picker
        uitest::mouseClick(calc, calc->rect().center());
        QApplication::processEvents();
    };
    // Read from the two displays, so this covers what the user sees, not only what the record
    // holds.
    const auto ga = [&] { return edit("DBWeekLMPSample")->text() + "+" + edit("DBDayLMPSample")->text(); };
    // Calculates the untouched date first, so the later change to 16+5 must come from the typing.
    clickCalc();
    EXPECT_EQ(ga(), "15+2");
    for (const auto& [name, locale] : uitest::workstationLocales()) {
        uitest::DefaultLocale workstation(locale);
        for (const auto& c : uitest::kTypeOverCases) {
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            // Every pass starts from the earlier date again, or from a blank picker for the case
            // that types into an empty one. A result left by the previous pass would otherwise
            // hide a failure.
            lmp->setShownDate(c.how == uitest::TypeOver::Empty ? QDate() : shownLmp);
            lmp->setFocus(Qt::TabFocusReason);
            uitest::typeOver(lmp, c.how, QStringLiteral("20.08.2026"));
            clickCalc();
            EXPECT_EQ(lmp->shownDate(), typedLmp);
            EXPECT_EQ(ga(), "16+5");
            EXPECT_EQ(pregValue("LMP").toDate(), typedLmp);
        }
    }
    EXPECT_TRUE(shown().isEmpty()) << shown().join("|").toStdString();
    // An empty path means that no pictures are wanted, and nothing is saved.
    const QString picture = platform::ui::test::screenshotPath(QStringLiteral("gadialog-lmp-retyped.png"));
    if (!picture.isEmpty())
        dialog->grab().save(picture);

    // Brings the GA back to 15+2 before the impossible date is typed. If the refusal let the
    // calculation use another date, the display would show it.
    lmp->setShownDate(shownLmp);
    clickCalc();
    lmp->setFocus(Qt::TabFocusReason);
    uitest::typeOver(lmp, uitest::TypeOver::SelectAll, QStringLiteral("31.09.2026"));
    clickCalc();
    ASSERT_FALSE(shown().isEmpty());
    // The full text is compared: the row's name, the reason, an example of the form and the date
    // that is kept.
    EXPECT_EQ(lastMessage(), "Last menstrual period: \"31.09.2026\" is not a date (month 9 of 2026 has 30 days). Type "
                             "the day, the month and the year as in 14.03.1988, with full stops, slashes or dashes "
                             "between them. The date stays 30.08.2026.");
    EXPECT_EQ(lmp->shownDate(), shownLmp);
    EXPECT_EQ(ga(), "15+2");
}

TEST_F(GADialogTest, TypedDatesFollowTheColumnsDisplayFormat) {
    // Set after SetUp has built the dialog but before it is shown, so the picker has to take the
    // format over on showing.
    scan()[QStringLiteral("CRLDate")].displayFormat = QStringLiteral("mm/dd/yyyy");
    open();
    GADateEdit* p = picker("date_CRLRobinson");
    // The month becomes capital MM, because Qt reads a small mm as minutes.
    EXPECT_EQ(p->displayFormat(), "MM/dd/yyyy");
    p->setFocus(Qt::TabFocusReason);
    p->selectAll();
    key(p, Qt::Key_Delete);
    // With the month first, 3/1/26 has to read as 1 March; with the day first it would be 3
    // January.
    for (const QChar c : QStringLiteral("3/1/26"))
        key(p, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_Slash, QString(c));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(p, &out);
    EXPECT_EQ(p->shownDate(), kScan);
}

TEST_F(GADialogTest, HelpAndF1OpenTheGuideAtTheGestationalAge) {
    // A guide of three pages with the wanted entry on page 2, so that opening it at the start
    // would not pass.
    ASSERT_TRUE(helptest::PdfBuilder::write(HelpFile, 3, {{"Main", 0, {}}, {"gestationage", 2, {}}}));
    open();
    EXPECT_TRUE(uitest::fitsSmallScreen(dialog.get()));
    child<QPushButton>("BitBtn3")->click();
    ASSERT_NE(f_Help, nullptr);
    EXPECT_EQ(f_Help->CurrentPage(), 2);
    // Moves away from the entry first; otherwise the check after F1 would hold even if the
    // shortcut did nothing.
    ASSERT_TRUE(f_Help->Navigate(HelpAddress("Main")));
    auto* f1 = dialog->findChild<QShortcut*>(QStringLiteral("HelpRequest"));
    ASSERT_NE(f1, nullptr);
    // Fires the shortcut directly, so what is tested is its connection and not the key press.
    emit f1->activated();
    EXPECT_EQ(f_Help->CurrentPage(), 2);
    // The help window is held by a global pointer and does not go away with the dialog.
    delete f_Help;
}

// Changes both rows through calculations, then cancels: the earlier values must be back and the
// callback not called.
TEST_F(GADialogTest, CancelDiscardsThePendingChangesOfBothRows) {
    store(scan(), {{"CRL1", 50.0}, {"CRLDate", kScan}});
    store(preg(), {{"GAMethod_ID", 3}, {"GASample", 112}, {"GAWSample", 16}, {"GADIWSample", 0}});
    open();
    type("value_CRLRobinson", "84");
    click("Rechner_CRLRobinson");
    // CRL 84 gives 98 days on 1 March and 105 at sampling; the value is already in the row, only
    // not posted.
    EXPECT_EQ(scanValue("GACRLSample").toInt(), 105);
    select(2);
    pick("date_LMP", kSample.addDays(-115));
    click("Rechner_LMP");
    // Makes sure there is something to discard in both rows; without that the checks after Cancel
    // would prove nothing.
    ASSERT_TRUE(preg().modified());
    ASSERT_TRUE(scan().modified());
    click("BitBtn2");
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ(preg().state(), DataSetState::Browse);
    EXPECT_EQ(scan().state(), DataSetState::Browse);
    // The posted measurement is back in place of the typed 84.
    EXPECT_EQ(scanValue("CRL1").toDouble(), 50.0);
    EXPECT_TRUE(scanValue("GACRLSample").isNull());
    EXPECT_TRUE(pregValue("LMP").isNull());
    EXPECT_EQ(pregValue("GAMethod_ID").toInt(), 3);
    // Either form counts as not calculated, since the column may simply not have been set.
    EXPECT_TRUE(pregValue("GACalculated").isNull() || pregValue("GACalculated").toInt() == 0);
}

TEST_F(GADialogTest, ReactivatingKeepsWhatWasTyped) {
    open();
    pick("date_CRLRobinson", kScan);
    type("value_CRLRobinson", "84");
    type("week_Scan", "15");
    ASSERT_TRUE(dialog->IsPending(4));
    // The pair of events that switching to another window and back produces. Coming back must not
    // fill the controls from the record again.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(dialog.get(), &deactivate);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(dialog.get(), &activate);
    EXPECT_EQ(edit("value_CRLRobinson")->text(), "84");
    EXPECT_EQ(edit("week_Scan")->text(), "15");
    EXPECT_TRUE(dialog->IsPending(4));
    // The measurement went into the row while typing, whereas the typed scan weeks are stored only
    // by OK.
    EXPECT_EQ(scanValue("CRL1").toDouble(), 84.0);
    // A new showing starts again from the record.
    dialog->hide();
    // After hiding, showing starts afresh: the typed weeks were not stored and are gone, and the
    // pending mark is off.
    open();
    EXPECT_EQ(edit("week_Scan")->text(), "");
    EXPECT_FALSE(dialog->IsPending(4));
}

TEST_F(GADialogTest, OKChecksTypedWeeksAndDaysBeforeStoringThem) {
    open();
    select(4);
    pick("date_CRLRobinson", kScan);
    type("value_CRLRobinson", "84");
    // A wrong text in a row other than the selected one. It still stops OK, because OK stores
    // every modified weeks edit.
    type("ed_WeekCRLScan", "1x");
    const std::vector<QVariant> before = outcome();
    click("BitBtn1");
    EXPECT_EQ(lastMessage(), "Value not accepted");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ(outcome(), before);
    EXPECT_TRUE(scanValue("GAWCRLOwnScan").isNull());
    // Corrected, OK stores it with the GA of the selected method.
    type("ed_WeekCRLScan", "13");
    click("BitBtn1");
    EXPECT_EQ(levels, std::vector<int>{6});
    EXPECT_EQ(scanValue("GAWCRLOwnScan").toInt(), 13);
    // 105 days come from CRL 84 on 1 March. The typed 13 weeks are stored for their own row and
    // have no part in the result.
    EXPECT_EQ(pregValue("GASample").toInt(), 105);
}

TEST_F(GADialogTest, AnEmptiedSamplingDateGivesAMessage) {
    store(preg(), {{"GAMethod_ID", 4}});
    store(scan(), {{"CRL1", 84.0}, {"CRLDate", kScan}});
    open();
    // Emptying the date stores a null at once and gives one message; OK then has to refuse as
    // well, since the GA at the scan cannot be carried on to sampling without this date.
    clearPicker("Date_Sample");
    EXPECT_TRUE(pregValue("SampleDate").isNull());
    EXPECT_EQ(shown(), QStringList{"Please enter a valid date"});
    click("BitBtn1");
    EXPECT_EQ(lastMessage(), "Please enter a valid date");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(levels.empty());
    // Null and 0 both pass; only the mark of a finished calculation would fail.
    EXPECT_NE(pregValue("GACalculated").toInt(), 1);
}

TEST_F(GADialogTest, MessagesShowTheRangeThatIsTested) {
    // 100 days are 14 weeks 2 days. The first full week inside the window is therefore 15, while
    // the wording with days can name 14+2 exactly.
    Settings.GAMinOverall = 100; // 14 weeks (98 days) lie below
    open();
    select(1);
    // A scan on the sampling day keeps the GA at 14 * 7 = 98 days, which is below 100.
    pick("date_Scan", kSample);
    type("week_Scan", "14");
    click("BitBtn1");
    EXPECT_EQ(lastMessage(), "Gestation age out of range: Allowed range: 15-22.");
    EXPECT_EQ(edit("week_Scan")->text(), ""); // emptied by the failed check
    select(3);
    type("week_Sample", "14");
    // 14 * 7 + 1 = 99 days, one day short of the limit.
    type("day_Sample", "1");
    click("BitBtn1");
    EXPECT_EQ(lastMessage(), "Gestation age out of range: Allowed range: 14+2 to 22+6 (weeks + days).");
    EXPECT_TRUE(levels.empty());
}

TEST_F(GADialogTest, APendingRowOtherThanTheSelectedLosesItsGAAtOK) {
    // A BPD row with a GA but without the measurement; typing one below makes that GA outdated.
    store(scan(), {{"BPDDate", kScan}, {"GABPDScan", 120}, {"GABPDSample", 127}});
    open();
    type("value_BIPHadlock", "42");
    EXPECT_TRUE(dialog->IsPending(5));
    select(4);
    pick("date_CRLRobinson", kScan);
    type("value_CRLRobinson", "84");
    click("BitBtn1");
    EXPECT_EQ(levels, std::vector<int>{6});
    EXPECT_TRUE(scanValue("GABPDScan").isNull());
    // Only the GA is dropped; the new measurement stays in the record.
    EXPECT_EQ(scanValue("BPD1Int").toDouble(), 42.0);
}

TEST_F(GADialogTest, ClearingTheCurrentMethodsRowFallsBackToMethod3) {
    store(preg(), {{"GAMethod_ID", 4}});
    // A complete row together with a scan in use, so the test can see that clearing reaches the
    // common columns too.
    store(scan(), {{"CRL1", 84.0}, {"CRLDate", kScan}, {"GACRLScan", 98}, {"GAWScanUsed", 14}});
    open();
    click("Clear_CRLRobinson");
    EXPECT_EQ(pregValue("GAMethod_ID").toInt(), 3);
    // The record now says method 3, but no button is checked for it, so the user has to choose
    // again.
    EXPECT_TRUE(checkedMethods().empty());
    EXPECT_EQ(edit("value_CRLRobinson")->text(), "");
    EXPECT_TRUE(picker("date_CRLRobinson")->isBlank());
    for (const char* f : {"CRL1", "GACRLScan", "GAWScanUsed"})
        EXPECT_TRUE(scanValue(f).isNull()) << f;
    EXPECT_FALSE(dialog->IsPending(4));
    // OK has to refuse although the record holds a valid method number.
    click("BitBtn1");
    EXPECT_EQ(lastMessage(), "Please select one gestational age method or click on <CANCEL>");
    EXPECT_TRUE(levels.empty());
}

TEST_F(GADialogTest, DayEditsStoreDays0To6AndEmptyThemselvesOtherwise) {
    open();
    // A week has days 0 to 6, so 7 is taken out of the edit at once and nothing is stored.
    type("day_Scan", "7");
    EXPECT_EQ(edit("day_Scan")->text(), "");
    EXPECT_TRUE(scanValue("GADIWScan").isNull());
    type("day_Scan", "6");
    EXPECT_EQ(edit("day_Scan")->text(), "6");
    EXPECT_EQ(scanValue("GADIWScan").toInt(), 6);
    EXPECT_TRUE(dialog->IsPending(1));
    // The day at sampling belongs to the pregnancy row, while the day at the scan above belongs to
    // the scan row.
    type("day_Sample", "3");
    EXPECT_EQ(pregValue("GADIWSample").toInt(), 3);
}

TEST_F(GADialogTest, LeavingAMeasurementOutsideItsRangeEmptiesIt) {
    struct Case {
        const char* edit;
        const char* text;
        const char* message; // null: accepted
    };
    // Covers values just outside and on a limit, a text that is no number, and 99 for the own CRL,
    // which the Robinson limit of 84 must not stop.
    const Case cases[] = {
        {"value_CRLRobinson", "85", "CRL Robinson (mm): Value must be between 38 and 84"},
        {"value_CRLRobinson", "84", nullptr},
        {"value_BIPHadlock", "25", "BPD Hadlock (mm): Value must be between 26 and 56"},
        {"value_BIPOwn", "4a", "Value not accepted"},
        {"value_CRLOwn", "99", nullptr},
    };
    open();
    for (const Case& c : cases) {
        // Messages add up over the cases, so an accepted value is recognised by an unchanged count
        // and not by an empty list.
        const auto before = shown().size();
        type(c.edit, c.text);
        leave(c.edit);
        if (c.message) {
            EXPECT_EQ(lastMessage(), c.message) << c.edit << " " << c.text;
            EXPECT_EQ(edit(c.edit)->text(), "") << c.edit;
        } else {
            EXPECT_EQ(shown().size(), before) << c.edit << " " << c.text;
            EXPECT_EQ(edit(c.edit)->text(), c.text);
        }
    }
}

TEST_F(GADialogTest, TheBPDOwnRowIsPendingOnceCompleteUntilCalculated) {
    open();
    type("value_BIPOwn", "45");
    pick("Date_BIPOwn", kScan);
    // Measurement and date alone are not enough for this method; the row becomes pending only with
    // the typed weeks.
    EXPECT_FALSE(dialog->IsPending(8));
    type("ed_WeekBPDScan", "18");
    EXPECT_TRUE(dialog->IsPending(8));
    // Pure green marks a pending calculator; after the click the colour has to be a different one.
    EXPECT_EQ(child<QPushButton>("Rechner_BIPOwn")->palette().color(QPalette::Button), QColor(0, 255, 0));
    click("Rechner_BIPOwn");
    EXPECT_FALSE(dialog->IsPending(8));
    EXPECT_NE(child<QPushButton>("Rechner_BIPOwn")->palette().color(QPalette::Button), QColor(0, 255, 0));
    EXPECT_EQ(scanValue("GABPDOwnSample").toInt(), 133); // 18 + 0 at the scan, a week later 19 + 0
}

TEST_F(GADialogTest, ALockedRecordCanOnlyBeCancelled) {
    // A record of the sequential protocol while another protocol is active.
    store(preg(), {{"GAMethod_ID", 10}});
    // Checks the starting point: storing the method has already made the data module see a
    // protocol that does not match.
    ASSERT_FALSE(dm->ProtocolMatch);
    open();
    EXPECT_EQ(shown(),
              QStringList{"You have modified your medians. Patients with historical medians can not be modified any more"});
    EXPECT_FALSE(child<QPushButton>("BitBtn1")->isEnabled());
    EXPECT_FALSE(edit("value_CRLRobinson")->isEnabled());
    EXPECT_FALSE(picker("date_LMP")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>(kRadio[4])->isEnabled());
    EXPECT_FALSE(child<QPushButton>("Rechner_CRLRobinson")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("Clear_Sample")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("BitBtn2")->isEnabled());
    // A press on a disabled button must not reach the record, which keeps method 10.
    select(4);
    EXPECT_EQ(pregValue("GAMethod_ID").toInt(), 10);
    click("BitBtn2");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(GADialogTest, ASequentialRecordIsRefusedUnderAnotherProtocol) {
    // With this flag set the record is not locked, so OK can be pressed and its own protocol check
    // is what refuses.
    NewRecordFlag = true; // the record is open for editing while New runs
    store(preg(), {{"GAMethod_ID", 10}});
    open();
    // Method 10 has no button in this dialog. The protocol message still comes first, because OK
    // tests the protocol before it looks for a checked button.
    EXPECT_TRUE(checkedMethods().empty());
    click("BitBtn1");
    EXPECT_EQ(shown(),
              QStringList{"Please select the sequential protocol , if you want to modify data for the selected patient"});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(levels.empty());
    EXPECT_NE(pregValue("GACalculated").toInt(), 1);
}

TEST_F(GADialogTest, TheMainWindowsRecalculationNeedsBothRowsInEditState) {
    store(preg(), {{"GAMethod_ID", 4}});
    store(scan(), {{"GABPDScan", 120}});
    dialog->RecalcGAForCurrentMethod(nullptr); // rows in browse state: nothing
    EXPECT_EQ(scanValue("GABPDScan").toInt(), 120);
    // Both rows are put into edit state, the condition the first call failed on.
    preg().edit();
    scan().edit();
    // A null sender is not the dialog, so the record's own method is not recalculated and no
    // message about its empty inputs appears.
    dialog->RecalcGAForCurrentMethod(nullptr); // the other methods' GA fields are cleared
    EXPECT_TRUE(scanValue("GABPDScan").isNull());
    EXPECT_TRUE(shown().isEmpty());
}

} // namespace
