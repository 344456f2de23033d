// The more-data window on the main data module of a laid-out database, driven
// headless through its real controls.
#include "core/dm.h"
#include "core/tests/installeddatabase.h"
#include "core/dminit.h"
#include "core/installation.h"
#include "core/windows/moredata.h"
#include "core/settings.h"
#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/datasource.h"
#include "db/query.h"
#include "shell/paths.h"
#include "ui/datalink.h"
#include "ui/dbtext.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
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

TEST_F(MoreDataTest, ShowMoreDataPageOpensThePageBesideTheMainWindowAndReleasesIt) {
    ScriptedDialogs dialogs;
    QWidget mainWindow;
    mainWindow.setGeometry(300, 200, 640, 480);
    mainWindow.show();
    for (int page : {1, 4, 6}) {
        SCOPED_TRACE(page);
        int shownPage = -1;
        QPoint at;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(f_MoreData);
            shownPage = f_MoreData->PageControl1->currentIndex() + 1;
            at = f_MoreData->pos();
            EXPECT_TRUE(f_MoreData->isModal());
            f_MoreData->reject();
        });
        ShowMoreDataPage(page, &mainWindow);
        EXPECT_EQ(shownPage, page);
        EXPECT_EQ(at, QPoint(mainWindow.x() - 20, mainWindow.y() + 50));
        EXPECT_EQ(f_MoreData, nullptr);
    }
    EXPECT_TRUE(dialogs.texts().isEmpty());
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

} // namespace
