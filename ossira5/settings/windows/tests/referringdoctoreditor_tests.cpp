// The referring-doctor editor on the main data module of a laid-out
// database, driven headless through its controls.
#include "settings/windows/referringdoctoreditor.h"
#include "settings/tests/settingsfixture.h"

#include "core/translation.h"
#include "db/table.h"

#include "ui/dbcombobox.h"
#include "ui/dbedit.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <gtest/gtest.h>

using namespace ossira5;
using platform::db::DataSetState;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;

namespace {

class DoctorEditorTest : public ::testing::Test, protected test::SettingsDatabase {
protected:
    virtual dbtest::EngineKind engineKind() const { return dbtest::EngineKind::Local; }
    void SetUp() override {
        install(engineKind());
        if (HasFatalFailure() || IsSkipped())
            return;
        exec("INSERT INTO Designs (ID_Design, Name, Sprache, DesignTriple, DesignDouble) VALUES (20, 'Lab Triple', 'all', true, false)");
        exec("INSERT INTO Designs (ID_Design, Name, Sprache, DesignTriple, DesignDouble) VALUES (21, 'Twin', 'all', false, true)");
        exec("INSERT INTO Designs (ID_Design, Name, Sprache, DesignTriple, DesignDouble) VALUES (22, 'Twin', 'all', false, true)");
        // Doctor 1 keeps every default; doctor 2 has a design of its own and one that is gone.
        exec("UPDATE OsRefer SET TripleDesign_idx = 20, TripleNTDesign_idx = 99 WHERE Refer_ID = 2");
        UserLevel = 1;
        dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        window.reset();
        tearDownSettings();
    }
    Tf_ueberw& open() {
        window = std::make_unique<Tf_ueberw>(*dm);
        window->show();
        QApplication::processEvents();
        return *window;
    }
    void goTo(int referId) {
        ASSERT_TRUE(dm->TblRefer.locate("Refer_ID", referId));
        window->ShowDoctorDesigns();
    }
    std::unique_ptr<Tf_ueberw> window;
};

TEST_F(DoctorEditorTest, TheDesignPageShowsTheDoctorsDesignsOrTheDefaults) {
    ScriptedDialogs dialogs;
    open();
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSingle);
    goTo(1); // -1 everywhere: the laboratory's defaults
    EXPECT_EQ(window->ComboBox1->currentText(), Settings.Report.DesignTriple);
    EXPECT_EQ(window->ComboBox3->currentText(), Settings.Report.DesignDouble);
    goTo(2);
    EXPECT_EQ(window->ComboBox1->currentText(), "Lab Triple");
    // An id without a design row shows the default and keeps the column.
    EXPECT_EQ(window->ComboBox2->currentText(), Settings.Report.DesignTripleNT);
    EXPECT_EQ(dm->TblRefer["TripleNTDesign_idx"].asInteger(), 99);
    EXPECT_EQ(dm->TblRefer.state(), DataSetState::Browse);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// The "NT Medians" row shows the doctor's NT median set in a field of its
// own: the set of a sonographer with an NT qualification, nothing for a
// doctor without one; the qualification gives it, so it is not typed.
TEST_F(DoctorEditorTest, TheNTMediansRowShowsTheSetTheQualificationGives) {
    ScriptedDialogs dialogs;
    open();
    auto* shown = window->DBTextNTMedian;
    ASSERT_NE(shown, nullptr);
    QFormLayout* rows = nullptr;
    for (QFormLayout* f : window->TabSingle->findChildren<QFormLayout*>())
        if (f->labelForField(shown))
            rows = f;
    ASSERT_NE(rows, nullptr) << "the NT median set has no row of its own";
    auto* label = qobject_cast<QLabel*>(rows->labelForField(shown));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), GetText(400618, QStringLiteral("NT Medians")));
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->isReadOnly());
    EXPECT_EQ(shown->focusPolicy(), Qt::NoFocus);
    const struct {
        int referId;
        const char* set;
    } doctors[] = {{2, "Published curve (1707 fetuses)"}, {1, ""}};
    for (const auto& d : doctors) {
        SCOPED_TRACE(d.referId);
        ASSERT_TRUE(dm->TblRefer.locate("Refer_ID", d.referId));
        QApplication::processEvents();
        EXPECT_EQ(shown->text(), QLatin1String(d.set));
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(DoctorEditorTest, ReturningFromThePreviewShowsTheSinglePageOnTheExaminationsDoctor) {
    ScriptedDialogs dialogs;
    addExamination(7, {{"LastName", "P"}}, {{"Refer1_ID", 2}});
    dm->TblPatient.refresh();
    ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 7));
    dm->TblPatPreg.refresh();
    ASSERT_EQ(dm->TblPatPreg["Refer1_ID"].asInteger(), 2);
    open();
    EXPECT_EQ(dm->TblRefer["Refer_ID"].asInteger(), 2);
    // The user looks at another doctor in the list, then previews a design.
    window->PageControl1->setCurrentWidget(window->TabList);
    ASSERT_TRUE(dm->TblRefer.locate("Refer_ID", 1));
    QTimer closer;
    closer.setInterval(10);
    bool previewed = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            previewed = true;
            preview->reject();
        }
    });
    closer.start();
    auto* button = window->findChild<QPushButton*>("BitBtn4");
    ASSERT_TRUE(button);
    button->click();
    closer.stop();
    EXPECT_TRUE(previewed);
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSingle);
    EXPECT_EQ(dm->TblRefer["Refer_ID"].asInteger(), 2);
}

