// The data-aware controls over a real table: what they show, what typing
// writes, and how they follow the dataset.
#include "ui/dbcheckbox.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbmemo.h"
#include "ui/dbtext.h"
#include "ui/scripteddialogs.h"
#include "ui/datetext.h"
#include "ui/tests/datetyping.h"
#include "ui/tests/dbfixture_ui.h"
#include "ui/tests/testinput.h"

#include "db/dberror.h"
#include "db/field.h"

#include <QCalendarWidget>
#include <QVBoxLayout>

using namespace platform::ui;
using platform::db::DataSetState;
using platform::db::Field;

namespace {

// Holds a window with controls bound to the fixture's table. A test binds its controls, calls
// show(), then moves the focus with focus() and leave(); text typed into an edit reaches its field
// when the focus goes, not key by key.
class ControlsFixture : public uitest::TableFixture {
protected:
    void SetUp() override {
        // The dates of these tests are typed in the settings' default order,
        // whatever the locale the suite runs under.
        platform::db::setClientDateFormat(QStringLiteral("dd.MM.yyyy"));
        TableFixture::SetUp();
        // A fatal failure in the base SetUp ends only that function, so without this check the
        // window would be set up for a table that is not ready.
        if (HasFatalFailure())
            return;
        window.setLayout(new QVBoxLayout);
        other = add<QLineEdit>();
    }
    void TearDown() override {
        // The client format is a setting outside the fixture and would carry over into later
        // tests.
        platform::db::setClientDateFormat({});
        TableFixture::TearDown();
    }
    // The window is the parent of the widget and deletes it, so tests keep plain pointers.
    template <class T>
    T* add() {
        auto* w = new T(&window);
        window.layout()->addWidget(w);
        return w;
    }
    // Works for any control that has setDataSource and setDataField. The controls bound here share
    // the one source, so moving the table's cursor changes what they all show.
    template <class T>
    T* bound(const char* fieldName) {
        T* w = add<T>();
        w->setDataSource(&source);
        w->setDataField(fieldName);
        return w;
    }
    void show() { ASSERT_TRUE(uitest::showActive(&window)); }
    // The assertion ends only this helper: when the focus is not gained, the test is marked as
    // failed but goes on with its next line.
    void focus(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(w->hasFocus());
    }
    // Gives the focus to the plain edit, which has no field, so the only effect on the data is
    // that of the control being left. The events are run so that its exit is finished on return.
    void leave() {
        other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }

    ScriptedDialogs dialogs; // outlives the window
    QWidget window;
    QLineEdit* other = nullptr;
};

// The first key puts the table into the Edit state, but the field keeps its old value until the
// edit is left: after "Abel" is typed, Name still reads "Adler".
TEST_F(ControlsFixture, AnEditWritesWhenLeftAndFollowsTheCursor) {
    auto* name = bound<DBEdit>("name"); // field names without regard to case
    auto* weight = bound<DBEdit>("Weight");
    int exits = 0;
    bool modifiedAtExit = false;
    // The flag is read inside the callback because it is still set there and already cleared when
    // leave() returns. A form can therefore tell a changed edit from one merely passed through.
    name->onExit = [&](QWidget* w) {
        ++exits;
        modifiedAtExit = DataControl::of(w)->isDataModified();
    };
    show();
    EXPECT_EQ(name->text(), "Adler");
    EXPECT_EQ(weight->text(), "61.5");
    focus(name);
    name->selectAll();
    uitest::keyClicks(name, "Abel");
    EXPECT_EQ(table.state(), DataSetState::Edit);
    EXPECT_EQ(table["Name"].asString(), "Adler");
    leave();
    EXPECT_EQ(table["Name"].asString(), "Abel");
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(modifiedAtExit);
    EXPECT_FALSE(name->isDataModified());
    table.post();
    table.next();
    EXPECT_EQ(name->text(), "Brandt");
    EXPECT_EQ(weight->text(), "72");
    // Leaving without a change writes nothing and still reports the exit.
    focus(name);
    leave();
    EXPECT_EQ(exits, 2);
    EXPECT_FALSE(modifiedAtExit);
    EXPECT_EQ(table.state(), DataSetState::Browse);
    // A closed dataset shows nothing; opening shows the first row again.
    table.close();
    EXPECT_EQ(name->text(), "");
    table.open();
    EXPECT_EQ(name->text(), "Abel");
}

// Covers two refusals. A value that converts but fails the field's validation is replaced by the
// old one; a text that cannot be converted stays as typed and the focus comes back for a
// correction. onExit is called for neither.
TEST_F(ControlsFixture, ARefusedValueIsTakenBackAndATextThatIsNoNumberKeepsTheFocus) {
    auto* weight = bound<DBEdit>("Weight");
    auto* name = bound<DBEdit>("Name");
    int exits = 0;
    weight->onExit = [&](QWidget*) { ++exits; };
    // The limit is exclusive: 200 would pass, and the 250 typed below is refused. The exception
    // leaves the recorded dialogs empty, so a handler that throws it has to inform the user by
    // itself.
    table["Weight"].onValidate = [](Field& f) {
        if (f.asFloat() > 200)
            throw ValueRefused("too heavy");
    };
    show();
    focus(name);
    uitest::keyClicks(name, "x");
    // Moving on to the weight leaves the name edit and writes "xAdler" before the weight is
    // refused. That gives the row an earlier change which the refusal must not undo.
    focus(weight);
    weight->selectAll();
    uitest::keyClicks(weight, "250");
    leave();
    EXPECT_EQ(weight->text(), "61.5");
    EXPECT_DOUBLE_EQ(table["Weight"].asFloat(), 61.5);
    EXPECT_EQ(table["Name"].asString(), "xAdler"); // the row's other change stays
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(dialogs.texts().isEmpty()); // the validation told the user itself

    focus(weight);
    weight->selectAll();
    uitest::keyClicks(weight, "6x");
    leave();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().front().contains("'6x' is not a valid floating point value"));
    EXPECT_EQ(weight->text(), "6x");
    QApplication::processEvents();
    EXPECT_TRUE(weight->hasFocus());
    EXPECT_EQ(exits, 0);
}

