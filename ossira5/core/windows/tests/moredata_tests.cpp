// The more-data window on the main data module of a laid-out database, driven
// headless through its real controls.
#include "core/windows/helpviewer.h"
#include "core/windows/tests/helpviewer_pdf.h"
#include "ui/tests/screenfit.h"
#include "ui/tests/testinput.h"
#include "core/dm.h"
#include "core/tests/installeddatabase.h"
#include "core/dminit.h"
#include "core/installation.h"
#include "core/windows/moredata.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/connection.h"
#include "db/datasource.h"
#include "db/query.h"
#include "shell/paths.h"
#include "ui/datalink.h"
#include "ui/dbtext.h"
#include "ui/scripteddialogs.h"
#include "ui/tests/screenshots.h"

#include <QApplication>
#include <QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <QScreen>
#include <QLabel>
#include <QGridLayout>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace ossira5;
using platform::db::DataSetState;
using platform::ui::ScriptedDialogs;

namespace {

class MoreDataTest : public ::testing::Test, protected test::InstalledDatabase {
protected:
    void SetUp() override {
        install();
        if (HasFatalFailure())
            return;
        // One examination with a name, so that the start keeps it.
        addExamination(1, {{"LastName", "Berg"}, {"PatientCode", "P-1"}},
                       {{"PregSerialNum", 1}, {"Fetuses", 1}, {"CycleLength", 28}, {"PrevT21", -1}, {"IVF", 0}}, 11);
        dm = std::make_unique<TDM>();
        ASSERT_FALSE(dm->TblPatient.isEmpty());
    }
    void TearDown() override {
        window.reset();
        dm.reset();
        uninstall();
    }

    Tf_MoreData& open() {
        window = std::make_unique<Tf_MoreData>(*dm);
        window->show();
        // The window takes the keyboard, as a shown dialog does.
        QApplication::setActiveWindow(window.get());
        return *window;
    }
    template <class W>
    W* control(int page, const char* field) {
        QWidget* w = window->ControlOf(page, QString::fromLatin1(field));
        EXPECT_TRUE(w) << field;
        return qobject_cast<W*>(w);
    }
    // Replaces the text of the edit of a field key by key, as the user does,
    // and leaves it; the edit keeps the focus, as after a refused entry.
    QLineEdit* type(int page, const char* field, const QString& text) {
        window->PageControl1->setCurrentIndex(page - 1);
        auto* edit = control<QLineEdit>(page, field);
        edit->setFocus();
        EXPECT_TRUE(edit->hasFocus()) << field;
        edit->selectAll();
        if (text.isEmpty())
            press(edit, Qt::Key_Delete);
        for (QChar ch : text)
            press(edit, Qt::Key_unknown, QString(ch));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &out);
        return edit;
    }
    static void press(QWidget* w, int key, const QString& text = {}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &e);
    }

    std::unique_ptr<TDM> dm;
    std::unique_ptr<Tf_MoreData> window;
};

