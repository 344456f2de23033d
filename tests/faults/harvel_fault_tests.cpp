// The companion's windows with its server halted under them, and its start
// with a language that has no texts.
#include "faultwindows.h"
#include "harvelfixture.h"

#include "windows/mainform.h"
#include "windows/markerdataform.h"
#include "windows/newlotwizard.h"

#include "core/reminder.h"
#include "db/connectionlost.h"
#include "db/query.h"
#include "report/output.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace harvel::test {
namespace {

using platform::ui::ScriptedDialogs;

// Stands in for the print dialogs while it lives: the constructor keeps the handler that
// setHandler gives back and the destructor installs it again. A preview does nothing and choosing
// a printer answers false, so a pressed print button cannot stop the test at a dialog.
class NoPrintDialogs final : public platform::report::PrintDialogs {
public:
    NoPrintDialogs() { m_old = setHandler(this); }
    ~NoPrintDialogs() override { setHandler(m_old); }
    void preview(platform::report::Report&, QPrinter&) override {}
    bool choosePrinter(QPrinter&) override { return false; }

private:
    PrintDialogs* m_old = nullptr;
};

// The delay of the close never waits here.
class NoTimer final : public DelayTimer {
public:
    void start(int) override {}
    void stop() override {}
};

// The companion on an installation with its language files and a lot stored.
class CompanionTest : public HarvelDatabase {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        // Read before the next line overwrites it. qgetenv gives a null array for an unset
        // variable, which is how TearDown tells unset from empty.
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        HarvelDatabase::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // asked for here before anything needs the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        installLanguageFiles();
        if (HasFatalFailure())
            return;
        addLot(1, "AFP", QDate(2024, 1, 15), QVariant(), QStringLiteral("AF2401-Ωü"));
        // Emptied first, because make_unique alone would build the new module while the old one is
        // still alive. The new one starts with the language files and the lot in place.
        dm.reset();
        dm = std::make_unique<TDM>();
    }
    void TearDown() override {
        // The window goes before the base teardown, so it cannot outlive what that teardown
        // releases.
        form.reset();
        HarvelDatabase::TearDown();
        if (previousRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previousRuntime);
    }
    void open() {
        form = std::make_unique<TMainForm>();
        form->setDelayTimer(std::make_unique<NoTimer>());
        // A failed assertion here only leaves open(), so callers ask HasFatalFailure() before they
        // use the form.
        ASSERT_TRUE(uitest::showActive(form.get()));
        QApplication::processEvents();
    }
    // The data module's connection meets the outage at its next statement,
    // and connects again at the one after.
    void absorbOutage() {
        // Only a lost connection is swallowed; another exception still fails the test.
        try {
            auto q = dm->NewQuery();
            q->setSql(QStringLiteral("SELECT 1"));
            q->open();
        } catch (const platform::db::ConnectionLostError&) {
        }
    }
    void expectLotKept() {
        // Exactly one row: the lot is neither lost nor stored twice, and its number with Greek and
        // accented letters still matches.
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = :l", {{"l", QStringLiteral("AF2401-Ωü")}}), 1);
    }

    QTemporaryDir runtime;
    QByteArray previousRuntime;
    ScriptedDialogs dialogs;
    NoPrintDialogs print;
    std::unique_ptr<TMainForm> form;
};

class CompanionOutageTest : public CompanionTest {
protected:
    dbtest::OwnTestServer* ownServer() override { return &server; }
    dbtest::OwnTestServer server;
};

TEST_F(CompanionOutageTest, EveryWindowShowsTheLostServerGoesOnAndClosesAndNothingStoredIsLost) {
    open();
    if (HasFatalFailure())
        return;
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>(TDM&, QWidget*)> make; // null: the main window itself
    } rows[] = {
        {"main window", nullptr},
        {"new lot wizard", [](TDM& dm, QWidget* main) { return std::make_unique<Tf_NewRecrd>(dm, main); }},
        {"marker lot history", [](TDM& dm, QWidget* main) { return std::make_unique<TMarkerDataForm>(dm, 1, main); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> made = row.make ? row.make(*dm, form.get()) : nullptr;
        QWidget* window = made ? made.get() : form.get();
        if (made) {
            ASSERT_TRUE(uitest::showActive(window));
        }
        // Marks where this row's messages begin, so an earlier window's message cannot satisfy the
        // check below.
        const size_t before = dialogs.shown().size();
        server.halt();
        {
            faulttest::OtherWindowCloser closer(window);
            // The main window is the parent of the wizard and the history window, so it must stay
            // open while their buttons are pressed.
            closer.keep(form.get());
            faulttest::enterSomething(window);
            faulttest::MessagesPerPress messages(dialogs);
            EXPECT_GT(faulttest::pressEverything(window, {}, messages.afterEach()), 0);
            EXPECT_TRUE(messages.repeated().isEmpty()) << messages.repeated().join('\n').toStdString();
            window->close();
            QApplication::processEvents();
        }
        EXPECT_FALSE(window->isVisible());
        QStringList shown;
        for (size_t i = before; i < dialogs.shown().size(); ++i)
            shown << dialogs.shown()[i].text;
        EXPECT_TRUE(shown.join('\n').contains("The connection to the database server was lost."))
            << shown.join("\n").toStdString();
        // The server has to answer again before either connection is used. absorbOutage() then
        // spends the data module's failing statement, so that the next row starts on a working
        // connection.
        server.resume();
        installed.reconnectAfterOutage();
        absorbOutage();
        // From here on made is null on every row, so the comparison with form decides whether the
        // main window was the one closed.
        made.reset();
        expectLotKept();
        if (!made && window == form.get()) {
            // The main window was closed: the next windows open over a new one.
            form.reset();
            // The form is released above before its data module, and the new module exists before
            // open() builds a window on it.
            dm.reset();
            dm = std::make_unique<TDM>();
            open();
            if (HasFatalFailure())
                return;
        }
    }
}

// A configured language without a text file is no error for the companion
// (its texts are its defaults), as it is none for the main program.
TEST_F(CompanionTest, ALanguageWithoutTextsStartsTheCompanion) {
    for (const char* language : {"DEU", "deu", "XYZ"}) {
        SCOPED_TRACE(language);
        exec("UPDATE OsConfig SET StringValue = :l WHERE Section = 'Language' AND Entry = 'Language'",
             {{"l", QString::fromLatin1(language)}});
        // Rebuilt after the update, so that the window opens on a module made under the new
        // language.
        dm.reset();
        dm = std::make_unique<TDM>();
        ASSERT_NO_THROW(open());
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("\n").toStdString();
        form->close();
        form.reset();
    }
}

} // namespace
} // namespace harvel::test