// 1e999 is written like a number but exceeds the largest double, about 1.8e308, so it has to be
// refused like the texts for infinity.
TEST_F(ControlsFixture, NumbersThatAreNotFiniteAreRefusedWithAMessage) {
    auto* weight = bound<DBEdit>("Weight");
    show();
    for (const char* text : {"nan", "NaN", "inf", "-inf", "1e999"}) {
        SCOPED_TRACE(text);
        // The recorded texts add up over the loop, so each round compares with the count at its
        // start.
        const auto before = dialogs.texts().size();
        focus(weight);
        weight->selectAll();
        uitest::keyClicks(weight, text);
        leave();
        ASSERT_EQ(dialogs.texts().size(), before + 1);
        EXPECT_TRUE(dialogs.texts().back().contains("is not a")) << dialogs.texts().back().toStdString();
        EXPECT_DOUBLE_EQ(table["Weight"].asFloat(), 61.5);
        // Puts a valid text back, since a refused one would otherwise still be in the edit when
        // the next round begins.
        weight->setText("61.5");
    }
}

// A date typed as written, from the day on, into a picker showing 15.03.1990.
class TypedDates : public ControlsFixture {
protected:
    // Sets the day as the current section so that the keys start at the first part, then leaves
    // the picker, which is when the text is read. The result comes from the field, so after a
    // refusal it is the date held before.
    QDate typed(DBDateEdit* born, const QString& text) {
        focus(born);
        born->setCurrentSectionIndex(0);
        born->setSelectedSection(QDateTimeEdit::DaySection);
        uitest::keyClicks(born, text);
        leave();
        return table["Born"].asDate();
    }
};