TEST_F(MoreDataTest, EveryControlShowsAFieldOfItsRecordTable) {
    ScriptedDialogs dialogs;
    open();
    ASSERT_EQ(window->PageControl1->count(), 6);
    const QStringList captions{"Personal data", "Pregnancy data", "Scan data", "Marker data", "Risk data", "Birth data"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(window->PageControl1->tabText(i), captions[i]);
    for (const auto& c : window->Controls()) {
        const auto* data = platform::ui::DataControl::of(c.widget);
        ASSERT_TRUE(data) << c.fieldName.toStdString();
        EXPECT_TRUE(data->field()) << c.fieldName.toStdString();
    }
    // Each marker's family, by the names of the marker row.
    for (const char* f : {"uE3Date", "UE3CorrMoM", "InhDate", "Inh", "InhCorrMoM", "KitNameInh", "KitNameFB", "PAPPKit_ID"})
        EXPECT_TRUE(window->ControlOf(4, QString::fromLatin1(f))) << f;
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(control<QLineEdit>(1, "LastName")->text(), "Berg");
    EXPECT_EQ(control<QLineEdit>(6, "PatientCode")->text(), "P-1");
    EXPECT_EQ(control<QLineEdit>(1, "DOB")->maxLength(), 10);
    // Calculated texts are shown, not edited.
    EXPECT_TRUE(control<QLineEdit>(5, "_stAgeRisk")->isReadOnly());
    EXPECT_FALSE(control<QLineEdit>(5, "T21CutOff")->isReadOnly());
}

TEST_F(MoreDataTest, TypedEntriesGoIntoTheFieldsOfTheRecord) {
    ScriptedDialogs dialogs;
    open();
    type(1, "FirstName", "Eva");
    EXPECT_EQ(dm->TblPatient.state(), DataSetState::Edit);
    EXPECT_EQ(dm->TblPatient["FirstName"].asString(), "Eva");
    type(1, "DOB", "03.04.1990");
    EXPECT_EQ(dm->TblPatient["DOB"].asDate(), QDate(1990, 4, 3));
    type(2, "Weight", "61.5");
    EXPECT_DOUBLE_EQ(dm->TblPatPreg["Weight"].asFloat(), 61.5);
    type(4, "AFP", "31.5");
    EXPECT_DOUBLE_EQ(dm->TblPatMark["AFP"].asFloat(), 31.5);
    // A field shown twice follows the entry in either control.
    type(1, "NumPreg", "3");
    int shown = 0;
    for (const auto& c : window->Controls())
        if (c.fieldName == "NumPreg") {
            EXPECT_EQ(qobject_cast<QLineEdit*>(c.widget)->text(), "3");
            ++shown;
        }
    EXPECT_EQ(shown, 2);
    // Emptying an edit clears its field.
    type(2, "Weight", "");
    EXPECT_TRUE(dm->TblPatPreg["Weight"].isNull());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(MoreDataTest, AnEntryTheFieldRefusesIsReportedAndKeptForCorrection) {
    const struct {
        int page;
        const char* field;
        const char* text;
    } cases[] = {{1, "DOB", "31.02.1990"}, {2, "Weight", "heavy"}, {2, "Fetuses", "99999999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ScriptedDialogs dialogs;
        open();
        platform::db::Field* field = platform::ui::DataControl::of(window->ControlOf(c.page, c.field))->field();
        const QVariant before = field->value();
        QLineEdit* edit = type(c.page, c.field, c.text);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_TRUE(dialogs.texts().front().contains(c.field)) << dialogs.texts().front().toStdString();
        EXPECT_EQ(field->value(), before);
        EXPECT_EQ(edit->text(), c.text);
        // Nor does the window close over it.
        window->accept();
        EXPECT_TRUE(window->isVisible());
        dm->TblPatient.cancel();
        dm->TblPatPreg.cancel();
    }
}

TEST_F(MoreDataTest, CheckBoxesShowUnknownGreyAndSetOneOrZero) {
    ScriptedDialogs dialogs;
    open();
    auto* box = control<QCheckBox>(2, "PrevT21");
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked); // -1, unknown
    box->click();
    EXPECT_EQ(dm->TblPatPreg["PrevT21"].asInteger(), 1);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    box->click();
    EXPECT_EQ(dm->TblPatPreg["PrevT21"].asInteger(), 0);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Checked); // never back to unknown by a click
}

TEST_F(MoreDataTest, ALookupListSetsTheKeyBehindTheChosenText) {
    ScriptedDialogs dialogs;
    open();
    auto* list = control<QComboBox>(2, "_IVF");
    ASSERT_TRUE(list);
    ASSERT_GE(list->count(), 3);
    EXPECT_EQ(list->currentText(), "No");
    const int yes = list->findText("Yes");
    ASSERT_GE(yes, 0);
    list->setCurrentIndex(yes);
    emit list->activated(yes);
    EXPECT_EQ(dm->TblPatPreg["IVF"].asInteger(), 1);
    EXPECT_EQ(dm->TblPatPreg["_IVF"].asString(), "Yes");
    // A text the record rules set is shown, with no list to choose from.
    EXPECT_TRUE(dynamic_cast<platform::ui::DBText*>(window->ControlOf(5, "_RiskAtTerm")));
}

TEST_F(MoreDataTest, ClosingWritesTheMemoBeingTyped) {
    ScriptedDialogs dialogs;
    open();
    auto* memo = control<QPlainTextEdit>(5, "Comment");
    window->PageControl1->setCurrentIndex(4);
    memo->setFocus();
    ASSERT_TRUE(memo->hasFocus());
    memo->selectAll();
    for (QChar ch : QStringLiteral("two lines"))
        press(memo, Qt::Key_unknown, QString(ch));
    window->accept();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dm->TblPatRisk["Comment"].asString(), "two lines");
    EXPECT_EQ(dm->TblPatRisk.state(), DataSetState::Edit); // the main window saves the record
}