TEST_F(DoctorEditorTest, ChoosingADesignWritesTheFirstRowOfThatName) {
    ScriptedDialogs dialogs;
    open();
    goTo(1);
    window->ComboBox3->setCurrentIndex(window->ComboBox3->findText("Twin"));
    window->SetDoctorDesign("DoubleDesign_idx", window->ComboBox3, window->Image3);
    EXPECT_EQ(dm->TblRefer.state(), DataSetState::Edit);
    window->Speichern1Click();
    EXPECT_EQ(value("SELECT DoubleDesign_idx FROM OsRefer WHERE Refer_ID = 1").toInt(), 21);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(DoctorEditorTest, ARefusedSaveShowsWhyAndKeepsTheWindowOpen) {
    ScriptedDialogs dialogs;
    open();
    window->Neu1Click();
    ASSERT_EQ(dm->TblRefer.state(), DataSetState::Insert);
    // New rows start at the defaults of the first four kinds.
    EXPECT_EQ(dm->TblRefer["TripleDesign_idx"].asInteger(), -1);
    window->Speichern1Click();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().front().contains("Identification must not be empty")) << dialogs.texts().front().toStdString();
    // Leaving the page with the unsaved row is refused with the message of a missing code.
    window->PageControl1->setCurrentWidget(window->TabList);
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSingle);
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_TRUE(dialogs.texts()[1].contains("Please enter a unique name"));
    dm->TblRefer["DoctorCode"].setValue("NEW DOCTOR");
    window->PageControl1->setCurrentWidget(window->TabDesign);
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabDesign);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsRefer WHERE DoctorCode = 'NEW DOCTOR'"), 1);
    EXPECT_FALSE(window->NavInsert->isVisibleTo(window.get()));
}

TEST_F(DoctorEditorTest, ADoctorWithPregnanciesIsNotDeleted) {
    addExamination(1, {{"LastName", "Berg"}}, {{"Refer1_ID", 1}});
    dm.reset();
    dm = std::make_unique<TDM>();
    ScriptedDialogs dialogs;
    open();
    // The window opens on the first referring doctor of the current examination.
    EXPECT_EQ(dm->TblRefer["Refer_ID"].asInteger(), 1);
    dialogs.reply(Button::Ok);
    window->Lschen1Click();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsRefer WHERE Refer_ID = 1"), 1);
    EXPECT_EQ(dialogs.texts().filter("Deletion not possible").size(), 1) << dialogs.texts().join('\n').toStdString();
}

TEST_F(DoctorEditorTest, TheReportLanguageFollowsTheTwoLanguageSetting) {
    ScriptedDialogs dialogs;
    open();
    EXPECT_FALSE(window->ComboLanguage->isVisibleTo(window.get()));
    window.reset();
    exec("UPDATE OsConfig SET BoolValue = :t WHERE Section = 'Report' AND \"Entry\" = 'TwoLanguage'", {{"t", true}});
    open();
    EXPECT_TRUE(window->ComboLanguage->isVisibleTo(window.get()));
    EXPECT_TRUE(window->LabelLanguage->isVisibleTo(window.get()));
}

// ---- The close while the doctor is being edited ----

