// The guard of window handlers: an error a handler raises is shown in the
// program's words and the window goes on; the handler still gets the
// signal's arguments it takes.
#include "ui/guard.h"
#include "ui/scripteddialogs.h"
#include "ui/tests/testinput.h"

#include "db/connectionlost.h"
#include "db/dberror.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace platform;
using platform::ui::guarded;
using platform::ui::ScriptedDialogs;

// Each case runs the same path: a click calls a guarded lambda that throws, and ScriptedDialogs
// records the dialog shown for it. The type thrown chooses the words: a DbError gives its
// operation, a colon and the engine's text, a std::exception gives its own text, and a thrown int
// gives a fixed sentence.
TEST(Guard, AHandlersErrorIsShownInTheProgramsWordsAndTheWindowGoesOn) {
    const struct {
        const char* name;
        std::function<void()> fails;
        // Goes to guarded as its second argument and shows only in the text of a lost connection:
        // NothingSaved reads "Nothing was saved." and NothingChanged "Nothing was changed." The
        // operation "commit" overrides it, so that case passes NothingSaved and still expects the
        // outcome to be called unknown.
        db::LostOutcome lost;
        QString shown;
    } cases[] = {
        {"a database error names its operation and carries the engine's text",
         [] { throw db::DbError("open OsPatient", db::ErrLockFailed, "the table is held by another user"); },
         db::LostOutcome::NothingSaved, "open OsPatient: the table is held by another user"},
        {"a lost connection of a write", [] { throw db::ConnectionLostError("post OsPatPreg", "server closed the connection"); },
         db::LostOutcome::NothingSaved,
         "The connection to the database server was lost. Nothing was saved. Check the server and try again.\n\n"
         "Details: server closed the connection"},
        {"a lost connection of a read", [] { throw db::ConnectionLostError("open OsMedlists", "no connection"); },
         db::LostOutcome::NothingChanged,
         "The connection to the database server was lost. Nothing was changed. Check the server and try again.\n\n"
         "Details: no connection"},
        {"a write lost at its commit may have been stored", [] { throw db::ConnectionLostError("commit", "EOF"); },
         db::LostOutcome::NothingSaved,
         "The connection to the database server was lost. It is not known whether the changes were saved: look at "
         "them once the server is back before you save them again. Check the server and try again.\n\nDetails: EOF"},
        {"any other error: its own text (outside Windows-1252 too)",
         [] { throw std::runtime_error("Ωmega Łódź: no such file"); }, db::LostOutcome::NothingSaved,
         QString::fromUtf8("Ωmega Łódź: no such file")},
        {"an error of no known kind", [] { throw 42; }, db::LostOutcome::NothingSaved,
         "The operation failed with an error of unknown kind."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the two dialogs counted below belong to this case alone.
        ScriptedDialogs dialogs;
        QPushButton button("Display");
        int runs = 0;
        QObject::connect(&button, &QPushButton::clicked, &button, guarded([&] {
                             // Counted before the throw, so a run that fails is still a run.
                             ++runs;
                             c.fails();
                         }, c.lost));
        ASSERT_TRUE(uitest::showActive(&button));
        uitest::mouseClick(&button, button.rect().center());
        uitest::mouseClick(&button, button.rect().center()); // the window went on: a second click runs again
        EXPECT_EQ(runs, 2);
        // An ASSERT, since the next lines read element 0, which an empty list does not have.
        ASSERT_EQ(dialogs.shown().size(), 2u);
        EXPECT_EQ(dialogs.shown()[0].type, ui::DialogType::Error);
        EXPECT_EQ(dialogs.texts()[0], c.shown);
    }
}

TEST(Guard, TheHandlerGetsTheSignalsArgumentsItTakes) {
    ScriptedDialogs dialogs;
    QComboBox combo;
    // The first item added to an empty combo becomes current, so index 0 is set here, before a
    // handler is connected, and is not recorded.
    combo.addItems({"AFP", "HCG", "uE3"});
    QList<int> indexes;
    QStringList texts;
    int bare = 0;
    QObject::connect(&combo, &QComboBox::currentIndexChanged, &combo, guarded([&](int i) { indexes << i; }));
    QObject::connect(&combo, &QComboBox::currentTextChanged, &combo, guarded([&](const QString& t) { texts << t; }));
    QObject::connect(&combo, &QComboBox::currentIndexChanged, &combo, guarded([&] { ++bare; }));
    // From 0 to 2 and then to 1 are both real changes; setting the index already current would
    // emit nothing.
    combo.setCurrentIndex(2);
    combo.setCurrentIndex(1);
    EXPECT_EQ(indexes, (QList<int>{2, 1}));
    EXPECT_EQ(texts, (QStringList{"uE3", "HCG"}));
    EXPECT_EQ(bare, 2);
    EXPECT_TRUE(dialogs.shown().empty());
}

} // namespace