TEST_F(MoreDataTest, ShowMoreDataPageOpensThePageBesideTheMainWindowOnTheScreenAndReleasesIt) {
    ScriptedDialogs dialogs;
    QWidget mainWindow;
    mainWindow.show();
    const QRect area = mainWindow.screen()->availableGeometry();
    // Beside a main window in the middle of the screen, and beside one at the
    // screen's top left corner, where 20 pixels further left is off the screen.
    const struct {
        QPoint mainAt;
        int page;
    } cases[] = {{{area.left() + 100, area.top() + 80}, 1}, {{area.left(), area.top()}, 4},
                 {{area.left() + 30, area.top() + 10}, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        mainWindow.setGeometry(QRect(c.mainAt, QSize(320, 240)));
        int shownPage = -1;
        QRect at;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(f_MoreData);
            shownPage = f_MoreData->PageControl1->currentIndex() + 1;
            at = QRect(f_MoreData->pos(), f_MoreData->size()); // the window manager's frame aside
            EXPECT_TRUE(f_MoreData->isModal());
            f_MoreData->reject();
        });
        ShowMoreDataPage(c.page, &mainWindow);
        EXPECT_EQ(shownPage, c.page);
        // (The platform's window frame may shift a shown window by a few pixels.)
        constexpr int kFrame = 4;
        EXPECT_TRUE(area.adjusted(-kFrame, -kFrame, kFrame, kFrame).contains(at)) << "on the screen";
        // 20 pixels left of the main window and 50 below its top, as far as the screen allows.
        EXPECT_NEAR(at.x(), std::clamp(mainWindow.x() - 20, area.left(), area.right() + 1 - at.width()), kFrame);
        EXPECT_NEAR(at.y(), std::clamp(mainWindow.y() + 50, area.top(), area.bottom() + 1 - at.height()), kFrame);
        EXPECT_EQ(f_MoreData, nullptr);
    }
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(MoreDataTest, ThePagesCaptionTheirFieldsByTheDesignsTextsAndFitTheirValues) {
    Tf_MoreData window(*dm);
    const auto labelOf = [&](int page, const char* field) {
        QWidget* control = window.ControlOf(page, QLatin1String(field));
        EXPECT_NE(control, nullptr) << field;
        auto* grid = control ? qobject_cast<QGridLayout*>(control->parentWidget()->layout()) : nullptr;
        if (!grid)
            return QString();
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(control), &row, &column, &rowSpan, &columnSpan);
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, column - 1)->widget());
        return label ? label->text() : QString();
    };
    // The captions of the shipped design, not the column names.
    EXPECT_EQ(labelOf(1, "LastName"), GetText(400008, "Name"));
    EXPECT_EQ(labelOf(2, "_Refer1"), GetText(400005, "Physician"));       // a lookup by its key column
    EXPECT_EQ(labelOf(5, "_stAgeRisk"), GetText(610300, "T21 age risk")); // a text of the rules by its column
    EXPECT_EQ(labelOf(3, "NTMax"), GetText(610013, "NT"));
    // A text field is wide enough for its longest value.
    QWidget* name = window.ControlOf(1, "LastName");
    ASSERT_NE(name, nullptr);
    EXPECT_GE(name->minimumWidth(), name->fontMetrics().horizontalAdvance(QString(24, QLatin1Char('0'))));
}