TEST_F(TypedDates, DotsSlashesAndDashesWithTwoOrFourDigitYearsReadAsTyped) {
    auto* born = bound<DBDateEdit>("Born");
    show();
    // Next year written with two digits has to stay in the near future and not fall a hundred
    // years back. In 2026 the text is 02.01.27 and the date expected is 2 January 2027.
    const int yy = (QDate::currentDate().year() + 1) % 100;
    const struct {
        QString text;
        QDate expected;
    } cases[] = {
        {"14.03.1988", QDate(1988, 3, 14)}, // not 14.12.0319
        {"15.12.2026", QDate(2026, 12, 15)},
        {"14/03/1988", QDate(1988, 3, 14)},
        {"14-03-1988", QDate(1988, 3, 14)},
        {"1.3.1988", QDate(1988, 3, 1)},
        {"14.03.88", QDate(1988, 3, 14)},
        {QStringLiteral("02.01.%1").arg(yy, 2, 10, QLatin1Char('0')), QDate(QDate::currentDate().year() + 1, 1, 2)},
        {"01021989", QDate(1989, 2, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(typed(born, c.text), c.expected);
        // Posting ends the edit, so the next case starts from a stored row.
        table.post();
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    }
}

// Both texts have a valid day and month, so the year alone causes the refusal. Field and picker
// are checked separately: the picker must drop the typed text and show 15.03.1990 again.
TEST_F(TypedDates, AYearOfOneOrThreeDigitsIsRefusedWithAMessage) {
    auto* born = bound<DBDateEdit>("Born");
    show();
    for (const char* text : {"14.03.198", "14.03.1"}) {
        SCOPED_TRACE(text);
        const auto before = dialogs.texts().size();
        EXPECT_EQ(typed(born, text), QDate(1990, 3, 15));
        ASSERT_EQ(dialogs.texts().size(), before + 1);
        EXPECT_TRUE(dialogs.texts().back().contains("is not a date")) << dialogs.texts().back().toStdString();
        EXPECT_EQ(born->shownDate(), QDate(1990, 3, 15));
    }
}

// However the user begins (a selection, Home, a click, Backspace, a paste),
// the date typed replaces the one shown: in the field of the record and in a
// window's own picker, under the C, German and US English locales.
TEST_F(TypedDates, ADateTypedOverTheShownOneReplacesItHoweverTheUserBegins) {
    auto* born = bound<DBDateEdit>("Born");
    auto* own = add<TypedDateEdit>();
    own->setBlankAllowed(false);
    show();
    // The local name typed hides the fixture's typed() in this test; the keys are sent by
    // uitest::typeOver instead.
    const QDate shown(2026, 8, 30), typed(2026, 8, 20);
    // Three locales and seven ways of beginning give 21 rounds, each for both pickers. The client
    // format set in SetUp takes precedence over the locale, so the order stays dd.MM.yyyy while
    // the default locale changes.
    for (const auto& [name, locale] : uitest::workstationLocales()) {
        uitest::DefaultLocale workstation(locale);
        own->setDisplayFormat(workstationDateFormat());
        for (const auto& c : uitest::kTypeOverCases) {
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            // The post() of the round before leaves the table in Browse, and the value can be set
            // only while the row is being edited.
            if (table.state() == DataSetState::Browse)
                table.edit();
            // A null value makes the picker blank, which the Empty case needs; the other cases
            // start from 30.08.2026.
            table["Born"].setValue(c.how == uitest::TypeOver::Empty ? QVariant() : QVariant(shown));
            table.post();
            // The record's field shows the workstation's order as the window's own picker does.
            EXPECT_EQ(born->displayFormat(), workstationDateFormat());
            focus(born);
            uitest::typeOver(born, c.how, uitest::typedAs(typed, born->displayFormat()));
            leave();
            EXPECT_EQ(table["Born"].asDate(), typed);
            // A window's own picker always holds a date: "empty" is its date typed over.
            own->setDate(shown);
            focus(own);
            uitest::typeOver(own, c.how, uitest::typedAs(typed, own->displayFormat()));
            leave();
            EXPECT_EQ(own->date(), typed) << own->displayFormat().toStdString();
        }
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}

// A date that does not exist, or a year of one or three digits, is refused
// with a message that names the field and what was typed; the date stays.
TEST_F(TypedDates, AnImpossibleDateIsRefusedWithTheFieldsNameAndTheDateStays) {
    auto* born = bound<DBDateEdit>("Born");
    born->setFieldCaption(QStringLiteral("Date of birth"));
    auto* own = add<TypedDateEdit>();
    own->setFieldCaption(QStringLiteral("From"));
    own->setBlankAllowed(false);
    show();
    // The last column is the reason quoted in the message. The month's length depends on the year,
    // so 29 February is refused for 2027, which is not a leap year.
    const struct {
        const char *day, *month, *year, *why;
    } cases[] = {
        {"31", "09", "2026", "month 9 of 2026 has 30 days"},
        {"29", "02", "2027", "month 2 of 2027 has 28 days"},
        {"20", "13", "2026", "there is no month 13"},
        {"20", "08", "202", "the year has two or four digits"},
        {"20", "08", "2", "the year has two or four digits"},
    };
    for (const auto& [name, locale] : uitest::workstationLocales()) {
        uitest::DefaultLocale workstation(locale);
        own->setDisplayFormat(workstationDateFormat());
        own->setDate(QDate(2026, 8, 30));
        // The record read again under this workstation's order.
        table.first();
        const QString format = born->displayFormat();
        EXPECT_EQ(format, workstationDateFormat());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.day + "." + c.month + "." + c.year);
            // The text is put together from its parts because a QDate cannot hold these dates. For
            // dd.MM.yyyy the third case gives "20.13.2026".
            const QString text = uitest::inOrder(format, c.day, c.month, c.year);
            focus(born);
            uitest::typeOver(born, uitest::TypeOver::SelectAll, text);
            leave();
            EXPECT_EQ(table["Born"].asDate(), QDate(1990, 3, 15));
            EXPECT_EQ(born->shownDate(), QDate(1990, 3, 15));
            ASSERT_FALSE(dialogs.texts().isEmpty());
            // The whole sentence is compared. It shows the format by an example, 14 March 1988,
            // and ends with the date that is kept, so for dd.MM.yyyy these read 14.03.1988 and
            // 15.03.1990.
            EXPECT_EQ(dialogs.texts().back(), QStringLiteral("Date of birth: \"%1\" is not a date (%2). Type the day, the "
                                                             "month and the year as in %3, with full stops, "
                                                             "slashes or dashes between them. The date stays %4.")
                                                  .arg(text, QLatin1String(c.why), QDate(1988, 3, 14).toString(format),
                                                       QDate(1990, 3, 15).toString(format)));
            const QString ownText = uitest::inOrder(own->displayFormat(), c.day, c.month, c.year);
            focus(own);
            // Begins with Home where the bound picker began with Ctrl+A, so a refusal is tried
            // after both ways of typing over a date.
            uitest::typeOver(own, uitest::TypeOver::Home, ownText);
            leave();
            EXPECT_EQ(own->date(), QDate(2026, 8, 30));
            EXPECT_TRUE(dialogs.texts().back().startsWith("From: \"" + ownText + "\" is not a date (" + c.why + ")"))
                << dialogs.texts().back().toStdString();
        }
    }
}

// A pasted text that is no date is refused as a typed one.
TEST_F(TypedDates, APastedTextIsReadAsATypedDate) {
    auto* born = bound<DBDateEdit>("Born");
    show();
    focus(born);
    // The spaces around the date are ignored and the year 90 is read as 1990, as if the text had
    // been typed.
    uitest::typeOver(born, uitest::TypeOver::Paste, QStringLiteral(" 16.05.90 "));
    leave();
    EXPECT_EQ(table["Born"].asDate(), QDate(1990, 5, 16));
    focus(born);
    // April has 30 days, so this is refused and the field keeps 16.05.1990 from the first paste.
    uitest::typeOver(born, uitest::TypeOver::Paste, QStringLiteral("31.04.1990"));
    leave();
    EXPECT_EQ(table["Born"].asDate(), QDate(1990, 5, 16));
    ASSERT_EQ(dialogs.texts().size(), 1);
    // No caption was set on this picker, so the message begins with "Born", the name it was bound
    // to.
    EXPECT_TRUE(dialogs.texts().back().startsWith("Born: \"31.04.1990\" is not a date (month 4 of 1990 has 30 days)"))
        << dialogs.texts().back().toStdString();
}

// Backspace takes back what was typed; a window's picker typed over keeps
// the text it shows while the date is typed.
TEST_F(TypedDates, TheTextShownWhileTypingIsWhatWasTyped) {
    auto* born = bound<DBDateEdit>("Born");
    show();
    focus(born);
    uitest::typeOver(born, uitest::TypeOver::SelectAll, QStringLiteral("2"));
    // Only the part being typed is replaced: the 2 takes the place of the day 15, while month and
    // year still show the old date.
    EXPECT_EQ(uitest::lineOf(born)->text(), "2.03.1990");
    // The 0 completes the day, the full stop moves on to the month, and the 1 replaces the 03.
    uitest::keyClicks(born, "0.1");
    EXPECT_EQ(uitest::lineOf(born)->text(), "20.1.1990");
    EXPECT_EQ(uitest::lineOf(born)->selectedText(), "");
    // The two keys take back the 1 and the full stop. With nothing typed for the month any more,
    // the old 03 shows again.
    uitest::keyClick(born, Qt::Key_Backspace);
    uitest::keyClick(born, Qt::Key_Backspace);
    EXPECT_EQ(uitest::lineOf(born)->text(), "20.03.1990");
    EXPECT_EQ(uitest::lineOf(born)->selectedText(), "03"); // the part the next digit goes into
    // The typed text is still "20", so 11 goes into the month and 91 into the year.
    uitest::keyClicks(born, "11.91");
    EXPECT_EQ(uitest::lineOf(born)->text(), "20.11.91");
    EXPECT_EQ(born->date(), QDate(1990, 3, 15)); // read when the picker is left
    leave();
    EXPECT_EQ(table["Born"].asDate(), QDate(1991, 11, 20));
    EXPECT_EQ(uitest::lineOf(born)->text(), "20.11.1991");
    // Everything typed taken back: the box is empty, as a text box would be.
    focus(born);
    uitest::typeOver(born, uitest::TypeOver::SelectAll, QStringLiteral("1"));
    uitest::keyClick(born, Qt::Key_Backspace);
    EXPECT_TRUE(born->isBlank());
    leave();
    EXPECT_TRUE(table["Born"].isNull());
}

TEST_F(TypedDates, TheCalendarOfABlankDateOpensAtToday) {
    auto* born = bound<DBDateEdit>("Born");
    show();
    born->setBlank();
    // QDateTimeEdit returns null here unless its calendar popup is turned on, so this also checks
    // that the picker has one.
    ASSERT_TRUE(born->calendarWidget());
    focus(born);
    uitest::mouseClick(born, QPoint(born->width() - 5, born->height() / 2)); // the drop-down button
    QApplication::processEvents();
    ASSERT_TRUE(born->calendarWidget()->isVisible());
    const QDate today = QDate::currentDate();
    EXPECT_EQ(born->calendarWidget()->yearShown(), today.year()); // not the year 100
    EXPECT_EQ(born->calendarWidget()->monthShown(), today.month());
    // Closes the popup without choosing a day. Opening the calendar at today must not by itself
    // give the field a date.
    born->calendarWidget()->window()->hide();
    EXPECT_TRUE(born->isBlank());
}

// The table must stay in Browse as well: a key that is refused may not start an edit of the row.
TEST_F(ControlsFixture, AReadOnlyFieldTakesNoKeys) {
    auto* name = bound<DBEdit>("Name");
    table["Name"].readOnly = true;
    show();
    focus(name);
    uitest::keyClicks(name, "zz");
    EXPECT_EQ(name->text(), "Adler");
    EXPECT_EQ(table.state(), DataSetState::Browse);
    table["Name"].readOnly = false;
}

TEST_F(ControlsFixture, ADatePickerShowsBlankDatesAndWritesTypedOnes) {
    auto* born = bound<DBDateEdit>("Born");
    show();
    EXPECT_EQ(born->shownDate(), QDate(1990, 3, 15));
    focus(born);
    // With the year selected, the four digits replace that part alone, so 15 March is kept.
    born->setSelectedSection(QDateTimeEdit::YearSection);
    uitest::keyClicks(born, "1991");
    leave();
    EXPECT_EQ(table["Born"].asDate(), QDate(1991, 3, 15));
    // Delete over the whole text blanks it; the field becomes empty.
    focus(born);
    born->selectAll();
    uitest::keyClick(born, Qt::Key_Delete);
    EXPECT_TRUE(born->isBlank());
    leave();
    EXPECT_TRUE(table["Born"].isNull());
    table.post();
    // A blank row; typing into it starts from today's date.
    table.next();
    EXPECT_TRUE(born->isBlank());
    EXPECT_EQ(born->text().trimmed(), "");
    focus(born);
    // Day 7 exists in every month, so the result is valid on whatever day the test runs. The month
    // and year not typed are those of today.
    uitest::keyClicks(born, "07");
    leave();
    const QDate today = QDate::currentDate();
    EXPECT_EQ(table["Born"].asDate(), QDate(today.year(), today.month(), 7));
}

// A click writes to the field at once, without the focus having to leave. From unknown (-1) the
// first click gives 1 and the next 0; the clicks do not lead back to the grey state.
TEST_F(ControlsFixture, ACheckBoxIsGreyForUnknownAndWritesYesOrNoAtOnce) {
    auto* smoker = bound<DBCheckBox>("Smoker");
    show();
    EXPECT_EQ(smoker->checkState(), Qt::Checked);
    smoker->click(); // as a click of the user
    EXPECT_EQ(smoker->checkState(), Qt::Unchecked);
    EXPECT_EQ(table["Smoker"].asInteger(), 0);
    table.post();
    table.next(); // -1: unknown
    EXPECT_EQ(smoker->checkState(), Qt::PartiallyChecked);
    smoker->click(); // as a click of the user
    EXPECT_EQ(table["Smoker"].asInteger(), 1);
    smoker->click(); // as a click of the user
    EXPECT_EQ(table["Smoker"].asInteger(), 0);
}

TEST_F(ControlsFixture, ALookupComboWritesTheKeyOfTheChosenRow) {
    platform::db::TableDef def;
    def.name = "Origins";
    def.columns = {{"OriginId", platform::db::FieldType::Integer, 0},
                   {"Label", platform::db::FieldType::FixedText, 20}};
    conn.createTable(def);
    platform::db::Query origins(&conn, "qryOrigins");
    origins.setSql("INSERT INTO Origins (OriginId, Label) VALUES (1, 'North'), (2, 'South'), (3, 'West')");
    origins.execSql();
    // Ordered by label, the rows are North, South, West. The next() below moves to South, so a
    // combo that read the list without restoring the position would leave the query on another
    // row.
    origins.setSql("SELECT Label, OriginId FROM Origins ORDER BY Label");
    origins.open();
    origins.next(); // the combo keeps the lookup's position
    auto* combo = bound<DBLookupCombo>("Origin");
    combo->setLookup(&origins, "OriginId", "Label");
    int changes = 0;
    combo->onChange = [&](QWidget*) { ++changes; };
    show();
    EXPECT_EQ(origins["Label"].asString(), "South");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "South");
    focus(combo);
    // Down goes from South to West in label order, and the key 3 is in the field before the combo
    // is left. One change is counted in all, so filling the list and showing the record do not
    // count as choices.
    uitest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentText(), "West");
    EXPECT_EQ(table["Origin"].asInteger(), 3);
    EXPECT_EQ(changes, 1);
    // Delete clears the choice and makes the field null instead of giving it some key for "none".
    uitest::keyClick(combo, Qt::Key_Delete);
    EXPECT_TRUE(table["Origin"].isNull());
    EXPECT_EQ(combo->currentIndex(), -1);
    table.post();
    table.next();
    EXPECT_EQ(combo->currentIndex(), -1); // no origin
    // Going back to the first row shows that the null was stored with it.
    table.prior();
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(ControlsFixture, MemosAndTexts) {
    auto* note = bound<DBMemo>("Note");
    auto* rich = bound<DBRichEdit>("Name");
    auto* text = bound<DBText>("Weight");
    // The handler changes only the text shown; the field still holds 61.5. It is set after the
    // controls were bound, so the table is refreshed to make them read their texts again.
    table["Weight"].onGetText = [](Field& f, QString& t, bool) { t = QStringLiteral("%1 kg").arg(f.asFloat()); };
    table.refresh();
    show();
    EXPECT_EQ(note->toPlainText(), "first");
    EXPECT_EQ(text->text(), "61.5 kg");
    focus(note);
    uitest::keyClick(note, Qt::Key_End);
    // Return starts a new line in the memo, and the field receives it as a single \n.
    uitest::keyClick(note, Qt::Key_Return);
    uitest::keyClicks(note, "second");
    leave();
    EXPECT_EQ(table["Note"].asString(), "first\nsecond");
    focus(rich);
    rich->selectAll();
    uitest::keyClicks(rich, "Rich");
    leave();
    EXPECT_EQ(table["Name"].asString(), "Rich"); // a text column gets the plain text
    table.post();
    table.next();
    EXPECT_EQ(note->toPlainText(), "");
    EXPECT_EQ(text->text(), "72 kg");
    table["Weight"].onGetText = nullptr;
}

TEST_F(ControlsFixture, APendingChangeIsWrittenByTheCommitOfTheFocusedControl) {
    auto* name = bound<DBEdit>("Name");
    show();
    focus(name);
    uitest::keyClicks(name, "Q");
    // The focus stays in the edit, so no exit would write the text. A command started from the
    // keyboard, which moves no focus, can call this before it uses the row.
    EXPECT_TRUE(DataControl::commitFocused());
    EXPECT_EQ(table["Name"].asString(), "QAdler");
}

} // namespace
