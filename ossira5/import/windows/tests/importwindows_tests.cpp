// The import's wizard windows, driven headless through their real widgets.
// (The documentation's pictures of steps 2, 3 and 5 come from
// bench/printout_shots, with an installation's texts.)
#include "import/windows/replicateswindow.h"
#include "import/windows/inconsistencieswindow.h"
#include "import/windows/assignmentwindow.h"
#include "import/windows/existingvalueswindow.h"
#include "import/windows/validationwindow.h"
#include "import/windows/importwindows.h"
#include "import/windows/importprogress.h"

#include "import/tests/importfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QApplication>
#include <QTimer>

namespace ossira5::test {
namespace {

// Runs `action` once the modal window's event loop runs.
void whenShown(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }

// Runs `action` once `window` is shown (looked at every few milliseconds).
void whenVisible(QWidget* window, std::function<void()> action) {
    QTimer::singleShot(5, [window, action = std::move(action)]() mutable {
        if (window->isVisible())
            action();
        else
            whenVisible(window, std::move(action));
    });
}

// Closes every window of the application that is still open after a few
// seconds, so that a test whose clicks do not close its window fails instead of waiting.
class Watchdog {
public:
    Watchdog() {
        m_timer.setInterval(5000);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) {
                    ADD_FAILURE() << "window " << w->objectName().toStdString() << " stayed open";
                    w->hide();
                }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

TKvtLine kvt(qint64 key, const char* result) {
    TKvtLine l;
    l.key = key;
    l.patId = QStringLiteral("A1");
    l.lastname = QStringLiteral("Doe");
    l.firstname = QStringLiteral("Jane");
    l.analyt = QStringLiteral("AFP");
    l.result = QLatin1String(result);
    return l;
}

TWorkRow work(const char* id, const char* last, const char* analyt) {
    TWorkRow r;
    r.patId = QLatin1String(id);
    r.lastname = QLatin1String(last);
    r.firstname = QStringLiteral("Jane");
    r.analytName = QLatin1String(analyt);
    r.analyt = 12.5;
    return r;
}

TEST(ImportWindows, StepOneReturnsTheLineSelectedInTheGrid) {
    Watchdog watchdog;
    TDownloadForm1 form;
    const std::vector<TKvtLine> lines{kvt(1, "10"), kvt(2, "11"), kvt(3, "12")};
    const TReplicateGroup group{1, {0, 1, 2}};
    whenShown([&] {
        EXPECT_EQ(form.wwDBGrid1->currentRow(), 2) << "the grid stands on the group's last line";
        EXPECT_EQ(form.LbPatName->text(), "A1");
        form.wwDBGrid1->setCurrentCell(1, 0);
        form.BtnImport1->click();
    });
    EXPECT_EQ(form.ChooseReplicate(group, lines), 1);
    whenShown([&] { form.BtnCancel->click(); });
    EXPECT_EQ(form.ChooseReplicate(group, lines), -1);
}

TEST(ImportWindows, StepTwoSettlesTheNamesOrRefusesReplicates) {
    Watchdog watchdog;
    platform::ui::ScriptedDialogs dialogs;
    TDownloadForm2a form;
    std::vector<TWorkRow> rows{work("A", "Miller", "AFP"), work("A", "Muller", "AFP"), work("A", "Miler", "HCG")};
    TInconsistencyCase c(rows, {0, 1, 2}, [](const QString& code) { return code == "TAKEN"; });
    whenShown([&] {
        form.wwDBGrid1->setCurrentCell(0, 0);
        form.BtnAllLines->click(); // two AFP rows: refused
        EXPECT_TRUE(form.isVisible());
        form.reject(); // closing is refused while the names differ
        EXPECT_TRUE(form.isVisible());
        form.wwDBGrid1->setCurrentCell(1, 0);
        form.Edit1->setText("TAKEN");
        form.BtnIDSelLine->click();
        EXPECT_FALSE(form.LbIDFehler->isHidden());
        form.wwDBGrid1->setCurrentCell(1, 0);
        form.BtnDontImport->click();
        form.wwDBGrid1->setCurrentCell(0, 0);
        form.BtnAllLines->click();
    });
    EXPECT_TRUE(form.Resolve(c));
    EXPECT_TRUE(dialogs.texts().join("\n").contains("replicates"));
    EXPECT_EQ(rows[1].zPatient, kNotImported);
    EXPECT_EQ(rows[2].lastname, "Miller");
    EXPECT_TRUE(c.Settled());
}

TEST(ImportWindows, StepThreeNeedsAnOptionAndShowsTheRefusedId) {
    Watchdog watchdog;
    TDownloadForm2b form;
    const TWorkRow row = work("M1", "Wrong", "AFP");
    const TPatientInfo patient{4, "M1", "Right", "Jane", QDate(1990, 1, 1)};
    whenShown([&] {
        EXPECT_FALSE(form.BtnNextNoMatchData->isEnabled());
        EXPECT_EQ(form.LbResultat->text(), "AFP: 12.50");
        EXPECT_EQ(form.LbDBName->text(), "Right");
        form.rbTARVEKData->click();
        EXPECT_TRUE(form.BtnNextNoMatchData->isEnabled());
        form.BtnNextNoMatchData->click();
    });
    auto a = form.ShowMismatchDialog(row, patient, {}, 0);
    EXPECT_FALSE(a.cancelled);
    EXPECT_EQ(a.option, TMismatchOption::StoredData);
    whenShown([&] {
        EXPECT_TRUE(form.rbImportWithID->isChecked());
        EXPECT_EQ(form.Edit1->text(), "M2");
        EXPECT_TRUE(form.LbIDFehler->text().endsWith("ID already existing in imported data"));
        form.Edit1->setText("M3");
        form.BtnNextNoMatchData->click();
    });
    a = form.ShowMismatchDialog(row, patient, "M2", 3);
    EXPECT_EQ(a.option, TMismatchOption::ImportWithID);
    EXPECT_EQ(a.newId, "M3");
}

TEST(ImportWindows, StepFiveAsksBeforeClosingWithoutValidation) {
    Watchdog watchdog;
    platform::ui::ScriptedDialogs dialogs;
    dialogs.reply(platform::ui::Button::No);
    TDownloadForm3 form;
    std::vector<TWorkRow> rows{work("A", "Doe", "AFP"), work("B", "Roe", "XYZ"), work("C", "Out", "AFP")};
    rows[0].accepted = 1;
    rows[2].zPatient = kNotImported;
    TRowsInMemory shown(rows);
    TValidation v(shown);
    whenShown([&] {
        EXPECT_EQ(form.wwDBGrid4->rowCount(), 2) << "rows not imported are not shown";
        form.BtnNext->click(); // the question is answered No: the window stays
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.wwDBGrid4->item(1, 0)->background().color(), QColor(Qt::red));
        form.wwDBGrid4->item(0, 5)->setText("13,5"); // edited in the grid
        form.wwDBGrid4->setCurrentCell(0, 0);
        form.BtnValidate->click();
        form.wwDBGrid4->setCurrentCell(1, 0);
        form.BtnValidate->click(); // out of range
        form.BtnNext->click();
    });
    EXPECT_TRUE(form.Validate(v, {}));
    EXPECT_TRUE(rows[0].validated);
    EXPECT_DOUBLE_EQ(rows[0].analyt, 13.5);
    EXPECT_FALSE(rows[1].validated);
    EXPECT_TRUE(dialogs.texts().join("\n").contains("You did not validate any record"));
    EXPECT_TRUE(dialogs.texts().join("\n").contains("Can not validate: value out of range."));
}

class ImportWindowsRun : public ImportTest {};

TEST_F(ImportWindowsRun, TheMenuImportRunsThroughTheWindows) {
    Watchdog watchdog;
    addExamination(1, "Stored", "Sue", QDate(1988, 1, 1), QDate(2026, 3, 2));
    exec("UPDATE OsPatient SET PatientCode = 'S1' WHERE Pat_ID = 1");
    fill("Stored,Sue,2026-03-01,2026-03-01 10:00:00,AFP,30,1988-01-01,S1,\n"
         "Roe,Ann,2026-03-01,2026-03-01 10:00:00,AFP,31,1990-01-01,N1,\n"
         "Roe,Ann,2026-03-01,2026-03-01 10:01:00,AFP,32,1990-01-01,N1,\n");
    Tf_KoDLInfo progress;
    TImportWindows windows(*dl, nullptr);
    // Step 1: the group of N1, the second line chosen; step 5: every row validated.
    whenVisible(windows.DownloadForm1(), [&] {
        windows.DownloadForm1()->wwDBGrid1->setCurrentCell(1, 0);
        windows.DownloadForm1()->BtnImport1->click();
    });
    whenVisible(windows.DownloadForm3(), [&] {
        TDownloadForm3* f = windows.DownloadForm3();
        EXPECT_EQ(f->wwDBGrid4->rowCount(), 2);
        f->BtnValidateAll->click();
        f->BtnNext->click();
    });
    ASSERT_EQ(KORVENTADownload(*dl, windows, &progress, settings), TImportResult::Finished)
        << dialogs.texts().join("\n").toStdString();
    EXPECT_DOUBLE_EQ(markValue(1001, "AFP").toDouble(), 30);
    const int pregId = count("SELECT g.PatPreg_ID FROM OsPatPreg g, OsPatient p WHERE g.Pat_ID = p.Pat_ID AND "
                             "p.PatientCode = 'N1'");
    EXPECT_DOUBLE_EQ(markValue(pregId, "AFP").toDouble(), 32);
    EXPECT_FALSE(progress.isVisible());
}

// Two values of one stored patient differ from those stored, in a row, after
// the stored name was kept in step 3: each question of step 4 names the
// patient as she stays and opens with neither answer chosen, so that Next
// waits for the answer to this value; step 5 shows what the answers did as
// tick boxes.
TEST_F(ImportWindowsRun, StepFourAsksEachValueAfreshUnderTheNameKept) {
    Watchdog watchdog;
    addExamination(1, "Stored", "Sue", QDate(1988, 1, 1), QDate(2026, 3, 2));
    exec("UPDATE OsPatient SET PatientCode = 'S1' WHERE Pat_ID = 1");
    exec("UPDATE OsPatMark SET AFP = 20, HCG = 100, AFPMoM = 1.1, HCGMoM = 0.9 WHERE PatPreg_ID = 1001");
    fill("Typo,Sue,2026-03-01,2026-03-01 10:00:00,AFP,30,1988-01-01,S1,\n"
         "Typo,Sue,2026-03-01,2026-03-01 10:01:00,HCG,200,1988-01-01,S1,\n");
    Tf_KoDLInfo progress;
    TImportWindows windows(*dl, nullptr);
    // Step 3: the last names disagree; the stored name is kept.
    whenVisible(windows.DownloadForm2b(), [&] {
        windows.DownloadForm2b()->rbTARVEKData->click();
        windows.DownloadForm2b()->BtnNextNoMatchData->click();
    });
    // Step 4, twice: a value, then the next, each with its own answer.
    struct Asked {
        QString marker, name;
        bool nextEnabled = true, anyChosen = true;
    };
    std::vector<Asked> asked;
    TDownloadForm2C* four = windows.DownloadForm2C();
    std::function<void()> answer = [&] {
        asked.push_back({four->LbNoMatch4->text(), four->LbImpName->text(), four->BtnNext->isEnabled(),
                         four->rbImportedData->isChecked() || four->rbTARVEKData->isChecked()});
        four->BtnNext->click(); // not taken before an answer is chosen
        if (!four->isVisible())
            return;
        (asked.size() == 1 ? four->rbImportedData : four->rbTARVEKData)->click();
        four->BtnNext->click();
        if (asked.size() == 1)
            QTimer::singleShot(50, [&] { whenVisible(four, answer); });
    };
    whenVisible(four, answer);
    // Step 5: the imported AFP replaces the stored one; the stored HCG stays.
    QStringList shown;
    whenVisible(windows.DownloadForm3(), [&] {
        TDownloadForm3* f = windows.DownloadForm3();
        for (int r = 0; r < f->wwDBGrid4->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < f->wwDBGrid4->columnCount(); ++c) {
                const QTableWidgetItem* item = f->wwDBGrid4->item(r, c);
                // A tick box as [x] or [ ] (and no text beside it), else the text.
                cells << (item->data(Qt::CheckStateRole).isValid()
                              ? (item->checkState() == Qt::Checked ? QStringLiteral("[x]") : QStringLiteral("[ ]")) +
                                    item->text()
                              : item->text());
            }
            shown << cells.join("|");
        }
        for (int c = 0; c < f->wwDBGrid4->columnCount(); ++c)
            shown << f->wwDBGrid4->horizontalHeaderItem(c)->text();
        f->BtnValidateAll->click();
        f->BtnNext->click();
    });
    ASSERT_EQ(KORVENTADownload(*dl, windows, &progress, settings), TImportResult::Finished)
        << dialogs.texts().join("\n").toStdString();
    ASSERT_EQ(asked.size(), 2u);
    for (const Asked& a : asked) {
        SCOPED_TRACE(a.marker.toStdString());
        EXPECT_EQ(a.name, "Stored") << "the imported name, which the import does not keep";
        EXPECT_FALSE(a.anyChosen) << "the answer to the value before stood chosen";
        EXPECT_FALSE(a.nextEnabled);
    }
    EXPECT_EQ(asked[0].marker, "AFP");
    EXPECT_EQ(asked[1].marker, "HCG");
    EXPECT_EQ(shown.join("\n").toStdString(), "S1|Stored|Sue|" + DateText(QDate(1988, 1, 1)).toStdString() +
                                                 "|AFP|30|[x]|[x]\nID\nLast name\nFirst name\nDOB\nAnalyte\n"
                                                 "Result\nAccepted\nReplaces stored value");
    EXPECT_DOUBLE_EQ(markValue(1001, "AFP").toDouble(), 30);
    EXPECT_TRUE(markValue(1001, "AFPMoM").isNull()) << "the MoM of the replaced value stayed";
    EXPECT_DOUBLE_EQ(markValue(1001, "HCG").toDouble(), 100);
    EXPECT_EQ(value("SELECT LastName FROM OsPatient WHERE Pat_ID = 1").toString(), "Stored");
}

} // namespace
} // namespace ossira5::test