// The risk page names the texts of the rules by captions, shows its figures
// rounded for reading (the field keeps its value, a typed one is written as
// typed), and no page is wider than the window.
TEST_F(MoreDataTest, TheRiskPageNamesItsTextsRoundsItsFiguresAndEveryPageFitsTheWindow) {
    exec("UPDATE OsPatRisks SET UlmIndex = 0.991507451408735, CorrespondingRiskAge = 35 WHERE PatPreg_ID = 11");
    dm->TblPatRisk.refresh();
    open();
    const auto labelOf = [&](int page, const char* field) {
        QWidget* c = window->ControlOf(page, QLatin1String(field));
        auto* grid = c ? qobject_cast<QGridLayout*>(c->parentWidget()->layout()) : nullptr;
        if (!grid)
            return QString();
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(c), &row, &column, &rowSpan, &columnSpan);
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, column - 1)->widget());
        return label ? label->text() : QString();
    };
    EXPECT_EQ(labelOf(5, "_stT18Risk"), GetText(610304, "T18 biochemical"));
    EXPECT_EQ(labelOf(5, "_RiskAtTerm"), GetText(635713, "Risk time"));
    for (const auto& c : window->Controls()) {
        const QString label = labelOf(c.page, c.fieldName.toLatin1().constData());
        EXPECT_FALSE(label.startsWith(QLatin1String("st")) || label == QLatin1String("RiskAtTerm"))
            << c.fieldName.toStdString() << " is captioned by its column: " << label.toStdString();
    }
    auto* index = control<QLineEdit>(5, "UlmIndex");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->text(), "0.992");
    // A figure with a format of its own shows it.
    EXPECT_EQ(control<QLineEdit>(5, "CorrespondingRiskAge")->text(), dm->TblPatRisk["CorrespondingRiskAge"].displayText());
    EXPECT_DOUBLE_EQ(dm->TblPatRisk["UlmIndex"].asFloat(), 0.991507451408735);
    type(5, "UlmIndex", "1.25");
    EXPECT_DOUBLE_EQ(dm->TblPatRisk["UlmIndex"].asFloat(), 1.25);

    for (int page = 0; page < Tf_MoreData::kPageCount; ++page) {
        SCOPED_TRACE(page + 1);
        window->PageControl1->setCurrentIndex(page);
        QApplication::processEvents();
        auto* scroll = qobject_cast<QScrollArea*>(window->PageControl1->currentWidget());
        ASSERT_NE(scroll, nullptr);
        EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width())
            << "the page's right column is cut off";
        // And the window's width is used: pairs side by side, not one long column.
        auto* grid = qobject_cast<QGridLayout*>(scroll->widget()->layout());
        ASSERT_NE(grid, nullptr);
        EXPECT_GE(grid->columnCount(), 4);
    }
    window->PageControl1->setCurrentIndex(4);
    QApplication::processEvents();
    if (const QString shot = platform::ui::test::screenshotPath("moredata-risk.png"); !shot.isEmpty()) {
        EXPECT_TRUE(window->grab().save(shot));
    }
}

TEST_F(MoreDataTest, APageOutsideOneToSixIsReportedAndNothingShown) {
    for (int page : {0, 7, -1}) {
        ScriptedDialogs dialogs;
        ShowMoreDataPage(page, nullptr);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_TRUE(dialogs.texts().front().contains(QString::number(page)));
        EXPECT_EQ(f_MoreData, nullptr);
    }
}

TEST_F(MoreDataTest, TheControlsFollowTheCurrentRecord) {
    ScriptedDialogs dialogs;
    exec("INSERT INTO OsPatient (Pat_ID, LastName) VALUES (2, 'Adler')");
    dm->TblPatient.refresh();
    open();
    auto* name = control<QLineEdit>(1, "LastName");
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 2));
    EXPECT_EQ(name->text(), "Adler");
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
    EXPECT_EQ(name->text(), "Berg");
    EXPECT_EQ(control<QCheckBox>(2, "PrevT21")->checkState(), Qt::PartiallyChecked);
}


TEST_F(MoreDataTest, F1OpensTheDetailsChapterAndTheWindowFitsASmallScreen) {
    // The guide with the window's chapter on its second page.
    const QString previous = HelpFile;
    QTemporaryDir guide;
    HelpFile = guide.filePath("Ossira5Help.pdf");
    ASSERT_TRUE(helptest::PdfBuilder::write(HelpFile, 3, {{"Main", 0, {}}, {"Details", 1, {}}}));
    platform::ui::ScriptedDialogs messages;
    Tf_MoreData& w = open();
    QWidget* inside = w.PageControl1;
    ASSERT_TRUE(uitest::showActive(&w));
    EXPECT_TRUE(uitest::fitsSmallScreen(&w));
    QTest::keyClick(inside, Qt::Key_F1);
    ASSERT_NE(f_Help, nullptr);
    EXPECT_TRUE(f_Help->isVisible());
    EXPECT_EQ(f_Help->CurrentPage(), 1);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(" | ").toStdString();
    delete f_Help;
    HelpFile = previous;
}

} // namespace