class DoctorEditorCloseTest : public DoctorEditorTest, public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    dbtest::EngineKind engineKind() const override { return GetParam(); }
    // Types `text` into the telephone field of the single page, key by key,
    // as the user does: the doctor's row goes into its edit.
    void typeTel(const QString& text) {
        window->PageControl1->setCurrentWidget(window->TabSingle);
        window->EditTel->setFocus();
        window->EditTel->end(false);
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(window->EditTel, &press);
        }
        QApplication::processEvents();
    }
    // Whether another workstation (another connection) may edit doctor
    // `referId` now; its edit is let go again.
    bool othersMayEdit(int referId) {
        platform::db::Table refer(db.get(), "doctors of another workstation", "OsRefer.adt");
        refer.open();
        EXPECT_TRUE(refer.locate("Refer_ID", referId));
        try {
            refer.edit();
        } catch (const platform::db::DbError& e) {
            EXPECT_EQ(e.code(), platform::db::ErrLockFailed) << e.what();
            return false;
        }
        refer.cancel();
        return true;
    }
    QString tel(int referId) { return value("SELECT Tel FROM OsRefer WHERE Refer_ID = :r", {{"r", referId}}).toString(); }
};

// The user types into a doctor and closes the window (Record > Close, the
// close box, Escape): asked whether to save, Yes stores the change, No drops
// it, Cancel keeps the window open with the edit; a closed window leaves the
// row to the other workstations. An edit that changed nothing closes at once.
TEST_P(DoctorEditorCloseTest, TheCloseOfAnEditedDoctorAsksAndLeavesTheRowToTheOthers) {
    const QString before = tel(1);
    const struct {
        const char* how;
        Button answer;
        bool stored;
    } cases[] = {
        {"menu", Button::Yes, true},
        {"close box", Button::No, false},
        {"escape", Button::Yes, true},
        {"menu", Button::No, false},
    };
    int typed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.how << " " << int(c.answer));
        ScriptedDialogs dialogs;
        open();
        goTo(1);
        const QString digits = QString::number(100 + typed++);
        typeTel(digits);
        ASSERT_EQ(dm->TblRefer.state(), DataSetState::Edit);
        EXPECT_FALSE(othersMayEdit(1)) << "the row is held while it is edited";
        const QString wasStored = tel(1);

        // Cancel first: the window stays with what was typed, the row held.
        dialogs.reply(Button::Cancel);
        window->Schlieen1->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(dm->TblRefer.state(), DataSetState::Edit);
        EXPECT_TRUE(window->EditTel->text().endsWith(digits));
        EXPECT_FALSE(othersMayEdit(1));

        dialogs.reply(c.answer);
        if (QLatin1String(c.how) == QLatin1String("menu")) {
            window->Schlieen1->trigger();
        } else if (QLatin1String(c.how) == QLatin1String("close box")) {
            window->close();
        } else {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(window->EditTel, &escape);
        }
        QApplication::processEvents();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(dm->TblRefer.state(), DataSetState::Browse);
        EXPECT_EQ(dialogs.texts().filter("save the changes").size(), 2) << dialogs.texts().join('\n').toStdString();
        EXPECT_TRUE(dialogs.problems().isEmpty()) << dialogs.problems().join('\n').toStdString();
        EXPECT_EQ(tel(1), c.stored ? wasStored + digits : wasStored);
        EXPECT_TRUE(othersMayEdit(1)) << "a closed window holds no doctor";
        window.reset();
    }
    EXPECT_NE(tel(1), before);

    // An edit that changed nothing asks nothing.
    ScriptedDialogs dialogs;
    open();
    goTo(2);
    dm->TblRefer.edit();
    window->Schlieen1->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(othersMayEdit(2));
}

// A save the close asks for that is refused (a new doctor without its
// identification) says why and keeps the window open with the edit.
TEST_P(DoctorEditorCloseTest, ARefusedSaveAtTheCloseKeepsTheWindowOpen) {
    ScriptedDialogs dialogs;
    open();
    window->Neu1Click();
    ASSERT_EQ(dm->TblRefer.state(), DataSetState::Insert);
    typeTel("5");
    dialogs.reply(Button::Yes);
    window->Schlieen1->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dm->TblRefer.state(), DataSetState::Insert);
    EXPECT_EQ(dialogs.texts().filter("Identification must not be empty").size(), 1)
        << dialogs.texts().join('\n').toStdString();
    // No drops the new doctor, and the window closes.
    dialogs.reply(Button::No);
    window->Schlieen1->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsRefer WHERE Tel = '5'"), 0);
}

INSTANTIATE_ON_BOTH_ENGINES(DoctorEditorCloseTest);

} // namespace
